// SPDX-License-Identifier: MIT
#include "core/zip_archive.h"

#include "core/package_file.h"

#include <QDir>
#include <QFile>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace halvorn {
namespace {

[[noreturn]] void fail(const QString& message, ZipFault fault = ZipFault::other)
{
    throw ZipError(message.toStdString(), fault);
}

QString error_text(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }

ZipFault fault_of(zip_error_t* error)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
        return ZipFault::not_zip;
    case ZIP_ER_INCONS:
        return ZipFault::inconsistent;
    case ZIP_ER_READ:
        return ZipFault::read_error;
    case ZIP_ER_CRC:
        return ZipFault::crc_error;
    case ZIP_ER_NOENT:
        return ZipFault::no_file;
    case ZIP_ER_OPEN:
        return ZipFault::cannot_open;
    default:
        return ZipFault::other;
    }
}

// The archive's latest error, in libzip's words and as a fault.
[[noreturn]] void fail_with(zip* archive)
{
    zip_error_t* error = zip_get_error(archive);
    fail(error_text(error), fault_of(error));
}

// Deleters, so every path out of a function frees what libzip gave it.
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

struct ErrorFini {
    void operator()(zip_error_t* error) const { zip_error_fini(error); }
};

// libzip's source of the open package file from byte `start` on, through a descriptor of its own,
// which libzip closes.
zip_source_t* file_source(const PackageFile& file, qint64 start, zip_error_t* error)
{
#ifdef _WIN32
    void* handle = file.duplicate();
    zip_source_t* source = zip_source_win32handle_create(handle, static_cast<zip_uint64_t>(start), -1, error);
    if (!source)
        CloseHandle(handle);
    return source;
#else
    const int descriptor = file.duplicate();
    FILE* stream = fdopen(descriptor, "rb");
    if (!stream) {
        ::close(descriptor);
        zip_error_set(error, ZIP_ER_OPEN, errno);
        return nullptr;
    }
    zip_source_t* source = zip_source_filep_create(stream, static_cast<zip_uint64_t>(start), -1, error);
    if (!source)
        std::fclose(stream);
    return source;
#endif
}

// The archive read from `made`, a source it takes over once open (else freed here, when there is
// one); libzip's error text in `failure` and its fault in `fault` when it can't be opened.
zip* open_from(zip_source_t* made, zip_error_t& error, QString& failure, ZipFault& fault)
{
    std::unique_ptr<zip_source_t, SourceFree> source(made);
    // No ZIP_CHECKCONS: it refuses a name listed twice, which the package rules must see and report,
    // and bytes before or after the archive that every ordinary reader accepts. Each member's data
    // is still checked as it is read: its CRC and its declared size.
    zip* archive = source ? zip_open_from_source(source.get(), ZIP_RDONLY, &error) : nullptr;
    if (archive) {
        source.release();  // the archive holds it now
    } else {
        failure = error_text(&error);
        fault = fault_of(&error);
    }
    return archive;
}

constexpr qint64 END_RECORD = 22;
constexpr qint64 TAIL = END_RECORD + 0xFFFF;  // the end record and the longest comment

// Bytes before an archive that its offsets do not count, as in a self-extractor made by joining a
// stub and an archive: where the central directory really starts, less where the end record puts it.
// 0 when there are none or the end record can't tell (ZIP64 leaves it to libzip). `tail` is the
// file's last TAIL bytes (all of it when shorter), from `tail_start` on.
qint64 prefix_in_tail(const QByteArray& tail, qint64 tail_start)
{
    // Little-endian fields, byte by byte (the bounds are checked before any is read).
    const auto field = [&tail](qsizetype at, int bytes) {
        quint32 value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | static_cast<uchar>(tail.at(at + i));
        return value;
    };
    for (qsizetype at = tail.lastIndexOf("PK\x05\x06"); at >= 0;
         at = at > 0 ? tail.lastIndexOf("PK\x05\x06", at - 1) : -1) {
        // The last record whose comment ends within the file is the one readers take.
        if (at + END_RECORD > tail.size() || at + END_RECORD + field(at + 20, 2) > tail.size())
            continue;
        const quint32 size = field(at + 12, 4);
        const quint32 offset = field(at + 16, 4);
        if (size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
            return 0;
        const qint64 real = tail_start + at - size;
        return real > offset ? real - offset : 0;
    }
    return 0;
}

}  // namespace

void ZipArchive::Discard::operator()(zip* archive) const { zip_discard(archive); }

void ZipArchive::open(const SourceMaker& source, const std::function<QByteArray(qint64 start)>& tail_from, qint64 size)
{
    const auto open_at = [&source](qint64 start, QString& failure, ZipFault& fault) {
        zip_error_t error;
        zip_error_init(&error);
        const std::unique_ptr<zip_error_t, ErrorFini> error_in_use(&error);
        return open_from(source(start, &error), error, failure, fault);
    };
    QString failure;
    ZipFault fault = ZipFault::other;
    _archive.reset(open_at(0, failure, fault));
    if (!_archive) {
        const qint64 tail_start = std::max<qint64>(0, size - TAIL);
        QString unused;
        ZipFault unused_fault = ZipFault::other;
        if (const qint64 prefix = prefix_in_tail(tail_from(tail_start), tail_start); prefix > 0)
            _archive.reset(open_at(prefix, unused, unused_fault));
        if (!_archive)
            fail(failure, fault);
    }

    const zip_int64_t count = zip_get_num_entries(_archive.get(), 0);
    _names.reserve(count);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(_archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name)
            fail_with(_archive.get());
        _names.append(QString::fromUtf8(name));
    }
}

ZipArchive::ZipArchive(const QString& path)
{
    const PackageFile file(path);
    file.check_size();
    open([&file](qint64 start, zip_error_t* error) { return file_source(file, start, error); },
         [&file](qint64 start) { return file.read(start, TAIL); }, file.size());
}

ZipArchive::ZipArchive(const QByteArray& bytes) : _bytes(bytes)
{
    if (_bytes.isEmpty()) {
        // libzip takes an empty buffer for an empty archive; an empty file is none, as its file source says.
        zip_error_t error;
        zip_error_init_with_code(&error, ZIP_ER_NOZIP);
        const std::unique_ptr<zip_error_t, ErrorFini> error_in_use(&error);
        fail(error_text(&error), ZipFault::not_zip);
    }
    open(
        [this](qint64 start, zip_error_t* error) {
            return zip_source_buffer_create(_bytes.constData() + start,
                                            static_cast<zip_uint64_t>(_bytes.size() - start), 0, error);
        },
        [this](qint64 start) { return _bytes.sliced(start); }, _bytes.size());
}

ZipArchive::~ZipArchive() = default;

QStringList ZipArchive::member_names() const { return _names; }

qint64 ZipArchive::index_of(const QString& name) const
{
    const qsizetype index = _names.indexOf(name);
    if (index < 0)
        fail(QStringLiteral("No such member in the archive: %1").arg(name));
    return index;
}

quint64 ZipArchive::declared_size(const QString& name) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(_archive.get(), static_cast<zip_uint64_t>(index_of(name)), 0, &stat) != 0)
        fail_with(_archive.get());
    if (!(stat.valid & ZIP_STAT_SIZE))
        fail(QStringLiteral("%1: the archive does not give the member's size").arg(name));
    return stat.size;
}

void ZipArchive::extract_member(const QString& name, const QString& destination,
                                const std::function<bool()>& stopped) const
{
    const auto index = static_cast<zip_uint64_t>(index_of(name));
    const zip_uint64_t declared = declared_size(name);

    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(_archive.get(), index, 0));
    if (!member)
        fail(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(zip_strerror(_archive.get()))));

    QFile out(destination);
    // Unbuffered, so a write that fails says why ("File too large", "No space left on device"):
    // when Qt 6.4's buffered flush fails, its error text is lost.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("%1: %2").arg(destination, out.errorString()), ZipFault::write_error);
    auto remove_partial = [&out] {
        out.close();
        out.remove();
    };
    auto discard = [&remove_partial](const QString& message, ZipFault fault = ZipFault::other) {
        remove_partial();
        fail(message, fault);
    };

    // The declared size bounds what is written, so a member that inflates beyond it is refused
    // instead of filling the disk.
    zip_uint64_t written = 0;
    char buffer[64 * 1024];
    for (;;) {
        if (stopped && stopped()) {
            remove_partial();
            throw ExtractionStopped();
        }
        const zip_int64_t got = zip_fread(member.get(), buffer, sizeof buffer);
        if (got < 0)
            discard(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(zip_file_strerror(member.get()))));
        if (got == 0)
            break;
        if (static_cast<zip_uint64_t>(got) > declared - written)
            discard(QStringLiteral("%1: the data is larger than the archive declares").arg(name));
        // A short write carries no error yet; writing the rest gives the reason it stopped.
        for (qint64 done = 0; done < got;) {
            const qint64 put = out.write(buffer + done, got - done);
            if (put <= 0)
                discard(QStringLiteral("%1: %2").arg(destination, out.errorString()), ZipFault::write_error);
            done += put;
        }
        written += static_cast<zip_uint64_t>(got);
    }
    if (written != declared)
        discard(QStringLiteral("%1: the data is shorter than the archive declares").arg(name));
    const int close_error = zip_fclose(member.release());
    if (close_error != 0) {
        zip_error_t error;
        zip_error_init_with_code(&error, close_error);
        const std::unique_ptr<zip_error_t, ErrorFini> error_in_use(&error);
        discard(QStringLiteral("%1: %2").arg(name, error_text(&error)));
    }
    if (!out.flush())
        discard(QStringLiteral("%1: %2").arg(destination, out.errorString()), ZipFault::write_error);
    out.close();
    if (out.error() != QFileDevice::NoError)
        discard(QStringLiteral("%1: %2").arg(destination, out.errorString()), ZipFault::write_error);
}

}  // namespace halvorn
