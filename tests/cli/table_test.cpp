// Tables for people fit the terminal: cells shortened where they may be, the least useful
// columns left out, no line wider than the width, and --wide (width 0) shows everything.

#include "cli/table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tq::cli {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(FitTable, ShortensThenLeavesOutAndNeverWraps) {
    const std::vector<TableColumn> columns = {
        {"ID"}, {"PATH", 0, 6, true}, {"MODE", 1, 0}, {"RESULT", 0, 8}};
    const std::vector<std::vector<std::string>> rows = {
        {"1", "/dev/hidraw12", "EXT-Download", "Download Success."},
        {"22", "sim:1:0", "BootLoader", "Prüfung bestanden"},
    };
    struct Case {
        int width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        // Wide enough (or no limit): every column whole, the last one not padded.
        {0,
         {"ID  PATH           MODE          RESULT",
          "1   /dev/hidraw12  EXT-Download  Download Success.",
          "22  sim:1:0        BootLoader    Prüfung bestanden"}},
        {60,
         {"ID  PATH           MODE          RESULT",
          "1   /dev/hidraw12  EXT-Download  Download Success.",
          "22  sim:1:0        BootLoader    Prüfung bestanden"}},
        // A little too narrow: the widest shortenable cells give way (a path keeps its end).
        {44,
         {"ID  PATH         MODE          RESULT", "1   ~v/hidraw12  EXT-Download  Download Suc~",
          "22  sim:1:0      BootLoader    Prüfung best~"}},
        // Shortening is not enough: the mode goes, and the others grow back.
        {36,
         {"ID  PATH           RESULT", "1   /dev/hidraw12  Download Success.",
          "22  sim:1:0        Prüfung bestanden"}},
        // Nothing more may go: the lines are cut at the width.
        {20, {"ID  PATH    RESULT", "1   ~raw12  Downloa~", "22  ~m:1:0  Prüfung~"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = Lines(FitTable(columns, rows, c.width));
        EXPECT_EQ(lines, c.lines) << "width " << c.width;
        if (c.width == 0) continue;
        for (const std::string& line : lines)
            EXPECT_LE(ShownWidth(line), static_cast<std::size_t>(c.width)) << line;
    }
}

}  // namespace
}  // namespace tq::cli
