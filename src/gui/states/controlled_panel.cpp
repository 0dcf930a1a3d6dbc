#include "gui/states/controlled_panel.h"

#include <initializer_list>

#include "app/reporting.h"
#include "flash/init.h"

namespace tq::gui {

namespace {

void SetControls(ControlledPanel& panel, std::initializer_list<Control> controls, bool enabled) {
    for (Control c : controls) panel.setEnabled(c, enabled);
}

}  // namespace

void ControlledPanel::showMode(DownloadMode mode) {
    selectMode(mode);
}

void ControlledPanel::modeInEffect(DownloadMode mode) {
    setVisible(Control::GroupBoxCpInfo, mode == ExtDownload);
}

void ControlledPanel::commandStarted(CommandKind kind) {
    // Restart and Connect are short: they lock nothing.
    if (kind == CommandKind::Restart || kind == CommandKind::Connect) return;
    // The lock-out set; Abort and Clear Result stay usable.
    SetControls(
        *this,
        {Control::ButtonDownload, Control::BitBtnRead, Control::CheckBoxI2CMode,
         Control::CheckBoxVerifyOnly, Control::CheckBoxVerify, Control::CheckBoxClearParameter,
         Control::BitBtnFlashTest, Control::BitBtnRestart, Control::BitBtnConnect,
         Control::CheckBoxShowDetail, Control::ComboBox1, Control::GroupBoxCpInfo},
        false);
    // The log follows the command from here.
    setFocus(Control::RichEdit1);
}

void ControlledPanel::commandEnded(CommandKind kind, DownloadMode mode) {
    const bool onBoard = mode == OnBoard;
    switch (kind) {
        case CommandKind::Download:
        case CommandKind::Read:
            // Flash Test and Connect only outside On Board mode, Clear Parameter only in it,
            // whether a device is present or not; the focus goes back to Download.
            SetControls(*this,
                        {Control::ButtonDownload, Control::BitBtnRead, Control::CheckBoxI2CMode,
                         Control::CheckBoxVerifyOnly, Control::CheckBoxVerify,
                         Control::BitBtnRestart, Control::CheckBoxShowDetail},
                        true);
            setEnabled(Control::BitBtnFlashTest, !onBoard);
            setEnabled(Control::BitBtnConnect, !onBoard);
            setEnabled(Control::CheckBoxClearParameter, onBoard);
            setEnabled(Control::ComboBox1, true);
            setEnabled(Control::GroupBoxCpInfo, true);
            setFocus(Control::ButtonDownload);
            return;
        case CommandKind::FlashTest:
            // Its own list: Flash Test and Connect in every mode, and no focus change.
            SetControls(*this,
                        {Control::ButtonDownload, Control::BitBtnRead, Control::CheckBoxI2CMode,
                         Control::CheckBoxVerifyOnly, Control::CheckBoxVerify},
                        true);
            setEnabled(Control::CheckBoxClearParameter, onBoard);
            SetControls(*this,
                        {Control::BitBtnFlashTest, Control::BitBtnRestart, Control::BitBtnConnect,
                         Control::CheckBoxShowDetail, Control::ComboBox1, Control::GroupBoxCpInfo},
                        true);
            return;
        case CommandKind::Restart:
        case CommandKind::Connect:
            return;
    }
}

void ControlledPanel::deviceReady(DownloadMode mode, bool commandRunning) {
    setEnabled(Control::StaticTextDevicePlugIn, true);
    // During a command the lock-out set stays as the command left it; its end restores the
    // controls.
    if (commandRunning) return;
    SetControls(*this,
                {Control::ButtonDownload, Control::CheckBoxI2CMode, Control::CheckBoxVerifyOnly,
                 Control::CheckBoxVerify, Control::BitBtnRead, Control::BitBtnRestart},
                true);
    const bool onBoard = mode == OnBoard;
    setEnabled(Control::BitBtnFlashTest, !onBoard);
    setEnabled(Control::BitBtnConnect, !onBoard);
    setEnabled(Control::CheckBoxClearParameter, onBoard);
    focusIfActive(Control::ButtonDownload);
}

void ControlledPanel::deviceGone() {
    SetControls(*this,
                {Control::StaticTextDevicePlugIn, Control::ButtonDownload, Control::CheckBoxI2CMode,
                 Control::CheckBoxVerifyOnly, Control::CheckBoxVerify,
                 Control::CheckBoxClearParameter, Control::BitBtnFlashTest, Control::BitBtnRestart,
                 Control::BitBtnConnect, Control::BitBtnRead},
                false);
}

void ControlledPanel::showElapsed(std::optional<std::uint32_t> ms) {
    setText(Control::LabelTime, ms ? FormatElapsed(*ms) : std::string("Running..."));
}

void ControlledPanel::showDefaultFile(const std::string& file, const std::string& checksum) {
    setText(Control::PanelDefaultFileName, "File: " + file + "\nChecksum: " + checksum);
    setVisible(Control::PanelDefaultFileName, true);
}

void ControlledPanel::showCalibration(const CpBlock& block) {
    setText(Control::LabelCpInfo, HexBytes(block.data(), 7) + "\n" + HexBytes(block.data() + 7, 5));
    const unsigned code = block[7];
    setText(Control::LabelMcuLdo18, Format("LDO-1.8 (%02X) = %.3f V", code, code * 0.014));
}

void ControlledPanel::ldoEdited() {
    const auto code = LdoTrimCode(text(Control::EditCpLdo18));
    if (code) {
        setTag(Control::EditCpLdo18, *code);
        setText(Control::LabelCpLdo18, Format("%02X", static_cast<unsigned>(*code)));
    } else {
        setTag(Control::EditCpLdo18, kNoLdoTrimCode);
        setText(Control::LabelCpLdo18, "FF");
    }
}

}  // namespace tq::gui
