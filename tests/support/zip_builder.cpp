// SPDX-License-Identifier: MIT
#include "tests/support/zip_builder.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <zip.h>

namespace halvorn::test {

// ZIP_TRUNCATE replaces any existing archive at `path`. Members are added in list order. On the
// first failure, zip_discard closes the archive without writing the changes.
QString try_write_zip(const QString& path, const QList<ZipMember>& members)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return QStringLiteral("zip_open failed for %1").arg(path);
    for (const ZipMember& member : members) {
        zip_int64_t index = -1;
        if (member.directory) {
            // ZIP_FL_ENC_RAW stores the name bytes as given, with no encoding conversion.
            index = zip_dir_add(archive, member.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            // With a last argument of 0, libzip never frees the buffer; it stays owned by
            // member.data.
            zip_source_t* source =
                zip_source_buffer(archive, member.data.constData(), static_cast<zip_uint64_t>(member.data.size()), 0);
            index = zip_file_add(archive, member.name.constData(), source, ZIP_FL_ENC_RAW);
            // A source that zip_file_add refused is not owned by the archive, so it is freed here;
            // once added, the archive owns it.
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                         member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        }
        if (index < 0) {
            const QString message = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            return message;
        }
    }
    // The member data must stay alive until here: libzip reads the buffers on close.
    if (zip_close(archive) != 0) {
        const QString message = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        return message;
    }
    return {};
}

bool write_zip(const QString& path, const QList<ZipMember>& members)
{
    const QString error = try_write_zip(path, members);
    if (!error.isEmpty())
        qWarning("could not write %s: %s", qPrintable(path), qPrintable(error));
    return error.isEmpty();
}

// A name ending in "/" becomes a directory entry. Data is the name three times, stored
// uncompressed: "a.bin" holds "a.bina.bina.bin".
QList<ZipMember> members_named(const QStringList& names)
{
    QList<ZipMember> members;
    for (const QString& name : names)
        members.append({name.toUtf8(), name.toUtf8().repeated(3), name.endsWith(QLatin1Char('/')), false});
    return members;
}

QByteArray good_image_data(const QString& base_name)
{
    // "boot_app0.bin" gives "boot_app0.bin image " repeated 97 times; every image begins with its
    // own name, so contents differ by name.
    return (base_name + QStringLiteral(" image ")).toUtf8().repeated(97);
}

QString write_good_package(const QString& dir, const QString& file_name, bool deflate)
{
    QList<ZipMember> members;
    for (const char* name :
         {"station.ino.bootloader.bin", "station.ino.partitions.bin", "boot_app0.bin", "station.ino.bin"})
        members.append({QByteArray(name), good_image_data(QLatin1String(name)), false, deflate});
    const QString path = QDir(dir).filePath(file_name);
    return write_zip(path, members) ? path : QString();
}

namespace {

// ZIP header fields are little-endian: bytes 0x1E 0x00 read as 30.
quint16 read16(const QByteArray& bytes, qsizetype at)
{
    return static_cast<quint16>(static_cast<uchar>(bytes[at]) | static_cast<uchar>(bytes[at + 1]) << 8);
}

void write32(QByteArray& bytes, qsizetype at, quint32 value)
{
    // Writes the low byte first, keeping the ZIP header's little-endian order.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Sets the uncompressed size in each header with `signature` whose name (its length at
// `name_length`, the name at `name_at`) is `name`; the size at `size_at`. How many it set.
int declare_in(QByteArray& bytes, const char* signature, int size_at, int name_length, int name_at,
               const QByteArray& name, quint32 size)
{
    // Steps past each signature found. The bound keeps the name's start inside the bytes before
    // the name length is read.
    int set = 0;
    for (qsizetype at = bytes.indexOf(signature); at >= 0 && at + name_at <= bytes.size();
         at = bytes.indexOf(signature, at + 4)) {
        // mid clamps at the end of the bytes, so a name cut short just fails to match.
        if (bytes.mid(at + name_at, read16(bytes, at + name_length)) == name) {
            write32(bytes, at + size_at, size);
            ++set;
        }
    }
    return set;
}

}  // namespace

// The images are stored, so in the raw archive bytes only the header fields change. Local headers
// keep the uncompressed size at offset 22, the name length at 26 and the name at 30; central
// headers keep them at 24, 28 and 46.
QString write_package_declaring(const QString& dir, const QString& file_name, const QString& base_name, quint32 size)
{
    const QString path = write_good_package(dir, file_name, false);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadWrite))
        return {};
    QByteArray bytes = file.readAll();
    const QByteArray name = base_name.toUtf8();
    const int local = declare_in(bytes, "PK\x03\x04", 22, 26, 30, name, size);
    const int central = declare_in(bytes, "PK\x01\x02", 24, 28, 46, name, size);
    // Exactly one header of each kind must match. A base name that is not in the package gives 0
    // and 0 and fails here.
    if (local != 1 || central != 1) {
        qWarning("%s: %d local and %d central headers name %s", qPrintable(path), local, central, name.constData());
        return {};
    }
    // The rewrite keeps the length unchanged, so writing from the start overwrites the whole file
    // without truncating it.
    file.seek(0);
    return file.write(bytes) == bytes.size() && file.flush() ? path : QString();
}

}  // namespace halvorn::test
