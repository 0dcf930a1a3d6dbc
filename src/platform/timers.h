#pragma once
// How closely the system keeps this program's timers.

namespace tq {

/// Asks the system to wake this program's threads as close to their timers as it can.  Linux
/// lets a 1 ms sleep run ~50 µs long by default (timer slack); Windows rounds every sleep and
/// timed wait up to its clock tick, 15.6 ms, unless a program asks for 1 ms.  The feature
/// transport sleeps 1 ms after each miss, so either adds up over a download.  Call it early in
/// main, before any thread starts; it holds until the program ends.
void UsePreciseTimers();

}  // namespace tq
