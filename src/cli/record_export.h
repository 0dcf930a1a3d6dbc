#pragma once
// Production records as the history command prints them: a table for people, RFC 4180 CSV
// and JSON for scripts.  CSV and JSON hold every field but the log; JSON exactly as stored,
// CSV with a text cell's control characters escaped and a text cell that a spreadsheet would
// take for a formula made text.  The table shows control characters escaped.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/run_record.h"

namespace tq::cli {

/// One CSV field: quoted (quotes doubled) when it holds a comma, a quote, CR or LF.
std::string CsvField(std::string_view text);

/// A text cell: control characters escaped but for line breaks and tabs (ShownText), a ' put
/// before a leading =, +, -, @, tab or CR so that a spreadsheet shows it as text, then CsvField.
std::string CsvTextField(std::string_view text);

/// A header row and one row per record, each line ending in CRLF; numbers (the columns JSON
/// writes bare) as they are, the other cells through CsvTextField.
std::string RecordsCsv(const std::vector<records::RunRecord>& runs);

/// A JSON array of one object per record, with a trailing newline.
std::string RecordsJson(const std::vector<records::RunRecord>& runs);

/// RecordsCsv or RecordsJson one record at a time, for an export of every record: the text
/// goes to out as it comes (the CSV header or the array's opening with the first record, or
/// at finish when there is none), byte for byte what those give for the same records.  Each
/// returns false once out has failed.
class RecordsStream {
  public:
    enum class Form { Csv, Json };
    RecordsStream(Form form, std::function<bool(std::string_view)> out)
        : form_(form), out_(std::move(out)) {}

    bool add(const records::RunRecord& run);
    bool finish();

  private:
    Form form_;
    std::function<bool(std::string_view)> out_;
    std::size_t count_ = 0;
};

/// The latest records as a table: id, time, station, command, mode, serial, checksum,
/// result, verified; fitted into width (0: every column whole, the time as stored).
std::string RecordsTable(const std::vector<records::RunRecord>& runs, int width = 0);

/// Passed boards as a percentage of the boards, "-" when there are none ("97.5").
std::string YieldPercent(const records::YieldRow& row);

std::string YieldCsv(const std::vector<records::YieldRow>& rows);
std::string YieldJson(const std::vector<records::YieldRow>& rows);
std::string YieldTable(const std::vector<records::YieldRow>& rows, int width = 0);

}  // namespace tq::cli
