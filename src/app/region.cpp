#include "app/region.h"

namespace tq {

Region RegionForMode(int modeIndex) {
    switch (modeIndex) {
        case ExtDownload:
            return {0x8000, 0x8000, 4096, "(EXT) Write to Flash..."};
        case BootLoader:
            // 0x7400 bytes from 0x8000 end at 0xF3FF, where EXT-Download reaches 0xFFFF.
            return {0x7400, 0x8000, 4096, "(BL) Write to Flash..."};
        case OnBoard:
            return {0x7400, 0x8000, 4096, "(OB) Write to Flash..."};
        default:
            return {0x8000, 0x8000, 4096, "(EXT) Write to Flash..."};
    }
}

void SelectRegionForMode(AppContext& session) {
    const DownloadMode mode = session.state.Mode;
    session.state.FlashRegion = RegionForMode(mode);
    session.panel.modeInEffect(mode);
}

}  // namespace tq
