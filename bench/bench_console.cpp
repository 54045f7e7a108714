// Figure 6: boards at once. The console program (its test build, whose ports come from a file,
// beside the fake esptool) flashes one board, then eight at once, with a tool that exits at once:
// the wall time of eight against one shows what running the jobs side by side costs, and the
// program's peak resident memory what each board adds.
#include "bench/bench_files.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace halvorn::bench {
namespace {

struct Measured {
    int exit_code = -1;
    double seconds = 0;
    long peak_kib = 0;  // the program's own peak resident memory, its tools not counted
};

// Runs `program` with `arguments`, its output to /dev/null; wait4 gives this one child's peak memory.
Measured run_measured(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Measured measured;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
            measured.exit_code = WEXITSTATUS(status);
            measured.peak_kib = usage.ru_maxrss;
        }
    }
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return measured;
}

const QString& small_package()
{
    static const QString path = test::write_good_package(scratch_dir(), QStringLiteral("console_V1.0.zip"));
    return path;
}

void BM_Console_Boards(benchmark::State& state)
{
    const auto boards = static_cast<int>(state.range(0));
    QStringList arguments{QStringLiteral("--lang"), QStringLiteral("en")};
    for (int i = 0; i < boards; ++i)
        arguments << QStringLiteral("--port") << QStringLiteral("/dev/ttyACM%1").arg(i);
    arguments << small_package();
    long peak = 0;
    for (auto _ : state) {
        const Measured measured = run_measured(QStringLiteral(HALVORN_CONSOLE_PROGRAM), arguments);
        if (measured.exit_code != 0)
            state.SkipWithError("the console program did not flash every board");
        state.SetIterationTime(measured.seconds);
        peak = std::max(peak, measured.peak_kib);
    }
    state.counters["peak_kib"] = static_cast<double>(peak);
    state.SetLabel(QStringLiteral("%1 board(s)").arg(boards).toStdString());
}

BENCHMARK(BM_Console_Boards)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace halvorn::bench
