#include "cli/terminal_panel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/reporting.h"

namespace tq::cli {
namespace {

// The panel writing into a temporary file, read back as text.
struct Capture {
    explicit Capture(bool colour, bool yes = false) {
        settings.out = file;
        settings.colour = colour;
        settings.assumeYes = yes;
    }
    ~Capture() { std::fclose(file); }
    std::string Text() {
        std::fflush(file);
        std::rewind(file);
        std::string out;
        for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
        return out;
    }
    std::FILE* file = std::tmpfile();
    TerminalSettings settings;
};

TEST(TerminalPanelTest, LinesAsTheWindowShowsThem) {
    Capture capture(false);
    TerminalPanel panel(capture.settings);
    LogLine(panel, "Init device...Success.", Colour::Green);
    LogRule(panel);
    LogLine(panel, "a\nb", Colour::Blue);
    EXPECT_EQ(panel.logLength(), 23U + 31U + 4U);
    EXPECT_EQ(capture.Text(), "Init device...Success.\n------------------------------\na\nb\n");
    panel.clearLog();
    EXPECT_EQ(panel.logLength(), 0U);
}

TEST(TerminalPanelTest, ABatchTakesItsRecolouringBeforeItIsPrinted) {
    Capture capture(true);
    TerminalPanel panel(capture.settings);
    panel.beginLogUpdate();
    LogLine(panel, "[S]8010: 10 11 ", Colour::Gray);
    const std::size_t start = panel.logLength();
    LogLine(panel, "[R]8010: 10 EE ", Colour::Green);
    panel.recolourLog(start + 9 + 3, 2, Colour::Red);
    panel.recolourLog(start, 9, Colour::Red);
    EXPECT_EQ(capture.Text(), "") << "nothing is printed inside the batch";
    panel.endLogUpdate();
    EXPECT_EQ(capture.Text(),
              "\033[90m[S]8010: 10 11 \033[0m\n"
              "\033[31m[R]8010: \033[32m10 \033[31mEE\033[32m \033[0m\n");
}

TEST(TerminalPanelTest, QuestionsWithoutATerminalAreRefusedUnlessYes) {
    Capture refused(false);
    TerminalPanel quiet(refused.settings);
    EXPECT_FALSE(quiet.askYesNo("File: x.hex", "Download?", MessageIcon::Question));
    EXPECT_EQ(refused.Text(), "Download?\nFile: x.hex\n");

    Capture yes(false, true);
    TerminalPanel answered(yes.settings);
    EXPECT_TRUE(answered.askYesNo("File: x.hex", "Download?", MessageIcon::Question));
    EXPECT_EQ(yes.Text(), "Download?\nFile: x.hex\nDownload? Yes (--yes)\n");
}

TEST(TerminalPanelTest, OutsideTextIsShownEscapedInItsOwnColours) {
    Capture capture(true, true);
    std::FILE* log = std::tmpfile();
    capture.settings.log = log;
    TerminalPanel panel(capture.settings);
    // A firmware text, a device's serial and a path as they reach the log, status and caption.
    LogLine(panel, "1. Descriptor: \x1B]0;owned\x07\n2. F/W Ver: \x1B[2J", Colour::Blue);
    panel.showResult(
        "Device gone: serial \x9B"
        "6n",
        Colour::Red, false);
    panel.setCaption("[\x1B[8mName]");
    EXPECT_TRUE(panel.askYesNo("File: a\x1B[2J.hex\n\nChecksum: 0000-0000", "Download?",
                               MessageIcon::Question));
    panel.printStatus();
    EXPECT_EQ(capture.Text(),
              "\033[34m1. Descriptor: \\x1B]0;owned\\x07\033[0m\n"
              "\033[34m2. F/W Ver: \\x1B[2J\033[0m\n"
              "\033[0mDownload?\033[0m\n"
              "\033[0mFile: a\\x1B[2J.hex\033[0m\n\033[0m\n"
              "\033[0mChecksum: 0000-0000\033[0m\n"
              "\033[0mDownload? Yes (--yes)\033[0m\n"
              "\033[31mDevice gone: serial \\x9B6n\033[0m\n");
    EXPECT_EQ(panel.caption(), "[\\x1B[8mName]");
    // The --log file and the run's record get the same escaped lines, without colours.
    std::fflush(log);
    std::rewind(log);
    std::string logged;
    for (int c; (c = std::fgetc(log)) != EOF;) logged += static_cast<char>(c);
    std::fclose(log);
    EXPECT_EQ(logged, panel.logText());
    EXPECT_EQ(logged.find('\x1B'), std::string::npos) << logged;
    EXPECT_NE(logged.find("2. F/W Ver: \\x1B[2J\n"), std::string::npos) << logged;
}

TEST(TerminalPanelTest, AFailedLogWriteIsKeptAndTheRunGoesOn) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    Capture capture(false);
    capture.settings.log = full;
    TerminalPanel panel(capture.settings);
    EXPECT_EQ(panel.logError(), 0);
    LogLine(panel, "Erase...", Colour::Black);
    LogLine(panel, "Write...", Colour::Black);
    EXPECT_EQ(panel.logError(), ENOSPC);
    EXPECT_EQ(capture.Text(), "Erase...\nWrite...\n") << "the terminal still gets every line";
    std::fclose(full);
}

}  // namespace
}  // namespace tq::cli
