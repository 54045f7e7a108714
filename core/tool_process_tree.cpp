#include "core/tool_process_tree.h"

#include <QProcess>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <ctime>

#include <sys/prctl.h>
#include <sys/syscall.h>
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

// System calls made straight, not through the C library. The child-process modifier runs before
// the tool's program is loaded, in a process that shares our memory (a vfork), on a stack of a few
// kilobytes that Qt carves out of the starting thread's frame. A library call there could enter the
// dynamic linker's resolver (the first call of a function in a process does), which alone takes
// more than a kilobyte of that stack; these take none beyond their caller's frame.
#if defined(__x86_64__)
[[gnu::always_inline]] inline long raw_syscall(long number, long a = 0, long b = 0, long c = 0)
{
    long result;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}
#elif defined(__aarch64__)
[[gnu::always_inline]] inline long raw_syscall(long number, long a = 0, long b = 0, long c = 0)
{
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory", "cc");
    return x0;
}
#else
// Elsewhere through the library's syscall(), which the resolver may meet on its first call.
inline long raw_syscall(long number, long a = 0, long b = 0, long c = 0) { return syscall(number, a, b, c); }
#endif

// Runs in a copy of the tool's process made before the tool's program is loaded, with the memory
// of a process that is not ours to touch: raw system calls only, no library state. Waits for the
// tool to end, however it ends (our program's death takes it along), then ends its group.
[[noreturn]] void watch_group(long tool)
{
    // Named for what it does in a list of processes; it holds none of the tool's files: no pipe of
    // ours, no port.
    raw_syscall(SYS_prctl, PR_SET_NAME, reinterpret_cast<long>("esptool-watch"));
#ifdef SYS_close_range
    if (raw_syscall(SYS_close_range, 0, ~0u, 0) != 0)
#endif
        for (long fd = 0; fd < 4096; ++fd)
            raw_syscall(SYS_close, fd);
    const timespec pause{0, 100 * 1000 * 1000};
    while (raw_syscall(SYS_getppid) == tool)
        raw_syscall(SYS_nanosleep, reinterpret_cast<long>(&pause), 0);
    raw_syscall(SYS_kill, -tool, SIGKILL);  // the watcher itself included
    for (;;)
        raw_syscall(SYS_exit_group, 0);
}

}  // namespace

void join_tool_tree(long parent)
{
    raw_syscall(SYS_setpgid, 0, 0);
    const long tool = raw_syscall(SYS_getpid);
    // A plain copy of this process (no shared memory, unlike fork() here), which becomes the tool's
    // child and watches it; no new stack, so it goes on from here in its copy. When it can't be
    // made, what follows still holds for the tool itself.
    if (raw_syscall(SYS_clone, SIGCHLD, 0, 0) == 0)
        watch_group(tool);
    // Our program's death, however it comes, ends the tool. Too late if we are gone already.
    raw_syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
    if (raw_syscall(SYS_getppid) != parent)
        raw_syscall(SYS_kill, tool, SIGKILL);
}

ToolProcessTree::ToolProcessTree(QProcess& process) : _process(process)
{
    const long parent = getpid();
    const auto previous = _process.childProcessModifier();
    // QProcess calls this in the new process before it loads the tool, with our memory shared (a
    // vfork): system calls on the new process itself only.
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
