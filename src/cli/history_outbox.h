#pragma once
// What history says about the outbox: how many records wait in it for the store shown, and
// history --sync, which delivers them.

#include <cstdint>
#include <string>

namespace tq::cli {

/// "N records wait in the outbox for STORE; history --sync delivers them." ("1 record
/// waits ... delivers it."); store is the store's name, a password masked.
std::string WaitingLine(std::int64_t count, const std::string& store);

/// Says on stderr how many records wait in the outbox for the store at location, when any
/// do (or why the outbox cannot be read).
void PrintOutboxNotice(const std::string& location);

/// history --sync: delivers the records that wait in the outbox for the store at location,
/// oldest first.  Exit 0 when none waits any more, 4 when the store or the outbox failed.
int RunHistorySync(const std::string& location);

}  // namespace tq::cli
