// SPDX-License-Identifier: MIT
// A read-only ZIP archive: its member names in archive order, and one member streamed to a file.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

struct zip;
struct zip_source;
struct zip_error;
typedef struct zip_source zip_source_t;
typedef struct zip_error zip_error_t;

namespace halvorn {

// The failures of an archive that have words of their own in the texts; any other is `other`,
// told by libzip's own words. `write_error` is a member's file that could not be written: no fault
// of the archive.
enum class ZipFault {
    other,
    not_zip,
    inconsistent,
    read_error,
    crc_error,
    no_file,
    cannot_open,
    not_regular,
    too_large,
    write_error
};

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
    // Opens the package file (a regular file, no larger than PACKAGE_SIZE_LIMIT: see
    // core/package_file.h) and reads only what its directory needs, also behind bytes a
    // self-extractor's stub put before it: what choosing a package reads. Throws ZipError.
    explicit ZipArchive(const QString& path);
    // The archive held in `bytes`, which it shares, uncopied, for its life; throws ZipError.
    explicit ZipArchive(const QByteArray& bytes);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    QStringList member_names() const;

    // The member's size once unpacked, as the archive declares it; throws ZipError when it gives none.
    quint64 declared_size(const QString& name) const;

    // Writes the member's bytes into a new file at `destination` (which must not exist yet).
    // The data must match the member's declared size and CRC; on any failure the partial file
    // is removed and ZipError is thrown (write_error when the file could not be written). `stopped`
    // is asked before each block of 64 KiB: once it says true, the partial file is removed and
    // ExtractionStopped is thrown.
    void extract_member(const QString& name, const QString& destination,
                        const std::function<bool()>& stopped = {}) const;

private:
    using SourceMaker = std::function<zip_source_t*(qint64 start, zip_error_t* error)>;
    void open(const SourceMaker& source, const std::function<QByteArray(qint64 start)>& tail_from, qint64 size);
    qint64 index_of(const QString& name) const;

    struct Discard {
        void operator()(zip* archive) const;  // opened read-only: nothing to write back
    };

    QByteArray _bytes;  // the archive's, when it is read from memory; libzip reads them, so they outlive _archive
    std::unique_ptr<zip, Discard> _archive;
    QStringList _names;
};

}  // namespace halvorn
