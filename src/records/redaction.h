#pragma once
// Keeping a database password out of every text the tool shows or writes.

#include <string>
#include <vector>

namespace tq::records {

/// The passwords a PostgreSQL URL holds (in its user part or a "password=" parameter), as
/// written and percent-decoded; empty for anything else.
std::vector<std::string> UrlPasswords(const std::string& spec);

/// message with spec replaced by its redacted form and every password of spec masked.
std::string ScrubSecrets(std::string message, const std::string& spec);

}  // namespace tq::records
