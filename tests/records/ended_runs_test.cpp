// Numbers whose runs ended without settling them, in each kind of store: a run killed after
// taking its number leaves it given with its claim (run id, host, process); a later look on
// the same host marks it interrupted, or settles it from the run's record when the store
// holds one, and leaves alone the numbers of runs that still go on or ran on another host.  A
// record delivered from the outbox settles its number, and a store of the schema before the
// claims keeps its counters, which give numbers again only once registered on purpose.

#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include "records/ended_runs.h"
#include "records/outbox.h"
#include "records/record_keeping.h"
#include "records/record_sql.h"
#include "store_fixture.h"
#include "support/forked_child.h"

namespace tq::test {
namespace {

using records::JobCounter;
using records::SerialClaim;
using records::SerialState;
using States = std::vector<std::pair<std::uint64_t, SerialState>>;

const JobCounter kJob{"Line 1", "sha256:line", 1, 1, std::nullopt, false, "", ""};

class EndedRunsTest : public StoreTest {
  protected:
    States StatesOf(const std::string& job) {
        std::string error;
        const auto entries = store_->serials(job, &error);
        EXPECT_TRUE(entries) << error;
        States states;
        for (const auto& e : entries.value_or(std::vector<records::SerialEntry>{}))
            states.emplace_back(e.number, e.state);
        return states;
    }
    std::uint64_t Take(const SerialClaim& claim) {
        std::string error;
        const auto number = store_->allocateSerial(kJob.job, claim, &error, nullptr);
        EXPECT_TRUE(number) << error;
        return number.value_or(0);
    }
    /// A record of the job's board with number, as its run keeps it.
    static records::RunRecord BoardRecord(std::uint64_t number, const std::string& runId,
                                          bool passed) {
        records::RunRecord r;
        r.command = "download";
        r.station = "S1";
        r.job = kJob.job;
        r.serialNumber = number;
        r.runId = runId;
        r.passed = passed;
        r.exitStatus = passed ? 0 : 1;
        return r;
    }
    /// Takes a number in a child process, which kill -9 ends right after (having appended
    /// the board's record first, when recorded).
    void TakeAndDie(const std::string& runId, bool recorded) {
        store_.reset();  // no connection crosses the fork
        const int status = RunInChild([&] {
            std::string error;
            auto store = records::OpenRecordStore(location_, &error);
            const auto claim = records::ClaimOfThisProcess("S1", runId);
            const auto number =
                store ? store->allocateSerial(kJob.job, claim, &error, nullptr) : std::nullopt;
            if (!number) return 1;
            if (recorded && !store->append(BoardRecord(*number, runId, true), &error)) return 2;
            ::kill(::getpid(), SIGKILL);
            return 3;
        });
        EXPECT_EQ(status, -SIGKILL);
        std::string error;
        store_ = records::OpenRecordStore(location_, &error);
        ASSERT_NE(store_, nullptr) << error;
    }
};

TEST_P(EndedRunsTest, AKilledRunsNumberIsInterruptedAndNoLiveOrOtherHostsNumberIs) {
    std::string error;
    ASSERT_TRUE(store_->registerJob(kJob, &error, nullptr)) << error;
    TakeAndDie("run-killed", false);                        // 1
    Take(records::ClaimOfThisProcess("S1", "run-live"));    // 2: this process runs
    Take({"S9", "run-elsewhere", "another-host", 1, "m"});  // 3: another host's
    TakeAndDie("run-recorded", true);                       // 4: its record is stored
    Take({"S0", "", "", 0, ""});                            // 5: a version without claims
    const auto ended = records::SettleEndedRuns(*store_, &error);
    ASSERT_TRUE(ended) << error;
    ASSERT_EQ(ended->interrupted.size(), 2u);
    EXPECT_EQ(ended->interrupted[0].number, 1u);
    EXPECT_EQ(ended->interrupted[0].station, "S1");
    EXPECT_EQ(ended->interrupted[1].number, 5u);
    EXPECT_EQ(ended->settled, 1);
    EXPECT_EQ(StatesOf(kJob.job), (States{{1, SerialState::Interrupted},
                                          {2, SerialState::Given},
                                          {3, SerialState::Given},
                                          {4, SerialState::Used},
                                          {5, SerialState::Interrupted}}));
    EXPECT_EQ(
        records::InterruptedLine(ended->interrupted[0])
            .rfind("Interrupted board: number 1 of the job Line 1, given to station S1 at ", 0),
        0u);
    // Found once; never given again.
    EXPECT_TRUE(records::SettleEndedRuns(*store_, &error)->interrupted.empty());
    EXPECT_EQ(Take(records::ClaimOfThisProcess("S1", "run-next")), 6u);
    // The run that took an interrupted number may still say how its board went.
    EXPECT_TRUE(store_->settleSerial(kJob.job, 1, true, &error)) << error;
    EXPECT_FALSE(store_->releaseSerial(kJob.job, 5, &error));
}

TEST_P(EndedRunsTest, ARecordDeliveredFromTheOutboxSettlesItsNumber) {
    std::string error;
    ASSERT_TRUE(store_->registerJob(kJob, &error, nullptr)) << error;
    const auto passed = Take(records::ClaimOfThisProcess("S1", "run-passed"));
    const auto failed = Take(records::ClaimOfThisProcess("S1", "run-failed"));
    const auto other = Take(records::ClaimOfThisProcess("S1", "run-other"));
    auto box = records::Outbox::Open(dir_ / "outbox.sqlite3", true, &error);
    ASSERT_NE(box, nullptr) << error;
    ASSERT_TRUE(box->add(store_->identity(), BoardRecord(passed, "run-passed", true), &error));
    ASSERT_TRUE(box->add(store_->identity(), BoardRecord(failed, "run-failed", false), &error));
    // A record of another run under the number settles nothing.
    ASSERT_TRUE(box->add(store_->identity(), BoardRecord(other, "run-stranger", true), &error));
    const records::Delivery delivery = records::DeliverOutbox(*store_, *box);
    EXPECT_EQ(delivery.delivered, 3) << delivery.error;
    EXPECT_EQ(StatesOf(kJob.job), (States{{passed, SerialState::Used},
                                          {failed, SerialState::Retired},
                                          {other, SerialState::Given}}));
}

/// Runs each statement directly on the store's database.
void ExecSql(StoreKind kind, const std::string& location, const std::vector<std::string>& texts) {
    if (kind == StoreKind::Sqlite) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
        for (const auto& text : texts)
            EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << text << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return;
    }
    PGconn* conn = PQconnectdb(location.c_str());
    for (const auto& text : texts) {
        PGresult* result = PQexec(conn, text.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << text << ": " << PQerrorMessage(conn);
        PQclear(result);
    }
    PQfinish(conn);
}

TEST_P(EndedRunsTest, AStoreOfTheSchemaBeforeClaimsKeepsItsCountersUntilTheyAreRegistered) {
    store_.reset();
    const std::string location = GetParam() == StoreKind::Sqlite
                                     ? (dir_ / "v4.sqlite3").string()
                                     : PostgresServer::Instance().freshDatabase();
    std::vector<std::string> v4;
    const auto& migrations =
        records::sql::Migrations(GetParam() == StoreKind::Sqlite ? records::sql::Dialect::Sqlite
                                                                 : records::sql::Dialect::Postgres);
    for (int v = 0; v < 4; ++v)
        for (const auto& s : migrations[static_cast<std::size_t>(v)]) v4.push_back(s);
    v4.push_back(GetParam() == StoreKind::Sqlite ? "PRAGMA user_version = 4"
                                                 : "CREATE TABLE schema_version (version INTEGER)");
    if (GetParam() == StoreKind::Postgres)
        v4.push_back("INSERT INTO schema_version (version) VALUES (4)");
    // A counter made on first use; its number 1 went into a board whose record is stored,
    // number 2 into one killed before it had any.
    v4.push_back(
        "INSERT INTO serial_jobs VALUES ('Line 1', 'sha256:line', 1, 1, NULL, 0, 3, "
        "'2026-12-01T08:00:00.000Z')");
    v4.push_back(
        "INSERT INTO serial_numbers VALUES ('Line 1', 1, 'given', 'S1', "
        "'2026-12-01T08:00:01.000Z'), ('Line 1', 2, 'given', 'S2', '2026-12-01T08:05:00.000Z')");
    v4.push_back(
        "INSERT INTO runs (time_utc, station, operator_name, tool_version, command, mode, "
        "device_path, device_serial, vendor_id, product_id, device_version, file_path, "
        "file_name, file_sha256, image_checksum, region, result_text, exit_status, passed, "
        "failure_phase, failure_address, failure_reason, bytes_written, verified, elapsed_ms, "
        "job, serial_number) VALUES ('2026-12-01T08:00:30.000Z', 'S1', 'Ana', '0.1.0', "
        "'download', 'EXT-Download', '', 'SIM1', 1, 1, 1, 'fw.hex', 'fw.hex', '', '', '', "
        "'Download Success.', 0, 1, '', -1, '', 0, 1, 1, 'Line 1', 1)");
    ExecSql(GetParam(), location, v4);

    std::string error;
    store_ = records::OpenRecordStore(location, &error);
    ASSERT_NE(store_, nullptr) << error;
    // Not registered on purpose: it gives no number yet.
    EXPECT_FALSE(store_->allocateSerial("Line 1", {"S1", "r", "h", 1, "m"}, &error, nullptr));
    EXPECT_NE(error.find("it must be registered first"), std::string::npos) << error;
    const auto jobs = store_->jobs(&error);
    ASSERT_TRUE(jobs && jobs->size() == 1) << error;
    EXPECT_FALSE(jobs->front().confirmed);
    EXPECT_EQ(jobs->front().next, 3u);
    records::Registration how = records::Registration::New;
    ASSERT_TRUE(store_->registerJob(kJob, &error, nullptr, &how)) << error;
    EXPECT_EQ(how, records::Registration::Confirmed);
    // The numbers its runs can no longer settle: from the record, or interrupted.
    const auto ended = records::SettleEndedRuns(*store_, &error);
    ASSERT_TRUE(ended) << error;
    ASSERT_EQ(ended->interrupted.size(), 1u);
    EXPECT_EQ(ended->interrupted[0].number, 2u);
    EXPECT_EQ(ended->interrupted[0].timeUtc, "2026-12-01T08:05:00.000Z");
    EXPECT_EQ(StatesOf("Line 1"), (States{{1, SerialState::Used}, {2, SerialState::Interrupted}}));
    EXPECT_EQ(Take(records::ClaimOfThisProcess("S1", "run-3")), 3u);
}

INSTANTIATE_TEST_SUITE_P(Stores, EndedRunsTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres), StoreKindName);

}  // namespace
}  // namespace tq::test
