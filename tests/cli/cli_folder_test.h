#pragma once
// A test that runs the built tq26b41-flash-cli in a fresh folder of its own (skipped when the
// program is not built).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tq::test {

class CliFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = std::string(TQ_BIN_DIR) + "/tq26b41-flash-cli";
        if (!std::filesystem::exists(program_)) GTEST_SKIP() << "tq26b41-flash-cli is not built";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ =
            std::filesystem::temp_directory_path() / ("tq_cli_" + std::to_string(getpid()) + "_" +
                                                      info->test_suite_name() + "_" + info->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    /// A file in the test's folder.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::string program_;
    std::filesystem::path dir_;
};

}  // namespace tq::test
