#include "core/zip_archive.h"

#include "core/read_hash.h"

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

// libzip's source of the file from byte `start` on: on Windows its wide-path one.
zip_source_t* file_source(const QString& path, qint64 start, zip_error_t* error)
{
#ifdef _WIN32
    return zip_source_win32w_create(any_length_path(path).c_str(), static_cast<zip_uint64_t>(start), -1, error);
#else
    return zip_source_file_create(QFile::encodeName(path).constData(), static_cast<zip_uint64_t>(start), -1, error);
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

QString read_failure(const QString& path, const QString& why)
{
    return QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), why);
}

}  // namespace

void ZipArchive::Discard::operator()(zip* archive) const { zip_discard(archive); }

// What libzip reads an archive to be hashed through: libzip's own source of the file, opened once for
// the archive's life, under a layer that shows libzip the file from `shift` on (an archive behind a
// stub) and passes every byte it reads to the hash on its way. The archive's directory, read while
// the archive opens, is kept to the end: a member's data read again where the directory's look at the
// file's end overlapped it must be the same bytes.
struct ZipArchive::HashedFile {
    explicit HashedFile(const QString& path) : path(path)
    {
        zip_error_init(&error);
        zip_error_t made;
        zip_error_init(&made);
        const std::unique_ptr<zip_error_t, ErrorFini> made_in_use(&made);
        file.reset(file_source(path, 0, &made));
        if (!file)
            fail(error_text(&made), fault_of(&made));
    }
    ~HashedFile()
    {
        file.reset();  // closed with it
        zip_error_fini(&error);
    }
    HashedFile(const HashedFile&) = delete;
    HashedFile& operator=(const HashedFile&) = delete;

    // A new layer for one opening of the archive from `from` on.
    zip_source_t* layer(qint64 from, zip_error_t* made)
    {
        shift = static_cast<quint64>(from);
        position = 0;
        return zip_source_function_create(&HashedFile::callback, this, made);
    }

    void take_error_of_file()
    {
        const zip_error_t* given = zip_source_error(file.get());
        zip_error_set(&error, zip_error_code_zip(given), zip_error_code_system(given));
    }

    // The file opened and its hash begun, once; false with `error` set when it can't be.
    bool open()
    {
        if (hash)
            return true;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_source_open(file.get()) < 0) {
            take_error_of_file();
            return false;
        }
        if (zip_source_stat(file.get(), &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            take_error_of_file();
            zip_source_close(file.get());
            return false;
        }
        size = stat.size;
        file_position = 0;
        hash.emplace(size);
        return true;
    }

    // Up to `length` bytes of the file at `offset`; -1 with `error` set on a failure.
    zip_int64_t read_file(quint64 offset, void* data, zip_uint64_t length)
    {
        if (file_position != static_cast<qint64>(offset)) {
            if (zip_source_seek(file.get(), static_cast<zip_int64_t>(offset), SEEK_SET) < 0) {
                take_error_of_file();
                file_position = -1;
                return -1;
            }
            file_position = static_cast<qint64>(offset);
        }
        const zip_int64_t got = zip_source_read(file.get(), data, length);
        if (got < 0) {
            take_error_of_file();
            file_position = -1;
            return -1;
        }
        file_position += got;
        return got;
    }

    // Up to `length` bytes of the file at `offset`, into the hash; -1 with `error` set on a failure.
    // Bytes libzip skips just before those it asks for (a member's name and extra field in its local
    // header, which it does not need) are read first, so that the hash keeps up with a member's data
    // and takes it as it passes, instead of holding it; they are kept, in case libzip reads them after all.
    zip_int64_t read(quint64 offset, void* data, zip_uint64_t length)
    {
        if (!open())
            return -1;
        if (const auto [hashed, next] = hash->gap(); hashed < offset && offset <= next && offset - hashed <= SKIPPED) {
            skipped.resize(static_cast<qsizetype>(offset - hashed));
            const zip_int64_t got = read_file(hashed, skipped.data(), static_cast<zip_uint64_t>(skipped.size()));
            if (got < 0)
                return -1;
            hash->read(hashed, QByteArrayView(skipped.constData(), got), true);
        }
        const zip_int64_t got = read_file(offset, data, length);
        if (got > 0)
            hash->read(offset, QByteArrayView(static_cast<const char*>(data), got), opening);
        return got;
    }

    // The file's last TAIL bytes (all of it when shorter) and where they start; nothing when they
    // can't be read.
    std::optional<std::pair<QByteArray, qint64>> tail()
    {
        if (!open())
            return std::nullopt;
        const quint64 start = size > quint64(TAIL) ? size - TAIL : 0;
        QByteArray bytes(static_cast<qsizetype>(size - start), Qt::Uninitialized);
        for (qsizetype done = 0; done < bytes.size();) {
            const zip_int64_t got = read(start + done, bytes.data() + done, bytes.size() - done);
            if (got <= 0)
                return std::nullopt;
            done += got;
        }
        return std::pair{bytes, static_cast<qint64>(start)};
    }

    std::optional<QString> finish()
    {
        if (digest)
            return *digest;
        Q_ASSERT(hash);  // the archive was opened
        QByteArray block(64 * 1024, Qt::Uninitialized);
        while (!hash->complete()) {
            const auto [from, to] = hash->gap();
            const zip_int64_t got = read(from, block.data(), std::min<quint64>(to - from, block.size()));
            if (got < 0)
                fail(read_failure(path, error_text(&error)), fault_of(&error));
            if (got == 0)
                fail(read_failure(path, QStringLiteral("the file ended before its size")), ZipFault::read_error);
        }
        digest = hash->consistent() ? std::optional(hash->hex()) : std::nullopt;
        return *digest;
    }

    zip_int64_t command(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            if (!open())
                return -1;
            position = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_int64_t got = read(shift + position, data, length);
            if (got > 0)
                position += static_cast<quint64>(got);
            return got;
        }
        case ZIP_SOURCE_CLOSE:  // the file stays open for the members' reading and the hash
        case ZIP_SOURCE_FREE:  // and is this object's to close
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
            if (!stat)
                return -1;
            if (zip_source_stat(file.get(), stat) < 0) {
                take_error_of_file();
                return -1;
            }
            for (const auto& [field, value] :
                 {std::pair{ZIP_STAT_SIZE, &stat->size}, std::pair{ZIP_STAT_COMP_SIZE, &stat->comp_size}})
                if (stat->valid & field)
                    *value = *value > shift ? *value - shift : 0;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, length);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to =
                zip_source_seek_compute_offset(position, size > shift ? size - shift : 0, data, length, &error);
            if (to < 0)
                return -1;
            position = static_cast<quint64>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(position);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 0;  // an empty file is no archive, as the file's own source says
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<HashedFile*>(state)->command(data, length, command);
    }

    const QString path;
    std::unique_ptr<zip_source_t, SourceFree> file;
    zip_error_t error;  // the layer's latest
    quint64 size = 0;  // the file's, once open
    qint64 file_position = -1;  // where the file's source stands; -1 when unknown
    std::optional<ReadHash> hash;  // once open
    bool opening = true;  // libzip reads the archive's directory: what it reads is kept
    quint64 shift = 0;
    quint64 position = 0;  // the layer's, counted from `shift`
    std::optional<std::optional<QString>> digest;  // once finished
    QByteArray skipped;  // what read() reads before libzip's read
    static constexpr quint64 SKIPPED = 64 * 1024;  // the most it reads
};

zip* ZipArchive::open_at(qint64 start, QString& failure, ZipFault& fault)
{
    zip_error_t error;
    zip_error_init(&error);
    const std::unique_ptr<zip_error_t, ErrorFini> error_in_use(&error);
    return open_from(_hashed ? _hashed->layer(start, &error) : file_source(_path, start, &error), error, failure,
                     fault);
}

qint64 ZipArchive::unaccounted_prefix()
{
    if (_hashed) {
        const auto tail = _hashed->tail();  // through the same open file, into the hash
        return tail ? prefix_in_tail(tail->first, tail->second) : 0;
    }
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 tail_start = std::max<qint64>(0, file.size() - TAIL);
    if (!file.seek(tail_start))
        return 0;
    return prefix_in_tail(file.readAll(), tail_start);
}

ZipArchive::ZipArchive(const QString& path, Hash hash) : _path(path)
{
    if (hash == Hash::sha256)
        _hashed = std::make_unique<HashedFile>(path);
    QString failure;
    ZipFault fault = ZipFault::other;
    _archive.reset(open_at(0, failure, fault));
    if (!_archive) {
        QString unused;
        ZipFault unused_fault = ZipFault::other;
        if (const qint64 prefix = unaccounted_prefix(); prefix > 0)
            _archive.reset(open_at(prefix, unused, unused_fault));
        if (!_archive)
            fail(failure, fault);
    }
    if (_hashed)
        _hashed->opening = false;  // from here on libzip reads the members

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

std::optional<QString> ZipArchive::sha256() const
{
    Q_ASSERT(_hashed);
    return _hashed ? _hashed->finish() : std::nullopt;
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
