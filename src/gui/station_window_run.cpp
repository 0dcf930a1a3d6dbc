// The station window at work: the job confirmed once, the station loop started and stopped
// from the buttons, and its events drawn on the tiles.

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <map>
#include <mutex>

#include "flash/commands.h"
#include "gui/look.h"
#include "gui/station_counts.h"
#include "gui/station_window.h"
#include "image/text_format.h"

namespace tq::gui {

// Held by shared_ptr by both the window and the run callback, so it lives as long as either needs
// it. The callback writes and onStationEvent reads, each under the lock. The key is the slot
// number itself, not an index from 0.
struct StationWindow::Logs {
    std::mutex lock;
    std::map<int, std::string> bySlot;
};

namespace {

/// Why a board failed, in words: where its command failed first ("Erase failed at A000: No
/// Response!"), else the run's result ("No serial number for this board: ...").
std::string ReasonInWords(const RunOutcome& outcome) {
    std::string reason;
    if (!outcome.failurePhase.empty()) {
        reason = outcome.failurePhase + " failed";
        // A negative address stands for none and is left out. Others take at least four hex
        // digits: 0x80 reads "at 0080".
        if (outcome.failureAddress >= 0)
            reason += Format(" at %04X", static_cast<unsigned>(outcome.failureAddress));
        reason += ": " + outcome.failureReason;
    } else {
        reason = outcome.result;
    }
    // Added to either form of the reason; if there is no other text it stands alone, without the
    // semicolon.
    if (outcome.recordLost) reason += (reason.empty() ? "" : "; ") + std::string("record lost");
    return ShownText(reason);
}

/// The job's summary, what its start found of boards whose runs ended without a record (so
/// that the operator reads it before the first board), and how the boards start.
std::string ConfirmationText(const PreparedJob& job) {
    std::string text = JobSummaryText(job);
    if (!job.delivered.empty()) text += "\n" + job.delivered + "\n";
    for (const std::string& line : job.notices) text += "\n" + line + "\n";
    return text + "\nEach board starts when it is seated; no question per board.";
}

int Percent(const StationEvent& event) {
    // No total yet counts as 0 percent and avoids dividing by zero.
    if (event.total <= 0) return 0;
    // Multiplied first, in long long, so that the product does not overflow an int and the
    // fraction is not lost. The result is cut, not rounded: 199 of 200 gives 99, and 100 appears
    // only once done reaches the total.
    return static_cast<int>(100LL * event.done / event.total);
}

}  // namespace

StationWindow::StationWindow(EventPump& pump, StationWindowOptions options, QWidget* parent)
    : QWidget(parent),
      pump_(pump),
      options_(std::move(options)),
      slotLogs_(std::make_shared<Logs>()) {
    const QString heading =
        options_.job ? QString::fromStdString("Job: " + ShownText(options_.job->job.name))
                     : QString::fromStdString(ShownText(options_.heading));
    // With a job, its own summary replaces any confirmation passed in the options.
    if (options_.job) options_.confirmation = ConfirmationText(*options_.job);
    build(options_.slotsAtStart, heading);
    view().setJobCountsShown(options_.job != nullptr);
    // Each board's log is kept for its tile's Log, handed over before its end is told.
    const BoardCommand op = options_.setup.op ? options_.setup.op : BoardCommand(&RunDownload);
    // Captures its own share of the logs and not the window, so a run on a slot's thread touches
    // no member of it. The board runs before the lock is taken; only the map write is guarded, so
    // slots do not wait for each other's runs. A slot's new log replaces its last one.
    options_.setup.run = [op, logs = slotLogs_](StationBoard& board, RunOutcome& outcome) {
        std::string log = RunStationBoardQuietly(board, outcome, op);
        const std::lock_guard<std::mutex> hold(logs->lock);
        logs->bySlot[board.slot] = log;
        return log;
    };
    connect(&view(), &StationView::startAsked, this, &StationWindow::startStation);
    connect(&view(), &StationView::stopAsked, this, &StationWindow::stopStation);
    connect(&view(), &StationView::abortAsked, this, &StationWindow::abortStation);
    view().enableButtons(true, false, false);
    view().showStatus(QStringLiteral("Start asks once, then each board starts when it is seated."),
                      Colour::Blue);
    refreshJobCounts();
}

StationWindow::~StationWindow() = default;

bool StationWindow::running() const {
    // A stopped loop stays in loop_ until the queued call in onStationEvent drops it, so the
    // pointer alone would not tell.
    return loop_ && !loop_->stopped();
}

void StationWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can be shown again after being hidden; only the first showing starts the station.
    // The start is queued so that its modal question does not run inside the show event.
    if (shown_) return;
    shown_ = true;
    // The job is confirmed once, as the window opens.
    QTimer::singleShot(0, this, &StationWindow::startStation);
}

void StationWindow::startStation() {
    if (running()) return;
    // confirmed_ outlasts the loop, so a Start after a Stop asks nothing. Answering No leaves it
    // false, and the next Start asks again.
    if (!confirmed_ && !options_.confirmation.empty()) {
        QMessageBox box(
            options_.warned ? QMessageBox::Warning : QMessageBox::Question,
            options_.job ? QStringLiteral("Start the job?") : QStringLiteral("Start the station?"),
            QString::fromStdString(ShownText(options_.confirmation, TextLines::Many)),
            QMessageBox::Yes | QMessageBox::No, this);
        // With a warning, Enter alone must not start the station.
        box.setDefaultButton(options_.warned ? QMessageBox::No : QMessageBox::Yes);
        // The summary's columns line up as `job check` prints them.
        if (auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            // Set before the measuring below, which uses this font's metrics. If the label is not
            // found under Qt's internal name, the box simply keeps its usual look.
            text->setFont(MakeFont(FontFace::Fixed, 14));
            // Wide enough for the summary's lines; a notice that follows may wrap.
            int widest = 0;
            const std::string summary =
                options_.job ? JobSummaryText(*options_.job) : options_.confirmation;
            for (const QString& line : QString::fromStdString(summary).split(QLatin1Char('\n')))
                widest = std::max(widest, text->fontMetrics().horizontalAdvance(line));
            text->setMinimumWidth(widest + 8);
        }
        if (box.exec() != QMessageBox::Yes) {
            view().showStatus(QStringLiteral("Not started: Start asks again."), Colour::Red);
            return;
        }
    }
    confirmed_ = true;
    stopAsked_ = false;
    // A copy, because the loop takes its setup by move and options_ must still serve the next
    // start.
    StationSetup setup = options_.setup;
    // The source given goes to the first start; a later start makes its own.
    std::unique_ptr<StationSource> source = std::move(options_.source);
    // The assignment may destroy a former loop that has stopped but is not yet dropped; the check
    // at the top rules out a running one.
    loop_ = std::make_unique<StationLoop>(
        pump_, std::move(setup), [this](const StationEvent& e) { onStationEvent(e); },
        std::move(source));
    // A text returned here is the reason for a refusal. The loop is dropped so that running()
    // stays false, and Start, still enabled, can try again. The confirmation is kept.
    if (const std::optional<std::string> refused = loop_->start()) {
        loop_.reset();
        view().showStatus(QString::fromStdString(ShownText(*refused)), Colour::Red);
        return;
    }
    view().enableButtons(false, true, true);
}

void StationWindow::stopStation() {
    if (!running()) return;
    // Tells the later Stopped event that the stop was asked for, so it shows the plain message and
    // not a reason in red.
    stopAsked_ = true;
    loop_->stop();
    // Abort stays available for the boards still running.
    view().enableButtons(false, false, true);
    view().showStatus(QStringLiteral("Stopping: the running boards finish, no new one starts."),
                      Colour::Maroon);
}

void StationWindow::abortStation() {
    if (!running()) return;
    stopAsked_ = true;
    loop_->abort();
    // Nothing is left to press until the Stopped event enables Start again.
    view().enableButtons(false, false, false);
    view().showStatus(QStringLiteral("Aborting: each running board stops after its current "
                                     "request, its calibration block written back."),
                      Colour::Red);
}

bool StationWindow::interrupt(int count) {
    if (!running()) {
        close();
        return true;
    }
    // Makes the Stopped handler close the window, since closing now would only be refused by
    // closeEvent.
    closeWhenStopped_ = true;
    stopAsked_ = true;
    view().enableButtons(false, false, true);
    view().showStatus(QStringLiteral("Closing once the running boards have finished."),
                      Colour::Maroon);
    // Called after the status is set, so that a message shown by one of the loop's events is not
    // overwritten here.
    loop_->interrupt(count);  // the first stops the station as Stop does
    return true;
}

void StationWindow::closeEvent(QCloseEvent* event) {
    if (!running()) {
        QWidget::closeEvent(event);
        return;
    }
    // A board is never left half-programmed by closing the window: it closes once they end.
    closeWhenStopped_ = true;
    // Puts up its own status line, so the text about closing has to follow it.
    stopStation();
    view().showStatus(QStringLiteral("Closing once the running boards have finished."),
                      Colour::Maroon);
    // Keeps the window open for now. The Stopped handler calls close() again, and by then
    // running() is false and the event goes through.
    event->ignore();
}

// Turns the loop's events into tile events. A case that breaks goes on to apply() at the end; one
// that returns has been dealt with in full.
void StationWindow::onStationEvent(const StationEvent& event) {
    TileEvent tile;
    tile.slot = static_cast<std::size_t>(event.slot);
    tile.serial = event.device.serial;
    tile.number = event.number;
    switch (event.kind) {
        case StationEvent::Kind::Started:
            view().showStatus(QStringLiteral("Running: each board starts when it is seated."),
                              Colour::Green);
            return;
        case StationEvent::Kind::SlotSeen:
            // Emptied serves to grow the grid: slot 3 seen while 2 tiles are shown makes apply()
            // add a third, empty one. A slot that already has a tile needs no drawing.
            if (tile.slot > view().slotCount()) {
                tile.kind = TileEvent::Kind::Emptied;
                apply(tile);
            }
            return;
        case StationEvent::Kind::Seated:
            tile.kind = TileEvent::Kind::Seated;
            break;
        case StationEvent::Kind::BoardStarted:
            tile.kind = TileEvent::Kind::Started;
            break;
        case StationEvent::Kind::Pass:
            tile.kind = TileEvent::Kind::Pass;
            tile.phase = event.phase;
            tile.percent = Percent(event);
            break;
        case StationEvent::Kind::Record:
            if (event.record != nullptr) {
                const std::string line = RecordOutcomeLine(event.record->outcome);
                if (!line.empty())
                    view().showStatus(QString::fromStdString(ShownText(line)), Colour::Red);
            }
            return;
        case StationEvent::Kind::BoardEnded:
            // A board about to be tried again has not ended for the operator. Drawn as a pass at 0
            // percent, it is not counted, listed or sounded.
            if (event.retry) {
                tile.kind = TileEvent::Kind::Pass;
                tile.phase = "Trying again";
                break;
            }
            tile.kind = TileEvent::Kind::Ended;
            tile.passed = event.passed;
            // Without an outcome the time stays 0 and the number is the event's own. With one, its
            // serial number only fills in for a number the event lacks.
            if (event.outcome != nullptr) {
                tile.elapsedMs = event.outcome->elapsedMs;
                if (!event.passed) tile.reason = ReasonInWords(*event.outcome);
                if (!tile.number) tile.number = event.outcome->serialNumber;
            }
            // Falls back on the event's reason when the outcome gave no words for the failure.
            if (!event.passed && tile.reason.empty()) tile.reason = ShownText(event.reason);
            {
                // Locked just for the copy, as another slot's thread may be writing to the same
                // map. A slot without an entry yields an empty log.
                const std::lock_guard<std::mutex> hold(slotLogs_->lock);
                tile.log = slotLogs_->bySlot[event.slot];
            }
            break;
        case StationEvent::Kind::Emptied:
            tile.kind = TileEvent::Kind::Emptied;
            break;
        case StationEvent::Kind::Stopped:
            view().enableButtons(true, false, false);
            // Unasked, the loop has stopped by itself, and its reason is what the operator needs
            // to read.
            if (!stopAsked_ && !event.reason.empty())
                view().showStatus(QString::fromStdString("Stopped: " + ShownText(event.reason)),
                                  Colour::Red);
            else
                view().showStatus(QStringLiteral("Stopped. Start goes on with the next boards."),
                                  Colour::Maroon);
            // The loop is destroyed once its event has been told, not from within it.
            QTimer::singleShot(0, this, [this] {
                // Read before the loop is dropped, since only the loop holds the answer.
                if (loop_ && loop_->closeAsked()) closeAsked_ = true;
                // Asked again because Start may have been pressed since the event; loop_ is then a
                // new, running one that must stay.
                if (loop_ && loop_->stopped()) loop_.reset();
                emit stationStopped();
                // Comes after the loop is gone, so closeEvent lets the window close.
                if (closeWhenStopped_) close();
            });
            return;
    }
    apply(tile);
    // The job's figures are read again from the records after each ended board, not added up here
    // as the shift's are.
    if (tile.kind == TileEvent::Kind::Ended) refreshJobCounts();
}

void StationWindow::refreshJobCounts() {
    // Without a job the counters are hidden, and there is no name to look up.
    if (!options_.job) return;
    std::string error;
    // An empty result is drawn as "not known".
    showJobCounts(JobCounts(options_.records, options_.job->job.name, &error));
}

}  // namespace tq::gui
