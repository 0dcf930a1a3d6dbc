#include "records/record_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/folders.h"
#include "records/postgres_store.h"
#include "records/redaction.h"
#include "records/sqlite_store.h"

namespace tq::records {

namespace {

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

/// The length of the "scheme:" that text begins with (two characters at least, so that no
/// drive letter counts), 0 when it begins with none.
std::size_t SchemeLength(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    const bool scheme = i >= 2 && i < text.size() && text[i] == ':' &&
                        std::isalpha(static_cast<unsigned char>(text[0])) != 0;
    return scheme ? i + 1 : 0;
}

/// Whether text begins with "keyword=", as a key=value connection string does.
bool StartsWithKeyword(const std::string& text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos ||
        (std::isalpha(static_cast<unsigned char>(text[i])) == 0 && text[i] != '_'))
        return false;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_'))
        ++i;
    i = text.find_first_not_of(" \t", i);
    return i != std::string::npos && text[i] == '=';
}

/// Why location names no store that keeps records; "" when it names one.
std::string LocationProblem(const std::string& location) {
    if (location.find_first_not_of(" \t\r\n") == std::string::npos) return "no path given";
    if (IsPostgresUrl(location)) {
        // What libpq would refuse at the first connection is refused now, before any record
        // waits for a server it could never reach.
        char* why = nullptr;
        PQconninfoOption* options = PQconninfoParse(location.c_str(), &why);
        if (options != nullptr) {
            PQconninfoFree(options);
            return {};
        }
        std::string reason = why != nullptr ? why : "out of memory";
        PQfreemem(why);
        while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back())) != 0)
            reason.pop_back();
        return "it is no valid PostgreSQL URL (" + ScrubSecrets(reason, location) + ")";
    }
    if (location.starts_with(":memory:")) return "a database in memory keeps nothing";
    if (StartsWithNoCase(location, "file:")) return "SQLite URIs (file:...) are not taken";
    if (SchemeLength(location) > 0) return "it is a URL of another kind";
    if (StartsWithKeyword(location))
        return "key=value connection strings are not taken; write the database as a "
               "postgresql:// URL";
    return {};
}

}  // namespace

bool StoreBuiltIn() {
    return true;
}

std::filesystem::path DefaultRecordsPath() {
    const std::filesystem::path data = UserFolderPath(UserFolder::Data);
    return data.empty() ? data : data / "tq26b41-flash" / "records.sqlite3";
}

bool CheckStoreLocation(const std::string& location, const std::string& source,
                        std::string* error) {
    const std::string why = LocationProblem(location);
    if (why.empty()) return true;
    if (error != nullptr)
        *error = source + " \"" + MaskPasswords(location) + "\" cannot be kept: " + why + ". " +
                 kStoreForms;
    return false;
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, std::string* error) {
    if (const std::string why = LocationProblem(location); !why.empty()) {
        if (error != nullptr)
            *error = "Cannot open the records database " + MaskPasswords(location) + ": " + why;
        return nullptr;
    }
    if (IsPostgresUrl(location)) return OpenPostgresStore(location, error);
    return OpenSqliteStore(location, error);
}

std::unique_ptr<RecordStore> OpenRecordStoreForReading(const std::string& location,
                                                       std::string* error) {
    if (IsPostgresUrl(location)) return OpenPostgresStore(location, error);
    return OpenSqliteStoreForReading(location, error);
}

std::optional<std::int64_t> AppendRecord(const std::string& location, const RunRecord& record,
                                         std::string* error) {
    const auto store = OpenRecordStore(location, error);
    if (!store) return std::nullopt;
    return store->append(record, error);
}

}  // namespace tq::records
