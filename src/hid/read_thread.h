#pragma once
// The read thread that every back end runs for a checked-out device: it reads one input
// report at a time, hands it to the pump's thread and waits until the hand-over has run, so
// that further reports stay in the device's input buffer until the core is ready for them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "hid/dispatcher.h"

namespace tq::hid {

class ReadThread {
  public:
    /// Reads one report into buf, waiting at most timeoutMs.  Returns the byte count (report
    /// id in byte 0), 0 on a time-out, or a negative value when the device is gone.  It may
    /// outlive the ReadThread (see stop), so it must own what it uses.
    using ReadFn = std::function<int(std::span<std::uint8_t> buf, int timeoutMs)>;
    /// Runs on the pump's thread with one whole report (report id in byte 0).
    using DeliverFn = std::function<void(std::span<const std::uint8_t> report)>;

    ReadThread(Dispatcher& pump, ReadFn read, std::size_t maxReportLength, DeliverFn deliver);
    ~ReadThread();  ///< stop() with its default limit; safe to call on the pump's thread

    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

    /// Stops the thread: nothing is handed over any more.  Waits at most limit for the thread
    /// to end; a thread stuck in a read that does not come back is left to itself (it ends
    /// with the program, or once the read returns).  True when the thread has ended, so that
    /// what its read function uses may go.
    bool stop(std::chrono::milliseconds limit = kStopLimit);

    /// How long stop() waits by default: a command ends and the program exits soon after its
    /// result, whatever a device's read does.
    static constexpr std::chrono::milliseconds kStopLimit{500};

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool stop = false;
        bool handled = false;
        bool ended = false;
    };
    static void Run(Dispatcher& pump, const ReadFn& read, std::size_t maxLength,
                    const std::shared_ptr<DeliverFn>& deliver,
                    const std::shared_ptr<Shared>& shared);

    std::shared_ptr<DeliverFn> deliver_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool ended_ = false;
};

}  // namespace tq::hid
