// SPDX-License-Identifier: MIT
// The package file as the program reads it: opened without waiting on it (a FIFO, a device or a
// share that never answers can't hold the program), refused unless it is a regular file, and read
// once, whole, into memory, so that its hash and its images come from the same bytes.
#pragma once

#include "core/zip_archive.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace halvorn {

// The largest package read: a board's flash holds at most 32 MiB, and a package may carry a few
// members besides its images; nothing near this is a firmware package.
constexpr qint64 PACKAGE_SIZE_LIMIT = qint64(256) << 20;

// The package file, open for reading. Throws ZipError: no_file, cannot_open, or not_regular for
// anything but a regular file (a FIFO, a device, a folder), decided at the open.
class PackageFile {
public:
    explicit PackageFile(const QString& path);
    ~PackageFile();
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    // The file's size when it was opened.
    qint64 size() const { return _size; }
    // Throws ZipError too_large when the file is larger than PACKAGE_SIZE_LIMIT.
    void check_size() const;

    // Up to `length` bytes from `offset`, fewer where the file ends; throws ZipError read_error.
    QByteArray read(qint64 offset, qint64 length) const;
    // Everything from the start to the file's end as it is now (checked against the limit first,
    // and again as it is read); throws ZipError too_large or read_error.
    QByteArray read_all() const;

    // A new descriptor of the open file for a reader that closes its own (libzip's file source):
    // on Windows a HANDLE, elsewhere a file descriptor. Throws ZipError cannot_open.
#ifdef _WIN32
    void* duplicate() const;
#else
    int duplicate() const;
#endif

private:
    QString _path;
#ifdef _WIN32
    void* _handle;
#else
    int _fd;
#endif
    qint64 _size = 0;
};

// A package read once: its bytes and their SHA-256 in lower-case hexadecimal. Shared by every
// board a run flashes, so that one copy serves them all.
struct PackageBytes {
    QByteArray bytes;
    QString sha256;
};

// Opens the package, refuses it when it is larger than PACKAGE_SIZE_LIMIT before reading any of
// it, reads it whole and hashes what was read. Throws ZipError.
std::shared_ptr<const PackageBytes> read_package_bytes(const QString& path);

}  // namespace halvorn
