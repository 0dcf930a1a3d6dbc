#include "records/postgres_connection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/socket_wait.h"
#include "records/postgres_store.h"

namespace tq::records::pg {

namespace {

using Clock = std::chrono::steady_clock;

/// What libpq says of options, TLS and certificates that no retry changes.  libpq gives these
/// without a SQLSTATE; its English texts are matched (a translated libpq's count as passing,
/// as before: the record then waits in the outbox).
constexpr const char* kLastingTexts[] = {
    "server does not support SSL, but SSL was required",
    "certificate verify failed",
    "does not match host name",
    "root certificate file",
    "certificate present, but not private key",
    "private key file",
    "invalid integer value",
    "invalid port number",
    "no password supplied",
};

/// Whether text is libpq's refusal of an option's value ("invalid sslmode value: ...").
bool RefusesOptionValue(const std::string& text) {
    for (std::size_t at = text.find("invalid "); at != std::string::npos;
         at = text.find("invalid ", at + 1)) {
        const std::size_t colon = text.find(':', at);
        if (colon != std::string::npos && colon - at < 40 &&
            text.compare(colon - 6, 6, " value") == 0)
            return true;
    }
    return false;
}

/// The SQLSTATE a verbose message gives ("FATAL:  28P01:  password ..."), "" when none.
std::string StateIn(const std::string& text) {
    for (std::size_t at = text.find(":  "); at != std::string::npos;
         at = text.find(":  ", at + 1)) {
        const std::size_t code = at + 3;
        if (code + 6 > text.size() || text[code + 5] != ':') continue;
        bool valid = true;
        for (std::size_t i = code; i < code + 5; ++i)
            valid = valid && (std::isdigit(static_cast<unsigned char>(text[i])) != 0 ||
                              std::isupper(static_cast<unsigned char>(text[i])) != 0);
        if (valid) return text.substr(code, 5);
    }
    return {};
}

/// A verbose message as the default one reads: without the SQLSTATE after the severity and
/// without the lines that name the server's source file ("LOCATION:  auth_failed, auth.c:335").
std::string Plain(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t dot = line.rfind(".c:");
        if (dot != std::string::npos &&
            line.find_first_not_of("0123456789", dot + 3) == std::string::npos &&
            line.find(":  ") != std::string::npos && line.find(", ") != std::string::npos)
            continue;
        const std::string state = StateIn(line);
        if (const std::size_t at = line.find(":  " + state + ": ");
            !state.empty() && at != std::string::npos)
            line.erase(at + 3, state.size() + 2);
        out += line + '\n';
    }
    return OneLine(out);
}

/// The failure of conn, its kind told by the server's SQLSTATE or libpq's own words.
Connected Failure(Connection conn) {
    const std::string text = PQerrorMessage(conn.get());
    FailureKind kind = FailureKind::Passing;
    const std::string state = StateIn(text);
    if (!state.empty() && LastingState(state.c_str())) kind = FailureKind::Lasting;
    if (PQconnectionNeedsPassword(conn.get()) != 0 || RefusesOptionValue(text))
        kind = FailureKind::Lasting;
    for (const char* lasting : kLastingTexts)
        if (text.find(lasting) != std::string::npos) kind = FailureKind::Lasting;
    std::string plain = Plain(text);
    if (plain.empty()) plain = "no answer from the server";
    return {nullptr, plain, kind};
}

/// Waits for the socket as libpq asked; false when the deadline passed first.
bool WaitForSocket(PGconn* conn, PostgresPollingStatusType status, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const int fd = PQsocket(conn);
        if (fd < 0) return true;  // libpq has none open now: let it go on
        const SocketWait waited =
            tq::WaitForSocket(fd, status == PGRES_POLLING_READING, static_cast<int>(left.count()));
        if (waited == SocketWait::Ready) return true;
        if (waited == SocketWait::TimedOut) return false;
    }
}

}  // namespace

bool LastingState(const char* sqlstate) {
    if (sqlstate == nullptr) return false;
    const std::string state = sqlstate;
    return state.starts_with("28") || state == "3D000" || state == "42501";
}

std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

Connected Connect(const std::string& url) {
    // The URL is expanded first; the keywords after it override what it says, so a bound is
    // added only where the URL sets none.
    std::vector<const char*> keys = {"dbname", "application_name"};
    std::vector<const char*> values = {url.c_str(), "tq26b41-flash"};
    int seconds = kPostgresConnectTimeoutSeconds;
    std::vector<std::string> given;
    char* why = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(url.c_str(), &why)) {
        for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
            if (o->val == nullptr) continue;
            given.emplace_back(o->keyword);
            if (std::strcmp(o->keyword, "connect_timeout") == 0) seconds = std::atoi(o->val);
        }
        PQconninfoFree(options);
    }
    PQfreemem(why);
    // CheckStoreLocation refuses a connect_timeout that would wait for ever; should one come
    // here all the same, the default replaces it (a reset of the connection waits so too).
    if (seconds <= 0) {
        seconds = kPostgresConnectTimeoutSeconds;
        given.erase(std::remove(given.begin(), given.end(), "connect_timeout"), given.end());
    }
    const std::string timeout = std::to_string(seconds);
    const std::string userTimeout = std::to_string(RecordsTimeoutMs());
    // A server that stops answering (its host gone, a cable pulled) is given up within some
    // seconds, not the system's two hours.
    const std::pair<const char*, const char*> bounds[] = {
        {"connect_timeout", timeout.c_str()},
        {"keepalives", "1"},
        {"keepalives_idle", "5"},
        {"keepalives_interval", "2"},
        {"keepalives_count", "3"},
        {"tcp_user_timeout", userTimeout.c_str()},
    };
    for (const auto& [key, value] : bounds) {
        if (std::find(given.begin(), given.end(), key) != given.end()) continue;
        keys.push_back(key);
        values.push_back(value);
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    Connection conn(PQconnectStartParams(keys.data(), values.data(), 1));
    if (!conn) return {nullptr, "out of memory", FailureKind::Passing};
    // The server's SQLSTATE in its message: how a refused password is told from a server
    // that is starting up, whatever language the server speaks.
    PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);
    PostgresPollingStatusType status =
        PQstatus(conn.get()) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
        if (!WaitForSocket(conn.get(), status, deadline))
            return {nullptr,
                    "no connection within " + std::to_string(seconds) +
                        " s (connect_timeout): the server does not answer",
                    FailureKind::Passing};
        status = PQconnectPoll(conn.get());
    }
    if (status == PGRES_POLLING_FAILED) return Failure(std::move(conn));
    PQsetErrorVerbosity(conn.get(), PQERRORS_DEFAULT);
    return {std::move(conn), {}, FailureKind::Passing};
}

}  // namespace tq::records::pg
