// SPDX-License-Identifier: MIT
#include "ui/background_call.h"

#include <chrono>

namespace halvorn {

BackgroundCall::~BackgroundCall()
{
    if (!_thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(_shared->mutex);
    const bool back =
        _shared->back_signal.wait_for(lock, std::chrono::milliseconds(_wait_ms), [this] { return _shared->back; });
    _shared->receiver = nullptr;
    lock.unlock();
    if (back)
        _thread.join();
    else
        _thread.detach();  // ends with the process
}

void BackgroundCall::leave()
{
    if (!_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(_shared->mutex);
        _shared->receiver = nullptr;
    }
    _thread.detach();
    _shared.reset();
}

void BackgroundCall::_finish()
{
    // Its last act was to send the result; what is left is the thread's own end, which on Windows
    // runs every library's thread clean-up: the window does not wait for that.
    _thread.detach();
    _shared.reset();
}

}  // namespace halvorn
