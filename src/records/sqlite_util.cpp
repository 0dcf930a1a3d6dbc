#include "records/sqlite_util.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>

#include "platform/arguments.h"
#include "platform/files.h"

namespace tq::records::sqlite {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kPatientMs = 100;

// When this thread began to wait for the lock it waits for now: a connection is used by one
// thread at a time, and SQLite calls the handler with count 0 at the start of each wait.
thread_local Clock::time_point busySince;

int RetrySoon(void* limit, int count) {
    const Clock::time_point now = Clock::now();
    if (count == 0) busySince = now;
    const auto limitMs = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(limit));
    const std::int64_t waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - busySince).count();
    if (waited >= limitMs) return 0;
    // A record or a number holds the file for well under a millisecond: the first tries come
    // 1 ms apart.  A waiter that still finds it busy steps back, up to 25 ms, so that the
    // few that contend go through without it; one that has waited 100 ms tries every 1 ms
    // again, and so takes the file ahead of those that came after it (SQLite's own time-out
    // goes on in steps of 100 ms, and a waiter could wait seconds while others come and go).
    static constexpr std::int64_t kSteps[] = {1, 1, 1, 2, 5, 10, 15, 20, 25, 25};
    const std::int64_t step =
        waited >= kPatientMs ? 1 : kSteps[std::min<std::size_t>(count, std::size(kSteps) - 1)];
    sqlite3_sleep(static_cast<int>(std::min(step, limitMs - waited)));
    return 1;
}

}  // namespace

void WaitWhileBusy(sqlite3* db) {
    sqlite3_busy_handler(db, RetrySoon,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(BusyTimeoutMs())));
}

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
