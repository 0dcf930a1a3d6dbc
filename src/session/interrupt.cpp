#include "session/interrupt.h"

namespace tq {

InterruptWatch::InterruptWatch(EventPump& pump, std::function<void(int)> onInterrupt,
                               std::function<bool()> exposed)
    : pump_(pump), onInterrupt_(std::move(onInterrupt)), exposed_(std::move(exposed)) {
    if (catcher_.active()) thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
    if (!catcher_.active()) return;
    catcher_.release();
    if (thread_.joinable()) thread_.join();
}

void InterruptWatch::watch() {
    int count = 0;
    for (;;) {
        const int signal = catcher_.wait();
        if (signal == 0) return;
        ++count;
        // A program that does not stop may be ended by force, but never while the chip has
        // no calibration block: then the interrupt waits its turn like the first two.
        if (count >= 3 && !(exposed_ && exposed_())) EndByInterrupt(signal);
        pump_.post([fn = onInterrupt_, count] { fn(count); });
    }
}

}  // namespace tq
