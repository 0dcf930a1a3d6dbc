/*
 * Binds the record options to the caller's variables with CLI11 and then works out which store to
 * open. The Add functions take references that CLI11 writes to while parsing, so those variables
 * must outlive the parse, and ChooseRecordStore and RecordStoreSource give a meaningful answer
 * only after it.
 */
#include "cli/record_filter_options.h"

#include "app/settings.h"
#include "records/record_store.h"

namespace tq::cli {

void AddRecordsOption(CLI::App* command, std::optional<std::string>& records) {
    command->add_option("--records", records,
                        std::string("SQLite file or postgresql:// URL (default: the records "
                                    "setting, else ") +
                            records::kDefaultRecordsPathHelp + ")");
}

void AddRecordFilterOptions(CLI::App* command, records::RecordFilter& f) {
    command->add_option("--serial", f.serial, "Only this device serial");
    command->add_option("--file", f.file,
                        "Only this HEX file: a path as recorded, or a name in any folder");
    command->add_option("--checksum", f.checksum, "Only this image checksum (as shown)");
    command->add_option("--since", f.since, "From this UTC day or time (YYYY-MM-DD[THH:MM:SSZ])");
    command->add_option("--until", f.until,
                        "Up to this UTC day (inclusive) or time (YYYY-MM-DD[THH:MM:SSZ])");
    command->add_option("--result", f.result, "Only passed (ok) or failed (fail) runs")
        ->check(CLI::IsMember({"ok", "fail"}));
    command->add_option("--station", f.station, "Only this station");
    command->add_option("--command", f.command, "Only this command (download, verify, ...)");
    command->add_option("--job", f.job, "Only the runs of this production job (its name)");
    command->add_option("--number", f.number, "Only the runs of the board with this serial number")
        ->type_name("N")
        ->check([](const std::string& text) {
            // CLI11 takes an empty string from a check as acceptance and other text as the error
            // to show, so why goes back as the message itself.
            std::string why;
            return records::ParseSerialNumber(text, &why) ? std::string() : why;
        });
}

std::string ChooseRecordStore(const std::optional<std::string>& records, std::string* error) {
    // A wrong settings file is refused also where --records names the store.
    const auto settings = LoadRecordSettings(error);
    if (!settings) return {};
    // Being given is what counts, not the content: the option wins over a records setting that is
    // also present.
    if (records) return *records;
    // An empty setting counts as unset and falls through to the default path.
    if (!settings->records.empty()) return settings->records;
    return records::DefaultRecordsPath().string();
}

std::string RecordStoreSource(const std::optional<std::string>& records) {
    return records ? "--records" : SettingsFilePath().string() + ": records";
}

}  // namespace tq::cli
