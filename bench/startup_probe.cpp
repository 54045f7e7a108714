// Runs the program as main does and exits once its window has been painted, printing how long
// that took since the process started and the process's peak memory. With HALVORN_PROBE_IDLE_S=n
// it then leaves the window idle, and prints the CPU time the process took in n seconds; with
// HALVORN_PROBE_NOTICES=1 its port list goes by device notices, as where the system gives them
// (whether it does here is printed: notices yes/no).
#include "ui/device_notices.h"
#include "ui/port_watcher.h"
#include "ui/program.h"
#include "ui/programmer_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Milliseconds since the process started, from the kernel's record of its start.
double ms_since_process_start()
{
    FILE* stat = std::fopen("/proc/self/stat", "r");
    unsigned long long start_ticks = 0;
    if (stat) {
        // Field 22 is the start time in clock ticks after boot; the command name may hold blanks.
        char buffer[4096];
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
        buffer[n] = 0;
        std::fclose(stat);
        const char* p = std::strrchr(buffer, ')');
        for (int field = 2; p && field < 22; ++field)
            p = std::strchr(p + 1, ' ');
        if (p)
            start_ticks = std::strtoull(p + 1, nullptr, 10);
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double now_ms = now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    return now_ms - start_ticks * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// User and system time of all the process's threads, in milliseconds.
double cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// What an idle window costs: after a second for the start-up to settle, the CPU time over `seconds`.
void measure_idle(int seconds)
{
    QTimer::singleShot(1000, qApp, [seconds] {
        const double cpu_before = cpu_ms();
        auto* wall = new QElapsedTimer;
        wall->start();
        QTimer::singleShot(seconds * 1000, qApp, [cpu_before, wall] {
            std::printf("idle_cpu_ms %.1f idle_wall_ms %lld\n", cpu_ms() - cpu_before,
                        static_cast<long long>(wall->elapsed()));
            std::fflush(stdout);
            delete wall;
            QCoreApplication::quit();
        });
    });
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !_done) {
            _done = true;
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("shown_ms %.1f peak_rss_kb %ld\n", ms_since_process_start(), usage.ru_maxrss);
            std::fflush(stdout);
            if (const int idle_s = qEnvironmentVariableIntValue("HALVORN_PROBE_IDLE_S"); idle_s > 0)
                measure_idle(idle_s);
            else
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool _done = false;
};

}  // namespace

int main(int argc, char* argv[])
{
    FirstPaint probe;
    return halvorn::run_program(argc, argv, [&probe](halvorn::ProgrammerApp& window) {
        window.installEventFilter(&probe);
        halvorn::PortWatcher& watcher = *window.port_watcher();
        std::printf("notices %s\n", watcher.notices().available() ? "yes" : "no");
        if (qEnvironmentVariableIntValue("HALVORN_PROBE_NOTICES") == 1)
            watcher.use_notices(true);
    });
}
