#pragma once
// What the SQLite files of the records (a station's records, the outbox) share: statements
// that finalize themselves, statements that wait while another program holds the file, and
// files made for their user alone.

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/record_store.h"

namespace tq::records::sqlite {

/// How long the appends of a gang, and the numbers taken at once, wait for each other before
/// one gives up: RecordsTimeoutMs.
inline int BusyTimeoutMs() {
    return RecordsTimeoutMs();
}

/// Makes db wait while another connection holds the file it needs, for up to BusyTimeoutMs
/// in all, trying again after 1 ms, then in steps growing to 25 ms, and every 1 ms once it has
/// waited 100 ms (SQLite's own busy time-out sleeps 100 ms at a time once it has waited a
/// while, and a station that contends with others then waits a second for a number).
void WaitWhileBusy(sqlite3* db);

/// A prepared statement that finalizes itself.
class Prepared {
  public:
    Prepared(sqlite3* db, const std::string& text) {
        if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &stmt_, nullptr) !=
            SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Prepared() { sqlite3_finalize(stmt_); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    [[nodiscard]] sqlite3_stmt* get() const { return stmt_; }

    bool bind(const std::vector<std::string>& params) {
        return bind(params.begin(), params.end(), SQLITE_TRANSIENT);
    }

    /// Binds the texts [first, last) to the placeholders from 1 on, without copying them:
    /// they must outlive the statement's next step.  The last of them is a blob when
    /// lastIsBlob.
    bool bindKept(std::vector<std::string>::const_iterator first,
                  std::vector<std::string>::const_iterator last, bool lastIsBlob) {
        if (first == last) return true;
        if (!bind(first, last - 1, SQLITE_STATIC)) return false;
        const std::string& value = *(last - 1);
        const int n = static_cast<int>(last - first);
        return (lastIsBlob
                    ? sqlite3_bind_blob(stmt_, n, value.data(), static_cast<int>(value.size()),
                                        SQLITE_STATIC)
                    : sqlite3_bind_text(stmt_, n, value.data(), static_cast<int>(value.size()),
                                        SQLITE_STATIC)) == SQLITE_OK;
    }

    /// The columns of the current row as text.
    std::vector<std::string> row() const {
        std::vector<std::string> columns(static_cast<std::size_t>(sqlite3_column_count(stmt_)));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int c = static_cast<int>(i);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
            if (text != nullptr)
                columns[i].assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)));
        }
        return columns;
    }

  private:
    bool bind(std::vector<std::string>::const_iterator first,
              std::vector<std::string>::const_iterator last, sqlite3_destructor_type keep) {
        for (int i = 1; first != last; ++first, ++i) {
            if (sqlite3_bind_text(stmt_, i, first->data(), static_cast<int>(first->size()), keep) !=
                SQLITE_OK)
                return false;
        }
        return true;
    }

    sqlite3_stmt* stmt_ = nullptr;
};

/// Runs text, which returns no rows; whether it succeeded.
bool Exec(sqlite3* db, const std::string& text);

/// Exec for a statement that SQLite may refuse as busy without waiting: switching a new file
/// to WAL while another program opens it too (the busy handler is skipped where waiting could
/// deadlock).  Tried again for up to the busy time-out.
bool ExecWaiting(sqlite3* db, const std::string& text);

/// PRAGMA user_version, -1 when it cannot be read.
int UserVersion(sqlite3* db);

/// Creates path as an empty file that only its user may read and write, when nothing is
/// there yet (SQLite would create it with the umask's mode; its journal files take the mode
/// of the file).  Anything already there is left as it is.
void CreatePrivateFile(const std::string& path);

/// path as SQLite takes a file name: UTF-8 on every system.
std::string FileName(const std::filesystem::path& path);

}  // namespace tq::records::sqlite
