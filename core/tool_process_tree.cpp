#include "core/tool_process_tree.h"

#include <QProcess>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <ctime>

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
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

// The watcher's code, which runs on the watcher's own stack with nothing of a library's state that
// is its own (not even the thread's storage, which it shares with the thread that started the
// tool): no instrumentation, no stack guard, raw system calls only.
#if defined(__clang__)
#define HALVORN_BARE_CODE                                                                                              \
    [[gnu::noinline, clang::no_stack_protector, clang::disable_sanitizer_instrumentation,                              \
      clang::no_sanitize("address", "undefined", "thread", "coverage")]]
#else
#define HALVORN_BARE_CODE                                                                                              \
    [[gnu::noinline, gnu::no_stack_protector, gnu::no_sanitize_address, gnu::no_sanitize_thread,                       \
      gnu::no_sanitize_undefined]]
#endif

// Runs in a process of its own made before the tool's program is loaded, either on a stack of ours
// sharing our memory or in a copy of the tool's process: raw system calls only, no library state.
// Waits for the tool to end, however it ends (our program's death takes it along), then ends its
// group.
[[noreturn]] HALVORN_BARE_CODE void watch_group(long tool)
{
    // No handler of our program's runs here, sharing its memory: every signal that can be held is.
    static const unsigned long all_signals = ~0ul;
    raw_syscall(SYS_rt_sigprocmask, SIG_BLOCK, reinterpret_cast<long>(&all_signals), 0, sizeof all_signals);
    // Named for what it does in a list of processes; it holds none of the tool's files: no pipe of
    // ours, no port.
    raw_syscall(SYS_prctl, PR_SET_NAME, reinterpret_cast<long>("esptool-watch"));
#ifdef SYS_close_range
    if (raw_syscall(SYS_close_range, 0, ~0u, 0) != 0)
#endif
        for (long fd = 0; fd < 4096; ++fd)
            raw_syscall(SYS_close, fd);
    static const timespec pause{0, 100 * 1000 * 1000};  // not copied onto the stack
    while (raw_syscall(SYS_getppid) == tool)
        raw_syscall(SYS_nanosleep, reinterpret_cast<long>(&pause), 0);
    raw_syscall(SYS_kill, -tool, SIGKILL);  // the watcher itself included
    for (;;)
        raw_syscall(SYS_exit_group, 0);
}

#if defined(__x86_64__)
// Starts `watch(tool)` as a new process that shares this one's memory, on the stack that ends at
// `top`; its id goes to `*id` as it starts and the kernel clears it as it ends. Its id, or a
// negative error.
[[gnu::always_inline]] inline long start_sharing_watcher(void (*watch)(long), long tool, void* top, int* id)
{
    constexpr long flags = CLONE_VM | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID | SIGCHLD;
    long result;
    register long child_id asm("r10") = reinterpret_cast<long>(id);
    asm volatile("syscall\n\t"
                 "testq %%rax, %%rax\n\t"
                 "jnz 1f\n\t"
                 // The watcher: the caller's registers on its own stack; its frame is nowhere.
                 "xorl %%ebp, %%ebp\n\t"
                 "movq %[tool], %%rdi\n\t"
                 "callq *%[watch]\n\t"
                 "hlt\n"
                 "1:"
                 : "=a"(result)
                 : "a"(SYS_clone), "D"(flags), "S"(top), "d"(id), "r"(child_id), [watch] "r"(watch), [tool] "r"(tool)
                 : "rcx", "r11", "memory", "cc");
    return result;
}
#endif

}  // namespace

void join_tool_tree(long parent, WatcherStack* stack)
{
    raw_syscall(SYS_setpgid, 0, 0);
    const long tool = raw_syscall(SYS_getpid);
    // The watcher becomes the tool's child and watches it. On a stack of ours it shares our memory,
    // so its start copies none of it: a copy of this process (which still has our memory until the
    // tool is loaded) would copy our page tables, and then every page our program writes while the
    // watcher lives. Without that stack (or one still in use), it is a plain copy (no shared
    // memory, unlike fork() here), which goes on from here in its copy. When it can't be made, what
    // follows still holds for the tool itself.
    bool shared = false;
#if defined(__x86_64__)
    if (stack && stack->base && __atomic_load_n(&stack->watcher, __ATOMIC_ACQUIRE) == 0)
        shared = start_sharing_watcher(watch_group, tool, static_cast<char*>(stack->base) + WatcherStack::BYTES,
                                       &stack->watcher) > 0;
#endif
    if (!shared && raw_syscall(SYS_clone, SIGCHLD, 0, 0) == 0)
        watch_group(tool);
    // Our program's death, however it comes, ends the tool. Too late if we are gone already.
    raw_syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
    if (raw_syscall(SYS_getppid) != parent)
        raw_syscall(SYS_kill, tool, SIGKILL);
}

WatcherStack::WatcherStack()
{
#if defined(__x86_64__)
    void* mapped = mmap(nullptr, BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    base = mapped == MAP_FAILED ? nullptr : mapped;
#endif
}

WatcherStack::~WatcherStack()
{
    if (!base)
        return;
    // Its watcher may still run on it: it ends as the tool's group does, or as soon as it sees the
    // tool gone. The kernel clears its id once it no longer runs, and wakes us.
    for (int id = __atomic_load_n(&watcher, __ATOMIC_ACQUIRE); id != 0;
         id = __atomic_load_n(&watcher, __ATOMIC_ACQUIRE)) {
        const timespec wait{0, 200 * 1000 * 1000};
        syscall(SYS_futex, &watcher, FUTEX_WAIT, id, &wait, nullptr, 0);
    }
    munmap(base, BYTES);
}

ToolProcessTree::ToolProcessTree(QProcess& process) : _process(process)
{
    const long parent = getpid();
    const auto previous = _process.childProcessModifier();
    // QProcess calls this in the new process before it loads the tool, with our memory shared (a
    // vfork): system calls on the new process itself only.
    WatcherStack* stack = &_watcher_stack;
    _process.setChildProcessModifier([previous, parent, stack] {
        if (previous)
            previous();
        join_tool_tree(parent, stack);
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
