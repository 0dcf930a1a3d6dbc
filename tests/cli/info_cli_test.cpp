// Runs the built tq26b41-flash-cli and make-example-firmware programs.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the built programs as a user would, through a shell, and compares exit status and output
// with the expected text. The tests first look for the program and are skipped when it was not
// built. Input comes from the bundled example files and the test HEX files, or from a HEX file
// that a test writes into a temporary folder. One test carries its result from run to run: a
// simulated chip is written by a download and then read back. Another regenerates the bundled
// example files and compares them byte for byte.
struct ProgramRun {
    int status = -1;
    std::string out;
};

/// Runs a shell command line, collecting standard output (and standard error when the line
/// redirects it there).
ProgramRun RunCommand(const std::string& command) {
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The status stays -1 when the shell could not be started, which no test here accepts.
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    // The pipe is read to its end before pclose; closing it earlier could cut off a program that
    // is still writing. The last block may be short, so only n bytes are appended.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    // pclose waits for the shell and returns a wait status, which must be decoded before it can be
    // compared with an exit code.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// An empty result means that the program is not there, and the callers then skip their test.
std::string Program(const char* name) {
    const std::string path = std::string(TQ_BIN_DIR) + "/" + name;
    return std::filesystem::exists(path) ? path : std::string();
}

// Within single quotes the shell leaves spaces and all other characters alone except a single
// quote, so the paths must not hold one.
std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// A file that does not open gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const std::string kDataDir = TQ_PROJECT_DATA_DIR;
const std::string kHexDir = std::string(TQ_TEST_DATA_DIR) + "/hex";

TEST(InfoCommand, PrintsTheConfirmationSummary) {
    const std::string cli = Program("tq26b41-flash-cli");
    if (cli.empty()) GTEST_SKIP() << "tq26b41-flash-cli is not built";
    struct Case {
        std::string file, options, out;
    };
    const std::string example = kDataDir + "/example-firmware.hex";
    const std::string info =
        "\n\n1. Descriptor: TQ26B41 Example Firmware\n2. F/W Ver: 1.00\n\nChecksum: 00F6-E59E";
    const std::string pic = kHexDir + "/pic-xc8-crlf.hex";
    const std::string avr = kHexDir + "/avr-large-objcopy-lf.hex";
    // Without --mode the output equals that of ext, while onboard adds the boot-loader warning.
    // Files without information texts leave that place blank. Bad records are reported in the
    // summary but do not change the status, which is 0 in every case.
    const Case cases[] = {
        {example, "--mode ext", "File: " + example + info + "\n"},
        {example, "", "File: " + example + info + "\n"},
        {example, "--mode onboard",
         "File: " + example + info + "\n\nAddress Overwrite BootLoader!!\n"},
        {pic, "",
         "File: " + pic + "\n\n\nChecksum: 00FE-E96A\n\nBad record in line 5!! (1 in all)\n"},
        {pic, "--mode bootloader",
         "File: " + pic + "\n\n\nChecksum: 00FE-E96A\n\nBad record in line 5!! (1 in all)\n"},
        {avr, "--mode ext",
         "File: " + avr + "\n\n\nChecksum: 00FE-E5BD\n\nBad record in line 1!! (2 in all)\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunCommand(cli + " info " + Quote(c.file) + " " + c.options);
        EXPECT_EQ(run.status, 0) << c.file << " " << c.options;
        EXPECT_EQ(run.out, c.out) << c.file << " " << c.options;
    }
}

TEST(InfoCommand, MissingFileAndBadMode) {
    const std::string cli = Program("tq26b41-flash-cli");
    if (cli.empty()) GTEST_SKIP() << "tq26b41-flash-cli is not built";
    // The order of the redirections matters: stderr is joined to the pipe first, then stdout is
    // dropped. The other way round both would be lost.
    ProgramRun run =
        RunCommand(cli + " info " + Quote(kDataDir + "/no-such-file.hex") + " 2>&1 >/dev/null");
    EXPECT_EQ(run.status, 4);
    // The reason, as download gives it, never the window's status line.
    EXPECT_EQ(run.out, "Cannot read the HEX file " + kDataDir +
                           "/no-such-file.hex: No such file or directory.\n");
    // Here stderr is dropped instead, so the empty output below shows that a refused mode prints
    // nothing on stdout.
    run = RunCommand(cli + " info " + Quote(kDataDir + "/example-firmware.hex") +
                     " --mode fast 2>/dev/null");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
}

// The example firmware with information texts that hold escape sequences: a terminal that
// printed them raw would take a new title and clear its screen.
std::string FirmwareWithEscapes(const std::filesystem::path& folder) {
    const std::vector<int> block = {0x80, 0x08, 0x08, 0x80, 1, 0x1B, ']', '0', ';', 'o',  'w', 'n',
                                    'e',  'd',  0x07, 0,    2, 0x1B, '[', '2', 'J', 0x9B, 0};
    char record[128];
    // The checksum covers the length, both address bytes and the type, which is 0 and adds
    // nothing. With 23 data bytes the sum starts at 23 + 128 + 38 = 189.
    int sum = static_cast<int>(block.size()) + 0x80 + 0x26;
    int n = std::snprintf(record, sizeof record, ":%02X802600", static_cast<int>(block.size()));
    for (const int b : block) {
        // n is the write position; each call overwrites the terminating zero of the one before.
        n += std::snprintf(record + n, sizeof record - static_cast<std::size_t>(n), "%02X", b);
        sum += b;
    }
    // An Intel HEX checksum makes all bytes of the record add up to 0 modulo 256. The sum here is
    // 0x664, so 0x100 - 0x64 gives 9C. The outer mask turns 0x100 into 00 when the low byte is
    // zero.
    std::snprintf(record + n, sizeof record - static_cast<std::size_t>(n), "%02X\n",
                  (0x100 - (sum & 0xFF)) & 0xFF);
    std::string text = ReadAll(kDataDir + "/example-firmware.hex");
    // The end-of-file record must stay last, so the new record goes in front of it. If that text
    // were not found, insert would throw std::out_of_range.
    text.insert(text.find(":00000001FF"), record);
    const std::string path = (folder / "escapes.hex").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(InfoCommand, TextsOfTheFileAreShownNeverObeyed) {
    const std::string cli = Program("tq26b41-flash-cli");
    if (cli.empty()) GTEST_SKIP() << "tq26b41-flash-cli is not built";
    const auto folder = std::filesystem::path(::testing::TempDir()) / "tq_info_escapes";
    std::filesystem::create_directories(folder);
    const std::string hex = FirmwareWithEscapes(folder);
    const std::string flash = (folder / "ext.flash").string();
    // The doubled backslashes are the visible escapes that the output must show in place of the
    // control bytes.
    const std::string texts = "1. Descriptor: \\x1B]0;owned\\x07\n2. F/W Ver: \\x1B[2J\\x9B\n";
    // The summary, the download's question, and the read-back of the chip that now holds them.
    for (const std::string& args :
         {"info " + Quote(hex),
          "download " + Quote(hex) + " --yes --no-records --simulate ext:" + Quote(flash),
          "read --no-records --simulate ext:" + Quote(flash)}) {
        // The commands run in the order of the list: read depends on the flash file that download
        // has filled. Both streams are collected, so the checks for raw bytes below cover stderr
        // too.
        const ProgramRun run = RunCommand(cli + " " + args + " 2>&1");
        EXPECT_EQ(run.status, 0) << args << "\n" << run.out;
        EXPECT_NE(run.out.find(texts), std::string::npos) << args << "\n" << run.out;
        EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << args;
        EXPECT_EQ(run.out.find('\x07'), std::string::npos) << args;
    }
    std::filesystem::remove_all(folder);
}

TEST(ExampleFirmwareGenerator, ReproducesTheBundledFiles) {
    const std::string generator = Program("make-example-firmware");
    if (generator.empty()) GTEST_SKIP() << "make-example-firmware is not built";
    const auto folder = std::filesystem::path(::testing::TempDir()) / "tq_example_firmware";
    std::filesystem::create_directories(folder);
    // The option carries its own leading space because it is appended directly to the command
    // line.
    for (const std::string options : {"", " --no-vectors"}) {
        const std::string name =
            options.empty() ? "example-firmware.hex" : "example-firmware-bootloader.hex";
        const std::string out = (folder / name).string();
        // ASSERT stops here when the generator fails, so its file is not compared at all.
        ASSERT_EQ(RunCommand(generator + " " + Quote(out) + options).status, 0);
        EXPECT_EQ(ReadAll(out), ReadAll(kDataDir + "/" + name)) << name;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
