#include "cli/history_outbox.h"

#include <cstdio>

#include "cli/command.h"
#include "cli/history_numbers.h"
#include "records/outbox.h"
#include "records/record_keeping.h"
#include "records/record_store.h"

namespace tq::cli {

std::string WaitingLine(std::int64_t count, const std::string& store) {
    const bool one = count == 1;
    return std::to_string(count) + (one ? " record waits" : " records wait") +
           " in the outbox for " + store + "; history --sync delivers " + (one ? "it." : "them.");
}

std::string OtherWaitingLine(std::int64_t count, const std::string& database) {
    const bool one = count == 1;
    return std::to_string(count) + (one ? " record waits" : " records wait") +
           " in the outbox for " + database +
           ", another database than this store's; history --sync --records with its URL "
           "delivers " +
           (one ? "it." : "them.");
}

void PrintOutboxNotice(const std::string& location) {
    std::string error;
    const auto lines = records::WaitingDatabases(records::DefaultOutboxPath(), &error);
    if (!lines) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    // The store's own line first; then those that wait for databases no run of this store
    // delivers (a URL that was changed, a station's settings that name another server).
    const std::string here =
        records::IsPostgresUrl(location) ? records::DatabaseIdentity(location) : std::string();
    for (const auto& line : *lines)
        if (line.database == here)
            std::fprintf(stderr, "%s\n", WaitingLine(line.count, line.database).c_str());
    for (const auto& line : *lines)
        if (line.database != here)
            std::fprintf(stderr, "%s\n", OtherWaitingLine(line.count, line.database).c_str());
}

int RunHistorySync(const std::string& location) {
    // Delivered to the store as given; what waits, by its database.
    const std::string store = records::RedactedStoreName(location);
    const std::string database = records::DatabaseIdentity(location);
    const records::Delivery delivery = records::SyncOutbox(location, records::DefaultOutboxPath());
    if (delivery.delivered > 0) {
        std::printf("Delivered %lld %s from the outbox to %s.\n",
                    static_cast<long long>(delivery.delivered),
                    delivery.delivered == 1 ? "record" : "records", store.c_str());
    } else if (delivery.error.empty()) {
        std::printf("No records wait in the outbox for %s.\n", database.c_str());
    }
    // Then this host's runs that ended without settling their numbers (with the records
    // just delivered, which settle theirs).
    std::string error;
    const bool looked = delivery.error.empty() ? SyncEndedRuns(location, &error) : true;
    if (std::fflush(stdout) != 0) return kExitFailed;
    if (!looked) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitFile;
    }
    if (delivery.error.empty()) return kExitOk;
    std::fprintf(stderr, "%s\n", delivery.error.c_str());
    if (delivery.waiting > 0)
        std::fprintf(stderr, "%s\n", WaitingLine(delivery.waiting, database).c_str());
    return kExitFile;
}

}  // namespace tq::cli
