// SPDX-License-Identifier: MIT
// Carries a flash job's messages from its thread to the window: the job's handle (its thread, queue
// and stop flag), and a timer that empties the queue in runs short enough to keep the window painting.
#pragma once

#include "core/job_handle.h"
#include "core/ui_message.h"

#include <QObject>
#include <QTimer>

#include <cstddef>

namespace halvorn {

class JobPump : public QObject {
    Q_OBJECT

public:
    // The longest one run may keep the window busy before it lets paint and input through: with the
    // append under way when it runs out and the paint that follows, a run stays within one frame
    // at 60 Hz.
    static constexpr int BUDGET_MS = 5;
    // The most log text gathered into one append, in characters and in line ends: an append costs
    // the window little for the characters and more for each line, so text without line ends
    // goes in large appends and short lines in smaller ones.
    static constexpr qsizetype LOG_BATCH = 64 * 1024;
    static constexpr qsizetype LOG_BATCH_LINES = 512;
    // How often the queue is looked at while it is quiet and a job is on.
    static constexpr int IDLE_MS = 80;

    explicit JobPump(QObject* parent = nullptr);
    // Stops and waits for the job, as stop() does.
    ~JobPump() override;

    // Looks at the queue IDLE_MS from now.
    void start();
    // While a job is on, the queue is looked at every IDLE_MS and the job's puts are held at
    // QUEUE_LIMIT until the window takes one or goes away; once it is over and the queue is empty,
    // no more: only a job puts messages, and an idle window should cost nothing.
    void set_job_on(bool on);
    // Whether the queue is to be looked at again.
    bool looking() const { return _timer.isActive(); }
    // One run: hands on what the queue holds, until it is empty or the budget is spent.
    void drain();
    // Tells a running job the window goes away and waits for its thread.
    void stop();

    JobHandle job;  // stopped only when the window goes away
    UiQueue& queue = job.queue();

signals:
    // A run of the job's log output: at most about LOG_BATCH characters or LOG_BATCH_LINES lines.
    void logged(const QString& text);
    // Any message but log output, after the output put before it.
    void arrived(const halvorn::UiMessage& message);

private:
    QTimer _timer;
    bool _job_on = false;
};

}  // namespace halvorn
