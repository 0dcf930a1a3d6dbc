#include "gui/qt_event_pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <utility>

namespace tq::gui {

// Qt repaints a window when it handles the window's update request: every widget changed
// since the last one is painted then, in one pass.  A request that comes sooner than
// kPaintIntervalMs after the last pass is held back, and a fresh one is posted when the interval
// is over; the widgets changed meanwhile wait for it.
class QtEventPump::PaintPacer final : public QObject {
  public:
    explicit PaintPacer(QtEventPump& pump) : pump_(pump) {
        later_.setSingleShot(true);
        later_.setTimerType(Qt::PreciseTimer);
        connect(&later_, &QTimer::timeout, this, [this] {
            for (const QPointer<QWidget>& window : std::exchange(held_, {})) {
                if (window)
                    QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest),
                                                Qt::LowEventPriority);
            }
        });
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }

    /// Sends the held windows their update request now (the caller lifts the pacing).
    void sendHeld() {
        later_.stop();
        for (const QPointer<QWidget>& window : std::exchange(held_, {})) {
            QEvent request(QEvent::UpdateRequest);
            if (window) QCoreApplication::sendEvent(window, &request);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow()) return false;
        const std::int64_t now = pump_.clock_.elapsed();
        const std::int64_t since = now - lastPass_;
        if (!pump_.pacing() || since >= kPaintIntervalMs) {
            lastPass_ = now;
            return false;
        }
        if (!held_.contains(window)) held_.append(window);
        if (!later_.isActive()) later_.start(static_cast<int>(kPaintIntervalMs - since));
        return true;
    }

  private:
    QtEventPump& pump_;
    std::int64_t lastPass_ = -kPaintIntervalMs;
    QList<QPointer<QWidget>> held_;
    QTimer later_;
};

QtEventPump::QtEventPump() {
    clock_.start();
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    pacer_ = std::make_unique<PaintPacer>(*this);
}

QtEventPump::~QtEventPump() = default;

void QtEventPump::noteWait() {
    lastWaitMs_ = clock_.elapsed();
}

bool QtEventPump::pacing() const {
    return paintNow_ == 0 && clock_.elapsed() - lastWaitMs_ < kCommandGapMs;
}

void QtEventPump::paintHeldNow() {
    const PaintNow now(*this);
    pacer_->sendHeld();
}

void QtEventPump::processEvents() {
    noteWait();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::waitForEvents(std::uint32_t deadlineMs) {
    noteWait();
    const auto remaining = static_cast<std::int32_t>(deadlineMs - tickMs());
    if (remaining <= 0 || terminating()) {
        processEvents();
        return;
    }
    // Any event ends the wait, the timer's own included; the caller tests its conditions
    // again and calls back if it has to wait longer.
    wake_.start(remaining);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
#ifdef Q_OS_WIN
    // Windows' dispatcher wakes for a call another thread posts, but sends posted events
    // only at the start of its next round: send them now, before the caller looks again.
    QCoreApplication::sendPostedEvents();
#endif
    wake_.stop();
    noteWait();
}

bool QtEventPump::terminating() const {
    return terminating_.load();
}

void QtEventPump::requestTerminate() {
    if (terminating_.exchange(true)) return;
    if (onTerminate_) onTerminate_();
    // Queued: the main loop quits as soon as it runs, also when start-up asked before it began.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

std::uint32_t QtEventPump::tickMs() const {
    return static_cast<std::uint32_t>(clock_.elapsed());
}

void QtEventPump::sleepMs(std::uint32_t ms) {
    QThread::msleep(ms);
    noteWait();
}

void QtEventPump::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(&receiver_, std::move(fn), Qt::QueuedConnection);
}

}  // namespace tq::gui
