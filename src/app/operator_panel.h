#pragma once
// The operator panel: what the core shows the operator, and the questions it asks.  The Qt
// window implements it with widgets, the command line with a terminal log and a progress bar,
// and the tests with a recording fake.  What the operator chose comes to a command as its
// CommandOptions, never from here.  All calls come from the pump's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/colour.h"
#include "image/image_types.h"

namespace tq {

enum class MessageIcon { Question, Warning };

/// The operator commands.
enum class CommandKind { Download, Read, FlashTest, Restart, Connect };

/// What a pass reports of its way: it starts (done 0), it has covered done bytes of its region
/// (a step), it has finished the whole region (done is total), or it has failed (done is 0:
/// the last step said how far it got).
enum class ProgressKind { Start, Step, Finish, Failure };

/// Where a pass has got to: its phase ("Erase", "Write", "Verify", "Read"), the bytes of its
/// region covered so far and the bytes in all.
struct ProgressEvent {
    std::string_view phase;
    std::int32_t done = 0;
    std::int32_t total = 0;
    ProgressKind kind = ProgressKind::Step;
};

class OperatorPanel {
  public:
    virtual ~OperatorPanel() = default;

    // --- what the window's controls follow -----------------------------------------------------
    // A front end without controls ignores these; the window maps them onto its widgets.
    /// The mode the tool works in (0 "EXT-Download", 1 "BootLoader", 2 "On Board") is to be
    /// shown by the mode selector; this is no pick of the operator's and runs no mode change.
    virtual void showMode(DownloadMode mode) { (void)mode; }
    /// The tool now works in mode: what belongs to it is shown (the calibration group only in
    /// EXT-Download).
    virtual void modeInEffect(DownloadMode mode) { (void)mode; }
    /// A long command (Download, Read, Flash Test) begins its device work: the operator may
    /// now only abort it or clear the log, which takes the focus.
    virtual void commandStarted(CommandKind kind) { (void)kind; }
    /// That command has ended in mode: its commands may be given again.
    virtual void commandEnded(CommandKind kind, DownloadMode mode) {
        (void)kind;
        (void)mode;
    }
    /// A device of mode is ready to take commands; while a command runs only the device's
    /// presence shows (the command's end brings the rest back).
    virtual void deviceReady(DownloadMode mode, bool commandRunning) {
        (void)mode;
        (void)commandRunning;
    }
    /// No device can take commands.
    virtual void deviceGone() {}
    /// The time of the running command's device work: none while it runs, else the
    /// milliseconds it took.
    virtual void showElapsed(std::optional<std::uint32_t> ms) { (void)ms; }
    /// The file the program was started with, and its checksum, offered for Download.
    virtual void showDefaultFile(const std::string& file, const std::string& checksum) {
        (void)file;
        (void)checksum;
    }
    /// The calibration block read at init (12 bytes at 0xFFC4).
    virtual void showCalibration(const CpBlock& block) { (void)block; }

    // --- the result log ----------------------------------------------------------------------
    /// Appends text as a new last line (several lines when it holds line breaks), in colour.
    /// refreshNow asks for the log to be repainted before the call returns.
    virtual void appendLog(std::string_view text, Colour colour, bool refreshNow) = 0;
    /// Appends a line that only confirms that one request went well ("Write 8000 ~ 803F...
    /// Success."): a front end with a short view may keep it out of that view, never out of
    /// the log itself.
    virtual void appendRoutineLog(std::string_view text, Colour colour, bool refreshNow) {
        appendLog(text, colour, refreshNow);
    }
    /// The position at which the next appended line will begin (positions count characters
    /// of the log's text, one per line break).
    [[nodiscard]] virtual std::size_t logLength() const = 0;
    /// Recolours count characters from position start (of lines already in the log).
    virtual void recolourLog(std::size_t start, std::size_t count, Colour colour) = 0;
    virtual void clearLog() = 0;
    /// Brackets a batch of log changes (the compare dump) so the log repaints once.
    virtual void beginLogUpdate() {}
    virtual void endLogUpdate() {}

    // --- status line, progress, caption --------------------------------------------------------
    /// The status line: its text and colour.
    virtual void showResult(std::string_view text, Colour colour, bool refreshNow) = 0;
    /// The progress bar: one event per step of a pass.
    virtual void progress(const ProgressEvent& event) = 0;
    virtual void setCaption(const std::string& caption) = 0;

    // --- dialogs and sound
    // ------------------------------------------------------------------------
    /// Modal Yes/No question owned by the main window, Yes the default unless yesIsDefault is
    /// false (a question whose Yes cannot be taken back).  True for Yes.
    virtual bool askYesNo(const std::string& text, const std::string& caption, MessageIcon icon,
                          bool yesIsDefault = true) = 0;
    /// Modal message with an OK button (ShowMessage when caption is empty).
    virtual void showMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
    /// The open-file dialog of the Download command (filter "Hex|*.hex", file must exist).
    virtual std::optional<std::string> chooseHexFile() = 0;
    /// Three times 1000 Hz then 500 Hz, 300 ms each; returns when the tones have sounded.
    virtual void alarm() = 0;
};

}  // namespace tq
