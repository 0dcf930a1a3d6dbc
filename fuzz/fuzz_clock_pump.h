#pragma once
// An event pump for fuzz targets that never waits in real time: a wait with nothing pending
// moves the clock straight to the next scheduled event or to its deadline, and sleepMs moves
// it on by the time asked.  Single-threaded: everything runs on the fuzzer's thread.
//
// The clock starts anywhere in the 32-bit range so that deadlines may wrap; scheduled events
// are kept on a 64-bit time line so that their order survives the wrap.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "app/event_pump.h"

namespace tq::fuzz {

class FuzzClockPump final : public EventPump {
  public:
    explicit FuzzClockPump(std::uint32_t startMs) : now_(startMs) {}

    void processEvents() override {
        std::deque<std::function<void()>> batch;
        batch.swap(queue_);
        while (!timed_.empty() && timed_.begin()->first <= now_) {
            batch.push_back(std::move(timed_.begin()->second));
            timed_.erase(timed_.begin());
        }
        for (auto& fn : batch) fn();
    }
    void waitForEvents(std::uint32_t deadlineMs) override {
        if (queue_.empty() && !terminating_) {
            const auto ahead = static_cast<std::int32_t>(deadlineMs - tickMs());
            std::uint64_t target = now_ + static_cast<std::uint64_t>(ahead > 0 ? ahead : 0);
            if (!timed_.empty() && timed_.begin()->first < target) target = timed_.begin()->first;
            if (target > now_) now_ = target;
        }
        processEvents();
    }
    bool terminating() const override { return terminating_; }
    void requestTerminate() override { terminating_ = true; }
    std::uint32_t tickMs() const override { return static_cast<std::uint32_t>(now_); }
    void sleepMs(std::uint32_t ms) override { now_ += ms; }
    void post(std::function<void()> fn) override { queue_.push_back(std::move(fn)); }

    /// Runs fn during the first wait or processEvents at least afterMs from now.
    void after(std::uint32_t afterMs, std::function<void()> fn) {
        timed_.emplace(now_ + afterMs, std::move(fn));
    }

    /// Moves the clock past every scheduled event and runs them all (and what they post).
    void drain() {
        while (!queue_.empty() || !timed_.empty()) {
            if (queue_.empty() && timed_.begin()->first > now_) now_ = timed_.begin()->first;
            processEvents();
        }
    }

  private:
    std::uint64_t now_;
    std::deque<std::function<void()>> queue_;
    std::multimap<std::uint64_t, std::function<void()>> timed_;
    bool terminating_ = false;
};

}  // namespace tq::fuzz
