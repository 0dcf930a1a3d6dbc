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

/// INSERT of one record (its values from RecordValues) that gives back the new id (RETURNING
/// for PostgreSQL; SQLite reads the last row id).
std::string InsertText(Dialect dialect);

/// The record's values in the order of InsertText's placeholders; an empty time is now.
std::vector<std::string> RecordValues(const RunRecord& record);

/// The columns a query selects, id first, in the order RecordFromRow reads them.
std::string SelectedColumns();

/// A record from the text of its selected columns.
RunRecord RecordFromRow(const std::vector<std::string>& row);

/// The records that match a validated filter, newest first, at most limit (all when <= 0).
Statement QueryStatement(Dialect dialect, const RecordFilter& filter, int limit);

/// The record with this id.
Statement FindStatement(Dialect dialect, std::int64_t id);

/// The yield rows (checksum, day, boards, passed boards, passes, failures) of a validated
/// filter.
Statement YieldStatement(Dialect dialect, const RecordFilter& filter);

/// A yield row from the text of its columns.
YieldRow YieldFromRow(const std::vector<std::string>& row);

}  // namespace tq::records::sql
