// The window program started where it cannot show a window: its texts still answer, and it
// says why it does not start instead of aborting.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell_run.h"

namespace {

struct Case {
    const char* args;
    int status;
    const char* text;  // part of what it prints (stdout and stderr together)
};

TEST(WindowStart, WithoutADisplayTextsAnswerAndAStartIsRefusedClearly) {
    const std::string program = std::string(TQ_BIN_DIR) + "/tq26b41-flash";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "tq26b41-flash is not built";
    const Case cases[] = {
        {"--version", 0, "tq26b41-flash "},
        {"--help", 0, "Usage:"},
        {"-h", 0, "--simulate"},
        {"--simulate ext", 1, "no display to open the window on"},
        {"", 1, "tq26b41-flash-cli, which needs none"},
        {"--bogus --version", 2, "Unknown option 'bogus'"},
    };
    for (const Case& c : cases) {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                    program + " " + c.args + " 2>&1";
        const tq::test::ShellRun run = tq::test::RunShell(command);
        const std::string& out = run.out;
        ASSERT_TRUE(run.exited) << c.args << ": ended by a signal\n" << out;
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.text), std::string::npos) << c.args << "\n" << out;
    }
}

}  // namespace
