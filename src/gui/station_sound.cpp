#include "gui/station_sound.h"

#include <QApplication>

#include "gui/alarm_tones.h"

namespace tq::gui {

StationSound::~StationSound() {
    if (player_.joinable()) player_.join();
}

void StationSound::boardEnded(bool passed) {
    if (hook) {
        hook(passed);
        return;
    }
    if (playing_.exchange(true)) return;
    if (player_.joinable()) player_.join();
    player_ = std::thread([this, passed] {
        const bool played = passed ? PlayPassTones() : PlayAlarmTones();
        // No sound device: a failure rings the bell once, on the GUI thread.
        if (!played && !passed)
            QMetaObject::invokeMethod(
                qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
        playing_ = false;
    });
}

}  // namespace tq::gui
