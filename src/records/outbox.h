#pragma once
// The outbox: the records that a PostgreSQL store could not take (its server could not be
// reached, or an append failed) wait here, in a SQLite file of the user's own, until a run
// that reaches the server, or history --sync, delivers them, oldest first.  Each keeps the
// run id it was made with, so that a delivery cut off after the server stored a record, and
// repeated, stores it once.  The outbox holds no password: a record waits for its database
// by the database's identity (DatabaseIdentity), whatever URL named it, so that the URL of
// any station that reaches that database delivers it, and no other database gets it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/run_record.h"

struct sqlite3;

namespace tq::records {

/// $XDG_STATE_HOME/tq26b41-flash/outbox.sqlite3, else
/// $HOME/.local/state/tq26b41-flash/outbox.sqlite3; empty when neither variable is set.
std::filesystem::path DefaultOutboxPath();

/// A record that waits, with its place in the line.
struct WaitingRecord {
    std::int64_t seq = 0;
    RunRecord record;  ///< its id 0; its run id and time as it was made
};

class Outbox {
  public:
    /// Opens the outbox at path.  With create, a missing folder is created for its user
    /// alone (0700) and a missing file too (0600); without, nullptr with *error empty when
    /// there is no file.  A folder or file that another user owns or that others can write to
    /// is refused: what it holds goes to a server under this user's name.  nullptr with
    /// *error ("Cannot use the outbox PATH: reason") when it cannot be used.
    static std::unique_ptr<Outbox> Open(const std::filesystem::path& path, bool create,
                                        std::string* error);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    /// Puts record at the end of the line of store (a database's identity, as
    /// DatabaseIdentity gives it); false with *error.
    bool add(const std::string& store, const RunRecord& record, std::string* error);

    /// How many records wait for store; nullopt with *error.
    std::optional<std::int64_t> count(const std::string& store, std::string* error);

    /// Each store that records wait for, with how many, the one with the oldest record first;
    /// nullopt with *error.
    std::optional<std::vector<std::pair<std::string, std::int64_t>>> lines(std::string* error);

    /// The first record in the line of store: nullopt with *error empty when none waits,
    /// with *error set when the outbox cannot be read.
    std::optional<WaitingRecord> oldest(const std::string& store, std::string* error);

    /// Takes the record seq out of the line (nothing when it is gone already).
    bool remove(std::int64_t seq, std::string* error);

    /// The file's path, for messages.
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    Outbox(sqlite3* db, std::string name) : db_(db), name_(std::move(name)) {}
    bool fail(const char* what, std::string* error) const;

    sqlite3* db_;
    std::string name_;
};

}  // namespace tq::records
