#include "gui/qt_event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace tq::gui {

QtEventPump::QtEventPump() {
    clock_.start();
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
}

QtEventPump::~QtEventPump() = default;

void QtEventPump::processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::waitForEvents(std::uint32_t deadlineMs) {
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
}

void QtEventPump::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(&receiver_, std::move(fn), Qt::QueuedConnection);
}

}  // namespace tq::gui
