#pragma once
// Tables for people (history, the yield, a gang's closing summary) that fit the terminal: a
// table wider than its width first shortens the columns that may be shortened, then leaves
// out the columns that matter least, and never wraps.  Width 0 shows every column whole
// (--wide).

#include <cstddef>
#include <string>
#include <vector>

namespace tq::cli {

struct TableColumn {
    std::string title;
    /// 0: always shown; else left out when the table does not fit, the highest first.
    int dropOrder = 0;
    /// 0: never shortened; else the narrowest it may become (a shortened cell ends in "~").
    std::size_t minWidth = 0;
    /// A shortened cell keeps its end rather than its start (a path: its last part tells).
    bool keepEnd = false;
};

/// The rows under their column titles, columns two spaces apart, each line at most width
/// characters (UTF-8 characters counted as one); width 0: no limit.
std::string FitTable(const std::vector<TableColumn>& columns,
                     const std::vector<std::vector<std::string>>& rows, int width);

/// The characters of text in UTF-8 (each byte that is not a continuation byte).
std::size_t ShownWidth(const std::string& text);

}  // namespace tq::cli
