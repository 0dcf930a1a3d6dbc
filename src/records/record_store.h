#pragma once
// Where production records are kept: a SQLite file on the station (the default), or a
// PostgreSQL database that several stations share.  Both keep the same versioned schema and
// answer the same queries.  Nothing here throws: a failure comes back as nullopt (or false)
// with a text that names the store (its password masked) and the reason.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/report_data.h"
#include "records/run_record.h"

namespace tq::records {

/// The schema version this build writes; a store of a newer version is refused, never altered.
constexpr int kSchemaVersion = 5;

/// A production job's serial numbers: start, start + step, ... up to last (inclusive; without
/// one, up to kLargestSerialNumber).  A job's name stands for one content (digest): the same
/// name with other contents or other numbers is another job, which the store refuses.
struct JobCounter {
    std::string job;
    std::string digest;  ///< the job's content digest, as the job file gives it
    std::uint64_t start = 0;
    std::uint64_t step = 1;  ///< 1 at least
    std::optional<std::uint64_t> last;
    /// A failed board's number goes to the next board (lowest first); else it is retired,
    /// never given again.
    bool reuseFailed = false;

    bool operator==(const JobCounter&) const = default;
};

/// Where a number of a job's counter stands, as a store keeps it.
enum class SerialState {
    Given,     ///< handed to a board whose run has not ended (or never said how it ended)
    Used,      ///< the board passed: it carries the number
    Retired,   ///< the board failed and the job retires failed numbers: never given again
    Released,  ///< the board failed and the job reuses them: the next board gets it
};

/// One number of a job as the store keeps it.
struct SerialEntry {
    std::uint64_t number = 0;
    SerialState state = SerialState::Given;
    std::string station;  ///< the station it was last given to
    std::string timeUtc;  ///< when it came to its state

    bool operator==(const SerialEntry&) const = default;
};

class RecordStore {
  public:
    virtual ~RecordStore() = default;

    /// Appends record in one transaction of its own; returns the id it was given.  An empty
    /// timeUtc is filled in with now; the record's own id is ignored.  A record whose run id
    /// the store holds already is not stored again: the id of the one it holds comes back.
    virtual std::optional<std::int64_t> append(const RunRecord& record, std::string* error) = 0;

    /// The records that match filter, newest first, at most limit of them (all when limit <= 0).
    /// Their logs are left empty (a log can be tens of kilobytes): find gives a run's log.
    virtual std::optional<std::vector<RunRecord>> query(const RecordFilter& filter, int limit,
                                                        std::string* error) = 0;

    /// The record with this id: nullopt with *error empty when there is none, nullopt with
    /// *error set when the store could not be read.
    virtual std::optional<RunRecord> find(std::int64_t id, std::string* error) = 0;

    /// Per image checksum and UTC day, newest day first: the boards, passes and failures of
    /// the records that match filter.
    virtual std::optional<std::vector<YieldRow>> yield(const RecordFilter& filter,
                                                       std::string* error) = 0;

    /// The figures of a line's report over the records that match query.filter (as query
    /// filters them), every one of them computed by the database (aggregates, window
    /// functions, GROUP BY) in one read transaction, never by reading every record into the
    /// program; no log is read.  report_data.h says what each figure counts.  nullopt with
    /// *error when the filter or the elapsed bounds are refused or the store cannot be read.
    virtual std::optional<ReportData> report(const ReportQuery& query, std::string* error) = 0;

    /// Registers the job's counter: the first use of its name creates it.  false with *error
    /// when the store fails, or when it holds a job of that name with another digest or other
    /// numbers (*otherContents true): "The job NAME in STORE has other contents (a job's name
    /// stands for one content)".
    virtual bool registerJob(const JobCounter& counter, std::string* error,
                             bool* otherContents) = 0;

    /// The next number of a registered job for a board at station, taken in one transaction
    /// that also records it as given (with the station and the time), so that no two
    /// stations of a store ever get the same number.  A job that reuses failed numbers hands
    /// out the lowest released one first.  nullopt with *error when the store fails, or when
    /// the counter has passed its last number (*exhausted true): "The job NAME is exhausted:
    /// its last number, N, was given".
    virtual std::optional<std::uint64_t> allocateSerial(const std::string& job,
                                                        const std::string& station,
                                                        std::string* error, bool* exhausted) = 0;

    /// After the board's run: a board that passed keeps its number (used); a failed board's
    /// number is retired or released for the next board, as the job says.  Settling a number
    /// again the same way changes nothing; false with *error for a number that was never
    /// given, one settled otherwise already, or a store failure.
    virtual bool settleSerial(const std::string& job, std::uint64_t number, bool passed,
                              std::string* error) = 0;

    /// A given number whose board was never touched (its question answered No, the run
    /// refused before any device work) goes back to the counter: the next board gets it,
    /// whatever the job does with a failed board's.  Giving it back twice changes nothing;
    /// false with *error for a number that was never given, one settled already, or a store
    /// failure.
    virtual bool releaseSerial(const std::string& job, std::uint64_t number,
                               std::string* error) = 0;

    /// Every number the job's counter has given, lowest first, with its state: what a check
    /// for duplicates and gaps reads.  nullopt with *error.
    virtual std::optional<std::vector<SerialEntry>> serials(const std::string& job,
                                                            std::string* error) = 0;

    /// The store's name for messages, a password masked.
    [[nodiscard]] virtual const std::string& name() const = 0;
};

/// Whether this build keeps production records at all.  A build without SQLite and PostgreSQL
/// (TQ_RECORDS off) has the same functions, each refusing with kNotInThisBuild.
bool StoreBuiltIn();

/// Why a build without the store refuses what needs it.
inline constexpr const char* kNotInThisBuild =
    "production records are not in this build (it was made without SQLite and PostgreSQL)";

/// $XDG_DATA_HOME/tq26b41-flash/records.sqlite3, else
/// $HOME/.local/share/tq26b41-flash/records.sqlite3; empty when neither variable is set.
std::filesystem::path DefaultRecordsPath();

/// Whether location names a PostgreSQL database ("postgresql://..." or "postgres://...").
bool IsPostgresUrl(const std::string& location);

/// location with any password masked: "postgresql://user:***@host/db" (a "password=" parameter
/// too).  A file path comes back unchanged.
std::string RedactedStoreName(const std::string& location);

/// The forms of a store that --records and the records setting take, for messages.
inline constexpr const char* kStoreForms =
    "Give a SQLite file path (records.sqlite3) or a postgresql:// or postgres:// URL "
    "(postgresql://user@host/db).";

/// Whether location names a store that keeps what is appended to it: a SQLite file path or a
/// valid postgresql:// or postgres:// URL.  Refused: nothing, a database in memory
/// (":memory:"), SQLite URIs ("file:..."), URLs of other kinds ("mysql://...",
/// "sqlite:///..."), key=value connection strings.  false with *error:
/// 'SOURCE "LOCATION" cannot be kept: why. Give ...' (passwords masked).
bool CheckStoreLocation(const std::string& location, const std::string& source, std::string* error);

/// Opens (and on first use creates, folders included) the store that location names: a
/// PostgreSQL URL or a SQLite file path (a new file readable and writable by its user
/// alone).  The schema is created or brought up to date.  nullptr with *error ("Cannot open
/// the records database NAME: reason") when that fails or CheckStoreLocation refuses it.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, std::string* error);

/// Opens the store that location names for reading its records: a SQLite file of the current
/// schema read-only (OpenSqliteStoreForReading), anything else as OpenRecordStore does.
std::unique_ptr<RecordStore> OpenRecordStoreForReading(const std::string& location,
                                                       std::string* error);

/// Opens the store, appends record and closes the store again: the one call a finished run
/// makes.  The new id, or nullopt with *error (from the open or the append).
std::optional<std::int64_t> AppendRecord(const std::string& location, const RunRecord& record,
                                         std::string* error);

}  // namespace tq::records
