// read [-o OUT.hex]: the Read command, optionally saving the read-back region as Intel HEX.

#include <algorithm>
#include <memory>

#include "app/reporting.h"
#include "cli/command.h"
#include "cli/device_command.h"
#include "image/hex_loader.h"
#include "image/hex_writer.h"
#include "image/image.h"

namespace tq::cli {
namespace {

// What the chip holds: the read shows the calibration block as erased when it is the block
// read at init (so its checksum compares with the downloaded file), but a saved copy keeps it,
// the one part of the chip that no firmware file can give back.
Image SavedImage(const AppState& st, int mode) {
    Image image = st.ReadBackImage;
    const auto block = image.begin() + kCpInfoAddress;
    if (mode == ExtDownload && st.CpInfoValid &&
        std::all_of(block, block + st.CpInfo.size(), [](std::uint8_t b) { return b == 0xFF; }))
        std::copy(st.CpInfo.begin(), st.CpInfo.end(), block);
    return image;
}

// Saves the region the Read command covered, as the chip holds it.
int SaveReadBack(const std::string& path, Session& session, TerminalPanel& panel,
                 const CommandResult& result, int code) {
    if (!result.succeeded()) {
        panel.printNote("Nothing saved to " + path + ": the read did not complete.", Colour::Red);
        return code;
    }
    const Region& region = session.state.FlashRegion;
    std::string error;
    if (!WriteHexFile(path, SavedImage(session.state, session.state.Mode),
                      static_cast<std::uint16_t>(region.startAddress),
                      static_cast<std::uint32_t>(region.length), &error)) {
        panel.printNote(error, Colour::Red);
        return kExitFile;
    }
    panel.printNote(
        Format("Saved %04X ~ %04X to %s", static_cast<unsigned>(region.startAddress),
               static_cast<unsigned>(region.startAddress + region.length - 1), path.c_str()),
        Colour::Blue);
    // The file's own checksum, as info shows it; it differs from the read's where the file
    // keeps the calibration block.
    Image saved;
    const HexLoadResult load = ReadHexFile(path, saved);
    if (load.opened) {
        const std::uint32_t read =
            ReadBackChecksum(session.state.ReadBackImage, session.state.Mode);
        std::string line = "Checksum of " + path + ": " + FormatChecksum(load.checksum);
        if (load.checksum != read)
            line += " (it includes the calibration block FFC4 ~ FFCF, which the read's " +
                    FormatChecksum(read) + " leaves out)";
        panel.printNote(line, Colour::Blue);
    }
    return code;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<DeviceOptions>();
    auto out = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "read", "Read the flash back and show its information texts and checksum");
    cmd->add_option("-o,--output", *out, "Save the read-back region to this Intel HEX file");
    // A read only initialises the chip before it reads: nothing to write or compare.
    AddDeviceOptions(*cmd, *options, FlashOptionSet::Init);
    cmd->callback([&run, options, out] {
        run = [options, out] {
            if (out->empty()) return RunDeviceCommand(*options, RunRead);
            options->readOutput = *out;  // checked against the other files before the run
            return RunDeviceCommand(
                *options, RunRead,
                [out](Session& s, TerminalPanel& panel, const CommandResult& result, int code) {
                    return SaveReadBack(*out, s, panel, result, code);
                });
        };
    });
});

}  // namespace
}  // namespace tq::cli
