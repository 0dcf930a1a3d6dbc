#include "platform/identity.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "support/system_env.h"

namespace tq {
namespace {

TEST(LoginName, IsTheAccountsNameWhateverTheEnvironmentSaysAndTheSameOnEveryThread) {
    const std::string name = LoginName();
    ASSERT_FALSE(name.empty());
    // The variables a user may set name the account only where the system does not.
    const test::ScopedEnv user("USER", "tq-impostor");
    const test::ScopedEnv userName("USERNAME", "tq-impostor");
    std::vector<std::future<std::string>> others;
    for (int i = 0; i < 8; ++i) others.push_back(std::async(std::launch::async, LoginName));
    for (auto& other : others) EXPECT_EQ(other.get(), name);
    EXPECT_EQ(LoginName(), name);
}

TEST(HostName, IsOneNameWithoutItsTerminator) {
    const std::string name = HostName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.find('\0'), std::string::npos);
    EXPECT_EQ(HostName(), name);
}

}  // namespace
}  // namespace tq
