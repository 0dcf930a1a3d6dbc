// download --job JOB --all --wait --repeat: a station of simulated burners programs each board
// as it is seated until Ctrl-C; every board gets a number of its own, a board whose device left
// the bus is tried again under its number, and the count, the records and the exit status agree.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_folder_test.h"

#include "app/sha256_hex.h"
#include "records/record_store.h"

namespace tq::cli {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct CliResult {
    int status = -1;
    std::string out, err;
};

class StationCli : public test::CliFolderTest {
  protected:
    /// Runs the program with standard input from /dev/null; with interruptAfter, sends one
    /// SIGINT as soon as stdout holds that text (within 30 s).
    CliResult Cli(const std::vector<std::string>& args,
                  const std::string& interruptAfter = {}) const {
        const std::string out = Path("stdout"), err = Path("stderr");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
            setenv("XDG_STATE_HOME", dir_.c_str(), 1);
            setenv("COLUMNS", "80", 1);
            unsetenv("TQ26B41_UNLOCK_KEY");
            std::vector<char*> argv{const_cast<char*>(program_.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program_.c_str(), argv.data());
            _exit(127);
        }
        if (!interruptAfter.empty()) {
            for (int i = 0; i < 1200 && !Has(ReadAll(out), interruptAfter); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            kill(pid, SIGINT);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
    }

    /// A job of the example firmware with serial numbers from 1000, and retries.
    std::string Job(int retries) const {
        const std::string firmware = Path("fw.hex");
        fs::copy_file(std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex", firmware,
                      fs::copy_options::overwrite_existing);
        const std::string job = Path("job.toml");
        std::ofstream(job) << "name = \"station line\"\nfirmware = \"fw.hex\"\nsha256 = \""
                           << app::Sha256Hex(ReadAll(firmware))
                           << "\"\nmode = \"ext\"\nretries = " << retries
                           << "\n[serial]\naddress = 0x9000\nsize = 4\nformat = \"be\"\n"
                              "start = 1000\n";
        return job;
    }
};

TEST_F(StationCli, EachBoardSeatedGetsItsOwnNumberUntilCtrlCAndARetriedBoardCountsOnce) {
    if (!records::StoreBuiltIn()) GTEST_SKIP() << "production records are not in this build";
    const std::string store = Path("records.sqlite");
    const std::string job = Job(1);
    const CliResult registered = Cli({"job", "register", job, "--records", store});
    ASSERT_EQ(registered.status, 0) << registered.err;

    // Each slot's first board leaves the bus at its first request and is back 100 ms later.
    const CliResult run =
        Cli({"download", "--job", job, "--all", "--wait", "--repeat", "--simulate", "ext",
             "--count", "2", "--fault", "unplug=100@1", "--yes", "--records", store},
            "Passed 4,");
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    // A line for each attempt: slot, device, board, number, result.
    const std::regex line(
        R"(Slot ([12]) sim:[12]:\d+ SIM[12], board (\d+), number (\d+)(, attempt 2)?: ([^\n]*))");
    std::map<int, std::uint64_t> numberOf;  // by board
    int attempts = 0, retried = 0;
    for (std::sregex_iterator m(run.out.begin(), run.out.end(), line), end; m != end; ++m) {
        ++attempts;
        const int board = std::stoi((*m)[2]);
        const std::uint64_t number = std::stoull((*m)[3]);
        if ((*m)[4].matched) {
            ++retried;
            EXPECT_EQ(numberOf.at(board), number) << "a retried board keeps its number";
        } else {
            EXPECT_TRUE(numberOf.emplace(board, number).second) << (*m)[0];
        }
        if (Has((*m)[5], "Trying again.")) {
            EXPECT_FALSE((*m)[4].matched);
        }
    }
    const int boards = static_cast<int>(numberOf.size());
    EXPECT_GE(boards, 4) << run.out;
    EXPECT_EQ(retried, 2) << run.out;  // the first board of each slot
    std::set<std::uint64_t> numbers;
    for (const auto& [board, number] : numberOf) numbers.insert(number);
    EXPECT_EQ(static_cast<int>(numbers.size()), boards) << "every number used once";
    EXPECT_TRUE(Has(run.out, "Station stopped: " + std::to_string(boards) + " boards, passed " +
                                 std::to_string(boards) + ", failed 0.\n"))
        << run.out;

    // Each attempt on record, the retry's two under one number; the line's history counts
    // each board once.
    std::string error;
    auto records = records::OpenRecordStoreForReading(store, &error);
    ASSERT_TRUE(records) << error;
    const auto kept = records->query({}, 0, &error);
    ASSERT_TRUE(kept) << error;
    EXPECT_EQ(static_cast<int>(kept->size()), attempts);
    std::map<std::uint64_t, int> perNumber;
    int secondAttempts = 0;
    for (const auto& r : *kept) ++perNumber[r.serialNumber.value_or(0)];
    for (const auto& r : *kept) {
        // A board tried again failed its first attempt and passed its second.
        const bool retriedBoard = perNumber[r.serialNumber.value_or(0)] == 2;
        EXPECT_EQ(r.passed, !retriedBoard || r.attempt == 2) << r.id;
        secondAttempts += r.attempt == 2 ? 1 : 0;
    }
    EXPECT_EQ(static_cast<int>(perNumber.size()), boards);
    EXPECT_EQ(secondAttempts, 2);
    const auto yield = records->yield({}, &error);
    ASSERT_TRUE(yield) << error;
    int counted = 0;
    for (const auto& row : *yield) counted += static_cast<int>(row.boards);
    EXPECT_EQ(counted, boards);
}

TEST_F(StationCli, ASingleRunAndAGangTryABoardThatLeftTheBusAgainUnderItsNumber) {
    if (!records::StoreBuiltIn()) GTEST_SKIP() << "production records are not in this build";
    struct Case {
        int retries;
        std::vector<std::string> gang;
        int status;
        std::size_t records;  // each board's: one per attempt
    };
    const Case cases[] = {
        {1, {}, 0, 2},
        {0, {}, 1, 1},
        {1, {"--all", "--count", "2"}, 0, 4},
    };
    for (const Case& c : cases) {
        const std::string store = Path("records-" + std::to_string(c.retries) + "-" +
                                       std::to_string(c.gang.size()) + ".sqlite");
        const std::string job = Job(c.retries);
        ASSERT_EQ(Cli({"job", "register", job, "--records", store}).status, 0);
        std::vector<std::string> args{"download", "--job",        job,     "--simulate", "ext",
                                      "--fault",  "unplug=100@1", "--yes", "--records",  store};
        args.insert(args.end(), c.gang.begin(), c.gang.end());
        const CliResult run = Cli(args);
        EXPECT_EQ(run.status, c.status) << c.retries << run.out << run.err;
        std::string error;
        auto records = records::OpenRecordStoreForReading(store, &error);
        ASSERT_TRUE(records) << error;
        const auto kept = records->query({}, 0, &error);
        ASSERT_TRUE(kept) << error;
        ASSERT_EQ(kept->size(), c.records) << c.retries;
        std::map<std::uint64_t, std::vector<int>> attempts;  // by number, newest first
        for (const auto& r : *kept) attempts[r.serialNumber.value_or(0)].push_back(r.attempt);
        for (const auto& [number, tried] : attempts)
            EXPECT_EQ(tried, c.retries > 0 ? std::vector<int>({2, 1}) : std::vector<int>({1}))
                << number;
    }
}

TEST_F(StationCli, ABoardWithoutItsCalibrationBlockGetsItsBackupAndRestoreCommandInTheTable) {
    // A run killed with the block erased leaves the chip without it, its backup journalled.
    const std::string firmware = Path("fw.hex");
    fs::copy_file(std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex", firmware);
    const std::string simulate = "ext:" + Path("flash.bin");
    const CliResult crashed = Cli({"download", firmware, "--simulate", simulate, "--fault",
                                   "crash@erase:8", "--yes", "--no-records"});
    ASSERT_EQ(crashed.status, 137) << crashed.err;

    // The station's board stops for the missing block; its row says how to restore it.
    const CliResult run = Cli({"download", firmware, "--all", "--wait", "--repeat", "--simulate",
                               simulate, "--yes", "--no-records", "--wide"},
                              "Passed 0, failed 1.");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "Calibration failed at FFC4: the calibration block is missing"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "   Its backup: ")) << run.out;
    EXPECT_TRUE(Has(run.out, "   Restore it with: tq26b41-flash-cli download ")) << run.out;
    EXPECT_TRUE(Has(run.out, " --serial SIM1 --no-records --restore-calibration ")) << run.out;
    // At 80 columns the question and the station's first line break where they read well.
    EXPECT_TRUE(Has(run.err,
                    "\nto each of the boards (the first one seated picks the mode)\nas it is "
                    "seated, until Ctrl-C\n"))
        << run.err;
    EXPECT_EQ(run.out.rfind("Waiting for boards (the first one seated picks the mode);\nCtrl-C "
                            "stops (the boards being programmed finish).\n",
                            0),
              0u)
        << run.out;
}

TEST_F(StationCli, WithEventsStdoutCarriesTheStationsEventLinesAlone) {
    const std::string firmware = Path("fw.hex");
    fs::copy_file(std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex", firmware);
    const std::vector<std::string> station{
        "download", firmware, "--all",   "--wait",       "--repeat", "--simulate",  "ext",
        "--count",  "2",      "--fault", "unplug=100@1", "--events", "--no-records"};
    std::vector<std::string> args = station;
    args.emplace_back("--yes");
    const CliResult run = Cli(args, "\"board_ended\"");
    EXPECT_EQ(run.status, 1) << run.out << run.err;  // each slot's first board fails
    EXPECT_TRUE(Has(run.err, "Station stopped: ")) << run.err;
    std::vector<std::string> lines;
    for (std::size_t begin = 0, end; (end = run.out.find('\n', begin)) != std::string::npos;
         begin = end + 1)
        lines.push_back(run.out.substr(begin, end - begin));
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines.front().rfind("{\"event\": \"run_started\", \"schema\": 1,", 0), 0u);
    int passed = 0, failed = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("{\"event\": \"", 0), 0u) << line;
        EXPECT_EQ(line.back(), '}') << line;
        if (!Has(line, "\"board_ended\"")) continue;
        EXPECT_TRUE(Has(line, "\"path\": \"sim:")) << line;
        ++(Has(line, "\"exit_status\": 0,") ? passed : failed);
    }
    EXPECT_GE(failed, 1) << run.out;
    EXPECT_EQ(lines.back(),
              "{\"event\": \"run_ended\", \"schema\": 1, \"exit_status\": 1, "
              "\"passed\": " +
                  std::to_string(passed) + ", \"failed\": " + std::to_string(failed) +
                  ", \"result\": \"\"}");

    // A station refused before it starts gives its run_ended alone.
    const CliResult refused = Cli(station);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out,
              "{\"event\": \"run_ended\", \"schema\": 1, \"exit_status\": 2, \"passed\": 0, "
              "\"failed\": 0, \"result\": \"download --all needs --yes when standard input is "
              "not a terminal\"}\n");
}

TEST_F(StationCli, AStationThatStopsOnItsOwnSaysWhyInItsLastEventLine) {
    if (!records::StoreBuiltIn()) GTEST_SKIP() << "production records are not in this build";
    const std::string store = Path("records.sqlite");
    const std::string job = Job(0);
    std::ofstream(job, std::ios::app) << "last = 1000\n";  // one number: one board
    ASSERT_EQ(Cli({"job", "register", job, "--records", store}).status, 0);
    const CliResult run = Cli({"download", "--job", job, "--all", "--wait", "--repeat",
                               "--simulate", "ext", "--yes", "--records", store, "--events"});
    EXPECT_EQ(run.status, 4) << run.err;
    const std::size_t last = run.out.rfind("{\"event\": \"run_ended\"");
    ASSERT_NE(last, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(last),
              "{\"event\": \"run_ended\", \"schema\": 1, \"exit_status\": 4, \"passed\": 1, "
              "\"failed\": 0, \"result\": \"No serial number for this board: The job station line "
              "is exhausted: its last number, 1000, was given\"}\n");
}

TEST_F(StationCli, BoardsAreCountedInTheOrderTheirNumbersAreGiven) {
    if (!records::StoreBuiltIn()) GTEST_SKIP() << "production records are not in this build";
    const std::string store = Path("records.sqlite");
    const std::string job = Job(0);
    std::ofstream(job, std::ios::app) << "last = 1003\n";  // four numbers, four slots
    ASSERT_EQ(Cli({"job", "register", job, "--records", store}).status, 0);
    // The four first boards start at once; the next board finds no number and stops the station.
    const CliResult run = Cli({"download", "--job", job, "--all", "--wait", "--repeat",
                               "--simulate", "ext", "--count", "4", "--yes", "--records", store});
    EXPECT_EQ(run.status, 4) << run.err;
    const std::regex line(R"(Slot \d sim:\d:\d+ SIM\d, board (\d+), number (\d+):)");
    std::set<int> boards;
    for (std::sregex_iterator m(run.out.begin(), run.out.end(), line), end; m != end; ++m) {
        const int board = std::stoi((*m)[1]);
        boards.insert(board);
        EXPECT_EQ(std::stoi((*m)[2]), 999 + board) << (*m)[0];
    }
    EXPECT_EQ(boards, std::set<int>({1, 2, 3, 4})) << run.out;
}

TEST_F(StationCli, RepeatWithoutAllAndWaitIsAUsageError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"download", "fw.hex", "--repeat", "--wait"},
          std::vector<std::string>{"download", "fw.hex", "--repeat", "--all"}}) {
        const CliResult run = Cli(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Has(run.err,
                        "--repeat needs --all and --wait: each board is programmed as "
                        "it is seated"))
            << run.err;
    }
}

}  // namespace
}  // namespace tq::cli
