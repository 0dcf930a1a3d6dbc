#include "app/settings.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/reporting.h"
#include "image/input_file.h"
#include "image/text_format.h"
#include "platform/folders.h"

namespace tq {

namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// The result -1 stands for no digit, since 0 is a valid value. The letters follow on from 9: 'b'
// is 1 past 'a' and gives 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A settings file is a few lines; anything larger is not one.
constexpr std::uint64_t kMaxSettingsFileBytes = 1024 * 1024;

}  // namespace

// Pure ASCII returns at once even when it is not TOML, so a syntax error in such text is first met
// by the caller's own parse. Other text is parsed twice, here as the ASCII copy and later as it
// stands.
std::optional<TomlTextFault> FindUnsafeTomlCharacter(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the parser skips a BOM
    // Where char is signed, bytes from 0x80 up are negative and would pass as ASCII without the
    // cast.
    auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (std::all_of(text.begin(), text.end(), ascii)) return std::nullopt;
    // In UTF-8 the bytes after the first of a character have the top bits 10. For C3 A9 the mask
    // gives C0 and then 80, so the pair counts as one character.
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };

    // A copy with one '?' for each character that is not ASCII has the same lines and
    // columns, and TOML allows '?' only where such a character may stand, in strings and
    // comments.  Where the copy does not parse, the text itself never reaches the parser.
    std::string copy;
    copy.reserve(text.size());
    for (char c : text) {
        if (ascii(c)) {
            copy += c;
        } else if (!continuation(c)) {
            copy += '?';
        }
    }
    try {
        (void)toml::parse(copy);
    } catch (const toml::parse_error& e) {
        return TomlTextFault{e.source().begin.line, e.source().begin.column,
                             std::string(e.description())};
    }

    // Within a string the parser asks only after a line-ending backslash, as it skips the
    // white space that follows.  An odd run of backslashes ends in one that escapes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The scan does not track strings or comments, so a backslash in a comment is treated like
        // one in a string.
        if (text[i] != '\\') continue;
        const std::size_t end = text.find_first_not_of('\\', i);
        if (end == std::string_view::npos) break;
        const std::size_t run = end - i;
        // Resumes at the last backslash of the run, so that ++i leaves the run. Stepping by one
        // instead would see the second half of an escaped pair as a run of its own.
        i = end - 1;
        // Two backslashes are one escaped backslash and escape nothing after them; of three, the
        // last is still free to escape the line end.
        if (run % 2 == 0) continue;
        std::size_t next = text.find_first_not_of(" \t", i + 1);
        // Anything but a line break here means an ordinary escape such as \t, after which no white
        // space is skipped.
        if (next == std::string_view::npos || (text[next] != '\r' && text[next] != '\n')) continue;
        // Blank lines belong to the skipped white space too, so the character found may stand
        // several lines below the backslash.
        next = text.find_first_not_of(" \t\r\n", next);
        if (next == std::string_view::npos || ascii(text[next])) continue;
        const std::size_t lineStart = text.rfind('\n', next) + 1;  // npos + 1 == 0
        TomlTextFault fault{1, 1, "a character that is not ASCII after a line-ending backslash"};
        fault.line +=
            static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + lineStart, '\n'));
        fault.column +=
            static_cast<std::uint32_t>(std::count_if(text.begin() + lineStart, text.begin() + next,
                                                     [&](char c) { return !continuation(c); }));
        return fault;
    }
    return std::nullopt;
}

std::filesystem::path SettingsFilePath() {
    const std::filesystem::path config = UserFolderPath(UserFolder::Config);
    return config.empty() ? config : config / "tq26b41-flash" / "settings.toml";
}

std::string UnlockKeyHelp() {
    return std::string("set ") + kUnlockKeyVariable + " (112 hex digits) or unlock_key in " +
           (SettingsFilePath().empty() ? std::string("~/.config/tq26b41-flash/settings.toml")
                                       : SettingsFilePath().string());
}

std::vector<std::uint8_t> ParseUnlockKey(std::string_view text, std::string* error) {
    std::vector<std::uint8_t> key;
    key.reserve(kUnlockKeySize);
    // The first digit of a pair waits here for its second; -1 means that none is waiting.
    int high = -1;
    for (char c : text) {
        // Separators may also fall inside a pair: "3 f" still gives 0x3F.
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
    // The size alone would not catch an odd count: 113 digits make 56 bytes and leave one digit
    // waiting. Since success needs 56 bytes, callers can take an empty result as failure.
    if (high >= 0 || key.size() != kUnlockKeySize) {
        SetError(error, "the unlock key must be 112 hexadecimal digits (56 bytes)");
        return {};
    }
    return key;
}

std::vector<std::uint8_t> ParseSettingsUnlockKey(std::string_view text, const std::string& source,
                                                 std::string* error) {
    // Cleared first, so that an empty key with an empty error can only mean that the text sets
    // none.
    SetError(error, {});
    auto notToml = [&](std::uint32_t line, std::uint32_t column) {
        // Only where, never what: the message of the parser may quote the text.
        SetError(error, source + ": not valid TOML (line " + std::to_string(line) + ", column " +
                            std::to_string(column) + ")");
        return std::vector<std::uint8_t>{};
    };
    if (const auto fault = FindUnsafeTomlCharacter(text))
        return notToml(fault->line, fault->column);
    try {
        const toml::table settings = toml::parse(text, source);
        const auto value = settings["unlock_key"].value<std::string>();
        // value() is empty both for a missing key and for one of another type; contains() tells
        // them apart, and only the second is an error.
        if (!value) {
            if (settings.contains("unlock_key"))
                SetError(error, source + ": unlock_key must be a string");
            return {};
        }
        std::string why;
        auto key = ParseUnlockKey(*value, &why);
        if (key.empty()) SetError(error, source + ": " + why);
        return key;
    } catch (const toml::parse_error& e) {
        return notToml(e.source().begin.line, e.source().begin.column);
    }
}

namespace {

// The settings file's text and its mode, read once through one descriptor (so the mode is
// that of the text read); false with *error when it cannot be read.
bool ReadSettingsText(const std::string& name, std::string& text, unsigned& mode,
                      std::string* error) {
    std::string why;
    const InputFile file = OpenInputFile(name, kMaxSettingsFileBytes, &why);
    std::optional<unsigned> permissions;
    if (!file.isOpen() || !ReadInputFile(file, kMaxSettingsFileBytes, text, &why) ||
        !(permissions = file.permissions())) {
        SetError(error, name + ": cannot read the settings file: " + why);
        return false;
    }
    mode = *permissions;
    return true;
}

}  // namespace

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
    const std::string name = settingsFile.string();
    std::string text;
    unsigned mode = 0;
    if (!ReadSettingsText(name, text, mode, error)) return {};
    auto key = ParseSettingsUnlockKey(text, name, error);
    // A secret that others can read is no secret: refused, as ssh refuses such a private key.
    if (!key.empty() && (mode & 077) != 0) {
        SetError(error, Format("%s holds the unlock key but can be read by others (mode %04o): "
                               "run chmod 600 %s",
                               name.c_str(), mode, name.c_str()));
        return {};
    }
    return key;
}

std::vector<std::uint8_t> LoadUnlockKey(std::string* error) {
    return LoadUnlockKey(SettingsFilePath(), error);
}

std::optional<RecordSettings> ParseSettingsRecordSettings(std::string_view text,
                                                          const std::string& source,
                                                          std::string* error) {
    SetError(error, {});
    const std::string shown = ShownText(source);
    auto at = [&](std::uint32_t line, const std::string& what) {
        return Format("%s:%u: %s", shown.c_str(), line, what.c_str());
    };
    // Only where, never what: the message of the parser may quote the text (the key).
    auto notToml = [&](std::uint32_t line, std::uint32_t column) {
        SetError(error, at(line, "not valid TOML (column " + std::to_string(column) + ")"));
        return std::nullopt;
    };
    if (const auto fault = FindUnsafeTomlCharacter(text))
        return notToml(fault->line, fault->column);
    toml::table settings;
    try {
        settings = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        return notToml(e.source().begin.line, e.source().begin.column);
    }
    RecordSettings result;
    const std::pair<std::string_view, std::string*> fields[] = {
        {"records", &result.records},
        {"station", &result.station},
        {"operator", &result.operatorName},
        {"unlock_key", nullptr},  // read by LoadUnlockKey, never kept here
    };
    // Every problem with its line, in line order: a key the tool does not know (a typing
    // error would silently leave its default in force), a value that is no string, a name of
    // a file that would end at a NUL byte.
    std::vector<std::pair<std::uint32_t, std::string>> problems;
    for (const auto& [key, node] : settings) {
        // Clang 14 takes no structured binding into a lambda: the name goes in as a copy.
        const std::string_view name = key.str();
        const auto field = std::find_if(std::begin(fields), std::end(fields),
                                        [name](const auto& f) { return f.first == name; });
        const std::uint32_t line = key.source().begin.line;
        if (field == std::end(fields)) {
            problems.emplace_back(line, node.is_table()
                                            ? "unknown table [" + ShownText(key.str()) + "]"
                                            : "unknown key '" + ShownText(key.str()) + "'");
            continue;
        }
        if (!node.is_string()) {
            problems.emplace_back(line, "'" + std::string(field->first) + "' must be a string");
            continue;
        }
        const std::string& value = node.as_string()->get();
        if (field->first == "records" && value.find('\0') != std::string::npos) {
            problems.emplace_back(line, "'records' holds a NUL byte, which no file name can");
            continue;
        }
        if (field->second != nullptr) *field->second = value;
    }
    if (!problems.empty()) {
        std::stable_sort(problems.begin(), problems.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string lines;
        for (const auto& [line, what] : problems)
            lines += (lines.empty() ? "" : "\n") + at(line, what);
        SetError(error, lines);
        return std::nullopt;
    }
    return result;
}

std::optional<RecordSettings> LoadRecordSettings(const std::filesystem::path& settingsFile,
                                                 std::string* error) {
    SetError(error, {});
    std::error_code ec;
    if (settingsFile.empty() || !std::filesystem::exists(settingsFile, ec)) return RecordSettings{};
    const std::string name = settingsFile.string();
    std::string text;
    unsigned mode = 0;
    if (!ReadSettingsText(name, text, mode, error)) return std::nullopt;
    auto settings = ParseSettingsRecordSettings(text, name, error);
    // A database password that others can read is no secret, as for the unlock key.
    if (settings && UrlHoldsPassword(settings->records) && (mode & 077) != 0) {
        SetError(error, Format("%s holds a database password in records but can be read by others "
                               "(mode %04o): run chmod 600 %s, or keep the password in ~/.pgpass",
                               name.c_str(), mode, name.c_str()));
        return std::nullopt;
    }
    return settings;
}

bool UrlHoldsPassword(std::string_view url) {
    const std::size_t scheme = url.find("://");
    // A plain file path has no "://" and so cannot carry a password.
    if (scheme == std::string_view::npos) return false;
    const std::string_view rest = url.substr(scheme + 3);
    // The authority ends at the first '/', '?' or '#', or with the text when there is none, so an
    // '@' in the path or query is not taken for the end of the user part.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last '@' is used, so one inside the password stays left of the split. Only that left
    // part is searched for ':': user:word@host is caught, while the port in user@host:5432 is not
    // mistaken for a password.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos)
        return true;
    // The text is matched anywhere after the '?', so a longer name that ends in password=, such as
    // sslpassword=, counts as well.
    const std::size_t query = rest.find('?');
    return query != std::string_view::npos &&
           rest.substr(query).find("password=") != std::string_view::npos;
}

std::optional<RecordSettings> LoadRecordSettings(std::string* error) {
    return LoadRecordSettings(SettingsFilePath(), error);
}

}  // namespace tq
