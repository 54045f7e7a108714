// SPDX-License-Identifier: MIT
// No process of a tool's run outlives it. The fake esptool starts a child of its own that would
// keep running for a minute, as the worker of Espressif's one-file esptool.exe does; however the
// run ends, in either phase, neither the fake nor its child is left.
//
// | the run ends by                            | checked                                       |
// |--------------------------------------------|-----------------------------------------------|
// | the job's stop                             | the job's one final message is the stop       |
// | the tool's first process exiting, child on | the job's verdict is the tool's (success)     |
// | the first process killed from outside      | the job ends with one final message, no success|
// | our program killed (a runner of the job)   | the runner's tool and its child go with it    |
//
// And a run's output pipe belongs to its own tool alone: another run's tool, started while the
// pipe is there, does not hold it open once the run's own tool has ended.
#include "core/flash_job.h"
#include "core/tool_location.h"
#include "core/tool_output_reader.h"
#include "core/tool_process_tree.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

using namespace halvorn;
using namespace halvorn::test;

namespace {

constexpr int GONE_MS = 5000;  // how long a killed process may take to go

bool running(qint64 pid)
{
#ifdef _WIN32
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    DWORD code = 0;
    const bool active = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return active;
#else
    // A killed process whose parent has not collected it yet is gone as well.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end > 0 && end + 2 < text.size() && text[end + 2] != 'Z' && text[end + 2] != 'X';
#endif
}

void kill_process(qint64 pid)
{
#ifdef _WIN32
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// The fake's "<own pid> <child's pid>" once it has written them; empty before.
QList<qint64> fake_and_child(const QString& file)
{
    QFile in(file);
    QList<qint64> pids;
    if (in.open(QIODevice::ReadOnly)) {
        for (const QByteArray& word : in.readAll().simplified().split(' '))
            pids.append(word.toLongLong());
    }
    return pids.size() == 2 ? pids : QList<qint64>{};
}

bool both_running(const QList<qint64>& pids) { return !pids.isEmpty() && running(pids[0]) && running(pids[1]); }

#ifdef _WIN32
bool prepare(QProcess& process, const QString& port)
{
    process.setProgram(FakeTool::path());
    process.setArguments(chip_check_args(port));
    prepare_tool_process(process);
    return true;
}

// A chip check of the fake made as the job makes it: its tree, its output read by the job's reader.
struct ReadRun {
    explicit ReadRun(const QString& port) : prepared(prepare(process, port)), tree(process), output(process, tree) { }
    ~ReadRun()
    {
        tree.kill();
        process.waitForFinished(10000);
    }

    // Starts the fake and lets it run in its tree; false when it could not.
    bool start()
    {
        process.start(QIODevice::ReadOnly);
        output.started();
        return process.waitForStarted(10000) && tree.hold().isEmpty();
    }

    QProcess process;
    bool prepared;
    ToolProcessTree tree;
    ToolOutputReader output;
};
#endif

}  // namespace

class TestToolTree : public QObject {
    Q_OBJECT

    QTemporaryDir _temp;
    QString _zip;

private slots:
    void initTestCase()
    {
        QVERIFY(_temp.isValid());
        QVERIFY(QDir(_temp.path()).mkpath("tmp"));
        use_temp_root(QDir(_temp.path()).filePath("tmp"));
        _zip = write_good_package(_temp.path());
        QVERIFY(!_zip.isEmpty());
        QVERIFY(QFile::exists(FakeTool::path()));
    }

    void cleanup() { QCOMPARE(job_leftovers(QDir(_temp.path()).filePath("tmp")), QStringList{}); }

    void run_ends_data()
    {
        QTest::addColumn<QByteArray>("phase");  // the one whose tool starts a child
        QTest::addColumn<QString>("end");
        for (const char* phase : {"CHECK", "WRITE"}) {
            for (const char* end : {"stop", "first exits", "first killed", "runner killed"})
                QTest::addRow("%s, %s", phase, end) << QByteArray(phase) << QString::fromLatin1(end);
        }
    }

    void run_ends()
    {
        QFETCH(QByteArray, phase);
        QFETCH(QString, end);
        FakeTool tool;
        const QString pid_file = QDir(_temp.path()).filePath(QString("pids-%1.txt").arg(QTest::currentDataTag()));
        QFile::remove(pid_file);
        tool.set(phase, "CHILD", QFile::encodeName(pid_file));
        if (end != "first exits")
            tool.set(phase, "SLEEP_MS", "30000");
        QList<qint64> pids;

        if (end == "runner killed") {
            QProcess runner;
            runner.start(QDir(QCoreApplication::applicationDirPath()).filePath("tree_job_runner"),
                         {FakeTool::path(), _zip});
            QVERIFY(runner.waitForStarted(10000));
            QTRY_VERIFY_WITH_TIMEOUT(both_running(pids = fake_and_child(pid_file)), 20000);
            runner.kill();
            QVERIFY(runner.waitForFinished(10000));
            // A killed program leaves its temporary folder; that is not what this test is about.
            const QDir temp(QDir(_temp.path()).filePath("tmp"));
            for (const QString& left : job_leftovers(temp.path()))
                QDir(temp.filePath(left)).removeRecursively();
        } else {
            std::atomic<bool> stop{false};
            UiQueue queue;
            std::thread job([&] { _flash_worker(FlashRequest{"COM5", _zip, "en", FakeTool::path(), &stop}, queue); });
            // The fake that exits at once is seen by what it leaves; the others by what runs.
            const bool seen = end == "first exits"
                ? (job.join(), !(pids = fake_and_child(pid_file)).isEmpty())
                : QTest::qWaitFor([&] { return both_running(pids = fake_and_child(pid_file)); }, 20000);
            if (!seen || end == "stop")
                stop = true;  // unseen, the job would wait out the fake's pause
            else if (end == "first killed")
                kill_process(pids[0]);
            if (job.joinable())
                job.join();
            QVERIFY2(seen, "the fake and its child were never seen running");

            const QList<UiMessage> messages = take_all(queue);
            int finals = 0;
            for (const UiMessage& message : messages)
                finals += message.is_final() ? 1 : 0;
            QCOMPARE(finals, 1);
            const QString verdict = describe(messages.last());
            if (end == "stop")
                QCOMPARE(verdict, QString("stopped:"));
            else if (end == "first exits")
                QCOMPARE(verdict, QString("success:"));
            else
                QVERIFY2(verdict != "success:", qPrintable(verdict));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!running(pids[1]), GONE_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!running(pids[0]), GONE_MS);
    }

    void pipe_is_the_runs_own()
    {
#ifndef _WIN32
        QSKIP("Linux closes the pipe's descriptors in every program it starts (QProcess opens them close-on-exec)");
#else
        FakeTool tool;
        // A run whose pipe exists (its tool not yet started) while another run starts a tool that
        // lives on: that tool would inherit every inheritable handle of the program.
        ReadRun quick("COM5");
        QCOMPARE(quick.output.problem(), QString());
        tool.set("CHECK", "SLEEP_MS", "30000");
        ReadRun lasting("COM6");
        QVERIFY(lasting.start());
        QVERIFY(quick.start());
        // Its own end, waited for past the reader, which would otherwise end the tree itself.
        const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(quick.process.processId()));
        QVERIFY(process);
        QCOMPARE(WaitForSingleObject(process, 20000), DWORD(WAIT_OBJECT_0));
        CloseHandle(process);
        // No process holds the pipe now: its end is read at once, not after the wait for leftovers.
        QElapsedTimer clock;
        clock.start();
        while (!quick.output.ended() && clock.elapsed() < 300)
            quick.output.read(20);
        QVERIFY2(quick.output.ended(), "another run's tool holds the pipe");
        QVERIFY(lasting.process.state() == QProcess::Running && !lasting.process.waitForFinished(0));
#endif
    }
};

QTEST_GUILESS_MAIN(TestToolTree)
#include "test_tool_tree.moc"
