#include "records/record_store.h"

#include <cstdlib>

#include "records/postgres_store.h"
#include "records/redaction.h"
#include "records/sqlite_store.h"

namespace tq::records {

namespace {

constexpr const char* kMask = "***";

struct UrlParts {
    std::size_t userInfoStart = std::string::npos;  ///< after "://"
    std::size_t at = std::string::npos;             ///< the '@' that ends the user part
    std::size_t passwordStart = std::string::npos;  ///< after the ':' of "user:password"
    std::size_t query = std::string::npos;          ///< the '?' that starts the parameters
};

UrlParts SplitUrl(const std::string& location) {
    UrlParts parts;
    const auto scheme = location.find("://");
    if (!IsPostgresUrl(location) || scheme == std::string::npos) return parts;
    parts.userInfoStart = scheme + 3;
    parts.query = location.find('?', parts.userInfoStart);
    // The last '@' before the parameters: a password written with a raw '@' stays covered.
    const std::size_t end = parts.query == std::string::npos ? location.size() : parts.query;
    const std::size_t at = location.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < parts.userInfoStart) return parts;
    parts.at = at;
    const std::size_t colon = location.find(':', parts.userInfoStart);
    if (colon != std::string::npos && colon < at) parts.passwordStart = colon + 1;
    return parts;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex = text.substr(i + 1, 2);
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

/// [start, end) of each "password=" parameter value after the '?'.
std::vector<std::pair<std::size_t, std::size_t>> PasswordParameters(const std::string& location,
                                                                    std::size_t query) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (query == std::string::npos) return ranges;
    std::size_t pos = query + 1;
    while (pos <= location.size()) {
        std::size_t end = location.find('&', pos);
        if (end == std::string::npos) end = location.size();
        constexpr std::string_view kKey = "password=";
        if (std::string_view(location).substr(pos, kKey.size()) == kKey)
            ranges.emplace_back(pos + kKey.size(), end);
        pos = end + 1;
    }
    return ranges;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

}  // namespace

std::filesystem::path DefaultRecordsPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != '\0')
        return std::filesystem::path(data) / "tq26b41-flash" / "records.sqlite3";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".local" / "share" / "tq26b41-flash" /
               "records.sqlite3";
    return {};
}

bool IsPostgresUrl(const std::string& location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::vector<std::string> UrlPasswords(const std::string& location) {
    std::vector<std::string> passwords;
    const UrlParts parts = SplitUrl(location);
    auto add = [&](std::size_t start, std::size_t end) {
        if (start >= end) return;
        const std::string raw = location.substr(start, end - start);
        passwords.push_back(raw);
        if (const std::string decoded = PercentDecoded(raw); decoded != raw)
            passwords.push_back(decoded);
    };
    if (parts.passwordStart != std::string::npos) add(parts.passwordStart, parts.at);
    for (const auto& [start, end] : PasswordParameters(location, parts.query)) add(start, end);
    return passwords;
}

std::string RedactedStoreName(const std::string& location) {
    const UrlParts parts = SplitUrl(location);
    if (parts.userInfoStart == std::string::npos) return location;
    std::string out = location;
    // Masked from the back, so that the earlier positions stay valid.
    const auto parameters = PasswordParameters(location, parts.query);
    for (auto it = parameters.rbegin(); it != parameters.rend(); ++it)
        out.replace(it->first, it->second - it->first, kMask);
    if (parts.passwordStart != std::string::npos)
        out.replace(parts.passwordStart, parts.at - parts.passwordStart, kMask);
    return out;
}

std::string ScrubSecrets(std::string message, const std::string& location) {
    if (!IsPostgresUrl(location)) return message;
    const std::string redacted = RedactedStoreName(location);
    if (redacted == location) return message;
    ReplaceAll(message, location, redacted);
    for (const std::string& password : UrlPasswords(location)) ReplaceAll(message, password, kMask);
    return message;
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, std::string* error) {
    if (IsPostgresUrl(location)) return OpenPostgresStore(location, error);
    return OpenSqliteStore(location, error);
}

std::unique_ptr<RecordStore> OpenRecordStoreForReading(const std::string& location,
                                                       std::string* error) {
    if (IsPostgresUrl(location)) return OpenPostgresStore(location, error);
    return OpenSqliteStoreForReading(location, error);
}

std::optional<std::int64_t> AppendRecord(const std::string& location, const RunRecord& record,
                                         std::string* error) {
    const auto store = OpenRecordStore(location, error);
    if (!store) return std::nullopt;
    return store->append(record, error);
}

}  // namespace tq::records
