#pragma once
// Keeping a finished run's record: in its store, or, when that is a PostgreSQL server that
// cannot take it now, in the outbox until a later run or history --sync delivers it.  A
// record is lost only when neither can keep it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/run_record.h"

namespace tq::records {

class Outbox;
class RecordStore;

/// Why a record that its store refuses for good is kept nowhere (after the store's reason).
inline constexpr const char* kNotSpooled =
    "that will not pass by waiting, so the record was not put in the outbox";

/// What became of a record.
struct KeptRecord {
    enum class Where { Store, Outbox, Nowhere };
    Where where = Where::Nowhere;
    std::int64_t id = 0;         ///< its id in the store (Where::Store)
    std::string error;           ///< why the store did not take it ("" when it did)
    std::int64_t delivered = 0;  ///< records that waited in the outbox, delivered before it
    std::string outboxError;     ///< why the outbox could not be read when the store was reached
};

/// Keeps record in the store that location names.  A PostgreSQL store first gets the
/// records that wait in the outbox (at outbox) for it, oldest first; a record it cannot take
/// (no server, a failed append, or records of the outbox that still wait before it) goes to
/// the end of that line, unless the store refuses it for good (FailureKind::Lasting: a
/// refused password, SSL the server does not give...): then it is kept nowhere, and the
/// error says so (kNotSpooled).  A SQLite file takes it or it is lost.  A record without a run id
/// or a time is given them here.
KeptRecord KeepRecord(const std::string& location, RunRecord record,
                      const std::filesystem::path& outbox);

/// Keeps the records of one run of several boards (a gang) as KeepRecord keeps each, through
/// one connection to the store, opened with the first record and used for the next: the
/// boards' records go to the store one after another from the one writer instead of each
/// board opening the store and waiting for the others' write lock.  keep may be called from
/// any thread; one record is kept at a time.  A record its store does not take closes the
/// connection, and the next record opens it again.
class RecordKeeper {
  public:
    RecordKeeper(std::string location, std::filesystem::path outbox);
    ~RecordKeeper();
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;

    [[nodiscard]] const std::string& location() const { return location_; }
    [[nodiscard]] const std::filesystem::path& outbox() const { return outbox_; }

    /// Keeps record as KeepRecord does.
    KeptRecord keep(RunRecord record);

  private:
    std::string location_;
    std::filesystem::path outbox_;
    std::mutex lock_;
    std::unique_ptr<RecordStore> store_;
};

/// What a delivery from the outbox did.
struct Delivery {
    std::int64_t delivered = 0;  ///< records the store took
    std::int64_t waiting = 0;    ///< records that still wait
    std::string error;           ///< why it stopped ("" when nothing waits)
};

/// Delivers the records that wait in outbox for store, oldest first, each taken out of the
/// line once the store holds it; stops at the first the store does not take.
Delivery DeliverOutbox(RecordStore& store, Outbox& outbox);

/// history --sync: delivers the records that wait in the outbox for the store that location
/// names (none wait for a SQLite file).
Delivery SyncOutbox(const std::string& location, const std::filesystem::path& outbox);

/// The records that wait in the outbox for one database.
struct WaitingDatabase {
    std::string database;  ///< its DatabaseIdentity
    std::int64_t count = 0;
};

/// Every database that records wait for in the outbox, the one with the oldest record first
/// (none when there is no outbox); nullopt with *error when it cannot be read.
std::optional<std::vector<WaitingDatabase>> WaitingDatabases(const std::filesystem::path& outbox,
                                                             std::string* error);

/// How many records wait in the outbox for the store that location names (0 when there is
/// no outbox); nullopt with *error when the outbox cannot be read.
std::optional<std::int64_t> WaitingRecords(const std::string& location,
                                           const std::filesystem::path& outbox, std::string* error);

}  // namespace tq::records
