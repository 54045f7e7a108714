// SPDX-License-Identifier: MIT
// Runs a flash job the way the window does, on its own thread with the queue drained meanwhile,
// and sums up what it put, so floods of output never pile up in memory.
#pragma once

#include "core/flash_job.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace halvorn::test {

struct JobOutcome {
    QStringList events;  // every message but "log", as describe() gives it
    QString log;  // the log's text, its first LOG_KEPT characters
    qint64 log_chars = 0;  // UTF-16 units over all "log" messages
    qint64 log_chunks = 0;
    qint64 longest_chunk = 0;  // in code points, over the tool's output
    int finals = 0;
    bool final_is_last = false;
    QString final_kind;  // "success", "error", "device_error", or "" when none
    QString final_text;
    bool meanwhile_held = true;  // what run_job's `meanwhile` returned

    static constexpr qsizetype LOG_KEPT = 1 << 20;

    // "kind" or "kind:text", for one-line failure messages.
    QString verdict() const { return final_text.isEmpty() ? final_kind : final_kind + ':' + final_text; }
};

// `meanwhile` runs on the calling thread while the job runs (once, right after the start); it returns
// false when it could not do its part, for the test to check in meanwhile_held.
JobOutcome run_job(const FlashRequest& request, const std::function<bool()>& meanwhile = {});

// Every path under `root`, recursively, hidden ones included, symlinks not followed; sorted.
QStringList tree_of(const QString& root);

// Entries of /proc/self/fd and /proc/self/task.
int open_descriptors();
int running_threads();

}  // namespace halvorn::test
