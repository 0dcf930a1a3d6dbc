#include "records/serial_claims.h"

#include "records/serial_counter.h"

namespace tq::records::sql {

namespace {

std::string P(Dialect dialect, int index) {
    return (dialect == Dialect::Sqlite ? "?" : "$") + std::to_string(index);
}

constexpr const char* kStates = "'given', 'used', 'retired', 'released', 'interrupted'";

/// The state a record's run gives its number: used when it passed, else retired.  The
/// newest record that matches condition (over runs r and the number's row serial_numbers).
std::string RecordState(const std::string& condition) {
    return "(SELECT CASE WHEN r.passed = 1 THEN 'used' ELSE 'retired' END FROM runs r WHERE " +
           condition + " ORDER BY r.time_utc DESC, r.id DESC LIMIT 1)";
}

}  // namespace

std::vector<std::string> SerialClaimsSchema(Dialect dialect) {
    // Each number keeps who took it: the run id its record will carry, and the host and
    // process that ran it, with the process's mark (its start), so that a later run on that
    // host tells a run that still goes on from one that ended without a word.  Numbers given
    // before keep "" and 0.  The given numbers of a host are what every job's start looks
    // for: an index of their own, which holds only the given ones.
    std::vector<std::string> statements;
    const std::string claims =
        "run_uuid TEXT NOT NULL DEFAULT '', host TEXT NOT NULL DEFAULT '', "
        "pid BIGINT NOT NULL DEFAULT 0, process_mark TEXT NOT NULL DEFAULT ''";
    if (dialect == Dialect::Sqlite) {
        // SQLite changes no CHECK in place: the table is made again with the new state.
        statements = {
            std::string("CREATE TABLE serial_numbers_claimed (job TEXT NOT NULL REFERENCES "
                        "serial_jobs (job), number BIGINT NOT NULL, state TEXT NOT NULL CHECK "
                        "(state IN (") +
                kStates + ")), station TEXT NOT NULL, time_utc TEXT NOT NULL, " + claims +
                ", PRIMARY KEY (job, number)) WITHOUT ROWID",
            "INSERT INTO serial_numbers_claimed (job, number, state, station, time_utc) "
            "SELECT job, number, state, station, time_utc FROM serial_numbers",
            "DROP TABLE serial_numbers",
            "ALTER TABLE serial_numbers_claimed RENAME TO serial_numbers",
            "CREATE INDEX serial_numbers_released ON serial_numbers (job, number) "
            "WHERE state = 'released'",
        };
    } else {
        statements = {
            "ALTER TABLE serial_numbers DROP CONSTRAINT serial_numbers_state_check",
            std::string("ALTER TABLE serial_numbers ADD CONSTRAINT serial_numbers_state_check "
                        "CHECK (state IN (") +
                kStates + "))",
            "ALTER TABLE serial_numbers ADD COLUMN run_uuid TEXT NOT NULL DEFAULT '', "
            "ADD COLUMN host TEXT NOT NULL DEFAULT '', ADD COLUMN pid BIGINT NOT NULL DEFAULT 0, "
            "ADD COLUMN process_mark TEXT NOT NULL DEFAULT ''",
        };
    }
    statements.push_back(
        "CREATE INDEX serial_numbers_given ON serial_numbers (host) WHERE state = 'given'");
    // A counter made on a job's first use (as versions before did) is not registered on
    // purpose: it gives no number until job register confirms it.
    statements.push_back("ALTER TABLE serial_jobs ADD COLUMN confirmed INTEGER NOT NULL DEFAULT 0");
    statements.push_back(
        "ALTER TABLE serial_jobs ADD COLUMN firmware_sha256 TEXT NOT NULL DEFAULT ''");
    statements.push_back(
        "ALTER TABLE serial_jobs ADD COLUMN serial_field TEXT NOT NULL DEFAULT ''");
    return statements;
}

Statement JobsStatement() {
    return {
        "SELECT job, digest, first_number, step, last_number, reuse_failed, next_number, "
        "confirmed, firmware_sha256, serial_field, registered_utc FROM serial_jobs "
        "ORDER BY job",
        {}};
}

std::vector<RegisteredJob> JobsFromRows(const Rows& rows) {
    std::vector<RegisteredJob> jobs;
    for (const auto& row : rows) {
        if (row.size() < 11) continue;
        auto job = CounterFromRow(row[0], std::vector<std::string>(row.begin() + 1, row.end()));
        if (!job) continue;  // damaged: registering or running that job says so
        job->confirmed = row[7] == "1";
        job->counter.firmwareSha256 = row[8];
        job->counter.serialField = row[9];
        job->registeredUtc = row[10];
        jobs.push_back(std::move(*job));
    }
    return jobs;
}

Statement GivenOnHostStatement(Dialect dialect, const std::string& host) {
    return {std::string("SELECT ") + kSerialEntryColumns +
                " FROM serial_numbers WHERE state = 'given' AND host IN (" + P(dialect, 1) +
                ", '') ORDER BY job, number",
            {host}};
}

SerialState SettledState(const Rows& rows) {
    if (rows.empty() || rows.front().empty()) return SerialState::Given;
    return SerialStateOfName(rows.front().front()).value_or(SerialState::Given);
}

std::string SettleEndedRunFailure(const SerialEntry& entry) {
    return "cannot settle the number " + std::to_string(entry.number) + " of the job " + entry.job;
}

Statement SettleEndedRunStatement(Dialect dialect, const SerialEntry& entry) {
    const auto d = [dialect](int i) { return P(dialect, i); };
    // The run's record by its run id; a number given by a version that kept none, by the
    // newest record of its job and number made after it was given.  Without a record the
    // board may carry the number all the same: interrupted, with the time it was given.
    const std::string byRunId =
        RecordState("serial_numbers.run_uuid <> '' AND r.run_uuid = serial_numbers.run_uuid");
    const std::string byNumber = RecordState(
        "serial_numbers.run_uuid = '' AND r.serial_number = serial_numbers.number AND "
        "r.job = serial_numbers.job AND r.time_utc >= serial_numbers.time_utc");
    return {"UPDATE serial_numbers SET state = COALESCE(" + byRunId + ", " + byNumber +
                ", 'interrupted'), time_utc = CASE WHEN COALESCE(" + byRunId + ", " + byNumber +
                ") IS NULL THEN time_utc ELSE " + d(4) + " END WHERE job = " + d(1) +
                " AND number = " + d(2) + " AND run_uuid = " + d(3) +
                " AND state = 'given' RETURNING state",
            {entry.job, std::to_string(entry.number), entry.runId, NowUtcText()}};
}

Statement SettleFromRecordStatement(Dialect dialect, const RunRecord& record) {
    if (record.job.empty() || !record.serialNumber || record.runId.empty()) return {};
    const auto d = [dialect](int i) { return P(dialect, i); };
    return {"UPDATE serial_numbers SET state = CASE WHEN CAST(" + d(4) +
                " AS INTEGER) = 1 THEN 'used' ELSE 'retired' END, time_utc = " + d(5) +
                " WHERE job = " + d(1) + " AND number = " + d(2) + " AND run_uuid = " + d(3) +
                " AND state IN ('given', 'interrupted')",
            {record.job, std::to_string(*record.serialNumber), record.runId,
             record.passed ? "1" : "0", NowUtcText()}};
}

}  // namespace tq::records::sql
