// The ZIP reader on arbitrary bytes: open, list, extract every member, plain and hashing what it
// reads. Failures must be ZipErrors with a text, a failed extraction must leave no file behind, and
// the hash taken along the reading must be the file's.
#include "core/sha256.h"
#include "core/zip_archive.h"
#include "fuzz/fuzz_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>

using namespace halvorn;

namespace {

QTemporaryDir* workdir = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A member may declare gigabytes; a file size limit turns that into an ordinary write failure.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fsize{64 << 20, 64 << 20};
    setrlimit(RLIMIT_FSIZE, &fsize);
    workdir = new QTemporaryDir(QDir(QDir::tempPath()).filePath(QStringLiteral("halvorn_fuzz_zip_XXXXXX")));
    // libFuzzer ends a timed run with exit(), so the folder goes then.
    std::atexit([] { delete workdir; });
    return workdir->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QDir dir(workdir->path());
    const QString archive_path = dir.filePath(QStringLiteral("input.zip"));
    {
        QFile archive(archive_path);
        FUZZ_CHECK(archive.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(archive.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
    }

    for (const auto hash : {ZipArchive::Hash::none, ZipArchive::Hash::sha256}) {
        try {
            const ZipArchive archive(archive_path, hash);
            const QStringList names = archive.member_names();
            for (qsizetype i = 0; i < names.size(); ++i) {
                const QString destination = dir.filePath(QStringLiteral("member_%1").arg(i));
                try {
                    archive.extract_member(names[i], destination);
                    FUZZ_CHECK(QFile::exists(destination));
                    QFile::remove(destination);
                } catch (const ZipError& error) {
                    FUZZ_CHECK(*error.what() != '\0');
                    FUZZ_CHECK(!QFile::exists(destination));
                }
            }
            if (hash == ZipArchive::Hash::sha256)
                FUZZ_CHECK(
                    archive.sha256() ==
                    sha256_hex(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))));
        } catch (const ZipError& error) {
            FUZZ_CHECK(*error.what() != '\0');
        }
    }
    QFile::remove(archive_path);
    return 0;
}
