// The messages a flash job sends to its front end (the window or the console program), and the queue
// that carries them across threads.
#pragma once

#include "core/failure_cause.h"
#include "core/tool_lines.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace halvorn {

// `stopped`: the job gave up because it was asked to (its stop flag), a final kind as the last three.
enum class UiMessageKind { log, progress, status, detected, device_error, success, error, stopped };

// The kind's name as the job's protocol spells it: "log", "progress", ...
const char* kind_name(UiMessageKind kind);

struct UiMessage {
    UiMessageKind kind;
    QString text;  // log, status, detected, device_error, error
    double number = 0;  // progress, 0 to 100
    ToolFailure failure = {};  // device_error, error: what esptool's output says went wrong
    ToolFacts facts = {};  // detected and the final kinds: what the tool's runs told of the board

    bool is_final() const
    {
        return kind == UiMessageKind::device_error || kind == UiMessageKind::success || kind == UiMessageKind::error ||
            kind == UiMessageKind::stopped;
    }
};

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

    // The oldest message, or nothing at once when the queue is empty.
    std::optional<UiMessage> try_take();

    bool empty() const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _taken;
    std::deque<UiMessage> _messages;
    std::size_t _limit = 0;
    const std::atomic<bool>* _stop = nullptr;
};

}  // namespace halvorn
