#pragma once
// The line supervisor's report as one self-contained HTML page: the headline figures, the
// charts (drawn by the chart library inlined in the page from the data in a JSON block), the
// failed boards with the command that shows each one's log, and what the report covers.  It
// opens offline and prints on A4.  Every text from the records is escaped for where it
// stands: HTML in the page, JSON (no "</" left) in the data the script reads.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/report_data.h"

namespace tq::report {

/// What the page says about the report itself.
struct ReportPage {
    std::string storeName;  ///< the store, any password masked
    /// The filters as given ("--station", "S1"), in order; empty for every run.
    std::vector<std::pair<std::string, std::string>> filters;
    std::string madeUtc;  ///< when the report was made, "YYYY-MM-DDTHH:MM:SS.mmmZ"
    std::string toolVersion;
    /// The start of the command that shows a run's log ("tq26b41-flash-cli history"), with
    /// --records when the report named its store so.
    std::string logCommand;
    /// The chart library's source, inlined in the page.
    std::string chartScript;
};

/// The whole page.  A report of no runs says "No runs match" and draws no chart.
std::string ReportHtml(const records::ReportData& data, const ReportPage& page);

/// text made fit to stand in the page: control characters shown as "\xNN" (as on the
/// terminal), each byte that is no part of a UTF-8 character as U+FFFD, then '&', '<', '>',
/// '"' and '\'' as character references.
std::string HtmlText(std::string_view text);

/// text as a JSON string with its quotes, fit for a script block: control characters and
/// broken UTF-8 as in HtmlText, '"' and '\\' escaped, "</" as "<\/" and "<!" as "\u003c!".
std::string JsonText(std::string_view text);

}  // namespace tq::report
