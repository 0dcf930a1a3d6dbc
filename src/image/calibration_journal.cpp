#include "image/calibration_journal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "image/calibration_backup.h"
#include "image/hex_writer.h"
#include "image/text_format.h"
#include "platform/arguments.h"
#include "platform/files.h"

namespace tq {

namespace {

constexpr std::string_view kHeader = "tq26b41-flash calibration journal 1";
constexpr std::string_view kSuffix = ".journal";
constexpr std::uintmax_t kMaxEntrySize = 4096;

bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

std::string BlockText(const CpBlock& block) {
    std::string text;
    for (std::uint8_t b : block) text += Format("%s%02X", text.empty() ? "" : " ", b);
    return text;
}

std::optional<CpBlock> ParseBlock(std::string_view text) {
    CpBlock block;
    std::istringstream in{std::string(text)};
    for (auto& b : block) {
        std::string pair;
        if (!(in >> pair) || pair.size() != 2 || !std::all_of(pair.begin(), pair.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            }))
            return std::nullopt;
        b = static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16));
    }
    std::string more;
    if (in >> more) return std::nullopt;
    return block;
}

// An entry is read only when every line is there and well formed: the program that wrote it
// synced it whole before the erase it guards was sent.
std::optional<JournalEntry> ReadEntry(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)) ||
        std::filesystem::file_size(file, ec) > kMaxEntrySize || ec)
        return std::nullopt;
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return std::nullopt;
    JournalEntry entry;
    entry.file = file;
    bool haveSerial = false, haveWritten = false, haveOriginal = false, haveBackup = false;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        if (key == "serial") {
            entry.serial = value;
            haveSerial = true;
        } else if (key == "written" || key == "original") {
            const auto block = ParseBlock(value);
            if (!block) return std::nullopt;
            (key == "written" ? entry.written : entry.original) = *block;
            (key == "written" ? haveWritten : haveOriginal) = true;
        } else if (key == "backup") {
            entry.backup = PathOfUtf8(value);  // written as UTF-8
            haveBackup = !value.empty();
        }
    }
    if (!haveSerial || !haveWritten || !haveOriginal || !haveBackup) return std::nullopt;
    return entry;
}

}  // namespace

std::optional<std::filesystem::path> WriteJournalEntry(
    const std::filesystem::path& dir, std::string_view serial, const CpBlock& written,
    const CpBlock& original, const std::filesystem::path& backup, std::string* error) {
    std::string why;
    if (!EnsurePrivateFolder(dir, &why)) {
        Fail(error, why);
        return std::nullopt;
    }
    const std::string text = std::string(kHeader) + "\nserial " + SafeSerial(serial) +
                             "\nwritten " + BlockText(written) + "\noriginal " +
                             BlockText(original) + "\nbackup " + backup.string() + "\n";
    const std::string stem = backup.stem().string();
    for (int n = 1; n < 1000; ++n) {
        const auto path =
            dir / PathOfUtf8(stem + (n == 1 ? "" : "-" + std::to_string(n)) + std::string(kSuffix));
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
         Format("cannot write a journal entry in %s: every name is in use", dir.string().c_str()));
    return std::nullopt;
}

std::vector<JournalEntry> JournalEntriesFor(const std::filesystem::path& dir,
                                            std::string_view serial) {
    std::vector<JournalEntry> entries;
    std::error_code ec;
    if (dir.empty()) return entries;
    const std::string safe = SafeSerial(serial);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != kSuffix) continue;
        auto entry = ReadEntry(it->path());
        if (entry && entry->serial == safe) entries.push_back(std::move(*entry));
    }
    // The names begin with the date and time of the backup.
    std::sort(entries.begin(), entries.end(),
              [](const JournalEntry& a, const JournalEntry& b) { return a.file < b.file; });
    return entries;
}

bool RemoveJournalEntry(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) return false;
    return SyncFolder(file.parent_path());
}

JournalMatch MatchJournal(const CpBlock& chip, const JournalEntry& entry) {
    if (chip == entry.written || chip == entry.original) return JournalMatch::Whole;
    if (IsBlankCalibration(chip) || IsPartOfCalibration(chip, entry.written) ||
        IsPartOfCalibration(chip, entry.original))
        return JournalMatch::Missing;
    return JournalMatch::Other;
}

}  // namespace tq
