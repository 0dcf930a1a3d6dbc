#pragma once
// The files a device command writes (--log, read -o, the --simulate flash file, a --records
// SQLite file) checked against the files it reads (the HEX file, the --restore-calibration
// backup) before any device work and before any output is opened: an output never destroys an
// input, and an existing device node, FIFO, socket or folder is never replaced by a regular
// file.

#include <string>
#include <vector>

namespace tq::cli {

struct DeviceOptions;

/// One file a command names, with the option that names it ("--log", "the HEX file", ...).
struct NamedFile {
    std::string option;
    std::string path;
    /// Whether an existing file that is no regular file refuses the run.  The records
    /// database only must not be an input or another output: a store that cannot be written
    /// says so after the run and leaves its result alone.
    bool mustBeRegular = true;
};

/// The inputs and the outputs the options name (empty names left out).
std::vector<NamedFile> InputsOf(const DeviceOptions& options);
std::vector<NamedFile> OutputsOf(const DeviceOptions& options);

/// Whether the run may start: 0 when it may, else the exit status (kExitUsage when an output
/// names the same file as an input or as another output, kExitFile when an output exists and
/// is not a regular file, symbolic links followed), with the message in *message.
int CheckOutputFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                     std::string* message);

}  // namespace tq::cli
