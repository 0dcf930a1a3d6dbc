// The options every device command shares, and how they reach the panel, the terminal and
// the simulated devices.

#include <map>
#include <string>
#include <vector>

#include "app/reporting.h"
#include "cli/command.h"
#include "cli/device_command.h"
#include "flash/init.h"
#include "records/record_store.h"
#include "session/production_record.h"
#include "sim/fault_option.h"
#include "sim/simulate_option.h"

namespace tq::cli {

namespace {
// The longest --wait that the millisecond clock of the wait can count (about 23 days).
constexpr int kMaxWaitSeconds = 2'000'000;
}  // namespace

// Why one of the --fault options can never hit the --simulate device; empty when each can.
static std::string InapplicableFaults(const DeviceOptions& options) {
    // Without --simulate there is no model to judge the faults against; --fault's needs(simulate)
    // refuses that combination.
    if (!options.simulate) return {};
    // The parse error is dropped because the option's own check reports a malformed text; the same
    // holds for each fault below.
    const auto simulate = sim::ParseSimulateOption(*options.simulate, nullptr);
    if (!simulate) return {};
    for (const auto& text : options.faults) {
        const auto fault = sim::ParseFaultOption(text, nullptr);
        if (!fault) continue;
        // The first fault that cannot hit this model ends the search, so the operator sees one
        // reason at a time.
        std::string why = sim::InapplicableFault(text, *fault, simulate->model);
        if (!why.empty()) return why;
    }
    return {};
}

// What a command that initialises the chip, and one that also writes or compares the flash,
// is told to do.
static void AddFlashOptions(CLI::App& command, DeviceOptions& options, FlashOptionSet set) {
    // The sets build on each other: None adds nothing, Init stops after --no-i2c, and All goes on
    // to the end. An option that is not added keeps its default in DeviceOptions, so a read still
    // gets i2cMode true.
    if (set == FlashOptionSet::None) return;
    command.add_flag("--no-i2c", options.noI2c, "Initialise the chip without I2C mode");
    if (set == FlashOptionSet::Init) return;
    command.add_flag("--verify", options.verify, "Read the flash back and compare after writing");
    command.add_flag("--verify-only", options.verifyOnly,
                     "Only compare the flash with the file (or pattern)");
    command.add_flag("--clear-parameter", options.clearParameter,
                     "Also erase the parameter area (BootLoader and On Board modes)");
    command
        .add_option("--set-ldo", options.setLdo,
                    "Write this LDO-1.8 voltage's trim code (EXT-Download, 1.5 to 2.49 V)")
        ->check([](const std::string& text) {
            // An empty string means accepted to CLI11, any other text is the error shown. This is
            // the same LdoTrimCode call that CommandOptionsFor makes, so a voltage accepted here
            // also yields a code there.
            return LdoTrimCode(text) ? std::string()
                                     : std::string("VOLTS must lie from 1.5 to below 2.5");
        });
    command.add_flag("--show-detail", options.showDetail,
                     "Mark the differing bytes of a compare dump");
    command.add_flag("-y,--yes", options.yes, "Answer the confirmation with Yes without asking");
}

void AddDeviceOptions(CLI::App& command, DeviceOptions& options, FlashOptionSet flashOptions) {
    options.command = command.get_name();
    command
        .add_option("--mode", options.mode,
                    "Download mode (default: that of the first device found)")
        ->check(CLI::IsMember({"ext", "bootloader", "onboard"}));
    AddFlashOptions(command, options, flashOptions);
    CLI::Option* simulate =
        command
            .add_option("--simulate", options.simulate,
                        "Use one simulated device: ext, bootloader or onboard, optionally "
                        ":FLASHFILE to keep its flash between runs")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    std::string error;
                    return sim::ParseSimulateOption(text, &error) ? std::string() : error;
                },
                "{ext,bootloader,onboard}[:FLASHFILE]"));
    command
        .add_option("--fault", options.faults,
                    "With --simulate: arm a fault on every simulated device (repeatable; see "
                    "below)")
        ->type_name("KIND[=VALUE]@[COMMAND:]N")
        ->needs(simulate)
        ->check([](const std::string& text) {
            std::string error;
            return sim::ParseFaultOption(text, &error) ? std::string() : error;
        });
    // A fault that can never hit the simulated device would be a rehearsal of nothing.
    command.parse_complete_callback([&options] {
        const std::string why = InapplicableFaults(options);
        if (!why.empty()) throw CLI::ValidationError("--fault", why);
    });
    command.add_option("--count", options.count, "With --simulate: attach N simulated devices")
        ->check(CLI::Range(1, 64));
    command.add_option("--device", options.device,
                       "Use the device at this path (see the list command)");
    command.add_option("--serial", options.serial, "Use the device with this serial number");
    command
        .add_option_function<std::string>(
            "--wait",
            [&options](const std::string& text) {
                options.waitSeconds = text.empty() ? -1 : std::stoi(text);
            },
            "Wait for a matching device to be plugged in, at most SECONDS (default: no limit)")
        ->expected(0, 1)
        ->type_name("[=SECONDS]")
        ->check([](const std::string& text) {
            if (text.empty()) return std::string();
            try {
                std::size_t used = 0;
                const int v = std::stoi(text, &used);
                if (used == text.size() && v >= 0 && v <= kMaxWaitSeconds) return std::string();
            } catch (...) {
            }
            return Format("SECONDS must be a whole number of seconds from 0 to %d",
                          kMaxWaitSeconds);
        });
    CLI::Option* json = command.add_flag("--json", options.json,
                                         "Print a JSON summary on stdout (the log goes to stderr)");
    command
        .add_flag("--events", options.events,
                  "Print each event of the run as one JSON line on stdout as it happens (the log "
                  "goes to stderr)")
        ->excludes(json);
    auto* records = command.add_option("--records", options.records,
                                       std::string("Keep the run's production record in this "
                                                   "SQLite file or postgresql:// database "
                                                   "(default: the records setting, else ") +
                                           records::kDefaultRecordsPathHelp + ")");
    command.add_flag("--no-records", options.noRecords, "Keep no production record of this run")
        ->excludes(records);
    command.add_option("--station", options.station,
                       "This station's name in the records (default: the station setting, "
                       "else the host name)");
    command.add_flag("-q,--quiet", options.quiet, "Print only the result");
    command.add_flag("-v,--verbose", options.verbose,
                     "Print every log line as the window shows it, each request's too (--log "
                     "always keeps them all)");
    command.add_option("--log", options.logFile, "Keep the whole log in this file (plain text)");
}

TerminalSettings SettingsFor(const DeviceOptions& options) {
    // With --json stdout carries the summary alone, with --events the event lines alone: the
    // log goes to stderr (or, quiet, nowhere).
    std::FILE* out = options.json || options.events ? (options.quiet ? nullptr : stderr) : stdout;
    TerminalSettings settings = TerminalSettings::Detect(options.yes, out);
    settings.quiet = options.quiet;
    settings.verbose = options.verbose;
    // A Verify Only run writes nothing, so its question needs no --force.
    settings.forceWarnings = options.force || options.verifyOnly;
    return settings;
}

}  // namespace tq::cli
