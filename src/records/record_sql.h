#pragma once
// The SQL that both stores share: the schema's migrations, the column order of a record, and
// the statements of a query and of the yield.  Every value a user gives travels as a bound
// parameter; the statements hold only constant text and placeholders.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/run_record.h"

namespace tq::records::sql {

enum class Dialect { Sqlite, Postgres };

/// A statement and the text values of its placeholders, in order.
struct Statement {
    std::string text;
    std::vector<std::string> params;
};

using Rows = std::vector<std::vector<std::string>>;

/// Runs one statement and gives its rows; nullopt when it failed, the store having set the
/// caller's error (the store's name and the reason) already.
using RunStatement = std::function<std::optional<Rows>(const Statement&)>;

/// Appends value to statement.params and gives its placeholder ("?" or "$N").
std::string Bind(Dialect dialect, Statement& statement, std::string value);

/// " WHERE ..." for a validated filter (or ""), its values appended to statement.params.
std::string WhereClause(Dialect dialect, const RecordFilter& filter, Statement& statement);

/// WhereClause limited to the runs that reached a device (a device path or a device serial
/// recorded): the runs that yield and report count.  A run that found no device, or whose
/// file was refused before, reached no board.
std::string DeviceRunsWhereClause(Dialect dialect, const RecordFilter& filter,
                                  Statement& statement);

/// The statements that bring the schema from version i to i + 1, for i = 0, 1, ...; the
/// schema version after all of them is kSchemaVersion.
const std::vector<std::vector<std::string>>& Migrations(Dialect dialect);

/// The columns of a record after its id, in the order of RecordValues (without the log's two).
std::string RecordColumns();

/// The placeholders of RecordColumns, numbered from first (PostgreSQL); an empty run id goes
/// in as NULL.
std::string RecordPlaceholders(Dialect dialect, std::size_t first);

/// INSERT of one record with the values of RecordValues.  PostgreSQL: the run and its log
/// in one statement that gives back the new id.  SQLite: the run without its log (the last
/// two values), which LogInsertText adds under the last row id in the same transaction.  A
/// record whose run id the store holds already is not inserted (no id comes back, no row
/// changes): IdOfRunIdText finds the one stored.
std::string InsertText(Dialect dialect);

/// The id of the record with the run id of the one placeholder.
std::string IdOfRunIdText(Dialect dialect);

/// SQLite: the log of the run just inserted (its size, then its stored bytes), under the
/// run's row id.
std::string LogInsertText();

/// The record's values in the order of InsertText's placeholders: the run's (its run id
/// last), then the log's size and the log as PackLog stores it (bytes, not text); an empty
/// time is now.
std::vector<std::string> RecordValues(const RunRecord& record);

/// A log as the stores keep it: a zstd frame (level 1, with a checksum) of its bytes and its
/// size in bytes.  A verified download's log of tens of kilobytes, one line per request, shrinks to
/// a few, which is what an append writes.  Size -1: the bytes are the log as it was written
/// (logs stored before they were compressed, and a log the compressor could not take).
struct StoredLog {
    std::string bytes;
    std::int64_t size = -1;
};
StoredLog PackLog(std::string_view log);

/// The log back from its stored bytes and the text of its size ("" when the run has no
/// log); nullopt when the bytes are damaged.
std::optional<std::string> UnpackLog(std::string_view bytes, const std::string& sizeText);

/// The number of columns SelectedColumns names.
constexpr std::size_t kSelectedColumnCount = 31;

/// The columns a query selects, id first, in the order RecordFromRow reads them (the log
/// is not among them).
std::string SelectedColumns();

/// The same without the id (a table that keys its records otherwise selects its key first).
std::string SelectedColumnsAfterId();

/// A record from the text of its selected columns; its log is left empty.
RunRecord RecordFromRow(const std::vector<std::string>& row);

/// A record from a row of FindStatement, its log included; nullopt when the stored log is
/// damaged.
std::optional<RunRecord> RecordWithLogFromRow(const std::vector<std::string>& row);

/// Why a record's log could not be read back: its stored bytes are damaged.
std::string DamagedLogText(std::int64_t id);

/// The records that match a validated filter, newest first, at most limit (all when <= 0);
/// their logs are not read.
Statement QueryStatement(Dialect dialect, const RecordFilter& filter, int limit);

/// The record with this id: its selected columns, then its log's size and stored bytes.
Statement FindStatement(Dialect dialect, std::int64_t id);

/// Three expressions over a row of runs, for a select list, that tell its board (BoardRule
/// gives the order of the rules): board, the job's number, the product's serial or the
/// chip's calibration block as text (NULL for a run that is a board of its own); rule, the
/// rule it follows (0 to 3, as BoardRule::Kind); rule_job, the job it names ('' but for a
/// job's numbers).  board tells boards apart only within one rule and rule_job.  And the
/// run's attempt, for the boards of rule 3.
std::string BoardColumns();

/// The boards, and the boards with a passed run, of a group of one rule and rule_job over
/// rows with the columns of BoardColumns and passed.
std::string BoardCount();
std::string PassedBoardCount();

/// The rule of the columns rule and rule_job of BoardColumns.
BoardRule BoardRuleFromColumns(const std::string& kind, const std::string& job);

/// The yield of a validated filter: a row per checksum, day and board rule (checksum, day,
/// rule, its job, boards, passed boards, passes, failures).
Statement YieldStatement(Dialect dialect, const RecordFilter& filter);

/// The yield rows of YieldStatement's rows: each checksum and day once, the boards of its
/// rules added up (no board follows two rules) and the rules listed.
std::vector<YieldRow> YieldFromRows(const Rows& rows);

}  // namespace tq::records::sql
