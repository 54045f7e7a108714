// SPDX-License-Identifier: MIT
// The window's own costs: start-up time and memory, the window under a flood of tool output (and
// after a 300 MB one its peak memory and how soon its outcome shows) and while a real write's output
// trickles in, whether appending to the log slows down as the log grows, and the CPU time of an
// idle window. Prints each figure with its bar; exits with 3 when a bar is missed. The first
// argument is the number of start-ups (0: none); HALVORN_BENCH_IDLE_S the seconds the idle window
// is measured (default 30; 0: not measured).
#include "core/process_setup.h"
#include "tests/support/zip_builder.h"
#include "tests/ui/window_fixture.h"
#include "ui/log_view.h"
#include "ui/program.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace halvorn;
using namespace halvorn::test;

namespace {

int missed = 0;

void bar(const char* what, bool met)
{
    std::printf("  bar %s: %s\n", what, met ? "met" : "MISSED");
    missed += met ? 0 : 1;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

qint64 now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct ProbeRun {
    bool ok = false;
    double shown_ms = 0;
    double cpu_ms = 0;  // all its threads: where it is far below shown_ms, the process waited
    double rss_mb = 0;
};

// One start of a probe to its window's first paint. The program's probe says more than these two
// (whether the system gives device notices, first): each figure is read after its own name.
ProbeRun run_probe(const char* program)
{
    QProcess probe;
    probe.start(QLatin1String(program), {});
    ProbeRun run;
    if (!probe.waitForFinished(20000)) {
        std::printf("  %s did not finish\n", program);
        return run;
    }
    const QList<QByteArray> words = probe.readAllStandardOutput().simplified().split(' ');
    const auto figure = [&words](const char* name, bool& ok) {
        const qsizetype at = words.indexOf(name);
        return at >= 0 ? words.value(at + 1).toDouble(&ok) : (ok = false, 0.0);
    };
    bool shown_ok = false;
    bool cpu_ok = false;
    bool rss_ok = false;
    run.shown_ms = figure("shown_ms", shown_ok);
    run.cpu_ms = figure("cpu_ms", cpu_ok);
    run.rss_mb = figure("peak_rss_kb", rss_ok) / 1024.0;
    run.ok = shown_ok && cpu_ok && rss_ok;
    if (!run.ok)
        std::printf("  %s did not say when its window was painted: %s\n", program,
                    probe.readAllStandardError().constData());
    return run;
}

// Our window and a bare Qt Widgets window, started alternately, so that both meet the same load.
void startup(int runs)
{
    if (runs <= 0)
        return;
    std::printf("5. Start-up: process start to the window painted, and peak memory (%d runs of each, alternately)\n",
                runs);
    std::vector<double> shown, cpu, rss, bare, bare_cpu;
    for (int i = 0; i < runs; ++i) {
        const ProbeRun ours = run_probe(HALVORN_STARTUP_PROBE);
        const ProbeRun floor = run_probe(HALVORN_BARE_WINDOW_PROBE);
        if (!ours.ok || !floor.ok) {
            ++missed;
            return;
        }
        shown.push_back(ours.shown_ms);
        cpu.push_back(ours.cpu_ms);
        rss.push_back(ours.rss_mb);
        bare.push_back(floor.shown_ms);
        bare_cpu.push_back(floor.cpu_ms);
    }
    std::printf("  window painted after %.1f ms (median; fastest %.1f, slowest %.1f)\n", median(shown),
                *std::min_element(shown.begin(), shown.end()), *std::max_element(shown.begin(), shown.end()));
    std::printf("  a bare Qt Widgets window painted after %.1f ms (median; fastest %.1f, slowest %.1f)\n", median(bare),
                *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    std::printf("  ratio %.2fx (CPU time %.1f ms against %.1f ms, %.2fx)\n", median(shown) / median(bare), median(cpu),
                median(bare_cpu), median(cpu) / median(bare_cpu));
    std::printf("  peak memory %.1f MB (median)\n", median(rss));
    bar("<= 100 ms", median(shown) <= 100);
    bar("<= 1.25x the bare window", median(shown) <= 1.25 * median(bare));
    bar("<= 60 MB", median(rss) <= 60);
}

// CPU time of the calling thread, in nanoseconds: what the window's thread itself spent, whether or
// not the machine gave it the processor at once.
qint64 thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// The longest the event loop went without running a 1 ms timer, in wall time and in the window
// thread's CPU time within that gap: no pump run, paint or layout can have taken longer, and input
// waits at most that long.
struct StallWatch {
    double longest_ms = 0;
    double longest_cpu_ms = 0;
    QElapsedTimer since_tick;
    qint64 cpu_at_tick = 0;
    QTimer ticker;

    StallWatch()
    {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const qint64 cpu = thread_cpu_ns();
            longest_ms = std::max(longest_ms, since_tick.nsecsElapsed() / 1e6);
            longest_cpu_ms = std::max(longest_cpu_ms, (cpu - cpu_at_tick) / 1e6);
            since_tick.restart();
            cpu_at_tick = cpu;
        });
    }
    void start()
    {
        since_tick.start();
        cpu_at_tick = thread_cpu_ns();
        ticker.start();
    }
    void stop() { ticker.stop(); }
};

struct FloodResult {
    double longest_stall_ms = 0;
    double longest_stall_cpu_ms = 0;
    double last_byte_to_shown_ms = 0;
    double last_byte_to_outcome_ms = 0;  // to the outcome's box
    qint64 shown_chars = 0;
    qint64 left_out_chars = 0;  // the start of the output the log let go
    double total_ms = 0;
    double peak_mb = 0;  // the process's peak resident memory during the flash
};

// The kernel's high-water mark of this process's resident memory, set back to what is resident now
// (Linux 4.0 and later): the peak of what follows.
void reset_peak_memory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

double peak_memory_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1000.0;
    return -1;
}

// What the fake tool prints in the write phase: a flood of `bytes`, in lines or without line
// ends, or (bytes 0) the real esptool output of a write, a byte at a time as a serial link trickles it.
struct Stream {
    qint64 bytes = 0;
    bool lines = false;
};

FloodResult flood(const Stream& stream)
{
    QTemporaryDir dir;
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString done_file = dir.filePath(QStringLiteral("done"));
    if (stream.bytes > 0) {
        qputenv("FAKE_WRITE_FLOOD", QByteArray::number(stream.bytes));
    } else {
        qputenv("FAKE_WRITE_OUTPUT", HALVORN_FIXTURES_DIR "/esptool5/write-flash.out");
        qputenv("FAKE_WRITE_TRICKLE", "1");
    }
    if (stream.lines)
        qputenv("FAKE_WRITE_FLOOD_LINES", "1");
    qputenv("FAKE_DONE_FILE", QFile::encodeName(done_file));

    WindowFixture window({port(QStringLiteral("COM5"), {}, 0x303A)}, QStringLiteral(HALVORN_FAKE_ESPTOOL));
    ProgrammerApp& app = *window.app;
    const QString package = write_good_package(dir.path());
    if (package.isEmpty())
        qFatal("halvorn_window_bench: could not write the package");
    window.dialogs.files_to_choose = {package};
    ui(app).btn_browse->click();
    app.show();
    app.toggle_details();

    FloodResult result;
    qint64 last_change = 0;
    QObject::connect(ui(app).details_text->document(), &QTextDocument::contentsChanged,
                     [&] { last_change = now_ns(); });
    qint64 outcome_at = 0;
    window.dialogs.while_open = [&outcome_at] { outcome_at = now_ns(); };

    StallWatch stalls;

    QElapsedTimer total;
    reset_peak_memory();
    total.start();
    ui(app).btn_flash->click();
    stalls.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!app.is_running())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    stalls.stop();
    result.longest_stall_ms = stalls.longest_ms;
    result.longest_stall_cpu_ms = stalls.longest_cpu_ms;
    result.total_ms = total.nsecsElapsed() / 1e6;
    result.peak_mb = peak_memory_mb();

    QFile done(done_file);
    if (done.open(QIODevice::ReadOnly)) {
        const qint64 last_byte = done.readAll().trimmed().toLongLong();
        result.last_byte_to_shown_ms = (last_change - last_byte) / 1e6;
        result.last_byte_to_outcome_ms = (outcome_at - last_byte) / 1e6;
    }
    result.shown_chars = ui(app).details_text->document()->characterCount();
    result.left_out_chars = static_cast<LogView*>(ui(app).details_text)->left_out();
    app.wait_for_job();
    for (const char* name :
         {"FAKE_WRITE_FLOOD", "FAKE_WRITE_FLOOD_LINES", "FAKE_WRITE_OUTPUT", "FAKE_WRITE_TRICKLE", "FAKE_DONE_FILE"})
        qunsetenv(name);
    return result;
}

// The machine's own share of a stall: the longest gap of the same 1 ms timer while the loop has
// nothing to do, for as long as a flood takes.
double idle_stall_ms(int ms)
{
    StallWatch stalls;
    stalls.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return stalls.longest_ms;
}

void floods(qint64 bytes, qint64 large)
{
    std::printf("4. The window under a flood: the tool prints %.0f MB as fast as it can, then a real write's "
                "output a byte at a time, then %.0f MB in lines\n",
                bytes / 1e6, large / 1e6);
    std::printf("  longest gap of a 1 ms timer with nothing to do (the machine's share), 2 s: %.1f ms\n",
                idle_stall_ms(2000));
    for (const Stream stream : {Stream{bytes, true}, Stream{bytes, false}, Stream{}, Stream{large, true}}) {
        const FloodResult r = flood(stream);
        std::printf("  %-14s longest stall %5.1f ms (window thread busy %5.1f ms of it), last byte to shown %7.1f ms, "
                    "to the outcome %7.1f ms, whole flash %7.1f ms, peak memory %.1f MB, %lld characters shown, "
                    "%lld left out\n",
                    !stream.bytes               ? "esptool write:"
                        : stream.bytes == large ? "large flood:"
                        : stream.lines          ? "lines of 80:"
                                                : "no line ends:",
                    r.longest_stall_ms, r.longest_stall_cpu_ms, r.last_byte_to_shown_ms, r.last_byte_to_outcome_ms,
                    r.total_ms, r.peak_mb, static_cast<long long>(r.shown_chars),
                    static_cast<long long>(r.left_out_chars));
        // The bar is on the window thread's own time: on a shared machine the rest of a gap is
        // other processes holding the processor, which the line above the floods shows.
        bar("the window thread never busy over one frame at 60 Hz (16 ms)", r.longest_stall_cpu_ms <= 16);
        // The log keeps the end of a long output and counts what it let go.
        bar("all text shown or counted within 2 s",
            r.last_byte_to_shown_ms <= 2000 && r.shown_chars + r.left_out_chars >= stream.bytes);
        if (stream.bytes == large) {
            bar("peak memory < 200 MB", r.peak_mb > 0 && r.peak_mb < 200);
            bar("the outcome shown within 2 s of the tool's end", r.last_byte_to_outcome_ms <= 2000);
        }
    }
}

// An idle window, shown as main shows it (real port listing): the CPU time its process takes. Once
// with the port list going by the system's device notices (the bar: where the system gives them),
// once as this machine is (told apart: without notices the port list is listed every 1.5 s).
void idle(int seconds)
{
    if (seconds <= 0)
        return;
    std::printf("4. An idle window: CPU time of the program's process over %d s\n", seconds);
    for (const bool notices : {true, false}) {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HALVORN_PROBE_IDLE_S"), QString::number(seconds));
        if (notices)
            environment.insert(QStringLiteral("HALVORN_PROBE_NOTICES"), QStringLiteral("1"));
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(HALVORN_STARTUP_PROBE), {});
        if (!probe.waitForFinished((seconds + 30) * 1000)) {
            std::printf("  probe did not finish\n");
            ++missed;
            return;
        }
        const QList<QByteArray> words = probe.readAllStandardOutput().simplified().split(' ');
        const qsizetype at = words.indexOf("idle_cpu_ms");
        if (at < 0 || at + 3 >= words.size()) {
            std::printf("  probe said nothing: %s\n", probe.readAllStandardError().constData());
            ++missed;
            return;
        }
        const double cpu = words[at + 1].toDouble();
        const double wall = words[at + 3].toDouble();
        const double share = 100 * cpu / wall;
        const bool system_notices = words.value(words.indexOf("notices") + 1) == "yes";
        std::printf("  %s: %.0f ms of CPU in %.1f s: %.2f %% of one core\n",
                    notices              ? "port list by device notices"
                        : system_notices ? "as this machine is (it gives device notices)"
                                         : "as this machine is (no device notices: listed every 1.5 s)",
                    cpu, wall / 1e3, share);
        if (notices)
            bar("<= 0.2 % of one core", share <= 0.2);
    }
}

void append_scaling()
{
    std::printf("4. Appending to the log as it grows: 320 appends of 64 KiB (lines of 80)\n");
    WindowFixture window;
    ProgrammerApp& app = *window.app;
    app.show();
    app.toggle_details();
    QString batch;
    while (batch.size() < 65536)
        batch += QString(79, QLatin1Char('x')) + QLatin1Char('\n');
    std::vector<double> times;
    for (int i = 0; i < 320; ++i) {
        QElapsedTimer one;
        one.start();
        app.log(batch);
        QCoreApplication::processEvents();
        times.push_back(one.nsecsElapsed() / 1e6);
    }
    const double first = median({times.begin(), times.begin() + 32});
    const double last = median({times.end() - 32, times.end()});
    std::printf("  first 32 appends %.2f ms each, last 32 %.2f ms each (median), ratio %.2f\n", first, last,
                last / first);
    // QTextDocument keeps its text in a balanced tree, so some growth is logarithmic; a cost that
    // grew with the log's length would make the ratio hundreds here.
    bar("not slower as the log grows (ratio <= 2 for a log 320 times longer)", last <= first * 2);
}

}  // namespace

int main(int argc, char* argv[])
{
    keep_large_blocks_mapped();  // the window measured as the program runs it
    QApplication app(argc, argv);
    use_program_style();
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    startup(runs);
    std::printf("\n");
    floods(20'000'000, 300'000'000);
    std::printf("\n");
    append_scaling();
    std::printf("\n");
    idle(qEnvironmentVariableIsSet("HALVORN_BENCH_IDLE_S") ? qEnvironmentVariableIntValue("HALVORN_BENCH_IDLE_S") : 30);
    std::fflush(stdout);
    return missed == 0 ? 0 : 3;
}
