// A line of two stations on one records store (a shared SQLite file, a PostgreSQL database)
// running the example job in gangs of three, as processes of the program and as gangs of
// this process that keep each board's flash in a file: boards that pass and fail, a gang that
// crashes, one killed with SIGKILL, one that crashes with its flash kept, and on PostgreSQL
// the server stopped before a gang's boards get their numbers, under a gang that has them
// (its records wait in the outbox), and while a station starts (refused).  Once the line
// settles, history --yield and report count exactly the boards made, every number given is
// on record once in the state its board's run left it, no board is called interrupted that
// is not, and each number on a simulated flash file is that board's.

#include <signal.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "app/data_paths.h"
#include "cli/gang.h"
#include "image/serial_field.h"
#include "link/device_table.h"
#include "postgres_server.h"
#include "records_cli_fixture.h"
#include "sim/fault_option.h"
#include "sim/sim_controller.h"
#include "support/forked_child.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;
using records::SerialState;

constexpr const char* kJob = "TQ26B41 example product";

/// A board an in-process gang ran: the file its simulated flash is kept in, its number, how
/// it ended.
struct Board {
    std::string flash;
    std::optional<std::uint64_t> number;
    int exitCode = -1;
    bool spooled = false;
};

class Line : public RecordsCli, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        RecordsCli::SetUp();
        if (IsSkipped()) return;
        if (std::string(GetParam()) == "postgres") {
            auto& server = PostgresServer::Instance();
            if (!server.running()) GTEST_SKIP() << server.whyNot();
            store_ = server.freshDatabase();
        } else {
            store_ = Path("line.sqlite3");
        }
        // One machine: the stations' processes and the in-process gangs share its folders
        // (the outbox, the calibration backups).
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
        for (const char* file : {"example-job.toml", "example-firmware.hex"})
            fs::copy_file(std::string(TQ_PROJECT_DATA_DIR) + "/" + file, Path(file));
        job_ = Path("example-job.toml");
        std::string error;
        table_ = LoadDeviceTable(DataFile("devices.toml"), &error).value_or(table_);
        ASSERT_FALSE(table_.empty()) << error;
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        RecordsCli::TearDown();
    }

    std::string Gang(const std::string& station, const std::string& more = "") const {
        return "download --job '" + job_ + "' --simulate ext --count 3 --all --yes --json" +
               " --station " + station + " --records '" + store_ + "' " + more;
    }
    std::string Store() const { return " --records '" + store_ + "'"; }

    /// A gang of this process, each board with its faults and its flash in TAG-N.bin;
    /// between, when given, runs once the job has started and before the boards do.
    std::vector<Board> InProcess(const std::string& station, const std::string& tag,
                                 const std::vector<std::vector<std::string>>& faults,
                                 const std::function<void()>& between = {}) const {
        cli::DeviceOptions options;
        options.command = "download";
        options.simulate = "ext";
        options.count = static_cast<int>(faults.size());
        options.yes = true;
        options.records = store_;
        options.station = station;
        options.jobFile = job_;
        if (cli::StartJob(options) != 0) return {};
        std::string error;
        auto members = MakeGangMembers(options, table_, {}, &error);
        EXPECT_EQ(members.size(), faults.size()) << error;
        std::vector<Board> boards(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            BackEnd& b = members[i].backend;
            boards[i].flash = Path(tag + "-" + std::to_string(i + 1) + ".bin");
            EXPECT_TRUE(b.simulator->keepFlashIn(b.simulated->id(), boards[i].flash, &error))
                << error;
            for (const std::string& text : faults[i]) {
                const auto fault = sim::ParseFaultOption(text, &error);
                EXPECT_TRUE(fault && b.simulator->arm(b.simulated->id(), *fault)) << error;
            }
        }
        if (between) between();
        const auto runs = cli::RunGang(members, options, table_, RunDownload, nullptr);
        for (std::size_t i = 0; i < runs.size() && i < boards.size(); ++i) {
            boards[i].number = runs[i].serialNumber;
            boards[i].exitCode = runs[i].exitCode;
            boards[i].spooled = runs[i].recordSpooled;
            EXPECT_TRUE(members[i].backend.finish(&error)) << error;
        }
        return boards;
    }

    std::map<std::uint64_t, records::SerialEntry> Serials() const {
        std::string error;
        const auto store = records::OpenRecordStore(store_, &error);
        const auto entries = store ? store->serials(kJob, &error) : std::nullopt;
        EXPECT_TRUE(entries) << error;
        std::map<std::uint64_t, records::SerialEntry> numbers;
        for (const auto& e : entries.value_or(std::vector<records::SerialEntry>{}))
            EXPECT_TRUE(numbers.emplace(e.number, e).second) << "number " << e.number << " twice";
        return numbers;
    }
    /// The numbers still given, to station when one is named.
    std::set<std::uint64_t> Given(const std::string& station = "") const {
        std::set<std::uint64_t> given;
        for (const auto& [n, e] : Serials())
            if (e.state == SerialState::Given && (station.empty() || e.station == station))
                given.insert(n);
        return given;
    }
    /// The serial field of a simulated flash file (the example job: 4 BCD bytes at 9000).
    std::optional<std::uint64_t> NumberIn(const std::string& flash) const {
        const std::string bytes = Read(flash);
        if (bytes.size() != 0x10000u) return std::nullopt;
        return image::DecodeSerial(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 0x9000, 4,
                                   image::SerialFormat::Bcd);
    }
    /// The numbers a gang's --json summary gives its boards, and how many records it stored.
    static std::vector<std::uint64_t> NumbersOf(const std::string& json) {
        std::vector<std::uint64_t> numbers;
        static const std::regex number("\"serial_number\": ([0-9]+)");
        for (std::sregex_iterator i(json.begin(), json.end(), number), end; i != end; ++i)
            numbers.push_back(std::stoull((*i)[1]));
        return numbers;
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    static int Sum(const std::string& json, const std::string& field) {
        int sum = 0;
        const std::regex value("\"" + field + "\": ([0-9]+)");
        for (std::sregex_iterator i(json.begin(), json.end(), value), end; i != end; ++i)
            sum += std::stoi((*i)[1]);
        return sum;
    }

    std::string store_, job_;
    std::vector<DeviceEntry> table_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_P(Line, CountsEveryBoardMadeAndGivesEveryNumberOnce) {
    const bool postgres = std::string(GetParam()) == "postgres";
    ASSERT_EQ(Run("job register '" + job_ + "'" + Store()).status, 0) << Read(Path("err"));
    std::map<std::uint64_t, SerialState> expected;  // what each number must end as
    std::vector<Board> flashed;                     // boards whose flash is kept, with a record

    // S2 runs a gang of three that passes while S1 runs one whose second board fails its
    // verify (the number is on the chip) and whose third fails its echo before the write
    // that carries the number.
    const pid_t passing = Start("p1", Gang("S2"));
    const auto g1 = InProcess("S1", "g1", {{}, {"corrupt-data@read:60"}, {"wrong-echo@write:20"}});
    ASSERT_EQ(g1.size(), 3u);
    EXPECT_EQ(Wait(passing), 0) << Read(Path("p1.err"));
    for (const std::uint64_t n : NumbersOf(Read(Path("p1.out")))) expected[n] = SerialState::Used;
    EXPECT_EQ(g1[0].exitCode, 0);
    EXPECT_EQ(g1[1].exitCode, 1);
    EXPECT_EQ(g1[2].exitCode, 1);
    for (const Board& b : g1) {
        ASSERT_TRUE(b.number);
        expected[*b.number] = b.exitCode == 0 ? SerialState::Used : SerialState::Retired;
    }
    EXPECT_EQ(NumberIn(g1[2].flash), std::nullopt) << "its number never reached the chip";
    flashed = {g1[0], g1[1]};

    // S1's gang crashes (as kill -9) in its writes while S2's is killed once it has its numbers.
    const pid_t crashing = Start("k1", Gang("S1", "--fault crash@write:300"));
    const pid_t killed = Start("k2", Gang("S2"));
    std::set<std::uint64_t> interrupted;
    for (int i = 0; i < 500 && Given("S2").size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::set<std::uint64_t> k2 = Given("S2");
    ASSERT_EQ(k2.size(), 3u);
    // A look for ended runs meanwhile leaves the numbers of running gangs alone.
    const Result early = Run("history --sync" + Store());
    EXPECT_EQ(early.status, 0) << early.err;
    EXPECT_FALSE(Has(early.out + early.err, "Interrupted board")) << early.out << early.err;
    EXPECT_EQ(Given("S2"), k2);
    kill(killed, SIGKILL);
    EXPECT_EQ(Wait(killed), -SIGKILL);
    EXPECT_EQ(Wait(crashing), 137) << Read(Path("k1.err"));
    const std::set<std::uint64_t> k1 = Given("S1");
    EXPECT_EQ(k1.size(), 3u);
    interrupted.insert(k1.begin(), k1.end());
    interrupted.insert(k2.begin(), k2.end());

    // S1's next gang crashes in a process of its own during the second board's verify; every
    // board's flash is kept, and each carries the number it was given.
    const auto crashed = [&] {
        InProcess("S1", "g2", {{}, {"crash@read:100"}, {}});
        return 0;
    };
    TQ_ASSERT_CHILD_EXIT(crashed, 137);
    for (int i = 1; i <= 3; ++i) {
        const auto n = NumberIn(Path("g2-" + std::to_string(i) + ".bin"));
        ASSERT_TRUE(n) << "board " << i;
        EXPECT_TRUE(Given("S1").count(*n)) << *n;
        EXPECT_TRUE(interrupted.insert(*n).second) << *n;
    }

    // S1 makes three more boards, each with its flash kept.
    const auto g3 = InProcess("S1", "g3", {{}, {}, {}});
    ASSERT_EQ(g3.size(), 3u);
    for (const Board& b : g3) {
        EXPECT_EQ(b.exitCode, 0);
        ASSERT_TRUE(b.number);
        expected[*b.number] = SerialState::Used;
        flashed.push_back(b);
    }
    std::size_t boards = 12;
    if (postgres) {
        // The server stops after S2's job has started: its boards get no number, and nothing
        // is done to them.
        const auto none = InProcess("S2", "none", {{}, {}},
                                    [] { ASSERT_TRUE(PostgresServer::Instance().pause()); });
        ASSERT_TRUE(PostgresServer::Instance().resume());
        ASSERT_EQ(none.size(), 2u);
        for (const Board& b : none) {
            EXPECT_EQ(b.exitCode, 4);
            EXPECT_FALSE(b.number);
            EXPECT_FALSE(b.spooled) << "no run of a board, no record";
            const std::string flash = Read(b.flash);
            EXPECT_EQ(flash.find_first_not_of('\xFF', 0x8000), 0xFFC4u) << "written to";
        }

        // The server stops under S1's gang once it has its numbers: its records wait in the
        // outbox, and its numbers stay given when it ends.  S2, started meanwhile, is refused
        // before it touches a board or takes a number.
        const pid_t spooling = Start("sp", Gang("S1"));
        for (int i = 0; i < 500 && Given("S1").size() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::set<std::uint64_t> sp = Given("S1");
        ASSERT_EQ(sp.size(), 3u);
        ASSERT_TRUE(PostgresServer::Instance().pause());
        const Result refused = Run(Gang("S2"));
        EXPECT_EQ(Wait(spooling), 0) << Read(Path("sp.err"));
        ASSERT_TRUE(PostgresServer::Instance().resume());
        EXPECT_EQ(refused.status, 4) << refused.err;
        EXPECT_TRUE(Has(refused.out, "cannot be reached")) << refused.out;
        EXPECT_TRUE(NumbersOf(refused.out).empty()) << refused.out;
        const std::string json = Read(Path("sp.out"));
        const auto numbers = NumbersOf(json);
        EXPECT_EQ(std::set<std::uint64_t>(numbers.begin(), numbers.end()), sp) << json;
        EXPECT_EQ(Count(json, "\"stored\": \"spooled\""), 3) << json;
        EXPECT_EQ(Serials().size(), 21u) << "a number taken while the server was down";
        EXPECT_EQ(Given("S1"), sp);
        for (const std::uint64_t n : sp) expected[n] = SerialState::Used;
        boards += 3;
    }

    // S2 finds the boards of the runs that ended without a record, and makes three more.
    const Result last = Run(Gang("S2"));
    EXPECT_EQ(Has(last.err, "Delivered 3 records from the outbox to"), postgres) << last.err;
    EXPECT_EQ(last.status, 0) << last.err;
    for (const std::uint64_t n : NumbersOf(last.out)) expected[n] = SerialState::Used;
    const Result sync = Run("history --sync" + Store());
    EXPECT_EQ(sync.status, 0) << sync.err;
    for (const std::uint64_t n : interrupted) expected[n] = SerialState::Interrupted;
    // No board is called interrupted that is not: each run's record settled its number.
    static const std::regex called("Interrupted board: number ([0-9]+) ");
    for (const std::string& text : {last.err, sync.out, sync.err, Read(Path("p1.err")),
                                    Read(Path("k1.err")), Read(Path("k2.err"))})
        for (std::sregex_iterator i(text.begin(), text.end(), called), end; i != end; ++i)
            EXPECT_TRUE(interrupted.count(std::stoull((*i)[1]))) << text;

    // Every number given is on record once, in the state its board's run left it; none is
    // still given, and none was skipped.
    ASSERT_EQ(expected.size(), boards + 9);
    std::map<std::uint64_t, SerialState> states;
    for (const auto& [n, e] : Serials()) states[n] = e.state;
    EXPECT_EQ(states, expected);
    EXPECT_EQ(states.begin()->first, 1u);
    EXPECT_EQ(states.rbegin()->first, boards + 9);

    // Each run that reached a board has its record, once: the number as given, passed as the
    // board did.  Each flash kept carries its record's number.
    const auto runs = Records(store_);
    std::map<std::uint64_t, bool> recorded;
    for (const auto& run : runs) {
        ASSERT_TRUE(run.serialNumber) << run.id;
        EXPECT_TRUE(recorded.emplace(*run.serialNumber, run.passed).second) << *run.serialNumber;
    }
    EXPECT_EQ(recorded.size(), boards);
    for (const auto& [n, state] : expected) {
        if (state == SerialState::Interrupted) {
            EXPECT_FALSE(recorded.count(n)) << n;
        } else {
            ASSERT_TRUE(recorded.count(n)) << "no record of board " << n;
            EXPECT_EQ(recorded[n], state == SerialState::Used) << n;
        }
    }
    for (const Board& b : flashed) EXPECT_EQ(NumberIn(b.flash), b.number) << b.flash;

    // The yield and the report count those boards, all but two of them passed.
    const Result yield = Run("history --yield --json" + Store());
    EXPECT_EQ(yield.status, 0) << yield.err;
    EXPECT_EQ(Sum(yield.out, "boards"), static_cast<int>(boards)) << yield.out;
    EXPECT_EQ(Sum(yield.out, "passed_boards"), static_cast<int>(boards) - 2) << yield.out;
    EXPECT_EQ(Sum(yield.out, "failures"), 2) << yield.out;
    EXPECT_TRUE(Has(yield.out, "boards by serial number of job TQ26B41 example product"));
    // Each station's share, and the job's: S1 made g1, g3 (and on PostgreSQL the spooled
    // gang), S2 the two gangs that passed.
    const struct {
        std::string filter;
        int boards, failures;
    } shares[] = {{" --station S1", static_cast<int>(boards) - 6, 2},
                  {" --station S2", 6, 0},
                  {" --job '" + std::string(kJob) + "'", static_cast<int>(boards), 2}};
    for (const auto& share : shares) {
        const Result part = Run("history --yield --json" + share.filter + Store());
        EXPECT_EQ(Sum(part.out, "boards"), share.boards) << share.filter << part.out;
        EXPECT_EQ(Sum(part.out, "failures"), share.failures) << share.filter << part.out;
    }
    const Result report = Run("report -o '" + Path("report.html") + "'" + Store());
    EXPECT_EQ(report.status, 0) << report.err;
    const std::string b = std::to_string(boards);
    EXPECT_TRUE(Has(report.out, "Report of " + b + " runs on " + b + " boards (2 failed runs)"))
        << report.out;
    const std::string page = Read(Path("report.html"));
    EXPECT_TRUE(Has(page, "id=\"boards\">" + b + "<")) << "the page's figure of boards";
    EXPECT_TRUE(Has(page, "id=\"failures\">2<"));
    char final[32];
    std::snprintf(final, sizeof final, "id=\"final-yield\">%.1f\u00a0%%<",
                  100.0 * static_cast<double>(boards - 2) / static_cast<double>(boards));
    EXPECT_TRUE(Has(page, final)) << final;

    // history --job lists the nine interrupted boards after the records.
    const Result listed = Run("history --job '" + std::string(kJob) + "'" + Store());
    EXPECT_EQ(listed.status, 0) << listed.err;
    for (const std::uint64_t n : interrupted)
        EXPECT_TRUE(Has(listed.out, "#" + std::to_string(n) + "  station S")) << listed.out;
}

INSTANTIATE_TEST_SUITE_P(Stores, Line, ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace tq::test
