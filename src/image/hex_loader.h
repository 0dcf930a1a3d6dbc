#pragma once
// The Intel HEX loader: reads a file into a 64 KiB image, byte i holding flash address i.
//
// Every record type except 01 is stored like a data record at the address in its address
// field; a record whose count reads 0, or one of type 01, ends the load.  Blank lines are
// skipped, and so is a UTF-8 byte-order mark at the start.  Each field is read from its fixed
// character position with strtol's base-16 rules, so a damaged line still stores what its fields
// read; such lines are counted so the summary can warn the operator, who decides.

#include <cstdint>
#include <string>
#include <string_view>

#include "image/image_types.h"

namespace tq {

/// Reads a field of at most width (1..4) characters from character index position of line,
/// with strtol's base-16 rules: leading white space, one optional sign, an optional "0x"
/// prefix, then the leading hexadecimal digits.  A field that lies past the end of the line,
/// or holds no digit, reads 0; a width outside 1..4 or a negative position reads 0.
int ReadHexField(std::string_view line, int position, int width);

/// Files larger than this are refused unread: a HEX file of a full 64 KiB image with one byte
/// per record is under 1 MiB.
constexpr std::uint64_t kMaxHexFileBytes = 16 * 1024 * 1024;
/// A line longer than this is longer than any record (521 characters at most) and counts as
/// a bad record; no more of it is kept than this.
constexpr std::size_t kMaxHexLineChars = 1024;

/// What one load found.
struct HexLoadResult {
    bool opened = false;  ///< false: the file could not be read (see error)
    std::string error;    ///< why it could not be read, in the system's words
    int dataRecords = 0;  ///< records that stored at least one byte
    /// Of those, the data records (type 00) of lines that begin with ':' as a record does,
    /// damaged or not: a file without one (a text, a job file) holds no firmware, whatever
    /// the fields of its lines read.
    int dataRecordLines = 0;
    bool endRecord = false;              ///< the load ended at a well-formed end-of-file record
    std::uint32_t checksum = 0;          ///< ImageChecksum of the loaded image
    std::uint16_t highestAddress = 0;    ///< highest record start address seen (type 01 included)
    int firstBadLine = 0, badLines = 0;  ///< malformed records (line numbers count from 1)
    int firstChecksumErrorLine = 0, checksumErrorLines = 0;  ///< well-formed, wrong checksum
};

/// Fills image with 0xFF, then stores the records of text (LF or CRLF lines).  Never reads
/// outside text and never writes outside image; bytes that would lie past 0xFFFF are dropped.
HexLoadResult LoadHexData(std::string_view text, Image& image);

/// Loads fileName into image (filled with 0xFF first, also when the file cannot be read).
/// Only a regular file of at most kMaxHexFileBytes is read, once, in pieces.  A file that
/// cannot be read (missing, unreadable, a directory, a FIFO, a device, too large, a read error
/// part-way) gives opened false with the reason in error.  bytesRead, when given, receives the
/// file's bytes as they were read: those the image holds, whatever the file holds later.
HexLoadResult ReadHexFile(const std::string& fileName, Image& image,
                          std::string* bytesRead = nullptr);

/// "Cannot read the HEX file NAME: REASON." for a load that could not read its file.
std::string DescribeUnreadableHexFile(const std::string& fileName, const HexLoadResult& load);
std::string DescribeUnreadableHexFile(const std::string& fileName, const std::string& why);

}  // namespace tq
