// A download in a pseudo-terminal of 80 columns, as a newcomer's first terminal shows it: the
// progress line is redrawn in place and never wider than the terminal, and the whole run
// scrolls less than two screens.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "support/shell_run.h"

namespace {

std::string RunInTerminal(const std::string& command, int columns, int* status) {
    // script(1) gives the program a terminal; stty sets its size.
    const tq::test::ShellRun run =
        tq::test::RunShell("script -qfec \"stty cols " + std::to_string(columns) + " rows 24; " +
                           command + "\" /dev/null 2>&1");
    *status = run.status;
    return run.out;
}

TEST(ProgressInATerminal, FitsEightyColumnsInEveryMode) {
    const std::string program = std::string(TQ_BIN_DIR) + "/tq26b41-flash-cli";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "tq26b41-flash-cli is not built";
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    const std::string data = TQ_PROJECT_DATA_DIR;
    const std::string state = std::filesystem::temp_directory_path() / "tq_progress_pty_state";
    struct Case {
        const char* mode;
        const char* file;
    };
    for (const Case c : {Case{"ext", "example-firmware.hex"},
                         Case{"bootloader", "example-firmware-bootloader.hex"},
                         Case{"onboard", "example-firmware-bootloader.hex"}}) {
        int status = -1;
        const std::string out =
            RunInTerminal("XDG_STATE_HOME=" + state + " " + program + " download " + data + "/" +
                              c.file + " --simulate " + c.mode + " --verify --yes --no-records",
                          80, &status);
        EXPECT_EQ(status, 0) << c.mode << "\n" << out;
        // What the terminal shows: escapes left out, each redraw from its carriage return.
        const std::string shown = std::regex_replace(out, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
        std::size_t rows = 0, bars = 0;
        std::string phases;
        for (std::size_t b = 0, e; b < shown.size(); b = e + 1) {
            e = shown.find_first_of("\r\n", b);
            if (e == std::string::npos) e = shown.size();
            if (e < shown.size() && shown[e] == '\n') ++rows;
            const std::string segment = shown.substr(b, e - b);
            if (segment.find("] ") == std::string::npos) continue;  // not a bar
            ++bars;
            EXPECT_LT(segment.size(), 80u) << c.mode << ": " << segment;
            const std::string phase = segment.substr(0, segment.find(' '));
            if (phases.find(phase) == std::string::npos) phases += phase + " ";
        }
        EXPECT_GT(bars, 0u) << c.mode << "\n" << out;
        EXPECT_EQ(phases, "Erase Write Verify ") << c.mode;
        EXPECT_LT(rows, 40u) << c.mode << "\n" << out;
    }
    std::filesystem::remove_all(state);
}

}  // namespace
