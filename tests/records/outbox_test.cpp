// The outbox: records that a PostgreSQL server could not take wait there, and reach it later
// in the order they were made, each once; an outbox that another user could tamper with is
// refused.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "records/outbox.h"
#include "records/record_keeping.h"
#include "records/record_sql.h"
#include "records/record_store.h"
#include "store_fixture.h"

namespace tq::test {
namespace {

using records::KeepRecord;
using records::KeptRecord;
using records::RunRecord;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The serial is woven into the log, the checksum and, by its length, the serial number, so a test
// can tell from one letter what must come back: "B" gives 1001 and "1111-B", "D0" gives 1002. The
// time and the run id are not set here.
RunRecord Board(const std::string& serial) {
    RunRecord r;
    r.command = "download";
    r.deviceSerial = serial;
    r.resultText = "Download Success.";
    r.passed = true;
    r.log = "Download Success.\nboard " + serial + "\n";
    r.job = "Line 1";
    r.serialNumber = 1000 + serial.size();
    r.serialImageChecksum = "1111-" + serial;
    r.calibrationBlock = "11 22 33 44 55 66 77 80 99 AA BB CC";
    return r;
}

/// Runs one statement on a PostgreSQL database; "" or the error's SQLSTATE and message.
std::string PgExec(const std::string& url, const std::string& text) {
    // A failed connection needs no check of its own: PQexec then returns null, which
    // PQresultStatus reads as a fatal error and PQresultErrorField as no field, so the answer
    // starts with "?".
    PGconn* conn = PQconnectdb(url.c_str());
    PGresult* result = PQexec(conn, text.c_str());
    std::string why;
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        // Both texts belong to libpq, the state to the result and the message to the connection,
        // so they are copied before either is freed.
        why = std::string(state != nullptr ? state : "?") + " " + PQerrorMessage(conn);
    }
    PQclear(result);
    PQfinish(conn);
    return why;
}

class OutboxTest : public TempFolderTest {
  protected:
    void SetUp() override {
        // The base goes first because the outbox path is built from its folder.
        TempFolderTest::SetUp();
        // Only the path is put together here; nothing is created, so a test can check whether the
        // code under test made the file.
        outbox_ = dir_ / "state" / "tq26b41-flash" / "outbox.sqlite3";
    }
    /// A database of its own on the test program's server (the test is skipped without one).
    std::string Database() {
        // An empty URL also comes back when the server runs but CREATE DATABASE fails.
        auto& server = PostgresServer::Instance();
        if (!server.running()) return {};
        return server.freshDatabase();
    }
    /// The serials the store holds, oldest id first.
    std::vector<std::string> Serials(const std::string& location) {
        std::string error;
        auto store = records::OpenRecordStore(location, &error);
        // EXPECT rather than ASSERT, because ASSERT can only leave a function that returns void;
        // the null check below does the leaving.
        EXPECT_NE(store, nullptr) << error;
        std::vector<std::string> serials;
        if (!store) return serials;
        // A failed query turns into an empty list, which the caller's comparison with the expected
        // serials then reports.
        auto runs = store->query({}, 0, &error).value_or(std::vector<RunRecord>{});
        // The query gives the newest run first, so walking it backwards yields the order in which
        // the runs were stored.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) serials.push_back(it->deviceSerial);
        return serials;
    }
    std::int64_t Waiting(const std::string& location) {
        std::string error;
        const auto count = records::WaitingRecords(location, outbox_, &error);
        EXPECT_TRUE(count.has_value()) << error;
        // No expected count is -1, so a failed count also fails the caller's comparison.
        return count.value_or(-1);
    }
    std::filesystem::path outbox_;
    void RecordsWaitingInAnOlderOutbox(int version);
};

// One database goes through three stages: A is stored directly, B and C are spooled while the
// server is stopped, then four threads at once find it running again and have to empty the outbox
// between them.
TEST_F(OutboxTest, AServerThatWasDownGetsItsRecordsLaterInOrderAndOnce) {
    const std::string url = Database();
    if (url.empty())
        GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::Instance().whyNot();
    EXPECT_EQ(KeepRecord(url, Board("A"), outbox_).where, KeptRecord::Where::Store);
    EXPECT_FALSE(std::filesystem::exists(outbox_)) << "an outbox made for nothing";

    // ASSERT, since with the server still up B and C would be stored at once and the rest would
    // test nothing.
    ASSERT_TRUE(PostgresServer::Instance().pause());
    std::vector<KeptRecord> kept;
    // One after the other on this thread, so B is certain to be older than C.
    for (const char* serial : {"B", "C"}) kept.push_back(KeepRecord(url, Board(serial), outbox_));
    for (const auto& k : kept) {
        EXPECT_EQ(k.where, KeptRecord::Where::Outbox) << k.error;
        // A spooled record still reports why the server could not take it; an error text alone
        // does not mean that the record is lost.
        EXPECT_TRUE(Has(k.error, "Cannot open the records database ")) << k.error;
    }
    EXPECT_EQ(Waiting(url), 2);
    // Only the user may read or change what waits for the server.
    struct stat st {};
    ASSERT_EQ(::stat(outbox_.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(outbox_.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The runs that reach the server (a gang's four at once) deliver them before their own,
    // in the order made, each once.
    ASSERT_TRUE(PostgresServer::Instance().resume());
    // The vector has its full size before a thread starts, and each thread writes only its own
    // element, so no lock is needed. The index is captured by value because the loop goes on
    // changing it.
    std::vector<KeptRecord> gang(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < gang.size(); ++i)
        threads.emplace_back(
            [&, i] { gang[i] = KeepRecord(url, Board("D" + std::to_string(i)), outbox_); });
    for (auto& t : threads) t.join();
    for (const auto& k : gang) EXPECT_EQ(k.where, KeptRecord::Where::Store) << k.error;
    std::vector<std::string> serials = Serials(url);
    ASSERT_EQ(serials.size(), 7u);
    // The four threads may finish in any order, so only the part from index 3 on is sorted. A, B
    // and C stay as stored; sorting the whole list would hide a delivery out of order.
    std::sort(serials.begin() + 3, serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"A", "B", "C", "D0", "D1", "D2", "D3"}));
    EXPECT_EQ(Waiting(url), 0);
    // A spooled record keeps the time and the run id it was made with.
    std::string error;
    auto store = records::OpenRecordStore(url, &error);
    ASSERT_NE(store, nullptr) << error;
    const auto runs = store->query({}, 0, &error).value_or(std::vector<RunRecord>{});
    ASSERT_EQ(runs.size(), 7u) << error;
    // Of the seven runs, newest first, 0 to 3 are the gang's, 4 is C, 5 is B and 6 is A.
    const RunRecord& b = runs[5];  // newest first
    const RunRecord& d = runs[0];
    EXPECT_EQ(b.deviceSerial, "B");
    // B was made while the server was down and the gang's run after it came back, so B's time must
    // be the earlier although both were stored after the restart.
    EXPECT_LT(b.timeUtc, d.timeUtc);
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(b.runId.size(), 36u);
    EXPECT_EQ(b.job, "Line 1");
    EXPECT_EQ(b.serialNumber, 1001u);
    EXPECT_EQ(b.serialImageChecksum, "1111-B");
    // The log is read by id through find(), not taken from the row that the query returned.
    EXPECT_EQ(store->find(b.id, &error)->log, "Download Success.\nboard B\n");
}

// A gang's records go through one keeper: from every member's thread at once, each kept and
// told apart; while the server is away one waits in the outbox, and the next reaches the
// server after it.
TEST_F(OutboxTest, AGangsOneKeeperKeepsEveryBoardsRecordAndSpoolsWhileTheServerIsAway) {
    const std::string file = (dir_ / "records.sqlite3").string();
    const std::string url = Database();
    for (const std::string& location : {file, url}) {
        // Without a server only the second round drops out; the SQLite file is still tested, and
        // the skip comes after the loop.
        if (location.empty()) continue;
        records::RecordKeeper keeper(location, outbox_);
        std::vector<KeptRecord> gang(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < gang.size(); ++i)
            threads.emplace_back([&, i] { gang[i] = keeper.keep(Board("A" + std::to_string(i))); });
        for (auto& t : threads) t.join();
        std::vector<std::int64_t> ids;
        for (const auto& k : gang) {
            EXPECT_EQ(k.where, KeptRecord::Where::Store) << location << ": " << k.error;
            ids.push_back(k.id);
        }
        // Sorting brings equal ids side by side, so adjacent_find reaches the end only when all
        // eight differ.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id given twice";
        EXPECT_EQ(Serials(location).size(), 8u) << location;
    }
    if (url.empty())
        GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::Instance().whyNot();
    records::RecordKeeper keeper(url, outbox_);
    // The keeper stores one record before the server stops, so the outage hits a keeper already in
    // use and not one that has yet to reach the server.
    EXPECT_EQ(keeper.keep(Board("B")).where, KeptRecord::Where::Store);
    ASSERT_TRUE(PostgresServer::Instance().pause());
    const KeptRecord spooled = keeper.keep(Board("C"));
    // The server is shared by the whole test program, so it is started again before the spooled
    // record is checked.
    ASSERT_TRUE(PostgresServer::Instance().resume());
    EXPECT_EQ(spooled.where, KeptRecord::Where::Outbox) << spooled.error;
    const KeptRecord back = keeper.keep(Board("D"));
    EXPECT_EQ(back.where, KeptRecord::Where::Store) << back.error;
    // Only C counts as delivered; D is the record being kept and is not part of the number.
    EXPECT_EQ(back.delivered, 1);
    const std::vector<std::string> serials = Serials(url);
    // Eight from the gang above plus B, C and D.
    ASSERT_EQ(serials.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(serials.end() - 3, serials.end()),
              (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_EQ(Waiting(url), 0);
}

TEST_F(OutboxTest, RecordsWaitingInAnOutboxOfVersion1Or2AreKeptAndNewOnesCarryAllTheyHold) {
    // A failed ASSERT leaves only the helper, so version 2 is still tried after version 1 fails.
    for (const int version : {1, 2}) RecordsWaitingInAnOlderOutbox(version);
}

// Builds an old outbox by hand with plain SQLite, opens it through Outbox, adds a record of
// today's shape and takes both out in order.
void OutboxTest::RecordsWaitingInAnOlderOutbox(int version) {
    SCOPED_TRACE("outbox of version " + std::to_string(version));
    // The second round needs an empty place, as CREATE TABLE fails on a table that the first round
    // left.
    std::filesystem::remove_all(outbox_.parent_path());
    // The outbox as version 1 made it, with one record waiting; version 2 added the job.
    const std::string url = "postgresql://flash@db/line1";
    // The identity spells out the default port 5432. The old row below is filed under the URL
    // without a port, yet oldest() is asked by identity, so the row is found only if the two are
    // matched.
    const std::string store = records::DatabaseIdentity(url);
    ASSERT_EQ(store, "postgresql://flash@db:5432/line1");
    // The modes are set explicitly because the umask shapes what creation gives, and an outbox
    // that others can write to is refused.
    std::filesystem::create_directories(outbox_.parent_path());
    ::chmod(outbox_.parent_path().c_str(), 0700);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(outbox_.c_str(), &db), SQLITE_OK);
    // The INSERT names no columns, so it has to run before the ALTERs, while the table still has
    // exactly as many columns as there are values. In version 2 the old row then gets the
    // defaults: an empty job, a NULL serial number and an empty checksum.
    const std::string v1 =
        "CREATE TABLE outbox (seq INTEGER PRIMARY KEY, store TEXT NOT NULL, time_utc, station, "
        "operator_name, tool_version, command, mode, device_path, device_serial, vendor_id, "
        "product_id, device_version, file_path, file_name, file_sha256, image_checksum, region, "
        "result_text, exit_status, passed, failure_phase, failure_address, failure_reason, "
        "bytes_written, verified, elapsed_ms, run_uuid, log_size INTEGER NOT NULL, log BLOB NOT "
        "NULL); PRAGMA user_version = 1; INSERT INTO outbox VALUES (1, '" +
        url +
        "', '2026-12-15T08:00:00.000Z', 'S1', '', '0.1.0', 'download', '', '', 'old', 0, 0, 0, "
        "'', '', '', '', '', 'Download Success.', 0, 1, '', -1, '', 0, 0, 0, 'run-1', -1, 'log');" +
        (version < 2 ? ""
                     : "ALTER TABLE outbox ADD COLUMN job TEXT NOT NULL DEFAULT ''; "
                       "ALTER TABLE outbox ADD COLUMN serial_number INTEGER; "
                       "ALTER TABLE outbox ADD COLUMN serial_image_checksum TEXT NOT NULL "
                       "DEFAULT ''; PRAGMA user_version = 2;");
    ASSERT_EQ(sqlite3_exec(db, v1.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    ::chmod(outbox_.c_str(), 0600);

    std::string error;
    auto box = records::Outbox::Open(outbox_, false, &error);
    ASSERT_NE(box, nullptr) << error;
    const RunRecord board = Board("new");
    // Neither old version has a column for the calibration block, so this add works in full only
    // on a table that was brought up to date.
    ASSERT_TRUE(box->add(store, board, &error)) << error;
    // oldest() leaves the record in the outbox; it goes only when remove() is called with its seq.
    auto waiting = box->oldest(store, &error);
    ASSERT_TRUE(waiting) << error;
    EXPECT_EQ(waiting->record.deviceSerial, "old");
    EXPECT_EQ(waiting->record.runId, "run-1");
    EXPECT_EQ(waiting->record.job, "");
    // Version 1 has no such column and version 2 holds NULL in it; both must read as no number,
    // not as 0.
    EXPECT_EQ(waiting->record.serialNumber, std::nullopt);
    EXPECT_EQ(waiting->record.calibrationBlock, "");
    ASSERT_TRUE(box->remove(waiting->seq, &error)) << error;
    waiting = box->oldest(store, &error);
    ASSERT_TRUE(waiting) << error;
    // The whole record is compared, so a field dropped on its way through the upgraded table shows
    // here.
    RunRecord expected = board;
    expected.timeUtc = waiting->record.timeUtc;  // made when it was added
    EXPECT_EQ(waiting->record, expected);
}

TEST_F(OutboxTest, AFailedAppendWaitsAndADeliveryCutOffAndRepeatedStoresNothingTwice) {
    const std::string url = Database();
    if (url.empty())
        GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::Instance().whyNot();
    // This run also makes the runs table in the fresh database; the trigger below could not be
    // created without it.
    ASSERT_EQ(KeepRecord(url, Board("first"), outbox_).where, KeptRecord::Where::Store);
    // The server refuses the board "bad" as its append runs.
    ASSERT_EQ(PgExec(url,
                     "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.device_serial = "
                     "'bad' THEN RAISE EXCEPTION 'disk full'; END IF; RETURN NEW; END $$ "
                     "LANGUAGE plpgsql"),
              "");
    // The trigger raises for the serial "bad" alone, so the server would accept "next"; only its
    // place behind "bad" keeps that one in the outbox.
    ASSERT_EQ(PgExec(url,
                     "CREATE TRIGGER refuse BEFORE INSERT ON runs FOR EACH ROW "
                     "EXECUTE FUNCTION refuse()"),
              "");
    const KeptRecord bad = KeepRecord(url, Board("bad"), outbox_);
    EXPECT_EQ(bad.where, KeptRecord::Where::Outbox);
    EXPECT_TRUE(Has(bad.error, "cannot append a record: disk full")) << bad.error;
    // What comes after it waits behind it, even though the server answers.
    const KeptRecord next = KeepRecord(url, Board("next"), outbox_);
    EXPECT_EQ(next.where, KeptRecord::Where::Outbox);
    EXPECT_EQ(Waiting(url), 2);
    // With the trigger left in place, every later delivery would stop at "bad" again.
    ASSERT_EQ(PgExec(url, "DROP TRIGGER refuse ON runs"), "");

    // A delivery cut off after the server stored "bad", before it left the outbox.
    std::string error;
    {
        auto box = records::Outbox::Open(outbox_, false, &error);
        ASSERT_NE(box, nullptr) << error;
        auto store = records::OpenRecordStore(url, &error);
        ASSERT_NE(store, nullptr) << error;
        // Records wait under the identity of their store, so the lookup uses the store's own
        // identity and not the URL.
        const auto waiting = box->oldest(store->identity(), &error);
        ASSERT_TRUE(waiting) << error;
        EXPECT_EQ(waiting->record.deviceSerial, "bad");
        // Appending without a box->remove() leaves "bad" in both places, just as a cut between the
        // two steps would. The INSERT that follows copies the row with its run id but names no id
        // column; 23505 is PostgreSQL's code for a unique violation.
        ASSERT_TRUE(store->append(waiting->record, &error)) << error;
        // The server itself refuses the same run id a second time.
        EXPECT_TRUE(Has(PgExec(url, "INSERT INTO runs (" + records::sql::RecordColumns() +
                                        ") SELECT time_utc, station, operator_name, "
                                        "tool_version, command, mode, device_path, "
                                        "device_serial, vendor_id, product_id, device_version, "
                                        "file_path, file_name, file_sha256, image_checksum, "
                                        "region, result_text, exit_status, passed, "
                                        "failure_phase, failure_address, failure_reason, "
                                        "bytes_written, verified, elapsed_ms, job, "
                                        "serial_number, serial_image_checksum, calibration_block, "
                                        "attempt, run_uuid FROM runs "
                                        "WHERE run_uuid = '" +
                                        waiting->record.runId + "'"),
                        "23505"));
    }
    // The repeated delivery stores nothing twice.
    const records::Delivery delivery = records::SyncOutbox(url, outbox_);
    EXPECT_EQ(delivery.error, "");
    // "bad" counts as delivered although the server already had it: it leaves the outbox without a
    // second row, and "next" follows.
    EXPECT_EQ(delivery.delivered, 2);
    EXPECT_EQ(delivery.waiting, 0);
    EXPECT_EQ(Serials(url), (std::vector<std::string>{"first", "bad", "next"}));
    EXPECT_EQ(records::SyncOutbox(url, outbox_).delivered, 0);
}

TEST_F(OutboxTest, AnOutboxOthersCouldChangeIsRefusedAndTheRecordIsLostWithBothReasons) {
    // No server listens in this folder; the outbox is the record's only place.
    const std::string url = "postgresql://flash:pw@/line1?host=" + dir_.string();
    // The cases spoil either this folder or the file in it, and the expected reasons quote both
    // paths.
    const std::filesystem::path folder = outbox_.parent_path();
    // make() sets up one bad state on disk, and reason is the text that must follow the outbox
    // path in the error.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"a folder others can write",
         [&] {
             // The mode is set after creation because the umask would strip the write bits from
             // it.
             std::filesystem::create_directories(folder);
             ::chmod(folder.c_str(), 0777);
         },
         "others can write to the folder " + folder.string() + " (mode 0777): run chmod 700 " +
             folder.string()},
        {"a file others can write",
         [&] {
             std::filesystem::create_directories(folder);
             // Opening the stream creates an empty file, and the temporary closes it before the
             // mode is changed.
             std::ofstream(outbox_).flush();
             ::chmod(outbox_.c_str(), 0666);
         },
         "others can write to the file " + outbox_.string() + " (mode 0666): run chmod 600 " +
             outbox_.string()},
        {"a file where the folder should be",
         [&] {
             std::filesystem::create_directories(folder.parent_path());
             std::ofstream(folder).flush();
         },
         folder.string() + " is not a folder"},
        {"a folder of another user",
         [&] {
             std::filesystem::create_directories(folder);
             // Giving a folder away normally takes root. A group of -1 leaves the group as it is.
             // GTEST_SKIP returns from this lambda only, so the loop has to look for the skip
             // itself.
             if (::chown(folder.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0)
                 GTEST_SKIP() << "cannot give a folder to another user";
         },
         "the folder " + folder.string() + " belongs to another user"},
    };
    for (const auto& c : cases) {
        // Each case starts from nothing; otherwise the open modes or the file in the folder's
        // place would carry over into the next.
        std::filesystem::remove_all(dir_ / "state");
        c.make();
        if (::testing::Test::IsSkipped()) return;
        const KeptRecord kept = KeepRecord(url, Board("X"), outbox_);
        // Neither place took the record, so the error has to carry both reasons: first the
        // server's, then the outbox's.
        EXPECT_EQ(kept.where, KeptRecord::Where::Nowhere) << c.what;
        EXPECT_TRUE(Has(kept.error, "Cannot open the records database postgresql://flash:***@"))
            << kept.error;
        EXPECT_TRUE(Has(kept.error, "; the outbox cannot keep it either: Cannot use the outbox " +
                                        outbox_.string() + ": " + c.reason))
            << c.what << ": " << kept.error;
        // The URL holds the password "pw", and the message may show it only as ***.
        EXPECT_FALSE(Has(kept.error, ":pw@")) << kept.error;
    }
}

}  // namespace
}  // namespace tq::test
