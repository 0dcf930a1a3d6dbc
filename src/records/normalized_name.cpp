#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "records/record_store.h"

namespace tq::records {

std::string NormalizedName(const std::string& text) {
    // utf8proc_map refuses text that is no UTF-8 (and a NUL, which no name holds): such text
    // stays as it is, and compares byte for byte.
    utf8proc_uint8_t* composed = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &composed,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0) return text;
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
    return {reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length)};
}

}  // namespace tq::records
