// SPDX-License-Identifier: MIT
// Figure 6: boards at once. The console program (its test build, whose ports come from a file,
// beside the fake esptool) flashes one board, then eight at once, with a tool that exits at once:
// the wall time of eight against one shows what running the jobs side by side costs, and the
// program's own peak resident memory (measured by halvorn_measured_run) what each board adds. Beside it the tool alone,
// started as the boards start it (each board's two runs one after the other, the boards at once) with nothing of the
// program around it: how much of the difference is the tool's own starts, which the machine pays for whoever starts
// them.
#include "bench/bench_files.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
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
    long peak_kib = 0;  // the program's own peak resident memory
    double cpu_ms = 0;  // its processor time, user and system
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

// Runs `program` with `arguments` through halvorn_measured_run, which forks it and reads its own
// peak memory and processor time from wait4.
Measured run_measured(const QString& program, const QStringList& arguments)
{
    Measured measured;
    const QString result = QDir(scratch_dir()).filePath(QStringLiteral("measured.txt"));
    QFile::remove(result);
    const auto start = std::chrono::steady_clock::now();
    if (const pid_t pid = spawn_quiet(QStringLiteral(HALVORN_MEASURED_RUN), QStringList{result, program} + arguments)) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            QFile file(result);
            if (file.open(QIODevice::ReadOnly)) {
                QTextStream in(&file);
                in >> measured.exit_code >> measured.peak_kib >> measured.cpu_ms;
            }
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

// The realistic flash: the console program flashes the 4 MiB package to one board, then to eight at
// once, with the fake at esptool 5's recorded pace (the chip check's output over 2 s, the write's a
// progress line a 16 KiB block over 41 s). Against the tool's own time, as the fake measures its two
// runs for the slowest board: the program's wall time, its processor time a board (less the tool's
// own, which the fake reports), its peak memory.
// About 45 s a run, so one run each: it is in scripts/bench, not in CI's check.
void BM_Console_RealisticFlash(benchmark::State& state)
{
    const auto boards = static_cast<int>(state.range(0));
    const QString times = QDir(scratch_dir()).filePath(QStringLiteral("tool_times.txt"));
    const QString check_output = QStringLiteral(HALVORN_FIXTURES_DIR "/esptool5/chip-id.out");
    const QString write_output = QStringLiteral(HALVORN_FIXTURES_DIR "/esptool5/write-flash.out");
    const std::pair<const char*, QString> settings[] = {{"FAKE_CHECK_PACE_MS", QStringLiteral("2000")},
                                                        {"FAKE_CHECK_OUTPUT", check_output},
                                                        {"FAKE_WRITE_PACE_MS", QStringLiteral("41000")},
                                                        {"FAKE_WRITE_OUTPUT", write_output},
                                                        {"FAKE_TIMES", times}};
    for (const auto& [name, value] : settings)
        qputenv(name, value.toUtf8());
    QStringList arguments{QStringLiteral("--lang"), QStringLiteral("en")};
    for (int i = 0; i < boards; ++i)
        arguments << QStringLiteral("--port") << QStringLiteral("/dev/ttyACM%1").arg(i);
    arguments << four_mb_package();
    double tool_ms = 0, cpu_ms = 0;
    long peak = 0;
    for (auto _ : state) {
        QFile::remove(times);
        const Measured measured = run_measured(QStringLiteral(HALVORN_CONSOLE_PROGRAM), arguments);
        if (measured.exit_code != 0)
            state.SkipWithError("the console program did not flash every board");
        state.SetIterationTime(measured.seconds);
        // Each board's two runs, as the fake timed them; the slowest board's is the tool's own time.
        // The program's processor time is what wait4 counts less the tool's own, which it counts too.
        std::map<QString, double> per_board;
        double tool_cpu_ms = 0;
        QFile file(times);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QList<QByteArray> fields = line.split(' ');
                if (fields.size() != 4)
                    continue;
                per_board[QString::fromUtf8(fields[0])] += (fields[2].toDouble() - fields[1].toDouble()) / 1e6;
                tool_cpu_ms += fields[3].toDouble() / 1e3;
            }
        }
        if (static_cast<int>(per_board.size()) != boards)
            state.SkipWithError("the fake did not time every board's runs");
        for (const auto& [port, ms] : per_board)
            tool_ms = std::max(tool_ms, ms);
        cpu_ms = measured.cpu_ms - tool_cpu_ms;
        peak = std::max(peak, measured.peak_kib);
    }
    for (const auto& [name, value] : settings)
        qunsetenv(name);
    state.counters["tool_ms"] = tool_ms;
    state.counters["cpu_ms_per_board"] = cpu_ms / boards;
    state.counters["peak_kib"] = static_cast<double>(peak);
    state.SetLabel(QStringLiteral("%1 board(s)").arg(boards).toStdString());
}

BENCHMARK(BM_Console_RealisticFlash)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace halvorn::bench
