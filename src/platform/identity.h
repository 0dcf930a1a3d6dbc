#pragma once
// Who runs the program and where: the names a production record keeps of its station.

#include <string>

namespace tq {

/// The login name of the user the program runs as (the effective user), else $USER, else "".
/// Safe to call from several threads at once.
std::string LoginName();

/// This machine's host name; "" when the system does not give one.
std::string HostName();

}  // namespace tq
