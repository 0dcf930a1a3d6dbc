// settings [--records PATH|URL] [--station NAME]: the settings a device command would run
// with, each with where it comes from (an option, the environment, the settings file, a
// default), and the files the tool keeps.  A password in the store's URL is masked; the
// unlock key is never shown, only whether one is set and where.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/data_paths.h"
#include "app/settings.h"
#include "cli/command.h"
#include "cli/record_filter_options.h"
#include "image/calibration_backup.h"
#include "image/text_format.h"
#include "platform/arguments.h"
#include "platform/identity.h"
#include "records/outbox.h"
#include "records/record_store.h"

namespace tq::cli {
namespace {

// Prints one line per setting to stdout, each resolved by precedence. The registrar binds the
// options to a shared SettingsOptions, and its callback only stores the call to RunSettings. That
// loads the settings file first, then takes the store and the station from the option, else the
// file, else a default. Line formats each result and OrNone stands in for an empty default.
struct SettingsOptions {
    std::optional<std::string> records;
    std::string station;
};

// The longest label, "calibration backups:", has 20 characters, so a width of 21 keeps the values
// in one column. An empty source drops the parentheses altogether. The joined temporary string
// lives until printf returns, so its c_str() stays valid.
void Line(const char* name, const std::string& value, const std::string& source = {}) {
    std::printf("%-21s %s%s\n", name, ShownText(value).c_str(),
                source.empty() ? "" : (" (" + ShownText(source) + ")").c_str());
}

std::string OrNone(const std::string& text) {
    return text.empty() ? "none" : text;
}

int RunSettings(const SettingsOptions& options) {
    const std::filesystem::path file = SettingsFilePath();
    std::string error;
    // Loaded before anything is printed, so a settings file that fails to load gives an error on
    // stderr and no partial listing.
    const auto settings = LoadRecordSettings(file, &error);
    if (!settings) {
        std::fprintf(stderr, "%s\n", ShownText(error, TextLines::Many).c_str());
        return kExitUsage;
    }
    std::error_code ec;
    const bool there = !file.empty() && std::filesystem::exists(file, ec);
    const std::string fileName = file.string();
    const std::string fromFile = "the settings file";
    if (file.empty())
        Line("settings file:", "none (neither HOME nor XDG_CONFIG_HOME is set)");
    else
        Line("settings file:", fileName, there ? "read" : "not there: the defaults are in force");

    // Here the option counts when it holds a value, while the file's entry counts only when it is
    // not empty.
    if (options.records) {
        Line("records:", records::RedactedStoreName(*options.records), "--records");
    } else if (!settings->records.empty()) {
        Line("records:", records::RedactedStoreName(settings->records), fromFile);
    } else {
        Line("records:", OrNone(records::DefaultRecordsPath().string()), "default");
    }
    // The station is a plain string, so an empty --station is the same as none and falls through
    // to the file, then the host name.
    if (!options.station.empty())
        Line("station:", options.station, "--station");
    else if (!settings->station.empty())
        Line("station:", settings->station, fromFile);
    else
        Line("station:", OrNone(HostName()), "the host name");
    if (!settings->operatorName.empty())
        Line("operator:", settings->operatorName, fromFile);
    else
        Line("operator:", OrNone(LoginName()), "the login name");

    // Whether a key is set and where, never the key.
    const std::vector<std::uint8_t> key = LoadUnlockKey(file, &error);
    const char* env = std::getenv(kUnlockKeyVariable);
    // A variable that is set but empty counts as not set, so the key's source is then given as the
    // settings file.
    const bool fromEnvironment = env != nullptr && *env != '\0';
    // The error is tested before the empty key, so a key that could not be used is reported with
    // its reason and not as "not set".
    if (!error.empty())
        Line("unlock key:", "not used: " + error);
    else if (key.empty())
        Line("unlock key:", "not set");
    else
        Line("unlock key:", "set", fromEnvironment ? kUnlockKeyVariable : fromFile);

    Line("outbox:", OrNone(records::DefaultOutboxPath().string()));
    Line("calibration backups:", OrNone(DefaultCalibrationBackupDir().string()));
    // The variable only labels the line; the path itself comes from DataFile().
    const char* dataDir = std::getenv("TQ26B41_DATA_DIR");
    Line("device list:", DataFile("devices.toml").string(),
         dataDir != nullptr && *dataDir != '\0' ? "TQ26B41_DATA_DIR" : "");
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<SettingsOptions>();
    CLI::App* cmd = app.add_subcommand(
        "settings",
        "Print the settings in force, each with where it comes from, and the files "
        "the tool keeps");
    cmd->add_option("--records", options->records,
                    "As a device command with --records PATH|URL would keep its records");
    cmd->add_option("--station", options->station,
                    "As a device command with --station NAME would name the station");
    cmd->callback([options, &run] { run = [options] { return RunSettings(*options); }; });
});

}  // namespace
}  // namespace tq::cli
