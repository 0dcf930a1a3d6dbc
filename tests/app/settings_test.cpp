#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tq {
namespace {

std::string Digits(char d, std::size_t n = 112) {
    return std::string(n, d);
}

class UnlockKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv(kUnlockKeyVariable);
        dir_ = std::filesystem::temp_directory_path() /
               ("tq_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        unsetenv(kUnlockKeyVariable);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path Write(const std::string& text) {
        const auto path = dir_ / "settings.toml";
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(UnlockKeyTest, ParsesOnlyFiftySixBytes) {
    std::string error;
    auto key = ParseUnlockKey(Digits('a'), &error);
    ASSERT_EQ(key.size(), kUnlockKeySize);
    EXPECT_EQ(key[0], 0xAA);
    EXPECT_EQ(ParseUnlockKey("01:02 03-04" + Digits('0', 104), &error)[3], 0x04);
    for (const std::string& bad :
         {Digits('a', 110), Digits('a', 114), Digits('a', 111), Digits('g')}) {
        error.clear();
        EXPECT_TRUE(ParseUnlockKey(bad, &error).empty());
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("aaaa"), std::string::npos)
            << "the key must not be repeated: " << error;
    }
}

TEST_F(UnlockKeyTest, EnvironmentBeforeFile) {
    const auto file = Write("unlock_key = \"" + Digits('1') + "\"\n");
    std::string error;
    EXPECT_EQ(LoadUnlockKey(file, &error)[0], 0x11);
    setenv(kUnlockKeyVariable, Digits('2').c_str(), 1);
    EXPECT_EQ(LoadUnlockKey(file, &error)[0], 0x22);
    EXPECT_TRUE(error.empty());
    setenv(kUnlockKeyVariable, "12", 1);
    EXPECT_TRUE(LoadUnlockKey(file, &error).empty());
    EXPECT_NE(error.find(kUnlockKeyVariable), std::string::npos);
}

TEST_F(UnlockKeyTest, MissingAndBrokenFiles) {
    std::string error = "x";
    EXPECT_TRUE(LoadUnlockKey(dir_ / "none.toml", &error).empty());
    EXPECT_TRUE(error.empty()) << "no key configured is not an error";
    EXPECT_TRUE(LoadUnlockKey(Write("other = 1\n"), &error).empty());
    EXPECT_TRUE(error.empty());
    for (const std::string& text : std::vector<std::string>{
             "unlock_key = 5\n", "unlock_key = \"zz\"\n", "unlock_key = \"" + Digits('a')}) {
        EXPECT_TRUE(LoadUnlockKey(Write(text), &error).empty()) << text;
        EXPECT_NE(error.find("settings.toml"), std::string::npos) << error;
        EXPECT_EQ(error.find("aaaa"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tq
