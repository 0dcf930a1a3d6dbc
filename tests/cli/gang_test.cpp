// Gang programming: four simulated burners at once, one of them failing; what the closing
// table and the JSON tell of each failed board.

#include "cli/gang.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/data_paths.h"
#include "image/calibration_backup.h"
#include "image/calibration_journal.h"
#include "link/device_table.h"
#include "link/packets.h"
#include "session/calibration_restore.h"
#include "sim/sim_controller.h"

namespace tq::cli {
namespace {

namespace fs = std::filesystem;

// Downloads to four simulated burners with the third made to fail, and checks that the failure
// stays with that board; two smaller tests call the log file naming and the gang's exit status
// directly. The download test makes the members, arms the fault on the third one's simulator and
// only then starts the gang. It then compares the run summaries, each board's log read back from
// the test's folder, the table and the printed lines.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Gang, OneFailingDeviceAmongFour) {
    const fs::path dir = fs::temp_directory_path() / ("tq_gang_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The members keep a backup of each calibration block they read: in the test's folder.
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    ASSERT_TRUE(table) << error;

    DeviceOptions options;
    options.command = "download";
    options.simulate = "ext";
    options.count = 4;
    options.verify = true;
    options.hexFile = std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex";
    options.logFile = (dir / "run.log").string();
    auto members = MakeGangMembers(options, *table, {}, &error);
    ASSERT_EQ(members.size(), 4U) << error;
    // The third board answers its writes with "Verify Error!" from the third write on.
    BackEnd& third = members[2].backend;
    ASSERT_TRUE(third.simulator->arm(third.simulated->id(),
                                     sim::Fault{sim::FaultKind::WrongStatus, CmdWrite, 3, 0, 3}));

    std::FILE* out = std::tmpfile();
    const auto runs = RunGang(members, options, *table, RunDownload, out);
    ASSERT_EQ(runs.size(), 4U);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const bool failing = i == 2;
        const std::string serial = "SIM" + std::to_string(i + 1);
        EXPECT_EQ(runs[i].device->serial, serial);
        EXPECT_EQ(runs[i].result, failing ? "Download Fail!" : "Download Success.") << serial;
        EXPECT_EQ(runs[i].exitCode, failing ? 1 : 0) << serial;
        EXPECT_EQ(runs[i].verified, !failing) << serial;
        // Each device's whole log in its own file.
        const std::string log =
            ReadAll(dir / ("run." + std::to_string(i + 1) + "-" + serial + ".log"));
        EXPECT_NE(log.find(failing ? "Download Fail!\nTime: " : "Download Success.\nTime: "),
                  std::string::npos)
            << serial << "\n"
            << log;
        EXPECT_EQ(log.find(failing ? "Download Success." : "Fail!"), std::string::npos) << log;
    }
    EXPECT_EQ(GangExitCode(runs), 1);

    const std::string tableText = GangTable(runs);
    EXPECT_NE(tableText.find("3  sim:3:0  SIM3    Download Fail!"), std::string::npos) << tableText;
    // One line per device as it ended.
    std::fflush(out);
    std::rewind(out);
    std::string lines;
    for (int c; (c = std::fgetc(out)) != EOF;) lines += static_cast<char>(c);
    std::fclose(out);
    EXPECT_NE(lines.find("3 sim:3:0 SIM3: Download Fail!"), std::string::npos) << lines;
    fs::remove_all(dir);
}

// What a board of the gang meets: a fault armed on its burner, or a chip that an earlier run
// left without its calibration block (blank, its backup and journal entry on the disk).
struct BoardTrouble {
    std::vector<sim::Fault> faults;
    bool blockLeftErased = false;
};

// One board of the gang each.
struct GangCase {
    const char* name;
    BoardTrouble trouble;
    const char* failureLine;  ///< under its row; "" when it succeeds
    const char* failureJson;  ///< its JSON's failure
    const char* calibration;  ///< "missing", "not restored", or "" when its block is safe
};

const GangCase kGangCases[] = {
    {"no trouble", {}, "", R"("failure": null)", ""},
    {"an erase answered with an error status",
     {{{sim::FaultKind::WrongStatus, CmdErase, 3, 1, 3}}},
     "Erase failed at A000: Verify Error!",
     R"("failure": {"phase": "Erase", "address": "A000", "status": 3, "reason": "Verify Error!"})",
     ""},
    // The block's second write is not echoed: the block is written back and confirmed.
    {"a wrong echo of the calibration block",
     {{{sim::FaultKind::WrongDataByte, CmdWrite, 2, 1, 0}}},
     "Write failed at FFCE: the echo differs",
     R"("failure": {"phase": "Write", "address": "FFCE", "status": null, )"
     R"("reason": "the echo differs"})",
     ""},
    {"a block missing since an earlier run",
     {{}, true},
     "Calibration failed at FFC4: the calibration block is missing",
     R"("failure": {"phase": "Calibration", "address": "FFC4", "status": null, )"
     R"("reason": "the calibration block is missing"})",
     "missing"},
    // The last block's erase fails after it was carried out, and no read-back of the block
    // written back matches: the block is not confirmed back.
    {"a block not restored after the erase",
     {{{sim::FaultKind::WrongStatus, CmdErase, 8, 1, 3},
       {sim::FaultKind::WrongDataByte, CmdRead, 43, 0, 0}}},
     "Erase failed at F000: Verify Error!",
     R"("failure": {"phase": "Erase", "address": "F000", "status": 3, "reason": "Verify Error!"})",
     "not restored"},
};

// The backup the board's run names: the one left behind, or the one it made.
std::string BackupOf(const std::string& serial, const fs::path& leftBehind) {
    if (!leftBehind.empty()) return leftBehind.string();
    for (const auto& entry : fs::recursive_directory_iterator(DefaultCalibrationBackupDir())) {
        if (entry.path().extension() == ".hex" &&
            entry.path().filename().string().find(serial) != std::string::npos)
            return entry.path().string();
    }
    return {};
}

// At 80 columns every line fits but one that holds the backup's name, which is never cut; a
// command goes on over lines that end in " \": the lines joined as the shell reads them.
std::string JoinedAt80(const std::string& fitted, const std::vector<std::string>& uncut) {
    std::string joined;
    bool goesOn = false;
    for (std::size_t at = 0, end; at < fitted.size(); at = end + 1) {
        end = fitted.find('\n', at);
        std::string line = fitted.substr(at, end - at);
        if (std::none_of(uncut.begin(), uncut.end(), [&](const std::string& name) {
                return line.find(name) != std::string::npos;
            })) {
            EXPECT_LE(line.size(), 80U) << line;
        }
        if (goesOn) line.erase(0, line.find_first_not_of(' '));
        goesOn = line.size() >= 2 && line.compare(line.size() - 2, 2, " \\") == 0;
        joined += goesOn ? line.substr(0, line.size() - 1) : line + "\n";
    }
    return joined;
}

TEST(Gang, TellsEachFailedBoardsStoryInTheTableAndTheJson) {
    // A folder name the shell would split and unquote: the commands must quote it.
    const fs::path dir =
        fs::temp_directory_path() / ("tq_gang_" + std::to_string(getpid()) + " it's");
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    ASSERT_TRUE(table) << error;
    const std::size_t n = std::size(kGangCases);
    DeviceOptions options;
    options.command = "download";
    options.simulate = "ext";
    options.count = static_cast<int>(n);
    options.hexFile = std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex";
    options.noRecords = true;
    auto members = MakeGangMembers(options, *table, {}, &error);
    ASSERT_EQ(members.size(), n) << error;
    std::vector<fs::path> leftBehind(n);
    for (std::size_t i = 0; i < n; ++i) {
        const BoardTrouble& trouble = kGangCases[i].trouble;
        BackEnd& board = members[i].backend;
        const int id = board.simulated->id();
        for (const sim::Fault& fault : trouble.faults) ASSERT_TRUE(board.simulator->arm(id, fault));
        if (!trouble.blockLeftErased) continue;
        const std::string serial = "SIM" + std::to_string(i + 1);
        const CpBlock factory = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                 0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};
        const fs::path backups = DefaultCalibrationBackupDir();
        leftBehind[i] = *WriteCalibrationBackup(backups, serial, factory, &error);
        ASSERT_TRUE(WriteJournalEntry(backups, serial, factory, factory, leftBehind[i], &error))
            << error;
        board.simulator->withFlash(
            id, [](sim::FlashModel& f) { std::fill_n(f.bytes().begin() + 0xF000, 0x1000, 0xFF); });
    }

    const auto runs = RunGang(members, options, *table, RunDownload, nullptr);
    ASSERT_EQ(runs.size(), n);
    const std::string whole = GangTable(runs, 0);
    const std::string json = JsonGangSummary("download", runs, GangExitCode(runs));
    const std::string joined = JoinedAt80(GangTable(runs, 80), [&] {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string backup = BackupOf("SIM" + std::to_string(i + 1), leftBehind[i]);
            if (*kGangCases[i].calibration == '\0') continue;
            names.push_back(backup);
            names.push_back(ShellWord(backup));
        }
        return names;
    }());
    for (std::size_t i = 0; i < n; ++i) {
        const GangCase& c = kGangCases[i];
        SCOPED_TRACE(c.name);
        const std::string serial = "SIM" + std::to_string(i + 1);
        const bool failed = *c.failureLine != '\0';
        std::string notes = failed ? std::string("   ") + c.failureLine + "\n" : "";
        std::string command, restore = R"("calibration_restore": null)";
        if (*c.calibration != '\0') {
            const std::string backup = BackupOf(serial, leftBehind[i]);
            ASSERT_FALSE(backup.empty());
            command = "tq26b41-flash-cli download " + ShellWord(*options.hexFile) +
                      " --simulate ext --count " + std::to_string(n) + " --serial " + serial +
                      " --no-records --restore-calibration " + ShellWord(backup);
            EXPECT_NE(command.find("it'\\''s"), std::string::npos) << command;
            const bool missing = std::string(c.calibration) == "missing";
            notes += std::string("   ") +
                     (missing ? "" : "The calibration block was not restored. ") +
                     "Its backup: " + backup + "\n   Restore it with: " + command + "\n";
            restore = R"("calibration_restore": {"reason": "the calibration block )" +
                      std::string(missing ? "is missing" : "was not restored") +
                      "\", \"backup\": " + JsonString(backup) +
                      ", \"command\": " + JsonString(command) + "}";
            EXPECT_NE(joined.find("   Restore it with: " + command + "\n"), std::string::npos)
                << joined;
        }
        // The row, then what stands under it up to the next row.
        const std::string row = std::to_string(i + 1) + "  sim:" + std::to_string(i + 1) + ":0  " +
                                serial + "    Download " + (failed ? "Fail!" : "Success.");
        const std::size_t at = whole.find(row);
        ASSERT_NE(at, std::string::npos) << whole;
        const std::size_t from = whole.find('\n', at) + 1;
        const std::size_t next = whole.find(std::to_string(i + 2) + "  sim:", from);
        EXPECT_EQ(whole.substr(from, next == std::string::npos ? next : next - from), notes)
            << whole;
        const std::string member = JsonSummary(runs[i]);
        EXPECT_NE(member.find(c.failureJson), std::string::npos) << member;
        EXPECT_NE(member.find(restore), std::string::npos) << member;
        EXPECT_NE(json.find(member), std::string::npos);
    }
    fs::remove_all(dir);
}

TEST(Gang, RestoreCommandWordsAreQuotedForTheShell) {
    const std::pair<const char*, const char*> words[] = {
        {"fw.hex", "fw.hex"},
        {"/a/b-c_d/x@1:2,3%4+5=6", "/a/b-c_d/x@1:2,3%4+5=6"},
        {"", "''"},
        {"my fw.hex", "'my fw.hex'"},
        {"it's", "'it'\\''s'"},
        {"$HOME;rm -rf *`x`\"", "'$HOME;rm -rf *`x`\"'"},
        {"M\xC3\xBCller.hex", "'M\xC3\xBCller.hex'"},
    };
    for (const auto& [text, word] : words) EXPECT_EQ(ShellWord(text), word) << text;
}

// A member that failed before any device work has no failure line: its result, cut short in
// the fitted column, stands whole under its row.
TEST(Gang, AResultCutShortStandsWholeUnderItsRow) {
    std::vector<RunSummary> runs(2);
    for (RunSummary& r : runs) {
        r.device = AcceptedDevice{};
        r.device->path = "/dev/hidraw7";
        r.device->serial = "0042";
        r.result = "Download Success.";
    }
    const std::string why =
        "No serial number for this board: the job \"line 2\" has given its last number (99999999)";
    runs[1].result = why;
    runs[1].exitCode = 4;
    const std::string fitted = GangTable(runs, 80);
    EXPECT_NE(fitted.find("~  0.00 s\n   No serial number for this board: the job \"line 2\" has "
                          "given its last number\n   (99999999)\n"),
              std::string::npos)
        << fitted;
    const std::string whole = GangTable(runs, 0);
    EXPECT_NE(whole.find(why + "  0.00 s\n"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("\n   No serial"), std::string::npos) << whole;
}

// The restore is the run's own download on that one board: its file or job, simulation,
// download and record options, and the backup.
TEST(Gang, RestoreCommandIsTheRunsDownloadOnThatBoard) {
    AcceptedDevice burner, unnamed;
    burner.serial = "0042";
    unnamed.path = "/dev/hidraw3";
    DeviceOptions plain;
    plain.hexFile = "fw.hex";
    DeviceOptions options = plain;
    options.verify = options.noI2c = true;
    options.setLdo = "1.8";
    options.records = "postgresql://line:s3cret@db/records";
    options.station = "line 2";
    DeviceOptions job;
    job.jobFile = "jobs/line.toml";
    job.hexFile = "jobs/fw.hex";  // as the job names it
    job.verify = true;            // the job's: not given beside --job
    job.simulate = "ext";
    job.count = 4;
    job.noRecords = true;
    const struct {
        const DeviceOptions& options;
        const AcceptedDevice& device;
        const char* command;
    } cases[] = {
        {plain, burner,
         "tq26b41-flash-cli download fw.hex --serial 0042 --restore-calibration b.hex"},
        {plain, unnamed,
         "tq26b41-flash-cli download fw.hex --device /dev/hidraw3 --restore-calibration b.hex"},
        {options, burner,
         "tq26b41-flash-cli download fw.hex --serial 0042 --verify --no-i2c --set-ldo 1.8 "
         "--records 'postgresql://line:***@db/records' --station 'line 2' "
         "--restore-calibration b.hex"},
        {job, burner,
         "tq26b41-flash-cli download --job jobs/line.toml --simulate ext --count 4 --serial 0042 "
         "--no-records --restore-calibration b.hex"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandLine(RestoreCommandWords(c.options, c.device, "b.hex")), c.command);
}

TEST(Gang, LogFilesNextToTheMainLog) {
    AcceptedDevice withSerial, without;
    // A slash in a serial would name a folder, so it becomes an underscore in the file name.
    withSerial.serial = "AB/12";
    EXPECT_EQ(GangLogFile("out/run.log", 2, withSerial), "out/run.2-AB_12.log");
    // With no extension to keep and no serial to add, the name gets the number alone and ".log".
    EXPECT_EQ(GangLogFile("run", 3, without), "run.3-3.log");
}

TEST(Gang, ExitStatusIsZeroOnlyWhenAllSucceeded) {
    auto codes = [](std::initializer_list<int> list) {
        std::vector<RunSummary> runs;
        for (int c : list) {
            RunSummary run;
            run.exitCode = c;
            runs.push_back(run);
        }
        return GangExitCode(runs);
    };
    EXPECT_EQ(codes({0, 0, 0}), 0);
    EXPECT_EQ(codes({0, 5, 0}), 5);
    // A 5 among successes is kept, but beside a 1 the gang counts as failed.
    EXPECT_EQ(codes({5, 1, 0}), 1);
    EXPECT_EQ(codes({0, 3}), 1);
    EXPECT_EQ(codes({4, 4}), 4);

    // A board that went well but whose record was kept nowhere (its own status 4).
    auto lost = [](std::initializer_list<int> list, std::size_t lostAt) {
        std::vector<RunSummary> runs;
        for (int c : list) {
            RunSummary run;
            run.exitCode = c;
            runs.push_back(run);
        }
        runs[lostAt].recordLost = true;
        // Only a 0 becomes 4, so a failed board keeps its own code: {0, 1, 0} with lostAt 0 turns
        // into {4, 1, 0}.
        if (runs[lostAt].exitCode == 0) runs[lostAt].exitCode = 4;
        return GangExitCode(runs);
    };
    EXPECT_EQ(lost({0, 0, 0}, 1), 4);
    EXPECT_EQ(lost({0, 0}, 0), 4);
    EXPECT_EQ(lost({0, 1, 0}, 0), 1);  // a failed board says more
    // The codes are {5, 4} here, and the 5 wins over the lost record.
    EXPECT_EQ(lost({5, 0}, 1), 5);
}

}  // namespace
}  // namespace tq::cli
