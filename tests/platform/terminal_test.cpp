#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>

namespace tq {
namespace {

TEST(Terminal, TellsATerminalAndItsSizeFromAFileOrNone) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::FILE* terminal = ::fdopen(slave, "w");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    ASSERT_NE(file, nullptr);

    EXPECT_TRUE(IsTerminal(terminal));
    const auto shown = TerminalSizeOf(terminal);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->columns, 100);
    EXPECT_EQ(shown->rows, 30);
    for (std::FILE* other : {file, static_cast<std::FILE*>(nullptr)}) {
        EXPECT_FALSE(IsTerminal(other));
        EXPECT_FALSE(TerminalSizeOf(other).has_value());
    }
    std::fclose(file);
    std::fclose(terminal);
    ::close(master);
}

}  // namespace
}  // namespace tq
