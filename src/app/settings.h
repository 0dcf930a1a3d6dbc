#pragma once
// The operator's settings that the tool does not ship: the On Board unlock key, the 56-byte
// value that product devices check before they switch into download mode (it comes from the
// environment or from the user's settings file and is never logged or shown), and where and
// under which station name the production records go.

#include <cstdint>
#include <filesystem>
#include <optional>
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

/// Where a TOML text holds a character that must not reach the TOML parser, and why.
struct TomlTextFault {
    std::uint32_t line = 0;    ///< 1-based
    std::uint32_t column = 0;  ///< 1-based, in characters
    std::string reason;
};

/// The first character that is not ASCII at a place where the TOML parser would ask whether
/// it is white space, an answer the parser's lookup gets wrong for some characters (its
/// behaviour is then undefined).  It asks outside strings and comments, where TOML allows
/// no such character anyway, and in a multi-line basic string in the white space after a
/// line-ending backslash; a text with a character that is not ASCII first after a backslash
/// that ends a line is refused, in whatever context.  Pure ASCII text is never refused.
/// Both TOML readers (this one and the device list) check their text with it first.
std::optional<TomlTextFault> FindUnsafeTomlCharacter(std::string_view text);

/// The key from the string `unlock_key` of settings text (TOML); source names the text in
/// error messages.  Empty with error left empty when the text sets no key; empty with error
/// set when the text is not TOML or the key is not a string or malformed.  The environment
/// is not consulted.
std::vector<std::uint8_t> ParseSettingsUnlockKey(std::string_view text, const std::string& source,
                                                 std::string* error);

/// The settings of the production records, each "" when not set.
struct RecordSettings {
    std::string records;       ///< `records`: a SQLite file or a postgresql:// URL
    std::string station;       ///< `station`: this station's name in the records
    std::string operatorName;  ///< `operator`: who works at it
};

/// The strings `records`, `station` and `operator` of settings text (TOML), read strictly:
/// source names the text in error messages.  nullopt with *error, one "SOURCE:LINE: problem"
/// line for each problem, when the text is not TOML, holds a key other than these and
/// `unlock_key` (a table too), a value of them that is not a string, or a NUL byte in
/// `records` (a file's name).  The unlock key itself is LoadUnlockKey's.
std::optional<RecordSettings> ParseSettingsRecordSettings(std::string_view text,
                                                          const std::string& source,
                                                          std::string* error);

/// The same from the settings file: all empty when it does not exist; nullopt with *error
/// when it cannot be read or is malformed.  Every program reads the settings through this
/// first, so that a wrong settings file stops it (exit status 2) before it does anything.
std::optional<RecordSettings> LoadRecordSettings(const std::filesystem::path& settingsFile,
                                                 std::string* error);

/// The same from the user's settings file (SettingsFilePath()).
std::optional<RecordSettings> LoadRecordSettings(std::string* error);

/// Whether a database URL carries a password (user:password@ or a password= parameter).  A
/// settings file whose records URL does is refused while others can read it.
bool UrlHoldsPassword(std::string_view url);

}  // namespace tq
