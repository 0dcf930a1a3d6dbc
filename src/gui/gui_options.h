#pragma once
// The command line of the window: one optional HEX file (the default file) and the choice of
// a simulated device.

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "app/state.h"

namespace tq::gui {

/// --simulate MODE[:FLASHFILE]: one simulated device of that mode, its flash preloaded from
/// the HEX file when one is named.
struct SimulateOption {
    DownloadMode mode = ExtDownload;
    std::string flashFile;
};

struct GuiOptions {
    std::vector<std::string> arguments;  ///< positional arguments; exactly one is the default file
    std::optional<SimulateOption> simulate;
};

struct ParsedGuiOptions {
    GuiOptions options;
    std::string error;     ///< set when the command line is wrong
    bool exitNow = false;  ///< --help or --version was answered
};

/// Parses the arguments that Qt left (the program name first).
ParsedGuiOptions ParseGuiOptions(const QStringList& arguments);

/// Parses the value of --simulate ("ext", "bootloader:fw.hex", ...).
std::optional<SimulateOption> ParseSimulateOption(const std::string& value, std::string& error);

}  // namespace tq::gui
