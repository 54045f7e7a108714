// SPDX-License-Identifier: MIT
#include "core/ui_message.h"

#include <algorithm>
#include <chrono>

namespace halvorn {

// Every enumerator has its own case, so "?" comes back only for a value outside the enum, such as
// one cast from an integer.
const char* kind_name(UiMessageKind kind)
{
    switch (kind) {
    case UiMessageKind::log:
        return "log";
    case UiMessageKind::progress:
        return "progress";
    case UiMessageKind::status:
        return "status";
    case UiMessageKind::detected:
        return "detected";
    case UiMessageKind::device_error:
        return "device_error";
    case UiMessageKind::success:
        return "success";
    case UiMessageKind::error:
        return "error";
    case UiMessageKind::stopped:
        return "stopped";
    }
    return "?";
}

namespace {

// The report lent out by failure() and facts() when a message carries none; it is static, so the
// references they return never dangle.
const ToolReport NO_REPORT{};

}  // namespace

// The number stays 0, and the report is allocated once and shared, unchanged, by every copy of the
// message.
UiMessage UiMessage::with_report(UiMessageKind kind, QString text, ToolFailure failure, ToolFacts facts)
{
    return UiMessage{kind, std::move(text), 0,
                     std::make_shared<const ToolReport>(ToolReport{std::move(failure), std::move(facts)})};
}

const ToolFailure& UiMessage::failure() const { return report ? report->failure : NO_REPORT.failure; }

const ToolFacts& UiMessage::facts() const { return report ? report->facts : NO_REPORT.facts; }

void UiQueue::hold_at(std::size_t limit, const std::atomic<bool>* stop)
{
    const std::lock_guard lock(_mutex);
    _limit = limit;
    _stop = stop;
}

// The wait runs in 10 ms slices, so a stop flag set without any notify still frees a blocked put
// within 10 ms. Once stopped, puts go past the limit. The ring doubles (at least to 64) before it
// fills, because QContiguousCache::append on a full cache drops the oldest message.
void UiQueue::_add(std::unique_lock<std::mutex>& lock, UiMessage&& message)
{
    // The stop is looked at now and then as well: whoever sets it need not know of the queue.
    while (_limit && std::size_t(_messages.count()) >= _limit && !(_stop && _stop->load()))
        _taken.wait_for(lock, std::chrono::milliseconds(10));
    if (_messages.isFull())
        _messages.setCapacity(std::max<qsizetype>(64, 2 * _messages.capacity()));
    _messages.append(std::move(message));
}

void UiQueue::put(UiMessage message)
{
    std::unique_lock lock(_mutex);
    _add(lock, std::move(message));
}

// The lock is dropped only while _add waits, so a take can run between two of these puts. The
// moved-from elements are cleared after unlocking.
void UiQueue::put_all(std::vector<UiMessage>& messages)
{
    std::unique_lock lock(_mutex);
    for (UiMessage& message : messages)
        _add(lock, std::move(message));
    lock.unlock();
    messages.clear();
}

// Wakes a put only when this take freed the one slot at the limit. For example, with a limit of
// 4096 and 4096 waiting, 4095 remain and 4095 + 1 == 4096. The notify comes after unlocking, so
// the woken put need not block on the mutex.
std::optional<UiMessage> UiQueue::try_take()
{
    std::unique_lock lock(_mutex);
    if (_messages.isEmpty())
        return std::nullopt;
    UiMessage message = _messages.takeFirst();
    const bool room = _limit && std::size_t(_messages.count()) + 1 == _limit;
    lock.unlock();
    if (room)
        _taken.notify_one();
    return message;
}

// A snapshot only: the other thread may put or take right after.
bool UiQueue::empty() const
{
    const std::lock_guard lock(_mutex);
    return _messages.isEmpty();
}

}  // namespace halvorn
