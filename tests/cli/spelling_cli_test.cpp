// A mistyped command or option is refused with exit status 2 and the name that was meant.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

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
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string err;
        std::array<char, 4096> buffer{};
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            err.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.args << "\n" << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << "\n" << err;
    }
}

}  // namespace
