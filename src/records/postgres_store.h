#pragma once
// The records in a PostgreSQL database that several stations share.  The URL's password is
// never shown; ~/.pgpass or PGPASSWORD keep it out of the command line altogether.

#include <memory>
#include <string>

#include "records/record_store.h"

namespace tq::records {

/// Seconds a connection attempt may take before the store gives up (unless the URL sets
/// connect_timeout itself).
constexpr int kPostgresConnectTimeoutSeconds = 5;

/// What a store is opened for.  One opened to write refuses a role that may not add records,
/// and bounds each statement by RecordsTimeoutMs; every one bounds its waits for locks so.
enum class Access { Read, Write };

/// Connects to the database of a postgresql:// URL and creates or updates the schema;
/// nullptr with *error (the URL's password masked) and *kind (when given).
std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& url, Access access,
                                               std::string* error, FailureKind* kind = nullptr);

}  // namespace tq::records
