#pragma once
// The window as a production station: a job confirmed once, then a board started in each
// slot as its device arrives (or every seated one with Start), each on its own thread and
// session in the station loop (session/station_loop), the loop's events drawn on the tiles,
// the counters of the shift and of the job, the last boards, each slot's last log on demand,
// and a sound as each board ends.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/station_sound.h"
#include "gui/station_tile_state.h"
#include "gui/station_view.h"
#include "session/job_serials.h"
#include "session/production_record.h"
#include "session/station_loop.h"

class QMessageBox;

namespace tq::gui {

/// What happened in a slot, as the window draws it (made from the station loop's events).
struct TileEvent {
    enum class Kind {
        Seated,   ///< a device arrived in the slot
        Started,  ///< its board started (number: the board's, when the job gives them)
        Pass,     ///< a pass's progress: phase and percent
        Ended,    ///< the board ended: passed, reason, elapsedMs, log
        Emptied,  ///< the device left the slot
    };
    Kind kind = Kind::Seated;
    std::size_t slot = 0;  ///< counted from 1
    std::string serial;
    std::optional<std::uint64_t> number;
    std::string phase;
    int percent = 0;
    bool passed = false;
    std::string reason;
    std::uint32_t elapsedMs = 0;
    std::string log;  ///< Ended: the board's whole log
};

/// What the station window runs.
struct StationWindowOptions {
    /// What each board runs (the job, its options, the records, the simulation); the
    /// window fills in the events, and the board run that keeps each slot's last log.
    StationSetup setup;
    std::shared_ptr<const PreparedJob> job;
    RecordTarget records;  ///< where the job's figures are read
    /// Where the boards show up at the first start; none, and at every later start: the
    /// loop's own (MakeStationSource of setup.options).
    std::unique_ptr<StationSource> source;
    std::size_t slotsAtStart = 1;  ///< the tiles before the station has seen its slots
    /// Without a job: what the station runs, asked once ("" asks nothing), the heading, and
    /// whether the summary warns (No is then the default).
    std::string confirmation;
    std::string heading;
    bool warned = false;
};

class StationWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kTitle = "TQ26B41 Flash Station";

    /// The station of a job (or a file): its confirmation asked once shown, then boards run
    /// as they are seated.
    StationWindow(EventPump& pump, StationWindowOptions options, QWidget* parent = nullptr);
    ~StationWindow() override;

    [[nodiscard]] StationView& view() { return *view_; }
    [[nodiscard]] StationSound& sound() { return sound_; }
    [[nodiscard]] const BoardCounts& shiftCounts() const { return shift_; }

    /// Draws what happened in a slot.
    void apply(const TileEvent& event);
    /// The job's counts from the records store (none: not known); drawn with the shift's.
    void showJobCounts(const std::optional<BoardCounts>& job);
    /// The slot's last log ("" before its first board ended).
    [[nodiscard]] const std::string& slotLog(std::size_t slot) const;
    /// Opens the dialog with the slot's last log (modeless: the boards go on).
    void showLog(std::size_t slot);

    /// Asks for the job's confirmation, the first time, then starts the station: the
    /// boards seated start, and each one seated later.  The Start button's handler.
    void startStation();
    /// No new board starts; the running ones finish.  The Stop button's handler.
    void stopStation();
    /// Stops the station and presses Abort on every running board: each stops after its
    /// current request, its calibration block written back.  The Abort button's handler.
    void abortStation();
    /// Whether boards run or may start (the station started and not yet stopped).
    [[nodiscard]] bool running() const;
    /// An interrupt (Ctrl-C, SIGTERM, SIGHUP), the count-th: while boards run, the station
    /// loop's (the first stops it, the next reach the boards' sessions) and the window closes
    /// once they have ended; else the window closes.  Returns true (the program is to close).
    bool interrupt(int count);
    [[nodiscard]] const StationLoop* loop() const { return loop_.get(); }
    /// Whether a board's session was asked to close (the program then exits with 5).
    [[nodiscard]] bool closeAsked() const { return closeAsked_; }

  signals:
    /// A slot's board ended (after it is drawn; slot counts from 1).
    void boardEnded(std::size_t slot);
    /// The station has stopped: every running board has finished.
    void stationStopped();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void build(std::size_t slotCount, const QString& heading);
    /// Draws an event of the station loop.
    void onStationEvent(const StationEvent& event);
    void refreshJobCounts();

    EventPump& pump_;
    StationWindowOptions options_;
    std::unique_ptr<StationLoop> loop_;
    bool confirmed_ = false;
    bool shown_ = false;
    bool closeWhenStopped_ = false;
    bool stopAsked_ = false;
    bool closeAsked_ = false;
    /// Each slot's last log, as the board run hands it over from the slot's thread.
    struct Logs;
    std::shared_ptr<Logs> slotLogs_;
    StationView* view_ = nullptr;
    std::vector<TileState> tiles_;
    std::vector<std::string> logs_;
    BoardCounts shift_;
    std::optional<BoardCounts> job_;
    StationSound sound_;
};

}  // namespace tq::gui
