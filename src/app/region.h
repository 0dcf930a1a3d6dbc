#pragma once

#include "app/app_context.h"

namespace tq {

/// The region of a mode: 0x8000 bytes from 0x8000 for EXT-Download and for no mode,
/// 0x7400 bytes (below the boot loader) for BootLoader and On Board.
Region RegionForMode(int modeIndex);

/// The length of the region from 0x8000 up to the boot loader (BootLoader and On Board).
inline constexpr std::int32_t kBelowBootLoader = 0x7400;

/// Sets FlashRegion from the selected mode and reports the mode in effect to the panel.
void SelectRegionForMode(AppContext& session);

}  // namespace tq
