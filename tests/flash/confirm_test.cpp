/*
 * Builds small Intel HEX files in a temporary folder and checks what the operator is told about
 * them before a download. The record helpers produce the file text, a recording panel captures
 * alarms, questions and results, and a queue of prepared answers stands in for the operator. The
 * tests go from the summary text and its warnings, through the question asked at Download, to the
 * choice of a default file at start-up. The last two share session state: accepting a default file
 * stores the warnings already seen, and the later Download question is compared with them.
 */
#include "flash/confirm.h"

#include <gtest/gtest.h>

#include "app/queue_pump.h"
#include "app/reporting.h"
#include "flash/default_file.h"
#include "image/hex_loader.h"
#include "image/image.h"
#include "support/recording_panel.h"
#include "support/temp_file.h"

namespace tq {
namespace {

/// A record line with its checksum.
std::string Record(std::uint16_t address, std::uint8_t type,
                   const std::vector<std::uint8_t>& data) {
    // The header holds byte count, 16-bit address and type, and the sum below covers the same
    // fields byte by byte, so the two must change together. Example: Record(0x8000, 0, {0x12})
    // gives ":0180000012" with sum 0x01 + 0x80 + 0x12 = 0x93.
    std::string line = Format(":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    unsigned sum = data.size() + (address >> 8) + (address & 0xFF) + type;
    for (auto b : data) {
        line += Format("%02X", b);
        sum += b;
    }
    // The checksum is the two's complement of the sum's low byte: 0x93 gives 0x6D. The outer mask
    // matters when that low byte is 0, where 0x100 would otherwise print as three digits.
    return line + Format("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

// The same line as Record(0, 1, {}) would build: no data, type 1, checksum 0x100 - 1 = 0xFF.
const std::string kEnd = ":00000001FF\n";

/// Information block at 0x8026: signature, descriptor "ABC", version "1.00".
std::string InfoRecord() {
    // Fifteen bytes, 0x8026 to 0x8034. After the four signature bytes, each text is a tag (1 or
    // 2), its characters and a terminating zero.
    return Record(0x8026, 0,
                  {0x80, 0x08, 0x08, 0x80, 1, 'A', 'B', 'C', 0, 2, '1', '.', '0', '0', 0});
}

// Members are initialised in declaration order, so the panel and the pump must stay above the
// session that is built from them.
struct Fixture {
    test::RecordingPanel panel;
    QueuePump pump;
    Session s{panel, pump};
    test::TempFolder folder;
};

// One row of the warning table: a mode, a check setting and a file, with the exact text and alarm
// count they must produce.
struct SummaryCase {
    const char* name;
    DownloadMode mode;
    bool bootLoaderCheck;
    // Records without the end-of-file record; the test appends it to each row.
    std::string hex;
    std::string warnings;  ///< what follows the checksum line
    int alarms;
};

// The warning for a single byte, so a row repeats it once per byte expected to be reported. The
// text is compared character by character with the summary.
std::string Cp() {
    return "\n\nCP Paremeter(FFC4 ~ FFCF) Overwrite!!";
}

// Rows join the warnings in the order the summary must list them: damaged records, missing end
// record, then those of the mode. Every warning starts with a blank line of its own, which is why
// the strings can simply be added together.
std::vector<SummaryCase> SummaryCases() {
    // Covers 0xFFE0 to 0xFFFF, so rows containing it get no vector warning.
    const std::string vectors = Record(0xFFE0, 0, std::vector<std::uint8_t>(32, 0x80));
    // The twelve bytes at 0xFFC4 to 0xFFCF are present but hold 0xFF, and the "ext clean" row
    // shows that this raises no CP warning. In the "ext three CP bytes" row, likewise, four bytes
    // are stored but the 0xFF among them is not counted, leaving three.
    const std::string full = Record(0xFFC0, 0, std::vector<std::uint8_t>(4, 0xFF)) +
                             Record(0xFFC4, 0, std::vector<std::uint8_t>(12, 0xFF)) + vectors;
    const std::string vec = "\n\nInterrupt Vector no value!!";
    const std::string bl = "\n\nAddress Overwrite BootLoader!!";
    const std::string bad1 = "\n\nBad record in line 1!! (1 in all)";
    return {
        {"ext clean", ExtDownload, true, full, "", 0},
        {"ext without vectors", ExtDownload, true, Record(0x8000, 0, {1}), vec, 1},
        // Only the record's start counts: 48 bytes from 0xFFD0 reach 0xFFFF yet warn, and
        // the CP bytes are not examined then.
        {"ext record from FFD0", ExtDownload, true,
         Record(0xFFD0, 0, std::vector<std::uint8_t>(48, 0)), vec, 1},
        {"ext three CP bytes", ExtDownload, true, vectors + Record(0xFFC5, 0, {0, 0xFF, 1, 2}),
         Cp() + Cp() + Cp(), 3},
        {"ext twelve CP bytes", ExtDownload, false,
         vectors + Record(0xFFC4, 0, std::vector<std::uint8_t>(12, 0x55)),
         Cp() + Cp() + Cp() + Cp() + Cp() + Cp() + Cp() + Cp() + Cp() + Cp() + Cp() + Cp(), 12},
        {"bootloader F3F0 runs to F3FF", BootLoader, true,
         Record(0xF3F0, 0, std::vector<std::uint8_t>(16, 0)), "", 0},
        {"bootloader F400", BootLoader, true, Record(0xF400, 0, {0}), bl, 1},
        {"onboard F400", OnBoard, true, Record(0xF400, 0, {0}), bl, 1},
        {"onboard check off", OnBoard, false, Record(0xF400, 0, {0}), "", 0},
        {"no mode, check on", NoMode, true, Record(0xF400, 0, {0}), bl, 1},
        {"no mode at start-up never warns", NoMode, false,
         Record(0xF400, 0, {0}) + Record(0xFFC4, 0, {0}), "", 0},
        // Damaged records are reported in every mode, before the mode warnings.
        {"start-up, bad record", NoMode, false, ":0180000012\n", bad1, 1},
        {"ext, bad and checksum errors", ExtDownload, true,
         ":0180000012\n:01800100120000\n:018002001200\n\n:018003001200\n",
         "\n\nBad record in line 1!! (2 in all)\n\nRecord checksum error in line 3!! (2 in all)" +
             vec,
         3},
        {"bootloader, checksum error", BootLoader, true, ":01F40000120000\n:01F400001200\n",
         "\n\nBad record in line 1!! (1 in all)\n\nRecord checksum error in line 2!! (1 in all)" +
             bl,
         3},
        // A line that ends the load before the end record: the file may be cut short.
        {"no end-of-file record", ExtDownload, true, full + ":0000000000\n",
         "\n\nNo end-of-file record!!", 1},
        {"start-up, bad record and no end record", NoMode, false, ":0180000012\n:0000000000\n",
         bad1 + "\n\nNo end-of-file record!!", 2},
        // ImageEnd 0x9000 ends the region: data above it (below the boot loader) is not
        // programmed, and said so from its first address.
        {"bootloader data past ImageEnd", BootLoader, true,
         Record(0x8004, 0, {0x00, 0x90}) + Record(0x9000, 0, {1}) + Record(0x9101, 0, {2, 3}),
         "\n\nData from 9101 past ImageEnd (9000) not programmed!!", 1},
        {"onboard data up to ImageEnd", OnBoard, true,
         Record(0x8004, 0, {0x00, 0x90}) + Record(0x9000, 0, {1}), "", 0},
        {"onboard data at the boot loader only", OnBoard, true,
         Record(0x8004, 0, {0x00, 0x90}) + Record(0xF400, 0, {1}), bl, 1},
        {"onboard ImageEnd out of range covers everything", OnBoard, true,
         Record(0x8004, 0, {0xFF, 0xFF}) + Record(0x9101, 0, {2}), "", 0},
    };
}

TEST(BuildDownloadSummary, WarningsPerModeWithOneAlarmEach) {
    for (const auto& c : SummaryCases()) {
        // A new fixture for each row, so alarms and questions of one row can't leak into the next.
        Fixture f;
        f.s.state.Mode = c.mode;
        // Since the end record is always appended, the missing-end warning can appear only where
        // an earlier line, such as ":0000000000", stops the load before it.
        const auto file = f.folder.write("f.hex", c.hex + kEnd);
        const auto summary = BuildDownloadSummary(f.s, file, c.bootLoaderCheck);
        ASSERT_TRUE(summary) << c.name;
        // Without an information block nothing stands between the second and third line break,
        // hence the two empty lines. The checksum is taken from the summary itself, so this test
        // pins its place and format; its value is checked in other tests below.
        const std::string head =
            "File: " + file + "\n\n\nChecksum: " + FormatChecksum(summary->checksum);
        EXPECT_EQ(summary->text, head + c.warnings) << c.name;
        EXPECT_EQ(f.panel.alarms, c.alarms) << c.name;
        EXPECT_EQ(static_cast<int>(summary->warnings.size()), c.alarms) << c.name;
        EXPECT_EQ(summary->icon, c.alarms ? MessageIcon::Warning : MessageIcon::Question) << c.name;
        // Building the summary must not ask anything; the question belongs to AskToDownload.
        EXPECT_TRUE(f.panel.questions.empty()) << c.name;
    }
}

TEST(BuildDownloadSummary, AJobsBoardGetsTheCheckedBytesAndItsOwnNumber) {
    Fixture f;
    f.s.state.Mode = ExtDownload;
    const std::string checked = InfoRecord() + Record(0xFFE0, 0, std::vector<std::uint8_t>(32, 1));
    // The file changed after the job checked it: the checked bytes are the ones programmed.
    const auto file = f.folder.write("f.hex", Record(0x9000, 0, {7}) + kEnd);
    const std::string text = checked + kEnd;
    // 1234 is 0x04D2, stored low byte first as 0xD2, 0x04 at 0x9100 and 0x9101.
    const CommandOptions::SerialNumber serial{1234, 0x9100, {0xD2, 0x04}, "run-1"};
    const auto summary =
        BuildDownloadSummary(f.s, file, true, nullptr, JobInput{&text, "line-7", &serial, {}});
    ASSERT_TRUE(summary);
    // The file on disk would have put 7 here, so 0xFF proves that the job's text was loaded
    // instead.
    EXPECT_EQ(f.s.state.FileImage[0x9000], 0xFF);
    EXPECT_EQ(f.s.state.FileImage[0x9100], 0xD2);
    EXPECT_EQ(f.s.state.FileImage[0x9101], 0x04);
    // The file's checksum is of the file alone; the one with the number is of what is written.
    Image plain;
    // Loading the same text without the number gives the reference for the file's own checksum.
    // The number replaces two 0xFF bytes (510) by 0xD2 + 0x04 (214), so the checksum with it is
    // 296 lower.
    LoadHexData(text, plain);
    EXPECT_EQ(summary->checksum, ImageChecksum(plain));
    ASSERT_TRUE(summary->serialChecksum);
    EXPECT_EQ(*summary->serialChecksum, ImageChecksum(f.s.state.FileImage));
    EXPECT_NE(*summary->serialChecksum, summary->checksum);
    // Finding the text at position 0 means that the summary starts with it: the job line comes
    // before the file line.
    EXPECT_EQ(summary->text.rfind("Job: line-7\nFile: " + file + "\n", 0), 0u) << summary->text;
    EXPECT_NE(summary->text.find("\nSerial number: 1234 at 9100\nChecksum with it: " +
                                 FormatChecksum(*summary->serialChecksum)),
              std::string::npos)
        << summary->text;
}

TEST(BuildDownloadSummary, AFileThatStoresNothingIsRefused) {
    // An empty file, an end record alone, the same after a UTF-8 byte order mark, and binary bytes
    // all store nothing. In the last text a valid record follows a junk first line and must still
    // not be loaded, unlike the damaged ":" records above, which are only warned about.
    for (const std::string& text : {std::string(), kEnd, std::string("\xEF\xBB\xBF") + kEnd,
                                    std::string(300, '\xA5'), "junk\n" + Record(0x8000, 0, {1})}) {
        Fixture f;
        f.s.state.Mode = ExtDownload;
        const auto file = f.folder.write("nothing.hex", text);
        FileRefusal refusal;
        EXPECT_FALSE(BuildDownloadSummary(f.s, file, true, &refusal));
        // The reason goes both to the caller's refusal and to the panel's result, with no alarm.
        EXPECT_EQ(refusal.problem, "No data in " + file);
        EXPECT_EQ(f.panel.lastResult(), "No data in " + file);
        EXPECT_EQ(f.panel.alarms, 0);
    }
}

TEST(BuildDownloadSummary, InformationLinesAndChecksum) {
    Fixture f;
    const auto file = f.folder.write("info.hex", InfoRecord() + kEnd);
    const auto summary = BuildDownloadSummary(f.s, file, false);
    ASSERT_TRUE(summary);
    // 15 bytes replace 0xFF: 0xFF0000 - 15 * 0xFF + their sum (0x80+8+8+0x80+1+'A'+'B'+'C'+2+
    // '1'+'.'+'0'+'0').
    const std::uint32_t sum = 0x80 + 8 + 8 + 0x80 + 1 + 'A' + 'B' + 'C' + 2 + '1' + '.' + '0' + '0';
    EXPECT_EQ(summary->checksum, 0xFF0000U - 15 * 0xFF + sum);
    EXPECT_EQ(summary->text, "File: " + file +
                                 "\n\n1. Descriptor: ABC\n2. F/W Ver: 1.00\n\nChecksum: " +
                                 FormatChecksum(summary->checksum));
}

TEST(AskToDownload, AsksWithTheSummaryAndKeepsTheChecksumWhateverTheAnswer) {
    for (const bool answer : {true, false}) {
        Fixture f;
        f.s.state.Mode = ExtDownload;
        // One answer is queued; the second call at the end of the loop finds the queue empty,
        // which the panel treats as No.
        f.panel.answers = {answer};
        const auto file = f.folder.write("a.hex", Record(0x8000, 0, {0x12}) + kEnd);
        const Confirmation asked = AskToDownload(f.s, file, true);
        EXPECT_EQ(asked.confirmed, answer);
        ASSERT_TRUE(asked.summary);
        // A blank image sums to 0xFF0000 (65536 bytes of 0xFF). One 0xFF became 0x12, so the sum
        // drops by 0xED to 0xFEFF13.
        EXPECT_EQ(asked.summary->checksum, 0xFEFF13U);
        ASSERT_EQ(f.panel.questions.size(), 1U);
        EXPECT_EQ(f.panel.questions[0].caption, "Download?");
        EXPECT_EQ(f.panel.questions[0].icon, MessageIcon::Warning);
        // The vector warning sets the warning icon, yet Yes remains the default because this call
        // passes no list of warnings accepted earlier.
        EXPECT_TRUE(f.panel.questions[0].yesIsDefault);  // a file just chosen: as ever
        EXPECT_EQ(f.panel.questions[0].text,
                  "File: " + file + "\n\n\nChecksum: 00FE-FF13\n\nInterrupt Vector no value!!");
        EXPECT_EQ(f.s.state.FileImage[0x8000], 0x12);
        EXPECT_FALSE(AskToDownload(f.s, file, true).confirmed);  // no answer left: No
    }
}

TEST(AskToDownload, MissingFileAsksNothing) {
    Fixture f;
    const Confirmation asked = AskToDownload(f.s, (f.folder.path() / "none.hex").string(), true);
    EXPECT_FALSE(asked.confirmed);
    // No summary at all, so callers must test it before use, even though a declined question does
    // leave one.
    EXPECT_FALSE(asked.summary);
    EXPECT_TRUE(f.panel.questions.empty());
    EXPECT_EQ(f.panel.alarms, 0);
    EXPECT_EQ(f.panel.lastResult(), "File not found!");
}

// The default file is accepted at start-up, before any mode exists; at Download in
// EXT-Download a warning its start-up summary did not show makes No the default.
TEST(AskToDownload, WarningsNotAcceptedAtStartUpMakeNoTheDefault) {
    const std::string vectors = Record(0xFFE0, 0, std::vector<std::uint8_t>(32, 0x80));
    struct Case {
        const char* name;
        std::string hex;
        bool yesIsDefault;
    } const cases[] = {
        {"no vectors: a warning of the mode", Record(0x8000, 0, {0x12}) + kEnd, false},
        {"damaged, its warning seen at start-up", ":0180000012\n" + vectors + kEnd, true},
        {"damaged, and a warning of the mode", ":0180000012\n" + Record(0x8000, 0, {1}) + kEnd,
         false},
        {"nothing to warn of", vectors + kEnd, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The first answer accepts the file at start-up, the second declines the Download
        // question.
        f.panel.answers = {true, false};
        const auto file = f.folder.write("d.hex", c.hex);
        OfferDefaultFile(f.s, {file});
        ASSERT_EQ(f.s.state.DefaultFileName, file) << c.name;
        // Set only after the file was accepted, so the stored warnings can't contain any that
        // depend on EXT-Download.
        f.s.state.Mode = ExtDownload;
        // The stored warnings go along for comparison. A damaged record reported at start-up is
        // known and leaves Yes as the default; one new warning, such as missing vectors, is enough
        // to turn it to No.
        const Confirmation asked =
            AskToDownload(f.s, file, true, {}, {"Download?", &f.s.state.DefaultFileWarnings});
        EXPECT_FALSE(asked.confirmed) << c.name;
        ASSERT_EQ(f.panel.questions.size(), 2U) << c.name;
        EXPECT_EQ(f.panel.questions[1].caption, "Download?") << c.name;
        EXPECT_EQ(f.panel.questions[1].yesIsDefault, c.yesIsDefault) << c.name;
    }
}

TEST(OfferDefaultFile, ExactlyOneAcceptedArgumentBecomesTheDefault) {
    struct Case {
        int arguments;
        bool exists, answer, accepted;
    };
    const Case cases[] = {{1, true, true, true},
                          {1, true, false, false},
                          {1, false, true, false},
                          {0, true, true, false},
                          {2, true, true, false}};
    for (const auto& c : cases) {
        Fixture f;
        // An old name must be cleared by every refused offer, not just left alone.
        f.s.state.DefaultFileName = "stale";
        f.panel.answers = {c.answer};
        // The record stores 0xFF at 0x8000, so the checksum equals that of a blank image,
        // 00FF-0000. The file still counts as having data and is offered.
        const std::string file = c.exists ? f.folder.write("d.hex", ":01800000FF80\n" + kEnd)
                                          : (f.folder.path() / "gone.hex").string();
        // The same path is repeated, so with two arguments it is their number that causes the
        // refusal, not a bad file.
        std::vector<std::string> args(static_cast<std::size_t>(c.arguments), file);
        OfferDefaultFile(f.s, args);
        EXPECT_EQ(f.s.state.DefaultFileName, c.accepted ? file : "")
            << c.arguments << c.exists << c.answer;
        if (c.accepted) {
            EXPECT_EQ(f.panel.text(Control::PanelDefaultFileName),
                      "File: " + file + "\nChecksum: 00FF-0000");
            EXPECT_TRUE(f.panel.visible.at(Control::PanelDefaultFileName));
            ASSERT_EQ(f.panel.questions.size(), 1U);
            EXPECT_EQ(f.panel.questions[0].icon, MessageIcon::Question);
            EXPECT_EQ(f.panel.questions[0].caption, "Use as the default file?");
            EXPECT_TRUE(f.panel.questions[0].yesIsDefault);
        } else {
            EXPECT_FALSE(f.panel.visible.count(Control::PanelDefaultFileName));
            // A question appears only for a single existing file; the other refusals come before
            // anyone is asked.
            EXPECT_EQ(f.panel.questions.size(), c.arguments == 1 && c.exists ? 1U : 0U);
        }
    }
}

TEST(OfferDefaultFile, DamagedFileWarnsAtStartUpToo) {
    Fixture f;
    f.panel.answers = {true};
    const auto file = f.folder.write("bad.hex", ":0180000012\n" + Record(0xF400, 0, {0}) + kEnd);
    OfferDefaultFile(f.s, {file});
    ASSERT_EQ(f.panel.questions.size(), 1U);
    EXPECT_EQ(f.panel.questions[0].icon, MessageIcon::Warning);
    EXPECT_EQ(f.panel.alarms, 1);  // the boot-loader check is off at start-up
    EXPECT_EQ(f.s.state.DefaultFileName, file);
    // Warnings are stored as bare text, without the blank line that precedes them in the summary.
    EXPECT_EQ(f.s.state.DefaultFileWarnings,
              std::vector<std::string>{"Bad record in line 1!! (1 in all)"});
}

}  // namespace
}  // namespace tq
