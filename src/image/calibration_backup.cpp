/*
 * Turns a 12-byte calibration block into a dated HEX file and reads such a file back. Writing goes
 * from the folder checks through the month folder and the HEX text to a file that must not exist
 * yet. Reading goes line by line through a strict record parser, gathers the bytes that fall in
 * the block's range and accepts the result only when it is complete and not blank. No state is
 * kept between calls; failures come back as an empty result, with the reason in the caller's
 * string.
 */
#include "image/calibration_backup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "image/hex_writer.h"
#include "image/text_format.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/time.h"

namespace tq {

namespace {

// 1 MiB, checked before the file is opened, so a wrongly chosen large file is not parsed.
constexpr std::uintmax_t kMaxBackupFileSize = 1 << 20;

// A null error is allowed and drops the text. Callers here ignore the false and return nullopt
// themselves.
bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One record of a backup, read strictly: every digit a hex digit, the count matching the line,
// the record checksum right.  A backup is programmed into the chip, so a damaged one is refused
// rather than read as well as it goes.
struct Record {
    std::uint16_t address = 0;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
};

// The shortest record has a colon and five bytes (count, two of address, type, checksum), hence 11
// characters.
std::optional<Record> ParseRecord(std::string_view line) {
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        const int hi = HexDigit(line[i]);
        const int lo = HexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    // The count covers the data bytes alone. A full block has count 0C, so 12 + 5 = 17 bytes are
    // expected.
    if (bytes.size() != std::size_t{bytes[0]} + 5) return std::nullopt;
    std::uint8_t sum = 0;
    // The checksum is summed too, so a sound record comes to 0 modulo 256: for ":00000001FF", 01 +
    // FF = 0x100, which is cut to 0.
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) return std::nullopt;
    Record r;
    r.address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    r.type = bytes[3];
    r.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return r;
}

}  // namespace

std::filesystem::path DefaultCalibrationBackupDir() {
    // Only an absolute XDG_STATE_HOME: a backup never lands beside the current folder.
    const std::filesystem::path base = UserFolderPath(UserFolder::State, true);
    // Joining onto an empty base would give a relative path; the empty result makes
    // WriteCalibrationBackup refuse instead.
    if (base.empty()) return {};
    return base / "tq26b41-flash" / "calibration";
}

std::string SafeSerial(std::string_view serial) {
    std::string safe;
    for (char c : serial) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        // Works byte by byte, so a character of several bytes becomes several underscores; "A/1"
        // becomes "A_1".
        safe += keep ? c : '_';
    }
    if (safe.empty()) safe = "noserial";
    if (safe.size() > 64) safe.resize(64);
    return safe;
}

std::string CalibrationBackupName(std::time_t when, std::string_view serial) {
    const std::tm utc = UtcTime(when);
    char stamp[32];
    // Every field has a fixed width, largest unit first, so names sort by time.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return std::string(stamp) + "-" + SafeSerial(serial) + ".hex";
}

std::filesystem::path CalibrationBackupFolder(const std::filesystem::path& dir, std::time_t when) {
    const std::tm utc = UtcTime(when);
    char month[16];
    std::strftime(month, sizeof month, "%Y-%m", &utc);
    return dir / month;
}

std::optional<std::filesystem::path> WriteCalibrationBackup(const std::filesystem::path& dir,
                                                            std::string_view serial,
                                                            const CpBlock& block,
                                                            std::string* error) {
    if (dir.empty()) {
        Fail(error,
             "no folder for the calibration backup (neither XDG_STATE_HOME nor HOME is set)");
        return std::nullopt;
    }
    // Filed by month: a station keeps every backup it ever made, and a folder of hundreds
    // of thousands of files is slow to list and to open files in.
    const std::time_t when = std::time(nullptr);
    // The folder and the file name share one clock reading, so they agree even at the turn of a
    // month.
    const std::filesystem::path folder = CalibrationBackupFolder(dir, when);
    std::string why;
    // The outer folder comes first because the month's folder lies inside it; why keeps the first
    // failure.
    if (!EnsurePrivateFolder(dir, &why) || !EnsurePrivateFolder(folder, &why)) {
        Fail(error, why);
        return std::nullopt;
    }
    Image image;
    image.fill(0xFF);
    std::copy(block.begin(), block.end(), image.begin() + kCpInfoAddress);
    const std::string text = HexText(image, kCpInfoAddress, block.size());

    const std::string name = CalibrationBackupName(when, serial);
    const std::string stem = name.substr(0, name.size() - 4);
    // Only a name in use moves on to the next number, "-2" to "-999"; any other failure ends the
    // attempt at once.
    for (int n = 1; n < 1000; ++n) {
        const auto path = folder / (n == 1 ? name : stem + "-" + std::to_string(n) + ".hex");
        // An earlier backup is never replaced, and a link planted under the name is refused.
        const int reason = WriteNewPrivateFile(path, text);
        if (reason == EEXIST) continue;
        if (reason != 0) {
            Fail(error,
                 Format("cannot write %s: %s", path.string().c_str(), std::strerror(reason)));
            return std::nullopt;
        }
        return path;
    }
    Fail(error,
         Format("cannot write a backup in %s: every name is in use", folder.string().c_str()));
    return std::nullopt;
}

std::optional<CpBlock> ReadCalibrationBackup(const std::filesystem::path& path,
                                             std::string* error) {
    const std::string name = path.string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        Fail(error, name + ": not found, or not a regular file");
        return std::nullopt;
    }
    if (std::filesystem::file_size(path, ec) > kMaxBackupFileSize || ec) {
        Fail(error, name + ": too large for a calibration backup");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(error, name + ": cannot be read");
        return std::nullopt;
    }
    CpBlock block;
    block.fill(0xFF);
    // Kept apart from the values, since FF can be a real data byte and could not mark a missing
    // one.
    std::array<bool, 12> present{};
    std::string line;
    int number = 0;
    bool ended = false;
    while (!ended && std::getline(in, line)) {
        ++number;
        // Binary mode leaves the CR of a CRLF line end in place, and ParseRecord would refuse it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto record = ParseRecord(line);
        // Only data (0) and end (1) records pass. Extended address records are refused, so the
        // 16-bit address is the whole address.
        if (!record || record->type > 1) {
            Fail(error, Format("%s: line %d is not a valid data record", name.c_str(), number));
            return std::nullopt;
        }
        if (record->type == 1) {
            ended = true;
            continue;
        }
        for (std::size_t k = 0; k < record->data.size(); ++k) {
            // Wider than the record's address, so a record running past 0xFFFF does not wrap to
            // low addresses. Bytes outside the block are skipped, and a repeated address takes the
            // later value.
            const std::uint32_t a = record->address + k;
            if (a < kCpInfoAddress || a >= kCpInfoAddress + block.size()) continue;
            block[a - kCpInfoAddress] = record->data[k];
            present[a - kCpInfoAddress] = true;
        }
    }
    // The end of the file also stops getline; bad() singles out a real read error.
    if (in.bad()) {
        Fail(error, name + ": cannot be read");
        return std::nullopt;
    }
    if (!std::all_of(present.begin(), present.end(), [](bool p) { return p; })) {
        Fail(error, name + ": does not hold all 12 bytes of FFC4 ~ FFCF");
        return std::nullopt;
    }
    if (IsBlankCalibration(block)) {
        Fail(error, name + ": the calibration block in it is blank (FF x 12)");
        return std::nullopt;
    }
    return block;
}

bool IsBlankCalibration(const CpBlock& block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// Bytes may differ only towards FF: with 12 34 in whole, FF 34 is a part, but 13 34 is not. Equal
// blocks give false.
bool IsPartOfCalibration(const CpBlock& block, const CpBlock& whole) {
    for (std::size_t i = 0; i < block.size(); ++i)
        if (block[i] != whole[i] && block[i] != 0xFF) return false;
    return block != whole;
}

}  // namespace tq
