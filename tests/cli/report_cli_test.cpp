// report -o FILE.html on a records file the test fills: the page it writes (drawn by headless
// Chromium when it is installed), an empty period, and every refusal leaving the file alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/record_store.h"
#include "records_cli_fixture.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;
using records::RunRecord;

/// A run in EXT-Download on the station's burner (SIM1 at S1, SIM2 at S2), its chip told apart
/// by the last byte of its calibration block.
RunRecord Run(const char* time, const char* station, const char* chip, std::int64_t elapsedMs,
              const char* phase = "", const char* reason = "") {
    // The outcome follows from phase alone: an empty one makes a passed run with status 0 and
    // address -1, any other text a failed run with status 1 at 0x9000. The reason is stored as
    // given and decides nothing.
    RunRecord r;
    r.timeUtc = time;
    r.station = station;
    r.command = "download";
    r.mode = "EXT-Download";
    r.devicePath = "sim:ext";
    // Only "S1" gives SIM1; any other station text gives SIM2.
    r.deviceSerial = std::string(station) == "S1" ? "SIM1" : "SIM2";
    // The chip's two characters become the twelfth byte, so "A1" ends the block in "BB A1". Two
    // runs with the same chip text thus count as one board.
    r.calibrationBlock = std::string("11 22 33 44 55 66 77 80 99 AA BB ") + chip;
    r.passed = *phase == '\0';
    r.exitStatus = r.passed ? 0 : 1;
    r.resultText = r.passed ? "Download Success." : "Download Fail!";
    r.failurePhase = phase;
    r.failureReason = reason;
    r.failureAddress = r.passed ? -1 : 0x9000;
    r.elapsedMs = elapsedMs;
    r.log = "Init device...Success.";
    return r;
}

// Two stations, 8 boards in 9 runs: A3 passes at its second run, B2 and B3 never; 5 boards
// pass at once (62.5 %), 6 in the end (75.0 %); the passed runs' median time is 3.0 s.  A
// reason holds markup that must stay text.
const char* const kHostileReason = "No answer </script><script>window.boom()</script>";

// A1, A2, A4, B1 and B4 pass at their first run, 5 of 8; A3's second run makes it 6 of 8. The
// passed runs take 1000 to 6000 ms in steps of 1000, and the 3.0 s expected of the page is the
// lower of the two middle times. A row added or changed here shifts the figures the tests below
// spell out.
std::vector<RunRecord> Line() {
    return {
        Run("2026-12-16T08:01:00.000Z", "S1", "A1", 1000),
        Run("2026-12-16T08:05:00.000Z", "S1", "A2", 2000),
        Run("2026-12-16T08:09:00.000Z", "S1", "A3", 900, "Verify", "Verify Error!"),
        Run("2026-12-16T09:01:00.000Z", "S1", "A3", 3000),
        Run("2026-12-16T09:05:00.000Z", "S1", "A4", 4000),
        Run("2026-12-16T08:02:00.000Z", "S2", "B1", 5000),
        Run("2026-12-16T08:06:00.000Z", "S2", "B2", 700, "Erase", kHostileReason),
        Run("2026-12-16T09:02:00.000Z", "S2", "B3", 800, "Verify", "Verify Error!"),
        Run("2026-12-16T09:06:00.000Z", "S2", "B4", 6000),
    };
}

class ReportCli : public RecordsCli {
  protected:
    void SetUp() override {
        RecordsCli::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // store would still be filled for a skipped test.
        if (IsSkipped()) return;
        store_ = Path("line.sqlite3");
        std::string error;
        // The handle is local to SetUp, so it goes out of scope before a test starts the program
        // on the same file.
        auto store = records::OpenRecordStore(store_, &error);
        ASSERT_NE(store, nullptr) << error;
        for (const auto& r : Line()) ASSERT_TRUE(store->append(r, &error)) << error;
    }
    std::string store_;
};

TEST_F(ReportCli, WritesOnePageWithTheFiguresAndTheFailedBoards) {
    // With one argument this is the fixture's Run, which starts the program; the six-argument Run
    // above builds a record.
    const Result run = Run("report --records '" + store_ + "' -o '" + Path("report.html") + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // Nine rows give eight boards because A3 appears twice. The three failed runs are A3's first,
    // B2's and B3's.
    EXPECT_TRUE(Has(run.out, "Report of 9 runs on 8 boards (3 failed runs) written to")) << run.out;
    const std::string page = Read(Path("report.html"));
    // The figures are matched with the markup around them, so ">8<" cannot be met by 18 or 80. The
    // failures figure counts runs, hence 3, although only two boards never pass.
    for (const std::string& part : std::vector<std::string>{
             "id=\"boards\">8<",
             "id=\"first-pass-yield\">62.5\u00A0%<",
             "id=\"final-yield\">75.0\u00A0%<",
             "id=\"failures\">3<",
             "id=\"median-time\">3.0\u00A0s<",
             "<dd id=\"boards-by\">boards by their calibration block: chips with equal blocks "
             "count once</dd>",
             "<td>chip 11 22 33 44 55 66 77 80 99 AA BB B2 on burner SIM2</td>",
             "tq26b41-flash-cli history --records " + store_ + " --log ",
             "No answer &lt;/script&gt;",
             "new Chart(",
         })
        EXPECT_TRUE(Has(page, part)) << part;
    // Nothing but the page's own files: no temporary file left beside it.
    std::vector<std::string> names;
    // The search goes over the whole directory and counts each name that holds "report", so a
    // leftover such as "report.html.tmp" would raise the count to 2. The store's name,
    // line.sqlite3, does not match.
    for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.find("report") != n.npos; }),
              1);
}

TEST_F(ReportCli, ChromiumDrawsEveryChartWithoutAnError) {
    if (std::system("command -v chromium > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is not installed (apt install chromium): the page is not drawn";
    const std::string html = Path("report.html");
    const Result run = Run("report --records '" + store_ + "' -o '" + html + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // The command is built once and run twice, so both pages must be written to the same html
    // path. The DOM is dumped after the scripts had their virtual time, and a browser that hangs
    // is ended by timeout with a nonzero status.
    const std::string command =
        "timeout 120 chromium --headless=new --disable-gpu --no-sandbox --user-data-dir='" +
        Path("chromium") + "' --virtual-time-budget=5000 --dump-dom 'file://" + html + "' > '" +
        Path("dom") + "' 2> '" + Path("chromium.err") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << Read(Path("chromium.err"));
    const std::string dom = Read(Path("dom"));
    const auto at = dom.find("id=\"report-status\"");
    ASSERT_NE(at, std::string::npos) << dom.substr(0, 2000);
    // This cuts out the opening tag that holds the id, from the nearest "<" before it up to the
    // next ">". The attributes are then looked for in that tag and not elsewhere in the page.
    const std::string status =
        dom.substr(dom.rfind('<', at), dom.find('>', at) - dom.rfind('<', at));
    for (const char* part :
         {"data-expected=\"4\"", "data-charts=\"4\"", "data-errors=\"0\"", "data-done=\"yes\""})
        EXPECT_TRUE(Has(status, part)) << part << " in " << status;
    // A browser may write the no-break space back as an entity, so either spelling is accepted.
    EXPECT_TRUE(Has(dom, "id=\"first-pass-yield\">62.5\u00A0%<") || Has(dom, "62.5&nbsp;%"))
        << dom.substr(0, 4000);
    // In the dumped DOM an escaped reason stays escaped, so a literal tag here would mean that the
    // reason had become a script element.
    EXPECT_FALSE(Has(dom, "<script>window.boom()"));

    // The status tells a page whose script fails from one that drew: a library that throws.
    { std::ofstream(Path("broken.js")) << "window.Chart = 1; throw new Error('broken');\n"; }
    ::setenv("TQ26B41_CHART_JS", Path("broken.js").c_str(), 1);
    const Result broken = Run("report --records '" + store_ + "' -o '" + html + "'");
    ::unsetenv("TQ26B41_CHART_JS");
    // The report command succeeds even with a library that throws; the error shows only once the
    // browser runs the page.
    ASSERT_EQ(broken.status, 0) << broken.err;
    ASSERT_EQ(std::system(command.c_str()), 0) << Read(Path("chromium.err"));
    const std::string failed = Read(Path("dom"));
    EXPECT_TRUE(Has(failed, "data-charts=\"0\"")) << failed.substr(0, 2000);
    EXPECT_FALSE(Has(failed, "data-errors=\"0\""));
}

TEST_F(ReportCli, AnEmptyPeriodMakesAReportThatSaysSo) {
    // The runs are all from 2026, so this start date leaves none of them. That is a result and not
    // an error: the status is 0 and the page is still written.
    const Result run = Run("report --records '" + store_ + "' --since 2030-01-01 -o '" +
                           Path("report.html") + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "No runs match")) << run.out;
    const std::string page = Read(Path("report.html"));
    EXPECT_TRUE(Has(page, "No runs match")) << page;
    EXPECT_TRUE(Has(page, "<code>--since 2030-01-01</code>"));
}

TEST_F(ReportCli, ARefusedReportLeavesTheFileAsItWas) {
    fs::create_directory(Path("folder"));
    { std::ofstream(Path("broken.sqlite3")) << "not a database, but text\n"; }
    // Status 2 goes with arguments that are wrong in themselves, 4 with a file that is missing or
    // cannot be used. The text in what only labels a failed check.
    const struct {
        const char* what;
        std::string args;
        const char* chartLibrary;  ///< TQ26B41_CHART_JS, or nullptr
        int status;
        const char* message;
    } cases[] = {
        {"the store as the output", "--records '" + store_ + "' -o '" + store_ + "'", nullptr, 2,
         "name the same file"},
        {"no chart library", "--records '" + store_ + "' -o '" + Path("old.html") + "'",
         "/nonexistent/chart.js", 4, "libjs-chart.js"},
        {"no store", "--records '" + Path("none.sqlite3") + "' -o '" + Path("old.html") + "'",
         nullptr, 4, "no such file"},
        {"a store that cannot be read",
         "--records '" + Path("broken.sqlite3") + "' -o '" + Path("old.html") + "'", nullptr, 4,
         "broken.sqlite3"},
        {"a folder as the output", "--records '" + store_ + "' -o '" + Path("folder") + "'",
         nullptr, 4, "not a regular file"},
        {"a wrong filter",
         "--records '" + store_ + "' --since yesterday -o '" + Path("old.html") + "'", nullptr, 2,
         "since: \"yesterday\""},
        {"no output", "--records '" + store_ + "'", nullptr, 2, "--output"},
    };
    // The old page is written anew for each case, so damage done by one case cannot show up in the
    // next.
    for (const auto& c : cases) {
        // An earlier report: a page (a report replaces no other file).
        { std::ofstream(Path("old.html")) << "<p>the last report</p>"; }
        // The program inherits this variable, so it is set just for its own case and removed after
        // each run.
        if (c.chartLibrary) ::setenv("TQ26B41_CHART_JS", c.chartLibrary, 1);
        const Result run = Run("report " + c.args);
        ::unsetenv("TQ26B41_CHART_JS");
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << c.what << ": " << run.err;
        EXPECT_EQ(Read(Path("old.html")), "<p>the last report</p>") << c.what;
        // SQLite by default creates a database that does not exist, so a mistyped store path must
        // not leave an empty one behind.
        EXPECT_FALSE(fs::exists(Path("none.sqlite3"))) << c.what;
        // These 15 characters open every SQLite 3 file. The first case names the store as its own
        // output, which would overwrite them.
        EXPECT_EQ(Read(store_).substr(0, 15), "SQLite format 3") << c.what;
    }
}

}  // namespace
}  // namespace tq::test
