#include "core/ui_message.h"

#include <chrono>

namespace halvorn {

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

void UiQueue::hold_at(std::size_t limit, const std::atomic<bool>* stop)
{
    const std::lock_guard lock(_mutex);
    _limit = limit;
    _stop = stop;
}

void UiQueue::put(UiMessage message)
{
    std::unique_lock lock(_mutex);
    // The stop is looked at now and then as well: whoever sets it need not know of the queue.
    while (_limit && _messages.size() >= _limit && !(_stop && _stop->load()))
        _taken.wait_for(lock, std::chrono::milliseconds(10));
    _messages.push_back(std::move(message));
}

std::optional<UiMessage> UiQueue::try_take()
{
    std::unique_lock lock(_mutex);
    if (_messages.empty())
        return std::nullopt;
    UiMessage message = std::move(_messages.front());
    _messages.pop_front();
    const bool room = _limit && _messages.size() + 1 == _limit;
    lock.unlock();
    if (room)
        _taken.notify_one();
    return message;
}

bool UiQueue::empty() const
{
    const std::lock_guard lock(_mutex);
    return _messages.empty();
}

}  // namespace halvorn
