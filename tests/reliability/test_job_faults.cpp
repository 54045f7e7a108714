// SPDX-License-Identifier: MIT
// Faults of the tool and the machine during a flash job. Every case ends with exactly one final
// message, the last one, and leaves no halvorn_flash_* behind.
//
// | case                                        | final message                                   |
// |---------------------------------------------|-------------------------------------------------|
// | tool missing / not executable / a folder    | error "Could not start ..."                     |
// | tool aborts mid-output, check or write      | error "esptool crashed ...", never success      |
// | tool killed by SIGKILL mid-output           | error "esptool crashed ..."                     |
// | temporary location /proc / a file           | error "Could not create a temporary directory"  |
// | package deleted, emptied, cut, a folder, too | error "Firmware ZIP contents changed ...", in   |
// | large; replaced, written over in place, a    | those words every time; a FIFO opened without   |
// | link to /dev/zero, a FIFO during the check   | waiting for a writer                            |
// | 50 MB of output, with and without line ends | success; every byte logged, chunks <= 160       |
// | invalid UTF-8 split across reads            | the log as if the bytes came in one piece       |
// | disk fills up on the first / the last image | error "... File too large", in a child process  |
#include "core/flash_job.h"
#include "core/package_file.h"
#include "core/utf8_stream.h"
#include "tests/reliability/job_harness.h"
#include "tests/reliability/raw_zip.h"
#include "tests/support/expected_text.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace halvorn;
using namespace halvorn::test;

namespace {

QString echo(const QStringList& args) { return FakeTool::echo(args); }

// Our child processes whose command line holds `word`.
QList<pid_t> children_running(const QByteArray& word)
{
    QList<pid_t> found;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children("/proc/self/task/" + task + "/children");
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().simplified().split(' ')) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (!pid.isEmpty() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(word))
                found.append(static_cast<pid_t>(pid.toInt()));
        }
    }
    return found;
}

// How the fake's flood of `count` bytes falls into chunks: it writes blocks of 64 KiB, with a
// line feed at every 80th byte of a block when `lines`, so lines run on across blocks.
std::pair<qint64, qint64> chunks_of_flood(qint64 count, bool lines)
{
    qint64 chunks = 0, longest = 0, run = 0;
    for (qint64 i = 0; i < count; ++i) {
        ++run;
        if ((lines && (i % (64 * 1024)) % 80 == 79) || run == 160) {
            ++chunks;
            longest = std::max(longest, run);
            run = 0;
        }
    }
    if (run > 0)
        ++chunks;
    return {chunks, std::max(longest, run)};
}

template <typename Condition> bool wait_until(Condition condition, int ms = 10000)
{
    for (int waited = 0; waited < ms; waited += 5) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

class TestJobFaults : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    QString _temp;
    QString _packages;

    QString package_path() const
    {
        return QDir(_packages).filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".zip");
    }

    // Exactly one final message, the last, and no temporary folder left; says what is wrong otherwise.
    bool ended_cleanly(const JobOutcome& outcome) const
    {
        const QStringList leftovers = job_leftovers(_temp);
        if (outcome.finals == 1 && outcome.final_is_last && leftovers.isEmpty())
            return true;
        qWarning("%d final messages, the last one last: %s; left behind: %s", outcome.finals,
                 outcome.final_is_last ? "yes" : "no", qPrintable(leftovers.join(' ')));
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_root.isValid());
        const QDir root(_root.path());
        QVERIFY(root.mkpath("tmp") && root.mkpath("packages"));
        _temp = root.filePath("tmp");
        _packages = root.filePath("packages");
        use_temp_root(_temp);
        QVERIFY(QFile::exists(FakeTool::path()));
    }

    void cleanup()
    {
        use_temp_root(_temp);
        QCOMPARE(job_leftovers(_temp), QStringList{});
    }

    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("verdict");  // "kind:text"; "~" marks a part that must follow the head
        QTest::addColumn<int>("tool_runs");

        QTest::newRow("tool missing") << "tool-missing"
                                      << "error:Could not start ~esptool.exe" << 0;
        QTest::newRow("tool not executable") << "tool-not-executable"
                                             << "error:Could not start ~esptool.exe" << 0;
        QTest::newRow("tool is a folder") << "tool-folder"
                                          << "error:Could not start ~esptool.exe" << 0;
        QTest::newRow("tool aborts mid-output, check") << "abort-check"
                                                       << "error:esptool crashed~signal 6, SIGABRT: Aborted" << 1;
        QTest::newRow("tool aborts mid-output, write") << "abort-write"
                                                       << "error:esptool crashed~signal 6, SIGABRT: Aborted" << 2;
        QTest::newRow("tool killed by SIGKILL mid-output") << "sigkill"
                                                           << "error:esptool crashed~signal 9, SIGKILL: Killed" << 2;
        QTest::newRow("temporary location refuses new folders")
            << "temp-proc"
            << "error:Could not create a temporary directory: ~" << 1;
        QTest::newRow("temporary location is a file") << "temp-file"
                                                      << "error:Could not create a temporary directory: ~" << 1;
        // A package that is not what was checked any more, however it changed, says so in those words.
        QTest::newRow("package deleted after the choice") << "deleted"
                                                          << "error:" + CONTENTS_CHANGED << 1;
        QTest::newRow("package emptied after the choice") << "emptied"
                                                          << "error:" + CONTENTS_CHANGED << 1;
        QTest::newRow("package cut short after the choice") << "truncated"
                                                            << "error:" + CONTENTS_CHANGED << 1;
        QTest::newRow("package replaced by an incomplete one") << "incomplete"
                                                               << "error:" + CONTENTS_CHANGED << 1;
        QTest::newRow("package replaced by a folder") << "folder"
                                                      << "error:" + CONTENTS_CHANGED << 1;
        QTest::newRow("package grown past the limit") << "too-large"
                                                      << "error:" + CONTENTS_CHANGED << 1;
        QTest::newRow("package replaced during the chip check") << "swap-during-check"
                                                                << "error:" + CONTENTS_CHANGED << 1;
        QTest::newRow("package's images written over in place during the chip check")
            << "rewrite-during-check"
            << "error:" + CONTENTS_CHANGED << 1;
        QTest::newRow("package a link swapped to /dev/zero during the chip check") << "zero-link-during-check"
                                                                                   << "error:" + CONTENTS_CHANGED << 1;
        // Opened without waiting for a writer that never comes: the job ends, its folder removed.
        QTest::newRow("package replaced by a FIFO during the chip check") << "fifo-during-check"
                                                                          << "error:" + CONTENTS_CHANGED << 1;
    }

    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, verdict);
        QFETCH(int, tool_runs);
        FakeTool tool;
        // A FIFO or a link a case before left would be in the way.
        QFile::remove(QDir(_packages).filePath(QFileInfo(package_path()).fileName()));
        const QString zip = write_good_package(_packages, QFileInfo(package_path()).fileName());
        QVERIFY(!zip.isEmpty());
        QString tool_path = FakeTool::path();
        std::function<bool()> meanwhile;

        if (setup == "tool-missing") {
            tool_path = QDir(_packages).filePath("esptool.exe");
        } else if (setup == "tool-not-executable") {
            tool_path = QDir(_packages).filePath("plain/esptool.exe");
            QVERIFY(QDir().mkpath(QFileInfo(tool_path).absolutePath()));
            QFile::remove(tool_path);
            QVERIFY(QFile::copy(FakeTool::path(), tool_path));
            QVERIFY(QFile::setPermissions(tool_path, QFile::ReadOwner | QFile::WriteOwner));
        } else if (setup == "tool-folder") {
            tool_path = QDir(_packages).filePath("folder/esptool.exe");
            QVERIFY(QDir().mkpath(tool_path));
        } else if (setup == "abort-check" || setup == "abort-write") {
            const char* phase = setup == "abort-check" ? "CHECK" : "WRITE";
            QVERIFY(tool.print(phase, "Writing at 0x00010000 [====>   ]  41.0% 4096/9999 bytes... "));
            tool.set(phase, "CRASH");
        } else if (setup == "sigkill") {
            QVERIFY(tool.print("WRITE", "Writing at 0x00010000 [====>   ]  12.0% "));
            tool.set("WRITE", "SLEEP_MS", "30000");
            meanwhile = [&tool] {
                QList<pid_t> writers;
                if (!wait_until([&] { return !(writers = children_running("write-flash")).isEmpty(); }))
                    return false;
                // Killed once it has recorded its run (a loaded or sanitized machine may take longer
                // than the pause below to get there), then given time to let its output through.
                if (!wait_until([&tool] { return tool.runs().size() == 2; }))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                for (const pid_t pid : writers)
                    ::kill(pid, SIGKILL);
                return true;
            };
        } else if (setup == "temp-proc") {
            // Not even root may make a folder here; a missing TMPDIR would only send Qt to /tmp.
            use_temp_root("/proc");
        } else if (setup == "temp-file") {
            const QString file = QDir(_root.path()).filePath("a-file");
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            use_temp_root(file);
        } else if (setup == "deleted") {
            QVERIFY(QFile::remove(zip));
        } else if (setup == "emptied" || setup == "truncated") {
            QFile f(zip);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(setup == "emptied" ? 0 : f.size() / 2));
        } else if (setup == "incomplete") {
            QVERIFY(write_zip(zip, members_named({"a.ino.bootloader.bin", "boot_app0.bin", "a.ino.bin"})));
        } else if (setup == "folder") {
            QVERIFY(QFile::remove(zip));
            QVERIFY(QDir().mkpath(zip));
        } else if (setup == "too-large") {
            QFile f(zip);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(PACKAGE_SIZE_LIMIT + 1));  // sparse: nothing of it is read
        } else if (setup == "rewrite-during-check" || setup == "zero-link-during-check" ||
                   setup == "fifo-during-check") {
            // The package as a link to the checked file, where the link is what changes.
            const QString checked = zip + ".checked";
            if (setup != "rewrite-during-check") {
                QVERIFY(QFile::rename(zip, checked));
                QVERIFY(QFile::link(checked, zip));
            }
            tool.set("CHECK", "SLEEP_MS", "300");
            meanwhile = [&tool, setup, zip, checked] {
                if (!wait_until([&] { return tool.runs().size() == 1; }))
                    return false;
                if (setup == "rewrite-during-check") {
                    QFile f(zip);
                    if (!f.open(QIODevice::ReadWrite) || !f.seek(f.size() / 3))
                        return false;
                    return f.write(QByteArray(f.size() / 3, 'X')) > 0;
                }
                const QString swapped = zip + ".new";
                const bool made = setup == "fifo-during-check"
                    ? ::mkfifo(QFile::encodeName(swapped).constData(), 0600) == 0
                    : QFile::link(QStringLiteral("/dev/zero"), swapped);
                return made &&
                    ::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(zip).constData()) == 0;
            };
        } else if (setup == "swap-during-check") {
            tool.set("CHECK", "SLEEP_MS", "300");
            meanwhile = [&] {
                return wait_until([&] { return tool.runs().size() == 1; }) &&
                    write_zip(zip, members_named({"a.ino.bootloader.bin", "a.ino.partitions.bin", "a.ino.bin"}));
            };
        }

        const JobOutcome outcome = run_job(FlashRequest{"COM5", zip, "en", tool_path}, meanwhile);
        QVERIFY2(outcome.meanwhile_held, "what runs beside the job could not do its part");
        QVERIFY(ended_cleanly(outcome));
        QVERIFY2(matches(outcome.verdict(), verdict), qPrintable(outcome.verdict()));
        QCOMPARE(tool.runs().size(), tool_runs);
        if (setup.startsWith("abort") || setup == "sigkill")
            QVERIFY2(outcome.log.contains("Writing at 0x00010000"), "the output before the crash is logged");
        if (setup == "folder")
            QVERIFY(QDir(zip).removeRecursively());
    }

    void floods_data()
    {
        QTest::addColumn<bool>("lines");
        QTest::newRow("50 MB without line ends") << false;
        QTest::newRow("50 MB in lines of 80") << true;
    }

    void floods()
    {
        QFETCH(bool, lines);
        constexpr qint64 FLOOD = 50ll << 20;
        FakeTool tool;
        tool.set("WRITE", "FLOOD", QByteArray::number(FLOOD));
        if (lines)
            tool.set("WRITE", "FLOOD_LINES");
        const QString zip = write_good_package(_packages);
        QVERIFY(!zip.isEmpty());

        const JobOutcome outcome = run_job(FlashRequest{"COM5", zip, "en", FakeTool::path()});
        QVERIFY(ended_cleanly(outcome));
        QCOMPARE(outcome.verdict(), QString("success"));
        const QList<QStringList> runs = tool.runs();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(outcome.log_chars, FLOOD + echo(runs[0]).size() + echo(runs[1]).size());
        const auto [chunks, longest] = chunks_of_flood(FLOOD, lines);
        QCOMPARE(outcome.log_chunks, 2 + chunks);
        QCOMPARE(outcome.longest_chunk, longest);
    }

    void split_utf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("euro sign split") << QByteArray("price \xe2\x82\xac 5\n");
        QTest::newRow("emoji split, then a bad byte") << QByteArray("\xf0\x9f\x98\x80\xff ok\n");
        QTest::newRow("lead byte, then ASCII") << QByteArray("a\xe2\x82"
                                                             "bc\n");
        QTest::newRow("lead byte, then another lead") << QByteArray("\xe2\x82\xf0\x9f\x98\x80\n");
        QTest::newRow("lone continuation bytes") << QByteArray("\x80\x80\xbf x\r\n");
        QTest::newRow("overlong and surrogate forms") << QByteArray("\xc0\xaf \xed\xa0\x80 \xe0\x80\x80\n");
        QTest::newRow("bytes that never lead") << QByteArray("\xf8\x88\x80\x80\x80 \xfe\xff\n");
        QTest::newRow("Cyrillic among garbage") << QByteArray("Запись\xd0 \xd0\xb0\xd1\n");
        QTest::newRow("unfinished at the very end") << QByteArray("done \xf0\x9f\x98");
    }

    void split_utf8()
    {
        QFETCH(QByteArray, bytes);
        FakeTool tool;
        QVERIFY(tool.print("CHECK", bytes));
        tool.set("CHECK", "TRICKLE");  // one byte per read
        tool.set("CHECK", "EXIT", "1");
        const QString zip = write_good_package(_packages);
        QVERIFY(!zip.isEmpty());

        const JobOutcome outcome = run_job(FlashRequest{"COM5", zip, "en", FakeTool::path()});
        QVERIFY(ended_cleanly(outcome));
        QCOMPARE(outcome.verdict(), QString("device_error:COM5"));

        Utf8StreamDecoder whole;
        QString expected = whole.decode(bytes);
        expected += whole.finish();
        expected.replace('\r', '\n');
        QCOMPARE(outcome.log, echo(tool.runs().value(0)) + expected);
    }

    void disk_fills_up_data()
    {
        QTest::addColumn<int>("limit");  // bytes any one file may hold
        QTest::addColumn<QString>("verdict");
        QTest::newRow("on the first image") << 1000 << "error:~station.ino.bootloader.bin: File too large";
        QTest::newRow("on the last image") << (64 << 10) << "error:~station.ino.bin: File too large";
    }

    void disk_fills_up()
    {
        QFETCH(int, limit);
        QFETCH(QString, verdict);
        FakeTool tool;
        const QByteArray firmware = QByteArray("firmware ").repeated(120000);  // about 1 MB
        const QList<RawEntry> entries{
            deflated_entry("station.ino.bootloader.bin", QByteArray("boot ").repeated(800)),
            deflated_entry("station.ino.partitions.bin", QByteArray("part ").repeated(600)),
            deflated_entry("boot_app0.bin", QByteArray("app0 ").repeated(1600)),
            deflated_entry("station.ino.bin", firmware),
        };
        const QString zip = package_path();
        QFile file(zip);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(raw_zip(entries));
        file.close();

        QProcess runner;
        runner.start(QDir(QCoreApplication::applicationDirPath()).filePath("job_runner"),
                     {QString::number(limit), FakeTool::path(), zip});
        QVERIFY(runner.waitForFinished(60000));
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner.exitCode(), 0);

        QStringList kinds;
        QString last;
        for (const QByteArray& line : runner.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const QString text = QString::fromUtf8(line);
            kinds.append(text.section('\t', 0, 0));
            last = text.section('\t', 0, 0) + ':' + text.section('\t', 1);
        }
        const QStringList finals{"device_error", "success", "error"};
        int final_count = 0;
        for (const QString& kind : kinds)
            final_count += finals.contains(kind) ? 1 : 0;
        QCOMPARE(final_count, 1);
        QVERIFY(finals.contains(kinds.value(kinds.size() - 1)));
        QVERIFY2(matches(last, verdict), qPrintable(last));
        QCOMPARE(tool.runs().size(), 1);
        QCOMPARE(job_leftovers(_temp), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestJobFaults)
#include "test_job_faults.moc"
