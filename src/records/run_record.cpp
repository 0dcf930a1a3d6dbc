/*
 * Turns user-written bounds and serial numbers into checked values, and makes the ids, times and
 * board-rule texts that go with records. Parsing goes through one path: ParseTimeBound reads fixed
 * positions with Digits, and ValidateFilter reuses it and ParseSerialNumber, putting the field's
 * name before their message. Times come out of both UtcText and ParseTimeBound in one 24-character
 * form, so for four-digit years comparing the texts compares the times. The functions share no
 * state, and a caller that wants no message passes a null error.
 */
#include "records/run_record.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tq::records {

namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

/// The number in text[pos, pos + n) when it is n decimal digits; -1 otherwise.
int Digits(std::string_view text, std::size_t pos, std::size_t n) {
    // A field that runs past the end gives -1 like a non-digit does, so callers may ask for
    // positions before they have checked the text's length.
    if (pos + n > text.size()) return -1;
    int value = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// The binary search relies on rules already being in this order, so a vector filled by other means
// must be sorted the same way first.
void AddBoardRule(std::vector<BoardRule>& rules, BoardRule rule) {
    // By kind, then job by its bytes, in both stores alike.
    auto before = [](const BoardRule& a, const BoardRule& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.job < b.job;
    };
    const auto at = std::lower_bound(rules.begin(), rules.end(), rule, before);
    // lower_bound gives the first rule not ordered before the new one, so an equal rule can only
    // stand there. The end check must come first, since end() can't be dereferenced.
    if (at == rules.end() || !(*at == rule)) rules.insert(at, std::move(rule));
}

std::string BoardRulesText(const std::vector<BoardRule>& rules) {
    std::vector<std::string> parts;
    // Repeats are dropped by their finished text: two JobNumber rules for different jobs both
    // stay, while two EachRun rules give one part.
    auto add = [&](std::string part) {
        if (std::find(parts.begin(), parts.end(), part) == parts.end())
            parts.push_back(std::move(part));
    };
    for (const BoardRule& rule : rules) {
        switch (rule.kind) {
            case BoardRule::Kind::JobNumber:
                add("boards by serial number of job " + rule.job);
                break;
            case BoardRule::Kind::ProductSerial:
                add("boards by the product's own serial");
                break;
            case BoardRule::Kind::CalibrationBlock:
                add("boards by their calibration block: chips with equal blocks count once");
                break;
            case BoardRule::Kind::EachRun:
                add("each run a board of its own where nothing told the boards apart");
                break;
        }
    }
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

std::string NewRunId() {
    // Each call draws from the system's random source: the members of a gang make theirs at
    // once on their own threads.
    std::random_device source;
    // Four 32-bit draws fill the 16 bytes, lowest byte of each word first.
    std::uint8_t bytes[16];
    for (std::size_t i = 0; i < sizeof bytes; i += 4) {
        const std::uint32_t word = source();
        for (std::size_t k = 0; k < 4; ++k)
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    // The mask keeps the low four random bits and sets the high four: 0xAB becomes 0x4B, so the
    // third group of the text starts with 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    // 32 hexadecimal digits, 4 hyphens and the terminating null.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string UtcText(std::chrono::sys_time<std::chrono::milliseconds> at) {
    using namespace std::chrono;
    // floor rounds towards the past, so a time before 1970 still leaves a time of day from 00:00
    // up: -1 ms falls on 1969-12-31 at 23:59:59.999.
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string NowUtcText() {
    return UtcText(
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

std::optional<std::string> ParseTimeBound(std::string_view text, bool endOfDay,
                                          std::string* error) {
    auto refuse = [&]() -> std::optional<std::string> {
        SetError(error, "\"" + std::string(text) +
                            "\" is not a UTC date or time: use YYYY-MM-DD, "
                            "YYYY-MM-DDTHH:MM:SSZ or YYYY-MM-DDTHH:MM:SS.mmmZ");
        return std::nullopt;
    };
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || year < 0 || month < 0 || day < 0)
        return refuse();
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // The digits alone would let through a month 13 or a 30 February; ok() knows month lengths and
    // leap years.
    if (!date.ok()) return refuse();
    const std::string datePart(text.substr(0, 10));
    // endOfDay matters only here; a bound that carries its own time is kept as given.
    if (text.size() == 10) return datePart + (endOfDay ? "T23:59:59.999Z" : "T00:00:00.000Z");

    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2),
              second = Digits(text, 17, 2);
    // Second 60 is refused, so a leap second can't be given as a bound.
    if (text.size() < 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return refuse();
    std::string millis = "000";
    // The exact length of 24 rules out trailing text and any fraction that isn't three digits.
    if (text.size() == 24 && text[19] == '.' && Digits(text, 20, 3) >= 0 && text[23] == 'Z') {
        millis = std::string(text.substr(20, 3));
    } else if (!(text.size() == 20 && text[19] == 'Z')) {
        return refuse();
    }
    // A missing fraction is filled in: "2026-12-16T13:05:01Z" becomes "2026-12-16T13:05:01.000Z".
    return std::string(text.substr(0, 19)) + "." + millis + "Z";
}

std::optional<std::uint64_t> ParseSerialNumber(std::string_view text, std::string* error) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // Parsing stops at the first non-digit, so "12a" leaves stop short of end and is refused; a
    // number too large for 64 bits comes back as a fault.
    const auto [stop, fault] = std::from_chars(text.data(), end, value);
    // from_chars would take a leading '-' for a signed type only, never a '+' or a space.
    if (text.empty() || fault != std::errc() || stop != end || value > kLargestSerialNumber) {
        SetError(error, "\"" + std::string(text) +
                            "\" is not a serial number: a whole number from 0 to " +
                            std::to_string(kLargestSerialNumber));
        return std::nullopt;
    }
    return value;
}

// Stops at the first bad field, in the order since, until, result, number. The parsed values are
// dropped and filter stays as written, so whoever needs the full form of a bound must parse it
// again.
bool ValidateFilter(const RecordFilter& filter, std::string* error) {
    std::string why;
    if (!filter.since.empty() && !ParseTimeBound(filter.since, false, &why)) {
        SetError(error, "since: " + why);
        return false;
    }
    if (!filter.until.empty() && !ParseTimeBound(filter.until, true, &why)) {
        SetError(error, "until: " + why);
        return false;
    }
    if (!filter.result.empty() && filter.result != "ok" && filter.result != "fail") {
        SetError(error, "result: \"" + filter.result + "\" is neither ok nor fail");
        return false;
    }
    if (!filter.number.empty() && !ParseSerialNumber(filter.number, &why)) {
        SetError(error, "number: " + why);
        return false;
    }
    return true;
}

}  // namespace tq::records
