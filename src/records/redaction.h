#pragma once
// Keeping a database password out of every text the tool shows or writes.  A password is
// masked as a whole field, where a URL or a connection string holds one: the user part of
// "scheme://user:password@host" and the value of "password=".  Text elsewhere is never
// touched, so a short password cannot mask a part of another word.

#include <string>

namespace tq::records {

/// text with every password field masked as "***": the password of each "scheme://user:
/// password@host" in it, and the value of each "password=" that starts the text, a word or
/// a URL parameter (up to '&', white space or a quote; a quoted value to its closing quote).
std::string MaskPasswords(std::string text);

/// message with location replaced by its redacted form and every password field masked
/// (for a PostgreSQL location; any other message comes back unchanged).
std::string ScrubSecrets(std::string message, const std::string& location);

}  // namespace tq::records
