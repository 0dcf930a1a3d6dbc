#include "records/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "image/text_format.h"
#include "platform/arguments.h"
#include "records/record_sql.h"
#include "records/report_sql.h"
#include "records/serial_claims.h"
#include "records/serial_counter.h"
#include "records/sqlite_util.h"

namespace tq::records {

namespace {

using sql::Dialect;
using sqlite::BusyTimeoutMs;
using sqlite::Exec;
using sqlite::ExecWaiting;
using sqlite::FileName;
using sqlite::Prepared;
using sqlite::UserVersion;
using sqlite::WaitWhileBusy;

class SqliteStore final : public RecordStore {
  public:
    SqliteStore(sqlite3* db, std::string name) : db_(db), name_(std::move(name)) {}
    ~SqliteStore() override {
        finalizeStatements();
        sqlite3_close_v2(db_);
    }

    std::optional<std::int64_t> append(const RunRecord& record, std::string* error) override {
        // Prepared once: a station appends a record for every board.
        if (!insert_) {
            begin_ = std::make_unique<Prepared>(db_, "BEGIN IMMEDIATE");
            commit_ = std::make_unique<Prepared>(db_, "COMMIT");
            insert_ = std::make_unique<Prepared>(db_, sql::InsertText(Dialect::Sqlite));
            insertLog_ = std::make_unique<Prepared>(db_, sql::LogInsertText());
        }
        if (!begin_->get() || !commit_->get() || !insert_->get() || !insertLog_->get()) {
            auto failure = fail<std::int64_t>("cannot append a record", error);
            finalizeStatements();
            return failure;
        }
        // The run's values, then the log's size and its compressed bytes.
        const std::vector<std::string> values = sql::RecordValues(record);
        const auto logValues = values.end() - 2;
        // The write lock first: a deferred transaction that found the file busy only when it
        // came to write would fail at once instead of waiting.
        if (!step(*begin_)) return fail<std::int64_t>("cannot append a record", error);
        std::int64_t id = 0;
        bool ok = insert_->bindKept(values.begin(), logValues, false) && step(*insert_);
        if (ok && sqlite3_changes(db_) == 0) {
            // The run id is stored already: that record is this one.
            const auto rows = select({sql::IdOfRunIdText(Dialect::Sqlite), {record.runId}}, error);
            ok = rows && !rows->empty() && !rows->front().empty() && step(*commit_);
            if (ok) id = std::stoll(rows->front().front());
        } else if (ok) {
            id = sqlite3_last_insert_rowid(db_);
            ok = insertLog_->bindKept(logValues, values.end(), true) && step(*insertLog_) &&
                 step(*commit_);
        }
        if (!ok) {
            auto failure = fail<std::int64_t>("cannot append a record", error);
            if (!sqlite3_get_autocommit(db_))
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return failure;
        }
        return id;
    }

    std::optional<std::vector<RunRecord>> query(const RecordFilter& filter, int limit,
                                                std::string* error) override {
        if (!checkFilter(filter, error)) return std::nullopt;
        auto rows = select(sql::QueryStatement(Dialect::Sqlite, filter, limit), error);
        if (!rows) return std::nullopt;
        std::vector<RunRecord> records;
        records.reserve(rows->size());
        for (const auto& row : *rows) records.push_back(sql::RecordFromRow(row));
        return records;
    }

    bool forEach(const RecordFilter& filter, int limit,
                 const std::function<bool(const RunRecord&)>& each, std::string* error) override {
        if (!checkFilter(filter, error)) return false;
        const sql::Statement s = sql::QueryStatement(Dialect::Sqlite, filter, limit);
        Prepared stmt(db_, s.text);
        if (!stmt.get() || !stmt.bind(s.params)) {
            fail<bool>("cannot read the records", error);
            return false;
        }
        int rc = 0;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
            if (!each(sql::RecordFromRow(stmt.row()))) return true;
        if (rc == SQLITE_DONE) return true;
        fail<bool>("cannot read the records", error);
        return false;
    }

    std::optional<RunRecord> find(std::int64_t id, std::string* error) override {
        if (error != nullptr) error->clear();
        auto rows = select(sql::FindStatement(Dialect::Sqlite, id), error);
        if (!rows || rows->empty()) return std::nullopt;
        auto found = sql::RecordWithLogFromRow(rows->front());
        if (!found && error != nullptr)
            *error = "Records database " + name_ + ": " + sql::DamagedLogText(id);
        return found;
    }

    std::optional<std::vector<YieldRow>> yield(const RecordFilter& filter,
                                               std::string* error) override {
        if (!checkFilter(filter, error)) return std::nullopt;
        auto rows = select(sql::YieldStatement(Dialect::Sqlite, filter), error);
        if (!rows) return std::nullopt;
        return sql::YieldFromRows(*rows);
    }

    std::optional<ReportData> report(const ReportQuery& query, std::string* error) override {
        if (!checkFilter(query.filter, error)) return std::nullopt;
        // One read transaction: every figure from the same records while stations append.
        if (!Exec(db_, "BEGIN")) return fail<ReportData>("cannot read the records", error);
        auto data =
            sql::Report(Dialect::Sqlite, query, runner("cannot read the records", error), error);
        Exec(db_, "COMMIT");
        return data;
    }

    bool registerJob(const JobCounter& counter, std::string* error, bool* otherContents,
                     Registration* how) override {
        return sql::RegisterJob(Dialect::Sqlite, counter, name_,
                                runner("cannot register the job " + counter.job, error), error,
                                otherContents, how);
    }

    std::optional<std::vector<RegisteredJob>> jobs(std::string* error) override {
        auto rows = select(sql::JobsStatement(), error, "cannot read the jobs");
        if (!rows) return std::nullopt;
        return sql::JobsFromRows(*rows);
    }

    std::optional<std::uint64_t> allocateSerial(const std::string& job, const SerialClaim& claim,
                                                std::string* error, bool* exhausted) override {
        if (exhausted != nullptr) *exhausted = false;
        const std::string what = "cannot take a serial number of the job " + job;
        // A board may carry its number before the next checkpoint: this commit is synced, so
        // that a power cut cannot take the counter back and give the number a second time
        // (appends keep synchronous=NORMAL).  BEGIN IMMEDIATE takes the write lock before the
        // counter is read: the stations of a file take their numbers one after another.
        if (!Exec(db_, "PRAGMA synchronous = FULL") || !Exec(db_, "BEGIN IMMEDIATE")) {
            auto failure = fail<std::uint64_t>(what.c_str(), error);
            Exec(db_, "PRAGMA synchronous = NORMAL");
            return failure;
        }
        auto number = sql::AllocateSerial(job, claim, name_, runner(what, error), error, exhausted);
        if (number && !Exec(db_, "COMMIT")) number = fail<std::uint64_t>(what.c_str(), error);
        if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
        Exec(db_, "PRAGMA synchronous = NORMAL");
        return number;
    }

    bool settleSerial(const std::string& job, std::uint64_t number, bool passed,
                      std::string* error) override {
        return sql::SettleSerial(
            Dialect::Sqlite, job, number, passed, name_,
            runner("cannot settle the number " + std::to_string(number) + " of the job " + job,
                   error),
            error);
    }

    bool releaseSerial(const std::string& job, std::uint64_t number, std::string* error) override {
        return sql::ReleaseSerial(
            Dialect::Sqlite, job, number, name_,
            runner("cannot give back the number " + std::to_string(number) + " of the job " + job,
                   error),
            error);
    }

    std::optional<std::vector<SerialEntry>> serials(const std::string& job,
                                                    std::string* error) override {
        auto rows = select(sql::SerialsStatement(Dialect::Sqlite, job), error,
                           "cannot read the serial numbers");
        if (!rows) return std::nullopt;
        return sql::SerialsFromRows(*rows);
    }

    std::optional<std::vector<SerialEntry>> givenSerials(const std::string& host,
                                                         std::string* error) override {
        auto rows = select(sql::GivenOnHostStatement(Dialect::Sqlite, host), error,
                           "cannot read the serial numbers");
        if (!rows) return std::nullopt;
        return sql::SerialsFromRows(*rows);
    }

    bool settleEndedRun(const SerialEntry& entry, SerialState* became,
                        std::string* error) override {
        const std::string what = sql::SettleEndedRunFailure(entry);
        const auto rows =
            select(sql::SettleEndedRunStatement(Dialect::Sqlite, entry), error, what.c_str());
        if (!rows) return false;
        *became = sql::SettledState(*rows);
        return true;
    }

    bool settleFromRecord(const RunRecord& record, std::string* error) override {
        const sql::Statement s = sql::SettleFromRecordStatement(Dialect::Sqlite, record);
        return s.text.empty() ||
               select(s, error, "cannot settle the number of a record").has_value();
    }

    [[nodiscard]] const std::string& name() const override { return name_; }

  private:
    template <typename T>
    std::optional<T> fail(const char* what, std::string* error) const {
        if (error == nullptr) return std::nullopt;
        std::string why = sqlite3_errmsg(db_);
        // Another program's transaction held the file for the whole bound.
        if ((sqlite3_errcode(db_) & 0xFF) == SQLITE_BUSY)
            why = "it waited " + Format("%g", BusyTimeoutMs() / 1000.0) +
                  " s for another program that holds the file, and gave up (" + why + ")";
        *error = "Records database " + name_ + ": " + what + ": " + why;
        return std::nullopt;
    }

    bool checkFilter(const RecordFilter& filter, std::string* error) const {
        std::string why;
        if (ValidateFilter(filter, &why)) return true;
        if (error != nullptr) *error = why;
        return false;
    }

    std::optional<sql::Rows> select(const sql::Statement& s, std::string* error,
                                    const char* what = "cannot read the records") {
        Prepared stmt(db_, s.text);
        if (!stmt.get() || !stmt.bind(s.params)) return fail<sql::Rows>(what, error);
        sql::Rows rows;
        int rc = 0;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) rows.push_back(stmt.row());
        if (rc != SQLITE_DONE) return fail<sql::Rows>(what, error);
        return rows;
    }

    /// select() for the counters' steps, their failures saying what.
    sql::RunStatement runner(std::string what, std::string* error) {
        return [this, what = std::move(what), error](const sql::Statement& s) {
            return select(s, error, what.c_str());
        };
    }

    void finalizeStatements() {
        begin_.reset();
        commit_.reset();
        insert_.reset();
        insertLog_.reset();
    }

    /// Runs a prepared statement that returns no rows once and makes it ready for the next.
    static bool step(Prepared& stmt) {
        const int rc = sqlite3_step(stmt.get());
        sqlite3_reset(stmt.get());
        sqlite3_clear_bindings(stmt.get());
        return rc == SQLITE_DONE;
    }

    sqlite3* db_;
    std::string name_;
    // Finalized before the connection closes.
    std::unique_ptr<Prepared> begin_;
    std::unique_ptr<Prepared> commit_;
    std::unique_ptr<Prepared> insert_;
    std::unique_ptr<Prepared> insertLog_;
};

std::string NewerSchemaText(int version) {
    return "it was written by a newer version of tq26b41-flash (schema " + std::to_string(version) +
           "; this version knows up to " + std::to_string(kSchemaVersion) +
           ") and is left as it is";
}

/// Why the file is no records database of ours ("" when it is one, or a new, empty file): a
/// database of another program keeps its tables and its journal mode untouched.
std::string ForeignDatabaseText(sqlite3* db, int version) {
    Prepared stmt(db, version == 0 ? "SELECT count(*) FROM sqlite_schema"
                                   : "SELECT count(*) FROM sqlite_schema WHERE type = 'table' "
                                     "AND name IN ('runs', 'run_logs')");
    if (!stmt.get() || sqlite3_step(stmt.get()) != SQLITE_ROW) return sqlite3_errmsg(db);
    const int count = sqlite3_column_int(stmt.get(), 0);
    if (version == 0 ? count == 0 : count == 2) return {};
    return "it is not a records database (it holds other tables) and is left as it is";
}

/// Brings the schema up to date in one transaction; "" or why not.
std::string Migrate(sqlite3* db) {
    // BEGIN IMMEDIATE takes the write lock first, so that two processes opening a new file at
    // once wait for each other (through the busy time-out) instead of both reading version 0.
    if (!Exec(db, "BEGIN IMMEDIATE")) return sqlite3_errmsg(db);
    const int version = UserVersion(db);
    auto rollback = [&](std::string why) {
        Exec(db, "ROLLBACK");
        return why;
    };
    if (version < 0) return rollback(sqlite3_errmsg(db));
    if (version > kSchemaVersion) return rollback(NewerSchemaText(version));
    const auto& migrations = sql::Migrations(Dialect::Sqlite);
    for (int v = version; v < kSchemaVersion; ++v) {
        for (const std::string& statement : migrations[static_cast<std::size_t>(v)])
            if (!Exec(db, statement)) return rollback(sqlite3_errmsg(db));
    }
    if (version < kSchemaVersion &&
        !Exec(db, "PRAGMA user_version = " + std::to_string(kSchemaVersion)))
        return rollback(sqlite3_errmsg(db));
    if (!Exec(db, "COMMIT")) return rollback(sqlite3_errmsg(db));
    return {};
}

/// path as a SQLite file URI: "file:" and the absolute path, every byte but the unreserved
/// ones percent-encoded.
std::string FileUri(const std::string& path, bool immutable) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(PathOfUtf8(path), ec);
    // With forward slashes; a Windows path's drive after one more ("file:///C:/...").
    std::string name = FileName(ec ? PathOfUtf8(path) : absolute);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.size() > 1 && name[1] == ':') name.insert(0, "/");
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            std::string_view("/-._~:").find(c) != std::string_view::npos) {
            uri += c;
        } else {
            uri += '%';
            uri += kDigits[u >> 4];
            uri += kDigits[u & 0x0F];
        }
    }
    return uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

/// The file at path opened read-only, with its schema version and why it cannot be read as
/// records (an error, another program's database; "" for a store of ours or an empty file).
struct ReadOnlyFile {
    sqlite3* db = nullptr;  ///< nullptr when it could not be opened or read
    int version = -1;
    int errorCode = SQLITE_OK;
    std::string why;
};

ReadOnlyFile OpenReadOnly(const std::string& path, bool immutable) {
    ReadOnlyFile file;
    const int rc =
        sqlite3_open_v2(FileUri(path, immutable).c_str(), &file.db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        WaitWhileBusy(file.db);
        // The version and the tables in one read transaction, as OpenSqliteStore reads them.
        const bool reading = Exec(file.db, "BEGIN");
        file.version = UserVersion(file.db);
        if (file.version < 0) {
            file.errorCode = sqlite3_errcode(file.db);
            file.why = sqlite3_errmsg(file.db);
        } else if (file.version == kSchemaVersion) {
            file.why = ForeignDatabaseText(file.db, file.version);
        }
        if (reading) Exec(file.db, "COMMIT");
    } else {
        file.errorCode = rc;
        file.why = file.db != nullptr ? sqlite3_errmsg(file.db) : sqlite3_errstr(rc);
    }
    if (file.version < 0) {
        sqlite3_close_v2(std::exchange(file.db, nullptr));
    }
    return file;
}

/// Whether the file's write-ahead log holds nothing: none beside it, or an empty one.
bool WalIsEmpty(const std::string& path) {
    std::error_code ec;
    const std::string wal = path + "-wal";
    return !std::filesystem::exists(PathOfUtf8(wal), ec) ||
           std::filesystem::file_size(PathOfUtf8(wal), ec) == 0;
}

}  // namespace

std::unique_ptr<RecordStore> OpenSqliteStoreForReading(const std::string& path,
                                                       std::string* error) {
    auto refuse = [&](const std::string& why) -> std::unique_ptr<RecordStore> {
        if (error != nullptr) *error = "Cannot open the records database " + path + ": " + why;
        return nullptr;
    };
    if (path.empty()) return refuse("no path given");
    std::error_code ec;
    if (std::filesystem::is_directory(PathOfUtf8(path), ec)) return refuse("it is a directory");
    ReadOnlyFile file = OpenReadOnly(path, false);
    // Even a reader of a WAL file needs the file's shared index beside it, which SQLite
    // cannot make on a full disk or in a folder it may not write to.  With nothing in the
    // log, the file alone holds every record, and nobody can be adding one (a writer needs
    // that index too): it is read as a file that does not change.
    const int failure = file.errorCode & 0xFF;
    if (file.db == nullptr &&
        (failure == SQLITE_IOERR || failure == SQLITE_CANTOPEN || failure == SQLITE_READONLY ||
         failure == SQLITE_FULL) &&
        WalIsEmpty(path))
        file = OpenReadOnly(path, true);
    if (file.db == nullptr) return refuse(file.why);
    if (file.version == kSchemaVersion) {
        if (file.why.empty()) return std::make_unique<SqliteStore>(file.db, path);
        sqlite3_close_v2(file.db);
        return refuse(file.why);
    }
    sqlite3_close_v2(file.db);
    if (file.version > kSchemaVersion) return refuse(NewerSchemaText(file.version));
    // An older schema, or an empty file: brought up to date first, which writes.
    return OpenSqliteStore(path, error);
}

std::unique_ptr<RecordStore> OpenSqliteStore(const std::string& path, std::string* error) {
    auto refuse = [&](const std::string& why) -> std::unique_ptr<RecordStore> {
        if (error != nullptr) *error = "Cannot open the records database " + path + ": " + why;
        return nullptr;
    };
    if (path.empty()) return refuse("no path given");
    const std::filesystem::path parent = PathOfUtf8(path).parent_path();
    std::error_code ec;
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return refuse("cannot create the folder " + parent.string() + ": " + ec.message());
    }
    if (std::filesystem::is_directory(PathOfUtf8(path), ec)) return refuse("it is a directory");
    // A new file is the station's own: created for its user alone (SQLite would follow the
    // umask).  An existing file keeps the mode it has.
    sqlite::CreatePrivateFile(path);

    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return refuse(why);
    }
    WaitWhileBusy(db);
    // A file of a newer version, and a database of another program, are refused before
    // anything, the journal mode included, is written to them.  Both are read in one
    // transaction, so that the version and the tables agree while another program (a gang's
    // other member) is creating the schema of a new file.
    const bool reading = Exec(db, "BEGIN");
    const int version = UserVersion(db);
    std::string why = version < 0                ? sqlite3_errmsg(db)
                      : version > kSchemaVersion ? NewerSchemaText(version)
                                                 : ForeignDatabaseText(db, version);
    if (reading) Exec(db, "COMMIT");
    if (!why.empty()) {
        sqlite3_close_v2(db);
        return refuse(why);
    }
    // WAL lets readers and one writer work at once.  With WAL, synchronous=NORMAL syncs at
    // each checkpoint rather than at each commit: a commit is still atomic and the file can
    // never be corrupted, by a crash of the program or of the machine, but the last commits
    // before a power cut may be lost.  A sync per record would cost a disk flush per board.
    // Checkpoints (which copy the log into the file and sync both) come every 10,000 pages
    // instead of 1,000: appends touch the same few pages again and again, so a later
    // checkpoint writes each of them once for many records.
    const char* const kSetup[] = {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                  "PRAGMA wal_autocheckpoint = 10000"};
    for (const char* pragma : kSetup) {
        if (!ExecWaiting(db, pragma)) {
            const std::string why = sqlite3_errmsg(db);
            sqlite3_close_v2(db);
            return refuse(why);
        }
    }
    if (const std::string why = Migrate(db); !why.empty()) {
        sqlite3_close_v2(db);
        return refuse(why);
    }
    return std::make_unique<SqliteStore>(db, path);
}

}  // namespace tq::records
