#pragma once
// The command line of the window: one optional HEX file (the default file) or a production
// job, and the choice of a simulated device.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulate_option.h"

namespace tq::gui {

struct GuiOptions {
    std::vector<std::string> arguments;  ///< positional arguments; exactly one is the default file
    /// --simulate MODE[:FLASHFILE]: one simulated device of that mode instead of real devices.
    std::optional<sim::SimulateOption> simulate;
    std::string simulateText;  ///< --simulate's value as given ("" without it)
    /// --count N: with --simulate, N simulated devices (SIM1..SIMn), the station's slots.
    int count = 1;
    /// --job JOB: the production job every Download runs ("" for none); it names the firmware,
    /// so it comes without a positional file.
    std::string jobFile;
    /// --station: the file runs as a station (a board in each slot as it is seated); a job
    /// always does.
    bool station = false;
};

struct ParsedGuiOptions {
    GuiOptions options;
    std::string error;     ///< set when the command line is wrong
    bool exitNow = false;  ///< --help or --version was answered
};

/// Parses the arguments that Qt left (the program name first).
ParsedGuiOptions ParseGuiOptions(const QStringList& arguments);

/// A file's name as the core takes it (UTF-8, platform/arguments.h): on POSIX the bytes the
/// system names it by; on Windows UTF-8, never the code page's (which cannot spell every name).
std::string FileNameOf(const QString& name);

}  // namespace tq::gui
