#include "gui/window_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <cerrno>

#include "app/close_request.h"
#include "gui/qt_event_pump.h"

namespace tq::gui {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(sizeof kSignals / sizeof kSignals[0] == 3, "one previous handler each");

// What the handler may touch: a lock-free atomic only.
std::atomic<int> gSignalFd{-1};

extern "C" void OnWindowSignal(int signal) {
    const int savedErrno = errno;
    const int fd = gSignalFd.load();
    if (fd >= 0) {
        const char c = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t n = write(fd, &c, 1);
    }
    errno = savedErrno;
}

}  // namespace

WindowSignals::WindowSignals(QtEventPump& pump) : pump_(pump) {
    if (pipe(pipe_) != 0) return;
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    gSignalFd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = OnWindowSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // Qt's own system calls go on undisturbed
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readSignals(); });
}

WindowSignals::~WindowSignals() {
    if (pipe_[0] < 0) return;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    gSignalFd = -1;
    notifier_.reset();
    close(pipe_[0]);
    close(pipe_[1]);
}

void WindowSignals::readSignals() {
    char buffer[16];
    ssize_t n;
    while ((n = read(pipe_[0], buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            ++count_;
            if (session_ == nullptr) {
                // Nothing runs yet (or any more): as HandleInterrupt with no command running.
                pump_.requestTerminate();
                closeAsked_ = true;
                // A start-up question runs before Qt's main loop, which is what a quit request
                // ends: its box is closed here instead (answered No).
                if (QWidget* box = QApplication::activeModalWidget()) box->close();
                continue;
            }
            HandleInterrupt(*session_, count_);
            if (pump_.terminating() || session_->state.CloseHeld) closeAsked_ = true;
        }
    }
}

}  // namespace tq::gui
