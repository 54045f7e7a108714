// The window's own costs: start-up time and memory, the window under a flood of tool output, and
// whether appending to the log slows down as the log grows. Prints each figure with its bar;
// exits with 3 when a bar is missed.
#include "tests/support/zip_builder.h"
#include "tests/ui/window_fixture.h"
#include "ui/program.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

void startup(int runs)
{
    std::printf("5. Start-up: process start to the window painted, and peak memory (%d runs)\n", runs);
    std::vector<double> shown, rss;
    for (int i = 0; i < runs; ++i) {
        QProcess probe;
        probe.start(QStringLiteral(HALVORN_STARTUP_PROBE), {});
        if (!probe.waitForFinished(20000)) {
            std::printf("  probe did not finish\n");
            ++missed;
            return;
        }
        const QList<QByteArray> words = probe.readAllStandardOutput().simplified().split(' ');
        if (words.size() < 4) {
            std::printf("  probe said nothing: %s\n", probe.readAllStandardError().constData());
            ++missed;
            return;
        }
        shown.push_back(words[1].toDouble());
        rss.push_back(words[3].toDouble() / 1024.0);
    }
    std::printf("  window painted after %.1f ms (median; fastest %.1f, slowest %.1f)\n", median(shown),
                *std::min_element(shown.begin(), shown.end()), *std::max_element(shown.begin(), shown.end()));
    std::printf("  peak memory %.1f MB (median)\n", median(rss));
    bar("<= 0.2 s", median(shown) <= 200);
    bar("<= 60 MB", median(rss) <= 60);
}

struct FloodResult {
    double longest_stall_ms = 0;
    double last_byte_to_shown_ms = 0;
    qint64 shown_chars = 0;
    double total_ms = 0;
};

FloodResult flood(qint64 bytes, bool lines)
{
    QTemporaryDir dir;
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString done_file = dir.filePath(QStringLiteral("done"));
    qputenv("FAKE_WRITE_FLOOD", QByteArray::number(bytes));
    if (lines)
        qputenv("FAKE_WRITE_FLOOD_LINES", "1");
    else
        qunsetenv("FAKE_WRITE_FLOOD_LINES");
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

    // The longest the event loop went without running a 1 ms timer: no pump run, paint or
    // layout can have taken longer.
    QElapsedTimer since_tick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        result.longest_stall_ms = std::max(result.longest_stall_ms, since_tick.nsecsElapsed() / 1e6);
        since_tick.restart();
    });

    QElapsedTimer total;
    total.start();
    ui(app).btn_flash->click();
    since_tick.start();
    ticker.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!app.is_running())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    ticker.stop();
    result.total_ms = total.nsecsElapsed() / 1e6;

    QFile done(done_file);
    if (done.open(QIODevice::ReadOnly))
        result.last_byte_to_shown_ms = (last_change - done.readAll().trimmed().toLongLong()) / 1e6;
    result.shown_chars = ui(app).details_text->document()->characterCount();
    if (app.job_thread_joinable())
        app.wait_for_job();
    qunsetenv("FAKE_WRITE_FLOOD");
    qunsetenv("FAKE_WRITE_FLOOD_LINES");
    qunsetenv("FAKE_DONE_FILE");
    return result;
}

void floods(qint64 bytes)
{
    std::printf("4. The window under a flood: the tool prints %.0f MB as fast as it can\n", bytes / 1e6);
    for (const bool lines : {true, false}) {
        const FloodResult r = flood(bytes, lines);
        std::printf("  %-22s longest stall %6.1f ms, last byte to shown %7.1f ms, whole flash %7.1f ms, %lld "
                    "characters shown\n",
                    lines ? "lines of 80:" : "no line ends:", r.longest_stall_ms, r.last_byte_to_shown_ms, r.total_ms,
                    static_cast<long long>(r.shown_chars));
        bar("no pump run over 200 ms", r.longest_stall_ms <= 200);
        bar("all text shown within 2 s", r.last_byte_to_shown_ms <= 2000 && r.shown_chars >= bytes);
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
    QApplication app(argc, argv);
    use_program_style();  // the window measured as the program draws it
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    startup(runs);
    std::printf("\n");
    floods(20'000'000);
    std::printf("\n");
    append_scaling();
    std::fflush(stdout);
    return missed == 0 ? 0 : 3;
}
