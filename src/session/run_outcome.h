#pragma once
// What one run of one command on one device came to, in one value: every front end (the
// window, the command line, each device of a gang) fills it once, and its exit status, its
// JSON summary and its production record are each made from it by one function.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_options.h"
#include "flash/commands.h"
#include "records/run_record.h"

namespace tq {

struct RunOutcome {
    std::string command;  ///< "download", "verify", "read", "flash-test", "restart", "connect"
    DownloadMode modeIndex = NoMode;     ///< the mode the run worked in
    std::optional<BoardIdentity> board;  ///< none when no device was chosen
    std::string file;                    ///< the HEX file, "" when the command takes none
    std::string checksum;  ///< "%04X-%04X" of the file (download, verify) or read-back (read)
    int bytesWritten = 0;
    bool verified = false;              ///< the whole region was read back and matched the file
    std::vector<std::string> warnings;  ///< the confirmation's warnings
    std::string result;                 ///< the status-line text, or why the run could not start
    std::uint32_t elapsedMs = 0;
    int exitCode = 0;
    /// Where and why the command failed first: the phase ("" when nothing failed), the flash
    /// address (-1: none applies), the device's status code (-1: none) and the reason.
    std::string failurePhase;
    int failureAddress = -1;
    int failureStatus = -1;
    std::string failureReason;
    std::string region;  ///< the flash area worked on ("8000-FFFF"), "" when none
    std::string job;     ///< the production job's name, "" when the run had none
    /// The board's serial number from the job, and the checksum of the image with it written in.
    std::optional<std::uint64_t> serialNumber;
    std::string serialChecksum;
    /// The run id noted with the board's number, which its record carries ("" for none: the
    /// record gets one of its own).
    std::string runId;
    /// The SHA-256 of the file's bytes as the command loaded them ("" when it read none).
    std::string fileSha256;
    /// EXT-Download: the chip's calibration block as the run's init read it, as the log shows
    /// it ("11 22 ... CC"); "" when it read none, or read it blank.
    std::string calibrationBlock;
    /// The production record: whether one was to be kept, its id when stored, the store
    /// (a password masked) and why it was not stored.
    bool recordAttempted = false;
    std::int64_t recordId = 0;
    std::string recordStore;
    std::string recordError;     ///< with recordSpooled, why it waits in the outbox
    bool recordSpooled = false;  ///< it waits in the outbox for the store
    bool recordLost = false;     ///< neither the store nor the outbox kept it
    /// No serial number could be taken for the board, so nothing was done to it: no run of a
    /// board, it keeps no record (as the window keeps none).
    bool noNumber = false;
    /// 1, or 2, 3... for the same board tried again after a transport failure (a job's
    /// retries).
    int attempt = 1;
};

/// Takes what a command's result tells into run: the mode it ran in, the region, the result
/// text (a command that ended without a status text of its own says why), the bytes written
/// by the commands that write, whether a verify that was asked for compared the whole region,
/// the checksum (the file's for a download, the read-back's, readBack, for a read that went
/// well), the warnings, the time, the first failure, the SHA-256 of the file as loaded, the
/// chip's calibration block, and the board when none is set yet.
void TakeCommandResult(RunOutcome& run, const CommandResult& result, const CommandOptions& options,
                       DownloadMode mode, const Image& readBack);

/// The production record of run, with the run's whole log.
records::RunRecord RecordOf(const RunOutcome& run, std::string log);

}  // namespace tq
