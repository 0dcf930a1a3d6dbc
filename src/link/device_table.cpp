#include "link/device_table.h"

#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "app/reporting.h"
#include "app/settings.h"
#include "image/input_file.h"

namespace tq {

namespace {

// A field that ReadRow learns to read must be listed here as well, or KnownField makes it reject
// every row that has the field.
constexpr const char* kFields[] = {"name",      "vendor_id",        "product_id", "mode",
                                   "report_id", "unlock_report_id", "usage_page"};

bool KnownField(std::string_view key) {
    for (const char* f : kFields)
        if (key == f) return true;
    return false;
}

// Reads one row; on a fault returns the reason (without the file and row prefix).
std::string ReadRow(const toml::table& row, DeviceEntry& entry) {
    // The name first, so that every later complaint can name the row.
    const toml::node* name = row.get("name");
    if (name == nullptr) return "missing field 'name'";
    if (!name->is_string()) return "field 'name' is not a text";
    entry.name = name->as_string()->get();
    for (const auto& [key, node] : row) {
        (void)node;
        if (!KnownField(key.str()))
            return Format("unknown field '%s'", std::string(key.str()).c_str());
    }

    auto integer = [&](const char* key, std::int64_t max, std::int64_t& out) -> std::string {
        const toml::node* n = row.get(key);
        if (n == nullptr) return Format("missing field '%s'", key);
        if (!n->is_integer()) return Format("field '%s' is not an integer", key);
        out = n->as_integer()->get();
        if (out < 0 || out > max)
            return Format("field '%s' is %lld, outside 0..0x%llX", key, static_cast<long long>(out),
                          static_cast<unsigned long long>(max));
        return {};
    };
    struct IdField {
        const char* key;
        std::int64_t max;
        void (*store)(DeviceEntry&, std::int64_t);
    };
    static constexpr IdField kIdFields[] = {
        {"vendor_id", 0xFFFF,
         [](DeviceEntry& e, std::int64_t v) { e.vendorId = static_cast<std::uint16_t>(v); }},
        {"product_id", 0xFFFF,
         [](DeviceEntry& e, std::int64_t v) { e.productId = static_cast<std::uint16_t>(v); }},
        {"report_id", 0xFF,
         [](DeviceEntry& e, std::int64_t v) { e.reportId = static_cast<std::uint8_t>(v); }},
        {"unlock_report_id", 0xFF,
         [](DeviceEntry& e, std::int64_t v) { e.unlockReportId = static_cast<std::uint8_t>(v); }},
        {"usage_page", 0xFFFF,
         [](DeviceEntry& e, std::int64_t v) { e.usagePage = static_cast<std::uint16_t>(v); }},
    };
    for (const auto& field : kIdFields) {
        std::int64_t v = 0;
        if (auto why = integer(field.key, field.max, v); !why.empty()) return why;
        field.store(entry, v);
    }

    const toml::node* mode = row.get("mode");
    if (mode == nullptr) return "missing field 'mode'";
    if (!mode->is_string()) return "field 'mode' is not a text";
    const std::string& word = mode->as_string()->get();
    const auto named = ModeOfWord(word);
    if (!named) return Format("unknown mode '%s' (use ext, bootloader or onboard)", word.c_str());
    entry.mode = *named;
    return {};
}

// The burner comes first, the boot loader second, On Board products after them.
DownloadMode ModeOfRow(std::size_t index) {
    return index == 0 ? ExtDownload : index == 1 ? BootLoader : OnBoard;
}

}  // namespace

std::optional<std::vector<DeviceEntry>> ParseDeviceTable(std::string_view text,
                                                         const std::string& source,
                                                         std::string* error) {
    auto fail = [&](std::string why) -> std::optional<std::vector<DeviceEntry>> {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    };
    // This runs on the raw text before the parser sees it. Its fault carries a line and column, so
    // the message has the same source:line:column form as a syntax error below.
    if (const auto fault = FindUnsafeTomlCharacter(text))
        return fail(Format("%s:%u:%u: %s", source.c_str(), fault->line, fault->column,
                           fault->reason.c_str()));
    toml::table doc;
    // toml++ reports syntax errors by throwing here; they are caught so that the caller sees them
    // as nullopt and a text, like the other faults.
    try {
        doc = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        return fail(Format("%s:%u:%u: %s", source.c_str(), e.source().begin.line,
                           e.source().begin.column, std::string(e.description()).c_str()));
    }
    // as_array() gives null when "device" is missing and also when it is no array, such as a
    // single [device] table, so these cases share one message.
    const toml::array* rows = doc["device"].as_array();
    if (rows == nullptr || rows->empty()) return fail(source + ": no [[device]] rows");

    std::vector<DeviceEntry> table;
    table.reserve(rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const toml::table* row = (*rows)[i].as_table();
        // Messages count rows from 1, while ModeOfRow and DuplicateIds count from 0.
        const std::string where = Format("%s: device row %zu", source.c_str(), i + 1);
        if (row == nullptr) return fail(where + ": not a [[device]] table");
        DeviceEntry entry;
        std::string why = ReadRow(*row, entry);
        // ReadRow sets the mode last, so the position is checked only once the row has been read
        // without a fault. A list that starts with mode "bootloader" fails at row 1, because index
        // 0 demands "ext".
        if (why.empty() && entry.mode != ModeOfRow(i)) {
            why = Format(
                "mode is '%s' but must be '%s' (the first row is the external burner, "
                "the second the boot loader, all others On Board products)",
                ModeWord(entry.mode), ModeWord(ModeOfRow(i)));
        }
        if (!why.empty()) {
            // The name is empty when ReadRow stopped at it or when the file gives an empty text;
            // the row number must then do alone.
            const std::string named =
                entry.name.empty() ? where : where + " (\"" + entry.name + "\")";
            return fail(named + ": " + why);
        }
        table.push_back(std::move(entry));
    }
    // A list without rows was refused above, so what is caught here is a list that holds only the
    // burner.
    if (table.size() < 2)
        return fail(source + ": the list needs the external burner and the boot loader rows first");
    return table;
}

std::optional<std::vector<DeviceEntry>> LoadDeviceTable(const std::filesystem::path& file,
                                                        std::string* error) {
    // A device list is a few rows: a regular file of at most 1 MiB.
    constexpr std::uint64_t kMaxDeviceListBytes = 1024 * 1024;
    std::string why;
    const auto text = ReadWholeInputFile(file.string(), kMaxDeviceListBytes, &why);
    if (!text) {
        if (error != nullptr) *error = file.string() + ": cannot read the device list: " + why;
        return std::nullopt;
    }
    // Parse faults already begin with the file name, passed as source, so they go to the caller
    // unchanged.
    return ParseDeviceTable(*text, file.string(), error);
}

std::optional<DuplicateIds> FindDuplicateIds(const std::vector<DeviceEntry>& table) {
    // Equality works both ways, so the first hit has first < second: if rows 1 and 3 share their
    // ids, i = 1 meets j = 3 before i reaches 3, and the result is {1, 3}.
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = 0; j < table.size(); ++j) {
            if (j == i) continue;
            if (table[i].vendorId == table[j].vendorId && table[i].productId == table[j].productId)
                return DuplicateIds{i, j};
        }
    }
    return std::nullopt;
}

std::string DuplicateMessage(const std::vector<DeviceEntry>& table, const DuplicateIds& dup) {
    // at() throws std::out_of_range if an index lies outside this table, so dup should come from
    // FindDuplicateIds on the same, unchanged table.
    const DeviceEntry& a = table.at(dup.first);
    const DeviceEntry& b = table.at(dup.second);
    return Format("VID & PID are the same!!\n(VID/PID: %04X-%04X)\n%s\n%s\n", a.vendorId,
                  a.productId, a.name.c_str(), b.name.c_str());
}

}  // namespace tq
