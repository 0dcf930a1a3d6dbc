// The production records that device commands of tq26b41-flash-cli keep: what a successful
// and a failed download leave, a gang of four writing at once, --no-records, and a store that
// cannot be written, which never changes how the run ended.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli_folder_test.h"
#include "records/record_store.h"
#include "records/sha256.h"

namespace tq::cli {
namespace {

const std::string kData = TQ_PROJECT_DATA_DIR;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class RecordsCli : public test::CliFolderTest {
  protected:
    struct Result {
        int status = -1;
        std::string out, err;
    };

    /// Runs the program with args (each quoted), the settings and data folders in the test's
    /// folder, standard input from /dev/null.
    Result Run(const std::string& args) const {
        const std::string command = "env XDG_DATA_HOME='" + Path("data") + "' XDG_CONFIG_HOME='" +
                                    Path("config") + "' XDG_STATE_HOME='" + Path("state") + "' '" +
                                    program_ + "' " + args + " < /dev/null > '" + Path("out") +
                                    "' 2> '" + Path("err") + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(Path("out")), Read(Path("err"))};
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<records::RunRecord> Records(const std::string& location) const {
        std::string error;
        auto store = records::OpenRecordStore(location, &error);
        EXPECT_NE(store, nullptr) << error;
        if (!store) return {};
        auto runs = store->query({}, 0, &error);
        EXPECT_TRUE(runs) << error;
        return runs.value_or(std::vector<records::RunRecord>{});
    }
};

TEST_F(RecordsCli, ASuccessfulAndAFailedDownloadAreOnRecord) {
    const std::string db = Path("line.sqlite3");
    const std::string firmware = kData + "/example-firmware-bootloader.hex";
    Result run = Run("download '" + firmware + "' --simulate bootloader --yes --verify --json " +
                     "--station S1 --records '" + db + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "\"record\": {\"stored\": true, \"id\": 1, \"store\": ")) << run.out;
    run = Run("download '" + firmware + "' --simulate bootloader --yes --station S1 --records '" +
              db + "' --fault wrong-status=3@write:5");
    ASSERT_EQ(run.status, 1) << run.err;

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
    EXPECT_EQ(passed.fileSha256, records::Sha256Hex(bytes));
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

    // A folder where the database should be: the read still succeeds, the failure is said.
    std::filesystem::create_directories(Path("taken.sqlite3"));
    run = Run(args + "--records '" + Path("taken.sqlite3") + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "\"result\": \"Read Success.\"")) << run.out;
    EXPECT_TRUE(Has(run.out, "\"record\": {\"stored\": false, ")) << run.out;
    EXPECT_TRUE(Has(run.err, "Record not stored: ")) << run.err;

    // A password in the URL is never shown, whatever fails.
    run = Run(args + "--records 'postgresql://flash:s3cret@127.0.0.1:1/line?connect_timeout=2'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "Record not stored: ")) << run.err;
    EXPECT_FALSE(Has(run.out + run.err, "s3cret")) << run.out << run.err;

    // Wrong arguments are no run: nothing recorded, and the flags exclude each other.
    run = Run(args + "--no-records --records '" + Path("x.sqlite3") + "'");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(std::filesystem::exists(Path("x.sqlite3")));
}

}  // namespace
}  // namespace tq::cli
