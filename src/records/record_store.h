#pragma once
// Where production records are kept: a SQLite file on the station (the default), or a
// PostgreSQL database that several stations share.  Both keep the same versioned schema and
// answer the same queries.  Nothing here throws: a failure comes back as nullopt (or false)
// with a text that names the store (its password masked) and the reason.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/report_data.h"
#include "records/run_record.h"

namespace tq::records {

/// Whether a store's failure can pass by itself.
enum class FailureKind {
    Passing,  ///< no server now, the network down, a lock or a statement that timed out
    /// It cannot work as it is given: a refused password or role, a database that does not
    /// exist, a role that may not add records, options libpq refuses, SSL the server does not
    /// give, a certificate that does not check out.
    Lasting,
};

/// How long a store waits for a lock another connection holds, and (when it writes) for one
/// statement: TQ26B41_RECORDS_TIMEOUT seconds (from 0.1, fractions taken), else 10 s.
int RecordsTimeoutMs();

/// The schema version this build writes; a store of a newer version is refused, never altered.
constexpr int kSchemaVersion = 7;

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
    /// What the boards carry, to find another job under a new name that would number the same
    /// boards again: the firmware's SHA-256 and the serial field ("9000 4 bcd": address, size,
    /// format).  Not part of the contents: "" for a counter registered before they were kept.
    std::string firmwareSha256;
    std::string serialField;

    bool operator==(const JobCounter&) const = default;
};

/// Whether two counters are the same job: the name, the digest and the numbers (the
/// firmware and the field are in the digest already).
inline bool SameContents(const JobCounter& a, const JobCounter& b) {
    return a.job == b.job && a.digest == b.digest && a.start == b.start && a.step == b.step &&
           a.last == b.last && a.reuseFailed == b.reuseFailed;
}

/// A counter as a store holds it.
struct RegisteredJob {
    JobCounter counter;
    /// Registered on purpose (job register).  A counter that an older version made on a
    /// job's first use is not, and gives no number until it is.
    bool confirmed = false;
    std::optional<std::uint64_t> next;  ///< the number it gives next; none once exhausted
    std::string registeredUtc;
};

/// How registerJob found the job.
enum class Registration {
    New,        ///< its counter was made now, at its start
    Confirmed,  ///< a counter made on first use is registered now, and goes on where it was
    Already,    ///< it was registered already
};

/// Where a number of a job's counter stands, as a store keeps it.
enum class SerialState {
    Given,     ///< handed to a board whose run has not ended (or never said how it ended)
    Used,      ///< the board passed: it carries the number
    Retired,   ///< the board failed and the job retires failed numbers: never given again
    Released,  ///< never written to a board (question answered No, failed before the write
               ///< that carries it in a job that reuses them): the next board gets it
    /// Its run ended without saying how the board went (killed, crashed, cut off): the board
    /// may carry it, so it is never given again.
    Interrupted,
};

/// One number of a job as the store keeps it.
struct SerialEntry {
    std::uint64_t number = 0;
    SerialState state = SerialState::Given;
    std::string station;  ///< the station it was last given to
    /// When it came to its state; for an interrupted number, when it was given.
    std::string timeUtc;
    std::string job;
    /// Who it was last given to: the run id its record carries, and the host and process that
    /// ran it ("" and 0 for a number given by a version that did not keep them).
    std::string runId;
    std::string host;
    std::int64_t pid = 0;
    std::string processMark;

    bool operator==(const SerialEntry&) const = default;
};

/// Who takes a number: written with it, so that a run that ends without settling it can be
/// told from one that still runs.
struct SerialClaim {
    std::string station;
    std::string runId;  ///< the run id the board's record will carry
    std::string host;
    std::int64_t pid = 0;
    std::string processMark;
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

    /// The records query gives, handed to each one at a time as the store reads them, so
    /// that an export of every record holds one at a time.  each returns false to stop the
    /// read (its sink failed): what is left is not read.  false with *error when the store
    /// could not be read (after some records, maybe).
    virtual bool forEach(const RecordFilter& filter, int limit,
                         const std::function<bool(const RunRecord&)>& each, std::string* error) = 0;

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

    /// Registers the job's counter on purpose (job register): a new name's counter starts at
    /// its start; a counter made on first use by an older version is registered and goes on.
    /// false with *error when the store fails, or when it holds a job of that name with
    /// another digest or other numbers (*otherContents true): "The job NAME in STORE has other
    /// contents (a job's name stands for one content)".  *how, when given, says which it was.
    virtual bool registerJob(const JobCounter& counter, std::string* error, bool* otherContents,
                             Registration* how = nullptr) = 0;

    /// Every counter the store holds, by name; nullopt with *error.
    virtual std::optional<std::vector<RegisteredJob>> jobs(std::string* error) = 0;

    /// The next number of a registered job for a board, taken in one transaction that also
    /// records it as given to claim (the station, the run, the host and process, the time),
    /// durably before the board sees it, so that no two stations of a store ever get the same
    /// number.  A released number is handed out again first, lowest first.  nullopt with
    /// *error when the store fails, the job has no registered counter, or the counter has
    /// passed its last number (*exhausted true): "The job NAME is exhausted: its last number,
    /// N, was given".
    virtual std::optional<std::uint64_t> allocateSerial(const std::string& job,
                                                        const SerialClaim& claim,
                                                        std::string* error, bool* exhausted) = 0;

    /// After the board's run: a board that passed keeps its number (used); a failed board's
    /// is retired, never given again (a job that reuses numbers releases, with releaseSerial,
    /// only one that never reached the board).  A number marked interrupted is settled too.
    /// Settling a number again the same way changes nothing; false with *error for a number
    /// that was never given, one settled otherwise already, or a store failure.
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

    /// The numbers of every job that are given to a run on host, or to a run of a version that
    /// kept no host; nullopt with *error.
    virtual std::optional<std::vector<SerialEntry>> givenSerials(const std::string& host,
                                                                 std::string* error) = 0;

    /// A given number whose run has ended without settling it: used or retired as the run's
    /// record says, when the store holds it, else interrupted.  *became is its new state, or
    /// Given when it was no longer given under that run (settled meanwhile).  false with
    /// *error when the store fails.
    virtual bool settleEndedRun(const SerialEntry& entry, SerialState* became,
                                std::string* error) = 0;

    /// The number a stored record carries (its job, number and run id), settled as the
    /// record says when it is still given to that run or interrupted: what a record delivered
    /// from the outbox tells.  Nothing for a record without a number; false with *error.
    virtual bool settleFromRecord(const RunRecord& record, std::string* error) = 0;

    /// The store's name for messages, a password masked.
    [[nodiscard]] virtual const std::string& name() const = 0;

    /// Which database it is, whatever URL named it (DatabaseIdentity): the key of its line
    /// in the outbox.
    [[nodiscard]] virtual std::string identity() const { return name(); }
};

/// text in Unicode normalization form C (composed), as job names are compared and kept: a
/// name typed in another form is the same name.  Text that is no UTF-8 comes back as it is.
std::string NormalizedName(const std::string& text);

/// Whether this build keeps production records at all.  A build without SQLite and PostgreSQL
/// (TQ_RECORDS off) has the same functions, each refusing with kNotInThisBuild.
bool StoreBuiltIn();

/// Why a build without the store refuses what needs it.
inline constexpr const char* kNotInThisBuild =
    "production records are not in this build (it was made without SQLite and PostgreSQL)";

/// $XDG_DATA_HOME/tq26b41-flash/records.sqlite3, else
/// $HOME/.local/share/tq26b41-flash/records.sqlite3 (Windows: %LOCALAPPDATA%); empty when
/// neither variable is set.
std::filesystem::path DefaultRecordsPath();

/// That default as the help names it.
#ifdef _WIN32
inline constexpr const char* kDefaultRecordsPathHelp =
    "%LOCALAPPDATA%\\tq26b41-flash\\records.sqlite3";
#else
inline constexpr const char* kDefaultRecordsPathHelp =
    "~/.local/share/tq26b41-flash/records.sqlite3";
#endif

/// Whether location names a PostgreSQL database ("postgresql://..." or "postgres://...").
bool IsPostgresUrl(const std::string& location);

/// location with any password masked: "postgresql://user:***@host/db" (a "password=" parameter
/// too).  A file path comes back unchanged.
std::string RedactedStoreName(const std::string& location);

/// Which database location names, as one text without a password: for a PostgreSQL URL
/// "postgresql://USER@HOST:PORT/DB" from what libpq makes of it (the user, the host, the port
/// and the database as the environment's PGUSER, PGHOST, PGPORT and PGDATABASE or libpq's
/// defaults complete them; localhost, 127.0.0.1 and ::1 as "localhost"; a socket folder as
/// "?host=FOLDER", the default socket with no host).  The password and the options that do
/// not change which database it is (sslmode, connect_timeout, ...) are left out, so that
/// "postgresql://flash:PW@127.0.0.1/line1" and "postgresql://flash@localhost:5432/line1?
/// sslmode=require" name the same database.  Anything else comes back unchanged.
std::string DatabaseIdentity(const std::string& location);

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
/// alone).  The schema is created or brought up to date; a PostgreSQL role must be allowed to
/// add records.  nullptr with *error ("Cannot open the records database NAME: reason") when
/// that fails or CheckStoreLocation refuses it, and *kind (when given) says whether that can
/// pass.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, std::string* error,
                                             FailureKind* kind = nullptr);

/// Opens the store that location names for reading its records: a SQLite file of the current
/// schema read-only (OpenSqliteStoreForReading), anything else as OpenRecordStore does.
std::unique_ptr<RecordStore> OpenRecordStoreForReading(const std::string& location,
                                                       std::string* error);

/// Opens the store, appends record and closes the store again: the one call a finished run
/// makes.  The new id, or nullopt with *error (from the open or the append).
std::optional<std::int64_t> AppendRecord(const std::string& location, const RunRecord& record,
                                         std::string* error);

}  // namespace tq::records
