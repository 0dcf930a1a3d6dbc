#pragma once
// An event pump over a small thread-safe queue, for the command line, gang runs and tests.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "app/event_pump.h"

namespace tq {

class QueuePump final : public EventPump {
  public:
    QueuePump();

    void processEvents() override;
    void waitForEvents(std::uint32_t deadlineMs) override;
    [[nodiscard]] bool terminating() const override;
    void requestTerminate() override;
    [[nodiscard]] std::uint32_t tickMs() const override;
    void sleepMs(std::uint32_t ms) override;
    void post(std::function<void()> fn) override;

    /// Lets a later requestTerminate be forgotten (a new command after Ctrl-C in an
    /// interactive session, or a test that reuses the pump).
    void clearTerminate();

  private:
    std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool terminating_ = false;
};

}  // namespace tq
