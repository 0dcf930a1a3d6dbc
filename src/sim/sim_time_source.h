#pragma once
// A clock the simulator can run on instead of real time, so that whole downloads, time-outs
// and re-enumerations take no real time at all (see SimController's second constructor).

#include <cstdint>
#include <functional>

namespace tq::sim {

/// Virtual time in milliseconds, normally provided by the event pump the simulator works
/// with.  Every call comes from the pump's thread, and so does every callback.
class SimTimeSource {
  public:
    virtual ~SimTimeSource() = default;

    /// The current time in ms, 32-bit and wrapping like EventPump::tickMs (usually the same).
    [[nodiscard]] virtual std::uint32_t nowMs() const = 0;

    /// Runs fn on the pump's thread, during a wait or processEvents, once nowMs() has reached
    /// atMs (at the next one if it already has).  Callbacks due at the same time run in the
    /// order they were scheduled.
    virtual void at(std::uint32_t atMs, std::function<void()> fn) = 0;

    /// The calling thread is held up until atMs, as by a USB transfer that blocks it: moves
    /// the clock on to atMs (if it is not already past it) without running anything.
    virtual void passUntil(std::uint32_t atMs) = 0;
};

}  // namespace tq::sim
