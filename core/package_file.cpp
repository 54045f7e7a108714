// SPDX-License-Identifier: MIT
#include "core/package_file.h"

#include "core/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace halvorn {
namespace {

constexpr qint64 BLOCK = 1 << 20;  // the most one read asks for

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

[[noreturn]] void fail(const QString& message, ZipFault fault) { throw ZipError(message.toStdString(), fault); }

[[noreturn]] void fail_read(const QString& path, const QString& why)
{
    fail(QStringLiteral("Could not read %1: %2").arg(shown(path), why), ZipFault::read_error);
}

[[noreturn]] void fail_too_large(const QString& path)
{
    fail(QStringLiteral("%1 is larger than %2 MiB").arg(shown(path)).arg(PACKAGE_SIZE_LIMIT >> 20),
         ZipFault::too_large);
}

[[noreturn]] void fail_not_regular(const QString& path)
{
    fail(QStringLiteral("Could not open %1: it is not a regular file").arg(shown(path)), ZipFault::not_regular);
}

#ifdef _WIN32
QString system_text(DWORD code) { return qt_error_string(static_cast<int>(code)); }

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

}  // namespace

#ifdef _WIN32

PackageFile::PackageFile(const QString& path) : _path(path)
{
    // Shared for writing and removal as well, as any reader of a file leaves it: a new build may be
    // dropped over the package while it is read (what was read is what is used).
    _handle =
        CreateFileW(any_length_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (_handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A folder can't be opened as a file at all.
        const DWORD attributes = GetFileAttributesW(any_length_path(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            fail_not_regular(path);
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        fail(QStringLiteral("Could not open %1: %2").arg(shown(path), system_text(code)),
             missing ? ZipFault::no_file : ZipFault::cannot_open);
    }
    LARGE_INTEGER size;
    if (GetFileType(_handle) != FILE_TYPE_DISK || !GetFileSizeEx(_handle, &size)) {
        CloseHandle(_handle);
        fail_not_regular(path);
    }
    _size = size.QuadPart;
}

PackageFile::~PackageFile() { CloseHandle(_handle); }

QByteArray PackageFile::read(qint64 offset, qint64 length) const
{
    QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(0, length)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        OVERLAPPED at{};
        const qint64 from = offset + done;
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min(length - done, BLOCK));
        if (!ReadFile(_handle, bytes.data() + done, want, &got, &at)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF)
                break;
            fail_read(_path, system_text(code));
        }
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(static_cast<qsizetype>(done));
    return bytes;
}

void* PackageFile::duplicate() const
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), _handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        fail(QStringLiteral("Could not open %1: %2").arg(shown(_path), system_text(GetLastError())),
             ZipFault::cannot_open);
    return copy;
}

#else

PackageFile::PackageFile(const QString& path) : _path(path)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; a regular file
    // reads as ever with it.
    _fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (_fd < 0) {
        const int code = errno;
        fail(QStringLiteral("Could not open %1: %2").arg(shown(path), QString::fromLocal8Bit(std::strerror(code))),
             code == ENOENT ? ZipFault::no_file : ZipFault::cannot_open);
    }
    struct stat status;
    if (::fstat(_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(_fd);
        fail_not_regular(path);
    }
    _size = status.st_size;
}

PackageFile::~PackageFile() { ::close(_fd); }

QByteArray PackageFile::read(qint64 offset, qint64 length) const
{
    QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(0, length)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(_fd, bytes.data() + done, static_cast<size_t>(std::min(length - done, BLOCK)),
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail_read(_path, QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(static_cast<qsizetype>(done));
    return bytes;
}

int PackageFile::duplicate() const
{
    const int copy = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        fail(QStringLiteral("Could not open %1: %2").arg(shown(_path), QString::fromLocal8Bit(std::strerror(errno))),
             ZipFault::cannot_open);
    return copy;
}

#endif

void PackageFile::check_size() const
{
    if (_size > PACKAGE_SIZE_LIMIT)
        fail_too_large(_path);
}

QByteArray PackageFile::read_all() const
{
    check_size();
    // One byte past the limit tells a file that grew past it since it was opened.
    QByteArray bytes = read(0, std::max(_size, qint64(0)) + 1);
    while (bytes.size() <= PACKAGE_SIZE_LIMIT) {
        const QByteArray more = read(bytes.size(), std::min(16 * BLOCK, PACKAGE_SIZE_LIMIT + 1 - bytes.size()));
        if (more.isEmpty())
            return bytes;
        bytes += more;
    }
    fail_too_large(_path);
}

std::shared_ptr<const PackageBytes> read_package_bytes(const QString& path)
{
    auto package = std::make_shared<PackageBytes>();
    package->bytes = PackageFile(path).read_all();
    package->sha256 = sha256_hex(package->bytes);
    return package;
}

}  // namespace halvorn
