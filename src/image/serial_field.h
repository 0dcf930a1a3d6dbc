#pragma once
// A device's serial number as the bytes a job writes into the image: binary in either byte
// order, packed decimal (two digits a byte) or decimal ASCII text, in a field of 1 to 8 bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq::image {

enum class SerialFormat { Le, Be, Bcd, Ascii };

/// "le", "be", "bcd" or "ascii"; nullopt for anything else.
std::optional<SerialFormat> ParseSerialFormat(std::string_view name);

/// The name ParseSerialFormat reads.
const char* SerialFormatName(SerialFormat format);

/// The smallest and largest field sizes, in bytes.
inline constexpr int kMinSerialSize = 1;
inline constexpr int kMaxSerialSize = 8;

/// The bytes of number in a field of size bytes (1..8): le/be binary, bcd two decimal digits a
/// byte (the most significant first), ascii the decimal digits zero-padded to size.  nullopt,
/// with *error when given, when the size is outside 1..8 or the number does not fit ("serial
/// number 1000 does not fit 3 ASCII digits").
std::optional<std::vector<std::uint8_t>> EncodeSerial(std::uint64_t number, int size,
                                                      SerialFormat format, std::string* error);

/// The number size bytes hold; nullopt when they are no valid field of the format (a BCD
/// nibble above 9, an ASCII byte that is not a digit) or the size is outside 1..8.
std::optional<std::uint64_t> DecodeSerial(const std::uint8_t* bytes, int size, SerialFormat format);

/// The largest number a field of size bytes (1..8) holds; 0 for a size outside 1..8.
std::uint64_t LargestSerial(int size, SerialFormat format);

}  // namespace tq::image
