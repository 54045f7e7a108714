#include "core/ui_message.h"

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
    }
    return "?";
}

void UiQueue::put(UiMessage message)
{
    const std::lock_guard lock(_mutex);
    _messages.push_back(std::move(message));
}

std::optional<UiMessage> UiQueue::try_take()
{
    const std::lock_guard lock(_mutex);
    if (_messages.empty())
        return std::nullopt;
    UiMessage message = std::move(_messages.front());
    _messages.pop_front();
    return message;
}

bool UiQueue::empty() const
{
    const std::lock_guard lock(_mutex);
    return _messages.empty();
}

}  // namespace halvorn
