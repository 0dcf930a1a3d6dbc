/*
 * Runs posted functions on whichever thread calls processEvents or waitForEvents, while other
 * threads may post. mutex_ guards queue_ and terminating_; cv_ wakes a waiter when a function is
 * queued or termination is requested.
 */
#include "app/queue_pump.h"

#include <thread>

namespace tq {

QueuePump::QueuePump() : start_(std::chrono::steady_clock::now()) {}

void QueuePump::processEvents() {
    // Only what is pending now: an event that posts another leaves it for the next call.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
    }
    // Run without the lock, so that fn can itself call post or requestTerminate without
    // deadlocking on mutex_.
    for (auto& fn : batch) fn();
}

void QueuePump::waitForEvents(std::uint32_t deadlineMs) {
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!queue_.empty() || terminating_) break;
            // The unsigned difference read as signed survives the wrap: deadline 5 at tick
            // 0xFFFFFFFB leaves 10 ms, and a deadline just passed comes out negative.
            const auto remaining = static_cast<std::int32_t>(deadlineMs - tickMs());
            if (remaining <= 0) break;
            cv_.wait_for(lock, std::chrono::milliseconds(remaining));
        }
    }
    processEvents();
}

bool QueuePump::terminating() const {
    std::lock_guard lock(mutex_);
    return terminating_;
}

void QueuePump::requestTerminate() {
    {
        std::lock_guard lock(mutex_);
        terminating_ = true;
    }
    cv_.notify_all();
}

void QueuePump::clearTerminate() {
    std::lock_guard lock(mutex_);
    terminating_ = false;
}

std::uint32_t QueuePump::tickMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void QueuePump::sleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void QueuePump::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
}

}  // namespace tq
