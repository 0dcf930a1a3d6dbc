#pragma once
// The Intel HEX loader: reads a file into a 64 KiB image, byte i holding flash address i.
//
// Every record type except 01 is stored like a data record at the address in its address
// field; a record whose count reads 0, or one of type 01, ends the load.  Blank lines are
// skipped.  Each field is read from its fixed character position with strtol's base-16
// rules, so a damaged line still stores what its fields read; such lines are counted so the
// summary can warn the operator, who decides.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/session.h"
#include "app/state.h"

namespace tq {

/// Reads a field of at most width (1..4) characters from character index position of line,
/// with strtol's base-16 rules: leading white space, one optional sign, an optional "0x"
/// prefix, then the leading hexadecimal digits.  A field that lies past the end of the line,
/// or holds no digit, reads 0; a width outside 1..4 or a negative position reads 0.
int ReadHexField(std::string_view line, int position, int width);

/// What one load found.
struct HexLoadResult {
    bool opened = false;                 ///< false: the file could not be opened
    std::uint32_t checksum = 0;          ///< ImageChecksum of the loaded image
    std::uint16_t highestAddress = 0;    ///< highest record start address seen (type 01 included)
    int firstBadLine = 0, badLines = 0;  ///< malformed records (line numbers count from 1)
    int firstChecksumErrorLine = 0, checksumErrorLines = 0;  ///< well-formed, wrong checksum
};

/// Fills image with 0xFF, then stores the records of text (LF or CRLF lines).  Never reads
/// outside text and never writes outside image; bytes that would lie past 0xFFFF are dropped.
HexLoadResult LoadHexData(std::string_view text, Image& image);

/// Loads fileName into s.state.FileImage (filled with 0xFF first, also when the file cannot
/// be opened).  A file that cannot be opened shows "File not found!" in red on the status
/// line, refreshed at once, and gives opened false.  Reads the file line by line; a read
/// error after the open ends the load as the end of the file would.
HexLoadResult LoadHexFile(Session& s, const std::string& fileName);

}  // namespace tq
