// The production records that device commands of tq26b41-flash-cli keep: what a successful
// and a failed download leave, a gang of four writing at once, --no-records, a store that
// cannot be written (the device work stands; the exit status says the record was lost), and
// the stores --records and the records setting take.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/sha256_hex.h"
#include "records/record_store.h"
#include "records_cli_fixture.h"

namespace tq::cli {
namespace {

using test::Has;
using test::RecordsCli;

const std::string kData = TQ_PROJECT_DATA_DIR;

TEST_F(RecordsCli, ASuccessfulAndAFailedDownloadAreOnRecord) {
    const std::string db = Path("line.sqlite3");
    const std::string firmware = kData + "/example-firmware-bootloader.hex";
    Result run = Run("download '" + firmware + "' --simulate bootloader --yes --verify --json " +
                     "--station S1 --records '" + db + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "\"record\": {\"stored\": true, \"id\": 1, \"store\": ")) << run.out;
    run = Run("download '" + firmware + "' --simulate bootloader --yes --station S1 --records '" +
              db + "' --fault wrong-status=3@write:5 --json");
    ASSERT_EQ(run.status, 1) << run.err;
    // The run as download --json told it and as history --json tells it: the same fields in
    // the same forms (hexadecimal ids and address, "1.00", the mode's option name).
    const std::string told = run.out;
    const Result history = Run("history --records '" + db + "' --json --limit 1");
    ASSERT_EQ(history.status, 0) << history.err;
    auto piece = [](const std::string& json, const std::string& from, const std::string& to) {
        const std::size_t start = json.find(from);
        return start == std::string::npos ? std::string("(no " + from + ")")
                                          : json.substr(start, json.find(to, start) - start);
    };
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"\"command\"", ", \"name\""},
                                                          {"\"file\"", ", \"status\""},
                                                          {"\"reason\"", ", \"elapsed_ms\""},
                                                          {"\"exit_code\"", ","}}) {
        EXPECT_EQ(piece(history.out, from, to), piece(told, from, to)) << history.out << told;
    }
    EXPECT_TRUE(Has(told, "\"vendor_id\": \"1209\", \"product_id\": \"")) << told;
    EXPECT_TRUE(Has(told, "\"mode\": \"bootloader\"")) << told;
    EXPECT_TRUE(Has(told, "\"failure\": {\"phase\": \"Write\", \"address\": \"")) << told;

    const auto runs = Records(db);
    ASSERT_EQ(runs.size(), 2U);
    const records::RunRecord& failed = runs[0];  // newest first
    const records::RunRecord& passed = runs[1];

    EXPECT_EQ(passed.command, "download");
    EXPECT_EQ(passed.mode, "BootLoader");
    EXPECT_EQ(passed.station, "S1");
    EXPECT_FALSE(passed.operatorName.empty());
    EXPECT_FALSE(passed.toolVersion.empty());
    EXPECT_EQ(passed.deviceSerial, "SIM1");
    EXPECT_NE(passed.vendorId, 0);
    EXPECT_EQ(passed.filePath, firmware);
    std::ifstream in(firmware, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(passed.fileSha256, app::Sha256Hex(bytes));
    EXPECT_FALSE(passed.imageChecksum.empty());
    EXPECT_EQ(passed.region.substr(0, 5), "8000-");
    EXPECT_EQ(passed.resultText, "Download Success.");
    EXPECT_EQ(passed.exitStatus, 0);
    EXPECT_TRUE(passed.passed);
    EXPECT_TRUE(passed.verified);
    EXPECT_GT(passed.bytesWritten, 0);
    EXPECT_TRUE(passed.failurePhase.empty());
    EXPECT_EQ(passed.failureAddress, -1);

    EXPECT_EQ(failed.resultText, "Download Fail!");
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_FALSE(failed.passed);
    EXPECT_FALSE(failed.verified);
    EXPECT_EQ(failed.failurePhase, "Write");
    EXPECT_GE(failed.failureAddress, 0x8000);
    EXPECT_FALSE(failed.failureReason.empty());
    EXPECT_LT(failed.bytesWritten, passed.bytesWritten);

    // The whole log is kept, and history prints it.
    std::string error;
    const auto whole = records::OpenRecordStore(db, &error)->find(failed.id, &error);
    ASSERT_TRUE(whole) << error;
    EXPECT_TRUE(Has(whole->log, "Write failed at ")) << whole->log;
    run = Run("history --records '" + db + "' --log " + std::to_string(failed.id));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "Download Fail!")) << run.out;
}

TEST_F(RecordsCli, AGangOfFourLeavesFourRecords) {
    const std::string db = Path("gang.sqlite3");
    const Result run = Run("download '" + kData +
                           "/example-firmware.hex' --simulate ext --count 4 --all --yes --verify "
                           "--records '" +
                           db + "'");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto runs = Records(db);
    ASSERT_EQ(runs.size(), 4U);
    std::vector<std::string> serials;
    std::string error;
    const auto store = records::OpenRecordStore(db, &error);
    for (const auto& r : runs) {
        serials.push_back(r.deviceSerial);
        EXPECT_TRUE(r.passed && r.verified) << r.deviceSerial;
        // Each board's own log.
        const auto whole = store->find(r.id, &error);
        ASSERT_TRUE(whole) << error;
        EXPECT_TRUE(Has(whole->log, "Download Success.")) << r.deviceSerial;
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"SIM1", "SIM2", "SIM3", "SIM4"}));
}

TEST_F(RecordsCli, NoRecordsAndAStoreThatCannotBeWrittenLeaveTheResultAlone) {
    const std::string args = "read --simulate ext --json ";
    // By default the record goes to the data folder.
    Result run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Records(Path("data") + "/tq26b41-flash/records.sqlite3").size(), 1U);

    run = Run(args + "--no-records");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "\"record\": null")) << run.out;
    EXPECT_EQ(Records(Path("data") + "/tq26b41-flash/records.sqlite3").size(), 1U);

    // A folder where the database should be: the read still succeeds, but its record is kept
    // nowhere, which the exit status says.
    std::filesystem::create_directories(Path("taken.sqlite3"));
    run = Run(args + "--records '" + Path("taken.sqlite3") + "'");
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_TRUE(Has(run.out, "\"result\": \"Read Success.\"")) << run.out;
    EXPECT_TRUE(Has(run.out, "\"record\": {\"stored\": false, ")) << run.out;
    EXPECT_TRUE(Has(run.out, "\"exit_code\": 4")) << run.out;
    EXPECT_TRUE(Has(run.err, "Record not stored: ")) << run.err;

    // A server that cannot be reached: the record waits in the outbox, the run went well.  A
    // one-letter password is masked where it stands, and nowhere else.
    run = Run(args + "--records 'postgresql://flash:p@127.0.0.1:1/line?connect_timeout=2'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out,
                    "\"record\": {\"stored\": \"spooled\", \"store\": "
                    "\"postgresql://flash:***@127.0.0.1:1/line?connect_timeout=2\", \"reason\": "
                    "\"Cannot open the records database postgresql://flash:***@127.0.0.1:1/"))
        << run.out;
    EXPECT_TRUE(Has(run.err,
                    "Record spooled in the outbox for later delivery: Cannot open the "
                    "records database postgresql://flash:***@"))
        << run.err;
    EXPECT_FALSE(Has(run.out + run.err, ":p@")) << run.out << run.err;
    EXPECT_FALSE(Has(run.out + run.err, "***en")) << run.out << run.err;

    // Wrong arguments are no run: nothing recorded, and the flags exclude each other.
    run = Run(args + "--no-records --records '" + Path("x.sqlite3") + "'");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(std::filesystem::exists(Path("x.sqlite3")));
}

TEST_F(RecordsCli, RecordsTakesAFileOrAPostgresUrlAndRefusesTheRestBeforeAnyDeviceWork) {
    struct Case {
        std::string records;
        const char* why;  // nullptr: taken
    };
    const Case cases[] = {
        {Path("line.sqlite3"), nullptr},
        {"postgresql://flash:s3cret@127.0.0.1:1/line?connect_timeout=2", nullptr},
        {":memory:", "a database in memory keeps nothing"},
        {"", "no path given"},
        {"file:x.db?mode=memory", "SQLite URIs (file:...) are not taken"},
        {"mysql://x", "it is a URL of another kind"},
        {"sqlite://" + Path("x.db"), "it is a URL of another kind"},
        {"host=127.0.0.1 password=s3cret", "key=value connection strings are not taken"},
        {"postgres://flash:s3cret@db/line1?nosuch=1", "it is no valid PostgreSQL URL"},
    };
    for (const auto& c : cases) {
        const Result run = Run("read --simulate ext --json --records '" + c.records + "'");
        EXPECT_FALSE(Has(run.out + run.err, "s3cret")) << run.out << run.err;
        if (c.why == nullptr) {
            EXPECT_EQ(run.status, 0) << c.records << ": " << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 2) << c.records;
        EXPECT_TRUE(Has(run.err, "\" cannot be kept: " + std::string(c.why))) << run.err;
        EXPECT_TRUE(
            run.err.ends_with(". Give a SQLite file path (records.sqlite3) or a "
                              "postgresql:// or postgres:// URL "
                              "(postgresql://user@host/db).\n"))
            << run.err;
        EXPECT_EQ(run.err.find("--records \""), 0u) << run.err;
        EXPECT_TRUE(Has(run.out, "\"record\": null")) << run.out;
        EXPECT_FALSE(Has(run.err, "Read Success.")) << "no device work: " << run.err;
        // The history refuses it the same way.
        EXPECT_EQ(Run("history --records '" + c.records + "'").status, 2) << c.records;
    }
    // Nothing was made in the name of a refused value.
    for (const char* made : {"mysql:", "sqlite:", "file:x.db?mode=memory", ":memory:"}) {
        EXPECT_FALSE(std::filesystem::exists(made)) << made;
        EXPECT_FALSE(std::filesystem::exists(Path(made))) << made;
    }

    // The records setting is checked alike, and the message names the settings file.
    const std::string settings = Path("config") + "/tq26b41-flash/settings.toml";
    std::filesystem::create_directories(Path("config") + "/tq26b41-flash");
    std::ofstream(settings) << "records = \":memory:\"\n";
    for (const char* args : {"read --simulate ext", "history"}) {
        const Result run = Run(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.err.find(settings + ": records \":memory:\" cannot be kept: "), 0u)
            << run.err;
    }
    // --no-records keeps nothing, so the setting does not stop it.
    EXPECT_EQ(Run("read --simulate ext --no-records").status, 0);
}

}  // namespace
}  // namespace tq::cli
