/*
 * Attaches help footers to a command tree that is already built: a direct subcommand of app gets
 * its example, looked up by name, followed for device commands by the shared fault notes, and app
 * itself gets the list of exit statuses. Subcommands must be registered before the call, since
 * later ones are not visited. The examples and status numbers are plain text tied to no option or
 * constant, so they must be changed together with the command line they describe.
 */
#include "cli/help_examples.h"

#include <map>
#include <set>
#include <string>

#include "platform/interrupts.h"
#include "sim/fault_option.h"

namespace tq::cli {

void AddHelpExamples(CLI::App& app) {
    // Keyed by the exact subcommand name; a key that matches no subcommand is silently never
    // shown, so renaming a command means renaming its key. Adjacent literals join without a
    // separator, so a command split over two lines needs its space inside the quotes, as after
    // --wait=60.
    static const std::map<std::string, std::string> kExamples = {
        {"download",
         "Examples:\n"
         "  tq26b41-flash-cli download firmware.hex --verify --yes\n"
         "  tq26b41-flash-cli download firmware.hex --mode bootloader --serial 0042 --wait=60 "
         "--verify --yes --json --log run.log\n"
         "  tq26b41-flash-cli download firmware.hex --all --verify --yes --log run.log   "
         "(every device at once)\n"
         "  tq26b41-flash-cli download firmware.hex --simulate ext --count 4 --all --yes\n"
         "  tq26b41-flash-cli download --job line1.toml --all --wait --repeat --yes   (a station: "
         "each board as it is seated, until Ctrl-C)\n"
         "  tq26b41-flash-cli download firmware.hex --restore-calibration --yes   (the backup "
         "the journal names)\n"
         "  tq26b41-flash-cli download firmware.hex --restore-calibration "
         "~/.local/state/tq26b41-flash/calibration/BACKUP.hex --yes"},
        {"verify", "Example:\n  tq26b41-flash-cli verify firmware.hex --mode ext --json"},
        {"read",
         "Example:\n  tq26b41-flash-cli read -o backup.hex --mode bootloader --device "
         "/dev/hidraw3"},
        {"connect", "Example:\n  tq26b41-flash-cli connect --mode ext --set-ldo 1.8"},
        {"restart", "Example:\n  tq26b41-flash-cli restart --mode onboard --serial 0042"},
        {"flash-test", "Example:\n  tq26b41-flash-cli flash-test --mode ext --yes"},
        {"info", "Example:\n  tq26b41-flash-cli info firmware.hex --mode bootloader"},
        {"job",
         "Examples:\n  tq26b41-flash-cli job check line1.toml\n  tq26b41-flash-cli job register "
         "line1.toml --records postgresql://flash@db.example/line1"},
        {"list", "Example:\n  tq26b41-flash-cli list --all"},
        {"udev-rules",
         "Example:\n  tq26b41-flash-cli udev-rules | sudo tee "
         "/etc/udev/rules.d/70-tq26b41-flash.rules"},
        {"hid-caps", "Example:\n  tq26b41-flash-cli hid-caps descriptor.bin"},
        {"settings", "Example:\n  tq26b41-flash-cli settings --station S2"},
        {"completion",
         "Examples (the package installs all three):\n"
         "  source <(tq26b41-flash-cli completion bash)   (in this shell)\n"
         "  tq26b41-flash-cli completion fish > ~/.config/fish/completions/tq26b41-flash-cli.fish"},
        {"history",
         "Examples:\n"
         "  tq26b41-flash-cli history --serial 0042\n"
         "  tq26b41-flash-cli history --result fail --since 2026-12-14 --csv > failures.csv\n"
         "  tq26b41-flash-cli history --log 1234\n"
         "  tq26b41-flash-cli history --yield --command download --since 2026-12-07 "
         "--until 2026-12-13\n"
         "  tq26b41-flash-cli history --records postgresql://flash@db.example/line1 "
         "--station S2"},
    };
    // The commands that take --fault also get its notes.
    static const std::set<std::string> kDeviceCommands = {"download", "verify",  "read",
                                                          "connect",  "restart", "flash-test"};
    // The empty filter matters: with {} CLI11 returns every registered subcommand, while the
    // overload without arguments returns only those parsed from the command line, which are none
    // before parsing.
    for (CLI::App* sub : app.get_subcommands({})) {
        std::string footer;
        const auto it = kExamples.find(sub->get_name());
        if (it != kExamples.end()) footer = it->second;
        // verify gets its example, a blank line and the fault notes; list gets its example alone;
        // a device command without an example would start straight with the notes.
        if (kDeviceCommands.count(sub->get_name()) != 0)
            footer += (footer.empty() ? "" : "\n\n") + sim::FaultOptionHelp();
        // A subcommand with neither text keeps whatever footer it already had.
        if (!footer.empty()) sub->footer(footer);
    }
    // The first literal is made a std::string so that + joins text; two character pointers cannot
    // be added.
    app.footer(
        std::string("Exit status: 0 success, 1 the operation failed, 2 wrong arguments (or "
                    "several devices and no --device/--serial, an output naming an input, a wrong "
                    "settings file or job), 3 no matching "
                    "device, 4 a file or the records store could not be read or written (or a "
                    "job's numbers are all given), 5 aborted (") +
        kInterruptNames +
        "), 6 the device is in use by another program.\nEach command's --help shows "
        "an example.");
}

}  // namespace tq::cli
