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

#include "records/run_record.h"

namespace tq::records {

/// The schema version this build writes; a store of a newer version is refused, never altered.
constexpr int kSchemaVersion = 3;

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

    /// The store's name for messages, a password masked.
    [[nodiscard]] virtual const std::string& name() const = 0;
};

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
