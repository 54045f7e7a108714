// SPDX-License-Identifier: MIT
#include "bench/bench_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace halvorn::bench {
namespace {

// Prints the failure on stderr and ends the process with status 2; std::exit still destroys static
// objects, so the scratch directory made by scratch_dir is removed as well.
[[noreturn]] void abort_run(const char* what, const char* detail)
{
    std::fprintf(stderr, "halvorn_bench: %s: %s\n", what, detail);
    std::exit(2);
}

}  // namespace

void write_archive(const QString& path, const QList<test::ZipMember>& members)
{
    // An empty string means the archive was written; any other text is the error, which ends the
    // run.
    const QString error = test::try_write_zip(path, members);
    if (!error.isEmpty())
        abort_run("writing an archive", qPrintable(error));
}

QString scratch_dir()
{
    // Static, so the first call creates the directory and every later call returns the same path;
    // the XXXXXX is filled in by QTemporaryDir.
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
    // Mixes the seed so that each seed starts its own sequence; seed 0 starts from state 1.
    unsigned state = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        // Linear congruential step; unsigned arithmetic wraps modulo 2^32.
        state = state * 1664525u + 1013904223u;
        const unsigned value = state >> 24;
        // Block i / 512 picks the kind of byte: bytes 0 to 511 (block 0) and 1536 to 2047 (block
        // 3) keep only the low four bits, 0 to 15, while blocks 1 and 2 keep the full top byte of
        // the state.
        bytes[i] = static_cast<char>((i / 512) % 3 == 0 ? value & 0x0F : value);
    }
    return bytes;
}

const QString& four_mb_package()
{
    // Built once, on the first call; later calls reuse the file already written.
    static const QString path = [] {
        constexpr qsizetype total = 4 * 1024 * 1024;
        // The application gets the rest: 4194304 - 15360 - 3072 - 8192 = 4167680 bytes, so the
        // four members sum to exactly 4 MiB, each from its own seed.
        constexpr qsizetype bootloader = 15360, partitions = 3072, boot_app0 = 8192;
        const QList<test::ZipMember> members = {
            {"Station_V1.4.2.ino.bootloader.bin", firmware_like_bytes(bootloader, 1), false, true},
            {"Station_V1.4.2.ino.partitions.bin", firmware_like_bytes(partitions, 2), false, true},
            {"boot_app0.bin", firmware_like_bytes(boot_app0, 3), false, true},
            {"Station_V1.4.2.ino.bin", firmware_like_bytes(total - bootloader - partitions - boot_app0, 4), false,
             true},
        };
        const QString file = QDir(scratch_dir()).filePath(QStringLiteral("Station_V1.4.2.zip"));
        write_archive(file, members);
        return file;
    }();
    return path;
}

QString fake_tool() { return QStringLiteral(HALVORN_FAKE_ESPTOOL); }

}  // namespace halvorn::bench
