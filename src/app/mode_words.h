#pragma once
// The words that name the modes on the command line, in the device list and in a job file.

#include <optional>
#include <string_view>

#include "image/image_types.h"

namespace tq {

/// "ext", "bootloader" or "onboard"; "" for no mode.
const char* ModeWord(int mode);

/// The mode a word names; nullopt for any other word ("" included).
std::optional<DownloadMode> ModeOfWord(std::string_view word);

}  // namespace tq
