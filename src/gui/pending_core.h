#pragma once
// STUBS, to be removed: the core operations that the window calls but that have not landed
// yet.  Each forwards to nothing or does the least the window needs to be tried; the window
// calls these names only through this header, so that replacing a stub by the real
// operation is a one-line change in form.cpp.

#include "app/session.h"

namespace tq::gui::pending {

void ButtonDownloadClick(Session& session);
void BitBtnReadClick(Session& session);
void BitBtnFlashTestClick(Session& session);
void BitBtnRestartClick(Session& session);
void BitBtnConnectClick(Session& session);
void EditCpLdo18Change(Session& session);

}  // namespace tq::gui::pending
