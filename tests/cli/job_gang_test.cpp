// A production job on gangs: two gangs of eight simulated burners, each run twice, at the same
// time on one records store, leave every board with its own number in its flash and in its
// record, none twice (SQLite and PostgreSQL).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "app/data_paths.h"
#include "app/reporting.h"
#include "app/sha256_hex.h"
#include "cli/gang.h"
#include "image/calibration_backup.h"
#include "image/calibration_journal.h"
#include "image/serial_field.h"
#include "link/device_table.h"
#include "link/packets.h"
#include "postgres_server.h"
#include "records/record_store.h"
#include "session/calibration_restore.h"
#include "session/job_serials.h"
#include "sim/sim_controller.h"

namespace tq::cli {
namespace {

namespace fs = std::filesystem;

// Must agree with the address in the job file that JobFolder writes: the flash is read back here
// directly, without asking the job.
constexpr std::uint32_t kAddress = 0x9000;
// Must agree with start = 1000 in the job file. Thirty-two boards then take 1000 to 1031.
constexpr std::uint64_t kStart = 1000;

// A folder for one test, holding the firmware and a job file that names it by a relative path. The
// process id in its name keeps test processes running side by side apart. Declare it first in a
// test, so that it is removed only after the locals that may still use its files.
struct JobFolder {
    fs::path dir = fs::temp_directory_path() / ("tq_job_gang_" + std::to_string(getpid()));
    std::string job;

    JobFolder() {
        // An earlier process with the same id may have left the folder behind, and copy_file fails
        // when its target exists.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // These change the environment of the whole process, so the folder has to be built before
        // the gang threads start.
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        const fs::path firmware = dir / "fw.hex";
        fs::copy_file(std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex", firmware);
        std::ifstream in(firmware, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        job = (dir / "job.toml").string();
        // The stream is a temporary, closed at the end of this statement, so the job file is
        // complete on disk before anyone loads it. The hash is taken from the copied firmware's
        // bytes, which keeps the job valid when the example firmware changes.
        std::ofstream(job) << "name = \"gang line\"\nfirmware = \"fw.hex\"\nsha256 = \""
                           << app::Sha256Hex(bytes)
                           << "\"\nmode = \"ext\"\nverify = true\n[serial]\naddress = 0x9000\n"
                              "size = 4\nformat = \"be\"\nstart = 1000\n";
    }
    ~JobFolder() { fs::remove_all(dir); }
};

// What one board ended with, from two independent sources: the number read out of its flash and
// the number its run reported. The defaults cannot pass for a good board, as 0 lies below kStart
// and -1 is not a success.
struct Board {
    std::uint64_t inFlash = 0;
    std::optional<std::uint64_t> inSummary;
    int exitCode = -1;
};

// Two gangs of eight at once, each twice: what every board's flash and summary hold.
std::vector<Board> TwoGangsTwice(const std::string& store, const std::string& jobFile) {
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    EXPECT_TRUE(table) << error;
    std::mutex lock;
    std::vector<Board> boards;
    // One station's work, run on a thread of its own. A failed ASSERT returns from this lambda
    // only, so the station then adds fewer boards and the caller's count of 32 fails.
    auto gang = [&](const std::string& station) {
        DeviceOptions options;
        options.command = "download";
        options.simulate = "ext";
        options.count = 8;
        options.yes = true;
        options.records = store;
        options.station = station;
        options.jobFile = jobFile;
        ASSERT_EQ(StartJob(options), 0);
        for (int round = 0; round < 2; ++round) {
            // The members are built anew for each round while the options stay, so the second
            // round has to carry on with the job's numbers and not start over.
            auto members = MakeGangMembers(options, *table, {}, &error);
            ASSERT_EQ(members.size(), 8U) << error;
            const auto runs = RunGang(members, options, *table, RunDownload, nullptr);
            ASSERT_EQ(runs.size(), 8U);
            // The closing table says which number each board got.
            const std::string table = GangTable(runs, 0);
            // Inside the loop this name is the printed text and hides the device table of the same
            // name.
            EXPECT_NE(table.find("SERIAL  NUMBER  RESULT"), std::string::npos) << table;
            // Both stations append to the one vector. Members and runs are matched by index, so
            // runs[i] has to belong to members[i].
            const std::lock_guard<std::mutex> hold(lock);
            for (std::size_t i = 0; i < runs.size(); ++i) {
                std::optional<std::uint64_t> number;
                BackEnd& backend = members[i].backend;
                // Reads the simulated chip's memory itself, not what the run says it wrote. In
                // four big-endian bytes 1000 is 00 00 03 E8 from 9000 on.
                backend.simulator->withFlash(backend.simulated->id(), [&](sim::FlashModel& f) {
                    number = image::DecodeSerial(f.bytes().data() + kAddress, 4,
                                                 image::SerialFormat::Be);
                });
                boards.push_back(Board{number.value_or(0), runs[i].serialNumber, runs[i].exitCode});
            }
        }
    };
    std::thread a(gang, "gang-A"), b(gang, "gang-B");
    // Both joins must come before the return, because the threads hold references to this
    // function's locals.
    a.join();
    b.join();
    return boards;
}

// job register, once for the line.
void Register(const std::string& store, const std::string& jobFile) {
    JobProblem problem;
    const auto job = LoadJobToRegister(jobFile, &problem);
    ASSERT_TRUE(job) << problem.text;
    RecordTarget target;
    target.location = store;
    ASSERT_TRUE(RegisterJob(*job, target, &problem)) << problem.text;
}

// The store must not hold the job yet, since the lowest number is expected to be kStart. Two gangs
// of eight, two rounds each, make 32 boards.
void ExpectEveryBoardItsOwnNumber(const std::string& store, const std::string& jobFile) {
    Register(store, jobFile);
    const std::vector<Board> boards = TwoGangsTwice(store, jobFile);
    ASSERT_EQ(boards.size(), 32U);
    std::set<std::uint64_t> numbers;
    for (const Board& board : boards) {
        EXPECT_EQ(board.exitCode, 0);
        ASSERT_TRUE(board.inSummary);
        EXPECT_EQ(board.inFlash, *board.inSummary);
        numbers.insert(board.inFlash);
    }
    // None twice, and with every board passing, none skipped.
    ASSERT_EQ(numbers.size(), 32U);
    // With 32 different numbers, a lowest of 1000 and a highest of 1031 leave no room for a gap.
    EXPECT_EQ(*numbers.begin(), kStart);
    EXPECT_EQ(*numbers.rbegin(), kStart + 31);

    // Opens the store afresh and holds what was kept there against what the flashes contain.
    std::string error;
    const auto opened = records::OpenRecordStore(store, &error);
    ASSERT_TRUE(opened) << error;
    records::RecordFilter filter;
    filter.job = "gang line";
    const auto runs = opened->query(filter, 0, &error);
    ASSERT_TRUE(runs) << error;
    std::set<std::uint64_t> recorded;
    for (const auto& run : *runs) {
        ASSERT_TRUE(run.serialNumber);
        EXPECT_TRUE(run.verified);
        EXPECT_FALSE(run.serialImageChecksum.empty());
        // The number is part of the image a board receives, so the checksum with it has to differ
        // from that of the firmware alone.
        EXPECT_NE(run.serialImageChecksum, run.imageChecksum);
        recorded.insert(*run.serialNumber);
    }
    EXPECT_EQ(recorded, numbers);
    const auto serials = opened->serials("gang line", &error);
    ASSERT_TRUE(serials) << error;
    // Exactly 32 entries, each Used: no number was taken beyond those the boards carry.
    ASSERT_EQ(serials->size(), 32U);
    for (const auto& entry : *serials) EXPECT_EQ(entry.state, records::SerialState::Used);
}

// A job's gang of three: the second board's erase fails, the third's chip lost its block in
// an earlier run.  The table gives each its number (taken in whatever order the boards came
// to it) and tells the failed boards' story; the restore is the job's download on that board.
TEST(JobGang, FailedBoardsKeepTheirNumberAndTheirStory) {
    JobFolder folder;
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    ASSERT_TRUE(table) << error;
    DeviceOptions options;
    options.command = "download";
    options.simulate = "ext";
    options.count = 3;
    options.yes = true;
    options.records = (folder.dir / "records.sqlite3").string();
    options.jobFile = folder.job;
    Register(*options.records, folder.job);
    ASSERT_EQ(StartJob(options), 0);
    auto members = MakeGangMembers(options, *table, {}, &error);
    ASSERT_EQ(members.size(), 3U) << error;
    BackEnd& second = members[1].backend;
    // Armed before the gang runs. The expected table names A000 as the failing address, so
    // changing these values changes that text too.
    ASSERT_TRUE(second.simulator->arm(second.simulated->id(),
                                      sim::Fault{sim::FaultKind::WrongStatus, CmdErase, 3, 1, 3}));
    const CpBlock factory = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                             0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};
    // Filed under SIM3, the serial the third simulated board shows in the table, which is how its
    // failure can point to this backup.
    const fs::path backup =
        *WriteCalibrationBackup(DefaultCalibrationBackupDir(), "SIM3", factory, &error);
    ASSERT_TRUE(
        WriteJournalEntry(DefaultCalibrationBackupDir(), "SIM3", factory, factory, backup, &error));
    BackEnd& third = members[2].backend;
    third.simulator->withFlash(third.simulated->id(), [](sim::FlashModel& f) {
        // Blanks F000 to FFFF, the last 4 KB of the 64 KB flash, to the erased value FF. FFC4,
        // where the run reports the missing block, lies inside it.
        std::fill_n(f.bytes().begin() + 0xF000, 0x1000, 0xFF);
    });

    const auto runs = RunGang(members, options, *table, RunDownload, nullptr);
    ASSERT_EQ(runs.size(), 3U);
    // The command repeats --count 3 and picks the one board with --serial SIM3. The --yes set in
    // the options is not part of it.
    const std::string command = "tq26b41-flash-cli download --job " + ShellWord(folder.job) +
                                " --simulate ext --count 3 --serial SIM3 --records " +
                                ShellWord(*options.records) + " --restore-calibration " +
                                ShellWord(backup.string());
    // Numbers and times come from the runs because they vary from run to run. The spacing counts
    // on four-digit numbers: 1000 and four spaces fill the eight columns of NUMBER and its gap.
    const std::string expected =
        "#  DEVICE   SERIAL  NUMBER  RESULT             TIME\n"
        "1  sim:1:0  SIM1    " +
        std::to_string(runs[0].serialNumber.value_or(0)) + "    Download Success.  " +
        FormatElapsed(runs[0].elapsedMs) +
        "\n"
        "2  sim:2:0  SIM2    " +
        std::to_string(runs[1].serialNumber.value_or(0)) + "    Download Fail!     " +
        FormatElapsed(runs[1].elapsedMs) +
        "\n"
        "   Erase failed at A000: Verify Error!\n"
        "3  sim:3:0  SIM3    " +
        std::to_string(runs[2].serialNumber.value_or(0)) + "    Download Fail!     " +
        FormatElapsed(runs[2].elapsedMs) +
        "\n"
        "   Calibration failed at FFC4: the calibration block is missing\n"
        "   Its backup: " +
        backup.string() +
        "\n"
        "   Restore it with: " +
        command + "\n";
    EXPECT_EQ(GangTable(runs, 0), expected);
    ASSERT_TRUE(runs[2].calibrationRestore);
    EXPECT_EQ(CommandLine(runs[2].calibrationRestore->command), command);
    EXPECT_FALSE(runs[1].calibrationRestore) << "the second board's block was never erased";
}

TEST(JobGang, TwoGangsOnOneSqliteFileNeverShareANumber) {
    JobFolder folder;
    ExpectEveryBoardItsOwnNumber((folder.dir / "records.sqlite3").string(), folder.job);
}

// Skips where no server is running. The fresh database gives the job an empty store, so its
// numbers begin at kStart as in the SQLite test.
TEST(JobGang, TwoGangsOnOnePostgresDatabaseNeverShareANumber) {
    auto& server = test::PostgresServer::Instance();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    JobFolder folder;
    ExpectEveryBoardItsOwnNumber(server.freshDatabase(), folder.job);
}

}  // namespace
}  // namespace tq::cli
