// SPDX-License-Identifier: MIT
// The ZIP reader on arbitrary bytes: open, list, extract every member, from the file (its directory
// read from it) and from the package read once into memory. Failures must be ZipErrors with a text,
// a failed extraction must leave no file behind, both readings must open alike, and the package's
// hash must be the file's.
#include "core/package_file.h"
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

    const auto open_and_extract = [&dir](const ZipArchive& archive) {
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
    };
    bool opened_from_file = false;
    try {
        const ZipArchive archive(archive_path);
        opened_from_file = true;
        open_and_extract(archive);
    } catch (const ZipError& error) {
        FUZZ_CHECK(*error.what() != '\0');
    }
    const std::shared_ptr<const PackageBytes> package = read_package_bytes(archive_path);
    FUZZ_CHECK(package->sha256 ==
               sha256_hex(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))));
    bool opened_from_memory = false;
    try {
        const ZipArchive archive(package->bytes);
        opened_from_memory = true;
        open_and_extract(archive);
    } catch (const ZipError& error) {
        FUZZ_CHECK(*error.what() != '\0');
    }
    FUZZ_CHECK(opened_from_file == opened_from_memory);
    QFile::remove(archive_path);
    return 0;
}
