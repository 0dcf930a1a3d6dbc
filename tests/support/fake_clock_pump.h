#pragma once
// An event pump with a simulated clock, for tests of waits and time-outs that must not take
// real time: a wait with nothing to do moves the clock straight to the next scheduled event
// or to its deadline, whichever comes first, and sleepMs moves it on by the time asked.  It is
// also the simulator's time source in virtual time (sim::SimController's second constructor).
// Nothing here waits for another thread: the clock moves only when the pump's thread asks.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "app/event_pump.h"
#include "sim/sim_time_source.h"

namespace tq::test {

class FakeClockPump final : public EventPump, public sim::SimTimeSource {
  public:
    void processEvents() override {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(queue_);
            while (!timed_.empty() && Due(timed_.begin()->first)) {
                batch.push_back(std::move(timed_.begin()->second));
                timed_.erase(timed_.begin());
            }
        }
        for (auto& fn : batch) fn();
    }
    void waitForEvents(std::uint32_t deadlineMs) override {
        ++waits;
        {
            std::lock_guard lock(mutex_);
            const bool ready =
                !queue_.empty() || terminating_ || (!timed_.empty() && Due(timed_.begin()->first));
            if (!ready) {
                std::uint32_t target = deadlineMs;
                if (!timed_.empty() &&
                    static_cast<std::int32_t>(timed_.begin()->first - deadlineMs) < 0)
                    target = timed_.begin()->first;
                if (static_cast<std::int32_t>(target - now_) > 0) now_ = target;
            }
        }
        processEvents();
    }
    bool terminating() const override {
        std::lock_guard lock(mutex_);
        return terminating_;
    }
    void requestTerminate() override {
        std::lock_guard lock(mutex_);
        terminating_ = true;
    }
    std::uint32_t tickMs() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleepMs(std::uint32_t ms) override {
        std::lock_guard lock(mutex_);
        now_ += ms;
        sleptMs += ms;
    }
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }

    /// Runs fn during the first wait or processEvents at or after tickMs() == atMs.
    void schedule(std::uint32_t atMs, std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        timed_.emplace(atMs, std::move(fn));
    }
    /// Runs fn afterMs from now.
    void after(std::uint32_t afterMs, std::function<void()> fn) {
        schedule(tickMs() + afterMs, std::move(fn));
    }

    // sim::SimTimeSource
    std::uint32_t nowMs() const override { return tickMs(); }
    void at(std::uint32_t atMs, std::function<void()> fn) override {
        schedule(atMs, std::move(fn));
    }
    void passUntil(std::uint32_t atMs) override {
        std::lock_guard lock(mutex_);
        if (static_cast<std::int32_t>(atMs - now_) > 0) now_ = atMs;
    }

    int waits = 0;              ///< calls of waitForEvents
    std::uint32_t sleptMs = 0;  ///< total of sleepMs

  private:
    bool Due(std::uint32_t at) const { return static_cast<std::int32_t>(now_ - at) >= 0; }

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    std::multimap<std::uint32_t, std::function<void()>> timed_;
    std::uint32_t now_ = 1000;
    bool terminating_ = false;
};

}  // namespace tq::test
