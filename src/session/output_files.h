#pragma once
// Every file a command writes (--log and a gang's log of each device, read -o, report -o, the
// --simulate flash file, a --records SQLite file) checked, by one check, against the files it
// reads (the HEX file, the job and its firmware, the --restore-calibration backup) and the
// tool's own state (the records database and its side files, the outbox and its, the
// calibration folder's backups and journal entries, the settings file, the device list),
// before any device work and before any output is opened: an output never destroys an input,
// and an existing device node, FIFO, socket or folder is never replaced by a regular file.

#include <string>
#include <vector>

#include "session/run_options.h"

namespace tq {

/// One file a command names, with the option that names it ("--log", "the HEX file", ...).
struct NamedFile {
    std::string option;
    std::string path;
    /// Whether an existing file that is no regular file refuses the run.  The records
    /// database only must not be an input or another output: a store that cannot be written
    /// says so after the run and leaves its result alone.
    bool mustBeRegular = true;
    /// path is a folder whose every file is the tool's own: no output may lie in it, nor in a
    /// folder within it.
    bool folder = false;
    /// An existing file is replaced only when it is an HTML page (report -o): a report
    /// never replaces a HEX file, a job, a flash file or a database that no list names.
    bool onlyReplacesPage = false;
};

/// The tool's own files: the records database at store (a SQLite file; none for "" or a
/// PostgreSQL URL) and the default one, each with its -wal, -journal and -shm files, the
/// outbox with its, the calibration folder, the settings file and the device list.  With
/// storeIsOutput the run writes store itself (--records), so only its side files are listed.
std::vector<NamedFile> StateFiles(const std::string& store, bool storeIsOutput);

/// The inputs and the outputs the options name (empty names left out); the inputs include
/// the tool's own files (StateFiles of the run's records database).
std::vector<NamedFile> InputsOf(const RunOptions& options);
std::vector<NamedFile> OutputsOf(const RunOptions& options);

/// Whether the run may start: 0 when it may, else the exit status (kExitUsage when an output
/// names the same file as an input or as another output, or a file in a folder of the
/// tool's own; kExitFile when an output exists and is not a regular file, symbolic links
/// followed), with the message in *message.
int CheckOutputFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                     std::string* message);

/// The check of a device command's files: CheckOutputFiles of its inputs and outputs, plus
/// extra outputs (a gang's log of each device), and a flash file that the --count simulated
/// devices would share (kExitUsage).
int CheckRunFiles(const RunOptions& options, std::string* message,
                  const std::vector<NamedFile>& extraOutputs = {});

}  // namespace tq
