#pragma once
// The operator's settings that the tool does not ship: today the On Board unlock key, the
// 56-byte value that product devices check before they switch into download mode.  It comes
// from the environment or from the user's settings file and is never logged or shown.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

/// Bytes 1..7 of the eight unlock rows.
constexpr std::size_t kUnlockKeySize = 56;

/// The environment variable that holds the key as 112 hexadecimal digits.
constexpr const char* kUnlockKeyVariable = "TQ26B41_UNLOCK_KEY";

/// The user's settings file: $XDG_CONFIG_HOME/tq26b41-flash/settings.toml, or
/// ~/.config/tq26b41-flash/settings.toml.  Empty when neither variable is set.
std::filesystem::path SettingsFilePath();

/// Where the key can be set, for messages ("set TQ26B41_UNLOCK_KEY ... or unlock_key in ...").
std::string UnlockKeyHelp();

/// 112 hexadecimal digits (white space, ':' and '-' between them ignored) as 56 bytes.
/// Empty, with *error set, for anything else; the error never repeats the digits.
std::vector<std::uint8_t> ParseUnlockKey(std::string_view text, std::string* error);

/// The key from TQ26B41_UNLOCK_KEY, else from the string `unlock_key` of the settings file.
/// Empty when none is configured (error left empty) or when the one found is malformed or
/// the file cannot be read (error says which source and why).
std::vector<std::uint8_t> LoadUnlockKey(std::string* error);

/// The same with the settings file given (for tests and a --settings option).
std::vector<std::uint8_t> LoadUnlockKey(const std::filesystem::path& settingsFile,
                                        std::string* error);

}  // namespace tq
