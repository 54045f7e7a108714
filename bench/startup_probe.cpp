// SPDX-License-Identifier: MIT
// Runs the program as main does and exits once its window has been painted, printing how long
// that took since the process started and the process's peak memory. With HALVORN_PROBE_IDLE_S=n
// it then leaves the window idle, and prints the CPU time the process took in n seconds; with
// HALVORN_PROBE_NOTICES=1 its port list goes by device notices, as where the system gives them
// (whether it does here is printed: notices yes/no).
#include "bench/first_paint.h"
#include "ui/device_notices.h"
#include "ui/port_watcher.h"
#include "ui/program.h"
#include "ui/programmer_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

using halvorn::bench::process_cpu_ms;

// What an idle window costs: after a second for the start-up to settle, the CPU time over `seconds`.
void measure_idle(int seconds)
{
    QTimer::singleShot(1000, qApp, [seconds] {
        const double cpu_before = process_cpu_ms();
        auto* wall = new QElapsedTimer;
        wall->start();
        QTimer::singleShot(seconds * 1000, qApp, [cpu_before, wall] {
            std::printf("idle_cpu_ms %.1f idle_wall_ms %lld\n", process_cpu_ms() - cpu_before,
                        static_cast<long long>(wall->elapsed()));
            std::fflush(stdout);
            delete wall;
            QCoreApplication::quit();
        });
    });
}

}  // namespace

int main(int argc, char* argv[])
{
    halvorn::bench::FirstPaint probe([] {
        if (const int idle_s = qEnvironmentVariableIntValue("HALVORN_PROBE_IDLE_S"); idle_s > 0)
            measure_idle(idle_s);
        else
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    return halvorn::run_program(argc, argv, [&probe](halvorn::ProgrammerApp& window) {
        window.installEventFilter(&probe);
        halvorn::PortWatcher& watcher = *window.port_watcher();
        std::printf("notices %s\n", watcher.notices().available() ? "yes" : "no");
        if (qEnvironmentVariableIntValue("HALVORN_PROBE_NOTICES") == 1)
            watcher.use_notices(true);
    });
}
