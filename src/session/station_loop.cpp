#include "session/station_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/close_request.h"
#include "app/reporting.h"
#include "flash/commands.h"
#include "platform/arguments.h"
#include "session/exit_status.h"
#include "session/station_source.h"
#include "sim/sim_controller.h"

namespace tq {

namespace {

using LogFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// "run.log" -> "run.slot-<n>.log" next to it: each slot's boards, one after the other.
std::string StationLogFile(const std::string& logFile, int slot) {
    const std::filesystem::path path = PathOfUtf8(logFile);
    const std::string name = path.stem().string() + ".slot-" + std::to_string(slot) +
                             (path.has_extension() ? path.extension().string() : ".log");
    return (path.parent_path() / PathOfUtf8(name)).string();
}

}  // namespace

// One slot: its place, its own link (pump, back end), its thread and the session the
// interrupts reach.  The slot's thread sets and clears session under the lock; interrupts
// posted to the slot's pump run on that thread and read it without the lock; the interrupt
// watcher takes the lock to read the session's atomic exposure flag.
struct StationSlot {
    int number = 0;
    std::string place;
    StationSource::Link link;
    LogFile log{nullptr, [](std::FILE* f) { return f != nullptr ? std::fclose(f) : 0; }};
    std::thread thread;
    std::mutex lock;
    Session* session = nullptr;
};

struct StationLoop::State : std::enable_shared_from_this<State> {
    State(EventPump& p, StationSetup s, StationEvents e, std::unique_ptr<StationSource> src)
        : pump(p), setup(std::move(s)), events(std::move(e)), source(std::move(src)) {}

    EventPump& pump;
    StationSetup setup;
    StationEvents events;
    std::unique_ptr<StationSource> source;
    std::atomic<int> mode{NoMode};  ///< NoMode: the first device seated picks it

    // The front end's thread alone.
    bool alive = true;  ///< false once the StationLoop is gone: posted events are dropped
    bool started = false;
    bool stopPosted = false;
    bool stoppedTold = false;
    int runningSlots = 0;
    std::string stopReason;

    std::atomic<bool> stopping{false};
    mutable std::mutex slotsLock;  ///< slots grows on the front end's thread
    std::vector<std::unique_ptr<StationSlot>> slots;

    std::mutex numberLock;  ///< a board's number and its count, taken together
    std::mutex countLock;   ///< the counts, and the order of the events that carry them
    StationCounts counts;
    int boards = 0;
    RecordWriter records;

    /// Tells event on the front end's thread, with the counts as they are now.  From any
    /// thread; outcome and notice are copied along.
    void tell(StationEvent event, const RunOutcome* outcome = nullptr,
              const RecordNotice* notice = nullptr) {
        const std::lock_guard<std::mutex> hold(countLock);
        event.counts = counts;
        std::shared_ptr<RunOutcome> keptOutcome;
        if (outcome != nullptr) keptOutcome = std::make_shared<RunOutcome>(*outcome);
        std::shared_ptr<RecordNotice> keptNotice;
        if (notice != nullptr) keptNotice = std::make_shared<RecordNotice>(*notice);
        pump.post([self = shared_from_this(), event = std::move(event), keptOutcome,
                   keptNotice]() mutable {
            if (!self->alive || !self->events) return;
            event.outcome = keptOutcome.get();
            event.record = keptNotice.get();
            self->events(event);
        });
    }

    void refresh();
    void openSlot(const std::string& place);
    void slotEnded();
    void stopWith(std::string reason);
    void runSlot(StationSlot& slot);
    std::optional<std::vector<AcceptedDevice>> waitAt(StationSlot& slot, bool present);
    bool pause(StationSlot& slot, int ms);
    bool runSeatedBoard(StationSlot& slot, AcceptedDevice device);
};

void StationLoop::State::refresh() {
    if (stopping) return;
    for (const std::string& place : source->places(setup.table, DownloadMode(mode.load()))) {
        {
            const std::lock_guard<std::mutex> hold(slotsLock);
            if (std::any_of(slots.begin(), slots.end(),
                            [&](const auto& slot) { return slot->place == place; }))
                continue;
            if (slots.size() >= static_cast<std::size_t>(kStationSlots)) return;  // no room
        }
        openSlot(place);
        if (stopping) return;
    }
}

void StationLoop::State::openSlot(const std::string& place) {
    auto slot = std::make_unique<StationSlot>();
    std::string error;
    auto link = source->open(place, setup.unlockKey, &error);
    if (!link) {
        stopWith(error);
        return;
    }
    slot->link = std::move(*link);
    slot->place = place;
    {
        const std::lock_guard<std::mutex> hold(slotsLock);
        slot->number = static_cast<int>(slots.size()) + 1;
    }
    if (!setup.options.logFile.empty()) {
        const std::string name = StationLogFile(setup.options.logFile, slot->number);
        slot->log.reset(OpenCFile(name, "a"));
        if (!slot->log) {
            // No board is flashed without its record.
            stopWith(
                Format("Cannot write the log file %s: %s", name.c_str(), std::strerror(errno)));
            return;
        }
    }
    StationEvent seen;
    seen.kind = StationEvent::Kind::SlotSeen;
    seen.slot = slot->number;
    seen.place = place;
    tell(seen);
    StationSlot& running = *slot;
    {
        const std::lock_guard<std::mutex> hold(slotsLock);
        slots.push_back(std::move(slot));
    }
    ++runningSlots;
    running.thread = std::thread([self = shared_from_this(), &running] {
        self->runSlot(running);
        self->pump.post([self] { self->slotEnded(); });
    });
}

void StationLoop::State::slotEnded() {
    --runningSlots;
    if (runningSlots != 0 || !stopping || stopPosted) return;
    stopPosted = true;
    source->unwatch();
    StationEvent done;
    done.kind = StationEvent::Kind::Stopped;
    done.reason = stopReason;
    {
        const std::lock_guard<std::mutex> hold(countLock);
        done.counts = counts;
    }
    // Told after every event the slots posted before they ended.
    pump.post([self = shared_from_this(), done] {
        self->stoppedTold = true;
        if (self->alive && self->events) self->events(done);
    });
}

void StationLoop::State::stopWith(std::string reason) {
    if (stopping.exchange(true)) return;
    {
        // Each slot's wait wakes and sees the stop.
        const std::lock_guard<std::mutex> hold(slotsLock);
        for (auto& slot : slots) slot->link.pump->post([] {});
    }
    // The reason and the count of running slots are the front end's thread's.
    pump.post([self = shared_from_this(), reason = std::move(reason)] {
        self->stopReason = reason;
        ++self->runningSlots;
        self->slotEnded();
    });
}

std::optional<std::vector<AcceptedDevice>> StationLoop::State::waitAt(StationSlot& slot,
                                                                      bool present) {
    EventPump& slotPump = *slot.link.pump;
    hid::Controller& controller = *slot.link.controller;
    // The flag is set on the slot's thread by the handler and read there too.
    bool changed = true;
    controller.setDeviceChangeHandler([&changed] { changed = true; });
    std::optional<std::vector<AcceptedDevice>> found;
    for (;;) {
        // A board seated after the stop is not started.
        if (stopping || slotPump.terminating()) break;
        if (changed) {
            changed = false;
            auto matching = MatchingDevices(ListAcceptedDevices(controller, setup.table),
                                            DownloadMode(mode.load()), {});
            if (matching.empty() != present) {
                found = std::move(matching);
                break;
            }
        }
        // Device changes and the stop are events of the pump and end the wait at once.
        slotPump.waitForEvents(slotPump.tickMs() + 60000);
    }
    controller.setDeviceChangeHandler({});
    return found;
}

bool StationLoop::State::pause(StationSlot& slot, int ms) {
    EventPump& slotPump = *slot.link.pump;
    const std::uint32_t start = slotPump.tickMs();
    while (!stopping && !slotPump.terminating()) {
        const std::uint32_t waited = slotPump.tickMs() - start;
        if (waited >= static_cast<std::uint32_t>(ms)) return true;
        slotPump.waitForEvents(start + static_cast<std::uint32_t>(ms));
    }
    return false;
}

void StationLoop::State::runSlot(StationSlot& slot) {
    sim::SimController* simulator = slot.link.backend.simulator;
    const int simulatedId = slot.link.backend.simulated ? slot.link.backend.simulated->id() : -1;
    const bool reseats = simulator != nullptr && simulatedId >= 0 && setup.reseatMs;
    for (;;) {
        auto seated = waitAt(slot, true);
        if (!seated) return;
        AcceptedDevice device = seated->front();
        // Without a mode the first board seated picks it, as the core's scan does.
        int none = NoMode;
        mode.compare_exchange_strong(none, device.mode);
        StationEvent event;
        event.kind = StationEvent::Kind::Seated;
        event.slot = slot.number;
        event.place = slot.place;
        event.device = device;
        tell(event);
        if (!runSeatedBoard(slot, device) || stopping) return;
        // The simulated operator takes the board out and seats the next.
        if (reseats && !(pause(slot, *setup.reseatMs) && simulator->unplug(simulatedId))) return;
        if (!waitAt(slot, false)) return;
        event.kind = StationEvent::Kind::Emptied;
        event.device = {};
        tell(event);
        if (reseats && !(pause(slot, *setup.reseatMs) && simulator->plugIn(simulatedId))) return;
    }
}

bool StationLoop::State::runSeatedBoard(StationSlot& slot, AcceptedDevice device) {
    if (stopping) return false;  // seated as the station stopped: it is not started
    StationBoard board;
    board.slot = slot.number;
    board.pump = slot.link.pump.get();
    board.controller = slot.link.controller.get();
    board.run = BoardRun{{setup.table, slot.link.unlockKey, DownloadMode(mode.load())},
                         setup.calibration,
                         setup.options.job,
                         setup.command};
    board.log = slot.log.get();
    const std::shared_ptr<const PreparedJob>& job = setup.options.job;
    StationEvent event;
    event.slot = slot.number;
    event.place = slot.place;
    {
        // A board is counted once it has its number, in the order the numbers are given.
        const std::lock_guard<std::mutex> numbering(numberLock);
        if (job && job->job.serial) {
            // The station takes the board's number once, so that each attempt at it carries it.
            JobProblem problem;
            board.run.command.serial = TakeSerialNumber(*job, &problem);
            board.run.numberGiven = true;
            if (!board.run.command.serial) {
                // Nothing was done to the board, and no other board gets a number either.
                stopWith("No serial number for this board: " + problem.text);
                return false;
            }
            event.number = board.run.command.serial->number;
        }
        const std::lock_guard<std::mutex> hold(countLock);
        board.board = ++boards;
    }
    event.board = board.board;
    // How the number is settled: a board that may carry it after any attempt keeps it retired
    // unless a later attempt passes.
    bool mayCarry = false;
    for (int attempt = 1;; ++attempt) {
        board.attempt = attempt;
        board.device = device;
        event.attempt = attempt;
        event.device = device;
        event.kind = StationEvent::Kind::BoardStarted;
        event.passed = false;
        event.reason.clear();
        tell(event);

        RunOutcome outcome;
        outcome.attempt = attempt;
        outcome.command = setup.options.command;
        outcome.file = setup.options.hexFile.value_or("");
        outcome.board = device;
        outcome.modeIndex = device.mode;
        BoardEnd end;
        end.stop = BoardStop::NotOpened;
        board.runBoard = [&](Session& session, RunOutcome& into) {
            end = RunBoard(session, board.run, setup.op, into);
            return end;
        };
        int shownPercent = -1;
        board.onProgress = [this, &event, &shownPercent](const ProgressEvent& progress) {
            const int percent =
                progress.total > 0
                    ? static_cast<int>(static_cast<long long>(progress.done) * 100 / progress.total)
                    : 0;
            if (progress.kind == ProgressKind::Step && percent == shownPercent) return;
            shownPercent = progress.kind == ProgressKind::Start ? -1 : percent;
            StationEvent told = event;
            told.kind = StationEvent::Kind::Pass;
            told.phase = std::string(progress.phase);
            told.done = progress.done;
            told.total = progress.total;
            told.pass = progress.kind;
            tell(told);
        };
        board.attach = [&slot](Session* session) {
            const std::lock_guard<std::mutex> hold(slot.lock);
            slot.session = session;
        };
        const std::string log = setup.run ? setup.run(board, outcome)
                                          : RunStationBoardQuietly(board, outcome, setup.op);
        // Each attempt is a run of its own on record, kept from the slot's thread through the
        // station's one writer.
        if (auto notice = KeepBoardRecord(setup.options, outcome, outcome.exitCode, log, records)) {
            StationEvent told = event;
            told.kind = StationEvent::Kind::Record;
            tell(told, nullptr, &*notice);
        }
        const BoardOutcome how = end.result                    ? BoardOutcomeOf(&*end.result)
                                 : end.stop == BoardStop::None ? BoardOutcome::Failed
                                                               : BoardOutcome::Untouched;
        mayCarry = mayCarry || how == BoardOutcome::Failed;
        const bool passed =
            outcome.exitCode == kExitOk || (outcome.recordLost && outcome.exitCode == kExitFile);
        bool retry = !passed && attempt <= setup.retries && IsTransportFailure(end) && !stopping &&
                     !slot.link.pump->terminating();
        std::optional<std::vector<AcceptedDevice>> back;
        if (retry) {
            event.kind = StationEvent::Kind::BoardEnded;
            event.passed = false;
            event.retry = true;
            event.reason = outcome.result;
            tell(event, &outcome);
            event.retry = false;
            // The same board again, once it is back on the bus (a simulated board that left
            // is put back by the simulated operator).
            sim::SimController* simulator = slot.link.backend.simulator;
            if (simulator != nullptr && slot.link.backend.simulated && setup.reseatMs &&
                MatchingDevices(ListAcceptedDevices(*slot.link.controller, setup.table),
                                DownloadMode(mode.load()), {})
                    .empty() &&
                pause(slot, *setup.reseatMs))
                simulator->plugIn(slot.link.backend.simulated->id());
            back = waitAt(slot, true);
            if (back) {
                device = back->front();
                // Each attempt is a run with a record of its own: the store keeps one record
                // per run id, and the number's note keeps the first attempt's.
                if (board.run.command.serial) board.run.command.serial->runId.clear();
                continue;
            }
            // Stopped while it waited: the board ends as its last attempt left it.
        }
        if (job && job->job.serial) {
            const BoardOutcome settled = passed     ? BoardOutcome::Passed
                                         : mayCarry ? BoardOutcome::Failed
                                                    : how;
            std::string error;
            if (!SettleSerialNumber(*job, board.run.command.serial->number, settled, &error)) {
                // The number stays given: it is never handed out again.
                outcome.result += " (serial number " +
                                  std::to_string(board.run.command.serial->number) +
                                  " stays given: " + error + ")";
            }
        }
        {
            const std::lock_guard<std::mutex> hold(countLock);
            ++(passed ? counts.passed : counts.failed);
            ++counts.total;
        }
        event.kind = StationEvent::Kind::BoardEnded;
        event.passed = passed;
        event.retry = false;
        event.reason = outcome.result;
        tell(event, &outcome);
        return true;
    }
}

StationLoop::StationLoop(EventPump& pump, StationSetup setup, StationEvents events,
                         std::unique_ptr<StationSource> source)
    : state_(
          std::make_shared<State>(pump, std::move(setup), std::move(events), std::move(source))) {
    state_->mode = ModeIndex(state_->setup.options.mode);
}

StationLoop::~StationLoop() {
    State& st = *state_;
    st.alive = false;
    st.stopWith({});
    for (auto& slot : st.slots)
        if (slot->thread.joinable()) slot->thread.join();
    if (st.source) st.source->unwatch();
}

std::optional<std::string> StationLoop::start() {
    State& st = *state_;
    if (st.started) return std::string("the station runs already");
    if (st.setup.retries < 0 || st.setup.retries > kMaxRetries)
        return Format("retries must be 0 to %d, not %d", kMaxRetries, st.setup.retries);
    if (!st.source) {
        std::string error;
        st.source = MakeStationSource(st.setup.options, st.setup.unlockKey, &error);
        if (!st.source) return error;
    }
    st.started = true;
    StationEvent started;
    started.kind = StationEvent::Kind::Started;
    st.tell(started);
    st.source->watch(st.pump, [weak = std::weak_ptr<State>(state_)] {
        if (auto self = weak.lock(); self && self->alive) self->refresh();
    });
    st.refresh();
    return std::nullopt;
}

void StationLoop::stop() {
    state_->stopWith({});
}

void StationLoop::interrupt(int count) {
    State& st = *state_;
    if (count <= 1) {
        st.stopWith({});
        return;
    }
    // The later ones reach each running board as a gang's first ones reach its members.
    const std::lock_guard<std::mutex> hold(st.slotsLock);
    for (auto& slot : st.slots) {
        StationSlot* s = slot.get();
        s->link.pump->post([s, count] {
            if (s->session != nullptr) HandleInterrupt(*s->session, count - 1);
        });
    }
}

void StationLoop::abort() {
    State& st = *state_;
    st.stopWith({});
    const std::lock_guard<std::mutex> hold(st.slotsLock);
    for (auto& slot : st.slots) {
        StationSlot* s = slot.get();
        s->link.pump->post([s] {
            if (s->session != nullptr) Abort(*s->session);
        });
    }
}

bool StationLoop::stopped() const {
    return !state_->started || state_->stoppedTold;
}

bool StationLoop::calibrationExposed() const {
    const std::lock_guard<std::mutex> hold(state_->slotsLock);
    return std::any_of(state_->slots.begin(), state_->slots.end(), [](const auto& slot) {
        const std::lock_guard<std::mutex> hold(slot->lock);
        return slot->session != nullptr && slot->session->state.CalibrationExposed.load();
    });
}

StationCounts StationLoop::counts() const {
    const std::lock_guard<std::mutex> hold(state_->countLock);
    return state_->counts;
}

bool StationLoop::closeAsked() const {
    const std::lock_guard<std::mutex> hold(state_->slotsLock);
    return std::any_of(state_->slots.begin(), state_->slots.end(),
                       [](const auto& slot) { return slot->link.pump->terminating(); });
}

}  // namespace tq
