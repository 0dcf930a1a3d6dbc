// No output destroys an input: every option that writes a file, named as each of the tool's
// inputs and its own files, is refused with exit status 2 and nothing written anywhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_folder_test.h"
#include "support/program_run.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

const std::string kData = TQ_PROJECT_DATA_DIR;
const std::string kFirmwareSha = "3377a3a9ccda32fddb694207805303ebe5ee0cadacee906effb542de085e270a";

class OutputsCli : public test::CliFolderTest {
  protected:
    void SetUp() override {
        test::CliFolderTest::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(Path("share"));
        fs::copy_file(kData + "/devices.toml", Path("share/devices.toml"));
        fs::copy_file(kData + "/example-firmware.hex", Path("fw.hex"));
        fs::copy_file(kData + "/example-firmware.hex", Path("run.1-SIM1.log"));
        Write("job.toml", "name = \"Line 1\"\nfirmware = \"fw.hex\"\nsha256 = \"" + kFirmwareSha +
                              "\"\nmode = \"ext\"\n");
        Write("cfg/tq26b41-flash/settings.toml", "station = \"S1\"\n");
        // A download leaves the flash file, the records database and a calibration backup.
        const test::ProgramRun first =
            Cli({"download", Path("fw.hex"), "--yes", "--simulate", "ext:" + Path("F.flash")});
        ASSERT_EQ(first.status, 0) << first.out;
        const fs::path backups = Path("state/tq26b41-flash/calibration");
        ASSERT_TRUE(fs::is_directory(backups)) << first.out;
        for (const auto& entry : fs::recursive_directory_iterator(backups))
            if (entry.path().extension() == ".hex") backup_ = entry.path().string();
        Write("state/tq26b41-flash/calibration/20270101-000000-SIM1.hex.journal", "entry\n");
        Write("state/tq26b41-flash/outbox.sqlite3", "records that wait\n");
        ASSERT_TRUE(fs::exists(Path("data/tq26b41-flash/records.sqlite3")));
    }

    void Write(const std::string& name, const std::string& text) {
        fs::create_directories(fs::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    test::ProgramRun Cli(const std::vector<std::string>& args) const {
        test::RunOptions options;
        options.env = {"TQ26B41_UNLOCK_KEY",
                       "HOME=" + dir_.string(),
                       "XDG_CONFIG_HOME=" + Path("cfg"),
                       "XDG_STATE_HOME=" + Path("state"),
                       "XDG_DATA_HOME=" + Path("data"),
                       "TQ26B41_DATA_DIR=" + Path("share")};
        return test::RunProgram(test::ProgramPath("tq26b41-flash-cli"), args, options);
    }

    /// Every file of the folder with its bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = {std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()};
        }
        return files;
    }

    std::string backup_;
};

TEST_F(OutputsCli, EveryOutputThatNamesAnInputOrTheToolsOwnFileIsRefused) {
    const std::string sim = "ext:" + Path("F.flash");
    const std::string store = Path("data/tq26b41-flash/records.sqlite3");
    const std::string outbox = Path("state/tq26b41-flash/outbox.sqlite3");
    const std::string journal =
        Path("state/tq26b41-flash/calibration/20270101-000000-SIM1.hex.journal");
    const std::string settings = Path("cfg/tq26b41-flash/settings.toml");
    const std::string devices = Path("share/devices.toml");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // report -o
        {{"report", "-o", outbox}, "-o and the outbox name the same file"},
        {{"report", "-o", outbox + "-wal"}, "-o and the outbox (its -wal file)"},
        {{"report", "-o", backup_}, "-o names a file in the calibration folder"},
        {{"report", "-o", journal}, "-o names a file in the calibration folder"},
        {{"report", "-o", store}, "-o and the records database name the same file"},
        {{"report", "-o", store + "-wal"}, "-o and the records database (its -wal file)"},
        {{"report", "-o", store + "-journal"}, "-o and the records database (its -journal file)"},
        {{"report", "-o", settings}, "-o and the settings file"},
        {{"report", "-o", devices}, "-o and the device list"},
        {{"report", "-o", Path("fw.hex")}, "which is no HTML page"},
        {{"report", "-o", Path("job.toml")}, "which is no HTML page"},
        {{"report", "-o", Path("F.flash")}, "which is no HTML page"},
        // read -o
        {{"read", "-o", backup_, "--simulate", sim}, "-o names a file in the calibration folder"},
        {{"read", "-o", outbox, "--simulate", sim}, "-o and the outbox"},
        {{"read", "-o", Path("F.flash"), "--simulate", sim}, "-o and --simulate"},
        {{"read", "-o", store + "-shm", "--simulate", sim}, "-o and the records database (its"},
        // --log
        {{"download", "--job", Path("job.toml"), "--yes", "--log", Path("job.toml"), "--simulate",
          sim},
         "--log and --job"},
        {{"download", "--job", Path("job.toml"), "--yes", "--log", Path("fw.hex"), "--simulate",
          sim},
         "--log and the job's firmware"},
        {{"verify", Path("fw.hex"), "--log", store, "--simulate", sim},
         "--log and the records database"},
        {{"connect", "--log", journal, "--simulate", sim}, "calibration folder"},
        {{"read", "--log", devices, "--simulate", sim}, "--log and the device list"},
        {{"restart", "--log", settings, "--simulate", sim}, "--log and the settings file"},
        // --simulate MODE:FLASHFILE
        {{"download", Path("fw.hex"), "--yes", "--simulate", "ext:" + settings},
         "--simulate and the settings file"},
        {{"download", Path("fw.hex"), "--yes", "--simulate", "ext:" + outbox},
         "--simulate and the outbox"},
        // --records FILE
        {{"download", Path("fw.hex"), "--yes", "--records", outbox, "--simulate", sim},
         "--records and the outbox"},
        {{"flash-test", "--yes", "--records", backup_, "--simulate", sim}, "calibration folder"},
        // a gang: each device's log, and a flash file two devices would share
        {{"download", Path("run.1-SIM1.log"), "--all", "--yes", "--count", "2", "--log",
          Path("run.log"), "--simulate", "ext"},
         "--log (the log of device 1) and the HEX file"},
        {{"download", Path("fw.hex"), "--all", "--yes", "--count", "2", "--simulate", sim},
         "--simulate with --count above 1 keeps no flash file"},
    };
    const auto before = Files();
    for (const auto& c : cases) {
        const test::ProgramRun run = Cli(c.args);
        EXPECT_EQ(run.status, 2) << c.args.front() << " " << c.args[1] << " " << c.args[2] << "\n"
                                 << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.message << "\n" << run.out;
        EXPECT_TRUE(Files() == before) << "a refused run writes nothing\n" << run.out;
    }
}

TEST_F(OutputsCli, AReportReplacesAnEarlierReport) {
    Write("old.html", "<!DOCTYPE html>\n<p>the last report</p>\n");
    const test::ProgramRun run = Cli({"report", "-o", Path("old.html")});
    ASSERT_EQ(run.status, 0) << run.out;
}

}  // namespace
}  // namespace tq
