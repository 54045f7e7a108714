// SPDX-License-Identifier: MIT
#include "core/tool_process_tree.h"

#include <QProcess>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace halvorn {

#ifdef _WIN32

ToolProcessTree::ToolProcessTree(QProcess& process) : _process(process)
{
    // Not inheritable: the tool holds no handle of its own job, so the job closes with our process.
    _job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!_job || !SetInformationJobObject(_job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        _job_error = GetLastError();
        if (_job)
            CloseHandle(_job);
        _job = nullptr;
    }
    const auto previous = _process.createProcessArgumentsModifier();
    _process.setCreateProcessArgumentsModifier([this, previous](QProcess::CreateProcessArguments* arguments) {
        if (previous)
            previous(arguments);
        // Nothing of the tool runs before hold() has put it into the job.
        arguments->flags |= CREATE_SUSPENDED;
        // Filled in by the creation; QProcess keeps it, handles open, while the process runs.
        _started = arguments->processInformation;
    });
}

ToolProcessTree::~ToolProcessTree()
{
    kill();
    if (_job)
        CloseHandle(_job);
}

QString ToolProcessTree::hold()
{
    const auto* started = static_cast<const PROCESS_INFORMATION*>(_started);
    if (!started || !started->hProcess)
        return QStringLiteral("the process was not created through its tree");
    DWORD error = _job_error;
    if (_job) {
        if (!AssignProcessToJobObject(_job, started->hProcess))
            error = GetLastError();
        else if (ResumeThread(started->hThread) == static_cast<DWORD>(-1))
            error = GetLastError();
        else
            return {};
    }
    // Still suspended, or in the job: either way nothing of it is left running.
    kill();
    TerminateProcess(started->hProcess, 1);
    return qt_error_string(static_cast<int>(error));
}

void ToolProcessTree::kill()
{
    if (_job)
        TerminateJobObject(_job, 1);
    _process.kill();  // when it never got into the job
}

#else

namespace {

// The most descriptors looked at one by one where the kernel can't take a range of them at once.
constexpr int FD_LIMIT = 4096;

// Runs in a copy of the tool's process made before the tool is loaded, which holds no file of ours:
// no pipe, no port. Waits for the tool to end, however it ends (our program's death takes it
// along), then ends its group. Async-signal-safe calls only: the copy was made while other threads
// of our program ran.
[[noreturn]] void watch_group(pid_t tool)
{
    prctl(PR_SET_NAME, "esptool-watch");  // named for what it does in a list of processes
    if (close_range(0, ~0U, 0) != 0) {
        for (int fd = 0; fd < FD_LIMIT; ++fd)
            close(fd);
    }
    const timespec pause{0, 100 * 1000 * 1000};
    while (getppid() == tool)
        nanosleep(&pause, nullptr);
    kill(-tool, SIGKILL);  // the watcher itself included
    _exit(0);
}

}  // namespace

void join_tool_tree(pid_t parent)
{
    setpgid(0, 0);
    const pid_t tool = getpid();
    // The watcher becomes the tool's child and watches it. When it can't be made, what follows
    // still holds for the tool itself.
    if (_Fork() == 0)
        watch_group(tool);
    // The tool gets its standard input, output and error, and no other descriptor: not one our
    // program inherited without close-on-exec, nor one another of our threads held open without it
    // as this process was made.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < FD_LIMIT; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // Our program's death, however it comes, ends the tool. Too late if we are gone already.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        kill(tool, SIGKILL);
}

ToolProcessTree::ToolProcessTree(QProcess& process) : _process(process)
{
    const pid_t parent = getpid();
    const auto previous = _process.childProcessModifier();
    // QProcess calls this in the new process before it loads the tool, with our memory shared (a
    // vfork): async-signal-safe calls on the new process itself only.
    _process.setChildProcessModifier([previous, parent] {
        if (previous)
            previous();
        join_tool_tree(parent);
    });
}

ToolProcessTree::~ToolProcessTree() { kill(); }

QString ToolProcessTree::hold()
{
    _group = _process.processId();
    return {};
}

void ToolProcessTree::kill()
{
    // Once: after SIGKILL the group's members fork no more, and its number may then be reused.
    if (_group > 0)
        ::kill(static_cast<pid_t>(-_group), SIGKILL);
    _group = 0;
    _process.kill();  // when it was never held
}

#endif

}  // namespace halvorn
