#include "bench/bench_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>
#include <cstdlib>

namespace halvorn::bench {
namespace {

[[noreturn]] void abort_run(const char* what, const char* detail)
{
    std::fprintf(stderr, "halvorn_bench: %s: %s\n", what, detail);
    std::exit(2);
}

}  // namespace

void write_archive(const QString& path, const QList<ArchiveMember>& members)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        abort_run("zip_open", qPrintable(path));
    for (const ArchiveMember& member : members) {
        const bool directory = member.name.endsWith('/');
        zip_int64_t index = -1;
        if (directory) {
            index = zip_dir_add(archive, member.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* source = zip_source_buffer(archive, member.data.constData(),
                                                     static_cast<zip_uint64_t>(member.data.size()), 0);
            index = zip_file_add(archive, member.name.constData(), source, ZIP_FL_ENC_RAW);
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                         member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        }
        if (index < 0)
            abort_run("zip_file_add", zip_strerror(archive));
    }
    // libzip reads the member buffers only here, so `members` must outlive this call.
    if (zip_close(archive) != 0)
        abort_run("zip_close", zip_strerror(archive));
}

QString scratch_dir()
{
    static QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("halvorn_bench_XXXXXX")));
    if (!dir.isValid())
        abort_run("scratch directory", qPrintable(dir.errorString()));
    return dir.path();
}

QByteArray fixture(const QString& name)
{
    QFile in(QStringLiteral(HALVORN_FIXTURES_DIR "/") + name);
    if (!in.open(QIODevice::ReadOnly))
        abort_run("missing fixture", qPrintable(in.fileName()));
    return in.readAll();
}

QByteArray firmware_like_bytes(qsizetype size, unsigned seed)
{
    // Machine code and tables: stretches of near-random bytes between runs of small values.
    QByteArray bytes(size, Qt::Uninitialized);
    unsigned state = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        const unsigned value = state >> 24;
        bytes[i] = static_cast<char>((i / 512) % 3 == 0 ? value & 0x0F : value);
    }
    return bytes;
}

QString fake_tool() { return QStringLiteral(HALVORN_FAKE_ESPTOOL); }

}  // namespace halvorn::bench
