#pragma once
// Ctrl-C during a command: the signal handler only counts the interrupt in an atomic and wakes
// a watcher thread through a pipe (both async-signal-safe); the watcher posts an event to the
// pump, and the pump's thread does the real work there.  The first Ctrl-C presses Abort, the
// second also asks the application to close (waits stop at once); a third ends the program.

#include <functional>
#include <thread>

#include "app/event_pump.h"

namespace tq::cli {

class InterruptWatch {
  public:
    /// onInterrupt runs on the pump's thread with the number of Ctrl-Cs so far (1, 2).
    InterruptWatch(EventPump& pump, std::function<void(int count)> onInterrupt);
    ~InterruptWatch();  ///< restores the previous handler and stops the watcher

    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
    void watch();

    EventPump& pump_;
    std::function<void(int)> onInterrupt_;
    int pipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace tq::cli
