// The settings file read strictly by both programs, and the settings command that says which
// settings are in force and where each comes from.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_folder_test.h"
#include "support/program_run.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

const std::string kData = TQ_PROJECT_DATA_DIR;
const std::string kKey(112, '7');

class SettingsCli : public test::CliFolderTest {
  protected:
    std::string SettingsFile() const { return Path("cfg/tq26b41-flash/settings.toml"); }
    void WriteSettings(const std::string& text) const {
        fs::create_directories(Path("cfg/tq26b41-flash"));
        std::ofstream(SettingsFile(), std::ios::binary) << text;
        fs::permissions(SettingsFile(), fs::perms::owner_read | fs::perms::owner_write);
    }
    test::ProgramRun Run(const std::string& program, const std::vector<std::string>& args,
                         std::vector<std::string> env = {}) const {
        test::RunOptions options;
        options.env = {"TQ26B41_UNLOCK_KEY",
                       "HOME=" + dir_.string(),
                       "XDG_CONFIG_HOME=" + Path("cfg"),
                       "XDG_STATE_HOME=" + Path("state"),
                       "XDG_DATA_HOME=" + Path("data"),
                       "QT_QPA_PLATFORM=offscreen"};
        options.env.insert(options.env.end(), env.begin(), env.end());
        const bool path = program.front() == '/';
        return test::RunProgram(path ? program : test::ProgramPath(program), args, options);
    }
};

TEST_F(SettingsCli, AWrongSettingsFileStopsEveryProgramAtItsLine) {
    const std::string flash = Path("F.flash");
    const std::string firmware = kData + "/example-firmware.hex";
    const struct {
        std::string text;
        std::string problem;  ///< after "FILE:"
    } files[] = {
        // A mistyped key would have sent the records to the default file.
        {"record = \"postgresql://flash@db.example/line1\"\n", "1: unknown key 'record'"},
        {"station = \"S1\"\nstation_name = \"S2\"\n", "2: unknown key 'station_name'"},
        {"\n\n[record]\nurl = \"x\"\n", "3: unknown table [record]"},
        {"records = { url = \"x\" }\n", "1: 'records' must be a string"},
        {"station = 5\noperator = \"Zoë\"\n", "1: 'station' must be a string"},
        {"unlock_key = 1\n", "1: 'unlock_key' must be a string"},
        {"records = \"records.sqlite3\\u0000.txt\"\n",
         "1: 'records' holds a NUL byte, which no file name can"},
        {"station = \"S1\n", "1: not valid TOML"},
    };
    const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"tq26b41-flash-cli", {"download", firmware, "--yes", "--simulate", "ext:" + flash}},
        {"tq26b41-flash-cli", {"read", "--no-records", "--simulate", "ext:" + flash}},
        {"tq26b41-flash-cli", {"history"}},
        {"tq26b41-flash-cli", {"report", "-o", Path("report.html"), "--records", Path("r.db")}},
        {"tq26b41-flash-cli", {"settings"}},
        // The window, which would stay open had it started: at most 60 s (exit status 124).
        {"timeout", {"60", test::ProgramPath("tq26b41-flash"), "--simulate", "ext:" + flash}},
    };
    for (const auto& f : files) {
        WriteSettings(f.text);
        for (const auto& [program, args] : programs) {
            if (program == "timeout" && !fs::exists(args[1])) continue;
            const test::ProgramRun run =
                Run(program == "timeout" ? "/usr/bin/timeout" : program, args);
            EXPECT_EQ(run.status, 2) << program << " " << args.front() << "\n" << run.out;
            EXPECT_NE(run.out.find(SettingsFile() + ":" + f.problem), std::string::npos)
                << f.problem << "\n"
                << run.out;
            EXPECT_FALSE(fs::exists(flash)) << "no device work\n" << run.out;
            EXPECT_FALSE(fs::exists(Path("data"))) << "no records kept\n" << run.out;
            EXPECT_FALSE(fs::exists(Path("report.html")));
        }
    }
}

TEST_F(SettingsCli, TheSettingsCommandSaysWhereEachSettingComesFrom) {
    const test::ProgramRun defaults = Run("tq26b41-flash-cli", {"settings"});
    ASSERT_EQ(defaults.status, 0) << defaults.out;
    for (const std::string& line :
         {"settings file:        " + SettingsFile() + " (not there: the defaults are in force)\n",
          "records:              " + Path("data/tq26b41-flash/records.sqlite3") + " (default)\n",
          std::string("(the host name)\n"), std::string("(the login name)\n"),
          std::string("unlock key:           not set\n"),
          "outbox:               " + Path("state/tq26b41-flash/outbox.sqlite3") + "\n",
          "calibration backups:  " + Path("state/tq26b41-flash/calibration") + "\n"})
        EXPECT_NE(defaults.out.find(line), std::string::npos) << line << defaults.out;

    WriteSettings(
        "records = \"postgresql://flash:s3cret@db.example/line1\"\nstation = \"S1\"\n"
        "operator = \"Zoë\"\nunlock_key = \"" +
        std::string(112, '5') + "\"\n");
    const test::ProgramRun file = Run("tq26b41-flash-cli", {"settings"});
    ASSERT_EQ(file.status, 0) << file.out;
    for (const std::string& line :
         {"settings file:        " + SettingsFile() + " (read)\n",
          std::string("records:              postgresql://flash:***@db.example/line1 (the "
                      "settings file)\n"),
          std::string("station:              S1 (the settings file)\n"),
          std::string("operator:             Zoë (the settings file)\n"),
          std::string("unlock key:           set (the settings file)\n")})
        EXPECT_NE(file.out.find(line), std::string::npos) << line << file.out;
    EXPECT_EQ(file.out.find("s3cret"), std::string::npos) << file.out;
    EXPECT_EQ(file.out.find("5555"), std::string::npos) << "the key is never shown\n" << file.out;

    const test::ProgramRun options = Run(
        "tq26b41-flash-cli", {"settings", "--records", Path("other.sqlite3"), "--station", "S9"},
        {"TQ26B41_UNLOCK_KEY=" + kKey, "TQ26B41_DATA_DIR=" + kData});
    ASSERT_EQ(options.status, 0) << options.out;
    for (const std::string& line :
         {"records:              " + Path("other.sqlite3") + " (--records)\n",
          std::string("station:              S9 (--station)\n"),
          std::string("unlock key:           set (TQ26B41_UNLOCK_KEY)\n"),
          "device list:          " + kData + "/devices.toml (TQ26B41_DATA_DIR)\n"})
        EXPECT_NE(options.out.find(line), std::string::npos) << line << options.out;
    EXPECT_EQ(options.out.find("7777"), std::string::npos) << options.out;
}

}  // namespace
}  // namespace tq
