/*
 * Checks terminal detection and size on a pseudo terminal of known size, then on streams that are
 * no terminal.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/system_env.h"
#include "support/temp_file.h"

namespace tq {
namespace {

TEST(Terminal, TellsATerminalAndItsSize) {
    TQ_SKIP_UNLESS_POSIX("pseudo terminals");
    // Two different numbers, so swapped columns and rows would show.
    const test::PseudoTerminal terminal(100, 30);
    ASSERT_NE(terminal.stream(), nullptr);
    EXPECT_TRUE(IsTerminal(terminal.stream()));
    const auto shown = TerminalSizeOf(terminal.stream());
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->columns, 100);
    EXPECT_EQ(shown->rows, 30);
}

TEST(Terminal, AFileOrADeviceIsNoTerminalAndHasNoSize) {
    test::TempFolder folder;
    std::FILE* file = std::fopen(folder.write("progress.txt", "").c_str(), "w");
    std::FILE* device = std::fopen(test::kNullDevice, "w");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(device, nullptr);
    // The null pointer is a case of its own: it must give false and no size, as the file and the
    // device do.
    for (std::FILE* other : {file, device, static_cast<std::FILE*>(nullptr)}) {
        EXPECT_FALSE(IsTerminal(other));
        EXPECT_FALSE(TerminalSizeOf(other).has_value());
    }
    std::fclose(device);
    std::fclose(file);
}

}  // namespace
}  // namespace tq
