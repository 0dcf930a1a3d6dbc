#pragma once
// STUBS, to be removed: the core operations that the window calls but that have not landed
// yet.  Each forwards to nothing or does the least the window needs to be tried; the window
// calls these names only through this header, so that replacing a stub by the real
// operation is a one-line change in form.cpp.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/session.h"

namespace tq::gui::pending {

std::optional<std::pair<std::size_t, std::size_t>> FindDuplicateIds(
    const std::vector<DeviceEntry>& table);
std::string DuplicateMessage(const std::vector<DeviceEntry>& table,
                             std::pair<std::size_t, std::size_t> rows);
void OfferDefaultFile(Session& session, const std::vector<std::string>& arguments);
void AttachController(Session& session);
void HidCtrlDeviceChange(Session& session);
void ComboBox1Change(Session& session);
void ButtonDownloadClick(Session& session);
void BitBtnReadClick(Session& session);
void BitBtnFlashTestClick(Session& session);
void BitBtnRestartClick(Session& session);
void BitBtnConnectClick(Session& session);
void EditCpLdo18Change(Session& session);

}  // namespace tq::gui::pending
