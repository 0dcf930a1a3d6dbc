#include "hid/read_thread.h"

namespace tq::hid {

ReadThread::ReadThread(EventPump& pump, ReadFn read, std::size_t maxReportLength, DeliverFn deliver)
    : pump_(pump),
      read_(std::move(read)),
      maxLength_(maxReportLength),
      deliver_(std::make_shared<DeliverFn>(std::move(deliver))),
      shared_(std::make_shared<Shared>()) {
    thread_ = std::thread([this] { run(); });
}

ReadThread::~ReadThread() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        // A hand-over still queued on the pump must not reach a device that is gone.
        *deliver_ = nullptr;
    }
    shared_->cv.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ReadThread::run() {
    std::vector<std::uint8_t> buf(maxLength_ == 0 ? 1 : maxLength_);
    for (;;) {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->stop) return;
        }
        const int n = read_(buf, 20);
        if (n < 0) return;
        if (n == 0) continue;
        std::vector<std::uint8_t> report(buf.begin(), buf.begin() + n);
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->stop) return;
            shared_->handled = false;
        }
        pump_.post([shared = shared_, deliver = deliver_, report = std::move(report)] {
            DeliverFn fn;
            {
                std::lock_guard lock(shared->mutex);
                if (!shared->stop) fn = *deliver;
            }
            // Runs on the pump's thread, as does the destructor, so the device cannot be
            // destroyed while fn runs.
            if (fn) fn(report);
            {
                std::lock_guard lock(shared->mutex);
                shared->handled = true;
            }
            shared->cv.notify_all();
        });
        std::unique_lock lock(shared_->mutex);
        shared_->cv.wait(lock, [&] { return shared_->handled || shared_->stop; });
        if (shared_->stop) return;
    }
}

}  // namespace tq::hid
