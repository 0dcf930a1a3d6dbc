#pragma once
// One slot of the station on the screen: its number, the device's serial, the board's number,
// the pass under way with its bar, and once the board has ended a large PASS or FAIL with
// the reason in words, readable from arm's length.  A click (or its Log button) asks for the
// slot's last log.

#include <QFrame>

#include "gui/station_tile_state.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tq::gui {

/// How large the tiles are drawn: a few fill the window, many share it.
enum class TileSize { Large, Medium, Small };

class StationTile : public QFrame {
    Q_OBJECT
  public:
    /// slot counts from 1.
    StationTile(std::size_t slot, TileSize size, QWidget* parent = nullptr);

    void show(const TileState& state);
    [[nodiscard]] const TileState& state() const { return state_; }
    [[nodiscard]] std::size_t slot() const { return slot_; }
    /// The large word on the tile ("PASS", "FAIL", or the stage), as shown.
    [[nodiscard]] QString resultText() const;
    /// The reason under it, as shown.
    [[nodiscard]] QString reasonText() const;
    [[nodiscard]] QPushButton* logButton() const { return logButton_; }

  signals:
    void logAsked(std::size_t slot);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::size_t slot_;
    TileSize size_;
    TileState state_;
    QLabel* title_ = nullptr;
    QLabel* serial_ = nullptr;
    QLabel* number_ = nullptr;
    QLabel* phase_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* reason_ = nullptr;
    QPushButton* logButton_ = nullptr;
};

}  // namespace tq::gui
