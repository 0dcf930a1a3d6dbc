#include "records/postgres_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include "image/text_format.h"
#include "records/postgres_connection.h"
#include "records/record_sql.h"
#include "records/redaction.h"
#include "records/report_sql.h"
#include "records/serial_claims.h"
#include "records/serial_counter.h"

namespace tq::records {

namespace {

using sql::Dialect;

// The key of the advisory lock under which a store creates or updates the schema, so that
// stations that start together do not create the same tables at once.
constexpr const char* kSchemaLockKey = "7426410001";

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

using pg::Connection;
using pg::OneLine;

/// "0.3 s" for 300 ms.
std::string SecondsText(int ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : Format("%.1f s", ms / 1000.0);
}

/// The reason of a failed result, or of the connection when the result has none.
std::string Reason(PGconn* conn, const PGresult* result) {
    if (result != nullptr) {
        if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) {
            // The bounds this tool sets (RecordsTimeoutMs), said as what waited.
            const std::string state = PQresultErrorField(result, PG_DIAG_SQLSTATE) != nullptr
                                          ? PQresultErrorField(result, PG_DIAG_SQLSTATE)
                                          : "";
            const std::string limit = SecondsText(RecordsTimeoutMs());
            if (state == "55P03")
                return "it waited " + limit +
                       " for a lock that another connection holds, and gave up (" + primary + ")";
            if (state == "57014")
                return "the server did not finish it within " +
                       SecondsText(2 * RecordsTimeoutMs()) + " (" + primary + ")";
            return primary;
        }
    }
    const std::string text = OneLine(PQerrorMessage(conn));
    return text.empty() ? "no answer from the server" : text;
}

bool Succeeded(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

/// The length of the well-formed UTF-8 character at text[i] (1 for ASCII but NUL), 0 when
/// there is none.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead > 0 && lead < 0x80) return 1;
    return Utf8SequenceLength(std::string_view(text).substr(i));
}

/// text as PostgreSQL takes it: a UTF-8 database refuses a value with a byte that is no part
/// of a UTF-8 character (a firmware's 8-bit information text in a log, say) and any NUL.
/// Rather than lose the record, each such byte is stored as the character of the same
/// number (0xE9 as U+00E9 "é"), NUL as the text "\0".  Well-formed text passes unchanged.
std::string PgText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = Utf8Length(text, i); n > 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i++]);
        if (byte == 0) {
            out += "\\0";
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

/// The values of a statement's placeholders as libpq takes them: the last binaryCount of
/// them as bytes (bytea), the others as text.
struct Params {
    Params(const std::vector<std::string>& params, std::size_t binaryCount) {
        const std::size_t textCount = params.size() - std::min(binaryCount, params.size());
        texts.reserve(textCount);
        for (std::size_t i = 0; i < textCount; ++i) texts.push_back(PgText(params[i]));
        for (std::size_t i = 0; i < params.size(); ++i) {
            const std::string& value = i < textCount ? texts[i] : params[i];
            values.push_back(value.c_str());
            lengths.push_back(static_cast<int>(value.size()));
            formats.push_back(i < textCount ? 0 : 1);
        }
    }
    [[nodiscard]] int count() const { return static_cast<int>(values.size()); }

    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
};

/// Runs text with params; the last binaryCount of them go as bytes (bytea), the others as
/// text.
Result Exec(PGconn* conn, const std::string& text, const std::vector<std::string>& params = {},
            std::size_t binaryCount = 0) {
    const Params p(params, binaryCount);
    return Result(PQexecParams(conn, text.c_str(), p.count(), nullptr, p.values.data(),
                               p.lengths.data(), p.formats.data(), 0));
}

/// The bytes of a bytea column's text ("\x4a6f..."); nullopt when it is no such text.
std::optional<std::string> ByteaBytes(const std::string& text) {
    if (text.empty()) return std::string();  // NULL: a run without a log
    std::size_t length = 0;
    unsigned char* bytes =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &length);
    if (bytes == nullptr) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
    return out;
}

std::vector<std::vector<std::string>> Rows(const PGresult* result) {
    std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(PQntuples(result)));
    const int columns = PQnfields(result);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < columns; ++c) {
            const int row = static_cast<int>(r);
            rows[r].emplace_back(PQgetvalue(result, row, c),
                                 static_cast<std::size_t>(PQgetlength(result, row, c)));
        }
    }
    return rows;
}

/// Sets the session's bounds: a lock that another connection holds is waited for
/// RecordsTimeoutMs, and with statements, every statement ends within twice that; "" or why
/// not.  A session keeps them until its connection is lost.
std::string Bound(PGconn* conn, bool statements) {
    const std::string lock = std::to_string(RecordsTimeoutMs()) + "ms";
    const std::string statement = std::to_string(2 * RecordsTimeoutMs()) + "ms";
    Result set = Exec(
        conn,
        statements ? "SELECT set_config('lock_timeout', $1, false), "
                     "set_config('statement_timeout', $2, false)"
                   : "SELECT set_config('lock_timeout', $1, false)",
        statements ? std::vector<std::string>{lock, statement} : std::vector<std::string>{lock});
    return Succeeded(set.get()) ? std::string() : Reason(conn, set.get());
}

/// Whether a failed result's SQLSTATE says that it will never succeed as it is given.
bool Lasting(const PGresult* result) {
    return result != nullptr && pg::LastingState(PQresultErrorField(result, PG_DIAG_SQLSTATE));
}

/// Brings the schema up to date in one transaction; "" or why not (*lasting when that will
/// not pass: a role that may not create the tables).
std::string Migrate(PGconn* conn, bool* lasting) {
    auto run = [&](const std::string& text, const std::vector<std::string>& params = {}) {
        Result result = Exec(conn, text, params);
        if (Succeeded(result.get())) return std::string();
        if (Lasting(result.get())) *lasting = true;
        return Reason(conn, result.get());
    };
    auto rollback = [&](std::string why) {
        Exec(conn, "ROLLBACK");
        return why;
    };
    if (auto why = run("BEGIN"); !why.empty()) return why;
    if (auto why = run("SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLockKey}); !why.empty())
        return rollback(why);
    auto failed = [&](const PGresult* result) {
        if (Lasting(result)) *lasting = true;
        return rollback(Reason(conn, result));
    };
    Result exists = Exec(conn, "SELECT to_regclass('schema_version') IS NOT NULL");
    if (!Succeeded(exists.get()) || PQntuples(exists.get()) != 1) return failed(exists.get());
    int version = 0;
    if (std::string(PQgetvalue(exists.get(), 0, 0)) == "t") {
        Result current = Exec(conn, "SELECT max(version) FROM schema_version");
        if (!Succeeded(current.get()) || PQntuples(current.get()) != 1)
            return failed(current.get());
        version = std::atoi(PQgetvalue(current.get(), 0, 0));
    } else if (auto why = run("CREATE TABLE schema_version (version INTEGER NOT NULL)");
               !why.empty()) {
        return rollback(why);
    }
    if (version > kSchemaVersion)
        return rollback("it was written by a newer version of tq26b41-flash (schema " +
                        std::to_string(version) + "; this version knows up to " +
                        std::to_string(kSchemaVersion) + ") and is left as it is");
    if (version == kSchemaVersion) return run("COMMIT");
    const auto& migrations = sql::Migrations(Dialect::Postgres);
    for (int v = version; v < kSchemaVersion; ++v) {
        for (const std::string& statement : migrations[static_cast<std::size_t>(v)])
            if (auto why = run(statement); !why.empty()) return rollback(why);
    }
    if (auto why = run("DELETE FROM schema_version"); !why.empty()) return rollback(why);
    if (auto why = run("INSERT INTO schema_version (version) VALUES ($1::integer)",
                       {std::to_string(kSchemaVersion)});
        !why.empty())
        return rollback(why);
    if (auto why = run("COMMIT"); !why.empty()) return rollback(why);
    return {};
}

class PostgresStore final : public RecordStore {
  public:
    PostgresStore(Connection conn, std::string url, Access access)
        : conn_(std::move(conn)),
          url_(std::move(url)),
          name_(RedactedStoreName(url_)),
          access_(access) {}

    std::optional<std::int64_t> append(const RunRecord& record, std::string* error) override {
        // The log goes as the bytes PackLog made, the last value.
        auto rows = run({sql::InsertText(Dialect::Postgres), sql::RecordValues(record)},
                        "cannot append a record", error, 1);
        if (!rows) return std::nullopt;
        if (rows->empty() && !record.runId.empty()) {
            // The run id is stored already (a delivery repeated after it was cut off): that
            // record is this one.
            rows = run({sql::IdOfRunIdText(Dialect::Postgres), {record.runId}},
                       "cannot append a record", error);
            if (!rows) return std::nullopt;
        }
        if (rows->size() != 1 || rows->front().empty()) {
            setError(error, "cannot append a record: no id came back");
            return std::nullopt;
        }
        return std::stoll(rows->front().front());
    }

    std::optional<std::vector<RunRecord>> query(const RecordFilter& filter, int limit,
                                                std::string* error) override {
        if (!checkFilter(filter, error)) return std::nullopt;
        auto rows = run(sql::QueryStatement(Dialect::Postgres, filter, limit),
                        "cannot read the records", error);
        if (!rows) return std::nullopt;
        std::vector<RunRecord> records;
        records.reserve(rows->size());
        for (const auto& row : *rows) records.push_back(sql::RecordFromRow(row));
        return records;
    }

    bool forEach(const RecordFilter& filter, int limit,
                 const std::function<bool(const RunRecord&)>& each, std::string* error) override {
        if (!checkFilter(filter, error)) return false;
        // A cursor in a read transaction, fetched a thousand rows at a time: each fetch is a
        // statement of its own, so a slow reader of the records meets no statement bound.
        const char* what = "cannot read the records";
        if (!run({"BEGIN READ ONLY", {}}, what, error)) return false;
        sql::Statement s = sql::QueryStatement(Dialect::Postgres, filter, limit);
        s.text = "DECLARE records_read NO SCROLL CURSOR FOR " + s.text;
        bool ok = runOnce(s, what, error).has_value();
        for (bool more = ok; more;) {
            Result rows = Exec(conn_.get(), "FETCH 1000 FROM records_read");
            if (!Succeeded(rows.get())) {
                setError(error, std::string(what) + ": " + Reason(conn_.get(), rows.get()));
                ok = false;
                break;
            }
            const int count = PQntuples(rows.get());
            const int columns = PQnfields(rows.get());
            std::vector<std::string> row(static_cast<std::size_t>(columns));
            for (int r = 0; r < count && more; ++r) {
                for (int c = 0; c < columns; ++c)
                    row[static_cast<std::size_t>(c)].assign(
                        PQgetvalue(rows.get(), r, c),
                        static_cast<std::size_t>(PQgetlength(rows.get(), r, c)));
                more = each(sql::RecordFromRow(row));
            }
            more = more && count == 1000;
        }
        Result end = Exec(conn_.get(), ok ? "COMMIT" : "ROLLBACK");
        if (ok && !Succeeded(end.get())) {
            setError(error, std::string(what) + ": " + Reason(conn_.get(), end.get()));
            ok = false;
        }
        return ok;
    }

    std::optional<RunRecord> find(std::int64_t id, std::string* error) override {
        if (error != nullptr) error->clear();
        auto rows =
            run(sql::FindStatement(Dialect::Postgres, id), "cannot read the records", error);
        if (!rows || rows->empty()) return std::nullopt;
        std::vector<std::string>& row = rows->front();
        std::optional<RunRecord> found;
        constexpr std::size_t kLog = sql::kSelectedColumnCount + 1;
        if (auto bytes = row.size() == kLog + 1 ? ByteaBytes(row[kLog]) : std::nullopt) {
            row[kLog] = std::move(*bytes);
            found = sql::RecordWithLogFromRow(row);
        }
        if (!found) setError(error, sql::DamagedLogText(id));
        return found;
    }

    std::optional<std::vector<YieldRow>> yield(const RecordFilter& filter,
                                               std::string* error) override {
        if (!checkFilter(filter, error)) return std::nullopt;
        auto rows =
            run(sql::YieldStatement(Dialect::Postgres, filter), "cannot read the records", error);
        if (!rows) return std::nullopt;
        return sql::YieldFromRows(*rows);
    }

    std::optional<ReportData> report(const ReportQuery& query, std::string* error) override {
        if (!checkFilter(query.filter, error)) return std::nullopt;
        // One snapshot for every statement, while stations append; a connection lost before is
        // opened again, one lost in the middle is an error (its snapshot went with it).
        const char* what = "cannot read the records";
        if (PQstatus(conn_.get()) == CONNECTION_BAD) reconnect();
        auto runHere = [&](const sql::Statement& s) { return runOnce(s, what, error); };
        std::optional<ReportData> data;
        if (runHere({"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}})) {
            data = sql::Report(Dialect::Postgres, query, runHere, error);
            if (data && !runHere({"COMMIT", {}})) data.reset();
        }
        if (PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) Exec(conn_.get(), "ROLLBACK");
        return data;
    }

    bool registerJob(const JobCounter& counter, std::string* error, bool* otherContents,
                     Registration* how) override {
        // Every step may be repeated on a new connection: none changes anything twice.
        const std::string what = "cannot register the job " + counter.job;
        return sql::RegisterJob(
            Dialect::Postgres, counter, name_,
            [&](const sql::Statement& s) { return run(s, what.c_str(), error); }, error,
            otherContents, how);
    }

    std::optional<std::vector<RegisteredJob>> jobs(std::string* error) override {
        auto rows = run(sql::JobsStatement(), "cannot read the jobs", error);
        if (!rows) return std::nullopt;
        return sql::JobsFromRows(*rows);
    }

    std::optional<std::uint64_t> allocateSerial(const std::string& job, const SerialClaim& claim,
                                                std::string* error, bool* exhausted) override {
        if (exhausted != nullptr) *exhausted = false;
        const std::string what = "cannot take a serial number of the job " + job;
        // A connection lost before is opened again.  One lost while the pipeline runs is an
        // error: its transaction went with it, or (lost at its COMMIT) it was committed, and
        // that number then stays given, never handed out again.
        if (PQstatus(conn_.get()) == CONNECTION_BAD) reconnect();
        const auto results = pipeline(sql::AllocationPipeline(job, claim), what, error);
        if (PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) Exec(conn_.get(), "ROLLBACK");
        if (!results) return std::nullopt;
        return sql::PipelineOutcome(job, name_, *results, error, exhausted);
    }

    bool settleSerial(const std::string& job, std::uint64_t number, bool passed,
                      std::string* error) override {
        // Never repeated on a new connection: a released number that another board took in
        // between would be released again under it.
        const std::string what =
            "cannot settle the number " + std::to_string(number) + " of the job " + job;
        if (PQstatus(conn_.get()) == CONNECTION_BAD) reconnect();
        return sql::SettleSerial(
            Dialect::Postgres, job, number, passed, name_,
            [&](const sql::Statement& s) { return runOnce(s, what.c_str(), error); }, error);
    }

    bool releaseSerial(const std::string& job, std::uint64_t number, std::string* error) override {
        // Never repeated on a new connection, as a settle is not.
        const std::string what =
            "cannot give back the number " + std::to_string(number) + " of the job " + job;
        if (PQstatus(conn_.get()) == CONNECTION_BAD) reconnect();
        return sql::ReleaseSerial(
            Dialect::Postgres, job, number, name_,
            [&](const sql::Statement& s) { return runOnce(s, what.c_str(), error); }, error);
    }

    std::optional<std::vector<SerialEntry>> serials(const std::string& job,
                                                    std::string* error) override {
        auto rows = run(sql::SerialsStatement(Dialect::Postgres, job),
                        "cannot read the serial numbers", error);
        if (!rows) return std::nullopt;
        return sql::SerialsFromRows(*rows);
    }

    std::optional<std::vector<SerialEntry>> givenSerials(const std::string& host,
                                                         std::string* error) override {
        auto rows = run(sql::GivenOnHostStatement(Dialect::Postgres, host),
                        "cannot read the serial numbers", error);
        if (!rows) return std::nullopt;
        return sql::SerialsFromRows(*rows);
    }

    bool settleEndedRun(const SerialEntry& entry, SerialState* became,
                        std::string* error) override {
        // Repeated on a new connection it changes nothing twice: it settles only a number
        // still given to that run.
        const std::string what = sql::SettleEndedRunFailure(entry);
        const auto rows =
            run(sql::SettleEndedRunStatement(Dialect::Postgres, entry), what.c_str(), error);
        if (!rows) return false;
        *became = sql::SettledState(*rows);
        return true;
    }

    bool settleFromRecord(const RunRecord& record, std::string* error) override {
        const sql::Statement s = sql::SettleFromRecordStatement(Dialect::Postgres, record);
        return s.text.empty() || run(s, "cannot settle the number of a record", error).has_value();
    }

    [[nodiscard]] const std::string& name() const override { return name_; }
    [[nodiscard]] std::string identity() const override { return DatabaseIdentity(url_); }

  private:
    /// Sends the statements at once, in one pipeline, and gives the rows of each; nullopt
    /// with *error when one of them failed (the server skips those after it).
    std::optional<std::vector<sql::Rows>> pipeline(const std::vector<sql::Statement>& statements,
                                                   const std::string& what, std::string* error) {
        PGconn* conn = conn_.get();
        bool sent = PQenterPipelineMode(conn) == 1;
        for (const auto& s : statements) {
            const Params p(s.params, 0);
            sent =
                sent && PQsendQueryParams(conn, s.text.c_str(), p.count(), nullptr, p.values.data(),
                                          p.lengths.data(), p.formats.data(), 0) == 1;
        }
        sent = sent && PQpipelineSync(conn) == 1;
        std::string why = sent ? "" : Reason(conn, nullptr);
        std::vector<sql::Rows> results(statements.size());
        // Each statement's results end in a null one; the synchronisation point ends them all.
        // Two nulls in a row: the connection is gone.
        std::size_t index = 0;
        for (int nulls = 0; sent && nulls < 2;) {
            Result result(PQgetResult(conn));
            if (!result) {
                ++nulls;
                ++index;
                continue;
            }
            nulls = 0;
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_PIPELINE_SYNC) break;
            if (Succeeded(result.get())) {
                if (index < results.size()) results[index] = Rows(result.get());
            } else if (why.empty() && status != PGRES_PIPELINE_ABORTED) {
                why = Reason(conn, result.get());
            }
            if (why.empty() && PQstatus(conn) == CONNECTION_BAD) why = Reason(conn, nullptr);
        }
        PQexitPipelineMode(conn);
        if (why.empty() && index < statements.size()) why = Reason(conn, nullptr);
        if (!why.empty()) {
            setError(error, what + ": " + why);
            return std::nullopt;
        }
        return results;
    }

    /// Runs one statement on the connection as it is.
    std::optional<sql::Rows> runOnce(const sql::Statement& s, const char* what,
                                     std::string* error) {
        Result result = Exec(conn_.get(), s.text, s.params);
        if (!Succeeded(result.get())) {
            setError(error, std::string(what) + ": " + Reason(conn_.get(), result.get()));
            return std::nullopt;
        }
        return Rows(result.get());
    }

    void setError(std::string* error, const std::string& what) const {
        if (error != nullptr)
            *error = ScrubSecrets("Records database " + name_ + ": " + what, url_);
    }

    bool checkFilter(const RecordFilter& filter, std::string* error) const {
        std::string why;
        if (ValidateFilter(filter, &why)) return true;
        if (error != nullptr) *error = why;
        return false;
    }

    /// Runs one statement; a connection that was lost (a server restart) is opened again
    /// once and the statement repeated.
    std::optional<std::vector<std::vector<std::string>>> run(const sql::Statement& s,
                                                             const char* what, std::string* error,
                                                             std::size_t binaryCount = 0) {
        Result result = Exec(conn_.get(), s.text, s.params, binaryCount);
        if (!Succeeded(result.get()) && PQstatus(conn_.get()) == CONNECTION_BAD) {
            reconnect();
            if (PQstatus(conn_.get()) == CONNECTION_OK)
                result = Exec(conn_.get(), s.text, s.params, binaryCount);
        }
        if (!Succeeded(result.get())) {
            setError(error, std::string(what) + ": " + Reason(conn_.get(), result.get()));
            return std::nullopt;
        }
        return Rows(result.get());
    }

    /// Opens the lost connection again (within its connect_timeout), with the session's
    /// bounds; one whose bounds cannot be set is not used.
    void reconnect() {
        PQreset(conn_.get());
        if (PQstatus(conn_.get()) == CONNECTION_OK &&
            !Bound(conn_.get(), access_ == Access::Write).empty())
            PQreset(conn_.get());
    }

    Connection conn_;
    std::string url_;
    std::string name_;
    Access access_;
};

}  // namespace

std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& url, Access access,
                                               std::string* error, FailureKind* kind) {
    auto refuse = [&](const std::string& why,
                      FailureKind failure = FailureKind::Passing) -> std::unique_ptr<RecordStore> {
        if (error != nullptr)
            *error = ScrubSecrets(
                "Cannot open the records database " + RedactedStoreName(url) + ": " + why, url);
        if (kind != nullptr) *kind = failure;
        return nullptr;
    };
    pg::Connected connected = pg::Connect(url);
    if (!connected.conn) return refuse(connected.error, connected.kind);
    PGconn* conn = connected.conn.get();
    // Notices ("relation already exists, skipping") are not for the operator.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // A transaction of another connection that holds a row (a job's counter) or the schema's
    // lock stalls this one no longer than the bound.
    if (const std::string why = Bound(conn, false); !why.empty()) return refuse(why);
    bool lasting = false;
    if (const std::string why = Migrate(conn, &lasting); !why.empty())
        return refuse(why, lasting ? FailureKind::Lasting : FailureKind::Passing);
    if (access == Access::Write) {
        // A role that may read but not add records would fill the outbox for ever.
        Result may = Exec(conn,
                          "SELECT current_user, has_table_privilege('runs', 'INSERT') AND "
                          "has_table_privilege('run_logs', 'INSERT') AND "
                          "has_sequence_privilege(pg_get_serial_sequence('runs', 'id'), 'USAGE')");
        if (!Succeeded(may.get()) || PQntuples(may.get()) != 1)
            return refuse(Reason(conn, may.get()),
                          Lasting(may.get()) ? FailureKind::Lasting : FailureKind::Passing);
        if (std::string(PQgetvalue(may.get(), 0, 1)) != "t")
            return refuse("the role " + std::string(PQgetvalue(may.get(), 0, 0)) +
                              " may not add records (it needs INSERT on the tables runs and "
                              "run_logs and USAGE on the sequence of runs)",
                          FailureKind::Lasting);
        // Each statement after the schema's (which may build an index on many records) ends
        // within a bound too: a statement may wait out a lock's bound and still finish.
        if (const std::string why = Bound(conn, true); !why.empty()) return refuse(why);
    }
    return std::make_unique<PostgresStore>(std::move(connected.conn), url, access);
}

}  // namespace tq::records
