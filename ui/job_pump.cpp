// SPDX-License-Identifier: MIT
#include "ui/job_pump.h"

#include <QDeadlineTimer>

namespace halvorn {

JobPump::JobPump(QObject* parent) : QObject(parent)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &JobPump::drain);
}

JobPump::~JobPump() { stop(); }

void JobPump::start() { _timer.start(IDLE_MS); }

void JobPump::set_job_on(bool on)
{
    _job_on = on;
    job.hold_at(on ? QUEUE_LIMIT : 0);
    if (on && !_timer.isActive())
        _timer.start(IDLE_MS);
}

void JobPump::drain()
{
    // A run of log chunks is handed on as one append, up to a size whose append stays short.
    QString pending;
    qsizetype pending_lines = 0;
    const auto hand_on_pending = [&] {
        if (!pending.isEmpty())
            emit logged(pending);
        pending.clear();
        pending_lines = 0;
    };
    const QDeadlineTimer budget(BUDGET_MS);
    bool more = false;
    while (auto message = queue.try_take()) {
        if (message->kind == UiMessageKind::log) {
            pending += message->text;
            pending_lines += message->text.count(QLatin1Char('\n'));
            if (pending.size() >= LOG_BATCH || pending_lines >= LOG_BATCH_LINES)
                hand_on_pending();
        } else {
            hand_on_pending();
            emit arrived(*message);
        }
        if (budget.hasExpired()) {
            more = true;
            break;
        }
    }
    hand_on_pending();
    // Under a flood of output the rest waits for the next run, so the window keeps painting.
    if (more)
        _timer.start(0);
    else if (_job_on)
        _timer.start(IDLE_MS);
}

void JobPump::stop()
{
    job.stop();
    job.join();
}

}  // namespace halvorn
