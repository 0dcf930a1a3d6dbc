#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/system_env.h"

namespace tq {
namespace {

std::string Digits(char d, std::size_t n = 112) {
    return std::string(n, d);
}

class UnlockKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::UnsetEnv(kUnlockKeyVariable);
        dir_ = std::filesystem::temp_directory_path() /
               ("tq_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        test::UnsetEnv(kUnlockKeyVariable);
        std::filesystem::remove_all(dir_);
    }
    /// The settings file, readable by its owner only, as a key file must be.
    std::filesystem::path Write(const std::string& text) {
        const auto path = dir_ / "settings.toml";
        std::ofstream(path) << text;
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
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
    test::SetEnv(kUnlockKeyVariable, Digits('2').c_str());
    EXPECT_EQ(LoadUnlockKey(file, &error)[0], 0x22);
    EXPECT_TRUE(error.empty());
    test::SetEnv(kUnlockKeyVariable, "12");
    EXPECT_TRUE(LoadUnlockKey(file, &error).empty());
    EXPECT_NE(error.find(kUnlockKeyVariable), std::string::npos);
}

TEST_F(UnlockKeyTest, AKeyFileOthersCanReadIsRefused) {
    TQ_SKIP_UNLESS_POSIX("read permissions for group and others");
    const auto file = Write("unlock_key = \"" + Digits('1') + "\"\n");
    namespace fs = std::filesystem;
    for (const fs::perms extra : {fs::perms::group_read, fs::perms::others_read}) {
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | extra);
        std::string error;
        EXPECT_TRUE(LoadUnlockKey(file, &error).empty());
        EXPECT_NE(error.find("can be read by others"), std::string::npos) << error;
        EXPECT_NE(error.find("chmod 600 " + file.string()), std::string::npos) << error;
        EXPECT_EQ(error.find("1111"), std::string::npos) << "the key is never shown: " << error;
    }
    // Without a key in it, the file is nobody's secret.
    std::ofstream(file) << "# no key here\n";
    std::string error;
    EXPECT_TRUE(LoadUnlockKey(file, &error).empty());
    EXPECT_TRUE(error.empty()) << error;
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

TEST_F(UnlockKeyTest, SettingsText) {
    // The environment is for LoadUnlockKey only: the text alone decides.
    test::SetEnv(kUnlockKeyVariable, Digits('2').c_str());
    struct Case {
        std::string text;
        int firstByte;  // -1: no key
        bool error;
    };
    const Case cases[] = {
        {"unlock_key = \"" + Digits('3') + "\"\n", 0x33, false},
        {"", -1, false},
        {"[other]\nunlock_key = \"" + Digits('3') + "\"\n", -1, false},
        {"unlock_key = [1, 2]\n", -1, true},
        {"unlock_key = \"" + Digits('a', 110) + "\"\n", -1, true},
        {"unlock_key = \"" + Digits('a') + "\"\nunlock_key = \"\"\n", -1, true},
        {"\n\nunlock_key = \"" + Digits('a'), -1, true},
        // A character the parser could not classify (undefined behaviour before the check).
        {"\xCC\xAA\nunlock_key = \"" + Digits('3') + "\"\n", -1, true},
    };
    for (const Case& c : cases) {
        std::string error = "x";
        const auto key = ParseSettingsUnlockKey(c.text, "from-test", &error);
        EXPECT_EQ(key.empty() ? -1 : key[0], c.firstByte) << c.text;
        EXPECT_EQ(!error.empty(), c.error) << c.text << ": " << error;
        if (c.error) {
            EXPECT_EQ(error.rfind("from-test: ", 0), 0u) << error;
        }
        EXPECT_EQ(error.find("aaaa"), std::string::npos) << error;
    }
}

TEST(TomlText, NonAsciiOnlyWhereTheParserNeverClassifiesIt) {
    struct Case {
        std::string text;
        std::uint32_t line;    // 0: nothing found
        std::uint32_t column;  // 0: not checked (the parser's own count)
    };
    const Case cases[] = {
        {"x = \"\xC3\xA9\" # \xC3\xA9\nk = '\xC3\xA9'\n", 0, 0},
        {"\xEF\xBB\xBFx = 1\n", 0, 0},  // a BOM
        {"a = [\"\xC3\xA9\", { \"\xC3\xA9\" = '\xC3\xA9' }]\n", 0, 0},
        {"x = \"\"\"\n\xC3\xA9\n\"\"\"\ny = '''\n\xC3\xA9'''\n", 0, 0},
        {"x = \"\"\"\\\n a\xC3\xA9\"\"\"", 0, 0},
        {"\xCC\xAA", 1, 0},
        {"x = 1\n  \xC3\xA9 = 2\n", 2, 0},
        {"# \xC3\xA9\n\xC3\xA9", 2, 0},
        // Quotes inside a value start no string: the parser reads on to the next white space.
        {"x = 0x\"\xC3\xA9\"", 1, 0},
        {"x = 1979-05-27 \"\xCC\xAA\"", 1, 0},
        // After a backslash in a multi-line basic string, up to the next other character.
        {"x = \"\"\"\\\xC3\xA9\"\"\"", 1, 0},
        {"x = \"\"\"\\  \r\n\t \xC3\xA9\"\"\"", 2, 3},
        {"x = \"\"\"\\\\\\\n\xC3\xA9\"\"\"", 2, 1},
        {"x = \"\"\"\\\\\n\xC3\xA9\"\"\"", 0, 0},  // an escaped backslash ends no line
    };
    for (const Case& c : cases) {
        const auto fault = FindUnsafeTomlCharacter(c.text);
        EXPECT_EQ(fault ? fault->line : 0, c.line) << c.text;
        if (fault && c.column != 0) {
            EXPECT_EQ(fault->column, c.column) << c.text;
        }
        if (fault) {
            EXPECT_FALSE(fault->reason.empty()) << c.text;
        }
    }
}

TEST_F(UnlockKeyTest, UnreadableFileIsAnError) {
    // A directory opens but cannot be read; it must not pass for a file without a key.
    std::string error;
    EXPECT_TRUE(LoadUnlockKey(dir_, &error).empty());
    EXPECT_NE(error.find(dir_.string()), std::string::npos) << error;
}

TEST_F(UnlockKeyTest, RecordSettingsAreOptionalStrings) {
    std::string error;
    const auto none = LoadRecordSettings(dir_ / "missing.toml", &error);
    ASSERT_TRUE(none.has_value()) << error;
    EXPECT_EQ(none->records + none->station + none->operatorName, "");

    // Readable by others is fine here: these settings are not secrets.
    const auto file = Write(
        "records = \"postgresql://flash@db.example/line1\"\n"
        "station = \"S1\"\noperator = \"Zoë\"\n");
    std::filesystem::permissions(file, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    const auto all = LoadRecordSettings(file, &error);
    ASSERT_TRUE(all.has_value()) << error;
    EXPECT_EQ(all->records, "postgresql://flash@db.example/line1");
    EXPECT_EQ(all->station, "S1");
    EXPECT_EQ(all->operatorName, "Zoë");

    // Read strictly, every problem at its line, as a job is read.
    const std::pair<std::string, std::string> bad[] = {
        {"station = 1\n", "settings.toml:1: 'station' must be a string"},
        {"records = [\"a\"]\n", "settings.toml:1: 'records' must be a string"},
        {"station = \"S1\n", "settings.toml:1: not valid TOML (column 14)"},
        {"colour = \"red\"\nstation = \"S1\"\n[record]\n",
         "settings.toml:1: unknown key 'colour'\nsettings.toml:3: unknown table [record]"},
        {"records = \"a\\u0000b\"\n",
         "settings.toml:1: 'records' holds a NUL byte, which no file name can"},
    };
    for (const auto& [text, problems] : bad) {
        EXPECT_FALSE(ParseSettingsRecordSettings(text, "settings.toml", &error).has_value())
            << text;
        EXPECT_EQ(error, problems);
    }
    EXPECT_FALSE(LoadRecordSettings(dir_, &error).has_value());
    EXPECT_NE(error.find("cannot read the settings file"), std::string::npos) << error;
}

TEST_F(UnlockKeyTest, ADatabasePasswordOthersCanReadIsRefused) {
    TQ_SKIP_UNLESS_POSIX("read permissions for group and others");
    const struct {
        const char* url;
        bool password;
    } urls[] = {
        {"postgresql://flash:s3cret@db.example/line1", true},
        {"postgres://flash:s3cret@db.example:5433/line1?sslmode=require", true},
        {"postgresql://flash@db.example/line1?password=s3cret", true},
        {"postgresql://flash@db.example/line1", false},
        {"postgresql://db.example/a:b@c", false},  // no user part: the path holds the '@'
        {"/var/lib/line/records.sqlite3", false},
    };
    std::string error;
    for (const auto& u : urls) {
        EXPECT_EQ(UrlHoldsPassword(u.url), u.password) << u.url;
        const auto file = Write("records = \"" + std::string(u.url) + "\"\n");  // mode 0600
        EXPECT_TRUE(LoadRecordSettings(file, &error).has_value()) << error;
        std::filesystem::permissions(file, std::filesystem::perms::group_read,
                                     std::filesystem::perm_options::add);
        const auto loaded = LoadRecordSettings(file, &error);
        EXPECT_EQ(loaded.has_value(), !u.password) << u.url;
        if (u.password) {
            EXPECT_NE(error.find("can be read by others (mode 0640): run chmod 600"),
                      std::string::npos)
                << error;
            EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace tq
