// Time and peak memory of exporting every record: `history --limit 0 --csv` and `--json`
// over a SQLite store of N records (inserted in one transaction beforehand), and for
// comparison the sqlite3 shell's CSV of the same rows when it is installed.  The export
// writes each record as the store reads it, so its peak RSS stays a few MiB whatever N.
//
//   bench_history_export [--records N]   (default 1,000,000)

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/record_store.h"

namespace {

/// Runs argv with stdout to /dev/null; prints its time and peak RSS, or why it did not run.
void Measure(const char* label, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("%-34s did not run (status %d): skipped\n", label,
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return;
    }
    std::printf("%-34s %7.2f s  peak RSS %8.1f MiB\n", label, seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    long count = 1000000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--records") == 0) count = std::strtol(argv[++i], nullptr, 10);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tq_bench_history_export_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const std::string location = (dir / "records.sqlite3").string();
    std::string error;
    {
        auto store = tq::records::OpenRecordStore(location, &error);
        tq::records::RunRecord r;
        r.station = "line-1";
        r.command = "download";
        r.deviceSerial = "SN0001";
        r.imageChecksum = "0x1234";
        r.resultText = "OK";
        r.filePath = "firmware/board-a.hex";
        r.runId = "run";
        if (!store || !store->append(r, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    sqlite3* db = nullptr;
    sqlite3_open(location.c_str(), &db);
    sqlite3_stmt* info = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA table_info(runs)", -1, &info, nullptr);
    std::string names, values;
    while (sqlite3_step(info) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        if (name == "id") continue;
        names += (names.empty() ? "" : ", ") + name;
        values += (values.empty() ? "" : ", ") +
                  (name == "run_uuid" ? "run_uuid || '-' || i" : "runs." + name);
    }
    sqlite3_finalize(info);
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < " +
        std::to_string(count - 1) + ") INSERT INTO runs (" + names + ") SELECT " + values +
        " FROM runs, n WHERE runs.id = 1";
    char* why = nullptr;
    if (sqlite3_exec(db, fill.c_str(), nullptr, nullptr, &why) != SQLITE_OK) {
        std::fprintf(stderr, "cannot fill the store: %s\n", why);
        return 1;
    }
    sqlite3_close(db);

    std::printf("%ld records\n", count);
    const std::string cli = std::string(TQ_BIN_DIR) + "/tq26b41-flash-cli";
    Measure("history --limit 0 --csv",
            {cli, "history", "--records", location, "--limit", "0", "--csv"});
    Measure("history --limit 0 --json",
            {cli, "history", "--records", location, "--limit", "0", "--json"});
    Measure("sqlite3 -csv (the same rows)", {"sqlite3", "-csv", "-header", location,
                                             "SELECT * FROM runs ORDER BY time_utc DESC, id DESC"});
    std::filesystem::remove_all(dir);
    return 0;
}
