#include "core/zip_archive.h"

#include "core/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <memory>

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

#ifdef _WIN32
// The path in the form Windows' file functions take at any length ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), absolute and in backslashes, which that form requires: without it
// they refuse a path past 260 characters unless the system allows long paths (Qt's own file
// functions do the same for themselves).
std::wstring any_length_path(const QString& path)
{
    const QString given = QDir::toNativeSeparators(path);
    if (given.startsWith(QLatin1String("\\\\?\\")) || given.startsWith(QLatin1String("\\\\.\\")))
        return given.toStdWString();  // in that form already, or a device
    const QString absolute = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString long_form = absolute.startsWith(QLatin1String("\\\\"))
        ? QLatin1String("\\\\?\\UNC\\") + absolute.mid(2)
        : QLatin1String("\\\\?\\") + absolute;
    return long_form.toStdWString();
}
#endif

// Below this size an archive that is to be hashed is read into memory at once, so that the hash and
// the members come from the very same bytes, read once; any other is read by libzip from the file as
// it is asked (opening reads the end record and the central directory, not the members' data).
constexpr qint64 IN_MEMORY_LIMIT = 64 * 1024 * 1024;

// The whole file when it is small enough to hold, else (or when it can't be read) nothing. An empty
// file gives nothing too: it stays with the file source, which calls it "Not a zip archive", where an
// empty buffer would read as an empty archive.
QByteArray small_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || file.size() > IN_MEMORY_LIMIT)
        return {};
    QByteArray bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? bytes : QByteArray();
}

QString file_sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()),
             file.exists() ? ZipFault::cannot_open : ZipFault::no_file);
    const std::optional<QString> hex = sha256_hex(file);
    if (!hex)
        fail(QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()),
             ZipFault::read_error);
    return *hex;
}

// The archive from byte `start` on, of `bytes` when they hold the file, else of the file itself;
// libzip's error text in `failure` and its fault in `fault` when it can't be opened.
zip* open_archive(const QString& path, qint64 start, const QByteArray& bytes, QString& failure, ZipFault& fault)
{
    zip_error_t error;
    zip_error_init(&error);
    const std::unique_ptr<zip_error_t, ErrorFini> error_in_use(&error);
    std::unique_ptr<zip_source_t, SourceFree> source;
    if (!bytes.isEmpty()) {
        source.reset(zip_source_buffer_create(bytes.constData() + start,
                                              static_cast<zip_uint64_t>(bytes.size() - start), 0, &error));
    } else {
#ifdef _WIN32
        source.reset(
            zip_source_win32w_create(any_length_path(path).c_str(), static_cast<zip_uint64_t>(start), -1, &error));
#else
        source.reset(
            zip_source_file_create(QFile::encodeName(path).constData(), static_cast<zip_uint64_t>(start), -1, &error));
#endif
    }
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

// Bytes before an archive that its offsets do not count, as in a self-extractor made by joining a
// stub and an archive: where the central directory really starts, less where the end record puts it.
// 0 when there are none or the end record can't tell (ZIP64 leaves it to libzip). Read from `bytes`
// when they hold the file.
qint64 unaccounted_prefix(const QString& path, const QByteArray& bytes)
{
    constexpr qint64 END_RECORD = 22;
    constexpr qint64 TAIL = END_RECORD + 0xFFFF;  // the end record and the longest comment
    qint64 tail_start = 0;
    QByteArray tail;
    if (!bytes.isEmpty()) {
        tail_start = std::max<qint64>(0, bytes.size() - TAIL);
        tail = bytes.sliced(tail_start);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        tail_start = std::max<qint64>(0, file.size() - TAIL);
        if (!file.seek(tail_start))
            return 0;
        tail = file.readAll();
    }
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

ZipArchive::ZipArchive(const QString& path, Hash hash)
    : _path(path), _bytes(hash == Hash::sha256 ? small_file(path) : QByteArray())
{
    // A file too large to hold is hashed before libzip opens it: a file replaced in between then
    // differs from the hash taken again after the reading (read_from_hashed_bytes).
    if (hash == Hash::sha256 && _bytes.isEmpty())
        _sha256 = file_sha256(path);
    QString failure;
    ZipFault fault = ZipFault::other;
    _archive.reset(open_archive(path, 0, _bytes, failure, fault));
    if (!_archive) {
        QString unused;
        ZipFault unused_fault = ZipFault::other;
        if (const qint64 prefix = unaccounted_prefix(path, _bytes); prefix > 0)
            _archive.reset(open_archive(path, prefix, _bytes, unused, unused_fault));
        if (!_archive)
            fail(failure, fault);
    }
    if (hash == Hash::sha256 && !_bytes.isEmpty())
        _sha256 = sha256_hex(_bytes);

    const zip_int64_t count = zip_get_num_entries(_archive.get(), 0);
    _names.reserve(count);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(_archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name)
            fail_with(_archive.get());
        _names.append(QString::fromUtf8(name));
    }
}

ZipArchive::~ZipArchive() = default;

QStringList ZipArchive::member_names() const { return _names; }

bool ZipArchive::read_from_hashed_bytes() const
{
    Q_ASSERT(!_sha256.isEmpty());
    return !_bytes.isEmpty() || file_sha256(_path) == _sha256;
}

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
        fail(QStringLiteral("%1: %2").arg(destination, out.errorString()));
    auto remove_partial = [&out] {
        out.close();
        out.remove();
    };
    auto discard = [&remove_partial](const QString& message) {
        remove_partial();
        fail(message);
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
                discard(QStringLiteral("%1: %2").arg(destination, out.errorString()));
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
        discard(QStringLiteral("%1: %2").arg(destination, out.errorString()));
    out.close();
    if (out.error() != QFileDevice::NoError)
        discard(QStringLiteral("%1: %2").arg(destination, out.errorString()));
}

}  // namespace halvorn
