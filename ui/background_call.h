// SPDX-License-Identifier: MIT
// One call run off the window's thread, its result handed back on the window's thread, and never
// waited for without a bound: a listing stuck in a driver or a read from a hung share is left behind.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace halvorn {

class BackgroundCall {
public:
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    // Going away waits this long for a call under way, then leaves it behind, its result to nobody.
    explicit BackgroundCall(int wait_ms) : _wait_ms(wait_ms) { }
    ~BackgroundCall();
    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    // Whether a call is under way (its result not yet handed back).
    bool busy() const { return _thread.joinable(); }
    // Leaves the call under way, if any, behind at once: its result goes to nobody, and its thread
    // ends on its own, whenever its work returns. Another may start right away.
    void leave();

    // Runs `work` on a thread that `start_thread` makes, then `done` with its result on `receiver`'s
    // thread, once the work's thread touches nothing but its own state. Nothing must be under way; `work` must not
    // throw. Throws what `start_thread` throws, with nothing started. `receiver` must own this call (or outlive it).
    template <typename Work, typename Done>
    void start(QObject* receiver, const ThreadStarter& start_thread, Work work, Done done)
    {
        auto shared = std::make_shared<Shared>();
        shared->receiver = receiver;
        _thread = start_thread([this, shared, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->back = true;
            shared->back_signal.notify_all();
            // Once the receiver is gone (and this call with it), nothing is sent.
            if (shared->receiver)
                QMetaObject::invokeMethod(
                    shared->receiver,
                    [this, shared, done = std::move(done), result = std::move(result)]() mutable {
                        // Sent before the call was left behind: another call may be under way now.
                        if (_shared != shared)
                            return;
                        _finish();
                        done(std::move(result));
                    },
                    Qt::QueuedConnection);
        });
        _shared = std::move(shared);
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable back_signal;
        bool back = false;  // the work is done
        QObject* receiver = nullptr;  // null once this call is gone
    };

    void _finish();

    int _wait_ms;
    std::thread _thread;
    std::shared_ptr<Shared> _shared;
};

}  // namespace halvorn
