#pragma once
// Where the program keeps its files: the user's private state, data and configuration
// folders (the XDG base folders on Linux), and the folder the program itself was run from.

#include <filesystem>

namespace tq {

/// The kinds of per-user folder a program keeps its own files in.
enum class UserFolder {
    State,   ///< what survives a restart but is no document: backups, journals, the outbox
    Data,    ///< the user's data: the production records
    Config,  ///< the user's settings
};

/// The user's base folder of that kind, to which a program adds its own name: on Linux
/// $XDG_STATE_HOME, $XDG_DATA_HOME, $XDG_CONFIG_HOME when set (not empty), else
/// ~/.local/state, ~/.local/share, ~/.config.  With absoluteOnly a relative variable is
/// ignored as unset, so that nothing lands beside the current folder.  Empty when there is
/// no home to put it in.
std::filesystem::path UserFolderPath(UserFolder kind, bool absoluteOnly = false);

/// The folder of the running program's own file; empty when the system cannot tell.
std::filesystem::path ExecutableFolder();

}  // namespace tq
