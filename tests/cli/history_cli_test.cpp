// The history command of tq26b41-flash-cli on a records file the test fills, and the CSV
// and JSON it writes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/record_export.h"
#include "cli_folder_test.h"
#include "records/record_store.h"

namespace tq::cli {
namespace {

namespace fs = std::filesystem;
using records::RunRecord;

// Drives the built command-line program through a shell and checks what its history command prints
// for runs that the test itself stored. Runs are built in memory, appended to a records file
// through the records library, and then read back by the program in a process of its own, so the
// file is all that the two sides share. The ids that come back from storing are what the later
// checks ask for. The table, CSV and JSON functions are also called directly where a width or an
// exact field matters.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The passed flag sets result text, exit status, verified, address, phase, reason and log
// together, so a record is consistent before a test overrides single fields.
RunRecord Record(const char* time, const char* serial, bool passed) {
    RunRecord r;
    r.timeUtc = time;
    r.station = "S1";
    r.command = "download";
    r.mode = "EXT-Download";
    r.deviceSerial = serial;
    r.filePath = "fw/firmware.hex";
    r.imageChecksum = "00F6-E59E";
    r.resultText = passed ? "Download Success." : "Download Fail!";
    r.exitStatus = passed ? 0 : 1;
    r.passed = passed;
    r.verified = passed;
    // -1 means that there is no failure address and gives an empty CSV cell; 0x9000 appears in the
    // JSON as "9000".
    r.failureAddress = passed ? -1 : 0x9000;
    if (!passed) {
        r.failurePhase = "Write";
        r.failureReason = "the echo differs";
    }
    // The log has no line end after its last line, while the output of --log is expected to have
    // one.
    r.log = std::string("Init device...Success.\n") + (passed ? "Done" : "Write...Fail!");
    return r;
}

// Each call of History overwrites the same out and err files in the test's folder, so a Result
// holds copies of their text and stays valid after the next call.
class HistoryCli : public test::CliFolderTest {
  protected:
    struct Result {
        int status = -1;
        std::string out, err;
    };

    /// Runs "history ARGS" with the data and settings folders in the test's folder.
    Result History(const std::string& args) const {
        const std::string command = "env XDG_DATA_HOME='" + Path("data") + "' XDG_CONFIG_HOME='" +
                                    Path("config") + "' '" + program_ + "' history " + args +
                                    " > '" + Path("out") + "' 2> '" + Path("err") + "'";
        // std::system returns a wait status, not an exit code, so it is decoded below; -1 stands
        // for a shell that did not exit normally. The output files are complete once the call
        // returns.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(Path("out")), Read(Path("err"))};
    }
    // Iterating over the stream buffer takes every byte, whitespace included, which the exact
    // comparisons need. A file that does not open gives an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    /// A records file with the runs given; their ids in order.
    std::vector<std::int64_t> Fill(const std::string& path, const std::vector<RunRecord>& runs) {
        std::string error;
        auto store = records::OpenRecordStore(path, &error);
        EXPECT_NE(store, nullptr) << error;
        std::vector<std::int64_t> ids;
        // A run that could not be stored leaves 0 in its place, so ids[i] still belongs to
        // runs[i].
        for (const auto& r : runs) ids.push_back(store->append(r, &error).value_or(0));
        return ids;
    }
};

// With neither --records nor a settings file, the path comes from XDG_DATA_HOME. Having no records
// is a normal answer with status 0, and asking must not create even the data folder.
TEST_F(HistoryCli, WithoutADatabaseSaysSoAndCreatesNone) {
    const Result run = History("");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string path = Path("data") + "/tq26b41-flash/records.sqlite3";
    EXPECT_EQ(run.out, "No records yet (" + path + ")\n");
    EXPECT_FALSE(fs::exists(Path("data")));
}

TEST_F(HistoryCli, ShowsTheLatestRecordsAndOneRunsLog) {
    const std::string db = Path("line.sqlite3");
    const auto ids = Fill(db, {Record("2026-12-15T08:00:00.000Z", "0041", true),
                               Record("2026-12-15T08:01:00.000Z", "0042", false),
                               Record("2026-12-15T08:02:00.000Z", "0043", true)});
    // Of the three runs, a limit of 2 keeps the latest two, newest first: 0043, then 0042, with
    // 0041 dropped.
    Result run = History("--records '" + db + "' --limit 2");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "ID  TIME (UTC)")) << run.out;
    // If 0043 were missing, find would give npos, the largest value, and the check would fail too.
    // That 0042 is present follows from "Download Fail!" below, which no other run here holds.
    EXPECT_LT(run.out.find("0043"), run.out.find("0042"));
    EXPECT_FALSE(Has(run.out, "0041")) << run.out;
    EXPECT_TRUE(Has(run.out, "Download Fail!")) << run.out;

    // The records setting is the store when --records is not given.
    fs::create_directories(Path("config") + "/tq26b41-flash");
    // The stream is a temporary that closes at the end of the statement, so the settings are on
    // disk before the program starts.
    std::ofstream(Path("config") + "/tq26b41-flash/settings.toml")
        << "records = \"" << db << "\"\n";
    run = History("--result fail --json");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "\"serial\": \"0042\"")) << run.out;
    // This 1 is the stored exit status of the failed run; the history command itself ends with 0.
    EXPECT_TRUE(Has(run.out, "\"exit_code\": 1")) << run.out;
    EXPECT_FALSE(Has(run.out, "0043")) << run.out;

    run = History("--log " + std::to_string(ids[1]));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Init device...Success.\nWrite...Fail!\n");

    // An id that names no record is refused like one that is no id at all.
    for (const char* id : {"999", "0", "-3", "abc", "99999999999999999999"}) {
        // 999 is a well-formed id without a record; the others are zero, negative, not a number,
        // and a number of 20 digits that exceeds 64 bits. Either message is accepted, but the
        // status must be 2 for each of them.
        run = History(std::string("--log ") + id);
        EXPECT_EQ(run.status, 2) << id;
        EXPECT_EQ(run.out, "") << id;
        EXPECT_TRUE(Has(run.err, "--log") || Has(run.err, "No record with id")) << run.err;
        run = History(std::string("--json --log ") + id);
        EXPECT_EQ(run.status, 2) << id;
        EXPECT_TRUE(Has(run.out, "\"command\": \"history\"")) << run.out;
        EXPECT_TRUE(Has(run.out, "\"exit_code\": 2")) << run.out;
        // The first line end is also the last character, so the refusal is a single line of JSON.
        // Empty output would satisfy this comparison as well, but the two checks above rule that
        // out.
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    }
    EXPECT_TRUE(Has(History("--log 999").err, "No record with id 999 in " + db));
}

TEST_F(HistoryCli, OutsideTextIsShownEscapedAndNoCellIsAFormula) {
    const std::string db = Path("line.sqlite3");
    // Serial, operator, result and reason each begin with a different character that spreadsheets
    // take as the start of a formula: =, @, + and -. The serial also holds commas and quotes, so
    // its cell needs CSV quoting as well.
    RunRecord r = Record("2026-12-15T08:00:00.000Z", "=HYPERLINK(\"http://x\",\"y\")", false);
    r.station = "\x1B]0;owned\x07S1";
    r.operatorName = "@SUM(A1)";
    r.filePath = "fw/\x1B[2J.hex";
    r.resultText = "+Download Fail!";
    r.failurePhase = "";
    r.failureReason = "-2+3";
    r.failureAddress = -1;
    // The literal is split after \x9B because a hex escape takes all the hex digits that follow,
    // and the 6 would become part of it.
    r.log =
        "Init device...\x1B[2JSuccess.\n\x9B"
        "6nWrite...Fail!";
    const auto ids = Fill(db, {r});

    Result run = History("--records '" + db + "' --wide");
    EXPECT_EQ(run.status, 0) << run.err;
    // The two spaces on either side pin down the whole cell, with the control bytes turned into
    // visible text such as \x1B.
    EXPECT_TRUE(Has(run.out, "  \\x1B]0;owned\\x07S1  ")) << run.out;
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << run.out;

    run = History("--records '" + db + "' --log " + std::to_string(ids[0]));
    // The log's own line breaks stay real line breaks; only the control bytes are escaped.
    EXPECT_EQ(run.out, "Init device...\\x1B[2JSuccess.\n\\x9B6nWrite...Fail!\n");

    run = History("--records '" + db + "' --csv");
    EXPECT_EQ(run.status, 0) << run.err;
    // The apostrophe goes before the formula character and inside the CSV quotes, and inner quotes
    // are doubled. The file path does not begin like a formula, so it gets no apostrophe.
    for (const char* cell :
         {",\\x1B]0;owned\\x07S1,'@SUM(A1),", ",\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",",
          ",fw/\\x1B[2J.hex,", ",'+Download Fail!,", ",'-2+3,"}) {
        EXPECT_TRUE(Has(run.out, cell)) << cell << "\n" << run.out;
    }
    // No failure address and no status: empty cells, the reason kept although no phase is.
    EXPECT_TRUE(Has(run.out, ",'+Download Fail!,,,,'-2+3,")) << run.out;
}

TEST_F(HistoryCli, YieldCountsBoardsByWhatTellsThemApartNeverByTheBurner) {
    // EXT-Download on two burners: SIM1 programs the job's boards 1 to 3 (1 failed and was
    // retired), SIM2 one chip twice (by its calibration block) and one that nothing tells
    // apart.  The burners' serials would make this 2 boards, both passed.
    auto numbered = [](const char* time, std::uint64_t number, bool passed) {
        RunRecord r = Record(time, "SIM1", passed);
        r.job = "Line 1";
        r.serialNumber = number;
        return r;
    };
    auto chip = [](const char* time, const char* block, bool passed) {
        RunRecord r = Record(time, "SIM2", passed);
        r.calibrationBlock = block;
        return r;
    };
    const char* const block = "11 22 33 44 55 66 77 80 99 AA BB CC";
    const std::string db = Path("line.sqlite3");
    Fill(db, {numbered("2026-12-15T08:00:00.000Z", 1, false),
              numbered("2026-12-15T08:01:00.000Z", 2, true),
              numbered("2026-12-15T08:02:00.000Z", 3, true),
              chip("2026-12-15T08:03:00.000Z", block, false),
              chip("2026-12-15T08:04:00.000Z", block, true),
              chip("2026-12-15T08:05:00.000Z", "", true)});
    // The phrases are joined by "; " and hold no comma, so the CSV cell below needs no quotes.
    const std::string told =
        "boards by serial number of job Line 1; boards by their calibration block: chips with "
        "equal blocks count once; each run a board of its own where nothing told the boards "
        "apart";
    Result run = History("--records '" + db + "' --yield --csv");
    EXPECT_EQ(run.status, 0) << run.err;
    // Boards are numbers 1, 2 and 3, the chip with the block, and the run without one: 5. All but
    // number 1 passed in the end, so 4 of 5 is 80.0 percent. Passes and failures count runs
    // instead: 4 and 2, the chip's first try among the failures.
    EXPECT_EQ(run.out,
              "image_checksum,day,boards,passed_boards,passes,failures,yield_percent,boards_by\r\n"
              "00F6-E59E,2026-12-15,5,4,4,2,80.0," +
                  told + "\r\n");
    run = History("--records '" + db + "' --yield");
    EXPECT_EQ(run.status, 0) << run.err;
    // The table says each way on a line of its own.
    std::string lines = told;
    // Each "; " shrinks to one line end. Searching again from the same position is enough, since
    // the line end cannot match, and npos ends the loop.
    for (std::size_t at = 0; (at = lines.find("; ", at)) != std::string::npos;)
        lines.replace(at, 2, "\n");
    EXPECT_TRUE(Has(run.out, "80.0\n" + lines + "\n")) << run.out;
    run = History("--records '" + db + "' --yield --since 2026-12-16");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "No matching records\n");
    // The job filter leaves the three numbered runs, 2 of 3 passed, which rounds to 66.7, and only
    // the one way of counting is named.
    run = History("--records '" + db + "' --yield --json --job 'Line 1'");
    EXPECT_TRUE(Has(run.out,
                    "\"boards\": 3, \"passed_boards\": 2, \"passes\": 2, "
                    "\"failures\": 1, \"yield_percent\": 66.7, "
                    "\"boards_by\": \"boards by serial number of job Line 1\"}"))
        << run.out;
}

TEST_F(HistoryCli, RunsOfAJobAndOfOneBoardNumber) {
    const std::string db = Path("line.sqlite3");
    auto board = [](const char* time, const char* job, std::optional<std::uint64_t> number) {
        RunRecord r = Record(time, "SIM1", true);
        r.job = job;
        r.serialNumber = number;
        // A one-digit number fills the last place, so 7 gives 1111-0007. Without a number the
        // checksum stays unset too.
        if (number) r.serialImageChecksum = "1111-000" + std::to_string(*number);
        return r;
    };
    const auto ids = Fill(db, {board("2026-12-15T08:00:00.000Z", "Line 1", 7),
                               board("2026-12-15T08:01:00.000Z", "Line 2", 7),
                               board("2026-12-15T08:02:00.000Z", "Line 1", 8),
                               board("2026-12-15T08:03:00.000Z", "", std::nullopt)});
    // Number 7 exists in both jobs, so only the two filters together single out the first run.
    Result run = History("--records '" + db + "' --job 'Line 1' --number 7 --json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "\"id\": " + std::to_string(ids[0]) + ",")) << run.out;
    EXPECT_TRUE(Has(run.out,
                    "\"checksum\": \"00F6-E59E\", \"job\": \"Line 1\", "
                    "\"serial_number\": 7, \"serial_image_checksum\": \"1111-0007\""))
        << run.out;
    // The first and the last "id" are at the same position, so exactly one run was printed; the
    // check for its id above rules out none at all.
    EXPECT_EQ(run.out.find("\"id\": "), run.out.rfind("\"id\": ")) << "one run" << run.out;
    run = History("--records '" + db + "' --number 7 --csv");
    EXPECT_TRUE(Has(run.out, ",job,serial_number,serial_image_checksum,")) << run.out;
    EXPECT_TRUE(Has(run.out, ",Line 2,7,1111-0007,")) << run.out;
    // The header and the two runs numbered 7 make three line ends.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
    run = History("--records '" + db + "' --wide");
    EXPECT_TRUE(Has(run.out, "JOB #")) << run.out;
    EXPECT_TRUE(Has(run.out, "Line 1 #8")) << run.out;
    // The table has a job's column when a run has a job; it goes after the verified, mode,
    // command and station columns, shortened before from its start (the number stays).
    const RunRecord jobRun = board("2026-12-15T08:00:00.000Z", "Line 1", 12345);
    struct Width {
        int columns;
        const char* cell;  // "" when the column went
    };
    // Widths 0 and 100 keep all 13 characters of the cell. At 80 it shrinks to 11, with "~" in
    // place of "Lin", and at 50 the column is gone.
    for (const Width& w : {Width{0, "Line 1 #12345"}, Width{100, "Line 1 #12345"},
                           Width{80, "~e 1 #12345"}, Width{50, ""}}) {
        const std::string table = RecordsTable({jobRun}, w.columns);
        // The header is checked on its own because an empty cell text would be found in any table.
        EXPECT_EQ(Has(table, "JOB #"), *w.cell != '\0') << w.columns << "\n" << table;
        EXPECT_TRUE(*w.cell == '\0' || Has(table, w.cell)) << w.columns << "\n" << table;
    }
    EXPECT_FALSE(Has(RecordsTable({Record("2026-12-15T08:00:00.000Z", "1", true)}, 0), "JOB #"));
    run = History("--records '" + db + "' --job nobody");
    EXPECT_EQ(run.out, "No matching records\n");
    // The last value is 2^63, one more than the largest number accepted; '' reaches the program as
    // an empty argument.
    for (const char* bad : {"-1", "7a", "''", "9223372036854775808"}) {
        run = History("--records '" + db + "' --number " + bad);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_TRUE(Has(run.err,
                        "is not a serial number: a whole number from 0 to "
                        "9223372036854775807"))
            << run.err;
    }
}

TEST_F(HistoryCli, BadArgumentsAndUnreadableStoresAreRefused) {
    fs::create_directories(Path("a-folder"));
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    // Arguments that cannot be understood give status 2, a store that cannot be opened gives 4.
    // The err text is only a part of what stderr must hold.
    const Case cases[] = {
        {"--records '" + Path("x.db") + "' --since 16.12.2026", 2, "is not a UTC date or time"},
        {"--until 2026-12-16T10:00", 2, "until: "},
        {"--result maybe", 2, "maybe"},
        {"--csv --json", 2, "excludes"},
        {"--records '" + Path("a-folder") + "'", 4,
         "Cannot open the records database " + Path("a-folder") + ": it is a directory"},
    };
    for (const auto& c : cases) {
        const Result run = History(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_TRUE(Has(run.err, c.err)) << c.args << ": " << run.err;
    }
}

TEST(RecordExport, CsvAndJsonKeepTheTextExactly) {
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\nlines\r"), "\"two\nlines\r\"");
    // CsvField quotes for commas, quotes and line breaks only. It adds no apostrophe to a formula,
    // so the one in the history command's CSV is not its work.
    EXPECT_EQ(CsvField("=1+1 'x'"), "=1+1 'x'");

    RunRecord r = Record("2026-12-15T08:00:00.000Z", "x'); DROP TABLE runs;--", false);
    // This record never goes through a store, so the id is set by hand.
    r.id = 7;
    r.station = "Prüfplatz \"Nord\", 2";
    r.failureReason = "line 1\nline 2\\";
    const std::string csv = RecordsCsv({r});
    const std::string header = csv.substr(0, csv.find("\r\n"));
    EXPECT_EQ(header.find("id,time_utc,station,operator,"), 0u) << header;
    EXPECT_FALSE(Has(header, "log"));
    EXPECT_TRUE(Has(csv, "\r\n7,2026-12-15T08:00:00.000Z,\"Prüfplatz \"\"Nord\"\", 2\",")) << csv;
    EXPECT_TRUE(Has(csv, ",x'); DROP TABLE runs;--,")) << csv;
    EXPECT_TRUE(Has(csv, ",\"line 1\nline 2\\\",")) << csv;
    // The row is found by "\r\n7," because the reason holds a bare line feed that is no row end.
    // One comma is subtracted for the one inside the station's text.
    EXPECT_EQ(std::count(header.begin(), header.end(), ','),
              std::count(csv.begin() + csv.find("\r\n7,"), csv.end(), ',') - 1)
        << "one field per column (one comma is inside the quoted station)";

    const std::string json = RecordsJson({r});
    EXPECT_TRUE(Has(json, "\"id\": 7, \"time_utc\": \"2026-12-15T08:00:00.000Z\"")) << json;
    EXPECT_TRUE(Has(json, "\"station\": \"Prüfplatz \\\"Nord\\\", 2\"")) << json;
    EXPECT_TRUE(Has(json, "\"reason\": \"line 1\\nline 2\\\\\"")) << json;
    EXPECT_TRUE(Has(json, "\"address\": \"9000\"")) << json;
    EXPECT_FALSE(Has(json, "\"log\"")) << json;
    // No records still give a complete JSON array with its line end.
    EXPECT_EQ(RecordsJson({}), "[]\n");
}

}  // namespace
}  // namespace tq::cli
