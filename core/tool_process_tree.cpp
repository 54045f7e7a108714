#include "core/tool_process_tree.h"

#include <QProcess>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <cstdint>
#include <ctime>

#include <sched.h>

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
[[gnu::always_inline]] inline long raw_syscall(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
    long result;
    register long r10 asm("r10") = d;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return result;
}
#elif defined(__aarch64__)
[[gnu::always_inline]] inline long raw_syscall(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory", "cc");
    return x0;
}
#else
// Elsewhere through the library's syscall(), which the resolver may meet on its first call.
inline long raw_syscall(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
    return syscall(number, a, b, c, d);
}
#endif

// What the watcher does, from its start: it names itself for what it does in a list of processes,
// holds none of the tool's files (no pipe of ours, no port), waits for the tool (`tool`, its parent)
// to end however it ends (our program's death takes it along), looking every tenth of a second, and
// then ends the tool's group, itself included.
constexpr char WATCHER_NAME[] = "esptool-watch";
constexpr timespec WATCH_PAUSE{0, 100 * 1000 * 1000};

#if defined(__x86_64__)
#ifdef SYS_close_range
constexpr long CLOSE_RANGE_CALL = SYS_close_range;
#else
constexpr long CLOSE_RANGE_CALL = 436;  // x86_64's number, which older headers do not name yet
#endif

// The watcher shares our memory (CLONE_VM) and has no stack of its own: from its first instruction
// to its last it works in registers alone, on constants that are never written, with every signal
// blocked (the caller blocks them before and the watcher keeps that mask), so nothing of it is ever
// pushed onto the stack its creator goes on using. A copy of our memory instead (a plain fork) would
// copy the program's page tables on every run and make each of its pages copy-on-write: the next
// write to each, the job's unpacking among them, would fault and copy the page while the watcher
// lives. Returns, in the tool's process, the watcher's id or a negative error.
long start_watcher(long tool)
{
    long result;
    register long r12 asm("r12") = tool;
    register const char* r13 asm("r13") = WATCHER_NAME;
    register const timespec* r14 asm("r14") = &WATCH_PAUSE;
    asm volatile("xor %%r10d, %%r10d\n\t"
                 "xor %%r8d, %%r8d\n\t"
                 "syscall\n\t"  // clone(CLONE_VM | SIGCHLD, the same stack pointer, no thread ids, no TLS)
                 "test %%rax, %%rax\n\t"
                 "jnz 9f\n\t"
                 // The watcher.
                 "mov %[prctl], %%eax\n\t"
                 "mov %[set_name], %%edi\n\t"
                 "mov %%r13, %%rsi\n\t"
                 "syscall\n\t"
                 "mov %[close_range], %%eax\n\t"
                 "xor %%edi, %%edi\n\t"
                 "mov $-1, %%esi\n\t"
                 "xor %%edx, %%edx\n\t"
                 "syscall\n\t"
                 "test %%rax, %%rax\n\t"
                 "jz 2f\n\t"
                 "xor %%ebx, %%ebx\n\t"  // without close_range, one at a time
                 "1:\n\t"
                 "mov %[close], %%eax\n\t"
                 "mov %%ebx, %%edi\n\t"
                 "syscall\n\t"
                 "inc %%ebx\n\t"
                 "cmp $4096, %%ebx\n\t"
                 "jb 1b\n\t"
                 "2:\n\t"
                 "mov %[getppid], %%eax\n\t"
                 "syscall\n\t"
                 "cmp %%r12, %%rax\n\t"
                 "jne 3f\n\t"
                 "mov %[nanosleep], %%eax\n\t"
                 "mov %%r14, %%rdi\n\t"
                 "xor %%esi, %%esi\n\t"
                 "syscall\n\t"
                 "jmp 2b\n\t"
                 "3:\n\t"
                 "mov %[kill], %%eax\n\t"
                 "mov %%r12, %%rdi\n\t"
                 "neg %%rdi\n\t"
                 "mov %[sigkill], %%esi\n\t"
                 "syscall\n\t"
                 "4:\n\t"
                 "mov %[exit_group], %%eax\n\t"
                 "xor %%edi, %%edi\n\t"
                 "syscall\n\t"
                 "jmp 4b\n\t"
                 "9:\n\t"
                 : "=a"(result)
                 : "a"(SYS_clone), "D"(CLONE_VM | SIGCHLD), "S"(0L), "d"(0L), "r"(r12), "r"(r13),
                   "r"(r14), [prctl] "i"(SYS_prctl), [set_name] "i"(PR_SET_NAME), [close_range] "i"(CLOSE_RANGE_CALL),
                   [close] "i"(SYS_close), [getppid] "i"(SYS_getppid), [nanosleep] "i"(SYS_nanosleep),
                   [kill] "i"(SYS_kill), [sigkill] "i"(SIGKILL), [exit_group] "i"(SYS_exit_group)
                 : "rcx", "r8", "r10", "r11", "memory");
    return result;
}
#else
// Runs in a copy of the tool's process made before the tool's program is loaded, with the memory
// of a process that is not ours to touch: raw system calls only, no library state.
[[noreturn]] void watch_group(long tool)
{
    raw_syscall(SYS_prctl, PR_SET_NAME, reinterpret_cast<long>(WATCHER_NAME));
#ifdef SYS_close_range
    if (raw_syscall(SYS_close_range, 0, ~0u, 0) != 0)
#endif
        for (long fd = 0; fd < 4096; ++fd)
            raw_syscall(SYS_close, fd);
    while (raw_syscall(SYS_getppid) == tool)
        raw_syscall(SYS_nanosleep, reinterpret_cast<long>(&WATCH_PAUSE), 0);
    raw_syscall(SYS_kill, -tool, SIGKILL);  // the watcher itself included
    for (;;)
        raw_syscall(SYS_exit_group, 0);
}

// A plain copy of this process (no shared memory, unlike fork() here), which goes on from here in
// its copy, with no new stack.
long start_watcher(long tool)
{
    const long made = raw_syscall(SYS_clone, SIGCHLD, 0, 0);
    if (made == 0)
        watch_group(tool);
    return made;
}
#endif

}  // namespace

void join_tool_tree(long parent)
{
    raw_syscall(SYS_setpgid, 0, 0);
    const long tool = raw_syscall(SYS_getpid);
    // The watcher becomes the tool's child; when it can't be made, what follows still holds for the
    // tool itself. It starts with every signal blocked, the tool's own mask restored after.
    const std::uint64_t all = ~std::uint64_t(0);
    std::uint64_t mask = 0;
    raw_syscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&all), reinterpret_cast<long>(&mask),
                sizeof mask);
    start_watcher(tool);
    raw_syscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&mask), 0, sizeof mask);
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
