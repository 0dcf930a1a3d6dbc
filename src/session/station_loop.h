#pragma once
// A production station: the job is confirmed once, then each board starts as it is seated,
// in its own slot, side by side with the boards of the other slots, until the operator stops.
//
// A slot is a place a device of the run's mode shows up at (its path; a simulated device's
// node, sim:ID, whatever its arrival count), numbered 1 to 64 in the order the places are
// first seen; a place keeps its number as long as the station runs.  Each slot has a thread
// of its own with its own pump and back end seeing only its place, as a gang member has:
// it waits for a device to arrive, runs the board (the front end's StationBoardRun, in a
// session it makes on the slot's pump), keeps the board's record through the station's one
// RecordWriter, tries a board that failed for a transport reason again when the job allows
// retries (the same board: it keeps its number), and then waits for the device to leave and
// a new one to arrive before it starts again.
//
// How a front end uses it:
//
//     StationLoop station(pump, std::move(setup), [&](const StationEvent& e) { draw(e); });
//     if (auto refused = station.start()) { tell(*refused); return; }   // never blocks
//     ... the front end's own loop runs pump (QueuePump::waitForEvents in the command line,
//         Qt's event loop in the window) and draws each StationEvent as it comes ...
//     station.stop();       // Ctrl-C, the Stop button: running boards finish, none starts
//     ... until the Stopped event; then the station may be destroyed ...
//
// Every event is posted to pump and told on its thread, never from a slot's thread, and no
// call of StationLoop blocks that thread but the destructor (which stops the station and
// joins the slots' threads: destroy it after Stopped).  The command line blocks in its own
// loop (`while (!station.stopped()) pump.waitForEvents(...)`); the window keeps the loop as
// a member, calls start() and stop() from its buttons and draws the events its Qt pump runs.
// interrupt() hands a Ctrl-C on: the first stops the station as stop() does, the next are
// passed to each running board's session as a gang's are (tq::HandleInterrupt: Abort, then
// a close that waits until the calibration block is safe).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/event_pump.h"
#include "app/job_file.h"
#include "app/operator_panel.h"
#include "app/queue_pump.h"
#include "link/session.h"
#include "session/back_end.h"
#include "session/board_run.h"
#include "session/device_choice.h"
#include "session/run_options.h"
#include "session/run_outcome.h"
#include "session/run_record.h"

namespace tq {

/// The most slots a station has.
inline constexpr int kStationSlots = 64;
/// The most retries a job may ask for.
inline constexpr int kMaxRetries = app::kMaxJobRetries;

/// What the station has done so far: boards, not attempts (a retried board counts once).
struct StationCounts {
    int passed = 0;
    int failed = 0;
    int total = 0;  ///< boards ended this run (passed + failed)
};

/// What the station did, told on the front end's thread.
struct StationEvent {
    enum class Kind {
        Started,       ///< the station watches for boards
        SlotSeen,      ///< a new place: slot and place say which (its device may not be seated)
        Seated,        ///< a device arrived in the slot: device says which
        BoardStarted,  ///< the slot's board starts its run: number and attempt say which
        Pass,          ///< a pass's progress changed (its percent, or it started, ended, failed)
        Record,        ///< the board's record was kept, or not: record says how
        BoardEnded,    ///< the board's attempt ended: outcome, passed, retry say how
        Emptied,       ///< the slot's device left: the slot waits for the next board
        Stopped,       ///< every slot has ended: the station may be destroyed
    };
    Kind kind = Kind::Started;
    int slot = 0;           ///< 1..64 (0 with Started and Stopped)
    std::string place;      ///< the slot's place: a path, or sim:ID
    AcceptedDevice device;  ///< Seated, BoardStarted, BoardEnded: the device in the slot
    int board = 0;          ///< BoardStarted, BoardEnded: the board's count in this run (1, 2...)
    /// BoardStarted, BoardEnded: the board's serial number from the job (none without one).
    std::optional<std::uint64_t> number;
    int attempt = 1;    ///< BoardStarted, BoardEnded: 1, then 2... for a board tried again
    std::string phase;  ///< Pass: the pass, its bytes done of total, what happened
    int done = 0;
    int total = 0;
    ProgressKind pass = ProgressKind::Step;
    const RecordNotice* record = nullptr;  ///< Record
    const RunOutcome* outcome = nullptr;  ///< BoardEnded: the attempt's outcome, its record settled
    bool passed = false;   ///< BoardEnded: exit status 0 (a lost record counts as passed here)
    bool retry = false;    ///< BoardEnded: the board is tried again (the same number)
    std::string reason;    ///< BoardEnded: the result text; Stopped: why, when not asked to
    StationCounts counts;  ///< after this event
};
/// Called on the front end's thread; what record and outcome point to lives only during the
/// call.
using StationEvents = std::function<void(const StationEvent&)>;

/// What a slot's thread gives the front end's board run.
struct StationBoard {
    int slot = 0;
    int board = 0;  ///< the board's count in this run
    int attempt = 1;
    AcceptedDevice device;
    EventPump* pump = nullptr;              ///< the slot's pump: the session's
    hid::Controller* controller = nullptr;  ///< shows only the slot's place
    /// What RunBoard is given: the set-up (the slot's unlock key), the calibration choice, the
    /// job, and the command with the board's number in it (numberGiven: the station took it
    /// and settles it, so that a retry keeps it).
    BoardRun run;
    /// Runs the board in the front end's session: RunBoard with run and the station's command,
    /// its end noted for the station (whether to try again, how the number is settled).
    std::function<BoardEnd(Session&, RunOutcome&)> runBoard;
    std::FILE* log = nullptr;  ///< the board's log (none without --log)
    /// Each pass's progress, passed on to the front end's thread as Pass events.
    std::function<void(const ProgressEvent&)> onProgress;
    /// The session interrupts reach (nullptr once it is closed): set it before the session's
    /// first event is handled.
    std::function<void(Session*)> attach;
};

/// One attempt at a board, on the slot's thread: the front end makes the session (it owns the
/// panel) on board.pump and board.controller, runs board.runBoard in it and fills outcome
/// (its exit status in outcome.exitCode); returns the attempt's whole log text, for its
/// record.  A front end without a panel of its own may use RunStationBoardQuietly.
using StationBoardRun = std::function<std::string(StationBoard& board, RunOutcome& outcome)>;

/// What a station runs.
struct StationSetup {
    RunOptions options;  ///< the run's options: the job, the mode, records, log, simulation
    std::vector<DeviceEntry> table;
    std::vector<std::uint8_t> unlockKey;  ///< the configured key
    CalibrationChoice calibration;
    CommandOptions command;  ///< what each board's command is asked to do (CommandOptionsFor)
    BoardCommand op;         ///< the core's command (RunDownload)
    StationBoardRun run;     ///< empty: RunStationBoardQuietly
    int retries = 0;         ///< a transport failure's further attempts (the job's retries)
    /// With a simulation: how long after a board ended its simulated device is taken out and
    /// a new board seated (none: the devices stay, as a test's simulators do until told).
    std::optional<int> reseatMs;
};

/// Where a station's boards show up.  The default (MakeStationSource) watches the real back
/// end, or with --simulate holds --count simulators of a device each; a test may hold it.
class StationSource {
  public:
    virtual ~StationSource() = default;
    /// Installs changed, run on pump's thread (the front end's) whenever devices come or go.
    virtual void watch(EventPump& pump, std::function<void()> changed) = 0;
    /// Every place with an accepted device of mode now (NoMode: any), on pump's thread.
    virtual std::vector<std::string> places(const std::vector<DeviceEntry>& table,
                                            DownloadMode mode) = 0;
    /// A slot's own link to place: its pump, and a back end on it whose controller shows
    /// only the place.  None, with the reason in *error, when it cannot be made.
    struct Link {
        std::unique_ptr<QueuePump> pump;
        BackEnd backend;
        std::unique_ptr<hid::Controller> controller;
        std::vector<std::uint8_t> unlockKey;  ///< the key the slot's sessions unlock with
    };
    virtual std::optional<Link> open(const std::string& place,
                                     const std::vector<std::uint8_t>& configuredKey,
                                     std::string* error) = 0;
    /// Stops watching (before the source goes).
    virtual void unwatch() = 0;
};

/// The place a device path names: the path, or for a simulated device (sim:ID:N) sim:ID.
std::string StationPlaceOf(const std::string& path);

/// The station's source for options: --simulate's --count simulators (each slot's own), else
/// the real back end watched on the front end's pump.  None, with the reason, when the back
/// end cannot be made.
std::unique_ptr<StationSource> MakeStationSource(const RunOptions& options,
                                                 const std::vector<std::uint8_t>& configuredKey,
                                                 std::string* error);

/// A board's attempt with a panel that shows nothing, whose log is kept for the record.
std::string RunStationBoardQuietly(StationBoard& board, RunOutcome& outcome,
                                   const BoardCommand& op);

/// Whether a board's attempt that ended so failed for a transport reason, so that the same
/// board is worth another attempt: the device could not be opened, gave no answer ("No
/// Response!"), or left the bus during the run ("device removed", "no device").  A device in
/// use by another program, a refusal by the device, a wrong answer, a failed verify, an abort
/// and a bad file are not.
bool IsTransportFailure(const BoardEnd& end);

/// A running station (see above).  Made, started and stopped on the front end's thread.
class StationLoop {
  public:
    /// source none: MakeStationSource(setup.options, setup.unlockKey) at start().
    StationLoop(EventPump& pump, StationSetup setup, StationEvents events,
                std::unique_ptr<StationSource> source = {});
    ~StationLoop();  ///< stops the station and joins every slot's thread
    StationLoop(const StationLoop&) = delete;
    StationLoop& operator=(const StationLoop&) = delete;

    /// Starts watching (Started, then a SlotSeen per place there is): returns at once.  The
    /// reason the station cannot start (the back end, a retries value out of range), none when
    /// it started.
    std::optional<std::string> start();
    /// No new board starts; boards that run finish, then Stopped.  Returns at once.
    void stop();
    /// A Ctrl-C, the count-th: the first stops, the others reach each running board's session.
    void interrupt(int count);
    /// Stops, and presses Abort on every running board (the window's Abort): each stops after
    /// its current request, its calibration block written back first.  Returns at once.
    void abort();
    /// True once Stopped was told (or the station never started).
    [[nodiscard]] bool stopped() const;
    /// Whether any running board has its calibration block exposed (from any thread).
    [[nodiscard]] bool calibrationExposed() const;
    [[nodiscard]] StationCounts counts() const;
    /// Whether any board's session was asked to close (the station then exits as aborted).
    [[nodiscard]] bool closeAsked() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tq
