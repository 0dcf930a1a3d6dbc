// libFuzzer target: the report descriptor parser must give a result or an error text for any
// byte string, without a crash, undefined behaviour or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hid/descriptor_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tq::hid::ParseResult r = tq::hid::ParseReportDescriptor(std::span(data, size));
    // A parsed descriptor has no more value caps than it has bytes, and an error leaves none.
    if (!r.error.empty() && (r.caps.inputReportByteLength != 0 || !r.caps.inputValueCaps.empty()))
        __builtin_trap();
    if (r.caps.inputValueCaps.size() + r.caps.outputValueCaps.size() +
            r.caps.featureValueCaps.size() >
        size)
        __builtin_trap();
    return 0;
}
