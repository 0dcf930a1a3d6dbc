// The gang's closing table: a row for each member and, under the row of a member that failed,
// its failure line (the phase, the address and the reason, as its log ends; a result cut short
// in its column, whole) and, for a board left without its calibration block, the backup and
// the command that restores it.

#include <algorithm>
#include <sstream>

#include "app/reporting.h"
#include "cli/gang.h"
#include "cli/table.h"
#include "image/text_format.h"

namespace tq::cli {

namespace {

// The words laid out in lines of at most width characters (0: one line) as far as the words
// allow: the first line starts with first, the others with next; each line that goes on in
// the next ends in tail (" \\" for a command, which the shell reads as one line).
std::string Lay(const std::vector<std::string>& words, const std::string& first,
                const std::string& next, const std::string& tail, int width) {
    std::string out, line = first;
    bool empty = true;  // the line holds no word yet
    const auto limit = static_cast<std::size_t>(std::max(width, 0));
    for (const std::string& word : words) {
        const std::size_t wanted = ShownWidth(line) + (empty ? 0 : 1) + ShownWidth(word);
        if (!empty && width > 0 && wanted + ShownWidth(tail) > limit) {
            out += line + tail + "\n";
            line = next;
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    return out + line + "\n";
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// "Erase failed at F000: No Response!", as DescribeFailure words it; "" when nothing failed.
std::string FailureLine(const RunSummary& r) {
    if (r.failurePhase.empty() && r.failureReason.empty() && r.failureAddress < 0) return {};
    std::string line = r.failurePhase.empty() ? std::string("Failed") : r.failurePhase + " failed";
    if (r.failureAddress >= 0) line += Format(" at %04X", static_cast<unsigned>(r.failureAddress));
    return line + ": " + r.failureReason;
}

// The lines under a member's row, each starting with indent; row is the row as shown.
std::string Notes(const RunSummary& r, const std::string& row, const std::string& indent,
                  int width) {
    std::string out;
    if (const std::string failure = FailureLine(r); !failure.empty()) {
        out += Lay(Words(ShownText(failure)), indent, indent, "", width);
    } else if (r.exitCode != 0 && row.find(ShownText(r.result)) == std::string::npos) {
        // A member that failed before any device work says why in its result, which the
        // fitted column has shortened: whole, under the row.
        out += Lay(Words(ShownText(r.result)), indent, indent, "", width);
    }
    if (const auto& restore = r.calibrationRestore) {
        // The failure line may have said it already ("Calibration failed at FFC4: the
        // calibration block is missing").
        std::string reason;
        if (restore->reason != r.failureReason) {
            reason = ShownText(restore->reason) + ". ";
            if (reason[0] >= 'a' && reason[0] <= 'z') reason[0] -= 'a' - 'A';
        }
        // The backup's name is one word however wide: a name cut short names no file.
        std::vector<std::string> words = Words(reason + "Its backup:");
        words.push_back(ShownText(restore->backup));
        out += Lay(words, indent, indent, "", width);
        // An option stays on one line with its value.
        std::vector<std::string> command = {"Restore", "it", "with:"};
        for (const std::string& part : restore->command) command.push_back(ShownText(part));
        out += Lay(command, indent, indent + "    ", " \\", width);
    }
    return out;
}

}  // namespace

std::string GangTable(const std::vector<RunSummary>& runs, int width) {
    std::vector<TableColumn> columns = {
        {"#"}, {"DEVICE", 0, 8, true}, {"SERIAL", 0, 6}, {"RESULT", 0, 16}, {"TIME"}};
    // A job's boards: the number each one got.
    const bool numbered = std::any_of(
        runs.begin(), runs.end(), [](const RunSummary& r) { return r.serialNumber.has_value(); });
    if (numbered) columns.insert(columns.begin() + 3, {"NUMBER"});
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunSummary& r = runs[i];
        rows.push_back({std::to_string(i + 1), r.device ? ShownText(r.device->path) : "?",
                        r.device && !r.device->serial.empty() ? ShownText(r.device->serial) : "-",
                        ShownText(r.result), FormatElapsed(r.elapsedMs)});
        if (numbered)
            rows.back().insert(rows.back().begin() + 3,
                               r.serialNumber ? std::to_string(*r.serialNumber) : "-");
    }
    // The notes start under the device's column.
    const std::string indent(std::to_string(runs.size()).size() + 2, ' ');
    const std::string table = FitTable(columns, rows, width);
    std::string out;
    std::size_t at = 0;
    for (std::size_t line = 0; at < table.size(); ++line) {
        const std::size_t end = table.find('\n', at);
        const std::string row = table.substr(at, end - at + 1);
        out += row;
        at = end + 1;
        if (line > 0 && line <= runs.size()) out += Notes(runs[line - 1], row, indent, width);
    }
    return out;
}

}  // namespace tq::cli
