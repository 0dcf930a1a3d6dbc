#pragma once
// Calendar time as the system converts it.

#include <ctime>

namespace tq {

/// when as UTC broken-down time (thread-safe, unlike std::gmtime).
std::tm UtcTime(std::time_t when);

}  // namespace tq
