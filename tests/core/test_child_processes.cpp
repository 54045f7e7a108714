// SPDX-License-Identifier: MIT
// The tool's processes at their start and at their end, as the operating system sees them.
//
// | case                       | what it guards                                                     |
// |----------------------------|--------------------------------------------------------------------|
// | fake_tool_is_plain         | the fake esptool carries no sanitizer runtime of its own           |
// | modifier_stack             | the child-process modifier uses well under 1 KB of stack           |
// | start_failure_reported     | a tool that can't be loaded is still reported as QProcess reports it |
// | watcher_holds_nothing      | the tool's watcher is in the tool's group, holds no descriptor at  |
// |                            | all, and is gone once its tree is                                  |
// | strays_reaped_own_kept     | as a subreaper: an orphan reaped, a QProcess child's status kept   |
// | no_reaping_unless_adopting | neither process 1 nor a subreaper: no child of ours is touched     |
#include "core/child_reaper.h"
#include "core/tool_process_tree.h"
#include "tests/support/fake_tool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

#ifdef Q_OS_LINUX
#include <csignal>
#include <cstring>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#endif

using namespace halvorn;
using namespace halvorn::test;

namespace {

#ifdef Q_OS_LINUX
// The state letter of process `pid` ('Z' for a zombie), or 0 when there is no such process.
char state_of(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text[close + 2] : 0;
}

// The descriptors process `pid` holds, by number.
QStringList descriptors_of(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System);
}

// The process group of process `pid`, or 0 when there is no such process.
qint64 group_of(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // After the name: state, parent, group.
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(2).toLongLong();
}

// Waits, without running Qt's event loop (which would let QProcess reap its child), until `done`.
template <typename Done> bool wait_plainly(Done done, int timeout_ms = 10000)
{
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A process of ours whose parent ends at once: handed to the nearest subreaper, it ends in turn.
// Returns its process id.
qint64 make_orphan()
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return 0;
    const pid_t middle = fork();
    if (middle == 0) {
        const pid_t orphan = fork();
        if (orphan == 0) {
            usleep(100 * 1000);  // ends once its parent is gone
            _exit(0);
        }
        const long long pid = orphan;
        (void)!write(pipe_ends[1], &pid, sizeof pid);
        _exit(0);
    }
    close(pipe_ends[1]);
    long long orphan = 0;
    if (middle < 0 || read(pipe_ends[0], &orphan, sizeof orphan) != sizeof orphan)
        orphan = 0;
    close(pipe_ends[0]);
    if (middle > 0)
        waitpid(middle, nullptr, 0);
    return orphan;
}

// The modifier of `process` run on a stack of STACK_BYTES painted with PAINT, in a copy of this
// process; the bytes of that stack it wrote, or -1.
constexpr std::size_t STACK_BYTES = 64 * 1024;
constexpr unsigned char PAINT = 0xA5;
ucontext_t caller_context;
ucontext_t modifier_context;
std::function<void()> measured_modifier;

void run_measured_modifier() { measured_modifier(); }

long stack_written_by(const QProcess& process)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return -1;
    measured_modifier = process.childProcessModifier();
    const pid_t child = fork();
    if (child == 0) {
        static unsigned char stack[STACK_BYTES];
        std::memset(stack, PAINT, sizeof stack);
        getcontext(&modifier_context);
        modifier_context.uc_stack.ss_sp = stack;
        modifier_context.uc_stack.ss_size = sizeof stack;
        modifier_context.uc_link = &caller_context;
        makecontext(&modifier_context, run_measured_modifier, 0);
        swapcontext(&caller_context, &modifier_context);
        std::size_t untouched = 0;
        while (untouched < sizeof stack && stack[untouched] == PAINT)
            ++untouched;
        const long written = static_cast<long>(sizeof stack - untouched);
        (void)!write(pipe_ends[1], &written, sizeof written);
        _exit(0);
    }
    close(pipe_ends[1]);
    long written = -1;
    if (child < 0 || read(pipe_ends[0], &written, sizeof written) != sizeof written)
        written = -1;
    close(pipe_ends[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return written;
}
#endif

}  // namespace

class TestChildProcesses : public QObject {
    Q_OBJECT

private slots:
    void fake_tool_is_plain()
    {
        // It stands in for esptool, which carries none: built with one, its leak checker's tracer can
        // fail at its exit (under strace, a low task limit) and abort it, a crash read as the tool's.
        QFile fake(FakeTool::path());
        QVERIFY(fake.open(QIODevice::ReadOnly));
        const QByteArray bytes = fake.readAll();
        for (const char* runtime : {"__asan_init", "__lsan_", "__tsan_init", "__ubsan_handle", "__msan_init"})
            QVERIFY2(!bytes.contains(runtime), runtime);
    }

    void modifier_stack()
    {
#ifndef Q_OS_LINUX
        QSKIP("Windows starts the tool suspended, with no code of ours in it before it runs");
#else
        QProcess process;
        const ToolProcessTree tree(process);
        // Twice: the first call in a process is where a library call would meet the dynamic linker.
        for (int round = 0; round < 2; ++round) {
            const long written = stack_written_by(process);
            QVERIFY2(written > 0, "the modifier was measured");
            qInfo("the modifier wrote %ld bytes of its stack", written);
            QVERIFY2(written < 512, qPrintable(QString::number(written)));
        }
#endif
    }

    void start_failure_reported()
    {
        // Qt hears of a failed exec through a descriptor of its own in the new process, which the
        // tree marks close-on-exec with every other one.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("not-a-program")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QProcess process;
        process.setProgram(file.fileName());
        const ToolProcessTree tree(process);
        process.start(QIODevice::ReadOnly);
        QVERIFY(!process.waitForStarted(10000));
        QCOMPARE(process.error(), QProcess::FailedToStart);
        QCOMPARE(process.state(), QProcess::NotRunning);
    }

    void watcher_holds_nothing()
    {
#ifndef Q_OS_LINUX
        QSKIP("Windows holds the tool's processes in a job object, with no watcher");
#else
        FakeTool tool;
        tool.set("CHECK", "SLEEP_MS", "10000");
        QProcess process;
        process.setProgram(FakeTool::path());
        qint64 watcher = 0;
        {
            ToolProcessTree tree(process);
            process.start(QIODevice::ReadOnly);
            QVERIFY(process.waitForStarted(10000));
            QCOMPARE(tree.hold(), QString());
            const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(process.processId());
            QVERIFY(wait_plainly([&] {
                QFile list(children);
                watcher =
                    list.open(QIODevice::ReadOnly) ? list.readAll().simplified().split(' ').value(0).toLongLong() : 0;
                return watcher > 0;
            }));
            QCOMPARE(group_of(watcher), process.processId());
            // No pipe of ours, no port: it closed every descriptor as it started.
            QVERIFY(wait_plainly([&] { return descriptors_of(watcher).isEmpty(); }));
        }
        // The tree ended the group: the watcher runs no more.
        QVERIFY(wait_plainly([&] {
            const char state = state_of(watcher);
            return state == 0 || state == 'Z';
        }));
        QVERIFY(process.waitForFinished(10000));
#endif
    }

    void strays_reaped_own_kept()
    {
#ifndef Q_OS_LINUX
        QSKIP("orphans are Linux's");
#else
        QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        QVERIFY(adopts_orphans());
        const qint64 orphan = make_orphan();
        QVERIFY(orphan > 0);
        // Ours now, and a zombie once it has ended.
        QVERIFY(wait_plainly([orphan] { return state_of(orphan) == 'Z'; }));

        // A child QProcess waits for, ended but not yet reaped by it: the event loop does not run.
        QProcess process;
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({QStringLiteral("-c"), QStringLiteral("exit 7")});
        {
            OwnChild own;
            own.start([&process] {
                process.start();
                return process.processId();
            });
            const qint64 pid = process.processId();
            QVERIFY(pid > 0);
            // Where Qt reaps in its own SIGCHLD handler (no pidfd), it may be gone already.
            QVERIFY(wait_plainly([pid] { return state_of(pid) == 'Z' || state_of(pid) == 0; }));

            QVERIFY(reap_strays() >= 1);
            QCOMPARE(state_of(orphan), 0);
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 7);
        }
        QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
#endif
    }

    void no_reaping_unless_adopting()
    {
#ifndef Q_OS_LINUX
        QSKIP("orphans are Linux's");
#else
        if (getpid() == 1)
            QSKIP("this test runs as process 1");
        QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
        QVERIFY(!adopts_orphans());
        const pid_t child = fork();
        if (child == 0)
            _exit(3);
        QVERIFY(child > 0);
        QVERIFY(wait_plainly([child] { return state_of(child) == 'Z'; }));
        QCOMPARE(reap_strays(), 0);
        QCOMPARE(state_of(child), 'Z');
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 3);
#endif
    }
};

QTEST_GUILESS_MAIN(TestChildProcesses)
#include "test_child_processes.moc"
