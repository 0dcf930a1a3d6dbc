#pragma once
// What the back ends need from the thread that runs the core: a way to hand it work.  The
// read threads pass each input report through it, and the hot-plug monitor each arrival or
// removal, so that the core only ever runs on its own thread.  The event pump implements it.

#include <functional>

namespace tq::hid {

class Dispatcher {
  public:
    virtual ~Dispatcher() = default;

    /// Queues fn to run on the core's thread, soon and in the order posted.  Safe to call
    /// from any thread.
    virtual void post(std::function<void()> fn) = 0;
};

}  // namespace tq::hid
