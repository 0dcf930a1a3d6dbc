#pragma once
// What history says about the outbox: how many records wait in it for the store shown, and
// history --sync, which delivers them.

#include <cstdint>
#include <string>

namespace tq::cli {

/// "N records wait in the outbox for STORE; history --sync delivers them." ("1 record
/// waits ... delivers it."); store is the store's name, a password masked.
std::string WaitingLine(std::int64_t count, const std::string& store);

/// "N records wait in the outbox for DATABASE, another database than this store's; history
/// --sync --records with its URL delivers them."
std::string OtherWaitingLine(std::int64_t count, const std::string& database);

/// Says on stderr how many records wait in the outbox for the database of the store at
/// location, and for every other database, when any do (or why the outbox cannot be read);
/// each database by its identity (DatabaseIdentity), without a password.
void PrintOutboxNotice(const std::string& location);

/// history --sync: delivers the records that wait in the outbox for the store at location,
/// oldest first.  Exit 0 when none waits any more, 4 when the store or the outbox failed.
int RunHistorySync(const std::string& location);

}  // namespace tq::cli
