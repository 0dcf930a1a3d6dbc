#include "platform/timers.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace tq {

void UsePreciseTimers() {
#if defined(__linux__)
    // Inherited by the threads started afterwards.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace tq
