#include "image/calibration_journal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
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

// ReadEntry compares the first line with this text exactly, so changing it makes entries already
// on disk unreadable, and they are then skipped.
constexpr std::string_view kHeader = "tq26b41-flash calibration journal 1";
constexpr std::string_view kSuffix = ".journal";
constexpr std::uintmax_t kMaxEntrySize = 4096;

bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

std::string BlockText(const CpBlock& block) {
    std::string text;
    // The separator depends on text being non-empty, so bytes 0x0A and 0xFF give "0A FF", the form
    // ParseBlock takes back.
    for (std::uint8_t b : block) text += Format("%s%02X", text.empty() ? "" : " ", b);
    return text;
}

std::optional<CpBlock> ParseBlock(std::string_view text) {
    CpBlock block;
    std::istringstream in{std::string(text)};
    for (auto& b : block) {
        std::string pair;
        // Checking for exactly two hex digits keeps stoul from throwing and from accepting forms
        // such as "+5". The cast is needed because isxdigit is undefined for negative char values.
        if (!(in >> pair) || pair.size() != 2 || !std::all_of(pair.begin(), pair.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            }))
            return std::nullopt;
        b = static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16));
    }
    // A block with too many bytes is refused just like one with too few.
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

namespace fs = std::filesystem;

// The journal's folder holds, besides the entries, one empty file named after the last change
// of the backups' folder that was looked at for entries of older versions.
constexpr std::string_view kSeenPrefix = "flat-folder-";
constexpr std::string_view kSeenSuffix = ".seen";

struct JournalFiles {
    std::vector<fs::path> entries;
    std::vector<fs::path> seen;
};

JournalFiles ListJournal(const fs::path& journal) {
    JournalFiles files;
    std::error_code ec;
    for (fs::directory_iterator it(journal, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() == kSuffix) files.entries.push_back(path);
        if (path.extension() == kSeenSuffix) files.seen.push_back(path);
    }
    return files;
}

// A folder is noted as looked through only once its last change is this old: some systems
// keep a folder's time in whole seconds, and a file added in the same second as the look
// would leave it as it was.
constexpr auto kSettled = std::chrono::seconds(3);

// The marker's name for the folder's last change (any file made, renamed or removed in it
// changes it).
std::string SeenName(fs::file_time_type changed) {
    return std::string(kSeenPrefix) + std::to_string(changed.time_since_epoch().count()) +
           std::string(kSeenSuffix);
}

// Moves an entry into the journal's folder under a name not in use there.  An entry that
// another program moved first is gone from under it, which is what it wanted.
void MoveIntoJournal(const fs::path& entry, const fs::path& journal) {
    for (int n = 1; n < 1000; ++n) {
        fs::path name = entry.stem();
        if (n > 1) name += "-" + std::to_string(n);
        name += std::string(kSuffix);
        const fs::path to = journal / name;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(to, ec))) continue;
        fs::rename(entry, to, ec);
        return;
    }
}

// Moves the entries that older versions wrote beside the backups into the journal's folder,
// listing dir only when it has changed since it was last listed.  The change is taken before
// the listing: an entry written meanwhile makes the next init list the folder again.  True
// when an entry was moved.
bool TakeFlatEntries(const fs::path& dir, const fs::path& journal, const JournalFiles& files) {
    std::error_code ec;
    const fs::file_time_type changed = fs::last_write_time(dir, ec);
    if (ec) return false;
    const std::string seen = SeenName(changed);
    for (const fs::path& marker : files.seen)
        if (marker.filename() == seen) return false;
    bool moved = false;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != kSuffix) continue;
        std::error_code kind;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), kind))) continue;
        MoveIntoJournal(it->path(), journal);
        moved = true;
    }
    if (moved) {
        (void)SyncFolder(dir);
        (void)SyncFolder(journal);
    }
    if (!ec && fs::file_time_type::clock::now() - changed > kSettled) {
        const int reason = WriteNewPrivateFile(journal / seen, {});
        if (reason == 0 || reason == EEXIST) {
            for (const fs::path& marker : files.seen) fs::remove(marker, ec);
        }
    }
    return moved;
}

void ReadEntries(const std::vector<fs::path>& files, const std::string& serial,
                 std::vector<JournalEntry>& entries) {
    for (const fs::path& file : files) {
        auto entry = ReadEntry(file);
        if (entry && entry->serial == serial) entries.push_back(std::move(*entry));
    }
}

}  // namespace

std::filesystem::path CalibrationJournalFolder(const std::filesystem::path& dir) {
    return dir / "journal";
}

std::optional<std::filesystem::path> WriteJournalEntry(
    const std::filesystem::path& dir, std::string_view serial, const CpBlock& written,
    const CpBlock& original, const std::filesystem::path& backup, std::string* error) {
    const fs::path journal = CalibrationJournalFolder(dir);
    std::string why;
    if (!EnsurePrivateFolder(dir, &why) || !EnsurePrivateFolder(journal, &why)) {
        Fail(error, why);
        return std::nullopt;
    }
    const std::string text = std::string(kHeader) + "\nserial " + SafeSerial(serial) +
                             "\nwritten " + BlockText(written) + "\noriginal " +
                             BlockText(original) + "\nbackup " + backup.string() + "\n";
    const std::string stem = backup.stem().string();
    for (int n = 1; n < 1000; ++n) {
        const auto path = journal / PathOfUtf8(stem + (n == 1 ? "" : "-" + std::to_string(n)) +
                                               std::string(kSuffix));
        const int reason = WriteNewPrivateFile(path, text);
        if (reason == EEXIST) continue;
        if (reason != 0) {
            Fail(error,
                 Format("cannot write %s: %s", path.string().c_str(), std::strerror(reason)));
            return std::nullopt;
        }
        return path;
    }
    Fail(error, Format("cannot write a journal entry in %s: every name is in use",
                       journal.string().c_str()));
    return std::nullopt;
}

std::vector<JournalEntry> JournalEntriesFor(const std::filesystem::path& dir,
                                            std::string_view serial) {
    std::vector<JournalEntry> entries;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return entries;
    const std::string safe = SafeSerial(serial);
    const fs::path journal = CalibrationJournalFolder(dir);
    std::string why;
    if (EnsurePrivateFolder(journal, &why)) {
        JournalFiles files = ListJournal(journal);
        if (TakeFlatEntries(dir, journal, files)) files = ListJournal(journal);
        ReadEntries(files.entries, safe, entries);
    } else {
        // A journal folder that cannot be made or is not this user's alone: the entries are
        // read where they are, as older versions read them.
        ReadEntries(ListJournal(dir).entries, safe, entries);
        ReadEntries(ListJournal(journal).entries, safe, entries);
    }
    // The names begin with the date and time of the backup.
    std::sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
        return a.file.filename() < b.file.filename();
    });
    return entries;
}

bool RemoveJournalEntry(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) return false;
    return SyncFolder(file.parent_path());
}

JournalMatch MatchJournal(const CpBlock& chip, const JournalEntry& entry) {
    // Equality is decided first, so a chip holding either full block never reaches the tests for a
    // blank or partial one.
    if (chip == entry.written || chip == entry.original) return JournalMatch::Whole;
    if (IsBlankCalibration(chip) || IsPartOfCalibration(chip, entry.written) ||
        IsPartOfCalibration(chip, entry.original))
        return JournalMatch::Missing;
    return JournalMatch::Other;
}

}  // namespace tq
