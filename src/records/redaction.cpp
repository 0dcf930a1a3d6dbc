#include "records/redaction.h"

#include <algorithm>
#include <cctype>

#include "records/record_store.h"

namespace tq::records {

namespace {

constexpr const char* kMask = "***";

bool EndsField(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '"' || c == '\'';
}

/// Masks the password of the URL whose "://" is at scheme; the position after the URL's
/// user part (or scheme + 3 when it has none).
std::size_t MaskUserInfo(std::string& text, std::size_t scheme) {
    const std::size_t start = scheme + 3;
    // The user part ends at the last '@' before the parameters, so that a password written
    // with a raw '@' (or '/') stays covered; a URL in a message ends at white space or a
    // quote.
    std::size_t end = start;
    while (end < text.size() && text[end] != '?' && text[end] != '#' && !EndsField(text[end]))
        ++end;
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return start;
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon >= at) return at + 1;
    text.replace(colon + 1, at - colon - 1, kMask);
    return colon + 1 + std::char_traits<char>::length(kMask) + 1;
}

/// Masks the value of the "password=" at key; the position after it.
std::size_t MaskPasswordValue(std::string& text, std::size_t key) {
    const std::size_t start = key + std::char_traits<char>::length("password=");
    // Masked already (a store's name in a message): what follows is the message's own.
    if (text.compare(start, std::char_traits<char>::length(kMask), kMask) == 0)
        return start + std::char_traits<char>::length(kMask);
    std::size_t end = start;
    if (end < text.size() && (text[end] == '\'' || text[end] == '"')) {
        // A quoted value of a connection string, its quote escaped with a backslash.
        const char quote = text[end++];
        while (end < text.size() && text[end] != quote) end += text[end] == '\\' ? 2 : 1;
        end = std::min(end + 1, text.size());
    } else {
        while (end < text.size() && text[end] != '&' && !EndsField(text[end])) ++end;
    }
    if (end == start) return start;
    text.replace(start, end - start, kMask);
    return start + std::char_traits<char>::length(kMask);
}

}  // namespace

bool IsPostgresUrl(const std::string& location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string MaskPasswords(std::string text) {
    for (std::size_t pos = text.find("://"); pos != std::string::npos; pos = text.find("://", pos))
        pos = MaskUserInfo(text, pos);
    for (std::size_t pos = text.find("password="); pos != std::string::npos;
         pos = text.find("password=", pos)) {
        const char before = pos == 0 ? ' ' : text[pos - 1];
        if (pos == 0 || before == '?' || before == '&' ||
            std::isspace(static_cast<unsigned char>(before)) != 0) {
            pos = MaskPasswordValue(text, pos);
        } else {
            pos += 1;
        }
    }
    return text;
}

std::string RedactedStoreName(const std::string& location) {
    return IsPostgresUrl(location) ? MaskPasswords(location) : location;
}

std::string ScrubSecrets(std::string message, const std::string& location) {
    if (!IsPostgresUrl(location)) return message;
    // The location whole first: a password with white space in it would end its field early.
    const std::string redacted = RedactedStoreName(location);
    for (std::size_t pos = message.find(location); pos != std::string::npos;
         pos = message.find(location, pos + redacted.size()))
        message.replace(pos, location.size(), redacted);
    return MaskPasswords(std::move(message));
}

}  // namespace tq::records
