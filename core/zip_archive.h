// A read-only ZIP archive: its member names in archive order, and one member streamed to a file.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

struct zip;

namespace halvorn {

// The failures of an archive that have words of their own in the texts; any other is `other`,
// told by libzip's own words.
enum class ZipFault { other, not_zip, inconsistent, read_error, crc_error, no_file, cannot_open };

// Any failure to open or read an archive; what() is UTF-8 text fit to show the user.
class ZipError : public std::runtime_error {
public:
    explicit ZipError(const std::string& message, ZipFault fault = ZipFault::other)
        : std::runtime_error(message), _fault(fault)
    {
    }
    ZipFault fault() const { return _fault; }

private:
    ZipFault _fault;
};

// Thrown by an extraction asked to stop; its partial file is gone.
class ExtractionStopped : public std::runtime_error {
public:
    ExtractionStopped() : std::runtime_error("the extraction was stopped") { }
};

class ZipArchive {
public:
    enum class Hash { none, sha256 };

    // Opens the archive and reads its directory, also behind bytes a self-extractor's stub put before
    // it; throws ZipError. With Hash::sha256 the file's bytes are hashed as they are read: every byte
    // the archive is read from goes into the hash as it passes, from that very read.
    explicit ZipArchive(const QString& path, Hash hash = Hash::none);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    QStringList member_names() const;

    // The member's size once unpacked, as the archive declares it; throws ZipError when it gives none.
    quint64 declared_size(const QString& name) const;

    // Writes the member's bytes into a new file at `destination` (which must not exist yet).
    // The data must match the member's declared size and CRC; on any failure the partial file
    // is removed and ZipError is thrown. `stopped` is asked before each block of 64 KiB: once it
    // says true, the partial file is removed and ExtractionStopped is thrown.
    void extract_member(const QString& name, const QString& destination,
                        const std::function<bool()>& stopped = {}) const;

    // With Hash::sha256, once the members wanted are read: the file's SHA-256 in lower-case
    // hexadecimal, of the very bytes they were read from and of the rest of the file, which is read
    // now, once, through the same open file. Nothing when the file was written over while it was
    // read (bytes read twice, such as the archive's end, read for its directory and again for a
    // member's data, differed). Throws ZipError when the rest can't be read. Read no member after it.
    std::optional<QString> sha256() const;

private:
    qint64 index_of(const QString& name) const;
    zip* open_at(qint64 start, QString& failure, ZipFault& fault);
    qint64 unaccounted_prefix();

    struct Discard {
        void operator()(zip* archive) const;  // opened read-only: nothing to write back
    };
    struct HashedFile;

    QString _path;
    std::unique_ptr<HashedFile> _hashed;  // with Hash::sha256; libzip reads through it, so it outlives _archive
    std::unique_ptr<zip, Discard> _archive;
    QStringList _names;
};

}  // namespace halvorn
