#pragma once

#include "app/app_context.h"

namespace tq {

/// The region of a mode: 0x8000 bytes from 0x8000 for EXT-Download and for no mode,
/// 0x7400 bytes (below the boot loader) for BootLoader and On Board.
Region RegionForMode(int modeIndex);

/// Sets FlashRegion from the selected mode and shows GroupBoxCpInfo in EXT-Download mode only.
void SelectRegionForMode(AppContext& session);

}  // namespace tq
