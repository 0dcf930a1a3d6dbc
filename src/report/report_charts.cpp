/*
 * Turns the report's data into the JSON text that the page's drawing script parses. SeriesJson,
 * FailuresJson and ElapsedJson each return members without the outer braces, and ChartDataJson
 * joins them behind the flags that say which charts to draw. Arrays that belong together run in
 * parallel: position i of the labels goes with position i of each value list. Text passes through
 * JsonText, while numbers are written as they are. ChartCount applies the same conditions as the
 * flags, so the number the page expects agrees with what the script is told to draw.
 */
#include "report/report_charts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "image/text_format.h"
#include "report/report_html.h"

namespace tq::report {
namespace {

using records::ReportData;

/// "2026-12-16 13:00" for an hour's bucket, the day as it is.
std::string BucketLabel(const std::string& bucket) {
    // The length is tested first, so index 10 exists. "2026-12-16T13" has 13 characters and
    // becomes "2026-12-16 13:00".
    if (bucket.size() == 13 && bucket[10] == 'T')
        return bucket.substr(0, 10) + " " + bucket.substr(11) + ":00";
    return bucket;
}

std::string StationLabel(const std::string& station) {
    return station.empty() ? "(no station)" : station;
}

/// text cut to at most limit characters (whole UTF-8 characters), "…" marking the cut.
std::string Shortened(const std::string& text, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size(); ++count) {
        // Reached only when text is left after limit characters: with limit 3, "abc" stays whole
        // and "abcd" becomes "abc…".
        if (count == limit) return text.substr(0, at) + "\u2026";
        const std::size_t length = Utf8SequenceLength(std::string_view(text).substr(at));
        // A length of 0 marks a byte that starts no character. It counts as one, or the loop would
        // never move on.
        at += length == 0 ? 1 : length;
    }
    return text;
}

/// The decimals (1 to 3) that show every bound of classes exactly: classes narrower than a
/// tenth of a second would otherwise share one label ("3.8\u20133.8 s").
int DecimalsOf(const std::vector<records::ReportElapsedClass>& classes) {
    int decimals = 1;
    for (const auto& c : classes)
        for (const std::int64_t ms : {c.fromMs, c.toMs}) {
            // The largest value marks a class without an upper bound. It is not shown as a number,
            // so it must not ask for decimals.
            if (ms == std::numeric_limits<std::int64_t>::max()) continue;
            // 1200 ms needs 1 decimal (1.2), 1250 ms needs 2 and 1255 ms needs 3; the largest need
            // decides for all labels.
            decimals = std::max(decimals, ms % 100 == 0 ? 1 : ms % 10 == 0 ? 2 : 3);
        }
    return decimals;
}

std::string Seconds(std::int64_t ms, int decimals) {
    return Format("%.*f", decimals, static_cast<double>(ms) / 1000.0);
}

std::string ElapsedLabel(const records::ReportElapsedClass& c, int decimals) {
    if (c.toMs == std::numeric_limits<std::int64_t>::max())
        return "\u2265 " + Seconds(c.fromMs, decimals) + " s";
    return Seconds(c.fromMs, decimals) + "\u2013" + Seconds(c.toMs, decimals) + " s";
}

// The items must already be JSON, since nothing is quoted or escaped here. No items give "[]".
std::string Array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]";
}

// Without boards there is no percentage: null leaves a gap in the chart where 0 would look like
// total failure. 1 of 3 gives "33.3".
std::string Percent(std::int64_t part, std::int64_t whole) {
    return whole <= 0
               ? "null"
               : Format("%.1f", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

// The sets remove duplicates and sort by bytes, which for dates written alike is the order of
// time. The stations' order also decides their colours and shapes in the script.
std::string SeriesJson(const ReportData& data) {
    std::set<std::string> buckets, stations;
    for (const auto& p : data.series) {
        buckets.insert(p.bucket);
        stations.insert(p.station);
    }
    const std::vector<std::string> order(buckets.begin(), buckets.end());
    std::vector<std::string> labels;
    for (const auto& b : order) labels.push_back(JsonText(BucketLabel(b)));
    std::vector<std::string> series;
    for (const auto& station : stations) {
        // Holds pointers into data.series, which outlives the map. Of two points with the same
        // station and bucket the later one counts.
        std::map<std::string, const records::ReportSeriesPoint*> at;
        for (const auto& p : data.series)
            if (p.station == station) at[p.bucket] = &p;
        std::vector<std::string> yield, boards;
        for (const auto& b : order) {
            const auto found = at.find(b);
            // Where a station has no point, its yield is unknown (null) but its board count is 0,
            // so that each list stays as long as the labels.
            yield.push_back(found == at.end()
                                ? "null"
                                : Percent(found->second->passedBoards, found->second->boards));
            boards.push_back(found == at.end() ? "0" : std::to_string(found->second->boards));
        }
        series.push_back("{\"name\":" + JsonText(StationLabel(station)) +
                         ",\"yield\":" + Array(yield) + ",\"boards\":" + Array(boards) + "}");
    }
    return "\"labels\":" + Array(labels) + ",\"stations\":" + Array(series);
}

std::string FailuresJson(const ReportData& data) {
    auto causes = data.failures;
    // Sorts a copy, the largest cause first. Causes with equal runs keep the order they came in.
    std::stable_sort(causes.begin(), causes.end(),
                     [](const auto& a, const auto& b) { return a.runs > b.runs; });
    std::int64_t total = 0;
    for (const auto& c : causes) total += c.runs;
    std::vector<std::string> labels, runs, cumulative;
    std::int64_t sum = 0;
    for (const auto& c : causes) {
        // Two lines under each bar: the phase, then the reason.
        labels.push_back(
            "[" + JsonText(Shortened(c.phase.empty() ? "(no phase)" : c.phase, 28)) + "," +
            JsonText(Shortened(c.reason.empty() ? "(no reason)" : c.reason, 28)) + "]");
        runs.push_back(std::to_string(c.runs));
        sum += c.runs;
        // Share of all causes up to and including this one: runs of 5, 3 and 2 give 50.0, 80.0 and
        // 100.0.
        cumulative.push_back(Percent(sum, total));
    }
    return "\"failures\":{\"labels\":" + Array(labels) + ",\"runs\":" + Array(runs) +
           ",\"cumulative\":" + Array(cumulative) + "}";
}

std::string ElapsedJson(const ReportData& data) {
    std::vector<std::string> labels, runs;
    const int decimals = DecimalsOf(data.elapsed);
    for (const auto& c : data.elapsed) {
        labels.push_back(JsonText(ElapsedLabel(c, decimals)));
        runs.push_back(std::to_string(c.runs));
    }
    return "\"elapsed\":{\"labels\":" + Array(labels) + ",\"runs\":" + Array(runs) + "}";
}

// Classes may be present with no runs in them; such a histogram counts as no chart.
bool AnyRuns(const std::vector<records::ReportElapsedClass>& classes) {
    return std::any_of(classes.begin(), classes.end(), [](const auto& c) { return c.runs > 0; });
}

}  // namespace

int ChartCount(const ReportData& data) {
    // One series fills two charts, the yield and the throughput.
    const int series = data.series.empty() ? 0 : 2;
    const int failures = data.failures.empty() ? 0 : 1;
    return series + failures + (AnyRuns(data.elapsed) ? 1 : 0);
}

// The lists are written even when their flag is false, as empty arrays or zero counts. The flags
// must agree with the conditions in Charts of report_html.cpp, which decide whether a canvas is
// there to draw on.
std::string ChartDataJson(const ReportData& data) {
    const bool series = !data.series.empty();
    return "{\"bucket\":\"" +
           std::string(data.bucket == records::ReportBucket::Hour ? "hour" : "day") +
           "\",\"charts\":{\"yield\":" + (series ? "true" : "false") +
           ",\"throughput\":" + (series ? "true" : "false") +
           ",\"failures\":" + (data.failures.empty() ? "false" : "true") +
           ",\"elapsed\":" + (AnyRuns(data.elapsed) ? "true" : "false") + "}," + SeriesJson(data) +
           "," + FailuresJson(data) + "," + ElapsedJson(data) + "}";
}

}  // namespace tq::report
