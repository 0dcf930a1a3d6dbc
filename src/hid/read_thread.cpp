#include "hid/read_thread.h"

namespace tq::hid {

ReadThread::ReadThread(Dispatcher& pump, ReadFn read, std::size_t maxReportLength,
                       DeliverFn deliver)
    : deliver_(std::make_shared<DeliverFn>(std::move(deliver))),
      shared_(std::make_shared<Shared>()) {
    // The thread owns copies of everything it touches, so that it can outlive this object.
    thread_ = std::thread(
        [&pump, read = std::move(read), maxReportLength, deliver = deliver_, shared = shared_] {
            Run(pump, read, maxReportLength, deliver, shared);
            {
                std::lock_guard lock(shared->mutex);
                shared->ended = true;
            }
            shared->cv.notify_all();
        });
}

ReadThread::~ReadThread() {
    stop();
}

bool ReadThread::stop(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) return ended_;
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    // A hand-over still queued on the pump must not reach a device that is gone.
    *deliver_ = nullptr;
    shared_->cv.notify_all();
    ended_ = shared_->cv.wait_for(lock, limit, [&] { return shared_->ended; });
    lock.unlock();
    if (ended_) {
        thread_.join();
    } else {
        thread_.detach();
    }
    return ended_;
}

void ReadThread::Run(Dispatcher& pump, const ReadFn& read, std::size_t maxLength,
                     const std::shared_ptr<DeliverFn>& deliver,
                     const std::shared_ptr<Shared>& shared) {
    std::vector<std::uint8_t> buf(maxLength == 0 ? 1 : maxLength);
    for (;;) {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stop) return;
        }
        const int n = read(buf, 20);
        if (n < 0) return;
        if (n == 0) continue;
        std::vector<std::uint8_t> report(buf.begin(), buf.begin() + n);
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stop) return;
            shared->handled = false;
            // Posted under the lock: stop() cannot return in between, so the pump is alive.
            pump.post([shared, deliver, report = std::move(report)] {
                DeliverFn fn;
                {
                    std::lock_guard lock(shared->mutex);
                    if (!shared->stop) fn = *deliver;
                }
                // Runs on the pump's thread, as does stop(), so the device cannot be destroyed
                // while fn runs.
                if (fn) fn(report);
                {
                    std::lock_guard lock(shared->mutex);
                    shared->handled = true;
                }
                shared->cv.notify_all();
            });
        }
        std::unique_lock lock(shared->mutex);
        shared->cv.wait(lock, [&] { return shared->handled || shared->stop; });
        if (shared->stop) return;
    }
}

}  // namespace tq::hid
