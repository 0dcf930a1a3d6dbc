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

RecordKeeper::RecordKeeper(std::string location, std::filesystem::path outbox)
    : location_(std::move(location)), outbox_(std::move(outbox)) {}

RecordKeeper::~RecordKeeper() = default;

KeptRecord RecordKeeper::keep(RunRecord record) {
    if (record.runId.empty()) record.runId = NewRunId();
    // The time of the run, not of a later delivery.
    if (record.timeUtc.empty()) record.timeUtc = NowUtcText();
    const std::lock_guard<std::mutex> hold(lock_);
    KeptRecord kept;
    FailureKind failure = FailureKind::Passing;
    if (!store_) store_ = OpenRecordStore(location_, &kept.error, &failure);
    if (!IsPostgresUrl(location_)) {
        if (const auto id = store_ ? store_->append(record, &kept.error) : std::nullopt) {
            kept.where = KeptRecord::Where::Store;
            kept.id = *id;
        } else {
            store_.reset();
        }
        return kept;
    }
    if (!store_ && failure == FailureKind::Lasting) {
        // Waiting in the outbox would not help it: said now, while the board is at hand.
        kept.error += std::string("; ") + kNotSpooled;
        return kept;
    }
    if (store_) {
        // The records that wait go first, so that the store gets them in the order they were
        // made.
        bool behind = false;
        if (const auto box = Outbox::Open(outbox_, false, &kept.outboxError)) {
            const Delivery delivery = DeliverOutbox(*store_, *box);
            kept.delivered = delivery.delivered;
            // A record another program put in the line meanwhile is of the same time.
            behind = !delivery.error.empty();
            kept.error = delivery.error;
        }
        if (!behind) {
            if (const auto id = store_->append(record, &kept.error)) {
                kept.where = KeptRecord::Where::Store;
                kept.id = *id;
                return kept;
            }
        }
        store_.reset();
    }
    std::string why;
    const auto box = Outbox::Open(outbox_, true, &why);
    if (box && box->add(DatabaseIdentity(location_), record, &why)) {
        kept.where = KeptRecord::Where::Outbox;
    } else {
        kept.error += "; the outbox cannot keep it either: " + why;
    }
    return kept;
}

KeptRecord KeepRecord(const std::string& location, RunRecord record,
                      const std::filesystem::path& outbox) {
    return RecordKeeper(location, outbox).keep(std::move(record));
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
