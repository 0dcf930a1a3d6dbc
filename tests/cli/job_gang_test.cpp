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
#include "app/sha256_hex.h"
#include "cli/gang.h"
#include "image/serial_field.h"
#include "link/device_table.h"
#include "postgres_server.h"
#include "records/record_store.h"
#include "session/job_serials.h"
#include "sim/sim_controller.h"

namespace tq::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kAddress = 0x9000;
constexpr std::uint64_t kStart = 1000;

struct JobFolder {
    fs::path dir = fs::temp_directory_path() / ("tq_job_gang_" + std::to_string(getpid()));
    std::string job;

    JobFolder() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        const fs::path firmware = dir / "fw.hex";
        fs::copy_file(std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex", firmware);
        std::ifstream in(firmware, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        job = (dir / "job.toml").string();
        std::ofstream(job) << "name = \"gang line\"\nfirmware = \"fw.hex\"\nsha256 = \""
                           << app::Sha256Hex(bytes)
                           << "\"\nmode = \"ext\"\nverify = true\n[serial]\naddress = 0x9000\n"
                              "size = 4\nformat = \"be\"\nstart = 1000\n";
    }
    ~JobFolder() { fs::remove_all(dir); }
};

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
            auto members = MakeGangMembers(options, *table, {}, &error);
            ASSERT_EQ(members.size(), 8U) << error;
            const auto runs = RunGang(members, options, *table, RunDownload, nullptr);
            ASSERT_EQ(runs.size(), 8U);
            // The closing table says which number each board got.
            const std::string table = GangTable(runs, 0);
            EXPECT_NE(table.find("SERIAL  NUMBER  RESULT"), std::string::npos) << table;
            const std::lock_guard<std::mutex> hold(lock);
            for (std::size_t i = 0; i < runs.size(); ++i) {
                std::optional<std::uint64_t> number;
                BackEnd& backend = members[i].backend;
                backend.simulator->withFlash(backend.simulated->id(), [&](sim::FlashModel& f) {
                    number = image::DecodeSerial(f.bytes().data() + kAddress, 4,
                                                 image::SerialFormat::Be);
                });
                boards.push_back(Board{number.value_or(0), runs[i].serialNumber, runs[i].exitCode});
            }
        }
    };
    std::thread a(gang, "gang-A"), b(gang, "gang-B");
    a.join();
    b.join();
    return boards;
}

void ExpectEveryBoardItsOwnNumber(const std::string& store, const std::string& jobFile) {
    // job register, once for the line.
    JobProblem problem;
    const auto job = LoadJobToRegister(jobFile, &problem);
    ASSERT_TRUE(job) << problem.text;
    RecordTarget target;
    target.location = store;
    ASSERT_TRUE(RegisterJob(*job, target, &problem)) << problem.text;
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
    EXPECT_EQ(*numbers.begin(), kStart);
    EXPECT_EQ(*numbers.rbegin(), kStart + 31);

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
        EXPECT_NE(run.serialImageChecksum, run.imageChecksum);
        recorded.insert(*run.serialNumber);
    }
    EXPECT_EQ(recorded, numbers);
    const auto serials = opened->serials("gang line", &error);
    ASSERT_TRUE(serials) << error;
    ASSERT_EQ(serials->size(), 32U);
    for (const auto& entry : *serials) EXPECT_EQ(entry.state, records::SerialState::Used);
}

TEST(JobGang, TwoGangsOnOneSqliteFileNeverShareANumber) {
    JobFolder folder;
    ExpectEveryBoardItsOwnNumber((folder.dir / "records.sqlite3").string(), folder.job);
}

TEST(JobGang, TwoGangsOnOnePostgresDatabaseNeverShareANumber) {
    auto& server = test::PostgresServer::Instance();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    JobFolder folder;
    ExpectEveryBoardItsOwnNumber(server.freshDatabase(), folder.job);
}

}  // namespace
}  // namespace tq::cli
