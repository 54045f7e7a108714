// SPDX-License-Identifier: MIT
// One flash job as a front end holds it: the job's thread, the queue its messages come by, its stop
// flag and the record of the package it read, owned together so that neither front end keeps them
// by hand. The window keeps one for its life and starts a job on it at each flash; the console
// keeps one per board.
#pragma once

#include "core/flash_job.h"
#include "core/ui_message.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace halvorn {

class JobHandle {
public:
    // Makes the job's thread for its body; the window's tests put in one that fails as the system can.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    JobHandle() = default;
    // Stops the job and waits for its thread.
    ~JobHandle();
    JobHandle(const JobHandle&) = delete;
    JobHandle& operator=(const JobHandle&) = delete;

    // From now on a job that has `limit` messages waiting waits until one is taken, or the stop.
    void hold_at(std::size_t limit) { _queue.hold_at(limit, &_stop); }

    // Runs _flash_worker for `request` on a thread of its own, with this handle's stop flag and
    // package record, after the thread of the job before, which has put its final message, has
    // ended. Throws what `starter` throws when no thread can be made (std::system_error from
    // std::thread): then no job runs and no final message will come.
    void start(FlashRequest request, const ThreadStarter& starter = {});
    // Asks the job to end its tool and give up; its final message still comes. It stays asked.
    void stop() { _stop = true; }
    bool stop_asked() const { return _stop; }
    // Waits for the job's thread, when there is one.
    void join();
    bool joinable() const { return _thread.joinable(); }

    // Where the job's messages come: the job only puts, the front end only takes.
    UiQueue& queue() { return _queue; }
    // What the job read of the package: empty until it has unpacked it.
    const PackageRead& package() const { return _package; }

private:
    std::atomic<bool> _stop{false};
    UiQueue _queue;
    PackageRead _package;
    std::thread _thread;
};

}  // namespace halvorn
