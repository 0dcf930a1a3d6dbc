#include "records/record_sql.h"

#include <zstd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "records/serial_claims.h"
#include "records/serial_counter.h"

namespace tq::records::sql {

namespace {

// The columns of a record after its id, in the order of RecordValues (whose last two values,
// the log's, go into run_logs).  file_name (the file's name without its folder) serves the file
// filter; it is not part of a record.
constexpr const char* kInsertColumns =
    "time_utc, station, operator_name, tool_version, command, mode, device_path, "
    "device_serial, vendor_id, product_id, device_version, file_path, file_name, file_sha256, "
    "image_checksum, region, result_text, exit_status, passed, failure_phase, failure_address, "
    "failure_reason, bytes_written, verified, elapsed_ms, job, serial_number, "
    "serial_image_checksum, calibration_block, attempt, run_uuid";
constexpr std::size_t kInsertColumnCount = 31;
// The places of the values that RecordPlaceholders converts: the serial number ("" for none,
// NULL) and the run id, the last.
constexpr std::size_t kSerialNumberColumn = 26;

std::string TableText(Dialect dialect) {
    // Records are never deleted, so SQLite's row id never comes back; AUTOINCREMENT would
    // cost one more write per record.
    const std::string id =
        dialect == Dialect::Sqlite ? "id INTEGER PRIMARY KEY" : "id BIGSERIAL PRIMARY KEY";
    return "CREATE TABLE IF NOT EXISTS runs (" + id +
           ", time_utc TEXT NOT NULL, station TEXT NOT NULL, operator_name TEXT NOT NULL, "
           "tool_version TEXT NOT NULL, command TEXT NOT NULL, mode TEXT NOT NULL, "
           "device_path TEXT NOT NULL, device_serial TEXT NOT NULL, vendor_id INTEGER NOT NULL, "
           "product_id INTEGER NOT NULL, device_version INTEGER NOT NULL, "
           "file_path TEXT NOT NULL, file_name TEXT NOT NULL, file_sha256 TEXT NOT NULL, "
           "image_checksum TEXT NOT NULL, region TEXT NOT NULL, result_text TEXT NOT NULL, "
           "exit_status INTEGER NOT NULL, passed INTEGER NOT NULL, "
           "failure_phase TEXT NOT NULL, failure_address BIGINT NOT NULL, "
           "failure_reason TEXT NOT NULL, bytes_written BIGINT NOT NULL, "
           "verified INTEGER NOT NULL, elapsed_ms BIGINT NOT NULL)";
}

std::vector<std::string> FirstSchema(Dialect dialect) {
    // A log (tens of kilobytes for a verified download) lives in a table of its own, so
    // that the rows the filters and the yield scan stay a few hundred bytes.  Every index
    // costs a page write on each append, so there are two: by time (the latest records,
    // since/until) and by serial within time (what went into a board).  The other filters
    // and the yield scan the small rows (100,000 of them in well under a second).
    return {
        TableText(dialect),
        "CREATE TABLE IF NOT EXISTS run_logs (run_id BIGINT PRIMARY KEY REFERENCES runs (id), "
        "log TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS runs_time ON runs (time_utc)",
        "CREATE INDEX IF NOT EXISTS runs_serial ON runs (device_serial, time_utc)",
    };
}

std::vector<std::string> PackedLogs(Dialect dialect) {
    // Logs are stored compressed with their size (PackLog).  SQLite keys them by the row id
    // (INTEGER PRIMARY KEY) instead of a separate index on run_id: one B-tree less to write
    // per append.  The logs already stored stay as they were written, with size -1.
    if (dialect == Dialect::Sqlite)
        return {
            "CREATE TABLE run_logs_packed (run_id INTEGER PRIMARY KEY REFERENCES runs (id), "
            "log_size INTEGER NOT NULL, log BLOB NOT NULL)",
            "INSERT INTO run_logs_packed (run_id, log_size, log) "
            "SELECT run_id, -1, CAST(log AS BLOB) FROM run_logs",
            "DROP TABLE run_logs",
            "ALTER TABLE run_logs_packed RENAME TO run_logs",
        };
    return {
        "ALTER TABLE run_logs ALTER COLUMN log TYPE bytea USING convert_to(log, 'UTF8')",
        "ALTER TABLE run_logs ADD COLUMN log_size BIGINT NOT NULL DEFAULT -1",
    };
}

std::vector<std::string> RunIds() {
    // The run id (run_uuid: run_logs.run_id is the row id of a run) makes a record's delivery
    // from the outbox happen once: the store refuses a second record with the same id.  Records
    // from before it have none (NULL), and a unique index allows any number of those.
    return {"ALTER TABLE runs ADD COLUMN run_uuid TEXT",
            "CREATE UNIQUE INDEX runs_run_uuid ON runs (run_uuid)"};
}

std::vector<std::string> SerialNumbers(Dialect dialect) {
    // A job's name and the board's number, on the runs that had them (NULL: none).  Looking
    // up the runs of one board is what the number is for; the index holds only the runs that
    // have one, so that an append without a number writes no page of it.
    std::vector<std::string> statements = {
        "ALTER TABLE runs ADD COLUMN job TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE runs ADD COLUMN serial_number BIGINT",
        "ALTER TABLE runs ADD COLUMN serial_image_checksum TEXT NOT NULL DEFAULT ''",
        "CREATE INDEX runs_serial_number ON runs (serial_number, job) "
        "WHERE serial_number IS NOT NULL",
    };
    for (std::string& statement : CounterSchema(dialect))
        statements.push_back(std::move(statement));
    return statements;
}

std::vector<std::string> CalibrationBlocks() {
    // What tells the chips on a burner apart: the calibration block the run's init read.  The
    // runs from before it have none ('').
    return {"ALTER TABLE runs ADD COLUMN calibration_block TEXT NOT NULL DEFAULT ''"};
}

std::vector<std::string> Attempts() {
    // The attempt at a board that a job tries again; the runs from before it are first ones.
    return {"ALTER TABLE runs ADD COLUMN attempt INTEGER NOT NULL DEFAULT 1"};
}

std::string Placeholder(Dialect dialect, std::size_t index) {
    return dialect == Dialect::Sqlite ? "?" : "$" + std::to_string(index);
}

std::int64_t ToInt(const std::string& text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string Bind(Dialect dialect, Statement& statement, std::string value) {
    statement.params.push_back(std::move(value));
    return Placeholder(dialect, statement.params.size());
}

std::string WhereClause(Dialect dialect, const RecordFilter& filter, Statement& statement) {
    std::string where;
    auto add = [&](const std::string& condition) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
    };
    auto bind = [&](const std::string& value) { return Bind(dialect, statement, value); };
    auto equal = [&](const char* column, const std::string& value) {
        if (!value.empty()) add(std::string(column) + " = " + bind(value));
    };
    equal("device_serial", filter.serial);
    if (!filter.file.empty()) {
        if (filter.file.find('/') != std::string::npos) {
            equal("file_name", BaseName(filter.file));
            equal("file_path", filter.file);
        } else {
            const std::string p = bind(filter.file);
            add("(file_name = " + p + " OR file_path = " + bind(filter.file) + ")");
        }
    }
    equal("image_checksum", filter.checksum);
    if (!filter.since.empty())
        add("time_utc >= " + bind(*ParseTimeBound(filter.since, false, nullptr)));
    if (!filter.until.empty())
        add("time_utc <= " + bind(*ParseTimeBound(filter.until, true, nullptr)));
    if (filter.result == "ok") add("passed = 1");
    if (filter.result == "fail") add("passed = 0");
    equal("station", filter.station);
    equal("command", filter.command);
    // A job's name in one Unicode form, as its runs keep it.
    equal("job", NormalizedName(filter.job));
    if (!filter.number.empty())
        add("serial_number = " + bind(std::to_string(*ParseSerialNumber(filter.number, nullptr))));
    return where;
}

std::string DeviceRunsWhereClause(Dialect dialect, const RecordFilter& filter,
                                  Statement& statement) {
    std::string where = WhereClause(dialect, filter, statement);
    where += where.empty() ? " WHERE " : " AND ";
    // A run that did nothing to its board (its question answered No, Ctrl-C at the question)
    // ended without passing, without a failure and without a byte written: it made no board
    // and failed none.
    return where +
           "(device_path <> '' OR device_serial <> '') AND NOT (passed = 0 AND failure_phase = '' "
           "AND failure_reason = '' AND bytes_written = 0)";
}

const std::vector<std::vector<std::string>>& Migrations(Dialect dialect) {
    static const std::vector<std::vector<std::string>> kSqlite = {
        FirstSchema(Dialect::Sqlite),
        PackedLogs(Dialect::Sqlite),
        RunIds(),
        SerialNumbers(Dialect::Sqlite),
        SerialClaimsSchema(Dialect::Sqlite),
        CalibrationBlocks(),
        Attempts()};
    static const std::vector<std::vector<std::string>> kPostgres = {
        FirstSchema(Dialect::Postgres),
        PackedLogs(Dialect::Postgres),
        RunIds(),
        SerialNumbers(Dialect::Postgres),
        SerialClaimsSchema(Dialect::Postgres),
        CalibrationBlocks(),
        Attempts()};
    return dialect == Dialect::Sqlite ? kSqlite : kPostgres;
}

std::string RecordColumns() {
    return kInsertColumns;
}

std::string RecordPlaceholders(Dialect dialect, std::size_t first) {
    std::string text;
    for (std::size_t i = 0; i < kInsertColumnCount; ++i) {
        if (i > 0) text += ", ";
        const std::string p = Placeholder(dialect, first + i);
        // The last value is the run id: none ("") is NULL, which the unique index lets repeat.
        if (i + 1 == kInsertColumnCount)
            text += "NULLIF(" + p + ", '')";
        else if (i == kSerialNumberColumn)
            text += "CAST(NULLIF(" + p + ", '') AS BIGINT)";
        else
            text += p;
    }
    return text;
}

std::string InsertText(Dialect dialect) {
    // A record whose run id is already stored (a delivery repeated after it was cut off) is
    // left out; the caller finds the id of the one stored.
    std::string text = std::string("INSERT INTO runs (") + kInsertColumns + ") VALUES (" +
                       RecordPlaceholders(dialect, 1) + ") ON CONFLICT (run_uuid) DO NOTHING";
    if (dialect == Dialect::Postgres) {
        // One statement, so one transaction, for the run and its log.
        text = "WITH run AS (" + text +
               " RETURNING id), log AS (INSERT INTO run_logs (run_id, log_size, log) "
               "SELECT id, $" +
               std::to_string(kInsertColumnCount + 1) + "::bigint, $" +
               std::to_string(kInsertColumnCount + 2) + "::bytea FROM run) SELECT id FROM run";
    }
    return text;
}

std::string IdOfRunIdText(Dialect dialect) {
    return "SELECT id FROM runs WHERE run_uuid = " + Placeholder(dialect, 1);
}

std::string LogInsertText() {
    return "INSERT INTO run_logs (run_id, log_size, log) VALUES (last_insert_rowid(), ?, ?)";
}

namespace {

// A log larger than this is no log of the tool's; it is kept as written, and a stored size
// above it is damage, not a log to make room for.
constexpr std::uint64_t kMaxPackedLog = 256u << 20;

}  // namespace

StoredLog PackLog(std::string_view log) {
    // One compressor per thread, made once: its set-up would cost more than a log.  Level 1
    // is the fastest that still shrinks a log about eight times; the frame carries a
    // checksum, so a damaged log is refused rather than read back wrong.
    struct Compressor {
        Compressor() : cctx(ZSTD_createCCtx()) {
            ok = cctx != nullptr &&
                 !ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1)) &&
                 !ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1));
        }
        ~Compressor() { ZSTD_freeCCtx(cctx); }
        Compressor(const Compressor&) = delete;
        Compressor& operator=(const Compressor&) = delete;
        ZSTD_CCtx* cctx;
        bool ok = false;
    };
#ifdef _WIN32
    // MinGW frees a thread's emulated thread-local storage before the destructors of its
    // thread_local objects run as the program ends (freeing a context through a dangling
    // pointer): there each call makes its own.
    Compressor compressor;
#else
    thread_local Compressor compressor;
#endif
    if (!compressor.ok || log.size() > kMaxPackedLog) return {std::string(log), -1};
    std::string packed(ZSTD_compressBound(log.size()), '\0');
    const std::size_t n =
        ZSTD_compress2(compressor.cctx, packed.data(), packed.size(), log.data(), log.size());
    if (ZSTD_isError(n)) return {std::string(log), -1};
    packed.resize(n);
    return {std::move(packed), static_cast<std::int64_t>(log.size())};
}

std::optional<std::string> UnpackLog(std::string_view bytes, const std::string& sizeText) {
    if (sizeText.empty()) return std::string();  // a run without a log
    std::int64_t size = -2;
    const auto [end, ec] =
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (ec != std::errc() || end != sizeText.data() + sizeText.size() || size < -1)
        return std::nullopt;
    if (size == -1) return std::string(bytes);
    // One whole frame that says it holds exactly size bytes, and nothing after it.
    if (static_cast<std::uint64_t>(size) > kMaxPackedLog ||
        ZSTD_getFrameContentSize(bytes.data(), bytes.size()) !=
            static_cast<unsigned long long>(size) ||
        ZSTD_findFrameCompressedSize(bytes.data(), bytes.size()) != bytes.size())
        return std::nullopt;
    struct Decompressor {
        Decompressor() : dctx(ZSTD_createDCtx()) {}
        ~Decompressor() { ZSTD_freeDCtx(dctx); }
        Decompressor(const Decompressor&) = delete;
        Decompressor& operator=(const Decompressor&) = delete;
        ZSTD_DCtx* dctx;
    };
#ifdef _WIN32
    Decompressor decompressor;  // as PackLog's compressor
#else
    thread_local Decompressor decompressor;
#endif
    if (decompressor.dctx == nullptr) return std::nullopt;
    std::string log(static_cast<std::size_t>(size), '\0');
    const std::size_t n =
        ZSTD_decompressDCtx(decompressor.dctx, log.data(), log.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(n) || n != log.size()) return std::nullopt;
    return log;
}

std::vector<std::string> RecordValues(const RunRecord& r) {
    StoredLog stored = PackLog(r.log);
    auto number = [](std::int64_t value) { return std::to_string(value); };
    return {r.timeUtc.empty() ? NowUtcText() : r.timeUtc,
            r.station,
            r.operatorName,
            r.toolVersion,
            r.command,
            r.mode,
            r.devicePath,
            r.deviceSerial,
            number(r.vendorId),
            number(r.productId),
            number(r.deviceVersion),
            r.filePath,
            BaseName(r.filePath),
            r.fileSha256,
            r.imageChecksum,
            r.region,
            r.resultText,
            number(r.exitStatus),
            number(r.passed ? 1 : 0),
            r.failurePhase,
            number(r.failureAddress),
            r.failureReason,
            number(r.bytesWritten),
            number(r.verified ? 1 : 0),
            number(r.elapsedMs),
            r.job,
            r.serialNumber ? std::to_string(*r.serialNumber) : std::string(),
            r.serialImageChecksum,
            r.calibrationBlock,
            number(r.attempt),
            r.runId,
            number(stored.size),
            std::move(stored.bytes)};
}

std::string SelectedColumns() {
    return "id, " + SelectedColumnsAfterId();
}

std::string SelectedColumnsAfterId() {
    return "time_utc, station, operator_name, tool_version, command, mode, device_path, "
           "device_serial, vendor_id, product_id, device_version, file_path, file_sha256, "
           "image_checksum, region, result_text, exit_status, passed, failure_phase, "
           "failure_address, failure_reason, bytes_written, verified, elapsed_ms, "
           "COALESCE(run_uuid, ''), job, serial_number, serial_image_checksum, calibration_block, "
           "attempt";
}

RunRecord RecordFromRow(const std::vector<std::string>& row) {
    RunRecord r;
    if (row.size() < kSelectedColumnCount) return r;
    std::size_t i = 0;
    auto text = [&]() -> const std::string& { return row[i++]; };
    auto number = [&] { return ToInt(row[i++]); };
    r.id = number();
    r.timeUtc = text();
    r.station = text();
    r.operatorName = text();
    r.toolVersion = text();
    r.command = text();
    r.mode = text();
    r.devicePath = text();
    r.deviceSerial = text();
    r.vendorId = static_cast<int>(number());
    r.productId = static_cast<int>(number());
    r.deviceVersion = static_cast<int>(number());
    r.filePath = text();
    r.fileSha256 = text();
    r.imageChecksum = text();
    r.region = text();
    r.resultText = text();
    r.exitStatus = static_cast<int>(number());
    r.passed = number() != 0;
    r.failurePhase = text();
    r.failureAddress = number();
    r.failureReason = text();
    r.bytesWritten = number();
    r.verified = number() != 0;
    r.elapsedMs = number();
    r.runId = text();
    r.job = text();
    const std::string& serialNumber = text();
    if (!serialNumber.empty()) r.serialNumber = ParseSerialNumber(serialNumber, nullptr);
    r.serialImageChecksum = text();
    r.calibrationBlock = text();
    r.attempt = static_cast<int>(number());
    return r;
}

std::optional<RunRecord> RecordWithLogFromRow(const std::vector<std::string>& row) {
    if (row.size() < kSelectedColumnCount + 2) return std::nullopt;
    RunRecord r = RecordFromRow(row);
    auto log = UnpackLog(row[kSelectedColumnCount + 1], row[kSelectedColumnCount]);
    if (!log) return std::nullopt;
    r.log = std::move(*log);
    return r;
}

std::string DamagedLogText(std::int64_t id) {
    return "the log of record " + std::to_string(id) + " is damaged and cannot be read";
}

Statement QueryStatement(Dialect dialect, const RecordFilter& filter, int limit) {
    Statement s;
    s.text = "SELECT " + SelectedColumns() + " FROM runs" + WhereClause(dialect, filter, s) +
             " ORDER BY time_utc DESC, id DESC";
    if (limit > 0) {
        s.params.push_back(std::to_string(limit));
        s.text += " LIMIT " + Placeholder(dialect, s.params.size());
    }
    return s;
}

Statement FindStatement(Dialect dialect, std::int64_t id) {
    return {"SELECT " + SelectedColumns() +
                ", log_size, log FROM runs LEFT JOIN run_logs ON run_id = id WHERE id = " +
                Placeholder(dialect, 1),
            {std::to_string(id)}};
}

std::string BoardColumns() {
    // The rule is the first of the three that the run holds; within a rule (and a job) the
    // number, the serial or the block alone tells the boards apart.  No string is built per
    // run: the yield and the report scan 100,000 of them.
    return "CASE WHEN serial_number IS NOT NULL THEN CAST(serial_number AS TEXT) "
           "WHEN mode IN ('BootLoader', 'On Board') AND device_serial <> '' THEN device_serial "
           "WHEN mode = 'EXT-Download' AND calibration_block <> '' THEN calibration_block END "
           "AS board, "
           "CASE WHEN serial_number IS NOT NULL THEN 0 "
           "WHEN mode IN ('BootLoader', 'On Board') AND device_serial <> '' THEN 1 "
           "WHEN mode = 'EXT-Download' AND calibration_block <> '' THEN 2 ELSE 3 END AS rule, "
           "CASE WHEN serial_number IS NOT NULL THEN job ELSE '' END AS rule_job, attempt";
}

std::string BoardCount() {
    // Where the runs alone tell boards apart, a board tried again is its first attempt only.
    return "CASE WHEN rule = 3 THEN SUM(CASE WHEN attempt = 1 THEN 1 ELSE 0 END) "
           "ELSE COUNT(DISTINCT board) END";
}

std::string PassedBoardCount() {
    return "CASE WHEN rule = 3 THEN SUM(CASE WHEN passed = 1 THEN 1 ELSE 0 END) "
           "ELSE COUNT(DISTINCT CASE WHEN passed = 1 THEN board END) END";
}

BoardRule BoardRuleFromColumns(const std::string& kind, const std::string& job) {
    BoardRule rule;
    switch (ToInt(kind)) {
        case 0:
            rule.kind = BoardRule::Kind::JobNumber;
            rule.job = job;
            break;
        case 1:
            rule.kind = BoardRule::Kind::ProductSerial;
            break;
        case 2:
            rule.kind = BoardRule::Kind::CalibrationBlock;
            break;
        default:
            rule.kind = BoardRule::Kind::EachRun;
    }
    return rule;
}

Statement YieldStatement(Dialect dialect, const RecordFilter& filter) {
    Statement s;
    // One row per firmware, day and way of telling boards apart: the boards of two ways never
    // meet, so a day's figures are the sums of its rows (YieldFromRows).
    const std::string where = DeviceRunsWhereClause(dialect, filter, s);
    s.text = "SELECT image_checksum, day, rule, rule_job, " + BoardCount() + ", " +
             PassedBoardCount() +
             ", SUM(CASE WHEN passed = 1 THEN 1 ELSE 0 END), "
             "SUM(CASE WHEN passed = 1 THEN 0 ELSE 1 END) "
             "FROM (SELECT image_checksum, substr(time_utc, 1, 10) AS day, passed, " +
             BoardColumns() + " FROM runs" + where +
             ") AS counted GROUP BY image_checksum, day, rule, rule_job ORDER BY day DESC, "
             "image_checksum";
    return s;
}

std::vector<YieldRow> YieldFromRows(const Rows& rows) {
    std::vector<YieldRow> yields;
    for (const auto& row : rows) {
        if (row.size() < 8) continue;
        if (yields.empty() || yields.back().imageChecksum != row[0] || yields.back().day != row[1])
            yields.push_back({row[0], row[1], 0, 0, 0, 0, {}});
        YieldRow& y = yields.back();
        y.boards += ToInt(row[4]);
        y.passedBoards += ToInt(row[5]);
        y.passes += ToInt(row[6]);
        y.failures += ToInt(row[7]);
        AddBoardRule(y.boardRules, BoardRuleFromColumns(row[2], row[3]));
    }
    return yields;
}

}  // namespace tq::records::sql
