// A job's numbers as the line relies on them: a run killed after taking its number leaves it
// interrupted, found by the next run or history --sync and never given again; on_failure =
// "reuse" gives a number again only when it never reached the chip; and a job numbers only
// in a store where it was registered on purpose, under its name in any Unicode form.

#include <libpq-fe.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/sha256_hex.h"
#include "image/serial_field.h"
#include "postgres_server.h"
#include "records_cli_fixture.h"

namespace tq::test {
namespace {

using records::SerialState;

class JobNumbersCli : public RecordsCli {
  protected:
    void SetUp() override {
        RecordsCli::SetUp();
        if (IsSkipped()) return;
        std::filesystem::copy_file(std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex",
                                   Path("fw.hex"));
        store_ = Path("records.sqlite3");
    }
    /// A job of the example firmware numbering boards from 7 in 2 BCD bytes at 0x9000.
    std::string Job(const std::string& file, const std::string& name,
                    const std::string& serial = "start = 7\n") const {
        const std::string job = Path(file);
        std::ofstream(job) << "name = \"" << name << "\"\nfirmware = \"fw.hex\"\nsha256 = \""
                           << app::Sha256Hex(Read(Path("fw.hex")))
                           << "\"\nmode = \"ext\"\nverify = true\n[serial]\naddress = 0x9000\n"
                              "size = 2\nformat = \"bcd\"\n"
                           << serial;
        return job;
    }
    Result Register(const std::string& job, const std::string& store = "") const {
        return Run("job register '" + job + "' --records '" + (store.empty() ? store_ : store) +
                   "'");
    }
    std::string Download(const std::string& job, const std::string& more = "") const {
        return "download --job '" + job + "' --simulate 'ext:" + Path("flash.bin") +
               "' --yes --station S1 --records '" + store_ + "' " + more;
    }
    std::uint64_t NumberInFlash() const {
        const std::string flash = Read(Path("flash.bin"));
        if (flash.size() != 0x10000u) return 0;
        return image::DecodeSerial(reinterpret_cast<const std::uint8_t*>(flash.data()) + 0x9000, 2,
                                   image::SerialFormat::Bcd)
            .value_or(0);
    }
    std::vector<std::pair<std::uint64_t, SerialState>> States(const std::string& job) const {
        std::string error;
        const auto store = records::OpenRecordStore(store_, &error);
        const auto entries = store ? store->serials(job, &error) : std::nullopt;
        EXPECT_TRUE(entries) << error;
        std::vector<std::pair<std::uint64_t, SerialState>> states;
        for (const auto& e : entries.value_or(std::vector<records::SerialEntry>{}))
            states.emplace_back(e.number, e.state);
        return states;
    }
    std::string store_;
};

TEST_F(JobNumbersCli, ANumberOfARunKilledAfterTakingItShowsUpInterruptedAndIsNeverGivenAgain) {
    // Killed (as kill -9) after the write that carries the number, and before any: either
    // way the store cannot know whether the board carries it.  The next run, or history
    // --sync, finds it.
    const struct {
        const char* fault;
        bool foundBySync;
    } cases[] = {{"crash@write:100", false}, {"crash@erase:3", true}};
    for (const auto& c : cases) {
        std::filesystem::remove(store_);
        std::filesystem::remove(Path("flash.bin"));
        const std::string job = Job("job.toml", "Line 1");
        ASSERT_EQ(Register(job).status, 0) << Read(Path("err"));
        const Result killed = Run(Download(job, std::string("--fault ") + c.fault));
        ASSERT_EQ(killed.status, 137) << c.fault << killed.err;
        if (!c.foundBySync) {
            EXPECT_EQ(NumberInFlash(), 7u);  // written through before the crash
        }
        EXPECT_EQ(States("Line 1"),
                  (std::vector<std::pair<std::uint64_t, SerialState>>{{7, SerialState::Given}}))
            << c.fault;

        const std::string found =
            "Interrupted board: number 7 of the job Line 1, given to "
            "station S1 at ";
        if (c.foundBySync) {
            const Result sync = Run("history --sync --records '" + store_ + "'");
            EXPECT_EQ(sync.status, 0) << sync.err;
            EXPECT_TRUE(Has(sync.out, found)) << sync.out;
            EXPECT_FALSE(Has(Run("history --sync --records '" + store_ + "'").out, found));
        }
        const Result next = Run(Download(job));
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(Has(next.err, found), !c.foundBySync) << c.fault << next.err;
        EXPECT_TRUE(Has(next.out, "Serial number: 8 at 9000")) << next.out;
        EXPECT_EQ(NumberInFlash(), 8u);
        EXPECT_EQ(States("Line 1"), (std::vector<std::pair<std::uint64_t, SerialState>>{
                                        {7, SerialState::Interrupted}, {8, SerialState::Used}}));

        // history --job lists the interrupted board with the job's records.
        const Result table = Run("history --records '" + store_ + "' --job 'Line 1'");
        EXPECT_EQ(table.status, 0) << table.err;
        EXPECT_TRUE(Has(table.out, "Interrupted boards of the job Line 1")) << table.out;
        EXPECT_TRUE(Has(table.out, "#7  station S1  given ")) << table.out;
        const Result json = Run("history --records '" + store_ + "' --job 'Line 1' --json");
        EXPECT_TRUE(Has(json.err, found)) << json.err;
        EXPECT_FALSE(
            Has(Run("history --records '" + store_ + "' --job 'Line 1' --number 8").out, "#7"));
    }
}

TEST_F(JobNumbersCli, ARunWhoseRecordWaitsInTheOutboxIsNoInterruptedBoard) {
    // The server stops while the board is programmed: the run's record waits in the outbox
    // and its number stays given.  The next run delivers the record before it looks for
    // runs that ended without one, so the board is settled by its record.
    auto& server = PostgresServer::Instance();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    store_ = server.freshDatabase();
    const std::string job = Job("job.toml", "Line 1");
    ASSERT_EQ(Register(job).status, 0) << Read(Path("err"));
    const pid_t run = Start("spooled", Download(job));
    for (int i = 0; i < 500 && States("Line 1").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(server.pause());
    EXPECT_EQ(Wait(run), 0) << Read(Path("spooled.err"));
    ASSERT_TRUE(server.resume());
    EXPECT_TRUE(Has(Read(Path("spooled.err")), "Record spooled in the outbox"));
    EXPECT_EQ(States("Line 1"),
              (std::vector<std::pair<std::uint64_t, SerialState>>{{7, SerialState::Given}}));

    const Result next = Run(Download(job));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(Has(next.err, "Interrupted board")) << next.err;
    EXPECT_TRUE(Has(next.err + next.out, "Delivered 1 record from the outbox to ")) << next.err;
    EXPECT_EQ(States("Line 1"), (std::vector<std::pair<std::uint64_t, SerialState>>{
                                    {7, SerialState::Used}, {8, SerialState::Used}}));
}

TEST_F(JobNumbersCli, ABoardThatGetsNoNumberIsNotTouchedAndIsNoRunOfABoard) {
    // Another connection holds the job's counter past the wait: the board gets no number, so
    // nothing is done to it, and no record counts it as a board that failed.
    auto& server = PostgresServer::Instance();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    store_ = server.freshDatabase();
    const std::string job = Job("job.toml", "Line 1");
    ASSERT_EQ(Register(job).status, 0) << Read(Path("err"));
    PGconn* hold = PQconnectdb(store_.c_str());
    ASSERT_EQ(PQstatus(hold), CONNECTION_OK) << PQerrorMessage(hold);
    PQclear(PQexec(hold, "BEGIN"));
    PGresult* locked = PQexec(hold, "SELECT job FROM serial_jobs FOR UPDATE");
    EXPECT_EQ(PQresultStatus(locked), PGRES_TUPLES_OK) << PQerrorMessage(hold);
    PQclear(locked);
    setenv("TQ26B41_RECORDS_TIMEOUT", "0.2", 1);
    const Result single = Run(Download(job, "--json"));
    const Result gang = Run("download --job '" + job + "' --simulate ext --count 2 --all --yes " +
                            "--json --records '" + store_ + "'");
    unsetenv("TQ26B41_RECORDS_TIMEOUT");
    PQclear(PQexec(hold, "COMMIT"));
    PQfinish(hold);
    for (const Result& r : {single, gang}) {
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_TRUE(Has(r.out, "No serial number for this board: ")) << r.out;
        EXPECT_TRUE(Has(r.out, "\"bytes_written\": 0,")) << r.out;
        EXPECT_TRUE(Has(r.out, "\"record\": null")) << r.out;
        EXPECT_FALSE(Has(r.out, "\"record\": {")) << r.out;
    }
    EXPECT_EQ(NumberInFlash(), 0u);
    EXPECT_TRUE(States("Line 1").empty());
    EXPECT_TRUE(Records(store_).empty());
    const Result yield = Run("history --yield --json --records '" + store_ + "'");
    EXPECT_FALSE(Has(yield.out, "\"boards\"")) << yield.out;
}

TEST_F(JobNumbersCli, ReuseGivesANumberAgainOnlyWhenItNeverReachedTheChip) {
    const std::string job = Job("job.toml", "Line 1", "start = 7\non_failure = \"reuse\"\n");
    ASSERT_EQ(Register(job).status, 0) << Read(Path("err"));
    // The tenth write comes before the one that carries 9000: number 7 never reached the chip.
    EXPECT_EQ(Run(Download(job, "--fault wrong-echo@write:10")).status, 1);
    const Result again = Run(Download(job));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Has(again.out, "Serial number: 7 at 9000")) << again.out;
    // Failed after the write that carried number 8: the board may keep it, so it is retired.
    EXPECT_EQ(Run(Download(job, "--fault wrong-echo@write:200")).status, 1);
    EXPECT_EQ(NumberInFlash(), 8u);
    const Result next = Run(Download(job));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(Has(next.out, "Serial number: 9 at 9000")) << next.out;
    EXPECT_EQ(States("Line 1"),
              (std::vector<std::pair<std::uint64_t, SerialState>>{
                  {7, SerialState::Used}, {8, SerialState::Retired}, {9, SerialState::Used}}));
}

// A job file whose name holds a ': the command to register it still reads as one word.
TEST_F(JobNumbersCli, TheRegisterCommandQuotesAJobNameWithAQuote) {
    const std::string job = Job("it's.toml", "Line 1", "start = 7\nlast = 999\n");
    std::string word = job;
    word.replace(word.find('\''), 1, "'\\''");
    const Result unregistered =
        Run("download --job '" + word + "' --simulate ext --yes --station S1 --records '" + store_ +
            "'");
    EXPECT_EQ(unregistered.status, 2) << unregistered.err;
    EXPECT_TRUE(Has(unregistered.err, "job register '" + word + "' --records '"))
        << unregistered.err;
}

TEST_F(JobNumbersCli, AJobNumbersOnlyInAStoreWhereItWasRegisteredOnPurpose) {
    const std::string job = Job("job.toml", "Line 1", "start = 7\nlast = 999\n");
    // Not registered: refused before any device work, saying how to register it.
    const Result unregistered = Run(Download(job));
    EXPECT_EQ(unregistered.status, 2) << unregistered.err;
    EXPECT_TRUE(Has(unregistered.err, "The job Line 1 is not registered in " + store_ +
                                          ": a job numbers boards only in a store where it was "
                                          "registered on purpose."))
        << unregistered.err;
    EXPECT_TRUE(Has(unregistered.err, "job register '" + job + "' --records '" + store_ + "'"))
        << unregistered.err;
    EXPECT_FALSE(Has(unregistered.out, "Download?"));
    EXPECT_FALSE(std::filesystem::exists(Path("flash.bin")));

    const Result registered = Register(job);
    EXPECT_EQ(registered.status, 0) << registered.err;
    EXPECT_EQ(registered.out,
              "Registered the job Line 1 in " + store_ + ": its numbers start at 7.\n");
    ASSERT_EQ(Run(Download(job)).status, 0);
    const Result twice = Register(job);
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.out,
              "The job Line 1 is registered in " + store_ + " already; its next number is 8.\n");

    // A station numbering in a store of its own (its records setting missing) is refused,
    // and told the store the job was registered in.
    const Result elsewhere = Run("download --job '" + job + "' --simulate ext --yes --records '" +
                                 Path("local.sqlite3") + "'");
    EXPECT_EQ(elsewhere.status, 2) << elsewhere.err;
    EXPECT_TRUE(Has(elsewhere.err, "It was registered in " + store_ +
                                       ": give that store (--records, or the line's records "
                                       "setting)."))
        << elsewhere.err;

    // Renamed by one character: the same boards, numbers that overlap.  Refused, naming the
    // job; with numbers of its own it is another job.
    const Result renamed = Register(Job("renamed.toml", "Line l", "start = 500\n"));
    EXPECT_EQ(renamed.status, 2) << renamed.err;
    EXPECT_TRUE(Has(renamed.err, "The job Line 1 in " + store_ +
                                     " numbers the same boards: the same firmware and serial "
                                     "field (9000 2 bcd), with numbers 7..999 that overlap"))
        << renamed.err;
    EXPECT_EQ(Register(Job("own.toml", "Line l", "start = 1000\n")).status, 0) << Read(Path("err"));

    // Without serial numbers there is nothing to register.
    std::ofstream(Path("plain.toml"))
        << "name = \"Plain\"\nfirmware = \"fw.hex\"\nsha256 = \""
        << app::Sha256Hex(Read(Path("fw.hex"))) << "\"\nmode = \"ext\"\n";
    const Result plain = Register(Path("plain.toml"));
    EXPECT_EQ(plain.status, 2);
    EXPECT_TRUE(Has(plain.err, "gives no serial numbers")) << plain.err;
}

TEST_F(JobNumbersCli, ANameInAnotherUnicodeFormIsTheSameJob) {
    // "Café" composed (U+00E9) and decomposed (e, U+0301).
    ASSERT_EQ(Register(Job("composed.toml", "Caf\u00e9")).status, 0) << Read(Path("err"));
    const std::string decomposed = Job("decomposed.toml", "Cafe\u0301");
    const Result first = Run(Download(decomposed));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(Has(first.out, "Serial number: 7 at 9000")) << first.out;
    // Registering it again under the other form registers nothing new.
    const Result again = Register(decomposed);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Has(again.out, "is registered in " + store_ + " already")) << again.out;
    const Result history = Run("history --records '" + store_ + "' --job 'Cafe\u0301' --json");
    EXPECT_TRUE(Has(history.out, "\"serial_number\": 7")) << history.out;
}

}  // namespace
}  // namespace tq::test
