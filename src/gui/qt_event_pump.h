#pragma once
// The event pump over Qt's event loop.  A transaction that waits for an answer runs the
// window's events here: the answer hand-over from a read thread, the buttons, device arrival
// and removal, and the closing of the window.
//
// While a command runs, the window is repainted at a bounded rate: a download changes the
// progress bar and the log with every few requests, and each change would otherwise repaint
// the window at once (a progress bar repaints itself before its setValue returns).  The
// changes made meanwhile are painted together, kPaintIntervalMs after the last repaint; what
// the core asks to be shown at once (refreshNow) is painted at once (PaintNow).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "app/event_pump.h"

namespace tq::gui {

class QtEventPump final : public EventPump {
  public:
    /// While a command runs, the window is repainted at most this often (25 times a second):
    /// as long as the log's new lines wait before they are shown.
    static constexpr int kPaintIntervalMs = 40;
    /// A command runs while the core has waited here within this time.
    static constexpr int kCommandGapMs = 100;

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

    /// While one is alive, no repaint is held back: a widget repainted meanwhile is painted
    /// before its repaint() returns, with every change waiting to be shown.
    class PaintNow {
      public:
        explicit PaintNow(QtEventPump& pump) : pump_(pump) { ++pump_.paintNow_; }
        ~PaintNow() { --pump_.paintNow_; }
        PaintNow(const PaintNow&) = delete;
        PaintNow& operator=(const PaintNow&) = delete;

      private:
        QtEventPump& pump_;
    };

    /// Paints at once what the pacing holds back (before the program blocks, as the alarm's
    /// tones do).
    void paintHeldNow();

  private:
    class PaintPacer;

    /// The core waits here now: a command runs for the next kCommandGapMs.
    void noteWait();
    /// Whether the window's repaints are paced now.
    [[nodiscard]] bool pacing() const;

    QElapsedTimer clock_;
    QObject receiver_;  ///< lives on the GUI thread; posted calls run in its context
    QTimer wake_;
    std::atomic<bool> terminating_{false};
    std::function<void()> onTerminate_;
    std::int64_t lastWaitMs_ = -kCommandGapMs;
    int paintNow_ = 0;
    std::unique_ptr<PaintPacer> pacer_;
};

}  // namespace tq::gui
