#include "image/serial_field.h"

#include <limits>

#include "image/text_format.h"

namespace tq::image {

namespace {

bool SizeValid(int size) {
    return size >= kMinSerialSize && size <= kMaxSerialSize;
}

// 10^digits - 1; a field has at most 16 decimal digits, well inside 64 bits.
std::uint64_t LargestDecimal(int digits) {
    std::uint64_t largest = 1;
    for (int i = 0; i < digits; ++i) largest *= 10;
    return largest - 1;
}

// What "does not fit" says the field is: "3 ASCII digits", "2 bytes of BCD", "1 byte".
std::string FieldWords(int size, SerialFormat format) {
    const char* bytes = size == 1 ? "byte" : "bytes";
    switch (format) {
        case SerialFormat::Ascii:
            return Format("%d ASCII digit%s", size, size == 1 ? "" : "s");
        case SerialFormat::Bcd:
            return Format("%d BCD digits (%d %s)", 2 * size, size, bytes);
        case SerialFormat::Le:
            return Format("%d little-endian %s", size, bytes);
        case SerialFormat::Be:
            return Format("%d big-endian %s", size, bytes);
    }
    return {};
}

}  // namespace

std::optional<SerialFormat> ParseSerialFormat(std::string_view name) {
    for (const SerialFormat f :
         {SerialFormat::Le, SerialFormat::Be, SerialFormat::Bcd, SerialFormat::Ascii}) {
        if (name == SerialFormatName(f)) return f;
    }
    return std::nullopt;
}

const char* SerialFormatName(SerialFormat format) {
    switch (format) {
        case SerialFormat::Le:
            return "le";
        case SerialFormat::Be:
            return "be";
        case SerialFormat::Bcd:
            return "bcd";
        case SerialFormat::Ascii:
            return "ascii";
    }
    return "";
}

std::uint64_t LargestSerial(int size, SerialFormat format) {
    if (!SizeValid(size)) return 0;
    switch (format) {
        case SerialFormat::Le:
        case SerialFormat::Be:
            return size == 8 ? std::numeric_limits<std::uint64_t>::max()
                             : (std::uint64_t{1} << (8 * size)) - 1;
        case SerialFormat::Bcd:
            return LargestDecimal(2 * size);
        case SerialFormat::Ascii:
            return LargestDecimal(size);
    }
    return 0;
}

std::optional<std::vector<std::uint8_t>> EncodeSerial(std::uint64_t number, int size,
                                                      SerialFormat format, std::string* error) {
    if (!SizeValid(size)) {
        if (error != nullptr)
            *error = Format("a serial field holds %d to %d bytes, not %d", kMinSerialSize,
                            kMaxSerialSize, size);
        return std::nullopt;
    }
    if (number > LargestSerial(size, format)) {
        if (error != nullptr)
            *error =
                Format("serial number %llu does not fit %s",
                       static_cast<unsigned long long>(number), FieldWords(size, format).c_str());
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // Filled from the least significant end; only little-endian starts at the other.
    std::uint64_t rest = number;
    for (int i = size - 1; i >= 0; --i) {
        const auto at = static_cast<std::size_t>(format == SerialFormat::Le ? size - 1 - i : i);
        switch (format) {
            case SerialFormat::Le:
            case SerialFormat::Be:
                bytes[at] = static_cast<std::uint8_t>(rest & 0xFF);
                rest >>= 8;
                break;
            case SerialFormat::Bcd:
                bytes[at] = static_cast<std::uint8_t>((rest / 10 % 10) << 4 | rest % 10);
                rest /= 100;
                break;
            case SerialFormat::Ascii:
                bytes[at] = static_cast<std::uint8_t>('0' + rest % 10);
                rest /= 10;
                break;
        }
    }
    return bytes;
}

std::optional<std::uint64_t> DecodeSerial(const std::uint8_t* bytes, int size,
                                          SerialFormat format) {
    if (!SizeValid(size)) return std::nullopt;
    std::uint64_t number = 0;
    for (int i = 0; i < size; ++i) {
        const std::uint8_t b =
            bytes[format == SerialFormat::Le ? size - 1 - i : i];  // most significant first
        switch (format) {
            case SerialFormat::Le:
            case SerialFormat::Be:
                number = number << 8 | b;
                break;
            case SerialFormat::Bcd:
                if ((b >> 4) > 9 || (b & 0xF) > 9) return std::nullopt;
                number = number * 100 + (b >> 4) * 10 + (b & 0xF);
                break;
            case SerialFormat::Ascii:
                if (b < '0' || b > '9') return std::nullopt;
                number = number * 10 + (b - '0');
                break;
        }
    }
    return number;
}

}  // namespace tq::image
