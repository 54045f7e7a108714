// SPDX-License-Identifier: MIT
// What the start-up probes share: the time since the kernel started the process, the process's CPU
// time, and the moment a window is first painted.
#pragma once

#include <QObject>

#include <functional>

namespace halvorn::bench {

// Milliseconds since the process started, from the kernel's record of its start.
double ms_since_process_start();

// User and system time of all the process's threads, in milliseconds.
double process_cpu_ms();

// Installed on a window: at its first paint prints "shown_ms <ms since the process started> cpu_ms
// <the process's CPU time> peak_rss_kb <peak resident memory>" and runs `then`, or ends the event
// loop when there is none.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> then = {}) : _then(std::move(then)) { }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> _then;
    bool _done = false;
};

}  // namespace halvorn::bench
