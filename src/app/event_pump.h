#pragma once
// The event pump: how the single-threaded core waits.  A transaction sends its request and
// then waits here; while it waits, device answers, button clicks, device arrival and removal
// and window closing are handled.  Front ends implement it over their own loop (Qt's event
// loop in the window, a small queue in the command line and the tests).

#include <cstdint>
#include <functional>

#include "hid/dispatcher.h"

namespace tq {

class EventPump : public hid::Dispatcher {
  public:
    virtual ~EventPump() = default;

    /// Runs every event that is pending now, then returns (never blocks).
    virtual void processEvents() = 0;

    /// Blocks until at least one event has been handled or tickMs() has reached deadlineMs,
    /// whichever comes first; handles the pending events before returning.  Never spins.
    virtual void waitForEvents(std::uint32_t deadlineMs) = 0;

    /// True once the application has been asked to close.
    [[nodiscard]] virtual bool terminating() const = 0;

    /// Asks the application to close; waits notice it at their next test.
    virtual void requestTerminate() = 0;

    /// Milliseconds from a fixed point, 32-bit and wrapping (compare with unsigned differences).
    [[nodiscard]] virtual std::uint32_t tickMs() const = 0;

    /// Sleeps without handling events.
    virtual void sleepMs(std::uint32_t ms) = 0;

    /// Queues fn to run on the pump's thread during processEvents or waitForEvents.
    /// Safe to call from any thread.
    void post(std::function<void()> fn) override = 0;
};

}  // namespace tq
