#include "gui/window_signals.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include "app/close_request.h"
#include "gui/qt_event_pump.h"

namespace tq::gui {

WindowSignals::WindowSignals(QtEventPump& pump) : pump_(pump) {
    if (catcher_.active()) watcher_ = std::thread([this] { watch(); });
}

WindowSignals::~WindowSignals() {
    catcher_.release();
    if (watcher_.joinable()) watcher_.join();
}

void WindowSignals::watch() {
    while (catcher_.wait() != 0)
        QMetaObject::invokeMethod(
            &receiver_, [this] { handle(); }, Qt::QueuedConnection);
}

void WindowSignals::handle() {
    ++count_;
    if (handler_) {
        if (handler_(count_)) closeAsked_ = true;
        return;
    }
    if (session_ == nullptr) {
        // Nothing runs yet (or any more): as HandleInterrupt with no command running.
        pump_.requestTerminate();
        closeAsked_ = true;
        // A start-up question runs before Qt's main loop, which is what a quit request ends:
        // its box is closed here instead (answered No).
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
        return;
    }
    HandleInterrupt(*session_, count_);
    if (pump_.terminating() || session_->state.CloseHeld) closeAsked_ = true;
}

}  // namespace tq::gui
