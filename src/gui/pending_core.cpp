// STUBS, to be removed as the real operations land (see pending_core.h).

#include "gui/pending_core.h"

namespace tq::gui::pending {

void ButtonDownloadClick(Session&) {}
void BitBtnReadClick(Session&) {}
void BitBtnFlashTestClick(Session&) {}
void BitBtnRestartClick(Session&) {}
void BitBtnConnectClick(Session&) {}
void EditCpLdo18Change(Session&) {}

}  // namespace tq::gui::pending
