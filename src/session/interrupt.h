#pragma once
// Ctrl-C, SIGTERM and SIGHUP during a command: the system's handler only queues the signal
// (platform/interrupts.h); a watcher thread waits for it, counts it and posts the
// interrupt to the pump, and the pump's thread does the real work there (tq::HandleInterrupt:
// the first presses Abort, the second also asks to close).  A third interrupt ends the program
// at once, but only while the chip's calibration block is not exposed: the watcher asks
// exposed() first, and while the block is erased and not yet written back the interrupt is
// posted like the others (and the close it asks for is held by the core until the block is
// safe).

#include <functional>
#include <thread>

#include "app/event_pump.h"
#include "platform/interrupts.h"

namespace tq {

class InterruptWatch {
  public:
    /// onInterrupt runs on the pump's thread with the number of interrupts so far (1, 2, ...).
    /// exposed runs on the watcher thread (it must only read atomics or take its own locks);
    /// without it the block is never taken to be exposed.
    InterruptWatch(EventPump& pump, std::function<void(int count)> onInterrupt,
                   std::function<bool()> exposed = {});
    ~InterruptWatch();  ///< restores the previous handlers and stops the watcher

    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
    void watch();

    EventPump& pump_;
    std::function<void(int)> onInterrupt_;
    std::function<bool()> exposed_;
    InterruptCatcher catcher_;  ///< the handlers of SIGINT, SIGTERM, SIGHUP while we live
    std::thread thread_;
};

// IgnoreBrokenPipes (platform/interrupts.h): a download must go on to its end whatever
// happens to its output.

}  // namespace tq
