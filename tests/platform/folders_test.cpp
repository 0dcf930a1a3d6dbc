#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tq {
namespace {

// Sets (or, with nullopt, unsets) an environment variable for the test's length.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Put(value);
    }
    ~ScopedVariable() { Put(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    void Put(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserFolderPath, FollowsTheVariableOfItsKindElseTheHome) {
    const struct {
        UserFolder kind;
        const char* variable;
        const char* belowHome;
    } kinds[] = {{UserFolder::State, "XDG_STATE_HOME", "/home/u/.local/state"},
                 {UserFolder::Data, "XDG_DATA_HOME", "/home/u/.local/share"},
                 {UserFolder::Config, "XDG_CONFIG_HOME", "/home/u/.config"}};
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
            const ScopedVariable variable(k.variable, c.value);
            const ScopedVariable home("HOME", c.home);
            EXPECT_EQ(UserFolderPath(k.kind, c.absoluteOnly).string(),
                      c.expected != nullptr ? c.expected : k.belowHome)
                << k.variable << "=" << c.value.value_or("(unset)")
                << " HOME=" << c.home.value_or("(unset)") << " absoluteOnly=" << c.absoluteOnly;
        }
    }
}

}  // namespace
}  // namespace tq
