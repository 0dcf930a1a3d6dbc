// A job checked against its firmware, described, and named by its content.
//
// Where a serial field may go: wholly inside the region the job's mode programs (EXT-Download
// 0x8000..0xFFFF; BootLoader and On Board 0x8000 up to the firmware's ImageEnd, as the
// download narrows it, else the 0x7400 bytes below the boot loader), clear of the ImageEnd
// word and the information block (the tool and the boot loader read them), of the
// calibration block and of the boot loader's area 0xF400..0xFFFF, and only on bytes the
// firmware leaves blank (FF), so that a number never replaces code or data.  Above ImageEnd
// is fine in EXT-Download, which programs the whole region: there the number also stays
// when a later boot-loader update rewrites the firmware below ImageEnd.

#include <cstdint>
#include <optional>

#include "app/job_file.h"
#include "app/mode_words.h"
#include "app/region.h"
#include "app/sha256_hex.h"
#include "image/hex_loader.h"
#include "image/image.h"
#include "image/image_info.h"
#include "image/input_file.h"
#include "image/text_format.h"

namespace tq::app {

namespace {

// Flash addresses first..last, both inclusive.
struct Span {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // Both ends are inclusive, so sharing a single address counts: 0x9000..0x9003 and
    // 0x9003..0x9006 overlap.
    [[nodiscard]] bool overlaps(const Span& o) const { return first <= o.last && o.first <= last; }
    [[nodiscard]] bool inside(const Span& o) const { return first >= o.first && last <= o.last; }
    [[nodiscard]] std::string text() const { return Format("0x%04X..0x%04X", first, last); }
};

struct Reserved {
    const char* what;
    Span span;
};

// Twelve bytes: last is the address of the final byte, hence + 11.
constexpr Span kCalibration{kCpInfoAddress, kCpInfoAddress + 11u};
constexpr Span kBootLoader{kDefaultBootLoaderLimit, 0xFFFF};
// A serial field may touch none of these in any mode. CheckSerialPlace reports each one it
// overlaps, so one field can give several problems. The boot loader's area has its own test there.
constexpr Reserved kReserved[] = {
    {"the firmware's ImageEnd word", {kImageEndAddress, kImageEndAddress + 1u}},
    {"the firmware's information block",
     {kInfoBlockAddress, static_cast<std::uint32_t>(kInfoBlockAddress + kInfoBlockSize - 1)}},
    {"the calibration block", kCalibration},
};

// What the download programs in the mode, with why it ends where it does.
Span ProgrammedSpan(DownloadMode mode, const Image& image, std::string& why) {
    // For EXT-Download why is left as the caller passed it, so an empty string gives a message
    // without a reason.
    const Region region = RegionForMode(mode);
    std::int32_t length = region.length;
    if (mode == BootLoader || mode == OnBoard) {
        const std::uint16_t end = ImageEnd(image);
        const bool usable = ImageEndUsable(end);
        // ImageEnd is the address of the last byte, so the length is end - 0x8000 + 1: an end of
        // 0xBFFF gives 0x4000 bytes and the span 0x8000..0xBFFF. An end that is not usable keeps
        // the region's own length.
        if (usable) length = end - 0x7FFF;
        why = usable ? ", up to the firmware's ImageEnd" : ", below the boot loader";
    }
    const auto first = static_cast<std::uint32_t>(region.startAddress);
    return {first, first + static_cast<std::uint32_t>(length) - 1};
}

// Tests the size, then the place, then the blank bytes. A bad size stops at once, while the place
// tests all run, so that one pass names every conflict. Problems are appended and earlier ones
// kept.
void CheckSerialPlace(const Job& job, const SerialSpec& serial, DownloadMode mode,
                      const Image& image, std::vector<std::string>& problems) {
    auto problem = [&](const std::string& text) {
        problems.push_back(ShownText(job.path.string()) + ": " + text);
    };
    // This comes before the span is built: a size of 0 would put last one below first, and the
    // tests below would then mean nothing.
    if (serial.size < image::kMinSerialSize || serial.size > image::kMaxSerialSize) {
        problem(Format("the serial field's size %d is outside 1..8", serial.size));
        return;
    }
    const Span field{serial.address, serial.address + static_cast<std::uint32_t>(serial.size) - 1};
    const std::string name = "the serial field " + field.text();
    std::string why;
    const Span region = ProgrammedSpan(mode, image, why);
    bool placed = true;
    if (!field.inside(region)) {
        problem(Format("%s lies outside the region the %s mode programs (%s%s)", name.c_str(),
                       job.mode.c_str(), region.text().c_str(), why.c_str()));
        placed = false;
    }
    for (const Reserved& r : kReserved) {
        if (!field.overlaps(r.span)) continue;
        problem(Format("%s overlaps %s (%s)", name.c_str(), r.what, r.span.text().c_str()));
        placed = false;
    }
    // Said once: the calibration block lies in the boot loader's area.
    if (field.overlaps(kBootLoader) && !field.overlaps(kCalibration)) {
        problem(
            Format("%s overlaps the boot loader (%s)", name.c_str(), kBootLoader.text().c_str()));
        placed = false;
    }
    // A misplaced field already has its message. Stopping here also keeps the loop below to
    // addresses inside the programmed region.
    if (!placed) return;
    // Grows from the first byte that is not FF to the last one, blanks between them included: data
    // at 0x9001 and 0x9003 is reported as 0x9001..0x9003. It stays empty when the whole field is
    // blank.
    std::optional<Span> data;
    for (std::uint32_t a = field.first; a <= field.last; ++a) {
        if (image[a] == 0xFF) continue;
        if (!data) data = Span{a, a};
        data->last = a;
    }
    if (data)
        problem(
            Format("the firmware holds data at %s, where the serial number goes (the field "
                   "must be blank, FF, in the firmware)",
                   data->text().c_str()));
}

const char* FormatWords(image::SerialFormat format) {
    switch (format) {
        case image::SerialFormat::Le:
            return "little-endian binary";
        case image::SerialFormat::Be:
            return "big-endian binary";
        case image::SerialFormat::Bcd:
            return "BCD";
        case image::SerialFormat::Ascii:
            return "ASCII digits";
    }
    return "";
}

const char* ModeWords(const std::string& mode) {
    const auto m = ModeOfWord(mode);
    // An unknown word still gets a text, so DescribeJob can show a job that CheckJob would refuse.
    if (!m) return "unknown";
    switch (*m) {
        case ExtDownload:
            return "EXT-Download: the whole flash from 0x8000";
        case BootLoader:
            return "BootLoader: from 0x8000 up to the firmware's ImageEnd";
        default:
            return "On Board: from 0x8000 up to the firmware's ImageEnd";
    }
}

std::string OptionWords(const Job& job) {
    std::string words;
    auto add = [&](const std::string& w) { words += (words.empty() ? "" : ", ") + w; };
    // Verify only wins: with both flags set, just this entry is listed, since nothing is written
    // that could be verified afterwards.
    if (job.verifyOnly) add("verify only (nothing is written)");
    if (job.verify && !job.verifyOnly) add("verify after writing");
    if (job.noI2c) add("init without I2C mode");
    if (job.clearParameter) add("clear the parameter area");
    if (job.setLdo) add(Format("program the LDO-1.8 trim for %g V", *job.setLdo));
    return words.empty() ? "none" : words;
}

std::string Unsigned(std::uint64_t n) {
    // The cast makes the argument match %llu on platforms where std::uint64_t is unsigned long.
    return Format("%llu", static_cast<unsigned long long>(n));
}

}  // namespace

// Reads the firmware once and takes the digest, the image and the returned bytes from that one
// read, so a caller who loads firmwareBytes loads what was checked here. An empty result means
// that no problem was found. An unreadable file ends the check early; other problems are
// collected.
std::vector<std::string> CheckJob(const Job& job, std::string* firmwareBytes,
                                  bool* firmwareUnreadable) {
    std::vector<std::string> problems;
    const std::string jobName = ShownText(job.path.string());
    const std::string firmwareName = ShownText(job.firmware.string());
    if (firmwareUnreadable != nullptr) *firmwareUnreadable = false;
    std::string why;
    auto bytes = ReadWholeInputFile(job.firmware.string(), kMaxHexFileBytes, &why);
    if (!bytes) {
        if (firmwareUnreadable != nullptr) *firmwareUnreadable = true;
        problems.push_back(jobName + ": cannot read the firmware " + firmwareName + ": " + why);
        return problems;
    }
    const std::string digest = Sha256Hex(*bytes);
    // The comparison is by character, and LoadJob stores the job's digest in lower case. A
    // mismatch does not end the check: the serial field is still tested against the bytes actually
    // read.
    if (digest != job.sha256)
        problems.push_back(Format("%s: the firmware differs from the job: %s has SHA-256 %s",
                                  jobName.c_str(), firmwareName.c_str(), digest.c_str()));
    Image image;
    const HexLoadResult load = LoadHexData(*bytes, image);
    const auto mode = ModeOfWord(job.mode);
    // The serial test needs both an image with data and a known mode, so these two cases come
    // first. An unknown mode is reported even for a job without a serial field.
    if (load.dataRecordLines == 0) {
        problems.push_back(jobName + ": the firmware " + firmwareName + " holds no HEX data");
    } else if (!mode) {
        problems.push_back(jobName + ": unknown mode '" + ShownText(job.mode) + "'");
    } else if (job.serial) {
        CheckSerialPlace(job, *job.serial, *mode, image, problems);
    }
    // The bytes are handed over even when problems were found, so the caller has to look at the
    // list first. The move comes last because the digest and the loader read from the same string.
    if (firmwareBytes != nullptr) *firmwareBytes = std::move(*bytes);
    return problems;
}

// Hashes a fixed text made from the job's fields. Keys, their order and the number formats are all
// part of the digest, so changing any of them gives existing jobs a new one. The retries count and
// the job file's own path are left out, so changing them keeps the digest.
std::string JobContentDigest(const Job& job) {
    // One "key=length:value" line per field, so that no value can pass for another.
    std::string text = "tq26b41-flash job\n";
    auto field = [&](const char* key, const std::string& value) {
        // The size counts bytes: mode "ext" gives the line "mode=3:ext".
        text += Format("%s=%zu:", key, value.size()) + value + "\n";
    };
    field("name", job.name);
    // The file name without its folder: moving the firmware elsewhere keeps the digest, renaming
    // it does not.
    field("firmware", job.firmware.filename().string());
    field("sha256", job.sha256);
    field("mode", job.mode);
    field("verify", job.verify ? "true" : "false");
    field("verify_only", job.verifyOnly ? "true" : "false");
    field("no_i2c", job.noI2c ? "true" : "false");
    field("clear_parameter", job.clearParameter ? "true" : "false");
    // 17 significant digits tell any two doubles apart. No value gives an empty field,
    // "set_ldo=0:".
    field("set_ldo", job.setLdo ? Format("%.17g", *job.setLdo) : "");
    // A job without a serial field adds no serial lines at all, while a missing last is written as
    // an empty value.
    if (job.serial) {
        const SerialSpec& s = *job.serial;
        field("serial.address", Unsigned(s.address));
        field("serial.size", Unsigned(static_cast<std::uint64_t>(s.size)));
        field("serial.format", image::SerialFormatName(s.format));
        field("serial.start", Unsigned(s.start));
        field("serial.step", Unsigned(s.step));
        field("serial.last", s.last ? Unsigned(*s.last) : "");
        field("serial.on_failure", s.onFailure == OnFailure::Reuse ? "reuse" : "retire");
    }
    return Sha256Hex(text);
}

// Builds the text from the job alone, without opening the firmware, so the SHA-256 shown is the
// one the job states. Names and paths go through ShownText before they are shown.
std::string DescribeJob(const Job& job) {
    std::string text = "Job: " + ShownText(job.name) + "\n";
    text += "  File:       " + ShownText(job.path.string()) + "\n";
    text += "  Firmware:   " + ShownText(job.firmware.string()) + "\n";
    text += "  SHA-256:    " + job.sha256 + "\n";
    text += "  Mode:       " + ShownText(job.mode) + " (" + ModeWords(job.mode) + ")\n";
    text += "  Options:    " + OptionWords(job) + "\n";
    if (job.retries > 0)
        text += Format(
            "  Retries:    %d (a board that failed for a transport reason is tried "
            "again)\n",
            job.retries);
    if (!job.serial) return text + "  Serial:     none (the image is written as it is)\n";
    const SerialSpec& s = *job.serial;
    // The range is inclusive: 4 bytes at 0x9000 are shown as 0x9000..0x9003.
    text += Format("  Serial:     %d byte%s, %s, at 0x%04X..0x%04X\n", s.size,
                   s.size == 1 ? "" : "s", FormatWords(s.format), s.address,
                   s.address + static_cast<std::uint32_t>(s.size) - 1);
    // Without a last number the limit is what the size and format can hold, and the text says so.
    text += "  Numbers:    from " + Unsigned(s.start) + " in steps of " + Unsigned(s.step) +
            " up to " +
            (s.last ? Unsigned(*s.last)
                    : Unsigned(image::LargestSerial(s.size, s.format)) +
                          " (the largest the field holds)") +
            "\n";
    text += s.onFailure == OnFailure::Reuse
                ? "  On failure: the number is given to the next device again\n"
                : "  On failure: the number is retired; the next device takes the next one\n";
    return text;
}

}  // namespace tq::app
