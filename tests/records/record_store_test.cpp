// What every store must do alike: keep each field exactly, filter, count the yield, and
// refuse a schema it does not know.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "records/record_sql.h"
#include "records/record_store.h"
#include "store_fixture.h"

namespace tq::test {
namespace {

using records::RecordFilter;
using records::RunRecord;
using records::YieldRow;

// The baseline the other records are built from. It sets no run id, job, serial number,
// calibration block or attempt, so those keep their defaults. OldRunInsert writes the same values
// as SQL, and the tests of older schemas compare what they read with this record, so a value
// changed here must be changed there too.
RunRecord Passed() {
    RunRecord r;
    r.timeUtc = "2026-12-15T08:00:00.125Z";
    r.station = "S1";
    r.operatorName = "Ana";
    r.toolVersion = "0.1.0";
    r.command = "download";
    r.mode = "EXT-Download";
    r.devicePath = "/dev/hidraw3";
    r.deviceSerial = "0042";
    r.vendorId = 0x0416;
    r.productId = 0x5020;
    r.deviceVersion = 0x0100;
    r.filePath = "fw/line1/firmware.hex";
    r.fileSha256 = std::string(64, 'a');
    r.imageChecksum = "00F6-E59E";
    r.region = "8000-FFFF";
    r.resultText = "Download Success.";
    r.exitStatus = 0;
    r.passed = true;
    // Fits the region: 8000 to FFFF hex is 0x8000 bytes, which is 32768.
    r.bytesWritten = 32768;
    r.verified = true;
    r.elapsedMs = 4321;
    r.log = "Init device...Success.\nErase...Success.\n";
    return r;
}

// Starts from Passed() and turns each field that tells the outcome, so that the failure fields and
// the job fields hold something other than their defaults. Its time is one minute later, which
// puts it before Passed() in a newest-first query.
RunRecord Failed() {
    RunRecord r = Passed();
    r.timeUtc = "2026-12-15T08:01:00.000Z";
    r.deviceSerial = "0043";
    r.resultText = "Download Fail!";
    r.exitStatus = 1;
    r.passed = false;
    r.failurePhase = "Write";
    r.failureAddress = 0x9A40;
    r.failureReason = "wrong echo";
    r.bytesWritten = 6784;
    r.verified = false;
    // A board of a job: 0 is a number like any other.
    r.job = "Line 1";
    // The field is optional, so 0 must come back as a number that was set, not as none. The
    // version 3 test relies on this when it filters by "0" and expects this run alone.
    r.serialNumber = 0;
    r.serialImageChecksum = "0A0B-0C0D";
    return r;
}

/// Text that would break a statement built from it, and text that is not ASCII.
RunRecord Awkward() {
    RunRecord r = Failed();
    r.timeUtc = "2026-12-15T08:02:00.000Z";
    // Spliced into an INSERT unescaped, the quote would end the text and the rest would run as a
    // statement that drops the table. The value comes back unchanged only when it is bound or
    // quoted properly.
    r.deviceSerial = "x'); DROP TABLE runs;--";
    r.station = "Prüfplatz \"Nord\", 2";
    r.operatorName = "O'Brien";
    r.filePath = "fw/a,b \"c\"\n.hex";
    // Holds the placeholder forms of both databases beside the quotes and the wildcard %, so a
    // store that replaced placeholders inside values would change this text.
    r.failureReason = "50% done; \\ back slash, 'quotes' and ?1 $1 :name";
    r.log = "line 1\r\nline 2\t\"quoted\"\n日本語 ✓\n";
    r.job = "Linie 'Süd'; --";
    // The upper end of the allowed range, to go with the 0 of Failed(): a column or a conversion
    // too narrow for it would show when the records are compared.
    r.serialNumber = records::kLargestSerialNumber;
    return r;
}

// Each test runs once per kind of store, on store_, which is open on location_. Tests that need a
// database in another state first reset store_, prepare the database with plain SQL and then open
// it again, so that no store is open while its tables or its version are changed.
class RecordStoreTest : public StoreTest {
  protected:
    // Returns 0 when the append fails, after noting the error. It uses EXPECT because the fatal
    // ASSERT macros can only stand in functions that return void, so the calling test goes on with
    // that 0.
    std::int64_t Append(const RunRecord& record) {
        std::string error;
        const auto id = store_->append(record, &error);
        EXPECT_TRUE(id.has_value()) << error;
        return id.value_or(0);
    }
    // Keeps the order of the query, newest first, so comparing with a list of ids checks the order
    // as well as the choice. A limit of 0 means no limit. A failed query is noted and gives an
    // empty list.
    std::vector<std::int64_t> Ids(const RecordFilter& filter, int limit = 0) {
        std::string error;
        const auto runs = store_->query(filter, limit, &error);
        EXPECT_TRUE(runs.has_value()) << error;
        std::vector<std::int64_t> ids;
        for (const auto& r : runs.value_or(std::vector<RunRecord>{})) ids.push_back(r.id);
        return ids;
    }
};

TEST_P(RecordStoreTest, KeepsEveryFieldExactly) {
    const std::vector<RunRecord> records = {Passed(), Failed(), Awkward()};
    std::vector<RunRecord> stored;
    // Taken by value, because the copy receives the run id and the id the store gave. Both must be
    // in the expected record before find() can be compared with it as a whole.
    for (RunRecord r : records) {
        r.runId = records::NewRunId();
        r.id = Append(r);
        ASSERT_GT(r.id, 0);
        stored.push_back(r);
    }
    EXPECT_LT(stored[0].id, stored[1].id);
    for (const auto& r : stored) {
        std::string error;
        const auto found = store_->find(r.id, &error);
        ASSERT_TRUE(found.has_value()) << error;
        EXPECT_EQ(*found, r);
    }
    // Newest first, without the logs; the table survived the serial meant to drop it.
    std::string error;
    const auto all = store_->query({}, 0, &error);
    ASSERT_TRUE(all.has_value()) << error;
    ASSERT_EQ(all->size(), 3u);
    // query() leaves the logs out and find() brings them, so the expected records lose their logs
    // before they are compared with a query's.
    auto withoutLog = [](RunRecord r) {
        r.log.clear();
        return r;
    };
    EXPECT_EQ((*all)[0], withoutLog(stored[2]));
    EXPECT_EQ((*all)[2], withoutLog(stored[0]));

    // A record without a time is given the present one.
    RunRecord now = Passed();
    // An empty time is the request for the present one. The pattern below asks for the same form
    // as the other records have: UTC with three decimals and a Z.
    now.timeUtc.clear();
    const auto id = Append(now);
    EXPECT_TRUE(std::regex_match(store_->find(id, &error)->timeUtc,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

TEST_P(RecordStoreTest, BytesThatAreNoTextLoseNoRecord) {
    // A firmware's 8-bit information text in the log, a file name in Latin-1, a NUL.
    RunRecord r = Passed();
    // The escape ends at the dot, which is no hex digit, so the name holds the single byte E9.
    // That byte alone is not valid UTF-8, and a UTF-8 database would refuse it if it were passed
    // on as it is.
    r.filePath = "fw/caf\xE9.hex";
    // The NUL is added as a character of its own, since a literal with a NUL inside would be cut
    // there when it is turned into a string. A store that handled the log as a C string would lose
    // "after NUL".
    r.log = std::string("1. Descriptor: \xC4\xD6\xFF end\n") + '\0' + "after NUL";
    std::string error;
    const auto id = store_->append(r, &error);
    ASSERT_TRUE(id.has_value()) << error;
    const auto found = store_->find(*id, &error);
    ASSERT_TRUE(found.has_value()) << error;
    // The log is kept as bytes.
    EXPECT_EQ(found->log, r.log);
    // The two stores differ here: SQLite gives the path back byte for byte, while PostgreSQL gives
    // the character U+00E9, which is the two bytes C3 A9 in UTF-8.
    if (GetParam() == StoreKind::Sqlite) {
        EXPECT_EQ(found->filePath, r.filePath);
    } else {
        // A UTF-8 database keeps each such byte of a text as the character of the same number.
        EXPECT_EQ(found->filePath, "fw/caf\u00E9.hex");
    }
    // The filter is given the raw byte as well, so its text has to go through the same conversion
    // as the stored path. Otherwise PostgreSQL would look for something it never stored and find
    // nothing.
    RecordFilter f;
    f.file = "caf\xE9.hex";
    EXPECT_EQ(Ids(f), std::vector<std::int64_t>({*id}));
}

// Declared ahead for the test below; the definition stands with ExecSql further down.
bool ExecSqlSucceeds(StoreKind kind, const std::string& location, const std::string& text);

TEST_P(RecordStoreTest, ARunIdIsStoredOnce) {
    RunRecord r = Passed();
    r.runId = records::NewRunId();
    const auto id = Append(r);
    // Appended again (a delivery repeated after it was cut off): the one stored comes back.
    RunRecord again = r;
    // The different log shows which record is kept: find() must still return the first log, so a
    // repeated append neither adds a row nor overwrites the old one.
    again.log = "another log";
    EXPECT_EQ(Append(again), id);
    std::string error;
    EXPECT_EQ(store_->find(id, &error), [&] {
        RunRecord expected = r;
        expected.id = id;
        return expected;
    }()) << error;
    // Records without a run id (those from before there were any) are as many as appended.
    RunRecord old = Passed();
    // Equal records without a run id are not taken for repeats, so both appends add a row. With
    // the one stored above that makes the 3 counted next.
    EXPECT_NE(Append(old), Append(old));
    EXPECT_EQ(Ids({}).size(), 3u);
    // The store itself refuses a second row with the run id.
    const std::string copy = "INSERT INTO runs (" + records::sql::RecordColumns() +
                             ") SELECT time_utc, station, operator_name, tool_version, command, "
                             "mode, device_path, device_serial, vendor_id, product_id, "
                             "device_version, file_path, file_name, file_sha256, image_checksum, "
                             "region, result_text, exit_status, passed, failure_phase, "
                             "failure_address, failure_reason, bytes_written, verified, "
                             "elapsed_ms, job, serial_number, serial_image_checksum, "
                             "calibration_block, run_uuid "
                             "FROM runs WHERE run_uuid = '" +
                             r.runId + "'";
    EXPECT_FALSE(ExecSqlSucceeds(GetParam(), location_, copy));
    EXPECT_EQ(Ids({}).size(), 3u);
    // Run ids are random and of the UUID form.
    EXPECT_TRUE(std::regex_match(r.runId, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                     "[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << r.runId;
    EXPECT_NE(records::NewRunId(), records::NewRunId());
}

TEST_P(RecordStoreTest, FindOfAnUnknownIdIsNoError) {
    // Filled beforehand to show that find() clears it. A caller can thus tell a record that is not
    // there (no value, empty error) from a read that failed (no value, error set).
    std::string error = "left over";
    EXPECT_FALSE(store_->find(12345, &error).has_value());
    EXPECT_EQ(error, "");
}

TEST_P(RecordStoreTest, FiltersSelectExactlyTheMatchingRecords) {
    // Sets just the fields the filters look at and leaves the rest as in Passed(). The exit status
    // follows the result, so that no record contradicts itself.
    auto make = [](const char* time, const char* serial, const char* station, const char* command,
                   const char* file, const char* checksum, bool passed) {
        RunRecord r = Passed();
        r.timeUtc = time;
        r.deviceSerial = serial;
        r.station = station;
        r.command = command;
        r.filePath = file;
        r.imageChecksum = checksum;
        r.passed = passed;
        r.exitStatus = passed ? 0 : 1;
        return r;
    };
    // The times lie on both sides of midnight: the first is the last millisecond before 15
    // December and the last is the first millisecond after it. A day bound that is off by one
    // millisecond therefore selects a wrong record.
    const std::vector<RunRecord> records = {
        make("2026-12-14T23:59:59.999Z", "A", "S1", "download", "/fw/v1/fw.hex", "1111-1111", true),
        make("2026-12-15T00:00:00.000Z", "B", "S2", "download", "/fw/v2/fw.hex", "2222-2222",
             false),
        make("2026-12-15T12:00:00.000Z", "A", "S1", "verify", "/fw/v2/fw.hex", "2222-2222", true),
        make("2026-12-15T23:59:59.999Z", "C", "S2", "restart", "", "", true),
        make("2026-12-16T00:00:00.000Z", "A", "S1", "download", "other.hex", "2222-2222", false),
    };
    std::vector<std::int64_t> id;
    for (std::size_t i = 0; i < records.size(); ++i) {
        RunRecord r = records[i];
        // Boards of two jobs, whose numbers overlap.
        const char* const jobs[] = {"", "J1", "J2", "", "J1"};
        const std::uint64_t numbers[] = {0, 7, 7, 0, 8};
        r.job = jobs[i];
        // Records without a job keep no number at all, although the table says 0 for them. That is
        // why the case that filters by number "0" expects no record.
        if (!r.job.empty()) r.serialNumber = numbers[i];
        id.push_back(Append(r));
    }

    // One row of the table: a filter, an optional limit and the ids it must select. The text in
    // what names the row when it fails, as all rows share one check.
    struct Case {
        const char* what;
        RecordFilter filter;
        std::vector<std::int64_t> ids;  // newest first
        int limit = 0;
    };
    auto filter = [](auto setter) {
        RecordFilter f;
        setter(f);
        return f;
    };
    const Case cases[] = {
        {"all", {}, {id[4], id[3], id[2], id[1], id[0]}},
        {"limit", {}, {id[4], id[3]}, 2},
        {"serial", filter([](RecordFilter& f) { f.serial = "A"; }), {id[4], id[2], id[0]}},
        {"station", filter([](RecordFilter& f) { f.station = "S2"; }), {id[3], id[1]}},
        {"command", filter([](RecordFilter& f) { f.command = "download"; }), {id[4], id[1], id[0]}},
        {"checksum",
         filter([](RecordFilter& f) { f.checksum = "2222-2222"; }),
         {id[4], id[2], id[1]}},
        {"file name in any folder",
         filter([](RecordFilter& f) { f.file = "fw.hex"; }),
         {id[2], id[1], id[0]}},
        {"file path", filter([](RecordFilter& f) { f.file = "/fw/v2/fw.hex"; }), {id[2], id[1]}},
        {"relative file as recorded",
         filter([](RecordFilter& f) { f.file = "other.hex"; }),
         {id[4]}},
        {"ok", filter([](RecordFilter& f) { f.result = "ok"; }), {id[3], id[2], id[0]}},
        {"fail", filter([](RecordFilter& f) { f.result = "fail"; }), {id[4], id[1]}},
        {"since a day: from its first millisecond",
         filter([](RecordFilter& f) { f.since = "2026-12-15"; }),
         {id[4], id[3], id[2], id[1]}},
        {"until a day: to its last millisecond",
         filter([](RecordFilter& f) { f.until = "2026-12-15"; }),
         {id[3], id[2], id[1], id[0]}},
        {"one day",
         filter([](RecordFilter& f) { f.since = f.until = "2026-12-15"; }),
         {id[3], id[2], id[1]}},
        {"times: both bounds included",
         filter([](RecordFilter& f) {
             // The lower bound equals the time of id[1] and the upper bound that of id[2], so both
             // must be included. The upper one has no milliseconds and must still match the stored
             // 12:00:00.000.
             f.since = "2026-12-15T00:00:00.000Z";
             f.until = "2026-12-15T12:00:00Z";
         }),
         {id[2], id[1]}},
        {"combined",
         filter([](RecordFilter& f) {
             // The conditions are joined by "and": serial A leaves id[4], id[2] and id[0], the
             // command download drops id[2], and the failed result leaves id[4].
             f.serial = "A";
             f.command = "download";
             f.result = "fail";
         }),
         {id[4]}},
        {"job", filter([](RecordFilter& f) { f.job = "J1"; }), {id[4], id[1]}},
        {"number, in any job", filter([](RecordFilter& f) { f.number = "7"; }), {id[2], id[1]}},
        {"a job's number",
         filter([](RecordFilter& f) {
             // Job J1 alone selects id[4] and id[1], number 7 alone id[2] and id[1]; only id[1]
             // has both. Numbers are unique within a job, not across jobs.
             f.job = "J1";
             f.number = "7";
         }),
         {id[1]}},
        {"a number no run has", filter([](RecordFilter& f) { f.number = "0"; }), {}},
        {"nothing matches", filter([](RecordFilter& f) { f.serial = "A' OR '1'='1"; }), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Ids(c.filter, c.limit), c.ids) << c.what;

    // The first and the third have the right form but name a day or an hour that does not exist,
    // so a check of the digits' pattern alone would let them through. The error must name the
    // field, and yield() must refuse what query() refuses.
    for (const char* bad :
         {"2026-12-32", "15.12.2026", "2026-12-15T25:00:00Z", "2026-12-15 10:00", "yesterday"}) {
        std::string error;
        RecordFilter f;
        f.since = bad;
        EXPECT_FALSE(store_->query(f, 0, &error).has_value()) << bad;
        EXPECT_NE(error.find("since"), std::string::npos) << error;
        EXPECT_FALSE(store_->yield(f, &error).has_value()) << bad;
    }
    // Only plain decimal digits are a number: signs, spaces, a trailing letter and hex are
    // refused. The last value is 2 to the power of 63, one more than a signed 64-bit integer
    // holds, and must give an error instead of wrapping round.
    for (const char* bad : {"-1", "+7", " 7", "7a", "0x10", "", "9223372036854775808"}) {
        std::string error;
        RecordFilter f;
        f.number = bad;
        if (f.number.empty()) continue;  // no number: every run
        EXPECT_FALSE(store_->query(f, 0, &error).has_value()) << bad;
        EXPECT_EQ(error.find("number: \"" + f.number + "\" is not a serial number"), 0u) << error;
    }
}

TEST_P(RecordStoreTest, YieldCountsBoardsPassesAndFailuresPerFirmwareAndDay) {
    // EXT-Download on one burner: its serial is the same for every chip, which the calibration
    // blocks tell apart; a chip whose block was not read is a board of its own.
    auto run = [&](const char* time, const char* checksum, const char* chip, bool passed,
                   const char* station = "S1") {
        RunRecord r = Passed();
        r.timeUtc = time;
        r.imageChecksum = checksum;
        r.deviceSerial = "SIM1";
        // Without a chip the block stays unset, and the run can then be told from others only as a
        // run of its own.
        if (*chip != '\0')
            r.calibrationBlock = std::string("11 22 33 44 55 66 77 80 99 AA BB ") + chip;
        r.passed = passed;
        r.station = station;
        Append(r);
    };
    // Day 1, firmware A: board 1 fails then passes, board 2 passes, board 3 fails twice, and
    // two runs without a block (a board each), one passed.
    run("2026-12-14T08:00:00.000Z", "AAAA-AAAA", "1", false);
    run("2026-12-14T08:05:00.000Z", "AAAA-AAAA", "1", true);
    run("2026-12-14T09:00:00.000Z", "AAAA-AAAA", "2", true);
    run("2026-12-14T10:00:00.000Z", "AAAA-AAAA", "3", false);
    run("2026-12-14T10:01:00.000Z", "AAAA-AAAA", "3", false);
    run("2026-12-14T11:00:00.000Z", "AAAA-AAAA", "", true);
    run("2026-12-14T11:01:00.000Z", "AAAA-AAAA", "", false);
    // Day 1, firmware B, and day 2, firmware A on another station.
    run("2026-12-14T23:59:59.999Z", "BBBB-BBBB", "1", true);
    run("2026-12-15T00:00:00.000Z", "AAAA-AAAA", "4", true, "S2");
    // A run that found no device reached no board: it is no board of the yield.
    RunRecord nowhere = Passed();
    // Had this run been counted, it would show as a further row with an empty checksum, as its own
    // checksum was cleared.
    nowhere.timeUtc = "2026-12-14T12:00:00.000Z";
    nowhere.imageChecksum = "";
    nowhere.devicePath = "";
    nowhere.deviceSerial = "";
    nowhere.passed = false;
    Append(nowhere);

    std::string error;
    const auto all = store_->yield({}, &error);
    ASSERT_TRUE(all.has_value()) << error;
    using Rule = records::BoardRule;
    const Rule byBlock{Rule::Kind::CalibrationBlock, ""}, eachRun{Rule::Kind::EachRun, ""};
    // The second row traced: the boards are chips 1, 2 and 3 and the two runs without a block, 5
    // in all. Chips 1 and 2 and one of the blockless runs passed, which makes 3 passed boards and
    // 3 passed runs. The failed runs are one of chip 1, two of chip 3 and one blockless, 4 in all.
    // Rows of one firmware stand together, the newest day first.
    const std::vector<YieldRow> expected = {
        {"AAAA-AAAA", "2026-12-15", 1, 1, 1, 0, {byBlock}},
        {"AAAA-AAAA", "2026-12-14", 5, 3, 3, 4, {byBlock, eachRun}},
        {"BBBB-BBBB", "2026-12-14", 1, 1, 1, 0, {byBlock}},
    };
    EXPECT_EQ(*all, expected);

    RecordFilter station;
    station.station = "S2";
    EXPECT_EQ(store_->yield(station, &error), std::vector<YieldRow>({expected[0]}));
    RecordFilter none;
    none.serial = "nobody";
    // Nothing found is an empty list and no error: a result without a value would not compare
    // equal to the empty vector.
    EXPECT_EQ(store_->yield(none, &error), std::vector<YieldRow>());
}

/// Runs statements on the store's database, directly.
void ExecSql(StoreKind kind, const std::string& location, const std::vector<std::string>& texts) {
    if (kind == StoreKind::Sqlite) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
        for (const auto& text : texts)
            EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << text << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
    } else {
        PGconn* conn = PQconnectdb(location.c_str());
        // Success here means PGRES_COMMAND_OK, which PostgreSQL gives to statements that return no
        // rows. A SELECT would be reported as a failure even when it worked. A failed statement is
        // noted and the next one still runs.
        for (const auto& text : texts) {
            PGresult* result = PQexec(conn, text.c_str());
            EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK)
                << text << ": " << PQerrorMessage(conn);
            PQclear(result);
        }
        PQfinish(conn);
    }
}

/// Whether one statement succeeds on the store's database, run directly.
bool ExecSqlSucceeds(StoreKind kind, const std::string& location, const std::string& text) {
    if (kind == StoreKind::Sqlite) {
        sqlite3* db = nullptr;
        // The statement runs only if the open succeeded. The handle is closed either way, since
        // sqlite3_open usually hands one out even when it fails.
        const bool ok = sqlite3_open(location.c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    PGconn* conn = PQconnectdb(location.c_str());
    // A failed connection needs no check of its own: PQexec then returns null, which
    // PQresultStatus reports as a fatal error, so the answer is false.
    PGresult* result = PQexec(conn, text.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(conn);
    return ok;
}

/// An INSERT of a run of Passed() with serial as schemas before version 4 took it.
std::string OldRunInsert(const std::string& serial) {
    // The values are those of Passed(), with numbers in decimal: 1046 is 0x0416, 20512 is 0x5020
    // and 256 is 0x0100. The -1 stands for a failure address that is not set. The serial is put
    // into the text as it is, so it must hold no quote. No log is written; a test that wants one
    // inserts it itself.
    return "INSERT INTO runs (time_utc, station, operator_name, tool_version, command, mode, "
           "device_path, device_serial, vendor_id, product_id, device_version, file_path, "
           "file_name, file_sha256, image_checksum, region, result_text, exit_status, passed, "
           "failure_phase, failure_address, failure_reason, bytes_written, verified, elapsed_ms) "
           "VALUES ('2026-12-15T08:00:00.125Z', 'S1', 'Ana', '0.1.0', 'download', "
           "'EXT-Download', '/dev/hidraw3', '" +
           serial + "', 1046, 20512, 256, 'fw/line1/firmware.hex', 'firmware.hex', '" +
           std::string(64, 'a') +
           "', '00F6-E59E', '8000-FFFF', 'Download Success.', 0, 1, '', -1, '', 32768, 1, 4321)";
}

/// The statements that make a store of schema version (1, 2, ...) as that version left it.
std::vector<std::string> SchemaOfVersion(StoreKind kind, int version) {
    std::vector<std::string> statements;
    const auto& migrations =
        records::sql::Migrations(kind == StoreKind::Sqlite ? records::sql::Dialect::Sqlite
                                                           : records::sql::Dialect::Postgres);
    // Entry v of the migrations leads from version v to v + 1, so version 3 is made by entries 0,
    // 1 and 2. The version asked for must not exceed the number of migrations.
    for (int v = 0; v < version; ++v)
        for (const auto& s : migrations[static_cast<std::size_t>(v)]) statements.push_back(s);
    const std::string number = std::to_string(version);
    // The number has to match the migrations just listed, because it tells the opening store which
    // schema it has before it. SQLite keeps it in the file's user_version, PostgreSQL in a table
    // of one row that has to be created first.
    if (kind == StoreKind::Sqlite) {
        statements.push_back("PRAGMA user_version = " + number);
    } else {
        statements.push_back("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        statements.push_back("INSERT INTO schema_version (version) VALUES (" + number + ")");
    }
    return statements;
}

TEST_P(RecordStoreTest, AStoreOfTheFirstSchemaWithPlainLogsIsUpdatedAndReadsBack) {
    // A database as the first version of the schema left it: logs as plain text, one run
    // without a log.
    store_.reset();
    const std::string location = GetParam() == StoreKind::Sqlite
                                     ? (dir_ / "first.sqlite3").string()
                                     : PostgresServer::Instance().freshDatabase();
    std::vector<std::string> first = SchemaOfVersion(GetParam(), 1);
    // The rows get the ids 1 and 2 in this order, which the log's run_id below and the later
    // find() calls rely on.
    for (const char* serial : {"0042", "0043"}) first.push_back(OldRunInsert(serial));
    const std::string oldLog = "Init device...Success.\nWrite 8000 ~ 8038...Success.\n日本語 ✓\n";
    first.push_back("INSERT INTO run_logs (run_id, log) VALUES (1, '" + oldLog + "')");
    ExecSql(GetParam(), location, first);

    std::string error;
    store_ = records::OpenRecordStore(location, &error);
    ASSERT_NE(store_, nullptr) << error;
    RunRecord expected = Passed();
    expected.id = 1;
    expected.log = oldLog;
    EXPECT_EQ(store_->find(1, &error), expected) << error;
    expected.id = 2;
    expected.deviceSerial = "0043";
    expected.log.clear();
    EXPECT_EQ(store_->find(2, &error), expected) << error;
    // New records go in beside the old ones, their logs compressed.
    RunRecord added = Failed();
    // Long and repetitive, so that compression has something to do, with a distinct end that would
    // be missing if the log came back cut.
    added.log = std::string(20000, '.') + "end";
    added.id = Append(added);
    EXPECT_EQ(added.id, 3);
    // Opened a second time, now at the current version: the old plain log and the new compressed
    // one must both read back through a store that wrote neither.
    store_.reset();
    store_ = records::OpenRecordStore(location, &error);
    ASSERT_NE(store_, nullptr) << error;
    EXPECT_EQ(store_->find(1, &error)->log, oldLog) << error;
    EXPECT_EQ(store_->find(3, &error), added) << error;
    EXPECT_EQ(Ids({}), std::vector<std::int64_t>({3, 2, 1}));
}

TEST_P(RecordStoreTest, AStoreOfVersion3KeepsItsRecordsAndTakesJobsAndTheirNumbers) {
    store_.reset();
    const std::string location = GetParam() == StoreKind::Sqlite
                                     ? (dir_ / "v3.sqlite3").string()
                                     : PostgresServer::Instance().freshDatabase();
    std::vector<std::string> v3 = SchemaOfVersion(GetParam(), 3);
    v3.push_back(OldRunInsert("0042"));
    // Version 3 already has the run id column, but OldRunInsert does not name it. The UPDATE needs
    // no condition, as the table holds one row.
    v3.push_back("UPDATE runs SET run_uuid = 'run-of-v3'");
    ExecSql(GetParam(), location, v3);

    std::string error;
    store_ = records::OpenRecordStore(location, &error);
    ASSERT_NE(store_, nullptr) << error;
    RunRecord old = Passed();
    old.id = 1;
    old.runId = "run-of-v3";
    old.log.clear();
    EXPECT_EQ(store_->find(1, &error), old) << error;  // no job, no number
    const RunRecord added = Failed();
    const auto id = Append(added);
    RecordFilter byNumber;
    // Finds the new record only. The old row has no number, and the update of the schema must not
    // have given it 0.
    byNumber.number = "0";
    EXPECT_EQ(Ids(byNumber), std::vector<std::int64_t>({id}));
    EXPECT_EQ(store_->find(id, &error)->serialImageChecksum, "0A0B-0C0D") << error;
    bool other = false;
    EXPECT_TRUE(
        store_->registerJob({"Line 1", "d", 1, 1, std::nullopt, false, "", ""}, &error, &other))
        << error;
    records::SerialClaim claim;
    claim.station = "S1";
    // The updated store must also hand out numbers: the job registered above gets 1, although a
    // run of this job with the number 0 is already recorded.
    EXPECT_EQ(store_->allocateSerial("Line 1", claim, &error, nullptr), 1u) << error;
    EXPECT_EQ(Ids({}), std::vector<std::int64_t>({id, 1}));
}

TEST_P(RecordStoreTest, ABoardTriedAgainKeepsItsAttemptAndCountsOnceWhereRunsAloneTellBoards) {
    // EXT-Download runs on one burner with no number and no calibration block: each run is a
    // board, but a board's second attempt is the same board.
    std::string error;
    RunRecord first = Failed();
    // With its job and number the run would be told apart by them. Without them, and without a
    // calibration block, only the rule that each run is a board is left, which is the case this
    // test needs.
    first.job.clear();
    first.serialNumber.reset();
    first.deviceSerial = "SIM1";
    first.failureReason = "device removed";
    RunRecord again = Passed();
    again.deviceSerial = "SIM1";
    again.timeUtc = "2026-12-15T08:02:00.000Z";
    // This alone makes the second run the same board. Left at its default, the two runs would
    // count as 2 boards, and the passed one as passed at the first try.
    again.attempt = 2;
    Append(first);
    const std::int64_t id = Append(again);
    const auto found = store_->find(id, &error);
    ASSERT_TRUE(found) << error;
    EXPECT_EQ(found->attempt, 2);
    const auto yield = store_->yield({}, &error);
    ASSERT_TRUE(yield) << error;
    ASSERT_EQ(yield->size(), 1u);
    EXPECT_EQ(yield->front().boards, 1);
    EXPECT_EQ(yield->front().passedBoards, 1);
    const auto report = store_->report({}, &error);
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(report->headline.runs, 2);
    EXPECT_EQ(report->headline.boards, 1);
    EXPECT_EQ(report->headline.firstPassBoards, 0);  // it passed only when tried again
}

TEST_P(RecordStoreTest, BoardsAreToldApartByNumberProductAndChipNeverByTheBurner) {
    // Records of version 4, from before the calibration block was kept: two EXT-Download runs
    // on the burner SIM1 (nothing tells their chips apart: a board each) and the product P-77
    // in its boot loader.
    store_.reset();
    const std::string location = GetParam() == StoreKind::Sqlite
                                     ? (dir_ / "v4.sqlite3").string()
                                     : PostgresServer::Instance().freshDatabase();
    std::vector<std::string> v4 = SchemaOfVersion(GetParam(), 4);
    for (int i = 0; i < 2; ++i) v4.push_back(OldRunInsert("SIM1"));
    std::string product = OldRunInsert("P-77");
    // The 14 characters replaced are the 12 of EXT-Download and its two quotes. In this mode the
    // serial is the product's own, so the row can be matched with the later P-77 run, unlike the
    // two of the burner.
    product.replace(product.find("'EXT-Download'"), 14, "'BootLoader'");
    v4.push_back(product);
    ExecSql(GetParam(), location, v4);
    std::string error;
    store_ = records::OpenRecordStore(location, &error);
    ASSERT_NE(store_, nullptr) << error;

    // Then, on the same burner: chip X failed and passed, chip Y passed, the boards numbered
    // 5 by two jobs (one failed); and P-77 as the product it became.
    auto run = [&](const char* time, bool passed, auto&& set) {
        // The setter is applied last, so it can replace the defaults given here, as the P-77 run
        // does with the burner's serial.
        RunRecord r = Passed();
        r.timeUtc = time;
        r.deviceSerial = "SIM1";
        r.passed = passed;
        set(r);
        Append(r);
    };
    auto chip = [](const char* last) {
        return [last](RunRecord& r) { r.calibrationBlock = std::string("11 22 AA ") + last; };
    };
    auto board = [](const char* job) {
        return [job](RunRecord& r) {
            r.job = job;
            r.serialNumber = 5;
        };
    };
    run("2026-12-15T09:00:00.000Z", false, chip("0X"));
    run("2026-12-15T09:01:00.000Z", true, chip("0X"));
    run("2026-12-15T09:02:00.000Z", true, chip("0Y"));
    run("2026-12-15T09:03:00.000Z", false, board("J1"));
    run("2026-12-15T09:04:00.000Z", true, board("J2"));
    // The same board as the old P-77 row, though the mode differs: both are told by the product's
    // serial and count once.
    run("2026-12-15T09:05:00.000Z", true, [](RunRecord& r) {
        r.mode = "On Board";
        r.deviceSerial = "P-77";
    });
    // A download whose question was answered No touched no board: it counts nowhere.
    run("2026-12-15T09:06:00.000Z", false, [](RunRecord& r) {
        r.resultText = "Cancelled: not confirmed.";
        r.exitStatus = 1;
        r.bytesWritten = 0;
    });

    using Rule = records::BoardRule;
    // The 7 boards by rule: number 5 of J1 and number 5 of J2, the product P-77, chips X and Y,
    // and the two old burner runs. All but J1's passed, which makes 6. Of the 9 runs that count, 7
    // passed and 2 failed (chip X once and J1's board). A rule is listed once, however many boards
    // it told apart.
    const std::vector<Rule> rules = {{Rule::Kind::JobNumber, "J1"},
                                     {Rule::Kind::JobNumber, "J2"},
                                     {Rule::Kind::ProductSerial, ""},
                                     {Rule::Kind::CalibrationBlock, ""},
                                     {Rule::Kind::EachRun, ""}};
    EXPECT_EQ(store_->yield({}, &error),
              std::vector<YieldRow>({{"00F6-E59E", "2026-12-15", 7, 6, 7, 2, rules}}))
        << error;
    EXPECT_EQ(records::BoardRulesText(rules),
              "boards by serial number of job J1; boards by serial number of job J2; boards by "
              "the product's own serial; boards by their calibration block: chips with equal "
              "blocks count once; each run a board of its own where nothing told the boards "
              "apart");
    const auto report = store_->report({}, &error);
    ASSERT_TRUE(report.has_value()) << error;
    const records::ReportHeadline& h = report->headline;
    EXPECT_EQ(h.runs, 9);
    EXPECT_EQ(h.boards, 7);
    EXPECT_EQ(h.firstPassBoards, 5);  // the old three, Y and J2 #5
    EXPECT_EQ(h.passedBoards, 6);
    EXPECT_EQ(h.boardRules, rules);
    // One job's boards alone: the rule says so.
    RecordFilter job;
    // Leaves one board with one failed run, and only the rule that told it apart; the rules of the
    // other boards must not appear.
    job.job = "J1";
    EXPECT_EQ(store_->yield(job, &error),
              std::vector<YieldRow>({{"00F6-E59E", "2026-12-15", 1, 0, 0, 1, {rules[0]}}}));
}

TEST_P(RecordStoreTest, ADamagedLogIsAnErrorAndTheRecordStays) {
    RunRecord r = Passed();
    r.id = Append(r);
    ExecSql(GetParam(), location_,
            {GetParam() == StoreKind::Sqlite ? "UPDATE run_logs SET log = X'0123456789'"
                                             : "UPDATE run_logs SET log = '\\x0123456789'::bytea"});
    std::string error;
    // The whole find() fails rather than returning the record with an empty or cut log, and the
    // message names the record.
    EXPECT_FALSE(store_->find(r.id, &error).has_value());
    EXPECT_NE(error.find("the log of record " + std::to_string(r.id) + " is damaged"),
              std::string::npos)
        << error;
    // The query still works because it does not read the logs, so one damaged log does not hide
    // the record from the history.
    EXPECT_EQ(Ids({}), std::vector<std::int64_t>({r.id}));
}

/// Sets the schema version a store keeps, as a newer program would.
void SetSchemaVersion(StoreKind kind, const std::string& location, int version) {
    const std::string v = std::to_string(version);
    if (kind == StoreKind::Sqlite) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db, ("PRAGMA user_version = " + v).c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    } else {
        PGconn* conn = PQconnectdb(location.c_str());
        PGresult* result = PQexec(conn, ("UPDATE schema_version SET version = " + v).c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(conn);
        PQclear(result);
        PQfinish(conn);
    }
}

TEST_P(RecordStoreTest, ASchemaOfANewerVersionIsRefusedAndLeftAlone) {
    const auto id = Append(Passed());
    // The store is closed before its version is changed behind its back; the next open then has to
    // read the version anew.
    store_.reset();
    SetSchemaVersion(GetParam(), location_, records::kSchemaVersion + 1);
    std::string error;
    EXPECT_EQ(records::OpenRecordStore(location_, &error), nullptr);
    EXPECT_NE(error.find("newer version"), std::string::npos) << error;
    EXPECT_EQ(error.find("Cannot open the records database "), 0u) << error;

    // Left as it was: back at the known version it opens with the record in it.
    SetSchemaVersion(GetParam(), location_, records::kSchemaVersion);
    // The refused open must have changed nothing, neither the tables nor the version. Otherwise
    // setting the old number back would not be enough to open the store and find the record.
    store_ = records::OpenRecordStore(location_, &error);
    ASSERT_NE(store_, nullptr) << error;
    EXPECT_TRUE(store_->find(id, &error).has_value()) << error;
}

TEST_P(RecordStoreTest, AGangOfFourAppendsAtOnceWithoutLosingARecord) {
    // Four stores opened at once (the first open of a new database included) each append
    // a device's runs, as the processes of a gang do.
    store_.reset();
    // With the whole folder gone, the four threads also compete to create the database and its
    // schema, not just to write to it.
    if (GetParam() == StoreKind::Sqlite) std::filesystem::remove_all(dir_);
    constexpr int kDevices = 4, kRuns = 50;
    // One slot per thread, made before the threads start. Each thread writes only to its own slot
    // and the vector does not grow, so no lock is needed, and the slots are read after the joins.
    std::vector<std::string> errors(kDevices);
    std::vector<std::thread> gang;
    for (int d = 0; d < kDevices; ++d) {
        // The device number is captured by value because the loop changes it while the threads
        // run. The rest is captured by reference, which holds since all threads are joined before
        // the test goes on.
        gang.emplace_back([&, d] {
            auto store = records::OpenRecordStore(location_, &errors[d]);
            if (!store) return;
            for (int i = 0; i < kRuns; ++i) {
                RunRecord r = Passed();
                r.timeUtc.clear();
                r.deviceSerial = "dev" + std::to_string(d);
                if (!store->append(r, &errors[d])) return;
            }
        });
    }
    for (auto& t : gang) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
    std::string error;
    store_ = records::OpenRecordStore(location_, &error);
    ASSERT_NE(store_, nullptr) << error;
    const auto all = store_->query({}, 0, &error);
    ASSERT_TRUE(all.has_value()) << error;
    // 4 devices with 50 runs each make 200 records. The count per device below then shows that no
    // record was lost under one serial and doubled under another.
    EXPECT_EQ(all->size(), static_cast<std::size_t>(kDevices * kRuns));
    for (int d = 0; d < kDevices; ++d) {
        RecordFilter f;
        f.serial = "dev" + std::to_string(d);
        EXPECT_EQ(Ids(f).size(), static_cast<std::size_t>(kRuns)) << f.serial;
    }
}

// Runs every test above on both stores. The tests branch on Sqlite and take any other kind for
// PostgreSQL, so a kind added here needs its own branches there.
INSTANTIATE_TEST_SUITE_P(Stores, RecordStoreTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres), StoreKindName);

}  // namespace
}  // namespace tq::test
