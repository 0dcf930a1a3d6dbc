// The end of a board's run as the engine settles it for every front end: which runs keep a
// record, and the exit status of a run whose record was kept nowhere.

#include "session/run_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "session/exit_status.h"

namespace tq {
namespace {

// A store that can keep nothing: its file would lie inside a regular file.
std::string UnusableStore() {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "tq_session_run_record_test_file";
    std::ofstream(file) << "not a folder";
    return (file / "records.sqlite3").string();
}

TEST(KeepBoardRecord, TheRunsThatKeepARecordAndTheExitStatusOfOneKeptNowhere) {
    struct Case {
        const char* name;
        bool noRecords;
        bool noNumber;
        int code;
        bool told;      // a record was to be kept, and the front end hears what became of it
        bool lost;      // kept nowhere
        int exitAfter;  // the run's exit status once its record was settled
    };
    const Case cases[] = {
        {"went well, record lost", false, false, kExitOk, true, true, kExitFile},
        {"failed, record lost", false, false, kExitFailed, true, true, kExitFailed},
        {"aborted, record lost", false, false, kExitAborted, true, true, kExitAborted},
        {"wrong arguments are no run", false, false, kExitUsage, false, false, kExitUsage},
        {"a board without a number", false, true, kExitFailed, false, false, kExitFailed},
        {"records off", true, false, kExitOk, true, false, kExitOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.records = UnusableStore();
        options.noRecords = c.noRecords;
        options.station = "station-1";
        RunOutcome run;
        run.command = "download";
        run.noNumber = c.noNumber;
        RecordWriter writer;
        const auto notice = KeepBoardRecord(options, run, c.code, "log", writer);
        EXPECT_EQ(notice.has_value(), c.told);
        EXPECT_EQ(run.recordLost, c.lost);
        EXPECT_EQ(run.recordAttempted, c.lost);
        EXPECT_EQ(run.exitCode, c.exitAfter);
        if (notice && c.lost) {
            EXPECT_FALSE(run.recordError.empty());
            EXPECT_EQ(RecordOutcomeLine(notice->outcome), "Record not stored: " + run.recordError);
        }
    }
}

}  // namespace
}  // namespace tq
