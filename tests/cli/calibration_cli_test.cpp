// The chip's calibration block through tq26b41-flash-cli: signals and a reader that goes away
// never cost it, a rehearsed fault ends with it restored, a blank one is refused unless
// allowed, and a backup can be programmed back.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli_folder_test.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

const std::string kFirmware = std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex";
const std::vector<std::uint8_t> kFactoryCp = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                              0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};

struct CliRun {
    int status = -1;  ///< the exit status; -1 when ended by a signal
    std::string out;  ///< what was read of stdout and stderr (both into one pipe)
};

bool Has(const CliRun& run, const std::string& text) {
    return run.out.find(text) != std::string::npos;
}

/// How the test treats the program while it runs.
struct Treatment {
    std::string at;                    ///< once a line starting with this has been written...
    std::vector<int> signals;          ///< ...send these, 50 ms apart
    bool closeAfterFirstLine = false;  ///< stop reading after the first line and close the pipe
};

class CliCalibration : public test::CliFolderTest {
  protected:
    /// Runs the program with standard input from /dev/null and the settings and calibration
    /// backups in the test's folder.
    CliRun Cli(const std::vector<std::string>& args, const Treatment& treatment = {}) const {
        return Run(program_, args, treatment);
    }

    /// Runs line in a POSIX shell as an operator would type it, the built programs on the
    /// PATH.
    CliRun Shell(const std::string& line) const { return Run("/bin/sh", {"-c", line}, {}); }

    CliRun Run(const std::string& program, const std::vector<std::string>& args,
               const Treatment& treatment) const {
        CliRun run;
        int fds[2];
        if (pipe(fds) != 0) return run;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
            setenv("XDG_STATE_HOME", dir_.c_str(), 1);
            unsetenv("TQ26B41_UNLOCK_KEY");
            const char* path = getenv("PATH");
            setenv("PATH", (std::string(TQ_BIN_DIR) + ":" + (path ? path : "")).c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        bool sent = treatment.signals.empty();
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
            run.out.append(buffer, static_cast<std::size_t>(n));
            if (treatment.closeAfterFirstLine && run.out.find('\n') != std::string::npos) break;
            if (!sent && run.out.find("\n" + treatment.at) != std::string::npos) {
                for (const int s : treatment.signals) {
                    kill(pid, s);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                sent = true;
            }
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    std::vector<std::uint8_t> FlashBytes(const std::string& file, std::size_t address,
                                         std::size_t n) const {
        std::ifstream in(Path(file), std::ios::binary);
        const std::vector<char> all{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
        if (all.size() < address + n) return {};
        return {all.begin() + static_cast<std::ptrdiff_t>(address),
                all.begin() + static_cast<std::ptrdiff_t>(address + n)};
    }
};

TEST_F(CliCalibration, SignalsAbortButNeverCostTheBlock) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        Treatment treatment;
    };
    const Case cases[] = {
        {"SIGTERM", {}, {"Erase Block 12", {SIGTERM}}},
        {"SIGHUP", {}, {"Erase Block 12", {SIGHUP}}},
        // Three interrupts while the block is erased and its write is answered late: the third
        // does not end the program at once, the block is written back first.
        {"three while exposed",
         {"--fault", "slow=1500@write:1"},
         {"Erase Block 15", {SIGINT, SIGTERM, SIGINT}}},
    };
    for (const auto& c : cases) {
        const std::string flash = std::string(c.name) + ".flash";
        std::vector<std::string> args{"download",           kFirmware, "--simulate",
                                      "ext:" + Path(flash), "--yes",   "--verbose"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = Cli(args, c.treatment);
        EXPECT_EQ(run.status, 5) << c.name << "\n" << run.out;
        EXPECT_TRUE(Has(run, "\nF/W Update Abort.\nTime: ")) << c.name << "\n" << run.out;
        EXPECT_EQ(FlashBytes(flash, 0xFFC4, 12), kFactoryCp) << c.name;
    }
}

// A program killed while the block was erased (crash@ ends it as kill -9 would, the simulated
// flash kept as a chip keeps it): the next plain run refuses and names the backup, and the
// restore it names brings the factory block back.
TEST_F(CliCalibration, AKilledRunIsFollowedByARefusalAndTheRestoreItNames) {
    for (const std::string at : {"erase:8", "write:1"}) {
        const std::string flash = "killed-" + at.substr(0, at.find(':')) + ".flash";
        const std::vector<std::string> base{"download", kFirmware, "--simulate",
                                            "ext:" + Path(flash), "--yes"};
        auto with = [&](std::vector<std::string> extra) {
            std::vector<std::string> args = base;
            args.insert(args.end(), extra.begin(), extra.end());
            return args;
        };
        const CliRun killed = Cli(with({"--fault", "crash@" + at}));
        EXPECT_EQ(killed.status, 137) << at << "\n" << killed.out;
        EXPECT_NE(FlashBytes(flash, 0xFFC4, 12), kFactoryCp) << at << ": the block was lost";

        const CliRun next = Cli(base);
        EXPECT_EQ(next.status, 1) << at << "\n" << next.out;
        EXPECT_TRUE(Has(next,
                        "CP Information is missing: a run on this burner stopped while the "
                        "block was erased. Its backup: " +
                            Path("tq26b41-flash/calibration/")))
            << next.out;
        EXPECT_TRUE(Has(next, "Restore it with download FILE --restore-calibration")) << next.out;
        EXPECT_FALSE(Has(next, "Erase Block")) << "nothing is erased";

        const CliRun restored = Cli(with({"--restore-calibration", "--verify"}));
        EXPECT_EQ(restored.status, 0) << at << "\n" << restored.out;
        EXPECT_EQ(FlashBytes(flash, 0xFFC4, 12), kFactoryCp) << at;
        const CliRun after = Cli(with({"--verify"}));
        EXPECT_EQ(after.status, 0) << at << ": the journal is clear\n" << after.out;
    }
}

// The text of the JSON string of key in the object of the JSON's "calibration_restore" ("" when
// there is none).
std::string RestoreText(const std::string& json, const std::string& key) {
    std::size_t at = json.find("\"calibration_restore\": {");
    if (at == std::string::npos) return {};
    at = json.find("\"" + key + "\": \"", at);
    if (at == std::string::npos) return {};
    std::string text;
    for (at += key.size() + 5; at < json.size() && json[at] != '"'; ++at) {
        if (json[at] == '\\') ++at;  // the names here hold no \u escapes
        text += json[at];
    }
    return text;
}

// The same on a gang: the member whose run was killed names its backup and the command that
// restores that board; the command, pasted into a shell as it is, brings the block back.
TEST_F(CliCalibration, AGangMemberKilledRunNamesTheCommandThatRestoresIt) {
    // A firmware file and a flash file whose names the shell would split and unquote.
    const std::string firmware = Path("fw it's.hex");
    std::filesystem::copy_file(kFirmware, firmware);
    const std::string flash = "flash $x it's.flash";
    const std::vector<std::string> gang{"download", firmware, "--simulate",  "ext:" + Path(flash),
                                        "--all",    "--yes",  "--no-records"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = gang;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const CliRun killed = Cli(with({"--fault", "crash@erase:8"}));
    ASSERT_EQ(killed.status, 137) << killed.out;

    const CliRun table = Cli(with({}));
    EXPECT_EQ(table.status, 1) << table.out;
    EXPECT_TRUE(Has(table,
                    "   Calibration failed at FFC4: the calibration block is missing\n"
                    "   Its backup:"))
        << table.out;
    EXPECT_TRUE(Has(table, "   Restore it with: tq26b41-flash-cli download")) << table.out;

    const CliRun json = Cli(with({"--json", "--quiet"}));
    EXPECT_EQ(json.status, 1) << json.out;
    const std::string backup = RestoreText(json.out, "backup");
    EXPECT_EQ(backup.rfind(Path("tq26b41-flash/calibration/"), 0), 0U) << json.out;
    const std::string command = RestoreText(json.out, "command");
    EXPECT_NE(command.find(" --serial SIM1 "), std::string::npos) << command;
    EXPECT_TRUE(Has(table, backup)) << table.out;
    EXPECT_EQ(FlashBytes(flash, 0xFFC4, 12), std::vector<std::uint8_t>(12, 0xFF));

    const CliRun restored = Shell(command + " --yes");
    EXPECT_EQ(restored.status, 0) << command << "\n" << restored.out;
    EXPECT_TRUE(Has(restored, "CP Information from " + backup)) << restored.out;
    EXPECT_EQ(FlashBytes(flash, 0xFFC4, 12), kFactoryCp);
    const CliRun after = Cli(with({}));
    EXPECT_EQ(after.status, 0) << "the journal is clear\n" << after.out;
    EXPECT_FALSE(Has(after, "Restore it with")) << after.out;

    // Killed again, then another backup programmed over the missing block: nothing is left
    // to restore.
    ASSERT_EQ(Cli(with({"--fault", "crash@erase:8"})).status, 137);
    std::ofstream(Path("other.hex")) << ":0CFFC400A1A2A3A4A5A6A7A8A9AAABAC63\n:00000001FF\n";
    const CliRun other =
        Cli({"download", firmware, "--simulate", "ext:" + Path(flash), "--yes", "--no-records",
             "--json", "--restore-calibration", Path("other.hex")});
    EXPECT_EQ(other.status, 0) << other.out;
    EXPECT_TRUE(Has(other, "\"calibration_restore\": null")) << other.out;
}

TEST_F(CliCalibration, AReaderThatGoesAwayDoesNotStopTheRun) {
    const CliRun run = Cli({"download", kFirmware, "--simulate", "ext:" + Path("f.flash"), "--yes",
                            "--verify", "--log", Path("run.log")},
                           {"", {}, true});
    EXPECT_EQ(run.status, 0) << run.out;
    std::ifstream log(Path("run.log"));
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("Download Success.\nTime: "), std::string::npos) << text;
    EXPECT_EQ(FlashBytes("f.flash", 0xFFC4, 12), kFactoryCp);
}

TEST_F(CliCalibration, ALostEraseAnswerEndsWithTheBlockRestored) {
    const CliRun run = Cli({"download", kFirmware, "--simulate", "ext:" + Path("f.flash"), "--yes",
                            "--verify", "--fault", "lost-answer@erase:8"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run, "\nDownload Fail!\nTime: ")) << run.out;
    EXPECT_EQ(FlashBytes("f.flash", 0xFFC4, 12), kFactoryCp);
    // The block read before the erase was kept in the state folder.
    const fs::path backups = dir_ / "tq26b41-flash" / "calibration";
    ASSERT_TRUE(fs::is_directory(backups));
    EXPECT_EQ(
        std::count_if(fs::recursive_directory_iterator(backups), {},
                      [](const fs::directory_entry& e) { return e.path().extension() == ".hex"; }),
        1);
}

TEST_F(CliCalibration, BadOptionsStopBeforeAnyDeviceWork) {
    {
        std::ofstream blank(Path("blank.hex"));
        blank << ":0CFFC400FFFFFFFFFFFFFFFFFFFFFFFF3D\n:00000001FF\n";
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"--fault", "lost-answer@erase:8"}, 2, "--fault requires --simulate"},
        {{"--simulate", "ext", "--yes", "--fault", "lost@erase:8"}, 2, "unknown KIND 'lost'"},
        {{"--simulate", "ext", "--yes", "--fault", "unplug@erase:0"}, 2, "N '0'"},
        {{"--simulate", "ext", "--yes", "--restore-calibration", Path("missing.hex")},
         4,
         Path("missing.hex")},
        {{"--simulate", "ext", "--yes", "--restore-calibration", Path("blank.hex")},
         4,
         Path("blank.hex")},
        {{"--simulate", "ext", "--count", "2", "--all", "--yes", "--restore-calibration",
          Path("blank.hex")},
         2,
         "not with --all"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"download", kFirmware};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, c.status) << c.says << "\n" << run.out;
        EXPECT_TRUE(Has(run, c.says)) << run.out;
        EXPECT_FALSE(Has(run, "Init Device")) << "no device work\n" << run.out;
    }
}

TEST_F(CliCalibration, ABlankBlockNeedsForceOrABackup) {
    {
        std::ofstream backup(Path("backup.hex"));
        backup << ":0CFFC400A1A2A3A4A5A6A7A8A9AAABAC63\n:00000001FF\n";
    }
    const std::vector<std::uint8_t> backupBlock = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
                                                   0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC};
    struct Case {
        std::vector<std::string> extra;
        int status;
        std::vector<std::uint8_t> block;  // at FFC4 afterwards
    };
    const std::vector<std::uint8_t> blank(12, 0xFF);
    const Case cases[] = {
        {{}, 1, blank},  // refused, never asked
        {{"--force"}, 0, blank},
        {{"--restore-calibration", Path("backup.hex")}, 0, backupBlock},
    };
    for (const auto& c : cases) {
        // A chip that has lost its calibration: erased through and through.
        const std::string flash = "blank.flash";
        std::ofstream(Path(flash), std::ios::binary) << std::string(65536, '\xFF');
        std::vector<std::string> args{"download", kFirmware, "--simulate", "ext:" + Path(flash),
                                      "--yes"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_EQ(FlashBytes(flash, 0xFFC4, 12), c.block) << run.out;
    }
}

}  // namespace
}  // namespace tq
