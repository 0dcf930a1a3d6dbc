/*
 * Turns a HID report descriptor into report lengths and value capabilities, once for the whole
 * descriptor and once per top-level collection. A single forward pass decodes the items: global
 * items change a state that lasts, local items a state that the next main item uses up, and main
 * items add their bits to two tallies, the whole one and that of the scope they stand in.
 * Malformed input ends the pass at once with an error text and no partial result. The tallies
 * become byte lengths only after the last item, when the collections are known to be closed.
 */
#include "hid/descriptor_parser.h"

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace tq::hid {
namespace {

// Item types and the tags this parser acts on (USB HID 1.11, section 6.2.2).
constexpr unsigned kTypeMain = 0, kTypeGlobal = 1, kTypeLocal = 2;
// Tag numbers repeat between item types, so a tag means something only once the type is known: 0x8
// is Input as a main item but Report ID as a global one.
constexpr unsigned kMainInput = 0x8, kMainOutput = 0x9, kMainFeature = 0xB, kMainCollection = 0xA,
                   kMainEndCollection = 0xC;
constexpr unsigned kGlobalUsagePage = 0x0, kGlobalReportSize = 0x7, kGlobalReportId = 0x8,
                   kGlobalReportCount = 0x9, kGlobalPush = 0xA, kGlobalPop = 0xB;
constexpr unsigned kLocalUsage = 0x0, kLocalUsageMinimum = 0x1;
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint8_t kFlagConstant = 0x01, kFlagVariable = 0x02;

// A report length must fit the 16-bit capability field together with the report id byte.
constexpr std::uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;
// Push nests no deeper than this; real descriptors use one or two levels.
constexpr std::size_t kMaxPushDepth = 16;
// Real devices declare a handful of top-level collections at most.
constexpr std::size_t kMaxCollections = 32;

// Values that stay in force from item to item until they are set again; Push and Pop save and
// restore them as one. A reportId of 0 means that no Report ID item is in force, since the parser
// refuses 0 as a declared id.
struct GlobalState {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

struct LocalState {
    bool haveUsage = false;
    bool extended = false;        ///< the first usage was a 4-byte usage with its own page
    std::uint16_t usagePage = 0;  ///< that usage's page
    std::uint16_t usage = 0;      ///< the first usage's id
};

// The offset given is that of the item's prefix byte, also when the fault lies in its data.
std::string At(std::size_t offset, const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s at offset %zu", what, offset);
    return buf;
}

// What the main items of one scope (the whole descriptor, or one top-level collection) declare.
struct Tally {
    std::array<std::array<std::uint64_t, 256>, 3> bits{};  ///< per report type, per report id
    std::array<std::array<bool, 256>, 3> seen{};
    Capabilities caps;

    // False when the report grows too long for its 16-bit length.
    bool add(int typeIndex, std::uint32_t reportId, std::uint64_t itemBits) {
        // Both indices must be in range already: typeIndex comes from TypeIndex and is not
        // negative, and the parser lets no report id above 255 into the global state.
        std::uint64_t& total = bits[typeIndex][reportId];
        // Testing itemBits alone first keeps the sum from wrapping: the product of two 32-bit
        // fields can come close to the top of 64 bits. The limit is 65534 bytes, so that finish
        // can add the id byte and still reach no more than 65535.
        if (itemBits > kMaxReportBits || total + itemBits > kMaxReportBits) return false;
        total += itemBits;
        // Marked even when the item adds no bits, so that finish can tell an empty report from one
        // never declared.
        seen[typeIndex][reportId] = true;
        return true;
    }

    void addValueCap(ReportType type, ValueCap cap) {
        switch (type) {
            case ReportType::Input:
                caps.inputValueCaps.push_back(cap);
                break;
            case ReportType::Output:
                caps.outputValueCaps.push_back(cap);
                break;
            case ReportType::Feature:
                caps.featureValueCaps.push_back(cap);
                break;
        }
    }

    // The lengths: the longest report of each type plus the report id byte.
    Capabilities finish() {
        auto length = [&](ReportType type) -> std::uint16_t {
            const auto t = static_cast<std::size_t>(type);
            std::uint64_t longest = 0;
            bool any = false;
            for (std::size_t id = 0; id < 256; ++id) {
                if (!seen[t][id]) continue;
                any = true;
                if (bits[t][id] > longest) longest = bits[t][id];
            }
            // Rounds up to whole bytes and adds one for the id, also when the descriptor uses no
            // report ids. A longest report of 12 bits gives (12 + 7) / 8 + 1 = 3; a declared
            // report of 0 bits gives 1; a type never declared gives 0.
            return any ? static_cast<std::uint16_t>((longest + 7) / 8 + 1) : 0;
        };
        caps.inputReportByteLength = length(ReportType::Input);
        caps.outputReportByteLength = length(ReportType::Output);
        caps.featureReportByteLength = length(ReportType::Feature);
        // Moves the capabilities out, so call this once per tally, after its last item.
        return std::move(caps);
    }
};

// The result indexes Tally's arrays of three, so the ReportType values used here must stay within
// 0..2. Other main tags, the collection ones included, give -1.
int TypeIndex(unsigned tag) {
    switch (tag) {
        case kMainInput:
            return static_cast<int>(ReportType::Input);
        case kMainOutput:
            return static_cast<int>(ReportType::Output);
        case kMainFeature:
            return static_cast<int>(ReportType::Feature);
        default:
            return -1;
    }
}

}  // namespace

ParseResult ParseReportDescriptor(std::span<const std::uint8_t> d) {
    ParseResult result;
    Tally whole;
    // The top-level collections, and the main items outside every collection.
    std::vector<std::unique_ptr<Tally>> tallies;
    // Runs parallel to tallies: both grow together when a top-level collection opens, and the
    // final loop pairs them by index.
    std::vector<Collection> collections;
    auto loose = std::make_unique<Tally>();
    bool anyLoose = false;
    std::array<GlobalState, kMaxPushDepth> stack{};
    std::size_t depth = 0;
    GlobalState global;
    LocalState local;
    std::size_t collectionDepth = 0;

    auto fail = [&](std::string text) {
        result.caps = Capabilities{};
        result.collections.clear();
        result.error = std::move(text);
        return result;
    };

    std::size_t pos = 0;
    while (pos < d.size()) {
        const std::size_t itemStart = pos;
        const std::uint8_t prefix = d[pos];
        // Must come before the short-item decoding, which would read 0xFE as a reserved-type item
        // with two data bytes and lose its place in the stream.
        if (prefix == kLongItemPrefix) {
            // Long item: prefix, data size, tag, data.  No long item tags are defined; skip.
            if (d.size() - pos < 3) return fail(At(itemStart, "truncated long item"));
            const std::size_t size = d[pos + 1];
            if (d.size() - pos - 3 < size) return fail(At(itemStart, "truncated long item"));
            pos += 3 + size;
            continue;
        }
        // The low two bits give the data size, with 3 standing for four bytes, the next two the
        // type, and the top four the tag. Prefix 0x75 is thus one data byte, type 1 (global), tag
        // 7: Report Size.
        const unsigned sizeCode = prefix & 0x3;
        const std::size_t size = sizeCode == 3 ? 4 : sizeCode;
        const unsigned type = (prefix >> 2) & 0x3;
        const unsigned tag = prefix >> 4;
        // Compares with the bytes left rather than adding to pos; the loop condition guarantees at
        // least the prefix, so the subtraction cannot wrap.
        if (d.size() - pos - 1 < size) return fail(At(itemStart, "truncated item"));
        std::uint32_t value = 0;
        // Data bytes come lowest first: FF 00 gives 0x00FF. An item without data has the value 0.
        for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{d[pos + 1 + i]} << (8 * i);
        pos += 1 + size;

        // Resolved when the main item arrives, so a short usage takes the Usage Page in force
        // then, even one set after the usage itself. A 4-byte usage brings its own page.
        const std::uint16_t page =
            local.extended ? local.usagePage : static_cast<std::uint16_t>(global.usagePage);
        if (type == kTypeMain) {
            const int typeIndex = TypeIndex(tag);
            if (typeIndex >= 0) {
                // Nested collections get no tally of their own, so the last one is always the open
                // top-level collection, however deep the item stands.
                Tally& scope = collectionDepth > 0 ? *tallies.back() : *loose;
                anyLoose = anyLoose || collectionDepth == 0;
                const std::uint64_t itemBits =
                    std::uint64_t{global.reportSize} * std::uint64_t{global.reportCount};
                if (!whole.add(typeIndex, global.reportId, itemBits) ||
                    !scope.add(typeIndex, global.reportId, itemBits))
                    return fail(At(itemStart, "report too long"));
                const bool variable = (value & kFlagVariable) != 0;
                const bool constant = (value & kFlagConstant) != 0;
                // Constant padding, arrays and one-bit fields count toward the report length above
                // but give no value capability. An item gives one capability whatever its Report
                // Count: three 8-bit values in one Input make a single entry.
                if (variable && !constant && global.reportSize > 1) {
                    const ValueCap cap{page, static_cast<std::uint8_t>(global.reportId)};
                    whole.addValueCap(static_cast<ReportType>(typeIndex), cap);
                    scope.addValueCap(static_cast<ReportType>(typeIndex), cap);
                }
            } else if (tag == kMainCollection) {
                if (collectionDepth == 0) {
                    if (tallies.size() == kMaxCollections)
                        return fail(At(itemStart, "more than 32 top-level collections"));
                    tallies.push_back(std::make_unique<Tally>());
                    collections.push_back(Collection{page, local.usage, {}});
                }
                ++collectionDepth;
            } else if (tag == kMainEndCollection) {
                if (collectionDepth == 0)
                    return fail(At(itemStart, "End Collection without Collection"));
                --collectionDepth;
            }
            // Runs for every main item, End Collection included, so a usage never carries over to
            // a later field or collection.
            local = LocalState{};  // local items apply to the next main item only
        } else if (type == kTypeGlobal) {
            switch (tag) {
                case kGlobalUsagePage:
                    global.usagePage = value;
                    break;
                case kGlobalReportSize:
                    global.reportSize = value;
                    break;
                case kGlobalReportCount:
                    global.reportCount = value;
                    break;
                case kGlobalReportId:
                    // Besides refusing the reserved id 0, this check keeps the id inside the
                    // tallies' 256 entries and the 8-bit field of ValueCap.
                    if (value == 0 || value > 255)
                        return fail(At(itemStart, "Report ID out of range 1..255"));
                    global.reportId = value;
                    break;
                case kGlobalPush:
                    if (depth == kMaxPushDepth)
                        return fail(At(itemStart, "Push nested too deeply"));
                    stack[depth++] = global;
                    break;
                case kGlobalPop:
                    if (depth == 0) return fail(At(itemStart, "Pop without Push"));
                    global = stack[--depth];
                    break;
                default:
                    break;  // logical/physical extents, units: not needed here
            }
        } else if (type == kTypeLocal) {
            // Only the first usage before a main item counts, and a Usage Minimum serves as well
            // as a Usage. As a 4-byte item, 0x000C0001 gives page 0x000C and usage 0x0001; a
            // shorter one leaves the page to the global state.
            if ((tag == kLocalUsage || tag == kLocalUsageMinimum) && !local.haveUsage) {
                local.haveUsage = true;
                local.extended = size == 4;
                local.usagePage = static_cast<std::uint16_t>(value >> 16);
                local.usage = static_cast<std::uint16_t>(value & 0xFFFF);
            }
        }
        // Reserved item type 3 (other than the long item): nothing to do.
    }
    if (collectionDepth != 0) return fail("descriptor ends inside a collection");

    result.caps = whole.finish();
    for (std::size_t i = 0; i < collections.size(); ++i) {
        collections[i].capabilities = tallies[i]->finish();
        result.collections.push_back(std::move(collections[i]));
    }
    // Items outside every collection are reported as one more entry, placed last, with page and
    // usage 0.
    if (anyLoose) result.collections.push_back(Collection{0, 0, loose->finish()});
    return result;
}

}  // namespace tq::hid
