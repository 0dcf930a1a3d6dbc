/*
 * Sorts a location string into a PostgreSQL URL or an SQLite path and hands it to the matching
 * store's opener. LocationProblem is the common gate: CheckStoreLocation runs it without opening
 * anything, and OpenRecordStore runs it again before it opens for writing, while opening for
 * reading goes straight to the opener. AppendRecord builds on OpenRecordStore and holds the store
 * for one record only. DatabaseIdentity reduces different spellings of a PostgreSQL URL to one
 * text without the password, from the URL, libpq's defaults and the environment. Nothing is kept
 * between calls, so a changed environment takes effect at the next one.
 */
#include "records/record_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/folders.h"
#include "records/postgres_store.h"
#include "records/redaction.h"
#include "records/sqlite_store.h"

namespace tq::records {

namespace {

// Only the characters of text are lowered, so prefix must be given in lower case or it never
// matches.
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
    // "host = db" passes: the name ends at the blank, which is skipped to reach '='. A bare file
    // name such as "a=b.db" passes too, while "./a=b.db" does not, because '.' cannot begin a
    // keyword.
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_'))
        ++i;
    i = text.find_first_not_of(" \t", i);
    return i != std::string::npos && text[i] == '=';
}

/// Why the options of a URL libpq parsed would let a connection wait for ever; "" when not.
std::string WaitProblem(const PQconninfoOption* options) {
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        // A null value means the URL does not set the option, as PQconninfoParse fills in no
        // defaults.
        if (o->val == nullptr || std::string_view(o->keyword) != "connect_timeout") continue;
        char* end = nullptr;
        const long seconds = std::strtol(o->val, &end, 10);
        while (end != nullptr && *end == ' ') ++end;
        // Blanks after the number are accepted, so "5 " is 5 seconds; "5s" and an empty value are
        // refused.
        if (end == o->val || end == nullptr || *end != '\0')
            return std::string("connect_timeout=") + o->val + " is no whole number of seconds";
        // libpq waits for ever at 0 (and below): a run would hang after its device work.
        if (seconds <= 0)
            return std::string("connect_timeout=") + o->val +
                   " would let a connection wait for ever; give the seconds it may take, from 1";
    }
    return {};
}

/// text with what a URL cannot hold as it is percent-encoded.
std::string UrlPart(const std::string& text, bool keepSlash = false) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Without the unsigned value a byte above 127 could be negative and index before kHex;
        // 0xC3 gives 12 and 3, written "%C3".
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '.' || c == '_' || c == '-' || c == '~' ||
            (keepSlash && c == '/')) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

/// One host as DatabaseIdentity names it: the loopback's names as "localhost", a name in
/// lower case, a socket folder without a trailing '/'.
std::string HostIdentity(std::string host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.starts_with("/")) {
        // "/run//postgresql/" and "/run/postgresql" become the same text. The root "/" keeps its
        // only slash, and the case of a folder is kept because paths can differ by it.
        std::string folder = std::filesystem::path(host).lexically_normal().generic_string();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "127.0.0.1" || host == "::1" || host == "0:0:0:0:0:0:0:1" || host == "localhost")
        return "localhost";
    return host;
}

// Empty parts are kept so that positions still match between the host and port lists: "a,,b" gives
// three parts. An empty text gives one empty part, so the result is never empty and front() on it
// is valid.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma = text.find(',');; comma = text.find(',', start)) {
        parts.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

/// Why location names no store that keeps records; "" when it names one.
std::string LocationProblem(const std::string& location) {
    // The order of the tests matters. PostgreSQL URLs have a scheme themselves and must be handled
    // before SchemeLength refuses the others, and "file:" comes before it to get its own message.
    if (location.find_first_not_of(" \t\r\n") == std::string::npos) return "no path given";
    if (IsPostgresUrl(location)) {
        // What libpq would refuse at the first connection is refused now, before any record
        // waits for a server it could never reach.
        char* why = nullptr;
        PQconninfoOption* options = PQconninfoParse(location.c_str(), &why);
        if (options != nullptr) {
            std::string problem = WaitProblem(options);
            PQconninfoFree(options);
            return problem;
        }
        // libpq leaves the message null when it could not allocate one.
        std::string reason = why != nullptr ? why : "out of memory";
        PQfreemem(why);
        // libpq ends its messages with a newline, which would break the sentence the reason is put
        // into.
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

// The value is read in seconds, fractions allowed: "2.5" gives 2500. An unset, malformed or
// out-of-range value gives the default and is not clamped, so "0.05" means 10000.
int RecordsTimeoutMs() {
    constexpr int kDefaultMs = 10000;
    const char* text = std::getenv("TQ26B41_RECORDS_TIMEOUT");
    if (text == nullptr || *text == '\0') return kDefaultMs;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // Written as a negated >= so that "nan", which strtod accepts, falls to the default too. The
    // upper bound of one day is 86400000 ms, which fits an int.
    if (end == text || *end != '\0' || !(seconds >= 0.1) || seconds > 86400) return kDefaultMs;
    return static_cast<int>(seconds * 1000);
}

std::string DatabaseIdentity(const std::string& location) {
    if (!IsPostgresUrl(location)) return location;
    char* why = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &why);
    PQfreemem(why);
    // A URL that libpq cannot parse has no parts to compare, so its own text stands for it, with
    // the passwords masked.
    if (options == nullptr) return MaskPasswords(location);
    std::map<std::string, std::string> given;
    // The values are copied because PQconninfoFree releases them. An empty value counts as not
    // given, so the defaults apply to it.
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (o->val != nullptr && *o->val != '\0') given[o->keyword] = o->val;
    PQconninfoFree(options);
    // What libpq takes where the URL says nothing: PGUSER (else the login name), PGHOST,
    // PGPORT (else 5432), PGDATABASE (else the user's name).
    std::map<std::string, std::string> defaults;
    if (PQconninfoOption* fallback = PQconndefaults()) {
        for (const PQconninfoOption* o = fallback; o->keyword != nullptr; ++o)
            if (o->val != nullptr && *o->val != '\0') defaults[o->keyword] = o->val;
        PQconninfoFree(fallback);
    }
    // The URL wins over the defaults; a key in neither gives "".
    auto value = [&](const char* key) {
        if (const auto it = given.find(key); it != given.end()) return it->second;
        if (const auto it = defaults.find(key); it != defaults.end()) return it->second;
        return std::string();
    };
    const std::string user = value("user");
    std::string dbname = value("dbname");
    if (dbname.empty()) dbname = user;
    std::string hostList = value("host");
    // hostaddr counts only when neither the URL nor the defaults name a host.
    if (hostList.empty()) hostList = value("hostaddr");
    std::string portList = value("port");
    if (portList.empty()) portList = "5432";
    const std::vector<std::string> hosts = Split(hostList);
    const std::vector<std::string> ports = Split(portList);
    std::vector<std::string> names;
    std::vector<std::string> portsOf;
    bool socket = false;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        names.push_back(HostIdentity(hosts[i]));
        // Ports pair with hosts by position when the counts agree; otherwise the first port serves
        // each host, so "a,b" with "6000" gives 6000 twice.
        std::string port = ports.size() == hosts.size() ? ports[i] : ports.front();
        portsOf.push_back(port.empty() ? "5432" : port);
        // An empty name is the default socket and a folder begins with '/'. One such host puts the
        // whole list into the query form below, since a folder cannot stand before the path of a
        // URL.
        socket = socket || names.back().empty() ||
                 !std::isalnum(static_cast<unsigned char>(names.back()[0]));
    }
    std::string identity = "postgresql://" + UrlPart(user) + "@";
    if (!socket) {
        // The network's hosts as a URL names them: "db.example:5432,[fd00::5]:5432".
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The brackets keep the colons of an IPv6 address apart from the one before the port.
            const bool v6 = names[i].find(':') != std::string::npos;
            identity += (i == 0 ? "" : ",") + (v6 ? "[" + names[i] + "]" : UrlPart(names[i])) +
                        ":" + portsOf[i];
        }
        identity += "/" + UrlPart(dbname);
    } else {
        // A socket folder as libpq takes it: "/line1?host=/run/postgresql&port=5432"; the
        // default socket ("") without a host.
        identity += "/" + UrlPart(dbname) + "?";
        std::string hostText;
        std::string portText;
        for (std::size_t i = 0; i < names.size(); ++i) {
            hostText += (i == 0 ? "" : ",") + UrlPart(names[i], true);
            portText += (i == 0 ? "" : ",") + portsOf[i];
        }
        // Only commas means that each host is the default socket, so there is no host to name.
        if (hostText.find_first_not_of(',') != std::string::npos)
            identity += "host=" + hostText + "&";
        identity += "port=" + portText;
    }
    // Options of the server's session may choose other tables (a search_path): another place.
    for (const char* key : {"options", "service"}) {
        // Taken from the URL alone, not from the defaults. UrlPart writes a '?' inside a name as
        // "%3F", so a bare one shows that the query part has begun and '&' must follow.
        if (const auto it = given.find(key); it != given.end())
            identity += std::string(identity.find('?') == std::string::npos ? "?" : "&") + key +
                        "=" + UrlPart(it->second);
    }
    return identity;
}

std::filesystem::path DefaultRecordsPath() {
    const std::filesystem::path data = UserFolderPath(UserFolder::Data);
    // An unknown data folder gives an empty path; appending to it would give a path relative to
    // the working directory.
    return data.empty() ? data : data / "tq26b41-flash" / "records.sqlite3";
}

// Tells from the text alone whether records can be kept there, without contacting a server or
// touching a file. source opens the message and says where the location came from; error may be
// null and is left alone on success.
bool CheckStoreLocation(const std::string& location, const std::string& source,
                        std::string* error) {
    const std::string why = LocationProblem(location);
    if (why.empty()) return true;
    if (error != nullptr)
        *error = source + " \"" + MaskPasswords(location) + "\" cannot be kept: " + why + ". " +
                 kStoreForms;
    return false;
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, std::string* error,
                                             FailureKind* kind) {
    // Passing is the default, and a location refused by its form is Lasting, as trying again
    // cannot help. The PostgreSQL opener receives kind to set it itself; the SQLite opener does
    // not, so its failures stay Passing.
    if (kind != nullptr) *kind = FailureKind::Passing;
    if (const std::string why = LocationProblem(location); !why.empty()) {
        if (error != nullptr)
            *error = "Cannot open the records database " + MaskPasswords(location) + ": " + why;
        if (kind != nullptr) *kind = FailureKind::Lasting;
        return nullptr;
    }
    if (IsPostgresUrl(location)) return OpenPostgresStore(location, Access::Write, error, kind);
    return OpenSqliteStore(location, error);
}

std::unique_ptr<RecordStore> OpenRecordStoreForReading(const std::string& location,
                                                       std::string* error) {
    // Whatever is no PostgreSQL URL goes to the SQLite opener as a path, without LocationProblem's
    // reasons.
    if (IsPostgresUrl(location)) return OpenPostgresStore(location, Access::Read, error);
    return OpenSqliteStoreForReading(location, error);
}

std::optional<std::int64_t> AppendRecord(const std::string& location, const RunRecord& record,
                                         std::string* error) {
    // The store lives until the return, so each call opens and closes its own. When opening fails,
    // error already holds the reason and nothing is appended.
    const auto store = OpenRecordStore(location, error);
    if (!store) return std::nullopt;
    return store->append(record, error);
}

}  // namespace tq::records
