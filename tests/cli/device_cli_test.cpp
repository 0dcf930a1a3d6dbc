// The device commands of tq26b41-flash-cli against a simulated device kept in a flash file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/state.h"
#include "image/hex_loader.h"
#include "platform/arguments.h"
#include "support/program_run.h"
#include "support/system_env.h"

namespace tq {
namespace {

using CliRun = test::ProgramRun;

/// Runs the program with args and no unlock key of the caller's; interrupts it once a line
/// starting with interruptAt has been written.
CliRun RunCli(const std::vector<std::string>& args, std::vector<std::string> env = {},
              const std::string& interruptAt = {}, int interrupts = 1) {
    env.insert(env.begin(), "TQ26B41_UNLOCK_KEY");
    return test::RunProgram(test::ProgramPath("tq26b41-flash-cli"), args,
                            {env, interruptAt, interrupts});
}

bool Has(const CliRun& run, const std::string& text) {
    return run.out.find(text) != std::string::npos;
}

class CliDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(test::ProgramPath("tq26b41-flash-cli"))) {
            GTEST_SKIP() << "tq26b41-flash-cli is not built";
        }
        dir_ = std::filesystem::temp_directory_path() /
               ("tq_cli_" + std::to_string(std::random_device{}()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    /// RunCli with the settings file looked for, and the calibration backups kept, in the
    /// test's own folder (the XDG folders on POSIX, the application data folders on Windows).
    CliRun Cli(const std::vector<std::string>& args, std::vector<std::string> env = {},
               const std::string& interruptAt = {}, int interrupts = 1) const {
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "APPDATA", "LOCALAPPDATA"})
            env.push_back(std::string(folder) + "=" + dir_.string());
        return RunCli(args, env, interruptAt, interrupts);
    }

    static Image LoadHex(const std::string& path) {
        std::ifstream in(PathOfUtf8(path), std::ios::binary);  // UTF-8 names
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        Image image;
        LoadHexData(text, image);
        return image;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(PathOfUtf8(path), std::ios::binary);  // UTF-8 names
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::vector<std::uint8_t> FlashBytes(const std::string& path, std::size_t address,
                                                std::size_t n) {
        std::ifstream in(PathOfUtf8(path), std::ios::binary);  // UTF-8 names
        std::vector<char> all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (all.size() < address + n) return {};
        return {all.begin() + static_cast<std::ptrdiff_t>(address),
                all.begin() + static_cast<std::ptrdiff_t>(address + n)};
    }

    std::filesystem::path dir_;
};

const std::string kData = TQ_PROJECT_DATA_DIR;
// The calibration block a new simulated chip holds at 0xFFC4 to 0xFFCF. Tests compare the flash
// file with it after a run to see that the erase of the surrounding block did not lose it.
const std::vector<std::uint8_t> kFactoryCp = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                              0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};

TEST_F(CliDevices, DownloadThenReadGivesBackTheRegion) {
    struct Case {
        std::string mode, firmware, status;
        std::size_t regionEnd;  // last address of the region the read saves
    };
    const Case cases[] = {
        {"ext", kData + "/example-firmware.hex", "Download Success.", 0xFFFF},
        {"bootloader", kData + "/example-firmware-bootloader.hex", "Download Success.", 0xF3FF},
        {"onboard", kData + "/example-firmware-bootloader.hex",
         "Restart Device -> Free Run...Success.", 0xF3FF},
    };
    for (const auto& c : cases) {
        const std::string flash = Path(c.mode + ".flash");
        const std::string simulate = c.mode + ":" + flash;
        const CliRun download =
            Cli({"download", c.firmware, "--simulate", simulate, "--yes", "--verify"});
        EXPECT_EQ(download.status, 0) << download.out;
        EXPECT_TRUE(Has(download, "Read...Pass.\n")) << c.mode;
        EXPECT_TRUE(Has(download, "\n" + c.status + "\nTime: ")) << download.out;
        EXPECT_EQ(download.out.find('\033'), std::string::npos) << "no colours outside a terminal";

        const std::string saved = Path(c.mode + ".hex");
        const CliRun read = Cli({"read", "-o", saved, "--simulate", simulate});
        EXPECT_EQ(read.status, 0) << read.out;
        EXPECT_TRUE(Has(read, "\nRead Success.\n")) << read.out;
        Image file = LoadHex(c.firmware);
        const Image back = LoadHex(saved);
        // The saved copy holds what the chip holds, its calibration block included.
        if (c.mode == "ext") std::copy(kFactoryCp.begin(), kFactoryCp.end(), file.begin() + 0xFFC4);
        EXPECT_TRUE(std::equal(file.begin() + 0x8000, file.begin() + c.regionEnd + 1,
                               back.begin() + 0x8000))
            << c.mode;
        EXPECT_EQ(FlashBytes(flash, 0xFFC4, 12), kFactoryCp)
            << "calibration kept (" << c.mode << ")";
        // The checksum shown is the one the download's summary showed for the file.
        const auto checksum = [](const std::string& out) {
            const std::size_t at = out.find("Checksum: ");
            return at == std::string::npos ? std::string("none") : out.substr(at, 19);
        };
        EXPECT_EQ(checksum(read.out), checksum(download.out)) << c.mode;
        // The saved file's own checksum is the one info gives it, and says why it differs.
        const CliRun info = Cli({"info", saved, "--mode", c.mode});
        const std::string fileChecksum = checksum(info.out).substr(10);
        EXPECT_TRUE(Has(read, "Checksum of " + saved + ": " + fileChecksum)) << read.out;
        EXPECT_EQ(Has(read, "it includes the calibration block FFC4 ~ FFCF"), c.mode == "ext")
            << read.out;
    }
}

TEST_F(CliDevices, ExitStatusSaysHowItWent) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    const std::string firmware = kData + "/example-firmware.hex";
    const Case cases[] = {
        {{"connect", "--simulate", "ext"}, 0, "\nInit Device...Success!\nTime: "},
        {{"restart", "--simulate", "bootloader"}, 0, "Restart Device -> Free Run...Success."},
        {{"restart", "--simulate", "bootloader", "--verify"}, 2, "--verify"},  // nothing to verify
        {{"read", "--simulate", "ext", "--set-ldo", "1.8"},
         2,
         "--set-ldo"},  // a read writes nothing
        {{"download", Path("missing.hex"), "--simulate", "ext", "--yes"},
         4,
         "No such file or directory"},
        {{"download", firmware, "--simulate", "ext"}, 1, "pass --yes"},  // no terminal to ask on
        {{"read", "--simulate", "ext", "--mode", "bootloader"}, 3, "No Device."},
        {{"read", "--simulate", "floppy"}, 2, "--simulate"},
        {{"download", firmware, "--simulate", "ext", "--set-ldo", "2.5"}, 2, "--set-ldo"},
        {{"connect", "--simulate", "ext", "--no-i2c"},
         0,
         "Success!"},  // the simulated chip follows the bus
        // Connect is the burner's: another mode is refused before anything is sent, whether
        // asked for or picked by the device found.
        {{"connect", "--simulate", "bootloader", "--mode", "bootloader"},
         2,
         "Connect works in EXT-Download mode only"},
        {{"connect", "--simulate", "onboard"}, 2, "Connect works in EXT-Download mode only"},
        // The product never answers a flash test without the unlock: refused the same way.
        {{"flash-test", "--simulate", "onboard", "--mode", "onboard", "--yes"},
         2,
         "Flash Test works in EXT-Download and BootLoader mode only"},
        {{"flash-test", "--simulate", "onboard", "--yes"},
         2,
         "Flash Test works in EXT-Download and BootLoader mode only"},
        // A fault that cannot hit the simulated device is a wrong argument.
        {{"download", firmware, "--simulate", "ext", "--yes", "--fault", "refused@1"},
         2,
         "--fault: fault 'refused@1': refused acts on feature reports"},
        {{"restart", "--simulate", "bootloader", "--fault", "lost-answer@restart:1"},
         2,
         "never answer a restart"},
        // The list can be tried without hardware, each simulated device on its own node.
        {{"list", "--simulate", "bootloader", "--count", "2"},
         0,
         "BootLoader    1209:0002  1.00   sim:2:0  serial SIM2  Boot loader\n"},
        {{"list", "--simulate", "ext:flash.bin"}, 2, "--simulate: takes a MODE only"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back() << "\n" << run.out;
        EXPECT_TRUE(Has(run, c.text)) << c.text << "\n" << run.out;
    }
}

// crash@ ends the program as kill -9 would, once the request is carried out: the flash file
// holds what the chip would, the last block erased and its calibration block with it.
TEST_F(CliDevices, ACrashFaultEndsTheRunAndTheFlashFileHoldsWhatTheChipWould) {
    const std::string flash = Path("ext.flash");
    const std::string firmware = kData + "/example-firmware.hex";
    // Programs the chip first, so that the 0xFF bytes found later come from the second run's
    // erases.
    ASSERT_EQ(Cli({"download", firmware, "--simulate", "ext:" + flash, "--yes"}).status, 0);
    const CliRun crash = Cli(
        {"download", firmware, "--simulate", "ext:" + flash, "--yes", "--fault", "crash@erase:8"});
    // 137 is 128 + 9, the way a shell reports kill -9. The program has to exit with that number
    // itself, since RunCli gives -1 for a child that a signal really ended.
    EXPECT_EQ(crash.status, 137) << crash.out;
    // The 0x8000 bytes are the eight blocks of 4096 bytes each; the fault strikes at the eighth
    // erase, before anything has been written back.
    const auto erased = FlashBytes(flash, 0x8000, 0x8000);
    // Needed before the next check: all_of is true for an empty range, so a missing or short flash
    // file would otherwise pass as erased.
    ASSERT_EQ(erased.size(), 0x8000u);
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](std::uint8_t b) { return b == 0xFF; }))
        << "all eight blocks erased, the calibration block too";
}

TEST_F(CliDevices, CtrlCAbortsAndKeepsTheCalibration) {
    struct Case {
        std::string at;
        int interrupts;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"Write 9", 1, {}},
        // Three while the block is erased and its write is answered late: the third does not
        // end the program at once, the block is written back first.
        {"Erase Block 15", 3, {"--fault", "slow=1500@write:1"}},
    };
    for (const auto& c : cases) {
        const std::string flash = Path("ext" + std::to_string(c.interrupts) + ".flash");
        std::vector<std::string> args{"download",   kData + "/example-firmware.hex",
                                      "--simulate", "ext:" + flash,
                                      "--yes",      "-v"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = Cli(args, {}, c.at, c.interrupts);
        EXPECT_EQ(run.status, 5) << run.out;
        EXPECT_TRUE(Has(run, "\nF/W Update Abort.\nTime: ")) << run.out;
        EXPECT_EQ(FlashBytes(flash, 0xFFC4, 12), kFactoryCp) << c.at;
    }
}

TEST_F(CliDevices, ResultsSayOnlyWhatHappened) {
    const std::string firmware = kData + "/example-firmware.hex";
    // The ext runs of this test share this chip, so each one starts from what the run before it
    // left.
    const std::string sim = "ext:" + Path("ext.flash");
    // Ctrl-C in the verify: the window's texts stay, but nothing was verified to the end.
    CliRun run = Cli({"download", firmware, "--simulate", sim, "--yes", "--verify", "--json", "-v"},
                     {}, "Read 9");
    EXPECT_EQ(run.status, 5) << run.out;
    EXPECT_TRUE(Has(run, "\"verified\": false")) << run.out;
    // 32768 is the whole region from 0x8000 to 0xFFFF: the write had finished before the
    // interrupt, so the full count stands although the verify does not.
    EXPECT_TRUE(Has(run, "\"bytes_written\": 32768")) << run.out;
    // An abort in the write: only the writes that were answered and echoed count.
    run = Cli({"download", firmware, "--simulate", sim, "--yes", "--json", "-v"}, {}, "Write 9");
    EXPECT_EQ(run.status, 5) << run.out;
    const std::size_t at = run.out.find("\"bytes_written\": ");
    // Stops here if the field is absent, because the offset below only makes sense from a real
    // position.
    ASSERT_NE(at, std::string::npos) << run.out;
    // The searched text is 17 characters long, so at + 17 is the first digit, and stoi stops at
    // the first character that is not one.
    const int written = std::stoi(run.out.substr(at + 17));
    // Both bounds are strict: the interrupt has to fall after at least one counted write and
    // before the last.
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 32768);
    EXPECT_TRUE(Has(run, "\"failure\": null")) << run.out;  // an abort is no failure
    // A failure says where and why: the phase, the request's address, the device's status.
    run = Cli({"download", kData + "/example-firmware-bootloader.hex", "--simulate", "bootloader",
               "--yes", "--json", "--fault", "wrong-status=3@write:5"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run, "\"failure\": {\"phase\": \"Write\", \"address\": \"")) << run.out;
    EXPECT_TRUE(Has(run, "\"status\": 3, \"reason\": ")) << run.out;

    // flash-test replaces the firmware: it asks, and without a terminal needs --yes.
    const std::string before = ReadFile(Path("ext.flash"));
    run = Cli({"flash-test", "--simulate", sim});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run, "Flash Test?\n")) << run.out;
    EXPECT_TRUE(Has(run, "pass --yes")) << run.out;
    EXPECT_EQ(ReadFile(Path("ext.flash")), before);
    // Its read-back compares the whole pattern: a flash test that went well is verified.
    run = Cli({"flash-test", "--simulate", sim, "--yes", "--json"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run, "Flash Test Success.")) << run.out;
    EXPECT_TRUE(Has(run, "\"verified\": true")) << run.out;
    // The same flash test, interrupted during its read-back: the pattern was not compared to the
    // end, so it must not be reported as verified.
    run = Cli({"flash-test", "--simulate", sim, "--yes", "--json", "-v"}, {}, "Read 9");
    EXPECT_EQ(run.status, 5) << run.out;
    EXPECT_TRUE(Has(run, "\"verified\": false")) << run.out;
}

TEST_F(CliDevices, UnlockKeyFromTheEnvironment) {
    const std::string key(112, '5');
    const CliRun made = Cli(
        {"download", kData + "/example-firmware-bootloader.hex", "--simulate", "onboard", "--yes"},
        {"TQ26B41_UNLOCK_KEY="});
    EXPECT_EQ(made.status, 0) << made.out;
    EXPECT_TRUE(Has(made, "a key made up for the run"));
    // The same download with a key supplied: it has to succeed just as well, without the note
    // about a made-up key.
    const CliRun given = Cli(
        {"download", kData + "/example-firmware-bootloader.hex", "--simulate", "onboard", "--yes"},
        {"TQ26B41_UNLOCK_KEY=" + key});
    EXPECT_EQ(given.status, 0) << given.out;
    EXPECT_FALSE(Has(given, "made up"));
    // Looks for the first 16 characters only, so that a shortened print of the key is caught as
    // well as a full one.
    EXPECT_FALSE(Has(given, key.substr(0, 16))) << "the key is never shown";
    // A malformed key is reported and ignored; the text is what matters here, so the exit status
    // is not checked.
    const CliRun bad = Cli({"connect", "--simulate", "ext"}, {"TQ26B41_UNLOCK_KEY=12"});
    EXPECT_TRUE(Has(bad, "Unlock key ignored: TQ26B41_UNLOCK_KEY")) << bad.out;
}

// A build without the records store refuses whatever needs it, before any device work, and
// keeps a run that needs none as it is, saying nothing of a record.
TEST_F(CliDevices, TheRecordsHelpNamesThisSystemsDefaultPlace) {
#ifdef _WIN32
    const std::string place = "%LOCALAPPDATA%\\tq26b41-flash\\records.sqlite3";
#else
    const std::string place = "~/.local/share/tq26b41-flash/records.sqlite3";
#endif
    for (const char* command : {"download", "history", "report"}) {
        const CliRun run = RunCli({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_TRUE(Has(run, place)) << command << ":\n" << run.out;
    }
}

TEST_F(CliDevices, WithoutTheRecordsStoreWhatNeedsItIsRefused) {
    if (TQ_TEST_RECORDS) GTEST_SKIP() << "this build keeps production records";
    const std::string flash = Path("ext.flash");
    const std::string sim = "ext:" + flash;
    const std::string firmware = kData + "/example-firmware.hex";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"history"}, "history: production records are not in this build"},
        {{"report", "-o", Path("report.html")}, "report: production records are not in this build"},
        {{"download", firmware, "--yes", "--simulate", sim, "--records", Path("r.sqlite3")},
         "--records \"" + Path("r.sqlite3") +
             "\" cannot be kept: production records are not in this build"},
        {{"download", "--job", kData + "/example-job.toml", "--yes", "--simulate", sim},
         "which come from the records store: production records are not in this build"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_TRUE(Has(run, c.message)) << c.message << "\n" << run.out;
        EXPECT_FALSE(std::filesystem::exists(flash)) << "refused before device work";
        EXPECT_FALSE(std::filesystem::exists(Path("report.html")));
        EXPECT_FALSE(std::filesystem::exists(Path("r.sqlite3")));
    }
    // A settings file that names a store is refused the same way.
    std::filesystem::create_directories(Path("tq26b41-flash"));
    std::ofstream(Path("tq26b41-flash/settings.toml")) << "records = \"line.sqlite3\"\n";
    CliRun run = Cli({"download", firmware, "--yes", "--simulate", sim});
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_TRUE(Has(run, "cannot be kept: production records are not in this build")) << run.out;
    EXPECT_FALSE(std::filesystem::exists(flash));
    std::filesystem::remove(Path("tq26b41-flash/settings.toml"));
    // Without one a download runs as ever, and no record is claimed.
    run = Cli({"download", firmware, "--yes", "--simulate", sim, "--json"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run, "Download Success.")) << run.out;
    EXPECT_TRUE(Has(run, "\"record\": null,")) << run.out;
    EXPECT_FALSE(Has(run, "\nRecord")) << run.out;
}

// Names of files in any script, on every system: the firmware, the flash, the output, the log
// and the user's own folders (the calibration backups) below a folder of such a name.
TEST_F(CliDevices, FileNamesInAnyScriptWork) {
    const std::filesystem::path home = dir_ / std::filesystem::path(u8"Jürgen Пётр 李");
    const auto utf8 = [](const std::filesystem::path& p) {
        const std::u8string text = p.u8string();
        return std::string(text.begin(), text.end());
    };
    std::filesystem::create_directories(home);
    std::filesystem::copy_file(kData + "/example-firmware.hex", home / u8"Müller.hex");
    const std::string firmware = utf8(home / u8"Müller.hex");
    const std::string sim = "ext:" + utf8(home / u8"чип.flash");
    std::vector<std::string> env;
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "APPDATA", "LOCALAPPDATA"})
        env.push_back(std::string(folder) + "=" + utf8(home));
    const CliRun download = RunCli({"download", firmware, "--simulate", sim, "--yes", "--verify",
                                    "--log", utf8(home / u8"журнал.log")},
                                   env);
    EXPECT_EQ(download.status, 0) << download.out;
    EXPECT_TRUE(Has(download, "File: " + firmware + "\n")) << download.out;
    EXPECT_TRUE(Has(download, "\nDownload Success.\n")) << download.out;
    const CliRun read = RunCli({"read", "-o", utf8(home / u8"読み.hex"), "--simulate", sim}, env);
    EXPECT_EQ(read.status, 0) << read.out;
    const CliRun info = RunCli({"info", utf8(home / u8"読み.hex"), "--mode", "ext"}, env);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_TRUE(Has(info, "Checksum: ")) << info.out;
    for (const auto* name : {u8"чип.flash", u8"журнал.log", u8"読み.hex"})
        EXPECT_GT(std::filesystem::file_size(home / name), 0U) << utf8(home / name);
    // A job of such a name, naming its firmware so.
    std::ofstream(home / u8"Линия.toml")
        << "name = \"Линия 1\"\nfirmware = \"Müller.hex\"\nsha256 = "
           "\"3377a3a9ccda32fddb694207805303ebe5ee0cadacee906effb542de085e270a\"\nmode = "
           "\"ext\"\n";
    const std::string job = utf8(home / u8"Линия.toml");
    const CliRun check = RunCli({"job", "check", job}, env);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(Has(check, "Job OK.")) << check.out;
    const CliRun byJob =
        RunCli({"download", "--job", job, "--simulate", sim, "--yes", "--no-records"}, env);
    EXPECT_EQ(byJob.status, 0) << byJob.out;
    EXPECT_TRUE(Has(byJob, "Job: Линия 1\nFile: " + firmware)) << byJob.out;
    // The backup of the calibration block, in the user's own folder of that name.
    const auto backups = home / "tq26b41-flash" / "calibration";
    ASSERT_TRUE(std::filesystem::is_directory(backups)) << download.out;
    // Backups only: the journal entry each download keeps while the block is exposed is gone
    // once it was written back.
    int kept = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(backups)) {
        EXPECT_NE(entry.path().extension(), ".journal") << utf8(entry.path());
        kept += entry.path().extension() == ".hex";
    }
    EXPECT_EQ(kept, 2) << "one backup per download";

    // A program killed while the block is erased: the next run names the backup by its
    // whole name, and the restore the journal names brings the block back.
    const std::vector<std::string> base{"download", firmware, "--simulate", sim, "--yes"};
    std::vector<std::string> killed = base;
    killed.insert(killed.end(), {"--fault", "crash@erase:8"});
    EXPECT_EQ(RunCli(killed, env).status, 137);
    const CliRun next = RunCli(base, env);
    EXPECT_EQ(next.status, 1) << next.out;
    EXPECT_TRUE(Has(next, "Its backup: " + utf8(backups))) << next.out;
    std::vector<std::string> restore = base;
    restore.push_back("--restore-calibration");
    const CliRun restored = RunCli(restore, env);
    EXPECT_EQ(restored.status, 0) << restored.out;
    EXPECT_EQ(FlashBytes(utf8(home / u8"чип.flash"), 0xFFC4, 12), kFactoryCp);
    EXPECT_TRUE(Has(download, "CP Information saved to:\n  " + utf8(backups))) << download.out;
}

TEST_F(CliDevices, OutputsNeverDestroyInputs) {
    // A copy of the firmware, an existing backup-like file and a link to the firmware.
    const std::string hex = Path("same.hex");
    std::filesystem::copy_file(kData + "/example-firmware.hex", hex);
    const std::string backup = Path("backup.cal");
    std::ofstream(backup, std::ios::binary) << "backup\n";
    std::error_code linkError;
    std::filesystem::create_symlink("same.hex", Path("link.hex"), linkError);
    const std::string flash = Path("ext.flash");
    const std::string sim = "ext:" + flash;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"download", hex, "--yes", "--log", hex}, "--log and the HEX file"},
        {{"download", hex, "--yes", "--log", Path("link.hex")}, "--log and the HEX file"},
        {{"verify", hex, "--log", hex}, "--log and the HEX file"},
        {{"download", hex, "--yes", "--restore-calibration", backup, "--log", backup},
         "--log and --restore-calibration"},
        {{"read", "-o", Path("new.hex"), "--log", Path("new.hex")}, "--log and -o"},
        {{"read", "-o", flash}, "-o and --simulate"},
        {{"download", hex, "--yes", "--records", hex}, "--records and the HEX file"},
        {{"verify", hex, "--records", Path("link.hex")}, "--records and the HEX file"},
        {{"download", hex, "--yes", "--log", Path("run.log"), "--records", Path("run.log")},
         "--log and --records"},
    };
    const std::string before = ReadFile(hex);
    for (const auto& c : cases) {
        // A system that makes no link for this user leaves out the cases through one.
        if (linkError && std::find(c.args.begin(), c.args.end(), Path("link.hex")) != c.args.end())
            continue;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--simulate", sim});
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 2) << run.out;
        // A build without the records store refuses --records before it compares names.
        EXPECT_TRUE(Has(run, c.message + " name the same file") ||
                    (c.message.find("--records") != std::string::npos &&
                     Has(run, "production records are not in this build")))
            << run.out;
        EXPECT_FALSE(Has(run, "Init")) << "no device work\n" << run.out;
        EXPECT_EQ(ReadFile(hex), before);
        EXPECT_EQ(ReadFile(backup), "backup\n");
        EXPECT_FALSE(std::filesystem::exists(flash)) << "the simulated chip was not touched";
        EXPECT_FALSE(std::filesystem::exists(Path("new.hex")));
    }
    const CliRun own = Cli({"download", hex, "--yes", "--simulate", "ext:" + hex});
    EXPECT_EQ(own.status, 2) << own.out;
    EXPECT_EQ(ReadFile(hex), before);
}

TEST_F(CliDevices, BadInputFilesNeverReachTheChip) {
    const std::string firmware = ReadFile(kData + "/example-firmware.hex");
    const std::string flash = Path("ext.flash");
    const std::string sim = "ext:" + flash;
    ASSERT_EQ(Cli({"download", kData + "/example-firmware.hex", "--yes", "--simulate", sim}).status,
              0);
    const std::string chip = ReadFile(flash);

    std::ofstream(Path("empty.hex")).flush();
    std::ofstream(Path("binary.hex")) << std::string(2048, '\xA5');
    // Cut at a line boundary half-way: no end record, half a firmware.
    std::ofstream(Path("cut.hex"))
        << firmware.substr(0, firmware.rfind('\n', firmware.size() / 2) + 1);
    std::ofstream(Path("long.hex")) << ":01800000" << std::string(5000, 'A') << "\n" << firmware;
    std::filesystem::create_directory(Path("folder.hex"));
    const bool fifo = test::MakeFifo(Path("fifo.hex"));
    std::ofstream(Path("big.hex")).flush();
    std::filesystem::resize_file(Path("big.hex"), 17 << 20);  // sparse: no disk space used
    // Texts whose lines the lax loader reads fields from, but that hold no record at all.
    std::ofstream(Path("long.txt"))
        << "name = \"" << std::string(300, 'x') << "\"\n# " << std::string(400, 'y') << "\n";
    std::ofstream(Path("job.toml")) << "name = \"Line 1\"\nfirmware = \"fw.hex\"\nmode = \"ext\"\n";
    struct Case {
        std::string file;
        int status;
        std::string message;
    };
    std::vector<Case> cases = {
        {Path("empty.hex"), 4, "No data in " + Path("empty.hex")},
        {Path("binary.hex"), 4, "No data in "},
        {Path("long.txt"), 4, "No data in " + Path("long.txt")},
        {Path("job.toml"), 4, "No data in " + Path("job.toml")},
        {Path("folder.hex"), 4, "folder.hex: it is a directory."},
        {Path("big.hex"), 4, "big.hex: it is larger than 16 MiB."},
        {Path("cut.hex"), 1, "No end-of-file record!!"},
        {Path("long.hex"), 1, "Bad record in line 1!! (1 in all)"},
    };
    if (fifo) cases.push_back({Path("fifo.hex"), 4, "fifo.hex: it is a FIFO, not a regular file."});
    if (test::kPosixSystem)
        cases.push_back({"/dev/zero", 4, "/dev/zero: it is a device, not a regular file."});
    for (const auto& c : cases) {
        // A file that cannot be firmware is refused whatever the options say; info gives the
        // same reason.
        for (const bool force : {false, true}) {
            if (force && c.status != 4) continue;
            std::vector<std::string> args = {"download", c.file,       "--yes",
                                             "--json",   "--simulate", sim};
            if (force) args.push_back("--force");
            const CliRun run = Cli(args);
            EXPECT_EQ(run.status, c.status) << c.file << "\n" << run.out;
            EXPECT_TRUE(Has(run, c.message)) << c.message << "\n" << run.out;
            EXPECT_FALSE(Has(run, "Init Device")) << "no device work\n" << run.out;
            EXPECT_EQ(ReadFile(flash), chip) << c.file;
        }
        if (c.status == 4) {
            const CliRun info = Cli({"info", c.file});
            EXPECT_EQ(info.status, 4) << info.out;
            EXPECT_TRUE(Has(info, c.message)) << c.message << "\n" << info.out;
        }
    }
    // Warnings need --force as well as --yes, and reach the JSON summary.
    const CliRun refused = Cli({"download", Path("cut.hex"), "--yes", "--json", "--simulate", sim});
    EXPECT_TRUE(Has(refused, "add --force")) << refused.out;
    EXPECT_TRUE(Has(refused, "\"warnings\": [\"No end-of-file record!!\", \"Interrupt Vector"))
        << refused.out;
    // Without --json too the warnings are shown, and the run never ends as if it had worked.
    const CliRun plain = Cli({"download", Path("cut.hex"), "--yes", "--simulate", sim});
    EXPECT_EQ(plain.status, 1) << plain.out;
    EXPECT_TRUE(Has(plain, "No end-of-file record!!\n\nInterrupt Vector no value!!")) << plain.out;
    EXPECT_TRUE(Has(plain, "\nCancelled: not confirmed.\nTime: ")) << plain.out;
    EXPECT_FALSE(Has(plain, "Ready.")) << plain.out;
    const CliRun forced =
        Cli({"download", Path("cut.hex"), "--yes", "--force", "--json", "--simulate", sim});
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_TRUE(Has(forced, "\"warnings\": [\"No end-of-file record!!\", \"Interrupt Vector"))
        << forced.out;

    // A byte-order mark in front of a good file is no damage.
    std::ofstream(Path("bom.hex")) << "\xEF\xBB\xBF" << firmware;
    const CliRun bom = Cli({"download", Path("bom.hex"), "--yes", "--json", "--simulate", sim});
    EXPECT_EQ(bom.status, 0) << bom.out;
    EXPECT_TRUE(Has(bom, "\"warnings\": []")) << bom.out;
    EXPECT_EQ(ReadFile(flash), chip);
}

TEST_F(CliDevices, OutputsThatAreNotRegularFilesAreRefused) {
    TQ_SKIP_UNLESS_POSIX("FIFOs and /dev/full");
    const std::string fifo = Path("pipe");
    ASSERT_TRUE(test::MakeFifo(fifo));
    const std::string flash = Path("ext.flash");
    const std::string firmware = kData + "/example-firmware.hex";
    const std::vector<std::vector<std::string>> cases = {
        {"read", "-o", "/dev/full"},
        {"read", "-o", fifo},
        {"read", "--log", "/dev/full"},
        {"download", firmware, "--yes", "--log", fifo},
    };
    for (auto args : cases) {
        const std::string node = args.back();
        args.insert(args.end(), {"--simulate", "ext:" + flash});
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 4) << run.out;
        EXPECT_TRUE(Has(run, "Cannot write " + node)) << run.out;
        EXPECT_TRUE(Has(run, "not a regular file")) << run.out;
        EXPECT_FALSE(std::filesystem::exists(flash)) << "refused before device work";
    }
    EXPECT_EQ(std::filesystem::status("/dev/full").type(), std::filesystem::file_type::character);
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

TEST_F(CliDevices, ReadWritesThroughASymlink) {
    TQ_SKIP_UNLESS_POSIX("symbolic links any user may make");
    std::filesystem::create_directories(Path("keep"));
    std::filesystem::create_symlink("keep/target.hex", Path("out.hex"));
    const CliRun run = Cli({"read", "-o", Path("out.hex"), "--simulate", "ext"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(std::filesystem::is_symlink(Path("out.hex")));
    EXPECT_TRUE(Has({0, ReadFile(Path("keep/target.hex"))}, ":00000001FF\n"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("keep")), {}), 1)
        << "no temporary file left";
}

}  // namespace
}  // namespace tq
