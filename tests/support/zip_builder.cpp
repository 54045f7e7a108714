#include "tests/support/zip_builder.h"

#include <QDir>
#include <QtGlobal>

#include <zip.h>

namespace halvorn::test {

QString try_write_zip(const QString& path, const QList<ZipMember>& members)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return QStringLiteral("zip_open failed for %1").arg(path);
    for (const ZipMember& member : members) {
        zip_int64_t index = -1;
        if (member.directory) {
            index = zip_dir_add(archive, member.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* source =
                zip_source_buffer(archive, member.data.constData(), static_cast<zip_uint64_t>(member.data.size()), 0);
            index = zip_file_add(archive, member.name.constData(), source, ZIP_FL_ENC_RAW);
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

QList<ZipMember> members_named(const QStringList& names)
{
    QList<ZipMember> members;
    for (const QString& name : names)
        members.append({name.toUtf8(), name.toUtf8().repeated(3), name.endsWith(QLatin1Char('/')), false});
    return members;
}

QByteArray good_image_data(const QString& base_name)
{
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

}  // namespace halvorn::test
