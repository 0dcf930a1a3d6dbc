#pragma once
// The chart library the report page inlines: the UMD build of the Debian package
// libjs-chart.js, which sets a global Chart, or the file TQ26B41_CHART_JS names (a test's, or
// a newer build's).  It is read when the report is made, so that the page opens offline.

#include <optional>
#include <string>
#include <vector>

namespace tq::report {

/// The files the library is looked for in, in order: the one TQ26B41_CHART_JS names, else
/// the package's (newest form first).  A report's output may replace none of them.
std::vector<std::string> ChartLibraryCandidates();

/// The chart library's source, made fit to stand inside a script element; nullopt with
/// *error naming the package when it cannot be read.
std::optional<std::string> LoadChartLibrary(std::string* error);

}  // namespace tq::report
