#pragma once
// The options that pick production records, shared by history and report: --records and the
// filters (--serial, --file, --checksum, --since, --until, --result, --station, --command,
// --job, --number), and the store they name.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "records/run_record.h"

namespace tq::cli {

/// Adds --records, storing its value in records.
void AddRecordsOption(CLI::App* command, std::optional<std::string>& records);

/// Adds the filter options, storing their values in filter.
void AddRecordFilterOptions(CLI::App* command, records::RecordFilter& filter);

/// --records when given, else the records setting, else the default file; "" with *error when
/// the settings file cannot be read or is wrong, whatever --records says (the command is
/// refused with exit status 2), or "" alone when no default file can be named.
std::string ChooseRecordStore(const std::optional<std::string>& records, std::string* error);

/// Where the store came from, for messages: "--records" or the settings file's records entry.
std::string RecordStoreSource(const std::optional<std::string>& records);

}  // namespace tq::cli
