/*
 * Fills a local result through gmtime_s, without a shared static buffer.
 */
#include "platform/time.h"

namespace tq {

std::tm UtcTime(std::time_t when) {
    std::tm utc{};
    gmtime_s(&utc, &when);
    return utc;
}

}  // namespace tq
