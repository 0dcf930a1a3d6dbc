#include "cli/terminal_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/reporting.h"
#include "cli/gang_progress.h"
#include "cli/progress.h"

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

// Without --verbose the requests that went well are left out, and with them the rules that
// would stand empty; the log keeps every line, and --verbose shows them all.
TEST(TerminalPanelTest, NoEmptyRulesWithoutVerbose) {
    for (const bool verbose : {false, true}) {
        Capture capture(false);
        capture.settings.verbose = verbose;
        TerminalPanel panel(capture.settings);
        LogLine(panel, "(EXT) Write to Flash...", Colour::Blue);
        LogRule(panel);
        LogRoutineLine(panel, "Write 8000 ~ 8038...Success.", Colour::Green);
        LogRule(panel);
        LogLine(panel, "(EXT) Write to Flash...Pass.", Colour::Green);
        LogRule(panel);
        const std::string rule = "------------------------------\n";
        EXPECT_EQ(
            capture.Text(),
            verbose ? "(EXT) Write to Flash...\n" + rule + "Write 8000 ~ 8038...Success.\n" + rule +
                          "(EXT) Write to Flash...Pass.\n" + rule
                    : "(EXT) Write to Flash...\n" + rule + "(EXT) Write to Flash...Pass.\n" + rule);
        EXPECT_EQ(panel.logText(), "(EXT) Write to Flash...\n" + rule +
                                       "Write 8000 ~ 8038...Success.\n" + rule +
                                       "(EXT) Write to Flash...Pass.\n" + rule);
    }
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

namespace tq::cli {
namespace {

// The progress line fits the terminal: the bar narrows first, then the rate goes, then the
// line is cut; it is never as wide as the terminal, which would wrap it on some.
TEST(TerminalPanelTest, LongLinesBreakAtSpacesWithinTheWidth) {
    struct Case {
        std::string text;
        std::size_t width;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"short line", 20, {"short line"}},
        {"exactly twenty chars", 20, {"exactly twenty chars"}},
        {"one two three four five", 10, {"one two", "three four", "five"}},
        {"a/path/with/no/space/at/all", 10, {"a/path/wit", "h/no/space", "/at/all"}},
        {"gr\xc3\xbc\xc3\x9f"
         "e aus K\xc3\xb6ln",
         8,
         {"gr\xc3\xbc\xc3\x9f"
          "e",
          "aus K\xc3\xb6ln"}},
        {"word   spaced", 6, {"word", "spaced"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const auto& [b, e] : tq::cli::WrapLine(c.text, c.width))
            got.push_back(c.text.substr(b, e - b));
        EXPECT_EQ(got, c.pieces) << c.text;
    }
}

TEST(ProgressLine, FitsTheTerminalItIsDrawnOn) {
    struct Case {
        int columns;
        bool bar;
        bool rate;
    };
    for (const Case c : {Case{200, true, true}, Case{80, true, true}, Case{50, true, false},
                         Case{30, false, false}, Case{8, false, false}}) {
        const std::string line = ProgressDisplay::BarLine("Verify", 32768, 32768, 0.5, c.columns);
        EXPECT_LT(static_cast<int>(line.size()), c.columns) << c.columns << ": " << line;
        EXPECT_EQ(line.rfind("Verify", 0), 0u) << line;  // the phase comes first
        EXPECT_EQ(line.find('[') != std::string::npos, c.bar) << c.columns << ": " << line;
        EXPECT_EQ(line.find("KiB/s") != std::string::npos, c.rate) << c.columns << ": " << line;
    }
    // At its widest the bar has 30 cells.
    EXPECT_NE(ProgressDisplay::BarLine("Erase", 0, 100, 0, 200).find(std::string(30, '.')),
              std::string::npos);
}

// Off a terminal each pass gives one line, as it ends, named by its phase.
TEST(ProgressLine, OffATerminalEachPassIsOneLine) {
    std::FILE* file = std::tmpfile();
    ProgressDisplay display(file, ProgressStyle::Lines);
    display.begin(0, 4096, "Erase");
    for (int done = 512; done <= 4096; done += 512) display.update(done);
    display.end();
    display.begin(0, 4096, "Write");
    display.update(1024);
    display.end();  // a failed pass: how far it got
    std::rewind(file);
    std::string out;
    for (int ch; (ch = std::fgetc(file)) != EOF;) out += static_cast<char>(ch);
    std::fclose(file);
    EXPECT_EQ(out.rfind("Erase 100%  4096/4096 bytes", 0), 0u) << out;
    EXPECT_NE(out.find("\nWrite  25%  1024/4096 bytes"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

// A gang off a terminal: one line per member and pass, and one as the member ends; on a
// terminal too small for a line per member, one line for the gang that fits its width.
TEST(GangProgressLines, OffATerminalAndOnANarrowOne) {
    const auto text = [](std::FILE* file) {
        std::rewind(file);
        std::string out;
        for (int ch; (ch = std::fgetc(file)) != EOF;) out += static_cast<char>(ch);
        std::fclose(file);
        return out;
    };
    const std::vector<std::string> labels = {"sim:1:0 SIM1", "sim:2:0 SIM2"};
    auto drive = [](GangProgress& gang) {
        for (std::size_t i = 0; i < 2; ++i) gang.pass(i, "Write", 0, 4096, ProgressKind::Start);
        gang.pass(0, "Write", 4096, 4096, ProgressKind::Finish);
        gang.pass(1, "Write", 1024, 4096, ProgressKind::Step);
        gang.ended(0, "Download Success. (0.30 s)", false);
    };

    std::FILE* file = std::tmpfile();
    {
        GangProgress gang(file, labels, GangProgress::Style::Lines, 80);
        drive(gang);
    }
    EXPECT_EQ(text(file),
              "1 sim:1:0 SIM1 Write 100%  4096/4096 bytes\n"
              "1 sim:1:0 SIM1: Download Success. (0.30 s)\n");

    file = std::tmpfile();
    {
        GangProgress gang(file, labels, GangProgress::Style::Combined, 30);
        drive(gang);
    }
    const std::string out = text(file);
    EXPECT_EQ(out.find('\n'), std::string::npos) << out;
    EXPECT_NE(out.find("\r\x1b[K2 devices: 1 ended, 1 at Wr"), std::string::npos) << out;
    for (std::size_t b = 0, e; b < out.size(); b = e + 1) {
        e = std::min(out.find('\r', b), out.size());
        EXPECT_LT(e - b, 30u + 3u) << out.substr(b, e - b);  // "\x1b[K" and the text
    }
}

}  // namespace
}  // namespace tq::cli
