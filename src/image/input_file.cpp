/*
 * Opens and reads files under a size cap, giving the reason for a failure through an optional
 * string. The cap is applied twice: to the size reported at opening, then to the bytes that
 * actually arrive.
 */
#include "image/input_file.h"

namespace tq {

std::string DescribeSize(std::uint64_t bytes) {
    // Only exact multiples are shown in MiB, so no cap is rounded: 1572864 stays "1572864 bytes".
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

namespace {

void Say(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
}

}  // namespace

InputFile OpenInputFile(const std::string& path, std::uint64_t maxBytes, std::string* why) {
    if (path.empty()) {
        Say(why, "no file name was given");
        return {};
    }
    std::uint64_t size = 0;
    InputFile file = OpenRegularFile(path, &size, why);
    if (!file.isOpen()) return {};
    if (size > maxBytes) {
        Say(why, "it is larger than " + DescribeSize(maxBytes));
        return {};
    }
    return file;
}

bool ReadInputFile(const InputFile& file, std::uint64_t maxBytes, std::string& text,
                   std::string* why) {
    char chunk[65536];
    for (;;) {
        const std::ptrdiff_t n = file.readSome(chunk, sizeof chunk, why);
        if (n < 0) return false;
        if (n == 0) return true;
        // The file may have grown since it was opened. Checking before the append keeps text
        // within maxBytes; whatever text held on entry counts too, as it is never cleared here.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            Say(why, "it is larger than " + DescribeSize(maxBytes));
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ReadWholeInputFile(const std::string& path, std::uint64_t maxBytes,
                                              std::string* why) {
    const InputFile file = OpenInputFile(path, maxBytes, why);
    if (!file.isOpen()) return std::nullopt;
    std::string text;
    // A failure part-way leaves the earlier pieces in text, so they are dropped here rather than
    // returned as a whole file.
    if (!ReadInputFile(file, maxBytes, text, why)) return std::nullopt;
    return text;
}

}  // namespace tq
