#include <windows.h>
// windows.h first: timeapi.h needs its types.
#include <timeapi.h>

#include "platform/timers.h"

namespace tq {

void UsePreciseTimers() {
    // The system's timer resolution for as long as the program runs: its end gives it back.
    timeBeginPeriod(1);
}

}  // namespace tq
