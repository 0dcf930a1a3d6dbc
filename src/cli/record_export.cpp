#include "cli/record_export.h"

#include <algorithm>
#include <cstdio>

#include "cli/json_summary.h"
#include "cli/run_fields.h"
#include "image/text_format.h"

namespace tq::cli {

namespace {

using records::RunRecord;
using records::YieldRow;

/// Rows of cells as a table: columns padded to their widest cell, two spaces apart.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

/// A cell of the table on one line: line breaks and tabs shown as spaces, other control
/// characters escaped (a record holds what a station, a device or a file said).
std::string Cell(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return ShownText(text);
}

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : Cell(text);
}

}  // namespace

std::string CsvField(std::string_view text) {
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
    return CsvField(shown);
}

std::string RecordsCsv(const std::vector<RunRecord>& runs) {
    std::string out = CsvHeader(RecordFields(RunRecord{})) + "\r\n";
    for (const auto& run : runs) out += CsvRow(RecordFields(run)) + "\r\n";
    return out;
}

std::string RecordsJson(const std::vector<RunRecord>& runs) {
    std::string out = "[";
    for (std::size_t r = 0; r < runs.size(); ++r)
        out += (r > 0 ? ",\n  " : "\n  ") + JsonObject(RecordFields(runs[r]));
    return out + (runs.empty() ? "]\n" : "\n]\n");
}

std::string RecordsTable(const std::vector<RunRecord>& runs) {
    std::vector<std::vector<std::string>> rows = {{"ID", "TIME (UTC)", "STATION", "COMMAND", "MODE",
                                                   "SERIAL", "CHECKSUM", "RESULT", "VERIFIED"}};
    for (const auto& r : runs) {
        rows.push_back({std::to_string(r.id), Cell(r.timeUtc), OrDash(r.station), OrDash(r.command),
                        OrDash(r.mode), OrDash(r.deviceSerial), OrDash(r.imageChecksum),
                        OrDash(r.resultText), r.verified ? "yes" : "no"});
    }
    return Table(rows);
}

std::string YieldPercent(const YieldRow& row) {
    if (row.boards <= 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f",
                  100.0 * static_cast<double>(row.passedBoards) / static_cast<double>(row.boards));
    return text;
}

std::string YieldCsv(const std::vector<YieldRow>& rows) {
    std::string out = "image_checksum,day,boards,passed_boards,passes,failures,yield_percent\r\n";
    for (const auto& y : rows) {
        out += CsvTextField(y.imageChecksum) + "," + CsvTextField(y.day) + "," +
               std::to_string(y.boards) + "," + std::to_string(y.passedBoards) + "," +
               std::to_string(y.passes) + "," + std::to_string(y.failures) + "," + YieldPercent(y) +
               "\r\n";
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
               ", \"yield_percent\": " + (percent == "-" ? "null" : percent) + "}";
    }
    return out + (rows.empty() ? "]\n" : "\n]\n");
}

std::string YieldTable(const std::vector<YieldRow>& rows) {
    std::vector<std::vector<std::string>> cells = {
        {"CHECKSUM", "DAY (UTC)", "BOARDS", "PASSED", "PASSES", "FAILURES", "YIELD %"}};
    for (const auto& y : rows) {
        cells.push_back({OrDash(y.imageChecksum), Cell(y.day), std::to_string(y.boards),
                         std::to_string(y.passedBoards), std::to_string(y.passes),
                         std::to_string(y.failures), YieldPercent(y)});
    }
    return Table(cells);
}

}  // namespace tq::cli
