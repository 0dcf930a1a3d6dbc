#include "app/settings.h"

#include <toml++/toml.h>
#include <cstdlib>
#include <system_error>

namespace tq {

namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::filesystem::path SettingsFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != '\0')
        return std::filesystem::path(config) / "tq26b41-flash" / "settings.toml";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".config" / "tq26b41-flash" / "settings.toml";
    }
    return {};
}

std::string UnlockKeyHelp() {
    return std::string("set ") + kUnlockKeyVariable + " (112 hex digits) or unlock_key in " +
           (SettingsFilePath().empty() ? std::string("~/.config/tq26b41-flash/settings.toml")
                                       : SettingsFilePath().string());
}

std::vector<std::uint8_t> ParseUnlockKey(std::string_view text, std::string* error) {
    std::vector<std::uint8_t> key;
    key.reserve(kUnlockKeySize);
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':' || c == '-') continue;
        const int d = HexDigit(c);
        if (d < 0) {
            SetError(error, "the unlock key holds a character that is not a hexadecimal digit");
            return {};
        }
        if (high < 0) {
            high = d;
        } else {
            key.push_back(static_cast<std::uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0 || key.size() != kUnlockKeySize) {
        SetError(error, "the unlock key must be 112 hexadecimal digits (56 bytes)");
        return {};
    }
    return key;
}

std::vector<std::uint8_t> LoadUnlockKey(const std::filesystem::path& settingsFile,
                                        std::string* error) {
    SetError(error, {});
    if (const char* env = std::getenv(kUnlockKeyVariable); env != nullptr && *env != '\0') {
        std::string why;
        auto key = ParseUnlockKey(env, &why);
        if (key.empty()) SetError(error, std::string(kUnlockKeyVariable) + ": " + why);
        return key;
    }
    std::error_code ec;
    if (settingsFile.empty() || !std::filesystem::exists(settingsFile, ec)) return {};
    try {
        const toml::table settings = toml::parse_file(settingsFile.string());
        const auto value = settings["unlock_key"].value<std::string>();
        if (!value) {
            if (settings.contains("unlock_key"))
                SetError(error, settingsFile.string() + ": unlock_key must be a string");
            return {};
        }
        std::string why;
        auto key = ParseUnlockKey(*value, &why);
        if (key.empty()) SetError(error, settingsFile.string() + ": " + why);
        return key;
    } catch (const toml::parse_error& e) {
        // Only where, never what: the message of the parser may quote the file's text.
        SetError(error, settingsFile.string() + ": not valid TOML (line " +
                            std::to_string(e.source().begin.line) + ", column " +
                            std::to_string(e.source().begin.column) + ")");
        return {};
    }
}

std::vector<std::uint8_t> LoadUnlockKey(std::string* error) {
    return LoadUnlockKey(SettingsFilePath(), error);
}

}  // namespace tq
