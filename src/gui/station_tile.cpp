#include "gui/station_tile.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <initializer_list>

#include "gui/look.h"

namespace tq::gui {
namespace {

struct TileFonts {
    int title;
    int number;
    int result;
    int reason;
};

TileFonts FontsOf(TileSize size) {
    switch (size) {
        case TileSize::Large:
            return {20, 28, 84, 18};
        case TileSize::Medium:
            return {15, 18, 40, 13};
        case TileSize::Small:
            return {11, 12, 18, 10};
    }
    return {15, 18, 40, 13};
}

/// The pass green and fail red of the window's log, as backgrounds with white text.
QString ResultStyle(const QColor& background, const QColor& text) {
    return QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; }")
        .arg(background.name(), text.name());
}

}  // namespace

std::string NumberText(const std::optional<std::uint64_t>& number) {
    return number ? "No. " + std::to_string(*number) : "No number";
}

StationTile::StationTile(std::size_t slot, TileSize size, QWidget* parent)
    : QFrame(parent), slot_(slot), size_(size) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setObjectName(QStringLiteral("StationTile%1").arg(slot));
    const TileFonts fonts = FontsOf(size);
    auto* grid = new QGridLayout(this);
    const int margin = size == TileSize::Small ? 3 : 8;
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setSpacing(size == TileSize::Small ? 1 : 4);

    title_ = new QLabel(QStringLiteral("Slot %1").arg(slot), this);
    title_->setFont(MakeFont(FontFace::SansSerif, fonts.title, true));
    serial_ = new QLabel(this);
    serial_->setFont(MakeFont(FontFace::Fixed, fonts.title));
    serial_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    number_ = new QLabel(this);
    number_->setFont(MakeFont(FontFace::SansSerif, fonts.number, true));
    phase_ = new QLabel(this);
    phase_->setFont(MakeFont(FontFace::SansSerif, fonts.title));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setTextVisible(size != TileSize::Small);
    if (size == TileSize::Small) bar_->setMaximumHeight(8);
    result_ = new QLabel(this);
    result_->setAlignment(Qt::AlignCenter);
    result_->setFont(MakeFont(FontFace::SansSerif, fonts.result, true));
    // Its letters change size with the stage: the tile's size stays as the grid gives it.
    result_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    result_->setMinimumHeight(fonts.result + 8);
    reason_ = new QLabel(this);
    reason_->setWordWrap(true);
    reason_->setAlignment(Qt::AlignCenter);
    reason_->setFont(MakeFont(FontFace::SansSerif, fonts.reason, true));
    SetTextColour(reason_, ToQColor(Colour::Red));
    logButton_ = new QPushButton(QStringLiteral("Log"), this);
    logButton_->setFont(MakeFont(FontFace::SansSerif, fonts.reason));
    logButton_->setFocusPolicy(Qt::TabFocus);
    // Many tiles share the window: their texts may be cut rather than widen it beyond the
    // screen (the tile is wide enough for a slot's number, a serial and PASS or FAIL).
    if (size != TileSize::Large) {
        for (QWidget* w : std::initializer_list<QWidget*>{serial_, number_, phase_, bar_, result_})
            w->setSizePolicy(QSizePolicy::Ignored, w->sizePolicy().verticalPolicy());
        bar_->setMinimumWidth(0);
    }
    // Many small tiles have no room for the button: a click on the tile shows the log.
    logButton_->setVisible(size != TileSize::Small);
    setToolTip(QStringLiteral("Click for the slot's last log"));

    grid->addWidget(title_, 0, 0);
    grid->addWidget(serial_, 0, 1);
    grid->addWidget(number_, 1, 0, 1, 2);
    grid->addWidget(result_, 2, 0, 1, 2);
    grid->addWidget(reason_, 3, 0, 1, 2);
    grid->addWidget(phase_, 4, 0, 1, 2);
    if (size == TileSize::Small) {
        grid->addWidget(bar_, 5, 0, 1, 2);
    } else {
        grid->addWidget(bar_, 5, 0);
        grid->addWidget(logButton_, 5, 1, Qt::AlignRight);
    }
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    connect(logButton_, &QPushButton::clicked, this, [this] { emit logAsked(slot_); });
    show(TileState{});
}

void StationTile::show(const TileState& state) {
    state_ = state;
    serial_->setText(QString::fromStdString(state.serial));
    number_->setText(state.stage == TileStage::Empty || !state.number
                         ? QString()
                         : QString::fromStdString(NumberText(state.number)));
    const QColor face = ButtonFaceColour();
    // PASS and FAIL in the largest letters; a stage or a pass, whose words are longer, smaller.
    const bool ended = state.stage == TileStage::Passed || state.stage == TileStage::Failed;
    const int resultPixels = FontsOf(size_).result;
    result_->setFont(
        MakeFont(FontFace::SansSerif, ended ? resultPixels : resultPixels * 11 / 20, true));
    const QColor grey = ToQColor(Colour::Gray);
    switch (state.stage) {
        case TileStage::Empty:
            result_->setText(QStringLiteral("Empty"));
            result_->setStyleSheet(ResultStyle(face, grey));
            break;
        case TileStage::Seated:
            result_->setText(QStringLiteral("Seated"));
            result_->setStyleSheet(ResultStyle(face, ToQColor(Colour::Blue)));
            break;
        case TileStage::Running:
            result_->setText(QString::fromStdString(state.phase.empty() ? "..." : state.phase));
            result_->setStyleSheet(ResultStyle(face, ToQColor(Colour::Blue)));
            break;
        case TileStage::Passed:
            result_->setText(QStringLiteral("PASS"));
            result_->setStyleSheet(ResultStyle(ToQColor(Colour::Green), Qt::white));
            break;
        case TileStage::Failed:
            result_->setText(QStringLiteral("FAIL"));
            result_->setStyleSheet(ResultStyle(ToQColor(Colour::Red), Qt::white));
            break;
    }
    reason_->setText(state.stage == TileStage::Failed ? QString::fromStdString(state.reason)
                                                      : QString());
    reason_->setVisible(state.stage == TileStage::Failed);
    const bool running = state.stage == TileStage::Running;
    // The pass under way is the large word; a board that ended tells its time here.
    phase_->setText(ended ? QStringLiteral("%1 s").arg(state.elapsedMs / 1000.0, 0, 'f', 1)
                          : QString());
    bar_->setValue(running ? state.percent : (state.stage == TileStage::Passed ? 100 : 0));
    bar_->setEnabled(running);
}

QString StationTile::resultText() const {
    return result_->text();
}

QString StationTile::reasonText() const {
    return reason_->text();
}

void StationTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit logAsked(slot_);
    QFrame::mouseReleaseEvent(event);
}

}  // namespace tq::gui
