/*
 * Builds the whole report page as one string, with style, scripts and data inline. ReportHtml puts
 * the parts together: the head with the error counter, the status element, what the report covers,
 * the figures, the charts' boxes, the failed runs and the footer. The scripts come last, because
 * they look up elements that must exist by then. Text from the data passes through HtmlText in
 * markup and JsonText in the data block, and both first make it valid UTF-8 with WellFormed.
 */
#include "report/report_html.h"

#include <cinttypes>
#include <cstdint>

#include "image/text_format.h"
#include "report/report_charts.h"

namespace tq::report {
namespace {

using records::ReportData;

/// text as shown on a terminal, each stray byte (no part of a UTF-8 character) as U+FFFD: a
/// page in UTF-8 holds nothing a browser would have to guess at.
std::string WellFormed(std::string_view text) {
    const std::string shown = ShownText(text);
    std::string out;
    out.reserve(shown.size());
    for (std::size_t at = 0; at < shown.size();) {
        const bool ascii = static_cast<unsigned char>(shown[at]) < 0x80;
        const std::size_t length =
            ascii ? 1 : Utf8SequenceLength(std::string_view(shown).substr(at));
        // Moves on a single byte, so that a whole character right after a stray byte is kept. Two
        // stray bytes give two marks.
        if (length == 0) {
            out += "\uFFFD";
            ++at;
        } else {
            out.append(shown, at, length);
            at += length;
        }
    }
    return out;
}

std::string Percent(std::int64_t part, std::int64_t whole) {
    // A dash stands for "no boards", where 0.0 would claim that all failed. The no-break space
    // below keeps the number and its sign on one line.
    if (whole <= 0) return "\u2013";
    return Format("%.1f\u00A0%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

std::string Seconds(std::int64_t ms) {
    if (ms <= 0) return "\u2013";
    return Format("%.1f\u00A0s", static_cast<double>(ms) / 1000.0);
}

/// "2026-12-16 13:05:01" of "2026-12-16T13:05:01.123Z".
std::string ShownTime(const std::string& utc) {
    // Needs the 19 characters of date, "T" and time. Anything shorter or of another form is shown
    // unchanged instead of being cut wrongly.
    if (utc.size() < 19 || utc[10] != 'T') return utc;
    return utc.substr(0, 10) + " " + utc.substr(11, 8);
}

// Puts its arguments in unescaped, so callers may pass only text that is fit for HTML. Headline
// passes numbers and fixed words.
std::string Figure(const char* id, const char* label, const std::string& value,
                   const std::string& detail) {
    return Format(
        "<div class=\"figure\"><span class=\"value\" id=\"%s\">%s</span>"
        "<span class=\"label\">%s</span><br><span class=\"detail\">%s</span></div>\n",
        id, value.c_str(), label, detail.c_str());
}

// Both yields are measured against the same number of boards: 45 first passes of 50 boards show as
// 90.0 % with "45 of 50 passed at once".
std::string Headline(const records::ReportHeadline& h) {
    const std::string boards = std::to_string(h.boards);
    return "<div class=\"figures\">\n" +
           Figure("boards", "boards", boards, std::to_string(h.runs) + " runs") +
           Figure("first-pass-yield", "first-pass yield", Percent(h.firstPassBoards, h.boards),
                  std::to_string(h.firstPassBoards) + " of " + boards + " passed at once") +
           Figure("final-yield", "final yield", Percent(h.passedBoards, h.boards),
                  std::to_string(h.passedBoards) + " of " + boards + " passed in the end") +
           Figure("failures", "failures", std::to_string(h.failedRuns), "failed runs") +
           Figure("median-time", "median time per board", Seconds(h.medianElapsedMs),
                  "of the passed runs") +
           "</div>\n";
}

std::string Covers(const ReportData& data, const ReportPage& page) {
    std::string filters;
    // Option and value are escaped one by one, then joined with spaces to read like a command
    // line. With no filters the row says "every run".
    for (const auto& [option, value] : page.filters)
        filters += (filters.empty() ? "" : " ") + HtmlText(option) + " " + HtmlText(value);
    std::string out =
        "<dl class=\"covers\">\n<dt>Store</dt><dd id=\"store\">" + HtmlText(page.storeName) +
        "</dd>\n<dt>Runs</dt><dd>" +
        (filters.empty() ? std::string("every run") : "<code>" + filters + "</code>") + "</dd>\n";
    if (!data.headline.boardRules.empty())
        out += "<dt>Boards</dt><dd id=\"boards-by\">" +
               HtmlText(records::BoardRulesText(data.headline.boardRules)) + "</dd>\n";
    if (!data.headline.firstTimeUtc.empty())
        out += "<dt>Period</dt><dd>" + HtmlText(ShownTime(data.headline.firstTimeUtc)) + " to " +
               HtmlText(ShownTime(data.headline.lastTimeUtc)) + "</dd>\n";
    if (!data.headline.stations.empty()) {
        std::string stations;
        // A run without a station is listed under the same words that the chart's legend uses.
        for (const auto& s : data.headline.stations)
            stations += (stations.empty() ? "" : ", ") + HtmlText(s.empty() ? "(no station)" : s);
        out += "<dt>Stations</dt><dd>" + stations + "</dd>\n";
    }
    return out + "<dt>Time zone</dt><dd>UTC (every time and " +
           (data.bucket == records::ReportBucket::Hour ? "hour" : "day") +
           " in this report)</dd>\n</dl>\n";
}

// The id must be the one the drawing script passes to draw(), which skips a chart without a word
// when its canvas is missing. The caption also stands in an attribute and is not escaped here.
// When there is nothing to draw, the sentence in none takes the canvas's place.
std::string ChartBox(const char* id, const char* caption, bool drawn, const char* none) {
    if (!drawn)
        return Format(
            "<figure class=\"chart-box\"><figcaption>%s</figcaption>"
            "<p class=\"none\">%s</p></figure>\n",
            caption, none);
    return Format(
        "<figure class=\"chart-box\"><figcaption>%s</figcaption><div class=\"chart\">"
        "<canvas id=\"%s\" role=\"img\" aria-label=\"%s\"></canvas></div></figure>\n",
        caption, id, caption);
}

std::string Charts(const ReportData& data) {
    const bool series = !data.series.empty();
    const char* per = data.bucket == records::ReportBucket::Hour ? "hour" : "day";
    bool passed = false;
    // The same test as AnyRuns in report_charts.cpp. If the two differed, the status would expect
    // a chart that has no canvas.
    for (const auto& c : data.elapsed) passed = passed || c.runs > 0;
    // The captions made by Format are temporaries. Their c_str() stays valid because they live
    // until this whole return expression has been evaluated.
    return "<div class=\"charts\">\n" +
           ChartBox("chart-yield", Format("Yield per %s", per).c_str(), series, "No boards.") +
           ChartBox("chart-failures", "Failures by phase and reason", !data.failures.empty(),
                    "No run failed.") +
           ChartBox("chart-throughput", Format("Boards per %s and station", per).c_str(), series,
                    "No boards.") +
           ChartBox("chart-elapsed", "Time per board (passed runs)", passed, "No run passed.") +
           "</div>\n";
}

/// The board as its runs are counted: the job's number, the product's serial, the chip's
/// calibration block.  In EXT-Download the device is the burner, which is named as such.
std::string Board(const records::ReportFailedRun& run) {
    const bool ext = run.mode == "EXT-Download";
    std::string board;
    // The serial number wins in either mode, so "JOB #12" may still get a burner added below.
    // Without it, EXT-Download falls back to the calibration block and other modes to the device's
    // serial.
    if (run.serialNumber)
        board = HtmlText(run.job) + " #" + std::to_string(*run.serialNumber);
    else if (ext && !run.calibrationBlock.empty())
        board = "chip " + HtmlText(run.calibrationBlock);
    else if (!ext)
        board = HtmlText(run.deviceSerial);
    // An unknown chip still names its burner, as "– on burner S1".
    if (ext && !run.deviceSerial.empty())
        return (board.empty() ? "\u2013" : board) + " on burner " + HtmlText(run.deviceSerial);
    return board.empty() ? "\u2013" : board;
}

std::string FailedRuns(const ReportData& data, const ReportPage& page) {
    if (data.failedRunsTotal == 0) return "<p class=\"none\">No run failed.</p>\n";
    std::string out =
        "<table id=\"failed-runs\">\n<thead><tr><th>Time</th><th>Station</th><th>Board</th>"
        "<th>Phase</th><th>Address</th><th>Reason</th><th>Its whole log</th></tr></thead>\n"
        "<tbody>\n";
    for (const auto& run : data.failedRuns) {
        // A negative address means that none was recorded. Others are hexadecimal with at least
        // four digits: 31 becomes "001F".
        const std::string address =
            run.failureAddress < 0
                ? "\u2013"
                : Format("%04" PRIX64, static_cast<std::uint64_t>(run.failureAddress));
        // Falls back to the run's result text, so that the column says something when no reason
        // was recorded.
        const std::string reason = run.failureReason.empty() ? run.resultText : run.failureReason;
        out += "<tr><td class=\"time\">" + HtmlText(ShownTime(run.timeUtc)) + "</td><td>" +
               HtmlText(run.station) + "</td><td>" + Board(run) + "</td><td>" +
               HtmlText(run.failurePhase) + "</td><td class=\"address\">" + address + "</td><td>" +
               HtmlText(reason) + "</td><td><code>" + HtmlText(page.logCommand) + " --log " +
               std::to_string(run.id) + "</code></td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
    // The list may be shorter than the total: 120 failed runs with 100 listed leave 20 to mention.
    // The size is cast to a signed type so that the difference cannot wrap round.
    const auto unlisted = data.failedRunsTotal - static_cast<std::int64_t>(data.failedRuns.size());
    if (unlisted > 0)
        out += Format("<p class=\"more\" id=\"unlisted\">%" PRId64
                      " more failed %s not listed "
                      "here (the newest %zu are); history --result fail shows them all.</p>\n",
                      unlisted, unlisted == 1 ? "run is" : "runs are", data.failedRuns.size());
    return out;
}

/// The script blocks: the error counter, the chart library, the data and the drawing.
std::string Scripts(const ReportData& data, const ReportPage& page, bool charts) {
    // Without charts there is nothing to parse or draw, so the library is left out too and
    // data-done is not set.
    if (!charts) return {};
    // The browser does not run a block of type application/json; the drawing script reads it as
    // text, so it has to come earlier. The chart library goes in unescaped, because HTML entities
    // are not decoded inside a script element.
    return "<script type=\"application/json\" id=\"report-data\">" + ChartDataJson(data) +
           "</script>\n<script>\n" + page.chartScript + "\n</script>\n<script>" +
           kReportChartScript + "</script>\n";
}

}  // namespace

// Escapes both kinds of quote, so the result fits attributes as well as text. Use it once per
// text: a second pass would turn "&lt;" into "&amp;lt;". Going byte by byte is fine, since no byte
// of a longer UTF-8 character equals one of these signs.
std::string HtmlText(std::string_view text) {
    const std::string safe = WellFormed(text);
    std::string out;
    out.reserve(safe.size());
    for (const char c : safe) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Returns the quotes as well, so callers add none. Besides JSON's own rules it keeps the text from
// ending or changing the script element around it.
std::string JsonText(std::string_view text) {
    const std::string safe = WellFormed(text);
    std::string out = "\"";
    for (std::size_t i = 0; i < safe.size(); ++i) {
        const char c = safe[i];
        const char next = i + 1 < safe.size() ? safe[i + 1] : '\0';
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += Format("\\u%04X", static_cast<unsigned>(c));
        } else if (c == '<' && next == '/') {
            // JSON reads "\/" as "/", so the value stays the same while the HTML parser sees no
            // closing tag. The slash is already written, hence the extra step of i.
            out += "<\\/";
            ++i;
        } else if (c == '<' && next == '!') {
            // "<!--" can put the HTML parser in a state where a later closing script tag is not
            // taken as the end. Only the "<" is replaced; the "!" follows in the next round.
            out += "\\u003C";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string ReportHtml(const ReportData& data, const ReportPage& page) {
    // With no runs the page keeps its head, covers and footer, expects 0 charts and gets no script
    // blocks at its end.
    const bool empty = data.headline.runs == 0;
    const int charts = empty ? 0 : ChartCount(data);
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"generator\" content=\"tq26b41-flash-cli " +
        HtmlText(page.toolVersion) + "\">\n<title>Production report: " + HtmlText(page.storeName) +
        "</title>\n<style>" + kReportStyle + "</style>\n<script>" + kReportErrorScript +
        "</script>\n</head>\n<body>\n";
    // The scripts update this hidden element, so data-charts can be compared with data-expected to
    // see whether all charts were drawn. It stands before the script blocks because the drawing
    // script writes to it without checking that it exists.
    out += Format(
        "<div id=\"report-status\" hidden data-expected=\"%d\" data-charts=\"0\" "
        "data-errors=\"0\"></div>\n",
        charts);
    out += "<h1>Production report</h1>\n" + Covers(data, page);
    if (empty) {
        out +=
            "<p class=\"empty\" id=\"no-runs\">No runs match: no run that reached a device "
            "was recorded for these filters.</p>\n";
    } else {
        out += Headline(data.headline) + Charts(data) + "<h2>Failed boards</h2>\n" +
               FailedRuns(data, page);
    }
    out += "<footer>Made " + HtmlText(ShownTime(page.madeUtc)) + " UTC by tq26b41-flash-cli " +
           HtmlText(page.toolVersion) + ".</footer>\n";
    // Must follow the charts' boxes: the drawing script runs as soon as it is parsed and finds
    // only the canvases above it.
    out += Scripts(data, page, charts > 0);
    return out + "</body>\n</html>\n";
}

}  // namespace tq::report
