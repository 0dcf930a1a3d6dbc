// STUBS, to be removed as the real operations land (see pending_core.h).

#include "gui/pending_core.h"

#include "app/region.h"
#include "app/reporting.h"

namespace tq::gui::pending {

std::optional<std::pair<std::size_t, std::size_t>> FindDuplicateIds(
    const std::vector<DeviceEntry>&) {
    return std::nullopt;
}

std::string DuplicateMessage(const std::vector<DeviceEntry>&, std::pair<std::size_t, std::size_t>) {
    return {};
}

void OfferDefaultFile(Session&, const std::vector<std::string>&) {}

void AttachController(Session&) {}

void HidCtrlDeviceChange(Session& session) {
    if (session.pump.terminating() || !session.state.FormReady) return;
    session.panel.setCaption("TQ26B41 Flash Download App...0, []...0.00");
    ShowResult(session.panel, "No Device.", Colour::Gray, true);
    for (Control c :
         {Control::StaticTextDevicePlugIn, Control::ButtonDownload, Control::CheckBoxI2CMode,
          Control::CheckBoxVerifyOnly, Control::CheckBoxVerify, Control::CheckBoxClearParameter,
          Control::BitBtnFlashTest, Control::BitBtnRestart, Control::BitBtnConnect,
          Control::BitBtnRead})
        session.panel.setEnabled(c, false);
}

void ComboBox1Change(Session& session) {
    HidCtrlDeviceChange(session);
    SelectRegionForMode(session);
}

void ButtonDownloadClick(Session&) {}
void BitBtnReadClick(Session&) {}
void BitBtnFlashTestClick(Session&) {}
void BitBtnRestartClick(Session&) {}
void BitBtnConnectClick(Session&) {}
void EditCpLdo18Change(Session&) {}

}  // namespace tq::gui::pending
