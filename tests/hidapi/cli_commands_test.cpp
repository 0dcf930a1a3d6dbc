// The real-hardware commands of tq26b41-flash-cli, run as the program.  The hid-caps numbers
// for the descriptors recorded from real devices were worked out by hand from their items.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr
};

RunResult RunCli(const std::string& args) {
    const std::string command =
        std::string("\"") + TQ_BIN_DIR + "/tq26b41-flash-cli\" " + args + " 2>&1";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
    const int wait = pclose(pipe);
    result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return result;
}

std::string Descriptor(const std::string& name) {
    return std::string("\"") + TQ_FIXTURES_DIR + "/hid-descriptors/" + name + "\"";
}

TEST(HidCapsCommand, PrintsLengthsAndValueCapabilitiesOfRecordedDescriptors) {
    struct Case {
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        // No report ids (the id byte is counted all the same).  Input: 8 modifier bits, a
        // reserved byte, 6 key bytes = 8 bytes.  Output: 3 LED bits + 5 padding = 1 byte.
        // Bits and arrays only, so no value capability.
        {"01-keyboard-cherry-046a-0011.bin",
         "Input: 9 bytes\n"
         "Output: 2 bytes\n"
         "Feature: 0 bytes\n"},
        // Report 1: eight 16-bit axes (16 bytes), 128 button bits (16), a 16-bit hat (2) and
        // 29 constant bytes = 63.  Output report 88: 63 bytes; feature report 89: 128 bytes.
        // Value capabilities: the eight axes (the fourth on usage page 0) and the hat.
        {"06-joystick-raptor-mach2-11c0-5606.bin",
         "Input: 64 bytes\n"
         "Output: 64 bytes\n"
         "Feature: 129 bytes\n"
         "Input value: report id 1, usage page 0x0001\n"
         "Input value: report id 1, usage page 0x0001\n"
         "Input value: report id 1, usage page 0x0001\n"
         "Input value: report id 1, usage page 0x0000\n"
         "Input value: report id 1, usage page 0x0001\n"
         "Input value: report id 1, usage page 0x0001\n"
         "Input value: report id 1, usage page 0x0001\n"
         "Input value: report id 1, usage page 0x0001\n"
         "Input value: report id 1, usage page 0x0001\n"
         "Output value: report id 88, usage page 0x0001\n"
         "Feature value: report id 89, usage page 0x0001\n"},
        // Report 3 carries 32 bytes each way; reports 0x14, 0x15 (a 16-bit value), 0x19,
        // 0x1A and 0x1F are 1 or 2 bytes; the feature report 0x1B has 16 one-bit fields.
        {"08-vendor-plantronics-bw3220-047f-c056-ffa0.bin",
         "Input: 33 bytes\n"
         "Output: 33 bytes\n"
         "Feature: 3 bytes\n"
         "Input value: report id 3, usage page 0xFFA0\n"
         "Input value: report id 21, usage page 0xFFA0\n"
         "Output value: report id 3, usage page 0xFFA0\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunCli("hid-caps " + Descriptor(c.file));
        EXPECT_EQ(run.status, 0) << c.file;
        EXPECT_EQ(run.output, c.expected) << c.file;
    }
}

TEST(HidCapsCommand, ShowsEachTopLevelCollectionOfADescriptorWithSeveral) {
    const RunResult run =
        RunCli("hid-caps " + Descriptor("02-mouse-logitech-m557-bt-046d-b010.bin"));
    EXPECT_EQ(run.status, 0);
    // The whole descriptor first: the longest report, 19 bytes of report 0x11, each way.
    EXPECT_THAT(run.output, ::testing::StartsWith("Input: 20 bytes\nOutput: 20 bytes\n"));
    // The mouse: 8 button bits, X and Y of 12 bits, wheel and pan of 8 (report 2).
    EXPECT_THAT(run.output, HasSubstr("Collection 1: usage page 0x0001, usage 0x0002\n"
                                      "  Input: 7 bytes\n"
                                      "  Output: 0 bytes\n"));
    // The vendor collection of report 0x10: 6 bytes each way.
    EXPECT_THAT(run.output, HasSubstr("Collection 3: usage page 0xFF00, usage 0x0001\n"
                                      "  Input: 7 bytes\n"
                                      "  Output: 7 bytes\n"
                                      "  Feature: 0 bytes\n"
                                      "Collection 4:"));
}

TEST(HidCapsCommand, ABrokenDescriptorIsAnErrorWithItsReason) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "tq_hid_caps_truncated.bin";
    {
        std::ofstream out(file, std::ios::binary);
        out.write("\x05\x01\x26\xFF", 4);  // Logical Maximum with one of its two bytes
    }
    const RunResult run = RunCli("hid-caps \"" + file.string() + "\"");
    std::filesystem::remove(file);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, HasSubstr("not a usable report descriptor"));
    EXPECT_THAT(run.output, HasSubstr(file.filename().string()));
    EXPECT_THAT(run.output, Not(HasSubstr("Input:")));
}

TEST(HidCapsCommand, AMissingFileIsAFileError) {
    const RunResult run = RunCli("hid-caps no-such-descriptor.bin");
    EXPECT_EQ(run.status, 4);
    EXPECT_THAT(run.output, HasSubstr("cannot open no-such-descriptor.bin"));
}

TEST(UdevRulesCommand, PrintsTheCommittedRulesFile) {
    std::ifstream in(std::string(TQ_PACKAGING_DIR) + "/70-tq26b41-flash.rules", std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
    const RunResult run = RunCli("udev-rules");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, committed);
}

TEST(DeviceCommands, AMissingDeviceListIsAFileError) {
    for (const char* command :
         {"list --devices no-such-list.toml", "udev-rules --devices no-such-list.toml"}) {
        const RunResult run = RunCli(command);
        EXPECT_EQ(run.status, 4) << command;
        EXPECT_THAT(run.output, HasSubstr("no-such-list.toml")) << command;
    }
}

}  // namespace
