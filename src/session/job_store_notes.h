#pragma once
// The stores this user's jobs were registered in or numbered from on this machine, noted in
// the user's state folder (job-stores.txt), so that a job refused in another store (a
// station whose records setting is missing, say) can name the one it belongs to.  Only a
// hint for messages: a note that cannot be read or written changes nothing else.

#include <optional>
#include <string>

namespace tq {

/// Notes that the job named job numbers in store (a store's name, its password masked).
void NoteJobStore(const std::string& job, const std::string& store);

/// The store last noted for job; none when there is no note.
std::optional<std::string> NotedJobStore(const std::string& job);

}  // namespace tq
