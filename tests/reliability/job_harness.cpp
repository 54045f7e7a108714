// SPDX-License-Identifier: MIT
#include "tests/reliability/job_harness.h"

#include "tests/support/fake_tool.h"

#include <QDir>
#include <QDirIterator>

#include <atomic>
#include <chrono>
#include <thread>

namespace halvorn::test {
namespace {

// Counts code points: a low surrogate right after a high surrogate belongs to a pair already
// counted, so "a😀" (3 UTF-16 units) gives 2. A lone surrogate counts as one.
qint64 code_points(const QString& text)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++count;
    }
    return count;
}

void record(JobOutcome& outcome, const UiMessage& message)
{
    // A final message was already seen, so any later message, a log chunk included, clears
    // final_is_last; a later final sets it again.
    if (outcome.finals > 0)
        outcome.final_is_last = false;  // something came after the final message
    if (message.kind == UiMessageKind::log) {
        // Text is appended only while below LOG_KEPT, so the kept log can overshoot by at most one
        // chunk. log_chars and log_chunks still count every chunk.
        if (outcome.log.size() < JobOutcome::LOG_KEPT)
            outcome.log += message.text;
        outcome.log_chars += message.text.size();
        ++outcome.log_chunks;
        if (!message.text.startsWith(QLatin1String("\n> ")))  // the command echo is not tool output
            outcome.longest_chunk = std::max(outcome.longest_chunk, code_points(message.text));
        return;
    }
    outcome.events.append(describe(message));
    if (message.is_final()) {
        ++outcome.finals;
        outcome.final_is_last = true;
        outcome.final_kind = QLatin1String(kind_name(message.kind));
        outcome.final_text = message.text;
    }
}

// Lists entries without "." and "..". QDir::System makes Qt also list entries such as broken
// symlinks, which is how descriptors for pipes and sockets appear in /proc/self/fd.
int entries_of(const char* dir)
{
    return static_cast<int>(
        QDir(QLatin1String(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

}  // namespace

JobOutcome run_job(const FlashRequest& request, const std::function<bool()>& meanwhile)
{
    // queue and done are captured by reference, so the thread must be joined before this function
    // returns.
    UiQueue queue;
    std::atomic<bool> done{false};
    std::thread job([&] {
        _flash_worker(request, queue);
        done = true;
    });
    JobOutcome outcome;
    // meanwhile runs before draining starts, so the worker's messages pile up in the queue until
    // it returns.
    if (meanwhile)
        outcome.meanwhile_held = meanwhile();
    for (;;) {
        // done is read before the drain. If it was already true, the worker had pushed its last
        // message, so a pass that takes nothing and leaves the queue empty proves nothing more can
        // come.
        const bool finished = done.load();
        bool took = false;
        while (auto message = queue.try_take()) {
            record(outcome, *message);
            took = true;
        }
        if (finished && !took && queue.empty())
            break;
        // Sleeps only after a pass that took nothing, so a flood of messages is drained without
        // pauses.
        if (!took)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    job.join();
    return outcome;
}

QStringList tree_of(const QString& root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    // The iterator's order is unspecified; sorting makes two snapshots of the same tree compare
    // equal.
    paths.sort();
    return paths;
}

int open_descriptors() { return entries_of("/proc/self/fd"); }

int running_threads() { return entries_of("/proc/self/task"); }

}  // namespace halvorn::test
