// history: the production records, newest first, as a table, CSV or JSON; one run's whole
// log (--log ID); or the yield per firmware and day (--yield).  Reading never creates a
// database: with none yet there is nothing to show; a store of the current schema is only
// read (a full disk does not stop it).  What the records hold is shown with its control
// characters escaped.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/command.h"
#include "cli/history_numbers.h"
#include "cli/history_outbox.h"
#include "cli/json_summary.h"
#include "cli/progress.h"
#include "cli/record_export.h"
#include "cli/record_filter_options.h"
#include "image/text_format.h"
#include "platform/arguments.h"
#include "records/record_store.h"

namespace tq::cli {
namespace {

struct HistoryOptions {
    std::optional<std::string> records;
    records::RecordFilter filter;
    int limit = 20;
    bool csv = false;
    bool json = false;
    std::int64_t logId = 0;
    bool yield = false;
    bool sync = false;
    bool wide = false;
};

int Print(const std::string& text) {
    // Written by length, so a NUL inside the text does not cut it short. Stdout is buffered, so a
    // full disk may show only at the flush, whose result becomes the exit status.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

/// The message on stderr; arguments refused with --json also as the JSON summary on stdout.
int Fail(const HistoryOptions& options, int code, const std::string& message) {
    std::fprintf(stderr, "%s\n", ShownText(message, TextLines::Many).c_str());
    // A store or settings failure (kExitFile) prints nothing on stdout here even with --json, so a
    // script has to look at the exit status too.
    if (code == kExitUsage && options.json)
        std::printf("%s\n", JsonArgumentError("history", message).c_str());
    return code;
}

/// The width the tables fit into: the terminal's, none with --wide.
int Width(const HistoryOptions& options) {
    return options.wide ? 0 : TerminalColumns(stdout);
}

int RunHistory(const HistoryOptions& options) {
    std::string error;
    if (!records::StoreBuiltIn())
        return Fail(options, kExitUsage, "history: " + std::string(records::kNotInThisBuild));
    if (!records::ValidateFilter(options.filter, &error)) return Fail(options, kExitUsage, error);
    const std::string location = ChooseRecordStore(options.records, &error);
    if (!error.empty()) return Fail(options, kExitUsage, error);
    if (location.empty() && !options.records) {
        return Fail(options, kExitFile,
                    error.empty() ? "No records database: set HOME or XDG_DATA_HOME, or give "
                                    "--records"
                                  : error);
    }
    if (!records::CheckStoreLocation(location, RecordStoreSource(options.records), &error))
        return Fail(options, kExitUsage, error);
    if (options.sync) return RunHistorySync(location);
    PrintOutboxNotice(location);
    if (!records::IsPostgresUrl(location)) {
        std::error_code ec;
        if (!std::filesystem::exists(PathOfUtf8(location), ec)) {
            // No store holds no record either: a log asked for by its id is not there.
            if (options.logId != 0)
                return Fail(options, kExitUsage,
                            "No record with id " + std::to_string(options.logId) + " in " +
                                location + ": no records yet");
            std::printf("No records yet (%s)\n", ShownText(location).c_str());
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
        }
    }
    const auto store = records::OpenRecordStoreForReading(location, &error);
    if (!store) return Fail(options, kExitFile, error);

    if (options.logId != 0) {
        const auto run = store->find(options.logId, &error);
        if (!run) {
            if (!error.empty()) return Fail(options, kExitFile, error);
            // An id that names no record is a wrong argument, like one that is no id at all.
            return Fail(
                options, kExitUsage,
                "No record with id " + std::to_string(options.logId) + " in " + store->name());
        }
        std::string log = ShownText(run->log, TextLines::Many);
        if (!log.empty() && log.back() != '\n') log += '\n';
        return Print(log);
    }
    if (options.yield) {
        const auto rows = store->yield(options.filter, &error);
        if (!rows) return Fail(options, kExitFile, error);
        if (options.csv) return Print(YieldCsv(*rows));
        if (options.json) return Print(YieldJson(*rows));
        return Print(rows->empty() ? "No matching records\n" : YieldTable(*rows, Width(options)));
    }
    int printed = kExitOk;
    if (options.csv || options.json) {
        // Written as the store reads them: an export of every record holds one at a time.
        bool written = true;
        RecordsStream stream(options.csv ? RecordsStream::Form::Csv : RecordsStream::Form::Json,
                             [&written](std::string_view text) {
                                 written = std::fwrite(text.data(), 1, text.size(), stdout) ==
                                           text.size();
                                 return written;
                             });
        const bool read = store->forEach(
            options.filter, options.limit,
            [&stream](const records::RunRecord& run) { return stream.add(run); }, &error);
        if (!read) return Fail(options, kExitFile, error);
        printed = written && stream.finish() && std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    } else {
        // The table's columns are as wide as their widest cell: it is made of every record.
        const auto runs = store->query(options.filter, options.limit, &error);
        if (!runs) return Fail(options, kExitFile, error);
        printed =
            Print(runs->empty() ? "No matching records\n" : RecordsTable(*runs, Width(options)));
    }
    // A job's boards whose runs ended without a record, after its records.
    if (!PrintInterruptedBoards(*store, options.filter, options.csv || options.json, &error))
        return Fail(options, kExitFile, error);
    return std::fflush(stdout) == 0 ? printed : kExitFailed;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<HistoryOptions>();
    CLI::App* history = app.add_subcommand(
        "history", "Show the production records: latest runs, one run's log, or the yield");
    AddRecordsOption(history, options->records);
    AddRecordFilterOptions(history, options->filter);
    history->add_option("--limit", options->limit, "At most this many records; 0 for all")
        ->check(CLI::NonNegativeNumber)
        ->default_val(20);
    auto* csv = history->add_flag("--csv", options->csv, "CSV (RFC 4180) with a header row");
    auto* json = history->add_flag("--json", options->json, "A JSON array")->excludes(csv);
    history
        ->add_flag("--wide", options->wide,
                   "Every column whole, however wide (the table fits the terminal otherwise)")
        ->excludes(csv)
        ->excludes(json);
    auto* log = history->add_option("--log", options->logId, "Print the whole log of run ID")
                    ->type_name("ID")
                    ->check([](const std::string& text) {
                        std::int64_t id = 0;
                        const char* end = text.data() + text.size();
                        const auto [stop, fault] = std::from_chars(text.data(), end, id);
                        if (fault == std::errc() && stop == end && id > 0) return std::string();
                        return "ID must be a record id: a whole number from 1 (as history "
                               "shows it), not " +
                               text;
                    });
    history
        ->add_flag("--yield", options->yield,
                   "Boards, passes, failures and yield per firmware checksum and day")
        ->excludes(log);
    history
        ->add_flag("--sync", options->sync,
                   "Deliver the records that wait in the outbox for a PostgreSQL store, and "
                   "mark the numbers of this machine's runs that ended without a record "
                   "interrupted")
        ->excludes(log)
        ->excludes(csv)
        ->excludes("--json")
        ->excludes("--yield");
    history->callback([options, &run] { run = [options] { return RunHistory(*options); }; });
});

}  // namespace
}  // namespace tq::cli
