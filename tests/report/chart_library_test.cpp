// Where the report looks for its chart library, and what it says when there is none: the
// package's folder on Linux, the program's own folder on Windows (the ZIP holds it there).

#include <gtest/gtest.h>

#include <string>

#include "platform/folders.h"
#include "report/chart_library.h"
#include "support/system_env.h"

namespace tq::report {
namespace {

TEST(ChartLibrary, IsLookedForWhereThisSystemKeepsItAndItsAbsenceSaysSo) {
    const test::ScopedEnv none("TQ26B41_CHART_JS", std::nullopt);
#ifdef _WIN32
    const std::u8string beside = ExecutableFolder().u8string();
    const std::string folder = std::string(beside.begin(), beside.end()) + "\\";
#else
    const std::string folder = "/usr/share/javascript/chart.js/";
#endif
    const auto candidates = ChartLibraryCandidates();
    ASSERT_FALSE(candidates.empty());
    for (const auto& file : candidates) EXPECT_EQ(file.rfind(folder, 0), 0u) << file;

    // A file the variable names that is missing: the message names it and the usual place.
    const std::string missing = folder + "no-such-chart.js";
    const test::ScopedEnv named("TQ26B41_CHART_JS", missing);
    std::string error;
    EXPECT_FALSE(LoadChartLibrary(&error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
#ifdef _WIN32
    EXPECT_NE(error.find("beside the program"), std::string::npos) << error;
    EXPECT_EQ(error.find("apt"), std::string::npos) << error;
#else
    EXPECT_NE(error.find("libjs-chart.js"), std::string::npos) << error;
#endif
}

}  // namespace
}  // namespace tq::report
