// --events: the engine's events of a run as JSON lines, for a gang of three with one board
// failing and for a lone run, which tells the same kinds; stdout carries nothing else.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/data_paths.h"
#include "cli/gang.h"
#include "cli/run_events.h"
#include "link/device_table.h"
#include "link/packets.h"
#include "session/run_checks.h"
#include "sim/sim_controller.h"
#include "support/program_run.h"

namespace tq::cli {
namespace {

namespace fs = std::filesystem;

const std::string kFirmware = std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex";

// The raw value of key in one line of JSON ("" when it has none): a string without its
// quotes, a number or null as written.  Enough for the flat fields the events have.
std::string Field(const std::string& line, const std::string& key) {
    // The pattern needs exactly one space after the colon, and the first match in the line wins,
    // so a key that also occurs in a nested object yields whichever comes first.
    const std::string at = "\"" + key + "\": ";
    const std::size_t from = line.find(at);
    // A missing key and an empty string both come back as "", so a check against "" does not prove
    // that the key is there.
    if (from == std::string::npos) return {};
    std::size_t begin = from + at.size();
    if (line[begin] == '"') {
        // The value ends at the next quote and escapes are not undone, so a text with an escaped
        // quote would be cut short.
        const std::size_t end = line.find('"', begin + 1);
        return line.substr(begin + 1, end - begin - 1);
    }
    // A bare value runs up to the next comma or closing bracket: in {"slot": 2, "percent": 40}
    // slot gives 2 and percent gives 40.
    const std::size_t end = line.find_first_of(",}]", begin);
    return line.substr(begin, end - begin);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    // Text after the last newline is not returned but fails here: "a\nb" gives one line, with
    // begin at 2 and the size 3. Empty text passes with no lines, so callers check the count
    // themselves.
    EXPECT_EQ(begin, text.size()) << "the last line ends in a newline";
    return lines;
}

// Every line is one event of the schema: an object with "event" first and "schema": 1.
void ExpectEventLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        EXPECT_EQ(line.rfind("{\"event\": \"", 0), 0u) << line;
        EXPECT_EQ(line.back(), '}') << line;
        EXPECT_EQ(Field(line, "schema"), "1") << line;
    }
}

TEST(RunEvents, AGangOfThreeWithOneFailingBoardTellsEachBoardsWayAndEnd) {
    // The process id keeps test programs that run at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("tq_events_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);  // the calibration backups
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    ASSERT_TRUE(table) << error;
    DeviceOptions options;
    options.command = "download";
    options.simulate = "ext";
    options.count = 3;
    options.hexFile = kFirmware;
    options.records = (dir / "records.sqlite3").string();
    options.events = true;
    RunFirmware firmware;
    // A value from CheckRun is a refusal. When there is none, firmware has been filled, and its
    // digest is later compared with the one in run_started.
    ASSERT_FALSE(CheckRun(options, &firmware));
    auto members = MakeGangMembers(options, *table, {}, &error);
    ASSERT_EQ(members.size(), 3U) << error;
    // The second board answers its writes with "Verify Error!" from the fifth write on.
    BackEnd& second = members[1].backend;
    // The fault has to be armed before RunGang starts the boards. Index 1 is slot 2, the slot
    // treated as failing further down.
    ASSERT_TRUE(second.simulator->arm(second.simulated->id(),
                                      sim::Fault{sim::FaultKind::WrongStatus, CmdWrite, 5, 0, 3}));

    // The events get a stream of their own, which the system deletes once it is closed.
    std::FILE* events = std::tmpfile();
    const auto runs =
        RunGang(members, options, *table, RunDownload, nullptr, std::nullopt, firmware, events);
    // The closing line is written by RunGang's caller, since it needs the results of all the
    // boards and the exit code made from them.
    RunEventLines(events).ended(GangExitCode(runs), runs);
    // C requires a reposition between writing and reading the same stream; it also flushes what is
    // still buffered.
    std::rewind(events);
    std::string text;
    // The character is held as an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(events)) != EOF;) text += static_cast<char>(c);
    std::fclose(events);
    const auto lines = Lines(text);
    ExpectEventLines(lines);
    // Eight is the first line, the last line and a start and an end for each of three boards;
    // progress comes on top.
    ASSERT_GE(lines.size(), 8U) << text;

    const std::string& started = lines.front();
    EXPECT_EQ(Field(started, "event"), "run_started");
    EXPECT_EQ(Field(started, "command"), "download");
    EXPECT_EQ(Field(started, "mode"), "ext");
    EXPECT_EQ(Field(started, "file"), kFirmware);
    EXPECT_EQ(Field(started, "sha256"), firmware.sha256);
    EXPECT_NE(started.find(R"("members": [{"slot": 1, "path": "sim:1:0", "serial": "SIM1"}, )"
                           R"({"slot": 2, "path": "sim:2:0", "serial": "SIM2"}, )"
                           R"({"slot": 3, "path": "sim:3:0", "serial": "SIM3"}])"),
              std::string::npos)
        << started;
    const std::string& ended = lines.back();
    EXPECT_EQ(Field(ended, "event"), "run_ended");
    EXPECT_EQ(Field(ended, "exit_status"), "1");
    EXPECT_EQ(Field(ended, "passed"), "2");
    EXPECT_EQ(Field(ended, "failed"), "1");

    // Each board's own lines: started, its passes, its end, in that order.
    std::map<std::string, std::vector<std::string>> boards;
    // The boards' lines may be interleaved, but grouping by slot keeps each board's own order. A
    // line without a slot would land under the key "" and make a fourth group.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        boards[Field(lines[i], "slot")].push_back(lines[i]);
    ASSERT_EQ(boards.size(), 3U) << text;
    std::set<std::string> recordIds;
    for (int slot = 1; slot <= 3; ++slot) {
        const auto& own = boards[std::to_string(slot)];
        const std::string serial = "SIM" + std::to_string(slot);
        ASSERT_GE(own.size(), 3U) << serial;
        EXPECT_EQ(Field(own.front(), "event"), "board_started") << serial;
        EXPECT_EQ(Field(own.front(), "serial"), serial);
        EXPECT_EQ(Field(own.front(), "board_number"), "null");  // no job gives numbers
        const std::string& end = own.back();
        EXPECT_EQ(Field(end, "event"), "board_ended") << serial;
        const bool failing = slot == 2;
        EXPECT_EQ(Field(end, "path"), "sim:" + std::to_string(slot) + ":0");
        EXPECT_EQ(Field(end, "exit_status"), failing ? "1" : "0") << end;
        EXPECT_EQ(Field(end, "result"), failing ? "Download Fail!" : "Download Success.") << end;
        EXPECT_EQ(Field(end, "phase"), failing ? "Write" : "") << end;
        EXPECT_EQ(Field(end, "reason"), failing ? "Verify Error!" : "") << end;
        // Each board's record is stored, the failed one's too.
        EXPECT_EQ(Field(end, "record"), "stored") << end;
        recordIds.insert(Field(end, "record_id"));
        // Between them only progress, each pass's steps at whole percents that only grow.
        std::map<std::string, int> percent;
        for (std::size_t i = 1; i + 1 < own.size(); ++i) {
            // This stops the test on a line of another kind, for which std::stoi below would throw
            // on an empty percent.
            ASSERT_EQ(Field(own[i], "event"), "progress") << own[i];
            const std::string phase = Field(own[i], "phase");
            const int now = std::stoi(Field(own[i], "percent"));
            if (Field(own[i], "state") == "step") {
                // The default of -1 lets a pass begin at 0. Steps 0, 1, 2 pass, while a second 2
                // fails. Lines in other states may repeat a percent, yet they still set the value
                // that the next step must exceed.
                EXPECT_GT(now, percent.count(phase) ? percent[phase] : -1) << own[i];
            }
            percent[phase] = now;
        }
        // The failing board must finish its erase too, because its fault is armed for writes only.
        EXPECT_EQ(percent["Erase"], 100) << serial;
        // The check uses count because percent["Write"] would itself create the entry.
        EXPECT_EQ(percent.count("Write"), 1U) << serial;
        if (!failing) {
            EXPECT_EQ(percent["Write"], 100) << serial;
        }
    }
    // Equal ids would fall together in the set and leave fewer than three.
    EXPECT_EQ(recordIds.size(), 3U) << "one record each";
    fs::remove_all(dir);
}

// The program's standard output alone (its standard error thrown away) and exit status.
struct Output {
    // It stays -1 when the program could not be started or did not exit by itself, for example
    // when a signal ended it.
    int status = -1;
    std::string out;
};

Output StdoutOf(const std::vector<std::string>& args) {
    std::string command = "TQ26B41_UNLOCK_KEY= '" + test::ProgramPath("tq26b41-flash-cli") + "'";
    // The quotes keep an argument with spaces in one piece; an argument must not contain a single
    // quote itself.
    for (const std::string& arg : args) command += " '" + arg + "'";
    // Standard input is empty, so a question from the program meets the end of input instead of
    // blocking the test.
    FILE* pipe = popen((command + " 2>/dev/null </dev/null").c_str(), "r");
    Output output;
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.out.append(buffer, n);
    // pclose waits for the program and returns a wait status, not the exit status: exit 2 has to
    // be unpacked by WEXITSTATUS.
    const int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

class LoneRunEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(test::ProgramPath("tq26b41-flash-cli")))
            GTEST_SKIP() << "tq26b41-flash-cli is not built";
        dir_ = fs::temp_directory_path() / ("tq_lone_events_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // Programs started by StdoutOf inherit both variables, so the user's own state and
        // configuration directories stay out of the test.
        setenv("XDG_STATE_HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(LoneRunEvents, ALoneRunTellsTheGangsKindsAndStdoutHoldsOnlyThem) {
    const Output run =
        StdoutOf({"download", kFirmware, "--simulate", "ext", "--yes", "--no-records", "--events"});
    EXPECT_EQ(run.status, 0);
    const auto lines = Lines(run.out);
    ExpectEventLines(lines);
    ASSERT_GE(lines.size(), 5U) << run.out;
    // The kinds in their order, each pass's lines folded into one.
    std::vector<std::string> kinds;
    for (const std::string& line : lines) {
        const std::string kind = Field(line, "event");
        // Only neighbouring lines of one kind are folded. Progress that came again after
        // board_ended would add a sixth entry and fail the comparison.
        if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"run_started", "board_started", "progress",
                                               "board_ended", "run_ended"}));
    EXPECT_NE(lines[0].find(R"("members": [{"slot": 1, "path": "sim:1:0", "serial": "SIM1"}])"),
              std::string::npos)
        << lines[0];
    // The order checked above makes the last line but one the board's end.
    EXPECT_EQ(Field(lines[lines.size() - 2], "result"), "Download Success.");
    EXPECT_EQ(Field(lines[lines.size() - 2], "record"), "none");  // --no-records
    EXPECT_EQ(Field(lines.back(), "passed"), "1");
}

TEST_F(LoneRunEvents, ARunThatNeverReachesABoardEndsInOneLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string result;  ///< what its run_ended says
    };
    const Case cases[] = {
        {{"--simulate", "ext", "--mode", "bootloader"},
         3,
         "No supported device for --mode bootloader found."},
        {{"--simulate", "ext", "--count", "2"},
         2,
         "2 devices of mode ext are connected: choose one with --device PATH or --serial S (or "
         "program all of them with download --all)."},
        {{"--simulate", "ext", "--count", "2", "--all", "--device", "sim:1:0"},
         2,
         "--all takes every device of the mode: no --device or --serial"},
        // Refused by the parser.
        {{"--simulate", "ext", "--count", "0"}, 2, "--count: Value 0 not in range 1 to 64"},
    };
    for (const Case& c : cases) {
        // The common arguments are built anew for each case because the case's own are appended to
        // them.
        std::vector<std::string> args = {"download", kFirmware, "--yes", "--no-records",
                                         "--events"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Output run = StdoutOf(args);
        EXPECT_EQ(run.status, c.status) << c.result;
        const auto lines = Lines(run.out);
        // A single line means that neither run_started nor a board's line was written before the
        // refusal.
        ASSERT_EQ(lines.size(), 1U) << run.out;
        ExpectEventLines(lines);
        EXPECT_EQ(Field(lines[0], "event"), "run_ended");
        // The status told in the line must be the one the process really exits with.
        EXPECT_EQ(Field(lines[0], "exit_status"), std::to_string(c.status));
        EXPECT_EQ(Field(lines[0], "passed"), "0");
        // The whole message is compared, which works with Field because none of these texts
        // contains a double quote.
        EXPECT_EQ(Field(lines[0], "result"), c.result);
    }
    // With --json the summary would share stdout: refused as wrong arguments.
    EXPECT_EQ(StdoutOf({"download", kFirmware, "--simulate", "ext", "--yes", "--events", "--json"})
                  .status,
              2);
}

}  // namespace
}  // namespace tq::cli
