// SPDX-License-Identifier: MIT
#include "bench/first_paint.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace halvorn::bench {

double ms_since_process_start()
{
    // If the file cannot be read, start_ticks stays 0 and the result is the time since boot.
    FILE* stat = std::fopen("/proc/self/stat", "r");
    unsigned long long start_ticks = 0;
    if (stat) {
        // Field 22 is the start time in clock ticks after boot; the command name may hold blanks.
        char buffer[4096];
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
        buffer[n] = 0;
        std::fclose(stat);
        // Searching from the last ')' skips the command name, which may itself hold blanks or
        // brackets. Starting there, the 20 steps of the loop land on the blank before field 22.
        const char* p = std::strrchr(buffer, ')');
        for (int field = 2; p && field < 22; ++field)
            p = std::strchr(p + 1, ' ');
        if (p)
            start_ticks = std::strtoull(p + 1, nullptr, 10);
    }
    timespec now{};
    // CLOCK_BOOTTIME counts from boot, the same origin as the start time in the stat file; with
    // 100 ticks a second, 12345 ticks is 123450 ms.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double now_ms = now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    return now_ms - start_ticks * 1e3 / double(sysconf(_SC_CLK_TCK));
}

double process_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

bool FirstPaint::eventFilter(QObject*, QEvent* event)
{
    // _done lets only the first paint report.
    if (event->type() == QEvent::Paint && !_done) {
        _done = true;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("shown_ms %.1f cpu_ms %.1f peak_rss_kb %ld\n", ms_since_process_start(), process_cpu_ms(),
                    usage.ru_maxrss);
        std::fflush(stdout);
        if (_then)
            _then();
        else
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    // Returning false lets every paint still reach the window.
    return false;
}

}  // namespace halvorn::bench
