// tq26b41-flash-cli hid-caps FILE: what the tool derives from a report descriptor saved in a
// file (for checking a device's descriptor before it is added to the device list).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "hid/descriptor_parser.h"

namespace tq::cli {
namespace {

// A report descriptor's length is a 16-bit field of the HID class descriptor.
constexpr std::size_t kMaxDescriptorLength = 0xFFFF;

void PrintValueCaps(const char* type, const std::vector<hid::ValueCap>& caps) {
    for (const hid::ValueCap& cap : caps) {
        std::printf("%s value: report id %u, usage page 0x%04X\n", type, unsigned{cap.reportId},
                    unsigned{cap.usagePage});
    }
}

int RunHidCaps(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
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
    const hid::Capabilities& caps = result.caps;
    std::printf("Input: %u bytes\n", unsigned{caps.inputReportByteLength});
    std::printf("Output: %u bytes\n", unsigned{caps.outputReportByteLength});
    std::printf("Feature: %u bytes\n", unsigned{caps.featureReportByteLength});
    PrintValueCaps("Input", caps.inputValueCaps);
    PrintValueCaps("Output", caps.outputValueCaps);
    PrintValueCaps("Feature", caps.featureValueCaps);
    return kExitOk;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    CLI::App* cmd = app.add_subcommand(
        "hid-caps", "Show the report lengths and value capabilities of a HID report descriptor");
    auto file = std::make_shared<std::string>();
    cmd->add_option("FILE", *file, "The raw report descriptor bytes")->required();
    cmd->callback([&run, file] { run = [file] { return RunHidCaps(*file); }; });
});

}  // namespace
}  // namespace tq::cli
