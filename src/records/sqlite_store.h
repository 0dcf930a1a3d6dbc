#pragma once
// The records in a SQLite file: one per station, shared by the processes and threads of a
// gang, each with its own connection.

#include <memory>
#include <string>

#include "records/record_store.h"

namespace tq::records {

/// Opens or creates the SQLite file at path (its folders too); nullptr with *error.
std::unique_ptr<RecordStore> OpenSqliteStore(const std::string& path, std::string* error);

/// Opens the existing SQLite file at path for reading only: nothing is created or written,
/// so that the records can be read on a full disk.  A file of an older schema (or an empty
/// one) is opened as OpenSqliteStore does, since it must be brought up to date to be read.
std::unique_ptr<RecordStore> OpenSqliteStoreForReading(const std::string& path, std::string* error);

}  // namespace tq::records
