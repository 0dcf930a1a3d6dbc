// The report page: what it says, and that no text from the records can break out of the
// place it stands in (the page's markup or the data its script reads).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "report/report_html.h"

namespace tq::report {
namespace {

using records::ReportData;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// The text between the first "<script type=\"application/json\"" element's tags.
std::string DataBlock(const std::string& page) {
    const auto open = page.find("<script type=\"application/json\" id=\"report-data\">");
    if (open == std::string::npos) return {};
    const auto start = page.find('>', open) + 1;
    return page.substr(start, page.find("</script>", start) - start);
}

ReportPage Page() {
    ReportPage page;
    page.storeName = "postgresql://flash:***@db.example/line1";
    page.filters = {{"--station", "S1"}, {"--since", "2026-12-14"}};
    page.madeUtc = "2026-12-16T18:00:00.000Z";
    page.toolVersion = "1.2.3";
    page.logCommand = "tq26b41-flash-cli history";
    page.chartScript = "window.Chart = function () {};";
    return page;
}

/// Two stations over two hours, 8 boards of which 6 passed first and 7 in the end.
ReportData Line() {
    ReportData d;
    d.bucket = records::ReportBucket::Hour;
    using Rule = records::BoardRule;
    d.headline = {11,
                  8,
                  6,
                  7,
                  4,
                  12345,
                  "2026-12-16T08:01:02.000Z",
                  "2026-12-16T09:59:00.000Z",
                  {"S1", "S2"},
                  {{Rule::Kind::JobNumber, "Line 1"}, {Rule::Kind::CalibrationBlock, ""}}};
    d.series = {{"2026-12-16T08", "S1", 3, 3, 3, 3},
                {"2026-12-16T08", "S2", 2, 1, 3, 1},
                {"2026-12-16T09", "S1", 3, 3, 5, 3}};
    d.failures = {{"Verify", "Verify Error!", 3}, {"Erase", "No answer", 1}};
    d.elapsed = {
        {0, 10000, 2}, {10000, 20000, 5}, {20000, std::numeric_limits<std::int64_t>::max(), 0}};
    // In EXT-Download the device serial is the burner's: a board is its number or its chip.
    d.failedRuns = {{42, "2026-12-16T09:58:00.123Z", "S2", "B-0007", "Line 1", 1234, "Verify",
                     0x9000, "Verify Error!", "Download Fail!", "EXT-Download", ""},
                    {17, "2026-12-16T08:30:00.000Z", "S2", "B-0007", "", std::nullopt, "Erase", -1,
                     "", "Erase Fail!", "EXT-Download", "11 22 33 44 55 66 77 80 99 AA BB CC"}};
    d.failedRunsTotal = 4;
    return d;
}

TEST(ReportHtml, ShowsTheHeadlineFiguresAndEachFailedBoard) {
    const std::string page = ReportHtml(Line(), Page());
    for (const char* part : {
             "<span class=\"value\" id=\"boards\">8</span>",
             "id=\"first-pass-yield\">75.0\u00A0%</span>",
             "id=\"final-yield\">87.5\u00A0%</span>",
             "id=\"failures\">4</span>",
             "id=\"median-time\">12.3\u00A0s</span>",
             "data-expected=\"4\"",
             "<td class=\"time\">2026-12-16 09:58:00</td>",
             "<td>Line 1 #1234 on burner B-0007</td>",
             "<td>chip 11 22 33 44 55 66 77 80 99 AA BB CC on burner B-0007</td>",
             "<dd id=\"boards-by\">boards by serial number of job Line 1; boards by their "
             "calibration block: chips with equal blocks count once</dd>",
             "<td class=\"address\">9000</td>",
             "<code>tq26b41-flash-cli history --log 42</code>",
             // A run without a reason shows its status line; without an address, a dash.
             "<td>Erase Fail!</td>",
             "2 more failed runs are not listed here (the newest 2 are)",
             "postgresql://flash:***@db.example/line1",
             "<code>--station S1 --since 2026-12-14</code>",
             "UTC (every time and hour in this report)",
             "Made 2026-12-16 18:00:00 UTC by tq26b41-flash-cli 1.2.3.",
             "window.Chart = function () {};",
             "@page { size: A4;",
         })
        EXPECT_TRUE(Has(page, part)) << part;
    EXPECT_FALSE(Has(page, "No runs match"));

    const std::string data = DataBlock(page);
    for (const char* part : {
             "\"labels\":[\"2026-12-16 08:00\",\"2026-12-16 09:00\"]",
             // S2 has no boards at 09: no yield there, not 0 %.
             "{\"name\":\"S2\",\"yield\":[50.0,null],\"boards\":[2,0]}",
             "\"runs\":[3,1],\"cumulative\":[75.0,100.0]",
             "[\"Verify\",\"Verify Error!\"]",
             "\"elapsed\":{\"labels\":[\"0.0\u201310.0 s\",\"10.0\u201320.0 s\",\"\u2265 20.0 s\"]",
         })
        EXPECT_TRUE(Has(data, part)) << part << "\n" << data;
}

// Runs that all took about as long: classes narrower than a tenth of a second are labelled
// with the decimals that tell them apart, every label alike.
TEST(ReportHtml, NarrowTimeClassesHaveLabelsOfTheirOwn) {
    ReportData d = Line();
    d.elapsed = {{3750, 3765, 4},
                 {3765, 3780, 1},
                 {3780, 3800, 0},
                 {3800, 3900, 2},
                 {3900, std::numeric_limits<std::int64_t>::max(), 0}};
    EXPECT_TRUE(Has(DataBlock(ReportHtml(d, Page())),
                    "\"elapsed\":{\"labels\":[\"3.750\u20133.765 s\",\"3.765\u20133.780 s\","
                    "\"3.780\u20133.800 s\",\"3.800\u20133.900 s\",\"\u2265 3.900 s\"]"));
}

TEST(ReportHtml, EscapesEveryTextFromTheRecords) {
    const std::string hostile = "</script><script>alert(1)</script><!--\"'&\x1b[2J\xff";
    ReportData d = Line();
    d.headline.stations = {hostile};
    d.series = {{"2026-12-16T08", hostile, 1, 0, 1, 0}};
    d.failures = {{hostile, hostile, 1}};
    d.failedRuns = {{9, "2026-12-16T08:00:00.000Z", hostile, hostile, hostile, 1, hostile, 0,
                     hostile, hostile, "EXT-Download", hostile}};
    d.headline.boardRules = {{records::BoardRule::Kind::JobNumber, hostile}};
    ReportPage page = Page();
    page.storeName = hostile;
    page.filters = {{"--job", hostile}};
    const std::string html = ReportHtml(d, page);

    // Only the page's own four script elements end: no text closes one early.
    std::size_t ends = 0;
    for (std::size_t at = 0; (at = html.find("</script", at)) != std::string::npos; ++at) ++ends;
    EXPECT_EQ(ends, 4u);
    EXPECT_FALSE(Has(html, "alert(1)</script>"));
    EXPECT_FALSE(Has(html, "<!--"));
    EXPECT_FALSE(Has(html, "\x1b"));
    EXPECT_FALSE(Has(html, "\xff"));
    const std::string escaped =
        "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;!--&quot;&#39;&amp;\\x1B[2J\uFFFD";
    EXPECT_TRUE(Has(html, "<dd id=\"store\">" + escaped + "</dd>"));
    EXPECT_TRUE(Has(html, "<td>" + escaped + "</td>"));
    EXPECT_TRUE(Has(html, "<code>--job " + escaped + "</code>"));

    const std::string data = DataBlock(html);
    EXPECT_TRUE(
        Has(data,
            "\"name\":\"<\\/script><script>alert(1)<\\/script>\\u003C!--\\\"'&\\\\x1B[2J\uFFFD\""))
        << data;
}

TEST(ReportHtml, EscapesForTheirPlace) {
    const struct {
        const char* text;
        const char* html;
        const char* json;
    } cases[] = {
        {"", "", "\"\""},
        {"S1 µ", "S1 µ", "\"S1 µ\""},
        {"a<b>&c", "a&lt;b&gt;&amp;c", "\"a<b>&c\""},
        {"</SCRIPT", "&lt;/SCRIPT", "\"<\\/SCRIPT\""},
        {"tab\there\nline", "tab\there\\x0Aline", "\"tab\\u0009here\\\\x0Aline\""},
        {"\"q\" \\", "&quot;q&quot; \\", "\"\\\"q\\\" \\\\\""},
        {"\xc3\x28", "\uFFFD(", "\"\uFFFD(\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlText(c.text), c.html) << c.text;
        EXPECT_EQ(JsonText(c.text), c.json) << c.text;
    }
}

TEST(ReportHtml, AReportOfNoRunsSaysSoAndDrawsNothing) {
    ReportData empty;
    const std::string page = ReportHtml(empty, Page());
    EXPECT_TRUE(Has(page, "No runs match")) << page;
    EXPECT_TRUE(Has(page, "data-expected=\"0\""));
    EXPECT_TRUE(Has(page, "postgresql://flash:***@db.example/line1"));
    EXPECT_FALSE(Has(page, "<canvas"));
    EXPECT_FALSE(Has(page, "window.Chart"));
    EXPECT_FALSE(Has(page, "id=\"boards\""));
}

TEST(ReportHtml, ChartsWithoutDataGiveWayToASentence) {
    ReportData d = Line();
    d.failures.clear();
    d.failedRuns.clear();
    d.failedRunsTotal = 0;
    d.headline.failedRuns = 0;
    const std::string page = ReportHtml(d, Page());
    EXPECT_TRUE(Has(page, "data-expected=\"3\""));
    EXPECT_FALSE(Has(page, "id=\"chart-failures\""));
    EXPECT_TRUE(Has(page, "No run failed."));
    EXPECT_FALSE(Has(page, "<table"));
}

}  // namespace
}  // namespace tq::report
