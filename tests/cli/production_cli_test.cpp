// The production-line side of tq26b41-flash-cli: device choice, waiting for a device, exit
// codes, the JSON summary and the log file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_folder_test.h"

#include "app/data_paths.h"
#include "app/queue_pump.h"
#include "cli/json_summary.h"
#include "link/device_table.h"
#include "session/device_choice.h"
#include "sim/sim_controller.h"

namespace tq::cli {
namespace {

namespace fs = std::filesystem;

const std::string kFirmware = std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CliResult {
    int status = -1;
    std::string out, err;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Production : public test::CliFolderTest {
  protected:
    /// Runs the program with standard input from /dev/null; stdout and stderr apart.  With
    /// interruptAfter, sends one SIGINT 300 ms after stdout first holds that text.
    CliResult Cli(const std::vector<std::string>& args,
                  const std::string& interruptAfter = {}) const {
        const std::string out = Path("stdout"), err = Path("stderr");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
            setenv("XDG_STATE_HOME", dir_.c_str(), 1);  // calibration backups stay in the test
            unsetenv("TQ26B41_UNLOCK_KEY");
            std::vector<char*> argv{const_cast<char*>(program_.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program_.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        if (!interruptAfter.empty()) {
            for (int i = 0; i < 400 && !Has(ReadAll(out), interruptAfter); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGINT);
        }
        waitpid(pid, &status, 0);
        CliResult run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadAll(out);
        run.err = ReadAll(err);
        return run;
    }
};

TEST_F(Production, SeveralDevicesNeedAChoice) {
    // Two burners and no choice: an error naming both, never a silent pick.
    CliResult run = Cli({"connect", "--simulate", "ext", "--count", "2"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(Has(run.err, "2 devices of mode ext are connected")) << run.err;
    EXPECT_TRUE(Has(run.err, "sim:1:0  serial SIM1  mode ext  version 1.00")) << run.err;
    EXPECT_TRUE(Has(run.err, "sim:2:0  serial SIM2  mode ext  version 1.00")) << run.err;
    EXPECT_FALSE(Has(run.out, "Init Device")) << "nothing ran";

    struct Case {
        std::vector<std::string> choice;
        int status;
        std::string serial;  // of the device used, in the JSON summary
    };
    const Case cases[] = {
        {{"--serial", "SIM2"}, 0, "\"serial\": \"SIM2\""},
        {{"--device", "sim:1:0"}, 0, "\"serial\": \"SIM1\""},
        {{"--serial", "SIM9"}, 3, "\"device\": null"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"connect", "--simulate", "ext", "--count", "2", "--json"};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        run = Cli(args);
        EXPECT_EQ(run.status, c.status) << c.choice[1] << "\n" << run.err;
        EXPECT_TRUE(Has(run.out, c.serial)) << run.out;
    }
}

TEST_F(Production, ExitCodesAndTheJsonLineAgree) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string result;  // in the summary's result text
    };
    const Case cases[] = {
        {{"connect", "--simulate", "ext"}, 0, "Success!"},
        {{"download", kFirmware, "--simulate", "ext"}, 1, "Cancelled: not confirmed."},
        {{"read", "--simulate", "ext", "--mode", "bootloader"}, 3, "No supported device"},
        {{"download", Path("missing.hex"), "--simulate", "ext", "--yes"},
         4,
         "No such file or directory"},
        {{"download", kFirmware, "--simulate", "ext:" + Path("f"), "--count", "2"}, 2, "--count"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const CliResult run = Cli(args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << "\n" << run.err;
        // stdout holds the summary alone: one line, one object.
        ASSERT_FALSE(run.out.empty()) << run.err;
        EXPECT_EQ(run.out.front(), '{');
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
        EXPECT_TRUE(Has(run.out, "\"exit_code\": " + std::to_string(c.status))) << run.out;
        EXPECT_TRUE(Has(run.out, c.result)) << run.out;
    }
    // Usage errors come from the parser, before any run; asked for JSON, they answer in it.
    EXPECT_EQ(Cli({"connect", "--wait=soon", "--simulate", "ext"}).status, 2);
    EXPECT_EQ(Cli({"download"}).status, 2);
    EXPECT_EQ(Cli({"download"}).out, "");
    const std::vector<std::string> refused[] = {
        {"download", "--json"},                  // a missing argument
        {"connect", "--json", "--wait=soon"},    // a wrong value
        {"read", "--set-ldo", "1.8", "--json"},  // an option the command does not take
        {"connect", "--simulate", "ext", "--mode", "bootloader", "--json"},  // a refused mode
        {"download", kFirmware, "--all", "--json", "--bogus"},
    };
    for (const auto& args : refused) {
        const CliResult run = Cli(args);
        EXPECT_EQ(run.status, 2) << args[1] << "\n" << run.err;
        ASSERT_FALSE(run.out.empty()) << args[1] << "\n" << run.err;
        EXPECT_EQ(run.out.front(), '{');
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
        EXPECT_TRUE(Has(run.out, "\"command\": \"" + args[0] + "\"")) << run.out;
        EXPECT_TRUE(Has(run.out, "\"exit_code\": 2")) << run.out;
        // The reason the terminal gets is the summary's result.
        const std::size_t at = run.out.find("\"result\": \"");
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_TRUE(Has(run.err, run.out.substr(at + 11, 12))) << run.out << "\n" << run.err;
    }
    // A gang is confirmed once: without --yes and without a terminal it does not start.
    const CliResult gang = Cli({"download", kFirmware, "--simulate", "ext", "--all", "--json"});
    EXPECT_EQ(gang.status, 2);
    EXPECT_TRUE(Has(gang.err, "needs --yes")) << gang.err;
    EXPECT_EQ(gang.out,
              "{\"command\": \"download\", \"exit_code\": 2, \"result\": \"download --all needs "
              "--yes when standard input is not a terminal\", \"devices\": []}\n");
}

TEST_F(Production, JsonSummaryAndLogOfADownload) {
    const std::string log = Path("run.log");
    const CliResult run = Cli({"download", kFirmware, "--simulate", "ext", "--verify", "--yes",
                               "--json", "--verbose", "--log", log});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* field :
         {"\"command\": \"download\"", "\"mode\": \"ext\"", "\"path\": \"sim:1:0\"",
          "\"serial\": \"SIM1\"", "\"vendor_id\": \"1209\"", "\"product_id\": \"0001\"",
          "\"bytes_written\": 32768", "\"verified\": true", "\"result\": \"Download Success.\"",
          "\"exit_code\": 0"}) {
        EXPECT_TRUE(Has(run.out, field)) << field << "\n" << run.out;
    }
    EXPECT_TRUE(Has(run.out, "\"file\": " + JsonString(kFirmware)));
    // The checksum is the file's, as the confirmation shows it.
    const auto at = run.err.find("Checksum: ");
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_TRUE(Has(run.out, "\"checksum\": \"" + run.err.substr(at + 10, 9) + "\"")) << run.out;
    EXPECT_FALSE(Has(run.out, "\"elapsed_ms\": 0,"));

    // The log file: plain text, every log line in the order the terminal showed it (the
    // terminal also shows progress lines in between).
    const std::string text = ReadAll(log);
    EXPECT_FALSE(Has(text, "\033[")) << "plain text";
    EXPECT_TRUE(Has(text, "Download Success.\nTime: "));
    std::istringstream lines(text);
    std::size_t from = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto found = run.err.find(line + "\n", from);
        ASSERT_NE(found, std::string::npos) << "out of order or missing: " << line;
        from = found + line.size();
    }
    // Not a terminal: plain progress lines, at most one per 10%.
    EXPECT_TRUE(Has(run.err, "100%  32768/32768 bytes"));

    // Without --verbose the terminal leaves out each request that went well; the log keeps
    // every line.
    const CliResult brief = Cli({"download", kFirmware, "--simulate", "ext", "--verify", "--yes",
                                 "--log", Path("brief.log")});
    ASSERT_EQ(brief.status, 0) << brief.err;
    EXPECT_FALSE(Has(brief.out, "...Success.\n")) << brief.out;
    EXPECT_TRUE(Has(brief.out, "(EXT) Write to Flash...Pass.\n")) << brief.out;
    EXPECT_TRUE(Has(brief.out, "\nDownload Success.\nTime: ")) << brief.out;
    EXPECT_TRUE(Has(ReadAll(Path("brief.log")), "\nWrite 8000 ~ 8038...Success.\n"));
    EXPECT_FALSE(Has(run.err, "\r"));
}

TEST_F(Production, QuietPrintsOnlyTheResult) {
    const CliResult run = Cli({"connect", "--simulate", "ext", "--quiet"});
    EXPECT_EQ(run.status, 0);
    // The status line and the time, nothing of the log.
    EXPECT_EQ(run.out.rfind("Init Device...Success!\nTime: ", 0), 0U) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
}

TEST_F(Production, CtrlCAbortsEveryDeviceOfAGang) {
    const CliResult run = Cli({"download", kFirmware, "--simulate", "ext", "--count", "3", "--all",
                               "--yes", "--log", Path("run.log")},
                              "Programming 3 devices");
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    for (const char* serial : {"SIM1", "SIM2", "SIM3"}) {
        EXPECT_TRUE(Has(run.out, std::string(serial) + "    F/W Update Abort.")) << run.out;
    }
    EXPECT_TRUE(Has(ReadAll(Path("run.2-SIM2.log")), "F/W Update Abort.\nTime: "));
}

TEST_F(Production, AGangAsksOnceWithTheSummaryAndItsWarnings) {
    // A firmware without its end record, for a gang of two burners.
    std::string firmware = ReadAll(kFirmware);
    firmware.erase(firmware.rfind(":00000001FF"));
    const std::string cut = Path("cut.hex");
    std::ofstream(cut) << firmware;
    const std::vector<std::string> gang{"download", cut,     "--simulate", "ext",   "--count",
                                        "2",        "--all", "--yes",      "--json"};
    CliResult run = Cli(gang);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "Checksum: ")) << run.err;
    EXPECT_TRUE(Has(run.err, "No end-of-file record!!\n\nto these 2 devices:")) << run.err;
    EXPECT_TRUE(Has(run.err, "add --force")) << run.err;
    EXPECT_FALSE(Has(run.err, "Programming")) << run.err;

    std::vector<std::string> forced = gang;
    forced.push_back("--force");
    run = Cli(forced);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '['), 3)
        << "devices and two warnings" << run.out;
    EXPECT_TRUE(Has(run.out, "\"warnings\": [\"No end-of-file record!!\"]")) << run.out;

    // No board is flashed without the log it was asked to keep.
    std::vector<std::string> logged = forced;
    logged.insert(logged.end(), {"--log", Path("missing/run.log")});
    run = Cli(logged);
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_TRUE(Has(run.out, "Cannot write the log file")) << run.out;
    EXPECT_FALSE(Has(run.err, "Download Success.")) << run.err;
}

TEST_F(Production, WaitingTimesOutWithNoDevice) {
    const auto start = std::chrono::steady_clock::now();
    const CliResult run = Cli({"read", "--simulate", "ext", "--mode", "bootloader", "--wait=1"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(Has(run.err, "No supported device for --mode bootloader arrived in time."))
        << run.err;
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
}

// The wait itself, against a simulator whose device is plugged in late.
TEST(WaitForDevices, ADeviceArrivingLateEndsTheWait) {
    QueuePump pump;
    sim::SimController simulator(pump);
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    ASSERT_TRUE(table) << error;

    auto start = pump.tickMs();
    EXPECT_TRUE(WaitForDevices(simulator, pump, *table, ExtDownload, {}, 200).empty());
    EXPECT_GE(pump.tickMs() - start, 200U);

    std::thread plugger([&simulator] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        simulator.add(sim::SimDeviceConfig{});  // a burner
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sim::SimDeviceConfig second;
        second.serial = "LATE2";
        simulator.add(second);
    });
    start = pump.tickMs();
    // Waiting for the second one by serial: the first arrival does not end the wait.
    const auto found =
        WaitForDevices(simulator, pump, *table, NoMode, DeviceChoice{"", "LATE2"}, 5000);
    const auto waited = pump.tickMs() - start;
    plugger.join();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].serial, "LATE2");
    EXPECT_EQ(found[0].mode, ExtDownload);
    EXPECT_GE(waited, 350U);
    EXPECT_LT(waited, 3000U) << "woken by the arrival, not the time-out";

    // Ctrl-C (the pump asked to terminate) ends a wait without a limit.
    std::thread stopper([&pump] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pump.requestTerminate();
    });
    EXPECT_TRUE(WaitForDevices(simulator, pump, *table, BootLoader, {}, -1).empty());
    stopper.join();
}

TEST(JsonString, EscapesWhatJsonCannotCarry) {
    EXPECT_EQ(JsonString("a\"b\\c\nd\x01\xe9"), "\"a\\\"b\\\\c\\nd\\u0001\\u00e9\"");
    // UTF-8 passes whole; a byte that is no part of a character is escaped on its own.
    const std::pair<std::string, std::string> cases[] = {
        {"Z\xC3\xBCrich/\xE2\x82\xAC.hex", "Z\xC3\xBCrich/\xE2\x82\xAC.hex"},
        {"\xF0\x9F\x94\xA7", "\xF0\x9F\x94\xA7"},
        {"\xC3", "\\u00c3"},                                   // cut short
        {"\xC0\xAF", "\\u00c0\\u00af"},                        // overlong
        {"\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},             // a surrogate
        {"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},  // above U+10FFFF
    };
    for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), "\"" + json + "\"");
}

}  // namespace
}  // namespace tq::cli
