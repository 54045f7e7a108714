// SPDX-License-Identifier: MIT
// The messages a flash job sends to its front end (the window or the console program), and the queue
// that carries them across threads.
#pragma once

#include "core/failure_cause.h"
#include "core/tool_lines.h"

#include <QContiguousCache>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace halvorn {

// `stopped`: the job gave up because it was asked to (its stop flag), a final kind as the last three.
enum class UiMessageKind { log, progress, status, detected, device_error, success, error, stopped };

// The kind's name as the job's protocol spells it: "log", "progress", ...
const char* kind_name(UiMessageKind kind);

// What the tool's runs told by the time the job detected the board or ended: only the detected and
// final messages carry it, the many log and progress messages stay small.
struct ToolReport {
    ToolFailure failure;  // device_error, error: what esptool's output says went wrong
    ToolFacts facts;  // what the tool's runs told of the board
};

struct UiMessage {
    UiMessageKind kind;
    QString text;  // log, status, detected, device_error, error
    double number = 0;  // progress, 0 to 100
    // Detected and the final kinds; shared by the message's copies, never changed.
    std::shared_ptr<const ToolReport> report = {};

    // A detected or final message, with what the tool's runs told by then.
    static UiMessage with_report(UiMessageKind kind, QString text, ToolFailure failure, ToolFacts facts = {});

    // What esptool's output says went wrong (device_error, error); no cause where there is no report.
    const ToolFailure& failure() const;
    // What the tool's runs told of the board (detected and the final kinds); empty where there is no report.
    const ToolFacts& facts() const;

    bool is_final() const
    {
        return kind == UiMessageKind::device_error || kind == UiMessageKind::success || kind == UiMessageKind::error ||
            kind == UiMessageKind::stopped;
    }
};

// The most messages a running job may have waiting for the window or the console: a tool that floods
// its output is held back to the pace its reader shows it at (and, by its full pipe, the tool with
// it), so that memory stays bounded and the outcome or a stop is never stuck behind a backlog.
constexpr std::size_t QUEUE_LIMIT = 4096;

// First-in, first-out queue, unbounded unless its reader asks for a limit; the job only puts, its
// reader (the window's pump, or the console's loop for one board) only takes.
class UiQueue {
public:
    // From now on a put waits while `limit` messages are waiting, until one is taken or `stop` turns
    // true: a job whose tool prints faster than the reader shows it is held back (and the tool with
    // it, by its full pipe) instead of filling memory. Set before the job starts; 0 for no limit.
    void hold_at(std::size_t limit, const std::atomic<bool>* stop);

    void put(UiMessage message);
    void put(UiMessageKind kind, QString text = {}) { put(UiMessage{kind, std::move(text), 0}); }
    void put_progress(double value) { put(UiMessage{UiMessageKind::progress, {}, value}); }
    // Each of `messages` in order, as that many puts do, with one lock while there is room; empties it.
    void put_all(std::vector<UiMessage>& messages);

    // The oldest message, or nothing at once when the queue is empty.
    std::optional<UiMessage> try_take();

    bool empty() const;

private:
    // With the lock held: waits while the queue is held at its limit, then adds `message`.
    void _add(std::unique_lock<std::mutex>& lock, UiMessage&& message);

    mutable std::mutex _mutex;
    std::condition_variable _taken;
    // A ring that grows to the most messages that waited at once and keeps that room, so that a
    // flood of output allocates nothing for its messages once the reader keeps pace.
    QContiguousCache<UiMessage> _messages;
    std::size_t _limit = 0;
    const std::atomic<bool>* _stop = nullptr;
};

}  // namespace halvorn
