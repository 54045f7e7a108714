// Figure 6: boards at once. The console program (its test build, whose ports come from a file,
// beside the fake esptool) flashes one board, then eight at once, with a tool that exits at once:
// the wall time of eight against one shows what running the jobs side by side costs, and the
// program's peak resident memory what each board adds. Beside it the tool alone, started as the
// boards start it (each board's two runs one after the other, the boards at once) with nothing of
// the program around it: how much of the difference is the tool's own starts, which the machine
// pays for whoever starts them.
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

// Starts `program` with `arguments`, its output to /dev/null; its process id, or 0.
pid_t spawn_quiet(const QString& program, const QStringList& arguments)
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
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs `program` with `arguments`, its output to /dev/null; wait4 gives this one child's peak memory.
Measured run_measured(const QString& program, const QStringList& arguments)
{
    Measured measured;
    const auto start = std::chrono::steady_clock::now();
    if (const pid_t pid = spawn_quiet(program, arguments)) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
            measured.exit_code = WEXITSTATUS(status);
            measured.peak_kib = usage.ru_maxrss;
        }
    }
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// The fake esptool alone, as the program runs it for `boards` boards: a chip's check on each board
// at once, then a write on each, every run with the arguments the program gives it.
void BM_Console_ToolAlone(benchmark::State& state)
{
    const auto boards = static_cast<int>(state.range(0));
    const QStringList phases[] = {{QStringLiteral("--port"), QStringLiteral("/dev/ttyACM0"), QStringLiteral("chip-id")},
                                  {QStringLiteral("--port"), QStringLiteral("/dev/ttyACM0"),
                                   QStringLiteral("write-flash"), QStringLiteral("0x0"), small_package()}};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool all_ran = true;
        for (const QStringList& arguments : phases) {
            std::vector<pid_t> runs;
            for (int i = 0; i < boards; ++i)
                runs.push_back(spawn_quiet(fake_tool(), arguments));
            for (const pid_t pid : runs) {
                int status = 0;
                all_ran = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && all_ran;
            }
        }
        if (!all_ran)
            state.SkipWithError("the fake esptool did not run");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(QStringLiteral("%1 board(s)").arg(boards).toStdString());
}

BENCHMARK(BM_Console_ToolAlone)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace halvorn::bench
