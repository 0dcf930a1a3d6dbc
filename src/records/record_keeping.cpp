#include "records/record_keeping.h"

#include "records/outbox.h"
#include "records/record_store.h"

namespace tq::records {

Delivery DeliverOutbox(RecordStore& store, Outbox& outbox) {
    Delivery delivery;
    std::string error;
    for (;;) {
        auto next = outbox.oldest(store.identity(), &error);
        // A record is taken out only once the store holds it; cut off in between, the next
        // delivery stores it again, which its run id makes a no-op.
        if (!next || !store.append(next->record, &error)) break;
        // The board's number, which its run could not settle while the store was away, is
        // settled as its record says; one left given is found by the next look for ended runs.
        std::string unsettled;
        store.settleFromRecord(next->record, &unsettled);
        if (!outbox.remove(next->seq, &error)) break;
        ++delivery.delivered;
    }
    delivery.error = error;
    std::string why;
    delivery.waiting = outbox.count(store.identity(), &why).value_or(0);
    if (delivery.error.empty() && !why.empty()) delivery.error = why;
    return delivery;
}

KeptRecord KeepRecord(const std::string& location, RunRecord record,
                      const std::filesystem::path& outbox) {
    if (record.runId.empty()) record.runId = NewRunId();
    // The time of the run, not of a later delivery.
    if (record.timeUtc.empty()) record.timeUtc = NowUtcText();
    KeptRecord kept;
    FailureKind failure = FailureKind::Passing;
    const auto store = OpenRecordStore(location, &kept.error, &failure);
    if (!IsPostgresUrl(location)) {
        if (const auto id = store ? store->append(record, &kept.error) : std::nullopt) {
            kept.where = KeptRecord::Where::Store;
            kept.id = *id;
        }
        return kept;
    }
    if (!store && failure == FailureKind::Lasting) {
        // Waiting in the outbox would not help it: said now, while the board is at hand.
        kept.error += std::string("; ") + kNotSpooled;
        return kept;
    }
    if (store) {
        // The records that wait go first, so that the store gets them in the order they were
        // made.
        bool behind = false;
        if (const auto box = Outbox::Open(outbox, false, &kept.outboxError)) {
            const Delivery delivery = DeliverOutbox(*store, *box);
            kept.delivered = delivery.delivered;
            // A record another program put in the line meanwhile is of the same time.
            behind = !delivery.error.empty();
            kept.error = delivery.error;
        }
        if (!behind) {
            if (const auto id = store->append(record, &kept.error)) {
                kept.where = KeptRecord::Where::Store;
                kept.id = *id;
                return kept;
            }
        }
    }
    std::string why;
    const auto box = Outbox::Open(outbox, true, &why);
    if (box && box->add(DatabaseIdentity(location), record, &why)) {
        kept.where = KeptRecord::Where::Outbox;
    } else {
        kept.error += "; the outbox cannot keep it either: " + why;
    }
    return kept;
}

Delivery SyncOutbox(const std::string& location, const std::filesystem::path& outbox) {
    Delivery delivery;
    if (!IsPostgresUrl(location)) return delivery;
    const auto box = Outbox::Open(outbox, false, &delivery.error);
    if (!box) return delivery;
    delivery.waiting = box->count(DatabaseIdentity(location), &delivery.error).value_or(0);
    if (delivery.waiting == 0) return delivery;
    const auto store = OpenRecordStore(location, &delivery.error);
    if (!store) return delivery;
    return DeliverOutbox(*store, *box);
}

std::optional<std::int64_t> WaitingRecords(const std::string& location,
                                           const std::filesystem::path& outbox,
                                           std::string* error) {
    if (error != nullptr) error->clear();
    if (!IsPostgresUrl(location)) return 0;
    const auto box = Outbox::Open(outbox, false, error);
    if (!box) {
        if (error != nullptr && !error->empty()) return std::nullopt;
        return 0;
    }
    return box->count(DatabaseIdentity(location), error);
}

}  // namespace tq::records

namespace tq::records {

std::optional<std::vector<WaitingDatabase>> WaitingDatabases(const std::filesystem::path& outbox,
                                                             std::string* error) {
    if (error != nullptr) error->clear();
    const auto box = Outbox::Open(outbox, false, error);
    if (!box) {
        if (error != nullptr && !error->empty()) return std::nullopt;
        return std::vector<WaitingDatabase>{};
    }
    const auto lines = box->lines(error);
    if (!lines) return std::nullopt;
    std::vector<WaitingDatabase> waiting;
    for (const auto& [database, count] : *lines) waiting.push_back({database, count});
    return waiting;
}

}  // namespace tq::records
