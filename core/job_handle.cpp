// SPDX-License-Identifier: MIT
#include "core/job_handle.h"

#include <utility>

namespace halvorn {

JobHandle::~JobHandle()
{
    // Stop first, so the destructor does not wait for a whole flash.
    stop();
    join();
}

void JobHandle::start(FlashRequest request, const ThreadStarter& starter)
{
    // Waits for the previous thread, so assigning _thread never replaces a joinable one, which
    // would terminate.
    join();
    request.stop = &_stop;
    request.read = &_package;
    std::function<void()> body = [this, request] { _flash_worker(request, _queue); };
    _thread = starter ? starter(std::move(body)) : std::thread(std::move(body));
}

void JobHandle::join()
{
    if (_thread.joinable())
        _thread.join();
}

}  // namespace halvorn
