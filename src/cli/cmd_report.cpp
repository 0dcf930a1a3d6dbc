// report -o FILE.html: the line supervisor's report of the production records that match
// history's filters, as one HTML page that opens offline and prints on A4.  The page and the
// chart library it inlines are report/'s; here are the options, the checks of the output and
// what the command says.  Nothing is written unless the whole page could be made: a
// store that cannot be read, a library that is missing or an output that would replace an
// input leaves the file as it was.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/history_outbox.h"
#include "cli/record_filter_options.h"
#include "image/hex_writer.h"
#include "image/text_format.h"
#include "platform/arguments.h"
#include "records/record_store.h"
#include "records/report_data.h"
#include "report/chart_library.h"
#include "report/report_html.h"
#include "session/output_files.h"
#include "session/shell_word.h"

namespace tq::cli {
namespace {

struct ReportOptions {
    std::string output;
    std::optional<std::string> records;
    records::RecordFilter filter;
    std::string bucket;
};

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "%s\n", ShownText(message, TextLines::Many).c_str());
    return code;
}

/// The filters as given, for the page.
std::vector<std::pair<std::string, std::string>> FiltersOf(const records::RecordFilter& f) {
    const std::pair<const char*, const std::string*> named[] = {
        {"--since", &f.since},     {"--until", &f.until},   {"--station", &f.station},
        {"--job", &f.job},         {"--number", &f.number}, {"--checksum", &f.checksum},
        {"--serial", &f.serial},   {"--file", &f.file},     {"--result", &f.result},
        {"--command", &f.command},
    };
    std::vector<std::pair<std::string, std::string>> filters;
    for (const auto& [option, value] : named)
        if (!value->empty()) filters.emplace_back(option, *value);
    return filters;
}

int RunReport(const ReportOptions& options) {
    std::string error;
    if (!records::StoreBuiltIn())
        return Fail(kExitUsage, "report: " + std::string(records::kNotInThisBuild));
    if (!records::ValidateFilter(options.filter, &error)) return Fail(kExitUsage, error);
    const std::string location = ChooseRecordStore(options.records, &error);
    if (!error.empty()) return Fail(kExitUsage, error);
    if (location.empty() && !options.records) {
        return Fail(kExitFile, error.empty() ? "No records database: set HOME or XDG_DATA_HOME, "
                                               "or give --records"
                                             : error);
    }
    if (!records::CheckStoreLocation(location, RecordStoreSource(options.records), &error))
        return Fail(kExitUsage, error);
    const bool postgres = records::IsPostgresUrl(location);

    // The store read, and every other file of the tool's own (the outbox, the backups...).
    std::vector<NamedFile> inputs = StateFiles(location, false);
    const auto candidates = report::ChartLibraryCandidates();
    for (const auto& library : candidates) inputs.push_back({"the chart library", library});
    if (const int code =
            CheckOutputFiles(inputs, {{"-o", options.output, true, false, true}}, &error);
        code != 0)
        return Fail(code, error);

    const auto library = report::LoadChartLibrary(&error);
    if (!library) return Fail(kExitFile, error);

    if (!postgres) {
        // Reading never creates a database: a report of a store that is not there is refused.
        std::error_code ec;
        if (!std::filesystem::exists(PathOfUtf8(location), ec))
            return Fail(kExitFile, "Cannot read the records database " + location +
                                       ": no such file (no run was recorded there yet)");
    }
    PrintOutboxNotice(location);
    const auto store = records::OpenRecordStoreForReading(location, &error);
    if (!store) return Fail(kExitFile, error);

    records::ReportQuery query;
    query.filter = options.filter;
    if (options.bucket == "hour") query.bucket = records::ReportBucket::Hour;
    if (options.bucket == "day") query.bucket = records::ReportBucket::Day;
    const auto data = store->report(query, &error);
    if (!data) return Fail(kExitFile, error);

    report::ReportPage page;
    page.storeName = records::RedactedStoreName(location);
    page.filters = FiltersOf(options.filter);
    page.madeUtc = records::NowUtcText();
    page.toolVersion = TQ_VERSION;
    page.logCommand = "tq26b41-flash-cli history";
    if (options.records) page.logCommand += " --records " + ShellWord(page.storeName);
    page.chartScript = *library;
    if (!WriteFileAtomically(options.output, report::ReportHtml(*data, page), &error))
        return Fail(kExitFile, error);

    const auto& h = data->headline;
    if (h.runs == 0)
        std::printf("No runs match; the report says so: %s\n", ShownText(options.output).c_str());
    else
        std::printf("Report of %lld runs on %lld boards (%lld failed runs) written to %s\n",
                    static_cast<long long>(h.runs), static_cast<long long>(h.boards),
                    static_cast<long long>(h.failedRuns), ShownText(options.output).c_str());
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<ReportOptions>();
    CLI::App* report = app.add_subcommand(
        "report", "Write a line's report of the production records as one HTML page");
    MarkFileValue(report
                      ->add_option("-o,--output", options->output,
                                   "The HTML file to write (replaced once the new one is "
                                   "complete)")
                      ->required()
                      ->type_name("FILE"));
    AddRecordsOption(report, options->records);
    AddRecordFilterOptions(report, options->filter);
    report
        ->add_option("--bucket", options->bucket,
                     "Yield and boards per hour or per day (default: per hour for up to two "
                     "days of runs, else per day)")
        ->check(CLI::IsMember({"hour", "day"}));
    report->callback([options, &run] { run = [options] { return RunReport(*options); }; });
});

}  // namespace
}  // namespace tq::cli
