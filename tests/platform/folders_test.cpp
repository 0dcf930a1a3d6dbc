/*
 * Checks which base folder each kind of user data gets on POSIX and on Windows, and that the
 * program finds its own folder. The path tests combine each kind with each environment of a table,
 * set the variables for that round and compare the resulting path. An unset variable (nullopt) and
 * an empty one are separate cases.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/system_env.h"

namespace tq {
namespace {

TEST(UserFolderPath, FollowsTheVariableOfItsKindElseTheHome) {
    TQ_SKIP_UNLESS_POSIX("the XDG base folders");
    const struct {
        UserFolder kind;
        const char* variable;
        const char* belowHome;
    } kinds[] = {{UserFolder::State, "XDG_STATE_HOME", "/home/u/.local/state"},
                 {UserFolder::Data, "XDG_DATA_HOME", "/home/u/.local/share"},
                 {UserFolder::Config, "XDG_CONFIG_HOME", "/home/u/.config"}};
    // A non-empty variable wins, but a relative one counts only when absoluteOnly is false. Next
    // comes the folder below the home, and without a usable home the path is empty. So "rel/base"
    // with absoluteOnly and /home/u gives /home/u/.local/state for State.
    const struct {
        std::optional<std::string> value;
        std::optional<std::string> home;
        bool absoluteOnly;
        const char* expected;  // nullptr: the folder below the home
    } cases[] = {
        {"/x/base", "/home/u", false, "/x/base"},   {"/x/base", std::nullopt, true, "/x/base"},
        {std::nullopt, "/home/u", false, nullptr},  {"", "/home/u", false, nullptr},
        {"rel/base", "/home/u", false, "rel/base"}, {"rel/base", "/home/u", true, nullptr},
        {std::nullopt, std::nullopt, false, ""},    {std::nullopt, "", false, ""},
    };
    for (const auto& k : kinds) {
        for (const auto& c : cases) {
            const test::ScopedEnv variable(k.variable, c.value);
            // Set in each round too, so the result does not depend on the account that runs the
            // tests.
            const test::ScopedEnv home("HOME", c.home);
            EXPECT_EQ(UserFolderPath(k.kind, c.absoluteOnly).string(),
                      c.expected != nullptr ? c.expected : k.belowHome)
                << k.variable << "=" << c.value.value_or("(unset)")
                << " HOME=" << c.home.value_or("(unset)") << " absoluteOnly=" << c.absoluteOnly;
        }
    }
}

TEST(UserFolderPath, IsTheLocalOrRoamingApplicationDataOfTheUser) {
    TQ_SKIP_UNLESS_WINDOWS("%LOCALAPPDATA% and %APPDATA%");
    const struct {
        UserFolder kind;
        const char* variable;
        const char* other;  // the variable of the other kinds, which does not count
    } kinds[] = {{UserFolder::State, "LOCALAPPDATA", "APPDATA"},
                 {UserFolder::Data, "LOCALAPPDATA", "APPDATA"},
                 {UserFolder::Config, "APPDATA", "LOCALAPPDATA"}};
    // There is no fallback here: an unset variable, or a relative one with absoluteOnly, gives an
    // empty path.
    const struct {
        std::optional<std::string> value;
        bool absoluteOnly;
        const char* expected;
    } cases[] = {
        {"C:\\Users\\u\\AppData\\Local", false, "C:\\Users\\u\\AppData\\Local"},
        {"C:\\Users\\u\\AppData\\Local", true, "C:\\Users\\u\\AppData\\Local"},
        {"rel\\base", false, "rel\\base"},
        {"rel\\base", true, ""},
        {std::nullopt, false, ""},
    };
    for (const auto& k : kinds) {
        for (const auto& c : cases) {
            const test::ScopedEnv variable(k.variable, c.value);
            // A valid absolute path, so reading the wrong variable would show as D:\elsewhere.
            const test::ScopedEnv other(k.other, "D:\\elsewhere");
            EXPECT_EQ(UserFolderPath(k.kind, c.absoluteOnly).string(), c.expected)
                << k.variable << "=" << c.value.value_or("(unset)")
                << " absoluteOnly=" << c.absoluteOnly;
        }
    }
}

TEST(ExecutableFolder, IsTheFolderOfTheTestProgram) {
    std::error_code ec;
    // Compares the folders themselves, not their spelling. With ec a missing path gives false
    // instead of an exception.
    EXPECT_TRUE(std::filesystem::equivalent(ExecutableFolder(), TQ_BIN_DIR, ec))
        << ExecutableFolder().string() << " " << TQ_BIN_DIR << " " << ec.message();
}

}  // namespace
}  // namespace tq
