#include "records/serial_counter.h"

namespace tq::records::sql {

namespace {

// The first key of the advisory locks (two-key form, apart from the schema's one-key lock)
// under which the allocations of a job wait in turn; the second is the job's name hashed.
constexpr const char* kCounterLockClass = "7426410";

/// The placeholder of the index-th value; numbered in both dialects, so that a statement can
/// use a value twice.
std::string P(Dialect dialect, int index) {
    return (dialect == Dialect::Sqlite ? "?" : "$") + std::to_string(index);
}

std::string Prefix(const std::string& storeName) {
    return "Records database " + storeName + ": ";
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

std::string NumberText(const std::optional<std::uint64_t>& number) {
    return number ? std::to_string(*number) : std::string();
}

/// The last number the counter gives: the highest of start, start + step, ... that is at
/// most its last (or the largest number a store keeps).
std::uint64_t LastNumberOf(const JobCounter& c) {
    const std::uint64_t bound = c.last.value_or(kLargestSerialNumber);
    return c.start + (bound - c.start) / c.step * c.step;
}

/// Why the counter cannot be kept ("" when it can).
std::string CounterProblem(const JobCounter& c) {
    if (c.job.empty()) return "a job needs a name";
    if (c.step == 0) return "its step is 0; it must be 1 at least";
    if (c.start > kLargestSerialNumber || (c.last && *c.last > kLargestSerialNumber))
        return "a store keeps numbers up to " + std::to_string(kLargestSerialNumber);
    if (c.last && *c.last < c.start)
        return "its last number, " + std::to_string(*c.last) + ", is below its start, " +
               std::to_string(c.start);
    return {};
}

}  // namespace

std::optional<RegisteredJob> CounterFromRow(const std::string& job,
                                            const std::vector<std::string>& row) {
    if (row.size() < 6) return std::nullopt;
    RegisteredJob stored;
    stored.counter.job = job;
    stored.counter.digest = row[0];
    const auto start = ParseSerialNumber(row[1], nullptr);
    const auto step = ParseSerialNumber(row[2], nullptr);
    if (!start || !step || *step == 0) return std::nullopt;
    stored.counter.start = *start;
    stored.counter.step = *step;
    if (!row[3].empty()) {
        stored.counter.last = ParseSerialNumber(row[3], nullptr);
        if (!stored.counter.last) return std::nullopt;
    }
    stored.counter.reuseFailed = row[4] == "1";
    if (!row[5].empty()) {
        stored.next = ParseSerialNumber(row[5], nullptr);
        if (!stored.next) return std::nullopt;
    }
    return stored;
}

std::optional<SerialState> SerialStateOfName(const std::string& name) {
    for (const SerialState s : {SerialState::Given, SerialState::Used, SerialState::Retired,
                                SerialState::Released, SerialState::Interrupted})
        if (name == SerialStateName(s)) return s;
    return std::nullopt;
}

const char* SerialStateName(SerialState state) {
    switch (state) {
        case SerialState::Given:
            return "given";
        case SerialState::Used:
            return "used";
        case SerialState::Retired:
            return "retired";
        case SerialState::Released:
            return "released";
        case SerialState::Interrupted:
            return "interrupted";
    }
    return "given";
}

std::vector<std::string> CounterSchema(Dialect dialect) {
    // One row per job: its contents, to refuse another job under its name, and the number
    // that comes next (NULL once the last is given), which every allocation locks and moves
    // on.  One row per number given: the numbers of a job are unique by the key, and what
    // became of each can be checked for gaps.  Released numbers are few and looked for on
    // every allocation of a job that reuses them: a partial index of their own.
    return {
        "CREATE TABLE serial_jobs (job TEXT PRIMARY KEY, digest TEXT NOT NULL, "
        "first_number BIGINT NOT NULL, step BIGINT NOT NULL, last_number BIGINT, "
        "reuse_failed INTEGER NOT NULL, next_number BIGINT, registered_utc TEXT NOT NULL)",
        std::string("CREATE TABLE serial_numbers (job TEXT NOT NULL REFERENCES serial_jobs (job), "
                    "number BIGINT NOT NULL, state TEXT NOT NULL CHECK (state IN ('given', "
                    "'used', 'retired', 'released')), station TEXT NOT NULL, "
                    "time_utc TEXT NOT NULL, PRIMARY KEY (job, number))") +
            (dialect == Dialect::Sqlite ? " WITHOUT ROWID" : ""),
        "CREATE INDEX serial_numbers_released ON serial_numbers (job, number) "
        "WHERE state = 'released'",
    };
}

bool RegisterJob(Dialect dialect, const JobCounter& c, const std::string& storeName,
                 const RunStatement& run, std::string* error, bool* otherContents,
                 Registration* how) {
    if (otherContents != nullptr) *otherContents = false;
    if (const std::string why = CounterProblem(c); !why.empty()) {
        SetError(error, Prefix(storeName) + "cannot register the job " + c.job + ": " + why);
        return false;
    }
    const auto d = [dialect](int i) { return P(dialect, i); };
    // Two stations that register the job at once: one inserts it, both compare.
    const Statement insert{
        "INSERT INTO serial_jobs (job, digest, first_number, step, last_number, reuse_failed, "
        "next_number, registered_utc, confirmed, firmware_sha256, serial_field) VALUES (" +
            d(1) + ", " + d(2) + ", " + d(3) + ", " + d(4) + ", CAST(NULLIF(" + d(5) +
            ", '') AS BIGINT), " + d(6) + ", " + d(3) + ", " + d(7) + ", 1, " + d(8) + ", " + d(9) +
            ") ON CONFLICT (job) DO NOTHING RETURNING job",
        {c.job, c.digest, std::to_string(c.start), std::to_string(c.step), NumberText(c.last),
         c.reuseFailed ? "1" : "0", NowUtcText(), c.firmwareSha256, c.serialField}};
    const auto inserted = run(insert);
    if (!inserted) return false;
    const auto rows =
        run({"SELECT digest, first_number, step, last_number, reuse_failed, "
             "next_number, confirmed FROM serial_jobs WHERE job = " +
                 d(1),
             {c.job}});
    if (!rows) return false;
    const auto stored = rows->empty() ? std::nullopt : CounterFromRow(c.job, rows->front());
    if (!stored) {
        SetError(error, Prefix(storeName) + "the counter of the job " + c.job + " is damaged");
        return false;
    }
    if (!SameContents(stored->counter, c)) {
        if (otherContents != nullptr) *otherContents = true;
        SetError(error, "The job " + c.job + " in " + storeName +
                            " has other contents (a job's name stands for one content)");
        return false;
    }
    const bool confirmed = rows->front().size() > 6 && rows->front()[6] == "1";
    if (how != nullptr)
        *how = !inserted->empty() ? Registration::New
               : confirmed        ? Registration::Already
                                  : Registration::Confirmed;
    if (!inserted->empty()) return true;
    // Registered now on purpose; what the boards carry is kept for the next registration's
    // comparison.
    return run({"UPDATE serial_jobs SET confirmed = 1, firmware_sha256 = " + d(2) +
                    ", serial_field = " + d(3) + " WHERE job = " + d(1),
                {c.job, c.firmwareSha256, c.serialField}})
        .has_value();
}

namespace {

// The last number a counter gives, from its row: the highest of start, start + step, ... that
// is at most its last, or the largest number a store keeps.  (LastNumberOf, in SQL.)
constexpr const char* kLastGiven =
    "first_number + (COALESCE(last_number, 9223372036854775807) - first_number) / step * step";

Statement CounterStatement(Dialect dialect, const std::string& job) {
    // PostgreSQL: the row lock makes the allocations of one job wait for each other, and the
    // statements after it see what the one before committed.  SQLite's BEGIN IMMEDIATE holds
    // the whole file's write lock already.
    // A counter that an older version made on first use gives no number until it is
    // registered on purpose.
    return {
        "SELECT digest, first_number, step, last_number, reuse_failed, next_number FROM "
        "serial_jobs WHERE job = " +
            P(dialect, 1) + " AND confirmed = 1" +
            (dialect == Dialect::Postgres ? " FOR UPDATE" : ""),
        {job}};
}

/// The values of a number's claim after the job ($1): $2 station, $3 time, $4 run id, $5 host,
/// $6 process id, $7 its mark.
std::vector<std::string> ClaimParams(const std::string& job, const SerialClaim& claim) {
    return {job,
            claim.station,
            NowUtcText(),
            claim.runId,
            claim.host,
            std::to_string(claim.pid),
            claim.processMark};
}

/// The lowest released number given again to the claim ($1 job, then ClaimParams): one that
/// never reached a board.
std::string ReuseText(Dialect dialect) {
    const auto d = [dialect](int i) { return P(dialect, i); };
    return "UPDATE serial_numbers SET state = 'given', station = " + d(2) + ", time_utc = " + d(3) +
           ", run_uuid = " + d(4) + ", host = " + d(5) + ", pid = CAST(" + d(6) +
           " AS BIGINT), process_mark = " + d(7) + " WHERE job = " + d(1) +
           " AND state = 'released' AND EXISTS (SELECT 1 FROM serial_jobs WHERE job = " + d(1) +
           " AND confirmed = 1) AND number = (SELECT min(number) FROM serial_numbers WHERE "
           "job = " +
           d(1) + " AND state = 'released') RETURNING number";
}

/// The counter moved on past the number it gives, which comes back (no row when it is past
/// its last); the new next number is NULL once the last is given.
std::string AdvanceText(Dialect dialect, const std::string& condition) {
    return std::string("UPDATE serial_jobs SET next_number = CASE WHEN next_number < ") +
           kLastGiven + " THEN next_number + step END WHERE job = " + P(dialect, 1) +
           " AND next_number IS NOT NULL AND confirmed = 1" + condition +
           " RETURNING CASE WHEN next_number IS NULL THEN " + kLastGiven +
           " ELSE next_number - step END AS number";
}

/// The number from the rows of the counter's read and of the statement that gives it.
std::optional<std::uint64_t> AllocationOutcome(const std::string& job, const std::string& storeName,
                                               const Rows& counter, const Rows& number,
                                               std::string* error, bool* exhausted) {
    if (exhausted != nullptr) *exhausted = false;
    if (counter.empty()) {
        SetError(error, Prefix(storeName) + "the job " + job +
                            " has no counter: it must be registered first");
        return std::nullopt;
    }
    const auto stored = CounterFromRow(job, counter.front());
    if (!stored) {
        SetError(error, Prefix(storeName) + "the counter of the job " + job + " is damaged");
        return std::nullopt;
    }
    if (!number.empty() && !number.front().empty()) {
        if (auto n = ParseSerialNumber(number.front().front(), nullptr)) return n;
        SetError(error, Prefix(storeName) + "the numbers of the job " + job + " are damaged");
        return std::nullopt;
    }
    if (exhausted != nullptr) *exhausted = true;
    SetError(error, "The job " + job + " is exhausted: its last number, " +
                        std::to_string(LastNumberOf(stored->counter)) + ", was given");
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> AllocateSerial(const std::string& job, const SerialClaim& claim,
                                            const std::string& storeName, const RunStatement& run,
                                            std::string* error, bool* exhausted) {
    constexpr Dialect kSqlite = Dialect::Sqlite;
    std::vector<std::string> params = ClaimParams(job, claim);
    const auto counter = run(CounterStatement(kSqlite, job));
    if (!counter) return std::nullopt;
    auto number = counter->empty() ? Rows{} : run({ReuseText(kSqlite), params});
    if (!number) return std::nullopt;
    if (!counter->empty() && number->empty()) {
        number = run({AdvanceText(kSqlite, ""), {job}});
        if (!number) return std::nullopt;
        if (!number->empty() && !number->front().empty()) {
            params.push_back(number->front().front());
            if (!run({"INSERT INTO serial_numbers (job, number, state, station, time_utc, "
                      "run_uuid, host, pid, process_mark) VALUES (?1, ?8, 'given', ?2, ?3, ?4, "
                      "?5, CAST(?6 AS BIGINT), ?7)",
                      params}))
                return std::nullopt;
        }
    }
    return AllocationOutcome(job, storeName, *counter, *number, error, exhausted);
}

std::vector<Statement> AllocationPipeline(const std::string& job, const SerialClaim& claim) {
    // The row lock first; then, in the snapshot taken after it, one statement that gives a
    // released number again or else moves the counter on, and records the number as given.
    // Sent together, they hold the lock for no round trip of the network.  Stations that
    // wait for a row lock are not served in turn (one that comes as the lock is let go
    // overtakes those woken): under load some waited tens of milliseconds.  An advisory
    // lock per job, taken first, queues them in the order they came; the row lock stays what
    // keeps the counter right.
    constexpr Dialect kPostgres = Dialect::Postgres;
    return {
        {"BEGIN", {}},
        {std::string("SELECT pg_advisory_xact_lock(") + kCounterLockClass + ", hashtext($1))",
         {job}},
        CounterStatement(kPostgres, job),
        {"WITH reused AS (" + ReuseText(kPostgres) + "), moved AS (" +
             AdvanceText(kPostgres, " AND NOT EXISTS (SELECT 1 FROM reused)") +
             "), given AS (INSERT INTO serial_numbers (job, number, state, station, time_utc, "
             "run_uuid, host, pid, process_mark) SELECT $1, number, 'given', $2, $3, $4, $5, "
             "CAST($6 AS BIGINT), $7 FROM moved RETURNING number) "
             "SELECT number FROM reused UNION ALL SELECT number FROM given",
         ClaimParams(job, claim)},
        {"COMMIT", {}},
    };
}

std::optional<std::uint64_t> PipelineOutcome(const std::string& job, const std::string& storeName,
                                             const std::vector<Rows>& results, std::string* error,
                                             bool* exhausted) {
    if (results.size() < 4) return AllocationOutcome(job, storeName, {}, {}, error, exhausted);
    return AllocationOutcome(job, storeName, results[2], results[3], error, exhausted);
}

bool SettleSerial(Dialect dialect, const std::string& job, std::uint64_t number, bool passed,
                  const std::string& storeName, const RunStatement& run, std::string* error) {
    const auto d = [dialect](int i) { return P(dialect, i); };
    const std::string n = std::to_string(number);
    // A failed board may carry the number: retired, whatever the job does with numbers that
    // never reached a board.
    const auto settled =
        run({"UPDATE serial_numbers SET state = CASE WHEN CAST(" + d(3) +
                 " AS INTEGER) = 1 THEN 'used' ELSE 'retired' END, time_utc = " + d(4) +
                 " WHERE job = " + d(1) + " AND number = " + d(2) +
                 " AND state IN ('given', 'interrupted') RETURNING state",
             {job, n, passed ? "1" : "0", NowUtcText()}});
    if (!settled) return false;
    if (!settled->empty()) return true;
    // Nothing was given under that number: settled already (the same way is no error), or
    // never given.
    const auto rows =
        run({"SELECT state FROM serial_numbers WHERE job = " + d(1) + " AND number = " + d(2),
             {job, n}});
    if (!rows) return false;
    const std::string what = "cannot settle the number " + n + " of the job " + job + ": ";
    if (rows->empty() || rows->front().empty()) {
        SetError(error, Prefix(storeName) + what + "it was never given");
        return false;
    }
    const std::string& state = rows->front()[0];
    if (state == SerialStateName(passed ? SerialState::Used : SerialState::Retired)) return true;
    SetError(error, Prefix(storeName) + what + "it is " + state + " already");
    return false;
}

bool ReleaseSerial(Dialect dialect, const std::string& job, std::uint64_t number,
                   const std::string& storeName, const RunStatement& run, std::string* error) {
    const auto d = [dialect](int i) { return P(dialect, i); };
    const std::string n = std::to_string(number);
    const auto released = run({"UPDATE serial_numbers SET state = 'released', time_utc = " + d(3) +
                                   " WHERE job = " + d(1) + " AND number = " + d(2) +
                                   " AND state = 'given' RETURNING state",
                               {job, n, NowUtcText()}});
    if (!released) return false;
    if (!released->empty()) return true;
    const auto rows =
        run({"SELECT state FROM serial_numbers WHERE job = " + d(1) + " AND number = " + d(2),
             {job, n}});
    if (!rows) return false;
    const std::string what = "cannot give back the number " + n + " of the job " + job + ": ";
    if (rows->empty() || rows->front().empty()) {
        SetError(error, Prefix(storeName) + what + "it was never given");
        return false;
    }
    if (rows->front()[0] == "released") return true;
    SetError(error, Prefix(storeName) + what + "it is " + rows->front()[0] + " already");
    return false;
}

Statement SerialsStatement(Dialect dialect, const std::string& job) {
    return {std::string("SELECT ") + kSerialEntryColumns +
                " FROM serial_numbers WHERE job = " + P(dialect, 1) + " ORDER BY number",
            {job}};
}

std::vector<SerialEntry> SerialsFromRows(const Rows& rows) {
    std::vector<SerialEntry> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) {
        if (row.size() < 9) continue;
        SerialEntry e;
        e.number = ParseSerialNumber(row[0], nullptr).value_or(0);
        e.state = SerialStateOfName(row[1]).value_or(SerialState::Given);
        e.station = row[2];
        e.timeUtc = row[3];
        e.job = row[4];
        e.runId = row[5];
        e.host = row[6];
        e.pid = static_cast<std::int64_t>(ParseSerialNumber(row[7], nullptr).value_or(0));
        e.processMark = row[8];
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace tq::records::sql
