// SPDX-License-Identifier: MIT
// Runs the benchmarks with the figures after the usual table. Every Google Benchmark option
// works, e.g. --benchmark_repetitions=9 or --benchmark_filter=Chunk; HALVORN_BENCH_RATIOS_ONLY=1
// judges only the bars that are ratios within the run.
#include "bench/figures_reporter.h"
#include "core/process_setup.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

namespace {

// The fake tool reads what to do from FAKE_* variables; a stray one from the caller's shell
// would change what is measured.
void clear_fake_tool_settings()
{
    for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
        if (name.startsWith(QLatin1String("FAKE_")))
            qunsetenv(name.toLocal8Bit().constData());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    clear_fake_tool_settings();
    halvorn::set_up_process();  // as both programs do
    QCoreApplication app(argc, argv);  // QProcess and the temporary directories want one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Set by the CI's check: only the ratios to baselines of the same run decide the exit code.
    halvorn::bench::FiguresReporter reporter(qEnvironmentVariableIntValue("HALVORN_BENCH_RATIOS_ONLY") == 1);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.bars_missed() == 0 ? 0 : 3;
}
