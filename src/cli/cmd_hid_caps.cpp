// tq26b41-flash-cli hid-caps FILE: what the tool derives from a report descriptor saved in a
// file (for checking a device's descriptor before it is added to the device list): the whole
// descriptor, then each top-level collection when there are several.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "hid/descriptor_parser.h"
#include "platform/arguments.h"

namespace tq::cli {
namespace {

// A report descriptor's length is a 16-bit field of the HID class descriptor.
constexpr std::size_t kMaxDescriptorLength = 0xFFFF;

void PrintValueCaps(const char* indent, const char* type, const std::vector<hid::ValueCap>& caps) {
    for (const hid::ValueCap& cap : caps) {
        std::printf("%s%s value: report id %u, usage page 0x%04X\n", indent, type,
                    unsigned{cap.reportId}, unsigned{cap.usagePage});
    }
}

void PrintCaps(const char* indent, const hid::Capabilities& caps) {
    std::printf("%sInput: %u bytes\n", indent, unsigned{caps.inputReportByteLength});
    std::printf("%sOutput: %u bytes\n", indent, unsigned{caps.outputReportByteLength});
    std::printf("%sFeature: %u bytes\n", indent, unsigned{caps.featureReportByteLength});
    PrintValueCaps(indent, "Input", caps.inputValueCaps);
    PrintValueCaps(indent, "Output", caps.outputValueCaps);
    PrintValueCaps(indent, "Feature", caps.featureValueCaps);
}

int RunHidCaps(const std::string& file) {
    std::ifstream in(PathOfUtf8(file), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "hid-caps: cannot open %s\n", file.c_str());
        return kExitFile;
    }
    std::vector<std::uint8_t> bytes;
    char c;
    while (in.get(c)) {
        if (bytes.size() == kMaxDescriptorLength) {
            std::fprintf(stderr, "hid-caps: %s: longer than %zu bytes, not a report descriptor\n",
                         file.c_str(), kMaxDescriptorLength);
            return kExitFailed;
        }
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    if (in.bad()) {
        std::fprintf(stderr, "hid-caps: cannot read %s\n", file.c_str());
        return kExitFile;
    }
    const hid::ParseResult result = hid::ParseReportDescriptor(bytes);
    if (!result.error.empty()) {
        std::fprintf(stderr, "hid-caps: %s: not a usable report descriptor: %s\n", file.c_str(),
                     result.error.c_str());
        return kExitFailed;
    }
    PrintCaps("", result.caps);
    // Each top-level collection is judged on its own when a device is matched to the list.
    if (result.collections.size() > 1) {
        for (std::size_t i = 0; i < result.collections.size(); ++i) {
            const hid::Collection& c = result.collections[i];
            std::printf("Collection %zu: usage page 0x%04X, usage 0x%04X\n", i + 1,
                        unsigned{c.usagePage}, unsigned{c.usage});
            PrintCaps("  ", c.capabilities);
        }
    }
    return kExitOk;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    CLI::App* cmd = app.add_subcommand(
        "hid-caps",
        "Show the report lengths and value capabilities of a HID report descriptor, and of each "
        "of its top-level collections");
    auto file = std::make_shared<std::string>();
    cmd->add_option("FILE", *file, "The raw report descriptor bytes")->required();
    cmd->callback([&run, file] { run = [file] { return RunHidCaps(*file); }; });
});

}  // namespace
}  // namespace tq::cli
