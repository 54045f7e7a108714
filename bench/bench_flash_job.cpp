// SPDX-License-Identifier: MIT
// Figure 3: the job's own overhead. A whole flash through _flash_worker with a 4 MB package and a
// fake tool that exits at once, paired in every iteration with two bare runs of the same tool, so
// that the difference is what the job adds: echoes, extraction, temporary directory, messages.
// Two jobs: the window's (argument 0), which reads the package once, hashes and unpacks those bytes,
// and the console's (argument 1), which unpacks the bytes the console read and hashed once at its
// start for every board; each is set against unpacking the package alone, measured in the same
// iterations.
#include "bench/bench_files.h"
#include "core/flash_job.h"
#include "core/package_file.h"
#include "core/package_rules.h"
#include "core/sha256.h"
#include "core/unpack_images.h"
#include "core/zip_archive.h"
#include "texts/catalogue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace halvorn::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One run of the tool as plainly as QProcess allows: no echo, no decoding, no messages.
int run_tool_directly(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(fake_tool(), args, QIODevice::ReadOnly);
    process.waitForFinished(-1);
    benchmark::DoNotOptimize(process.readAll().size());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

double median_ms(std::vector<double> seconds)
{
    if (seconds.empty())
        return 0;
    const auto middle = seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2);
    std::nth_element(seconds.begin(), middle, seconds.end());
    double median = *middle;
    if (seconds.size() % 2 == 0)
        median = (median + *std::max_element(seconds.begin(), middle)) / 2;
    return median * 1e3;
}

bool ends_in_success(UiQueue& queue)
{
    bool success = false;
    while (auto message = queue.try_take())
        success = message->kind == UiMessageKind::success;
    return success;
}

// The job's steps 3 to 5 alone (temporary directory, the package read and classified again, four
// images unpacked by the job's own unpack_images) and the directory's removal.
void unpack_alone()
{
    QTemporaryDir workdir(QDir(QDir::tempPath()).filePath(QStringLiteral("halvorn_flash_XXXXXX")));
    const ZipArchive archive(four_mb_package());
    const PackageCheck check = classify_zip(archive.member_names());
    unpack_images(archive, check, workdir.path());
}

// Every iteration runs three parts, in an order that turns from one iteration to the next so that
// none always gets the warmer caches: the two bare tool runs, the job, and unpacking alone, the
// overhead's baseline, measured beside the job so that a machine whose load changes from second to
// second gives both the same share.
void BM_FlashJob_4MB(benchmark::State& state)
{
    const bool console = state.range(0) == 1;
    PackageRead read;
    FlashRequest request{QStringLiteral("COM5"), four_mb_package(), LANG_EN, fake_tool(), nullptr, &read};
    if (console)
        request.package = read_package_bytes(four_mb_package());
    const QString image_dir = scratch_dir();
    const std::array<QString, IMAGE_COUNT> images = {
        image_dir + QStringLiteral("/b.bin"), image_dir + QStringLiteral("/p.bin"),
        image_dir + QStringLiteral("/a.bin"), image_dir + QStringLiteral("/f.bin")};
    const QStringList check_args = chip_check_args(request.port);
    const QStringList flash_args = write_args(request.port, images);

    std::vector<double> tool_twice, overhead, unpack;
    int first = 0;
    for (auto _ : state) {
        double job = 0;
        double tool = 0;
        for (int part = first; part < first + 3; ++part) {
            const auto start = Clock::now();
            switch (part % 3) {
            case 0:
                if (run_tool_directly(check_args) != 0 || run_tool_directly(flash_args) != 0)
                    state.SkipWithError("the fake tool failed");
                tool = seconds_since(start);
                break;
            case 1: {
                UiQueue queue;
                _flash_worker(request, queue);
                job = seconds_since(start);
                if (!ends_in_success(queue))
                    state.SkipWithError("the flash job did not end in success");
                if (read.sha256.size() != 64)
                    state.SkipWithError("the job recorded no hash");
                break;
            }
            default:
                unpack_alone();
                unpack.push_back(seconds_since(start));
            }
        }
        first = (first + 1) % 3;
        state.SetIterationTime(job);
        tool_twice.push_back(tool);
        overhead.push_back(job - tool);
    }
    // Medians over the iterations: a moment the machine gave the processor to another process
    // lengthens one part of one iteration, not the figure.
    state.counters["tool_twice_ms"] = median_ms(tool_twice);
    state.counters["overhead_ms"] = median_ms(overhead);
    state.counters["unpack_ms"] = median_ms(unpack);
    state.SetLabel(QStringLiteral("%1, package %2 KiB")
                       .arg(console ? QLatin1String("console's job, the bytes read at its start")
                                    : QLatin1String("window's job, read and hashed"))
                       .arg(QFileInfo(four_mb_package()).size() / 1024)
                       .toStdString());
}

// Where the overhead goes: unpacking alone, on its own.
void BM_UnpackPackage_4MB(benchmark::State& state)
{
    for (auto _ : state)
        unpack_alone();
}

// The hash a run adds: the system's SHA-256 (core/sha256) against Qt's, on the package's bytes.
void BM_Sha256_4MB(benchmark::State& state)
{
    QFile file(four_mb_package());
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const bool qt = state.range(0) == 1;
    for (auto _ : state) {
        if (qt)
            benchmark::DoNotOptimize(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        else
            benchmark::DoNotOptimize(sha256_hex(bytes));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel(qt ? "QCryptographicHash" : "core/sha256");
}

BENCHMARK(BM_Sha256_4MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Eight iterations a repetition, whatever the minimum time: the medians need a few.
BENCHMARK(BM_FlashJob_4MB)->Arg(0)->Arg(1)->Iterations(8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UnpackPackage_4MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace halvorn::bench
