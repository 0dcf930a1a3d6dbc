#pragma once
// What history says about a job's numbers beside its records: the boards whose runs ended
// without a record (interrupted), which history --job lists, and the look for them on this
// host that history --sync makes.

#include <string>

#include "records/record_store.h"

namespace tq::cli {

/// The job's interrupted boards that match filter (its number, station and time bounds; none
/// when it filters by what only a record has), after the records: a table on stdout, or with
/// machine output (CSV, JSON) one line each on stderr.  false with *error when the store
/// cannot be read.
bool PrintInterruptedBoards(records::RecordStore& store, const records::RecordFilter& filter,
                            bool machineOutput, std::string* error);

/// history --sync after the delivery: settles this host's numbers of ended runs in the store
/// at location (a SQLite file only when it exists) and prints a line for each board found
/// interrupted.  false with *error when the store fails.
bool SyncEndedRuns(const std::string& location, std::string* error);

}  // namespace tq::cli
