#pragma once
// The event pump over Qt's event loop.  A transaction that waits for an answer runs the
// window's events here: the answer hand-over from a read thread, the buttons, device arrival
// and removal, and the closing of the window.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

#include "app/event_pump.h"

namespace tq::gui {

class QtEventPump final : public EventPump {
  public:
    /// Create on the GUI thread, after the QApplication.
    QtEventPump();
    ~QtEventPump() override;

    void processEvents() override;
    /// Sleeps in Qt's event loop until an event arrives or the deadline: a one-shot timer at
    /// the deadline wakes it, so it never spins.
    void waitForEvents(std::uint32_t deadlineMs) override;
    [[nodiscard]] bool terminating() const override;
    /// Marks the application as closing, asks Qt's main loop to quit once it runs and calls
    /// the terminate handler (the first time only).
    void requestTerminate() override;
    /// Called on the first requestTerminate, on the caller's thread: the window closes itself
    /// there, also when the request comes from the core (a close held while the calibration
    /// block was exposed) rather than from the window.
    void setTerminateHandler(std::function<void()> handler) { onTerminate_ = std::move(handler); }
    [[nodiscard]] std::uint32_t tickMs() const override;
    void sleepMs(std::uint32_t ms) override;
    /// Queues fn on the GUI thread (a queued call); safe from any thread.
    void post(std::function<void()> fn) override;

  private:
    QElapsedTimer clock_;
    QObject receiver_;  ///< lives on the GUI thread; posted calls run in its context
    QTimer wake_;
    std::atomic<bool> terminating_{false};
    std::function<void()> onTerminate_;
};

}  // namespace tq::gui
