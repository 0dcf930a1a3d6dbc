/*
 * Enables and disables the window's controls around a command, and holds two checks on the
 * attached device. One set locks the controls out; the two ready sets release them again, with
 * some depending on whether the mode is On Board. The device checks refuse On Board work unless
 * exactly one device is counted, and fetch the boot loader limit that the download summary
 * compares addresses with.
 */
#include "flash/control_sets.h"

#include <array>

#include "app/reporting.h"

namespace tq {

void ApplyLockOutSet(Session& s) {
    for (Control c :
         {Control::ButtonDownload, Control::BitBtnRead, Control::CheckBoxI2CMode,
          Control::CheckBoxVerifyOnly, Control::CheckBoxVerify, Control::CheckBoxClearParameter,
          Control::BitBtnFlashTest, Control::BitBtnRestart, Control::BitBtnConnect,
          Control::CheckBoxShowDetail, Control::ComboBox1, Control::GroupBoxCpInfo}) {
        s.panel.setEnabled(c, false);
    }
}

void ApplyReadySet(Session& s) {
    OperatorPanel& panel = s.panel;
    const bool onBoard = s.state.Mode == OnBoard;
    for (Control c : {Control::ButtonDownload, Control::BitBtnRead, Control::CheckBoxI2CMode,
                      Control::CheckBoxVerifyOnly, Control::CheckBoxVerify, Control::BitBtnRestart,
                      Control::CheckBoxShowDetail}) {
        panel.setEnabled(c, true);
    }
    // Flash Test and Connect are offered outside On Board mode only, Clear Parameter inside it
    // only.
    panel.setEnabled(Control::BitBtnFlashTest, !onBoard);
    panel.setEnabled(Control::BitBtnConnect, !onBoard);
    panel.setEnabled(Control::CheckBoxClearParameter, onBoard);
    panel.setEnabled(Control::ComboBox1, true);
    panel.setEnabled(Control::GroupBoxCpInfo, true);
    panel.setFocus(Control::ButtonDownload);
}

// Differs from ApplyReadySet in enabling Flash Test and Connect in every mode and in leaving the
// focus where it is.
void ApplyFlashTestReadySet(Session& s) {
    OperatorPanel& panel = s.panel;
    const bool onBoard = s.state.Mode == OnBoard;
    for (Control c : {Control::ButtonDownload, Control::BitBtnRead, Control::CheckBoxI2CMode,
                      Control::CheckBoxVerifyOnly, Control::CheckBoxVerify}) {
        panel.setEnabled(c, true);
    }
    panel.setEnabled(Control::CheckBoxClearParameter, onBoard);
    for (Control c : {Control::BitBtnFlashTest, Control::BitBtnRestart, Control::BitBtnConnect,
                      Control::CheckBoxShowDetail, Control::ComboBox1, Control::GroupBoxCpInfo}) {
        panel.setEnabled(c, true);
    }
}

bool OnBoardGuardRefuses(Session& s) {
    // A count of 0 is refused as well, with the same message.
    if (s.state.Mode != OnBoard || s.link.OnBoardCount == 1) return false;
    Alarm(s.panel);
    s.panel.showMessage("Find multiple devices!", "Warning!", MessageIcon::Warning);
    return true;
}

void QueryBootLoaderLimit(Session& s) {
    hid::OpenDevice* device = s.link.ActiveDevice.get();
    // Without a device, or when the request fails, BootLoaderLimit keeps its earlier value.
    if (device == nullptr) return;
    std::array<std::uint8_t, 5> report{};
    report[0] = 7;
    if (device->getFeature(report)) {
        // The device gives the last address below the limit, low byte first: FF then EF is EFFF,
        // so the limit becomes F000.
        s.state.BootLoaderLimit = static_cast<std::uint16_t>(report[2] * 256 + report[1] + 1);
    }
}

}  // namespace tq
