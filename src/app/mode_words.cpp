#include "app/mode_words.h"

namespace tq {

const char* ModeWord(int mode) {
    switch (mode) {
        case ExtDownload:
            return "ext";
        case BootLoader:
            return "bootloader";
        case OnBoard:
            return "onboard";
        default:
            return "";
    }
}

std::optional<DownloadMode> ModeOfWord(std::string_view word) {
    for (const DownloadMode mode : {ExtDownload, BootLoader, OnBoard}) {
        if (word == ModeWord(mode)) return mode;
    }
    return std::nullopt;
}

}  // namespace tq
