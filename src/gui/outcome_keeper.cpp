#include "gui/outcome_keeper.h"

#include "link/discovery.h"

namespace tq::gui {

OutcomeKeeper::OutcomeKeeper(Session& session, QtOperatorPanel& panel, int keepMs)
    : session_(session), panel_(panel) {
    timer_.setSingleShot(true);
    timer_.setInterval(keepMs);
    timer_.callOnTimeout([this] { timeUp(); });
}

std::optional<OutcomeKeeper::Identity> OutcomeKeeper::deviceInUse() const {
    const hid::OpenDevice* device = session_.link.ActiveDevice.get();
    if (device == nullptr) return std::nullopt;
    const hid::DeviceInfo& info = device->info();
    return Identity{info.attributes.vendorId, info.attributes.productId, info.serial};
}

void OutcomeKeeper::commandStarting() {
    forget();
    device_ = deviceInUse();
    shownAtStart_ = panel_.resultsShown();
}

void OutcomeKeeper::commandEnded() {
    // A command that ran inside another one (refused, since one runs already) leaves the
    // keeping to the outer one.
    if (session_.state.CommandRunning || session_.pump.terminating()) return;
    if (auto now = deviceInUse()) device_ = now;
    if (!device_ || panel_.resultsShown() == shownAtStart_) return;
    timer_.start();
}

void OutcomeKeeper::forget() {
    timer_.stop();
    absent_.reset();
}

void OutcomeKeeper::deviceChanged() {
    // A scan in the middle of a command shows what it finds: the command's end writes the
    // status line again.
    if (!keeping() || session_.state.CommandRunning) {
        OnDeviceChange(session_);
        return;
    }
    panel_.holdResult();
    OnDeviceChange(session_);
    const std::optional<StatusText> scanned = panel_.releaseResult();
    if (!scanned) return;  // the scan did nothing (the window is closing)
    const std::optional<Identity> found = deviceInUse();
    if (!found) {
        absent_ = scanned;
    } else if (*found == *device_) {
        absent_.reset();
    } else {
        forget();
        panel_.showResult(scanned->text, scanned->colour, true);
    }
}

void OutcomeKeeper::timeUp() {
    if (absent_) panel_.showResult(absent_->text, absent_->colour, true);
    absent_.reset();
}

}  // namespace tq::gui
