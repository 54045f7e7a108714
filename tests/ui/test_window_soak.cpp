// SPDX-License-Identifier: MIT
// Many flashes in a row through the window, outcomes alternating: every one ends with its own box,
// the controls unlocked, and nothing left behind (temporary directories, descriptors, threads).
//
// | case        | what it guards                                                              |
// |-------------|-----------------------------------------------------------------------------|
// | many_flashes | 300 flashes: success, chip check failure, write failure, crash, in turn    |
// |              | (HALVORN_SOAK_ROUNDS sets fewer for the sanitizer builds)                   |
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"
#include "tests/ui/window_fixture.h"
#include "texts/catalogue.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

using namespace halvorn;
using namespace halvorn::test;

namespace {

// Linux's /proc counts the process's descriptors and threads. Elsewhere there is no /proc of the
// process's own (under Wine, /proc is Wine's Unix process), so those counts are not taken.
#ifdef Q_OS_LINUX
constexpr bool COUNTS_LEAKS = true;
#else
constexpr bool COUNTS_LEAKS = false;
#endif

int entries_in(const char* dir)
{
    return int(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TestWindowSoak : public QObject {
    Q_OBJECT

private slots:
    void many_flashes()
    {
        QTemporaryDir temp;
        QTemporaryDir files;
        use_temp_root(temp.path());
        WindowFixture window({port("COM5", "", 0x303A)}, FakeTool::path());
        ProgrammerApp& app = *window.app;
        ui(app).rb_en->click();
        const QString package = write_good_package(files.path());
        QVERIFY(!package.isEmpty());
        window.dialogs.files_to_choose = {package};
        ui(app).btn_browse->click();
        QVERIFY(settle(app));
        FakeTool tool;
        QVERIFY(tool.print("WRITE", "Writing at 0x0 [==> ]  42.0% 1/2 bytes... \r\n"));

        const QStringList expected = {
            "information|" + text("en", "success_title") + "|" + text("en", "success_msg"),
            "error|" + text("en", "device_not_found_title") + "|" +
                fill(text("en", "device_not_found"), "port", "COM5"),
            "error|" + text("en", "error_title") + "|esptool exit code: 3",
            "error|" + text("en", "error_title") + "|esptool crashed",
        };
        int descriptors = 0;
        int threads = 0;
        // Fewer rounds where a sanitizer makes every process start slow.
        const int rounds = qEnvironmentVariableIsSet("HALVORN_SOAK_ROUNDS")
            ? qEnvironmentVariableIntValue("HALVORN_SOAK_ROUNDS")
            : 300;
        QVERIFY(rounds >= 4);
        for (int round = 0; round < rounds; ++round) {
            const int outcome = round % 4;
            tool.set("CHECK", "EXIT", outcome == 1 ? "2" : "0");
            tool.set("WRITE", "EXIT", outcome == 2 ? "3" : "0");
            if (outcome == 3)
                tool.set("WRITE", "CRASH");
            else
                qunsetenv("FAKE_WRITE_CRASH");

            window.dialogs.calls.clear();
            ui(app).btn_flash->click();
            QVERIFY(app.is_running());
            while (app.is_running()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                app._drain_queue();
            }
            const QStringList boxes = window.dialogs.boxes();
            QVERIFY2(
                boxes.size() == 1 && boxes.first().startsWith(expected[outcome]),
                qPrintable(
                    QString("round %1: %2\nthe window's log:\n%3").arg(round).arg(boxes.join(" / "), window.log())));
            QVERIFY(ui(app).btn_flash->isEnabled());
            if (round == 3 && COUNTS_LEAKS) {
                // Counted once the first of each outcome has run and Qt has made what it keeps.
                app.wait_for_job();
                descriptors = entries_in("/proc/self/fd");
                threads = entries_in("/proc/self/task");
            }
        }
        app.wait_for_job();
        QCOMPARE(job_leftovers(temp.path()), QStringList{});
        QCOMPARE(tool.runs().size(), rounds * 2 - (rounds + 2) / 4);
        if (!COUNTS_LEAKS)
            QSKIP("every round's outcome checked; descriptors and threads are counted only on Linux, through /proc");
        QCOMPARE(entries_in("/proc/self/fd"), descriptors);
        QVERIFY2(entries_in("/proc/self/task") <= threads, qPrintable(QString::number(entries_in("/proc/self/task"))));
    }
};

QTEST_MAIN(TestWindowSoak)
#include "test_window_soak.moc"
