#include "image/hex_loader.h"

#include <algorithm>
#include <cstring>

#include "image/image.h"
#include "image/input_file.h"

namespace tq {
namespace {

/// White space as the C library's isspace sees it in the "C" locale.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(std::string_view line) {
    for (char c : line)
        if (!IsSpace(c)) return false;
    return true;
}

/// How a record line is built, judged only from its characters.
struct RecordShape {
    bool wellFormed = false;  ///< ":" then an even number (10 or more) of hex digits, of
                              ///< which there are exactly 5 + count bytes
    int count = 0, address = 0, type = 0;
    std::uint8_t sum = 0;  ///< sum of every byte, checksum included
    std::uint8_t firstDataByte = 0, secondDataByte = 0;
};

RecordShape ShapeOf(std::string_view line) {
    RecordShape shape;
    if (line.empty() || line.front() != ':') return shape;
    std::string_view body = line.substr(1);
    while (!body.empty() && IsSpace(body.back())) body.remove_suffix(1);
    if (body.size() < 10 || body.size() % 2 != 0) return shape;
    std::uint8_t bytes[6] = {};
    unsigned sum = 0;
    for (std::size_t i = 0; i < body.size(); i += 2) {
        const int high = HexDigit(body[i]);
        const int low = HexDigit(body[i + 1]);
        if (high < 0 || low < 0) return shape;
        const auto byte = static_cast<std::uint8_t>(high * 16 + low);
        if (i / 2 < 6) bytes[i / 2] = byte;
        sum += byte;
    }
    shape.count = bytes[0];
    if (body.size() / 2 != 5 + static_cast<std::size_t>(shape.count)) return shape;
    shape.wellFormed = true;
    shape.address = bytes[1] * 256 + bytes[2];
    shape.type = bytes[3];
    shape.firstDataByte = bytes[4];
    shape.secondDataByte = bytes[5];
    shape.sum = static_cast<std::uint8_t>(sum);
    return shape;
}

/// Takes the lines of a file one at a time and stores their records.
class LineLoader {
  public:
    explicit LineLoader(Image& image) : image_(image) { image_.fill(0xFF); }

    /// Handles one line (without its line feed); false once the load has ended.  overlong: the
    /// line went on past kMaxHexLineChars and line holds only its start.
    bool feed(std::string_view line, bool overlong = false) {
        ++lineNumber_;
        overlong_ = overlong;
        if (lineNumber_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CRLF files
        // A blank line used to end the load and drop every record after it.
        if (IsBlank(line)) return true;

        const auto count = static_cast<std::uint16_t>(ReadHexField(line, 1, 2));
        if (count == 0) return end(line);
        const auto address = static_cast<std::uint16_t>(ReadHexField(line, 3, 4));
        if (address > result_.highestAddress) result_.highestAddress = address;
        const auto type = static_cast<std::uint16_t>(ReadHexField(line, 7, 2));
        if (type == 1) return end(line);

        // Bytes past the end of the image are dropped; a data field past the end of the line
        // reads 0, as every field does.
        for (std::uint32_t i = 0; i < count && address + i < kImageSize; ++i) {
            image_[address + i] =
                static_cast<std::uint8_t>(ReadHexField(line, 9 + 2 * static_cast<int>(i), 2));
        }
        if (address < kImageSize) ++result_.dataRecords;
        if (address < kImageSize && type == 0 && line.front() == ':') ++result_.dataRecordLines;
        check(line, address, count);
        return true;
    }

    HexLoadResult finish() {
        result_.opened = true;
        result_.checksum = ImageChecksum(image_);
        return result_;
    }

  private:
    void countBad() {
        if (result_.badLines++ == 0) result_.firstBadLine = lineNumber_;
    }

    /// The line that ends the load (an end record, or a line whose count reads 0) stores
    /// nothing; when it is not a record at all (a stray text, a byte-order mark, a record
    /// shifted by a space) the records after it would be lost unseen, so it counts as bad.
    bool end(std::string_view line) {
        const RecordShape shape = ShapeOf(line);
        if (overlong_ || !shape.wellFormed) {
            countBad();
        } else if (shape.type == 1) {
            result_.endRecord = true;
        }
        return false;
    }

    void check(std::string_view line, std::uint32_t address, std::uint32_t count) {
        const RecordShape shape = ShapeOf(line);
        const bool extendedAddress = (shape.type == 2 || shape.type == 4) && shape.count == 2;
        if (overlong_ || !shape.wellFormed || address + count - 1 > 0xFFFF ||
            (extendedAddress && (shape.firstDataByte != 0 || shape.secondDataByte != 0))) {
            countBad();  // an extended address other than 0 puts its data above 64 KiB
        } else if (shape.sum != 0) {
            if (result_.checksumErrorLines++ == 0) result_.firstChecksumErrorLine = lineNumber_;
        }
    }

    Image& image_;
    HexLoadResult result_;
    int lineNumber_ = 0;
    bool overlong_ = false;
};

/// Cuts a stream of pieces into lines, keeping at most kMaxHexLineChars of each.
class LineSplitter {
  public:
    explicit LineSplitter(LineLoader& loader) : loader_(loader) {}

    /// Takes the next piece of the text; false once the load has ended.
    bool take(std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t nl = piece.find('\n');
            append(piece.substr(0, nl));
            if (nl == std::string_view::npos) return true;
            piece.remove_prefix(nl + 1);
            if (!flush()) return false;
        }
        return true;
    }

    /// The text has ended: its last line, when it had no line feed.
    void finish() {
        if (!line_.empty() || overlong_) (void)flush();
    }

  private:
    void append(std::string_view part) {
        const std::size_t room = kMaxHexLineChars - line_.size();
        if (part.size() > room) overlong_ = true;
        line_.append(part.substr(0, std::min(room, part.size())));
    }

    bool flush() {
        const bool more = loader_.feed(line_, overlong_);
        line_.clear();
        overlong_ = false;
        return more;
    }

    LineLoader& loader_;
    std::string line_;
    bool overlong_ = false;
};

}  // namespace

int ReadHexField(std::string_view line, int position, int width) {
    if (width < 1 || width > 4 || position < 0 || static_cast<std::size_t>(position) >= line.size())
        return 0;
    const std::string_view field =
        line.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(width));
    std::size_t i = 0;
    while (i < field.size() && IsSpace(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    // "0x" counts as a prefix only when a digit follows; otherwise the "0" is the number.
    if (i + 2 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X') &&
        HexDigit(field[i + 2]) >= 0)
        i += 2;
    int value = 0;
    for (; i < field.size() && HexDigit(field[i]) >= 0; ++i)
        value = value * 16 + HexDigit(field[i]);
    return negative ? -value : value;
}

HexLoadResult LoadHexData(std::string_view text, Image& image) {
    LineLoader loader(image);
    LineSplitter lines(loader);
    if (lines.take(text)) lines.finish();
    return loader.finish();
}

namespace {

// Reads the file in pieces into the loader; "" when it was read to its end (or to the line
// that ended the load), otherwise why not.
std::string ReadHexFileInto(const std::string& fileName, LineLoader& loader,
                            std::string* bytesRead) {
    std::string why;
    const InputFile file = OpenInputFile(fileName, kMaxHexFileBytes, &why);
    if (!file.isOpen()) return why;
    LineSplitter lines(loader);
    std::uint64_t total = 0;
    bool ended = false;
    char chunk[65536];
    for (;;) {
        const std::ptrdiff_t n = file.readSome(chunk, sizeof chunk, &why);
        if (n < 0) return why;  // half a file is never downloaded
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxHexFileBytes) return "it is larger than " + DescribeSize(kMaxHexFileBytes);
        if (bytesRead != nullptr) bytesRead->append(chunk, static_cast<std::size_t>(n));
        if (!ended) ended = !lines.take(std::string_view(chunk, static_cast<std::size_t>(n)));
        // The bytes after the line that ended the load are read only for bytesRead: the whole
        // file, as its digest is taken.
        if (ended && bytesRead == nullptr) return {};
    }
    if (!ended) lines.finish();
    return {};
}

}  // namespace

HexLoadResult ReadHexFile(const std::string& fileName, Image& image, std::string* bytesRead) {
    LineLoader loader(image);
    if (bytesRead != nullptr) bytesRead->clear();
    const std::string why = ReadHexFileInto(fileName, loader, bytesRead);
    if (!why.empty()) {
        if (bytesRead != nullptr) bytesRead->clear();
        image.fill(0xFF);
        HexLoadResult failed;
        failed.error = why;
        return failed;
    }
    return loader.finish();
}

std::string DescribeUnreadableHexFile(const std::string& fileName, const HexLoadResult& load) {
    return DescribeUnreadableHexFile(fileName, load.error);
}

std::string DescribeUnreadableHexFile(const std::string& fileName, const std::string& why) {
    return "Cannot read the HEX file " + fileName + ": " + why + ".";
}

}  // namespace tq
