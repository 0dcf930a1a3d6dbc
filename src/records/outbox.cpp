/*
 * Keeps run records in a local SQLite file until they are delivered to their database. Open checks
 * the folder and the file, and builds an Outbox only once Prepare has brought the table to the
 * current schema. add appends a row under its store's key; a deliverer takes oldest, delivers it,
 * then calls remove with the seq it got, so a stop in between leaves the record waiting. The
 * methods share one connection opened without SQLite's mutex, so two threads must not use the same
 * Outbox at once.
 */
#include "records/outbox.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"
#include "records/record_sql.h"
#include "records/record_store.h"
#include "records/sqlite_util.h"

namespace tq::records {

namespace {

using sql::Dialect;
using sqlite::Exec;
using sqlite::Prepared;

// The version of the outbox's own schema: 2 keeps a run's job and serial number, 3 keys
// each line by its database's identity, no longer by the URL's text, 4 keeps the chip's
// calibration block.
constexpr int kOutboxVersion = 5;

/// Keys the lines of an outbox of version 2 (the URL's text, its password masked) by their
/// databases' identities; "" or why not.
std::string RekeyLines(sqlite3* db) {
    // All keys are collected before the first update, so the select never walks rows that are
    // being changed. Old texts that share an identity end up in one line, still ordered by seq.
    std::vector<std::string> stores;
    {
        Prepared select(db, "SELECT DISTINCT store FROM outbox");
        if (!select.get()) return sqlite3_errmsg(db);
        // Starts as SQLITE_ROW; any end of the loop other than SQLITE_DONE is a failed read, not
        // the end of the rows.
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) stores.push_back(select.row()[0]);
        if (rc != SQLITE_DONE) return sqlite3_errmsg(db);
    }
    for (const std::string& store : stores) {
        Prepared update(db, "UPDATE outbox SET store = ? WHERE store = ?");
        if (!update.get() || !update.bind({DatabaseIdentity(store), store}) ||
            sqlite3_step(update.get()) != SQLITE_DONE)
            return sqlite3_errmsg(db);
    }
    return {};
}

/// Why the folder of path cannot hold the outbox ("" when it can), created when create (for
/// its user alone).
std::string FolderProblem(const std::filesystem::path& path, bool create) {
    const std::filesystem::path dir = path.parent_path();
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(dir, ec);
    if (create && st.type() == std::filesystem::file_type::not_found) {
        std::string why;
        if (!EnsurePrivateFolder(dir, &why)) return why;
        // Looked at again, since st and ec still describe the missing folder.
        st = std::filesystem::status(dir, ec);
    }
    if (ec) return "cannot read the folder " + dir.string() + ": " + ec.message();
    if (!std::filesystem::is_directory(st)) return dir.string() + " is not a folder";
    return PrivacyProblem(dir, "folder", "700");
}

/// Why the file at path cannot be the outbox ("" when it can).
std::string FileProblem(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow a link, so a symbolic link at path is refused whatever it
    // points to.
    const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
    if (ec) return ec.message();
    if (!std::filesystem::is_regular_file(st)) return "it is not a regular file";
    return PrivacyProblem(path, "file", "600");
}

/// Creates or checks the outbox's table in one transaction; "" or why not.
std::string Prepare(sqlite3* db) {
    // Takes the write lock before the version is read: of two processes opening a new outbox, the
    // second waits, then finds the table made instead of creating it again.
    if (!Exec(db, "BEGIN IMMEDIATE")) return sqlite3_errmsg(db);
    const int version = sqlite::UserVersion(db);
    std::string why;
    if (version < 0) {
        why = sqlite3_errmsg(db);
    } else if (version > kOutboxVersion) {
        why = "it was written by a newer version of tq26b41-flash and is left as it is";
    } else if (version < kOutboxVersion) {
        // A new outbox has every column of a record; an older one gains those that came
        // after it: its waiting records have no job (version 1), no calibration block and no
        // attempt (they are first attempts).
        std::vector<std::string> steps;
        // A fresh SQLite file has user_version 0. The steps for older versions add up: version 1
        // gains the job columns, calibration_block and attempt, version 3 the last two, version 4
        // only attempt.
        if (version == 0)
            steps = {"CREATE TABLE outbox (seq INTEGER PRIMARY KEY, store TEXT NOT NULL, " +
                     sql::RecordColumns() + ", log_size INTEGER NOT NULL, log BLOB NOT NULL)"};
        if (version == 1)
            steps = {"ALTER TABLE outbox ADD COLUMN job TEXT NOT NULL DEFAULT ''",
                     "ALTER TABLE outbox ADD COLUMN serial_number INTEGER",
                     "ALTER TABLE outbox ADD COLUMN serial_image_checksum TEXT NOT NULL "
                     "DEFAULT ''"};
        if (version >= 1 && version <= 3)
            steps.push_back(
                "ALTER TABLE outbox ADD COLUMN calibration_block TEXT NOT NULL DEFAULT ''");
        if (version >= 1 && version <= 4)
            steps.push_back("ALTER TABLE outbox ADD COLUMN attempt INTEGER NOT NULL DEFAULT 1");
        // After the first failure the remaining steps are skipped, and why keeps that step's
        // message.
        for (const std::string& step : steps)
            if (why.empty() && !Exec(db, step)) why = sqlite3_errmsg(db);
        if (why.empty() && version > 0 && version < 3) why = RekeyLines(db);
        // The version is part of the transaction too, so a rollback leaves the old number with the
        // old columns and the next Open starts the upgrade afresh.
        if (why.empty() && !Exec(db, "PRAGMA user_version = " + std::to_string(kOutboxVersion)))
            why = sqlite3_errmsg(db);
    }
    if (why.empty() && Exec(db, "COMMIT")) return {};
    // Reached with why empty only when COMMIT failed. The message is read before ROLLBACK, which
    // would replace it.
    if (why.empty()) why = sqlite3_errmsg(db);
    Exec(db, "ROLLBACK");
    return why;
}

}  // namespace

std::filesystem::path DefaultOutboxPath() {
    const std::filesystem::path state = UserFolderPath(UserFolder::State);
    // An unknown state folder stays an empty path, which Open refuses; appending to it would give
    // a path relative to the working directory.
    return state.empty() ? state : state / "tq26b41-flash" / "outbox.sqlite3";
}

std::unique_ptr<Outbox> Outbox::Open(const std::filesystem::path& path, bool create,
                                     std::string* error) {
    auto refuse = [&](const std::string& why) -> std::unique_ptr<Outbox> {
        if (error != nullptr) *error = "Cannot use the outbox " + path.string() + ": " + why;
        return nullptr;
    };
    // Cleared first, because nullptr has two meanings: with an empty *error there is no outbox yet
    // and create was false, with a text the outbox cannot be used.
    if (error != nullptr) error->clear();
    if (path.empty()) return refuse("neither XDG_STATE_HOME nor HOME is set");
    std::error_code ec;
    if (!create &&
        std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
        return nullptr;
    if (std::string why = FolderProblem(path, create); !why.empty()) return refuse(why);
    // The file is made before SQLite opens it, as the open flags below do not include creating
    // one. FileProblem then checks it, whether new or old.
    if (create) sqlite::CreatePrivateFile(path.string());
    if (std::string why = FileProblem(path); !why.empty()) return refuse(why);

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(sqlite::FileName(path).c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::string why;
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it holds the message;
        // without one, only the code can be explained.
        why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    } else {
        // Set before the first statement, as switching to WAL and Prepare's BEGIN IMMEDIATE can
        // both meet another process's lock.
        sqlite::WaitWhileBusy(db);
        // The members of a gang add and deliver at once: readers do not wait for the writer.
        if (!sqlite::ExecWaiting(db, "PRAGMA journal_mode = WAL")) why = sqlite3_errmsg(db);
        if (why.empty()) why = Prepare(db);
    }
    if (!why.empty()) {
        // why already holds a copy of the message, so the handle can go; closing a null handle
        // does nothing.
        sqlite3_close_v2(db);
        return refuse(why);
    }
    return std::unique_ptr<Outbox>(new Outbox(db, path.string()));
}

Outbox::~Outbox() {
    sqlite3_close_v2(db_);
}

// Returns false so that callers can return it directly. Call it before any other use of db_, which
// would replace the message.
bool Outbox::fail(const char* what, std::string* error) const {
    if (error != nullptr) *error = "Outbox " + name_ + ": " + what + ": " + sqlite3_errmsg(db_);
    return false;
}

bool Outbox::add(const std::string& store, const RunRecord& record, std::string* error) {
    Prepared insert(db_, "INSERT INTO outbox (store, " + sql::RecordColumns() +
                             ", log_size, log) VALUES (?, " +
                             sql::RecordPlaceholders(Dialect::Sqlite, 2) + ", ?, ?)");
    // Values are bound by position: store first, then the record's values in the order of the
    // columns, with log_size and log last.
    std::vector<std::string> values = {store};
    for (std::string& value : sql::RecordValues(record)) values.push_back(std::move(value));
    if (!insert.get() || !insert.bindKept(values.begin(), values.end(), true) ||
        sqlite3_step(insert.get()) != SQLITE_DONE)
        return fail("cannot keep the record", error);
    return true;
}

std::optional<std::int64_t> Outbox::count(const std::string& store, std::string* error) {
    Prepared select(db_, "SELECT count(*) FROM outbox WHERE store = ?");
    // count(*) gives one row even when nothing matches, so an unknown store yields 0, and a step
    // without a row is a failure.
    if (!select.get() || !select.bind({store}) || sqlite3_step(select.get()) != SQLITE_ROW) {
        fail("cannot read the records", error);
        return std::nullopt;
    }
    return sqlite3_column_int64(select.get(), 0);
}

std::optional<std::vector<std::pair<std::string, std::int64_t>>> Outbox::lines(std::string* error) {
    // Stores come in the order of their oldest waiting record: seq 1 for A, 2 for B and 3 for A
    // give (A, 2), (B, 1).
    Prepared select(db_, "SELECT store, count(*) FROM outbox GROUP BY store ORDER BY min(seq)");
    std::vector<std::pair<std::string, std::int64_t>> lines;
    // A select that could not be prepared skips the loop and is reported below as a failed read.
    int rc = select.get() ? SQLITE_ROW : SQLITE_ERROR;
    while (select.get() && (rc = sqlite3_step(select.get())) == SQLITE_ROW)
        lines.emplace_back(select.row()[0], sqlite3_column_int64(select.get(), 1));
    if (rc != SQLITE_DONE) {
        fail("cannot read the records", error);
        return std::nullopt;
    }
    return lines;
}

std::optional<WaitingRecord> Outbox::oldest(const std::string& store, std::string* error) {
    // nullopt with an empty *error means nothing waits for store; with a text, the read failed or
    // the record is damaged. A caller passing nullptr cannot tell these apart.
    if (error != nullptr) error->clear();
    Prepared select(db_, "SELECT seq, " + sql::SelectedColumnsAfterId() +
                             ", log_size, log FROM outbox WHERE store = ? ORDER BY seq LIMIT 1");
    if (!select.get() || !select.bind({store})) {
        fail("cannot read the records", error);
        return std::nullopt;
    }
    const int rc = sqlite3_step(select.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) {
        fail("cannot read the records", error);
        return std::nullopt;
    }
    const std::vector<std::string> row = select.row();
    auto record = sql::RecordWithLogFromRow(row);
    if (!record) {
        if (error != nullptr) *error = "Outbox " + name_ + ": the record " + row[0] + " is damaged";
        return std::nullopt;
    }
    // seq was selected in the place of the record's id, so the parsed id is the outbox's key. It
    // moves to the waiting entry, and the record's own id is reset to 0.
    WaitingRecord waiting{record->id, std::move(*record)};
    waiting.record.id = 0;
    return waiting;
}

bool Outbox::remove(std::int64_t seq, std::string* error) {
    Prepared erase(db_, "DELETE FROM outbox WHERE seq = ?");
    // Deleting a seq that is no longer there also ends in SQLITE_DONE, so removing a record twice
    // succeeds.
    if (!erase.get() || !erase.bind({std::to_string(seq)}) ||
        sqlite3_step(erase.get()) != SQLITE_DONE)
        return fail("cannot take a delivered record out", error);
    return true;
}

}  // namespace tq::records
