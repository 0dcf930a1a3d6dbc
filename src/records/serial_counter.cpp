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

/// A counter as stored: the job's contents, and the number that comes next (none when the
/// counter is past its last).
struct StoredCounter {
    JobCounter counter;
    std::optional<std::uint64_t> next;
};

/// The counter of a row of digest, first_number, step, last_number, reuse_failed and
/// next_number; nullopt when a value is no number a counter can hold.
std::optional<StoredCounter> CounterFromRow(const std::string& job,
                                            const std::vector<std::string>& row) {
    if (row.size() < 6) return std::nullopt;
    StoredCounter stored;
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

/// The state a number settles to.
SerialState SettledState(bool passed, bool reuseFailed) {
    if (passed) return SerialState::Used;
    return reuseFailed ? SerialState::Released : SerialState::Retired;
}

std::optional<SerialState> StateOfName(const std::string& name) {
    for (const SerialState s :
         {SerialState::Given, SerialState::Used, SerialState::Retired, SerialState::Released})
        if (name == SerialStateName(s)) return s;
    return std::nullopt;
}

}  // namespace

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
                 const RunStatement& run, std::string* error, bool* otherContents) {
    if (otherContents != nullptr) *otherContents = false;
    if (const std::string why = CounterProblem(c); !why.empty()) {
        SetError(error, Prefix(storeName) + "cannot register the job " + c.job + ": " + why);
        return false;
    }
    const auto d = [dialect](int i) { return P(dialect, i); };
    // Two stations that register the job at once: one inserts it, both compare.
    const Statement insert{
        "INSERT INTO serial_jobs (job, digest, first_number, step, last_number, reuse_failed, "
        "next_number, registered_utc) VALUES (" +
            d(1) + ", " + d(2) + ", " + d(3) + ", " + d(4) + ", CAST(NULLIF(" + d(5) +
            ", '') AS BIGINT), " + d(6) + ", " + d(3) + ", " + d(7) +
            ") ON CONFLICT (job) DO NOTHING",
        {c.job, c.digest, std::to_string(c.start), std::to_string(c.step), NumberText(c.last),
         c.reuseFailed ? "1" : "0", NowUtcText()}};
    if (!run(insert)) return false;
    const auto rows =
        run({"SELECT digest, first_number, step, last_number, reuse_failed, "
             "next_number FROM serial_jobs WHERE job = " +
                 d(1),
             {c.job}});
    if (!rows) return false;
    const auto stored = rows->empty() ? std::nullopt : CounterFromRow(c.job, rows->front());
    if (!stored) {
        SetError(error, Prefix(storeName) + "the counter of the job " + c.job + " is damaged");
        return false;
    }
    if (stored->counter == c) return true;
    if (otherContents != nullptr) *otherContents = true;
    SetError(error, "The job " + c.job + " in " + storeName +
                        " has other contents (a job's name stands for one content)");
    return false;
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
    return {
        "SELECT digest, first_number, step, last_number, reuse_failed, next_number FROM "
        "serial_jobs WHERE job = " +
            P(dialect, 1) + (dialect == Dialect::Postgres ? " FOR UPDATE" : ""),
        {job}};
}

/// The lowest released number given again ($1 job, $2 station, $3 time): a failed board's of
/// a job that reuses them, or one whose board was never touched, in any job.
std::string ReuseText(Dialect dialect) {
    const auto d = [dialect](int i) { return P(dialect, i); };
    return "UPDATE serial_numbers SET state = 'given', station = " + d(2) + ", time_utc = " + d(3) +
           " WHERE job = " + d(1) +
           " AND state = 'released' AND number = (SELECT min(number) FROM serial_numbers WHERE "
           "job = " +
           d(1) + " AND state = 'released') RETURNING number";
}

/// The counter moved on past the number it gives, which comes back (no row when it is past
/// its last); the new next number is NULL once the last is given.
std::string AdvanceText(Dialect dialect, const std::string& condition) {
    return std::string("UPDATE serial_jobs SET next_number = CASE WHEN next_number < ") +
           kLastGiven + " THEN next_number + step END WHERE job = " + P(dialect, 1) +
           " AND next_number IS NOT NULL" + condition +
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

std::optional<std::uint64_t> AllocateSerial(const std::string& job, const std::string& station,
                                            const std::string& storeName, const RunStatement& run,
                                            std::string* error, bool* exhausted) {
    constexpr Dialect kSqlite = Dialect::Sqlite;
    const std::string now = NowUtcText();
    const auto counter = run(CounterStatement(kSqlite, job));
    if (!counter) return std::nullopt;
    auto number = counter->empty() ? Rows{} : run({ReuseText(kSqlite), {job, station, now}});
    if (!number) return std::nullopt;
    if (!counter->empty() && number->empty()) {
        number = run({AdvanceText(kSqlite, ""), {job}});
        if (!number) return std::nullopt;
        if (!number->empty() && !number->front().empty() &&
            !run({"INSERT INTO serial_numbers (job, number, state, station, time_utc) VALUES "
                  "(?1, ?4, 'given', ?2, ?3)",
                  {job, station, now, number->front().front()}}))
            return std::nullopt;
    }
    return AllocationOutcome(job, storeName, *counter, *number, error, exhausted);
}

std::vector<Statement> AllocationPipeline(const std::string& job, const std::string& station) {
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
             "), given AS (INSERT INTO serial_numbers (job, number, state, station, time_utc) "
             "SELECT $1, number, 'given', $2, $3 FROM moved RETURNING number) "
             "SELECT number FROM reused UNION ALL SELECT number FROM given",
         {job, station, NowUtcText()}},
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
    const auto settled =
        run({"UPDATE serial_numbers SET state = CASE WHEN CAST(" + d(3) +
                 " AS INTEGER) = 1 THEN 'used' WHEN (SELECT reuse_failed FROM serial_jobs WHERE "
                 "job = " +
                 d(1) + ") = 1 THEN 'released' ELSE 'retired' END, time_utc = " + d(4) +
                 " WHERE job = " + d(1) + " AND number = " + d(2) +
                 " AND state = 'given' RETURNING state",
             {job, n, passed ? "1" : "0", NowUtcText()}});
    if (!settled) return false;
    if (!settled->empty()) return true;
    // Nothing was given under that number: settled already (the same way is no error), or
    // never given.
    const auto rows =
        run({"SELECT state, reuse_failed FROM serial_numbers JOIN serial_jobs "
             "USING (job) WHERE job = " +
                 d(1) + " AND number = " + d(2),
             {job, n}});
    if (!rows) return false;
    const std::string what = "cannot settle the number " + n + " of the job " + job + ": ";
    if (rows->empty() || rows->front().size() < 2) {
        SetError(error, Prefix(storeName) + what + "it was never given");
        return false;
    }
    const std::string& state = rows->front()[0];
    if (state == SerialStateName(SettledState(passed, rows->front()[1] == "1"))) return true;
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
    return {"SELECT number, state, station, time_utc FROM serial_numbers WHERE job = " +
                P(dialect, 1) + " ORDER BY number",
            {job}};
}

std::vector<SerialEntry> SerialsFromRows(const Rows& rows) {
    std::vector<SerialEntry> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) {
        if (row.size() < 4) continue;
        SerialEntry e;
        e.number = ParseSerialNumber(row[0], nullptr).value_or(0);
        e.state = StateOfName(row[1]).value_or(SerialState::Given);
        e.station = row[2];
        e.timeUtc = row[3];
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace tq::records::sql
