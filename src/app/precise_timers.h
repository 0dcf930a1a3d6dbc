#pragma once

namespace tq {

/// Asks the kernel to wake this thread, and the threads it starts afterwards, as close to
/// their timers as it can.  The default timer slack lets a 1 ms sleep run ~50 µs long; the
/// feature transport sleeps 1 ms after each miss, so that slack adds up over a download.
/// Call it early in main, before any thread starts.
void UsePreciseTimers();

}  // namespace tq
