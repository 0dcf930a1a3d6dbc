/*
 * Checks the reading of the TOML device list: the list in the project's data folder, row order,
 * the wording of errors, text encoding, unreadable paths and duplicate ids. Most texts are put
 * together from kHead, which supplies the two rows that must come first, and a third row made from
 * kGoodFields, complete or with one field spoilt. This way the row under test is row 3 and a
 * failure has a single cause.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "link/device_table.h"
#include "support/fake_hid.h"

namespace tq {
namespace {

// The order of these rows matters: the first must have mode ext and the second bootloader, or
// parsing fails before it gets to the row under test.
const char* kHead = R"(
[[device]]
name = "External burner"
vendor_id = 0x1209
product_id = 0x0001
mode = "ext"
report_id = 5
unlock_report_id = 0
usage_page = 0x000C

[[device]]
name = "Boot loader"
vendor_id = 0x1209
product_id = 0x0002
mode = "bootloader"
report_id = 5
unlock_report_id = 0
usage_page = 0xFE08
)";

// The leading newline puts the header on its own line whatever text comes before it.
std::string Row(const std::string& fields) {
    return "\n[[device]]\n" + fields + "\n";
}

// The field order matters to the tests: name comes first, where the encoding test cuts it off, and
// report_id stands before unlock_report_id, which the "with" helper depends on. The last line has
// no newline.
const std::string kGoodFields =
    "name = \"P\"\nvendor_id = 0x1209\nproduct_id = 0x0010\nmode = \"onboard\"\n"
    "report_id = 5\nunlock_report_id = 6\nusage_page = 0xFF19";

TEST(DeviceTable, ShippedListHoldsTheExampleRowsInOrder) {
    std::string error;
    auto table =
        LoadDeviceTable(std::filesystem::path(TQ_PROJECT_DATA_DIR) / "devices.toml", &error);
    // ASSERT, not EXPECT, because the lines below dereference the table and index it up to the
    // expected size.
    ASSERT_TRUE(table) << error;
    const auto expected = test::ExampleTable();
    ASSERT_EQ(table->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DeviceEntry& a = (*table)[i];
        const DeviceEntry& b = expected[i];
        // Tying all seven fields compares the rows in one step.
        EXPECT_EQ(std::tie(a.vendorId, a.productId, a.reportId, a.unlockReportId, a.usagePage,
                           a.mode, a.name),
                  std::tie(b.vendorId, b.productId, b.reportId, b.unlockReportId, b.usagePage,
                           b.mode, b.name));
    }
    EXPECT_FALSE(FindDuplicateIds(*table));
}

TEST(DeviceTable, KeepsRowOrderOfManyProducts) {
    std::string text = kHead;
    // The ids fall from 0x40 to 0x11, 0x30 rows in all, so a table sorted by id would not pass.
    // std::to_string writes them in decimal, hence the name P64 for 0x40.
    for (int pid = 0x40; pid > 0x10; --pid) {
        text +=
            Row("name = \"P" + std::to_string(pid) +
                "\"\nvendor_id = 0x1209\nproduct_id = " + std::to_string(pid) +
                "\nmode = \"onboard\"\nreport_id = 5\nunlock_report_id = 6\nusage_page = 0xFF19");
    }
    std::string error;
    auto table = ParseDeviceTable(text, "list.toml", &error);
    ASSERT_TRUE(table) << error;
    ASSERT_EQ(table->size(), 2u + 0x30u);
    EXPECT_EQ((*table)[2].productId, 0x40);
    EXPECT_EQ((*table)[2].name, "P64");
    EXPECT_EQ(table->back().productId, 0x11);
}

TEST(DeviceTable, BadRowsNameTheFileAndTheRow) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Copies kGoodFields line by line and leaves out the one that starts with the key and a space.
    // Testing the start of the line means that dropping report_id would not drop unlock_report_id
    // as well.
    auto without = [](const std::string& key) {
        std::string out;
        std::size_t begin = 0;
        while (begin < kGoodFields.size()) {
            auto end = kGoodFields.find('\n', begin);
            // The last line has no newline, so it ends at the end of the text; begin then moves
            // past the size and the loop stops.
            if (end == std::string::npos) end = kGoodFields.size();
            std::string line = kGoodFields.substr(begin, end - begin);
            if (line.rfind(key + " ", 0) != 0) out += line + "\n";
            begin = end + 1;
        }
        return out;
    };
    // Replaces the value of a field that must be present; for an unknown key, replace would throw
    // std::out_of_range. The text "report_id = " also occurs inside "unlock_report_id = ", so the
    // search finds the right line only because report_id comes first.
    auto with = [](const std::string& key, const std::string& value) {
        std::string fields = kGoodFields;
        auto at = fields.find(key + " = ");
        auto end = fields.find('\n', at);
        return fields.replace(at, (end == std::string::npos ? fields.size() : end) - at,
                              key + " = " + value);
    };
    const Case cases[] = {
        {kHead + Row(without("product_id")),
         "list.toml: device row 3 (\"P\"): missing field 'product_id'"},
        {kHead + Row(without("name")), "list.toml: device row 3: missing field 'name'"},
        {kHead + Row(with("vendor_id", "0x10000")),
         "list.toml: device row 3 (\"P\"): field 'vendor_id' is 65536, outside 0..0xFFFF"},
        {kHead + Row(with("report_id", "256")),
         "list.toml: device row 3 (\"P\"): field 'report_id' is 256, outside 0..0xFF"},
        {kHead + Row(with("usage_page", "-1")),
         "list.toml: device row 3 (\"P\"): field 'usage_page' is -1, outside 0..0xFFFF"},
        {kHead + Row(with("unlock_report_id", "\"6\"")),
         "list.toml: device row 3 (\"P\"): field 'unlock_report_id' is not an integer"},
        {kHead + Row(with("mode", "\"usb\"")),
         "list.toml: device row 3 (\"P\"): unknown mode 'usb' (use ext, bootloader or onboard)"},
        {kHead + Row(with("mode", "\"ext\"")),
         "list.toml: device row 3 (\"P\"): mode is 'ext' but must be 'onboard' (the first row is "
         "the "
         "external burner, the second the boot loader, all others On Board products)"},
        {kHead + Row(kGoodFields + "\nvendorid = 1"),
         "list.toml: device row 3 (\"P\"): unknown field 'vendorid'"},
        {Row(kGoodFields),
         "list.toml: device row 1 (\"P\"): mode is 'onboard' but must be 'ext' (the first "
         "row is the external burner, the second the boot loader, all others On Board products)"},
        {"title = 1\n", "list.toml: no [[device]] rows"},
        {"[[device]]\nname = \n", "list.toml:2:8: "},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseDeviceTable(c.text, "list.toml", &error)) << c.text;
        // Compares only as many characters as expected, because the text after "list.toml:2:8: "
        // is the TOML parser's own wording.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
    }
}

TEST(DeviceTable, NonAsciiOnlyInStringsAndComments) {
    std::string error;
    // Replaces the first line of kGoodFields, the name, with one holding a two-byte UTF-8
    // character, and keeps the rest from the first newline on.
    const std::string named =
        "name = \"Ger\xC3\xA4t\"" + kGoodFields.substr(kGoodFields.find('\n'));
    // The literal is split after \xBC because the following f is a hex digit and would be taken
    // into the escape.
    auto table = ParseDeviceTable(
        kHead + std::string("# Pr\xC3\xBC") + "fger\xC3\xA4t\n" + Row(named), "list.toml", &error);
    ASSERT_TRUE(table) << error;
    EXPECT_EQ(table->back().name, "Ger\xC3\xA4t");
    // The parser's white-space lookup has no answer for U+032A; it must never see it there.
    EXPECT_FALSE(ParseDeviceTable("\xCC\xAA" + std::string(kHead), "list.toml", &error));
    EXPECT_EQ(error.rfind("list.toml:1:1: ", 0), 0u) << error;
}

TEST(DeviceTable, UnreadableFilesAreErrorsNamingThemAndWhy) {
    // The paths are relative or absolute as given, and the message repeats them unchanged.
    // /dev/zero never reaches an end, so its type has to be checked before reading starts.
    const std::pair<const char*, const char*> cases[] = {
        {"no-such-dir/devices.toml", "No such file or directory"},
        {"/dev/zero", "it is a device, not a regular file"},  // never read
        {".", "it is a directory"},
    };
    for (const auto& [file, why] : cases) {
        std::string error;
        EXPECT_FALSE(LoadDeviceTable(file, &error));
        EXPECT_EQ(error, std::string(file) + ": cannot read the device list: " + why);
    }
}

TEST(DeviceTable, DuplicateIdsAtRowsThreeAndSeven) {
    std::vector<DeviceEntry> table = test::ExampleTable();
    // The example table has three rows, so these six become rows 4 to 9, with the product ids 0x23
    // to 0x28.
    for (int i = 3; i < 9; ++i)
        table.push_back({0x1209, static_cast<std::uint16_t>(0x20 + i), 5, 6, 0xFF19, OnBoard,
                         "Row " + std::to_string(i + 1)});
    table[6].productId = table[2].productId;  // rows 3 and 7, counted from 1
    auto dup = FindDuplicateIds(table);
    ASSERT_TRUE(dup);
    // FindDuplicateIds returns indexes counted from 0, so rows 3 and 7 come back as 2 and 6. The
    // message shows the shared ids in hex, then the names of both rows.
    EXPECT_EQ(dup->first, 2u);
    EXPECT_EQ(dup->second, 6u);
    EXPECT_EQ(DuplicateMessage(table, *dup),
              "VID & PID are the same!!\n(VID/PID: 1209-0003)\nExample product\nRow 7\n");
}

}  // namespace
}  // namespace tq
