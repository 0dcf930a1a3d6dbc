// A gang of eight programmed while the records server is down: every board's record waits in
// the outbox, and reaches the server once, after the next run or after history --sync.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "records_cli_fixture.h"

namespace tq::cli {
namespace {

using test::Has;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(part); pos != std::string::npos;
         pos = text.find(part, pos + 1))
        ++n;
    return n;
}

class OutboxCli : public test::RecordsCli {
  protected:
    void SetUp() override {
        RecordsCli::SetUp();
        if (IsSkipped()) return;
        auto& server = test::PostgresServer::Instance();
        if (!server.running()) GTEST_SKIP() << "no PostgreSQL server: " << server.whyNot();
        // The server trusts its socket; the password is there to be masked.
        url_ = server.freshDatabase() + "&password=s3cret";
        store_ = records::RedactedStoreName(url_);
        ASSERT_EQ(store_.find("s3cret"), std::string::npos);
        // What waits in the outbox waits for the database, whatever URL named it.
        database_ = records::DatabaseIdentity(url_);
        ASSERT_EQ(database_.find("s3cret"), std::string::npos);
        // The line worked with the server before it went down.
        ASSERT_EQ(Run("read --simulate ext --records '" + url_ + "'").status, 0);
    }

    /// The gang of eight with the server down: each record spooled, the run a success.
    void GangWhileTheServerIsDown() {
        ASSERT_TRUE(test::PostgresServer::Instance().pause());
        const Result run = Run("download '" + std::string(TQ_PROJECT_DATA_DIR) +
                               "/example-firmware.hex' --simulate ext --count 8 --all --yes "
                               "--json --records '" +
                               url_ + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Count(run.out, "\"record\": {\"stored\": \"spooled\", \"store\": \"" + store_),
                  8u)
            << run.out;
        EXPECT_EQ(Count(run.err,
                        "Record spooled in the outbox for later delivery: Cannot open "
                        "the records database " +
                            store_ + ": "),
                  8u)
            << run.err;
        EXPECT_FALSE(Has(run.out + run.err, "s3cret"));
        // history says what waits, even while the server cannot answer.
        const Result history = Run("history --records '" + url_ + "'");
        EXPECT_EQ(history.status, 4);
        EXPECT_EQ(history.err.find("8 records wait in the outbox for " + database_ +
                                   "; history --sync delivers them.\n"),
                  0u)
            << history.err;
        ASSERT_TRUE(test::PostgresServer::Instance().resume());
    }

    /// The server's records: each download's run id once, every board of the gang once per
    /// gang run.
    void ExpectEachBoardOnce(std::size_t gangs) {
        const auto runs = Records(url_);
        std::set<std::string> runIds;
        std::vector<std::string> serials;
        for (const auto& r : runs) {
            EXPECT_TRUE(runIds.insert(r.runId).second) << "twice: " << r.runId;
            if (r.command == "download") serials.push_back(r.deviceSerial);
        }
        std::sort(serials.begin(), serials.end());
        std::vector<std::string> expected;
        for (int i = 1; i <= 8; ++i)
            expected.insert(expected.end(), gangs, "SIM" + std::to_string(i));
        EXPECT_EQ(serials, expected);
        const Result history = Run("history --records '" + url_ + "' --limit 0 --csv");
        EXPECT_EQ(history.status, 0) << history.err;
        EXPECT_EQ(history.err, "") << "nothing waits any more";
        EXPECT_EQ(Count(history.out, ",download,"), 8 * gangs) << history.out;
    }

    std::string url_, store_, database_;
};

TEST_F(OutboxCli, TheNextRunDeliversTheGangsRecordsOnce) {
    GangWhileTheServerIsDown();
    const Result next = Run("read --simulate ext --records '" + url_ + "'");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(Has(next.err, "Delivered 8 records from the outbox to " + store_ + ".\n"))
        << next.err;
    ExpectEachBoardOnce(1);
}

TEST_F(OutboxCli, HistorySyncDeliversTheGangsRecordsOnce) {
    GangWhileTheServerIsDown();
    Result sync = Run("history --records '" + url_ + "' --sync");
    EXPECT_EQ(sync.status, 0) << sync.err;
    EXPECT_EQ(sync.out, "Delivered 8 records from the outbox to " + store_ + ".\n");
    ExpectEachBoardOnce(1);
    sync = Run("history --records '" + url_ + "' --sync");
    EXPECT_EQ(sync.status, 0) << sync.err;
    EXPECT_EQ(sync.out, "No records wait in the outbox for " + database_ + ".\n");

    // A second gang while the server is down, and a sync that cannot reach it either.
    GangWhileTheServerIsDown();
    ASSERT_TRUE(test::PostgresServer::Instance().pause());
    sync = Run("history --records '" + url_ + "' --sync");
    EXPECT_EQ(sync.status, 4);
    EXPECT_TRUE(Has(sync.err, "Cannot open the records database " + store_ + ": ")) << sync.err;
    EXPECT_TRUE(Has(sync.err, "\n8 records wait in the outbox for " + database_ +
                                  "; history --sync delivers them.\n"))
        << sync.err;
    ASSERT_TRUE(test::PostgresServer::Instance().resume());
    EXPECT_EQ(Run("history --records '" + url_ + "' --sync").status, 0);
    ExpectEachBoardOnce(2);
}

TEST_F(OutboxCli, AStoreThatRefusesTheRunForGoodEndsItWithFourAndSpoolsNothing) {
    auto& server = test::PostgresServer::Instance();
    const std::string refused =
        "postgresql://flash:wrong@127.0.0.1:" + std::to_string(server.port()) + "/" +
        server.lastDatabase();
    const std::string firmware = std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex";
    const Result run =
        Run("download '" + firmware + "' --simulate ext --yes --json --records '" + refused + "'");
    // The board is programmed; its record is kept nowhere, and the run says so.
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_TRUE(Has(run.out, "\"result\": \"Download Success.\"")) << run.out;
    EXPECT_TRUE(Has(run.out, "\"record\": {\"stored\": false, \"store\": \"" +
                                 records::RedactedStoreName(refused) + "\", \"error\": "))
        << run.out;
    EXPECT_TRUE(Has(run.err, "Record not stored: Cannot open the records database " +
                                 records::RedactedStoreName(refused) + ": "))
        << run.err;
    EXPECT_TRUE(Has(run.err,
                    "password authentication failed for user \"flash\"; that will not "
                    "pass by waiting, so the record was not put in the outbox\n"))
        << run.err;
    EXPECT_FALSE(Has(run.out + run.err, "wrong"));
    EXPECT_FALSE(Has(run.out + run.err, "spooled"));

    // A record that waits for another database than the store history reads is named too.
    ASSERT_TRUE(server.pause());
    EXPECT_EQ(Run("read --simulate ext --records '" + url_ + "'").status, 0);
    ASSERT_TRUE(server.resume());
    const Result history = Run("history --records '" + Path("line.sqlite3") + "'");
    EXPECT_EQ(history.err, "1 record waits in the outbox for " + database_ +
                               ", another database than this store's; history --sync --records "
                               "with its URL delivers it.\n");
}

}  // namespace
}  // namespace tq::cli
