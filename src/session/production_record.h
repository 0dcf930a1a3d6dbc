#pragma once
// The production record of a run: where it goes (a SQLite file or a shared PostgreSQL
// database), under which station and operator, and the parts that a command's result gives.
// A record that cannot be stored never changes how the run ended: the caller reports it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "flash/commands.h"
#include "records/run_record.h"

namespace tq::records {
class RecordKeeper;
}

namespace tq {

/// Where a program's records go and the names they carry.
struct RecordTarget {
    std::string location;  ///< a SQLite file or a postgresql:// URL; "" records nothing
    std::string station;
    std::string operatorName;
    /// Why location cannot keep records (records::CheckStoreLocation, naming --records or
    /// the settings file): the program refuses to run (exit 2).  "" when it can.
    std::string refusal;
};

/// The target of a run: --records (recordsOption), else the `records` setting, else the
/// default file; none with --no-records.  The station is --station, else the `station`
/// setting, else the host name; the operator the `operator` setting, else the login name.
/// A settings file that cannot be read or is wrong (LoadRecordSettings), and a location that
/// cannot keep records, fill refusal (the reason in *warning too).
RecordTarget ChooseRecordTarget(const std::optional<std::string>& recordsOption, bool noRecords,
                                const std::string& stationOption, std::string* warning);

/// The mode as the selector names it ("EXT-Download", "BootLoader", "On Board"; "" for none).
std::string ModeText(int mode);

/// "8000-FFFF" for a region of length bytes from start; "" when length is 0.
std::string RegionText(std::int32_t start, std::int32_t length);

/// The exit status the command line gives a command that ended so: 0 succeeded, 1 failed or
/// not done, 4 the file could not be used, 5 aborted.
int ExitStatusOf(CommandOutcome outcome);

/// What became of a record.
struct RecordOutcome {
    bool attempted = false;  ///< false: records are off for this run
    std::int64_t id = 0;     ///< the record's id when it was stored
    std::string store;       ///< the store's name, a password masked
    /// Why it was not stored ("" when it was); with spooled, why it waits in the outbox.
    std::string error;
    bool spooled = false;        ///< it waits in the outbox for the store
    std::int64_t delivered = 0;  ///< records of the outbox delivered to the store before it
    std::string outboxError;     ///< why the outbox could not be delivered from

    /// Kept nowhere: neither the store nor the outbox took it.
    [[nodiscard]] bool lost() const { return attempted && !spooled && !error.empty(); }
};

/// Keeps record in target's store, or in the outbox while a PostgreSQL store cannot take it
/// (its run id, time, station, operator and the file's SHA-256 filled in here).  Never
/// throws; the outcome says where it went.
RecordOutcome StoreRecord(const RecordTarget& target, records::RunRecord record);

/// The one writer of the records of a run of several boards (a gang): each board's record is
/// kept and its outcome told as StoreRecord keeps and tells it, but through one connection to
/// the store for the whole run (records::RecordKeeper), so that the boards' records do not
/// wait for each other's write lock.  keep may be called from the boards' threads.
class RecordWriter {
  public:
    RecordWriter();
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    /// StoreRecord(target, record), through the connection of an earlier record to the same
    /// store.
    RecordOutcome keep(const RecordTarget& target, records::RunRecord record);

  private:
    std::mutex lock_;
    std::shared_ptr<records::RecordKeeper> keeper_;
};

/// "Record spooled in the outbox for later delivery: REASON" for a spooled outcome;
/// "Record not stored: ERROR" for a lost one; "" otherwise.  One line, for the terminal and
/// the window's log.
std::string RecordOutcomeLine(const RecordOutcome& outcome);

/// "Delivered N records from the outbox to STORE." when the run delivered any, else "".
std::string DeliveredLine(const RecordOutcome& outcome);

}  // namespace tq
