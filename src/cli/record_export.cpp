#include "cli/record_export.h"

#include <algorithm>
#include <cstdio>

#include "cli/json_summary.h"
#include "cli/run_fields.h"
#include "cli/table.h"
#include "cli/terminal_panel.h"
#include "image/text_format.h"

namespace tq::cli {

namespace {

using records::RunRecord;
using records::YieldRow;

/// A cell of the table on one line: line breaks and tabs shown as spaces, other control
/// characters escaped (a record holds what a station, a device or a file said).
std::string Cell(std::string text) {
    // Done before ShownText so that breaks and tabs become plain spaces instead of reaching its
    // escaping; a break left in a cell would split the table row.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return ShownText(text);
}

// A dash keeps an empty cell visible, so the row does not look as if its values had moved one
// column over.
std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : Cell(text);
}

/// "Line 1 #1234": the job and the board's number, "-" for a run of neither.
std::string JobCell(const RunRecord& r) {
    std::string cell = Cell(r.job);
    if (r.serialNumber) cell += (cell.empty() ? "#" : " #") + std::to_string(*r.serialNumber);
    return cell.empty() ? "-" : cell;
}

}  // namespace

std::string CsvField(std::string_view text) {
    // A field without a comma, quote or line break is written as it is; otherwise it is wrapped in
    // quotes and inner quotes are doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CsvTextField(std::string_view text) {
    std::string shown = ShownText(text, TextLines::Many);
    // A spreadsheet takes a cell that begins like this for a formula; the quote makes it
    // text (tab and CR too, which some take as the formula's start).
    if (!shown.empty() && std::string_view("=+-@\t\r").find(shown.front()) != std::string::npos)
        shown.insert(0, 1, '\'');
    // Quoting comes last so that the apostrophe lands inside the quotes: =1,2 becomes '=1,2 and
    // then "'=1,2".
    return CsvField(shown);
}

bool RecordsStream::add(const RunRecord& run) {
    std::string text;
    if (form_ == Form::Csv) {
        if (count_ == 0) text = CsvHeader(RecordFields(RunRecord{})) + "\r\n";
        text += CsvRow(RecordFields(run)) + "\r\n";
    } else {
        text = (count_ == 0 ? "[\n  " : ",\n  ") + JsonObject(RecordFields(run));
    }
    ++count_;
    return out_(text);
}

bool RecordsStream::finish() {
    if (form_ == Form::Csv)
        return count_ > 0 || out_(CsvHeader(RecordFields(RunRecord{})) + "\r\n");
    return out_(count_ == 0 ? "[]\n" : "\n]\n");
}

namespace {

std::string Exported(RecordsStream::Form form, const std::vector<RunRecord>& runs) {
    std::string out;
    RecordsStream stream(form, [&out](std::string_view text) {
        out += text;
        return true;
    });
    for (const auto& run : runs) stream.add(run);
    stream.finish();
    return out;
}

}  // namespace

std::string RecordsCsv(const std::vector<RunRecord>& runs) {
    return Exported(RecordsStream::Form::Csv, runs);
}

std::string RecordsJson(const std::vector<RunRecord>& runs) {
    return Exported(RecordsStream::Form::Json, runs);
}

std::string RecordsTable(const std::vector<RunRecord>& runs, int width) {
    // Without a limit, every column as stored; else the time to the second, and what matters
    // least (whether it was verified, the mode, the command, the station, then the job and its
    // number) goes first.  The job's column is there only when a run belongs to a job; a
    // shortened one keeps the number, its end.
    const bool jobs = std::any_of(runs.begin(), runs.end(), [](const RunRecord& r) {
        return !r.job.empty() || r.serialNumber.has_value();
    });
    std::vector<TableColumn> columns = {
        {"ID"},           {"TIME (UTC)"}, {"STATION", 4, 8}, {"COMMAND", 5, 0},  {"MODE", 6, 0},
        {"SERIAL", 0, 8}, {"CHECKSUM"},   {"RESULT", 0, 14}, {"VERIFIED", 7, 0},
    };
    if (jobs) columns.insert(columns.begin() + 6, {"JOB #", 3, 8, true});
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : runs) {
        std::string time = Cell(r.timeUtc);
        if (width > 0 && time.size() >= 19 && time[10] == 'T')
            time = time.substr(0, 10) + " " + time.substr(11, 8);
        rows.push_back({std::to_string(r.id), time, OrDash(r.station), OrDash(r.command),
                        OrDash(r.mode), OrDash(r.deviceSerial), OrDash(r.imageChecksum),
                        OrDash(r.resultText), r.verified ? "yes" : "no"});
        if (jobs) rows.back().insert(rows.back().begin() + 6, JobCell(r));
    }
    return FitTable(columns, rows, width);
}

std::string YieldPercent(const YieldRow& row) {
    // Avoids a division by zero; the dash also tells YieldJson that there is no figure.
    if (row.boards <= 0) return "-";
    char text[16];
    // One decimal, rounded: 47 of 48 boards give 97.9, and 2999 of 3000 give 100.0, so 100.0 alone
    // does not show that every board passed.
    std::snprintf(text, sizeof text, "%.1f",
                  100.0 * static_cast<double>(row.passedBoards) / static_cast<double>(row.boards));
    return text;
}

std::string YieldCsv(const std::vector<YieldRow>& rows) {
    std::string out =
        "image_checksum,day,boards,passed_boards,passes,failures,yield_percent,boards_by\r\n";
    for (const auto& y : rows) {
        out += CsvTextField(y.imageChecksum) + "," + CsvTextField(y.day) + "," +
               std::to_string(y.boards) + "," + std::to_string(y.passedBoards) + "," +
               std::to_string(y.passes) + "," + std::to_string(y.failures) + "," + YieldPercent(y) +
               "," + CsvTextField(records::BoardRulesText(y.boardRules)) + "\r\n";
    }
    return out;
}

std::string YieldJson(const std::vector<YieldRow>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const YieldRow& y = rows[i];
        const std::string percent = YieldPercent(y);
        out += std::string(i > 0 ? "," : "") +
               "\n  {\"image_checksum\": " + JsonString(y.imageChecksum) +
               ", \"day\": " + JsonString(y.day) + ", \"boards\": " + std::to_string(y.boards) +
               ", \"passed_boards\": " + std::to_string(y.passedBoards) +
               ", \"passes\": " + std::to_string(y.passes) +
               ", \"failures\": " + std::to_string(y.failures) +
               ", \"yield_percent\": " + (percent == "-" ? "null" : percent) +
               ", \"boards_by\": " + JsonString(records::BoardRulesText(y.boardRules)) + "}";
    }
    return out + (rows.empty() ? "]\n" : "\n]\n");
}

std::string YieldTable(const std::vector<YieldRow>& rows, int width) {
    const std::vector<TableColumn> columns = {
        {"CHECKSUM"},     {"DAY (UTC)"},      {"BOARDS"},  {"PASSED"},
        {"PASSES", 2, 0}, {"FAILURES", 1, 0}, {"YIELD %"},
    };
    std::vector<std::vector<std::string>> cells;
    for (const auto& y : rows) {
        cells.push_back({OrDash(y.imageChecksum), Cell(y.day), std::to_string(y.boards),
                         std::to_string(y.passedBoards), std::to_string(y.passes),
                         std::to_string(y.failures), YieldPercent(y)});
    }
    // How the boards were told apart, over every row: a line under the table.
    std::vector<records::BoardRule> rules;
    for (const auto& y : rows)
        for (const auto& rule : y.boardRules) records::AddBoardRule(rules, rule);
    // One line for each way, broken at spaces to the table's width (whole with --wide).
    std::string told;
    for (const auto& rule : rules) {
        const std::string text = Cell(records::BoardRulesText({rule}));
        if (width == 0) {
            told += text + "\n";
            continue;
        }
        for (const auto& [begin, end] : WrapLine(text, width))
            told += text.substr(begin, end - begin) + "\n";
    }
    return FitTable(columns, cells, width) + told;
}

}  // namespace tq::cli
