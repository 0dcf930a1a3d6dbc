#pragma once
// Keeping a database password out of every text the tool shows or writes.

#include <string>
#include <vector>

namespace tq::records {

/// The passwords a PostgreSQL URL holds (in its user part or a "password=" parameter), as
/// written and percent-decoded; empty for anything else.
std::vector<std::string> UrlPasswords(const std::string& location);

/// message with location replaced by its redacted form and every password of location masked.
std::string ScrubSecrets(std::string message, const std::string& location);

}  // namespace tq::records
