// SPDX-License-Identifier: MIT
// Runs a program and writes what it used, as the benchmarks want it measured: its exit code, its own
// peak resident memory and its processor time.
//   halvorn_measured_run RESULT PROGRAM [ARGUMENT...]
// writes "<exit code> <peak KiB> <CPU ms>" to RESULT; the program's output goes to /dev/null.
// The program is forked from this small process rather than spawned from the benchmark: a child
// started by posix_spawn (vfork) is the parent's memory until its exec, which counts the parent's
// high-water mark as the child's. Forked from here, the most it can inherit is this process's own
// (about a megabyte). The figures include what the program's own children that it waited for used
// (the fake esptool's runs), as wait4 counts them: a few milliseconds and megabytes.
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: halvorn_measured_run RESULT PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 1;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const long cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
    FILE* result = std::fopen(argv[1], "w");
    if (!result)
        return 1;
    std::fprintf(result, "%d %ld %ld\n", code, usage.ru_maxrss, cpu_ms);
    return std::fclose(result) == 0 ? 0 : 1;
}
