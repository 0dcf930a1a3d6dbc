// A download in a pseudo-terminal of 80 columns, as a newcomer's first terminal shows it: the
// progress line is redrawn in place and never wider than the terminal, and the whole run
// scrolls less than two screens.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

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

/// What a terminal of some columns shows of output: the rows written (never scrolled back),
/// and how often a line was longer than a row and wrapped.  It knows carriage return, line
/// feed, cursor up, and erasing to the end of the line or of the screen.
struct Screen {
    std::vector<std::string> rows{""};
    std::size_t wraps = 0;

    Screen(const std::string& out, std::size_t columns) {
        std::size_t row = 0, column = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const char c = out[i];
            if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) ||
                                            out[end] == ';' || out[end] == '?'))
                    ++end;
                if (end == out.size()) break;
                const std::string digits = out.substr(i + 2, end - i - 2);
                const std::size_t n =
                    digits.empty() || !std::isdigit(digits[0]) ? 1 : std::stoul(digits);
                if (out[end] == 'A') row = n > row ? 0 : row - n;
                if (out[end] == 'K') rows[row].resize(std::min(rows[row].size(), column));
                if (out[end] == 'J') {
                    rows[row].resize(std::min(rows[row].size(), column));
                    rows.resize(row + 1);
                }
                i = end;
                continue;
            }
            if (c == '\r') {
                column = 0;
            } else if (c == '\n') {
                if (++row == rows.size()) rows.emplace_back();
                column = 0;
            } else if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
                if (column == columns) {
                    ++wraps;
                    if (++row == rows.size()) rows.emplace_back();
                    column = 0;
                }
                std::string& text = rows[row];
                if (text.size() < column) text.resize(column, ' ');
                if (column < text.size()) {
                    text[column] = c;
                } else {
                    text += c;
                }
                ++column;
            }
        }
    }
};

TEST(ProgressInATerminal, AGangRedrawsOneLinePerMemberAndLeavesItsTable) {
    const std::string program = std::string(TQ_BIN_DIR) + "/tq26b41-flash-cli";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "tq26b41-flash-cli is not built";
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    const std::string state = std::filesystem::temp_directory_path() / "tq_progress_pty_gang";
    int status = -1;
    const std::string out = RunInTerminal(
        "XDG_STATE_HOME=" + state + " " + program + " download " + TQ_PROJECT_DATA_DIR +
            "/example-firmware.hex --simulate ext --count 4 --all --verify --yes --no-records",
        80, &status);
    std::filesystem::remove_all(state);
    EXPECT_EQ(status, 0) << out;
    const Screen screen(out, 80);
    EXPECT_EQ(screen.wraps, 0u) << out;
    EXPECT_LT(screen.rows.size(), 40u) << out;
    // The members' lines were drawn, each pass in turn ...
    for (const char* phase :
         {"2 sim:2:0 SIM2  Erase [", "4 sim:4:0 SIM4  Write [", "3 sim:3:0 SIM3  Verify ["})
        EXPECT_NE(out.find(phase), std::string::npos) << phase << "\n" << out;
    // ... and gave way to the table, which is the last the screen shows.
    ASSERT_GE(screen.rows.size(), 6u);
    const auto last = screen.rows.end() - 6;
    EXPECT_EQ(last->rfind("#  DEVICE", 0), 0u) << *last;
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(last[i].rfind(std::to_string(i) + "  sim:" + std::to_string(i) + ":0  SIM", 0),
                  0u)
            << last[i];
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
        // No line of the run, the log's included, is wider than the terminal.
        EXPECT_EQ(Screen(out, 80).wraps, 0u) << c.mode << "\n" << out;
    }
    std::filesystem::remove_all(state);
}

}  // namespace
