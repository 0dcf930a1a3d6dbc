// libFuzzer target for the two TOML loaders: the same text read as a device list and as a
// settings file, and as the key's digits themselves.  Each must give a result or an error
// text without a crash, undefined behaviour or an unbounded allocation, and a device list it
// accepts must have the row order the rest of the tool relies on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "link/device_table.h"

namespace {

constexpr const char* kSource = "fuzz.toml";

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The key is never repeated in an error: no message holds eight hexadecimal digits in a row
// (the fixed texts have at most four), so no run of the key's digits can be in one.
bool QuotesNoKey(const std::string& error) {
    int run = 0;
    for (char c : error) {
        run = IsHexDigit(c) ? run + 1 : 0;
        if (run >= 8) return false;
    }
    return true;
}

void DeviceList(std::string_view text) {
    std::string error;
    const auto table = tq::ParseDeviceTable(text, kSource, &error);
    if (!table) {
        Check(!error.empty() && error.rfind(kSource, 0) == 0);
        return;
    }
    Check(error.empty() && table->size() >= 2);
    Check((*table)[0].mode == tq::ExtDownload && (*table)[1].mode == tq::BootLoader);
    for (std::size_t i = 2; i < table->size(); ++i) Check((*table)[i].mode == tq::OnBoard);
    if (const auto dup = tq::FindDuplicateIds(*table)) {
        Check(dup->first != dup->second);
        Check(!tq::DuplicateMessage(*table, *dup).empty());
    }
}

void Settings(std::string_view text) {
    std::string error;
    const auto key = tq::ParseSettingsUnlockKey(text, kSource, &error);
    Check(key.empty() || (key.size() == tq::kUnlockKeySize && error.empty()));
    if (!error.empty()) Check(error.rfind(kSource, 0) == 0 && QuotesNoKey(error));

    const auto digits = tq::ParseUnlockKey(text, &error);
    Check(digits.size() == tq::kUnlockKeySize || (digits.empty() && !error.empty()));
    if (digits.empty()) Check(QuotesNoKey(error));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DeviceList(text);
    Settings(text);
    return 0;
}
