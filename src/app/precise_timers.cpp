/*
 * Sets the calling thread's timer slack to 1 ns on Linux.
 */
#include "app/precise_timers.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace tq {

void UsePreciseTimers() {
#if defined(__linux__)
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace tq
