#include "hid/hidapi/report_ids.h"

namespace tq::hid {

bool DescriptorUsesReportIds(std::span<const std::uint8_t> descriptor) {
    constexpr std::uint8_t kReportIdItem = 0x84;  // global item, tag 8, size bits cleared
    std::size_t i = 0;
    while (i < descriptor.size()) {
        const std::uint8_t prefix = descriptor[i];
        if (prefix == 0xFE) {  // long item: size in the next byte, then its tag, then data
            if (i + 1 >= descriptor.size()) break;
            i += 3 + descriptor[i + 1];
            continue;
        }
        if ((prefix & 0xFC) == kReportIdItem) return true;
        static constexpr std::size_t kDataSize[4] = {0, 1, 2, 4};
        i += 1 + kDataSize[prefix & 0x03];
    }
    return false;
}

int ReadInputReport(std::span<std::uint8_t> buf, bool usesReportIds, const RawRead& read) {
    if (usesReportIds) return read(buf.data(), buf.size());
    if (buf.size() < 2) return -1;
    buf[0] = 0;
    const int n = read(buf.data() + 1, buf.size() - 1);
    return n > 0 ? n + 1 : n;
}

}  // namespace tq::hid
