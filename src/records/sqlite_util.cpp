#include "records/sqlite_util.h"

#include "platform/arguments.h"
#include "platform/files.h"

namespace tq::records::sqlite {

bool Exec(sqlite3* db, const std::string& text) {
    return sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ExecWaiting(sqlite3* db, const std::string& text) {
    constexpr int kPauseMs = 5;
    for (int waited = 0;; waited += kPauseMs) {
        const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return true;
        if ((rc & 0xFF) != SQLITE_BUSY || waited >= BusyTimeoutMs()) return false;
        sqlite3_sleep(kPauseMs);
    }
}

int UserVersion(sqlite3* db) {
    Prepared stmt(db, "PRAGMA user_version");
    if (!stmt.get() || sqlite3_step(stmt.get()) != SQLITE_ROW) return -1;
    return sqlite3_column_int(stmt.get(), 0);
}

void CreatePrivateFile(const std::string& path) {
    WriteNewPrivateFile(PathOfUtf8(path), {});  // EEXIST when something is there: left as it is
}

std::string FileName(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
}

}  // namespace tq::records::sqlite
