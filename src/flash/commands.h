#pragma once
// The operator commands.  Each returns how it ended and what it did; the front ends show
// that and keep it.
// Only one command runs at a time: while state.CommandRunning is set every command refuses
// to start (the Restart that ends an On Board download is the one nested call).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_options.h"
#include "flash/outcome.h"
#include "link/session.h"

namespace tq {

/// How a command ended, beyond what it showed on the status line.
enum class CommandOutcome {
    Succeeded,
    Failed,
    Aborted,    ///< the operator pressed Abort (or Ctrl-C) during the device work
    Cancelled,  ///< no file chosen, or the operator answered No
    Refused,    ///< On Board mode without exactly one product device ("Find multiple devices!")
    Busy,       ///< another command was running; nothing was done
    BadFile,    ///< the file could not be read or holds no data; nothing was done
};

/// The board a command worked on, as its record names it.
struct BoardIdentity {
    std::string path;
    std::string serial;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;  ///< BCD release number
};

/// The outcome's name ("Succeeded", "BadFile"...), for logs and test messages.
const char* OutcomeName(CommandOutcome outcome);

/// What a command did, for the front ends that report it: how it ended, the status line's
/// last text, where and why it failed first, and what it achieved.  The log keeps the detail.
struct CommandResult {
    CommandKind kind = CommandKind::Download;  ///< which command ran
    CommandOutcome outcome = CommandOutcome::Failed;
    std::string statusText;  ///< the command's last status-line text ("" when it showed none)
    /// Where and why the command failed first: its phase, the request's flash address, the
    /// device's status code and the reason; none when it succeeded or failed without a cause
    /// to name.
    std::optional<Failure> failure;
    std::string file;                ///< the HEX file the command worked with ("" when none)
    std::string fileProblem;         ///< why the file was refused before any device work
    std::uint32_t bytesWritten = 0;  ///< bytes whose write was answered and echoed
    /// A write request that carries a byte of the board's serial number (options.serial) was
    /// sent to the device, answered or not: the board may hold the number.
    bool serialWriteSent = false;
    /// The flash range the last verify compared from its start to its end (and found equal
    /// when the command succeeded); none when no verify covered its whole region.
    std::optional<std::pair<std::int32_t, std::int32_t>> verifiedRange;  ///< start, length
    std::optional<std::uint32_t> imageChecksum;  ///< the checksum the confirmation showed
    /// The checksum of the image with the board's serial number written in (a job's download).
    std::optional<std::uint32_t> serialImageChecksum;
    /// The SHA-256 of the file's bytes as they were loaded (and programmed), lower-case
    /// hexadecimal; "" when the file was not read.
    std::string fileSha256;
    /// EXT-Download: the calibration block this command's init read (none when it read none,
    /// or another mode); it tells the chip apart from others on the same burner.
    std::optional<CpBlock> calibrationBlock;
    std::vector<std::string> warnings;  ///< the confirmation's warnings
    std::uint32_t elapsedMs = 0;        ///< from the start to the end of the command
    /// The device work of Download, Read and Flash Test alone, as the window shows it (from
    /// after the confirmation); none for the other commands.
    std::optional<std::uint32_t> timedMs;
    /// The device the command started on (a product that restarts leaves the bus before the
    /// command ends); an empty path when none was checked out.
    BoardIdentity device;
    std::int32_t regionStart = 0;  ///< the flash area the command worked on
    std::int32_t regionLength = 0;

    [[nodiscard]] bool succeeded() const { return outcome == CommandOutcome::Succeeded; }
    /// The failure's parts, as the summary and the records give them: "" and -1 without one.
    [[nodiscard]] std::string phaseName() const {
        return failure ? PhaseName(failure->phase) : std::string();
    }
    [[nodiscard]] int failureAddress() const { return failure ? failure->address : -1; }
    [[nodiscard]] int failureStatus() const { return failure ? failure->status : -1; }
    [[nodiscard]] std::string failureReason() const { return failure ? failure->reason : ""; }
};

/// Download: file, summary and confirmation, init, erase, write, optional verify, and in On
/// Board mode the restart.
CommandResult RunDownload(Session& s, const CommandOptions& options);
/// Read: init, read the region back, show its information texts and checksum.
CommandResult RunRead(Session& s, const CommandOptions& options);
/// Flash Test: a counting pattern over the region, erased, written and verified.
CommandResult RunFlashTest(Session& s, const CommandOptions& options);
/// Restart ("Reset -> Run"): lets the device's firmware run.
CommandResult RunRestart(Session& s, const CommandOptions& options);
/// Connect: initialises the device and shows the calibration block (EXT-Download).
CommandResult RunConnect(Session& s, const CommandOptions& options);

/// Abort: sets AbortRequested; the running pass stops after its current request.
void Abort(Session& s);

/// The restart request itself, without the one-command guard (the Download command runs it
/// while it holds the guard); its status texts go into statusText.
Step RestartDevice(Session& s, std::string& statusText);

/// A command that did not succeed ends its log with the line that names where it failed
/// first (phase, address, reason), when it knows.
void LogFailure(Session& s, const std::optional<Failure>& failure);

/// The body of a command: what it does with its options, filling the result as it goes (its
/// status text, file, what it wrote and verified, its first failure).
using CommandBody = std::function<CommandOutcome(Session&, const CommandOptions&, CommandResult&)>;

/// Runs body as the one command of the session, with options: refused (Busy, nothing done)
/// while another command runs; otherwise it holds state.CommandRunning and returns what the
/// command did, with the device it started on, its region and its time.
CommandResult RunAsCommand(Session& s, CommandKind kind, const CommandOptions& options,
                           const CommandBody& body);

/// The end of a long command (Download, Read, Flash Test) that started its device work at
/// start: its first failure into the result (and, unless it succeeded, the failure line), the
/// time of its device work shown, and its controls back.  Returns outcome.
CommandOutcome EndLongCommand(Session& s, CommandKind kind, std::uint32_t start, const Step& run,
                              CommandOutcome outcome, CommandResult& result);

/// Holds state.CommandRunning for one command.
class CommandScope {
  public:
    explicit CommandScope(AppState& state) : state_(state) { state_.CommandRunning = true; }
    ~CommandScope() { state_.CommandRunning = false; }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

  private:
    AppState& state_;
};

}  // namespace tq
