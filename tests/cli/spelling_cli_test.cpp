// A mistyped command or option is refused with exit status 2 and the name that was meant.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell_run.h"

namespace {

struct Case {
    const char* args;
    const char* says;  // on standard error
};

TEST(CliSpelling, AMistypedNameGetsTheOneMeant) {
    const std::string program = std::string(TQ_BIN_DIR) + "/tq26b41-flash-cli";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "tq26b41-flash-cli is not built";
    const Case cases[] = {
        {"downlaod fw.hex", "Unknown command 'downlaod': did you mean 'download'?"},
        {"lst", "did you mean 'list'?"},
        {"frobnicate", "Unknown command 'frobnicate' (--help lists the commands)."},
        {"download fw.hex --verfy", "Unknown option '--verfy': did you mean '--verify'?"},
        {"history --staton S1", "did you mean '--station'?"},
        {"read --simulte=ext", "Unknown option '--simulte': did you mean '--simulate'?"},
    };
    for (const Case& c : cases) {
        const std::string command = program + " " + c.args + " 2>&1 >/dev/null";
        const tq::test::ShellRun run = tq::test::RunShell(command);
        const std::string& err = run.out;
        ASSERT_TRUE(run.exited) << c.args;
        EXPECT_EQ(run.status, 2) << c.args << "\n" << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << "\n" << err;
    }
}

}  // namespace
