#pragma once
// The read thread that every back end runs for a checked-out device: it reads one input
// report at a time, hands it to the pump's thread and waits until the hand-over has run, so
// that further reports stay in the device's input buffer until the core is ready for them.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "app/event_pump.h"

namespace tq::hid {

class ReadThread {
public:
    /// Reads one report into buf, waiting at most timeoutMs.  Returns the byte count (report
    /// id in byte 0), 0 on a time-out, or a negative value when the device is gone.
    using ReadFn = std::function<int(std::span<std::uint8_t> buf, int timeoutMs)>;
    /// Runs on the pump's thread with one whole report (report id in byte 0).
    using DeliverFn = std::function<void(std::span<const std::uint8_t> report)>;

    ReadThread(EventPump& pump, ReadFn read, std::size_t maxReportLength, DeliverFn deliver);
    ~ReadThread();  ///< stops and joins; safe to call on the pump's thread

    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool stop = false;
        bool handled = false;
    };
    void run();

    EventPump& pump_;
    ReadFn read_;
    std::size_t maxLength_;
    std::shared_ptr<DeliverFn> deliver_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace tq::hid
