#pragma once
// The charts of the report page: the data they draw as one JSON object, the script that
// draws them with the chart library, and the page's style.  Used by report_html.cpp.

#include <string>

#include "records/report_data.h"

namespace tq::report {

/// The charts the data fills: the yield and the throughput over time when there are series,
/// the failures' Pareto when any failed, the time per board when any passed.
int ChartCount(const records::ReportData& data);

/// The JSON object the script reads: the bucket labels, each station's yield (%) and boards,
/// the failure causes with their cumulative percentage, and the elapsed-time classes.
std::string ChartDataJson(const records::ReportData& data);

/// Counts the page's script errors into #report-status; runs before the chart library.
extern const char* const kReportErrorScript;

/// Draws the charts from #report-data and says in #report-status how many were drawn.
extern const char* const kReportChartScript;

/// The page's style sheet: the screen, and A4 in print.
extern const char* const kReportStyle;

}  // namespace tq::report
