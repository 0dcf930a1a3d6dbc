#pragma once
// The SQL that both stores share: the schema's migrations, the column order of a record, and
// the statements of a query and of the yield.  Every value a user gives travels as a bound
// parameter; the statements hold only constant text and placeholders.

#include <string>
#include <vector>

#include "records/run_record.h"

namespace tq::records::sql {

enum class Dialect { Sqlite, Postgres };

/// A statement and the text values of its placeholders, in order.
struct Statement {
    std::string text;
    std::vector<std::string> params;
};

/// The statements that bring the schema from version i to i + 1, for i = 0, 1, ...; the
/// schema version after all of them is kSchemaVersion.
const std::vector<std::vector<std::string>>& Migrations(Dialect dialect);

/// INSERT of one record with the values of RecordValues.  PostgreSQL: the run and its log
/// in one statement that gives back the new id.  SQLite: the run without its log (the last
/// value), which LogInsertText adds under the last row id in the same transaction.
std::string InsertText(Dialect dialect);

/// SQLite: the log of the run just inserted (its id, then the log).
std::string LogInsertText();

/// The record's values in the order of InsertText's placeholders, the log last; an empty
/// time is now.
std::vector<std::string> RecordValues(const RunRecord& record);

/// The columns a query selects, id first, in the order RecordFromRow reads them (the log
/// is not among them).
std::string SelectedColumns();

/// A record from the text of its selected columns, and of its log when the row has one more.
RunRecord RecordFromRow(const std::vector<std::string>& row);

/// The records that match a validated filter, newest first, at most limit (all when <= 0);
/// their logs are not read.
Statement QueryStatement(Dialect dialect, const RecordFilter& filter, int limit);

/// The record with this id, its log included.
Statement FindStatement(Dialect dialect, std::int64_t id);

/// The yield rows (checksum, day, boards, passed boards, passes, failures) of a validated
/// filter.
Statement YieldStatement(Dialect dialect, const RecordFilter& filter);

/// A yield row from the text of its columns.
YieldRow YieldFromRow(const std::vector<std::string>& row);

}  // namespace tq::records::sql
