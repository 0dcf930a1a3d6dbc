#pragma once
// What the window tests share: a window on its own pump, and an operator who answers the
// modal boxes and the open dialog that the window shows.

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "gui/form.h"
#include "gui/qt_event_pump.h"
#include "gui/qt_operator_panel.h"
#include "sim/sim_controller.h"

namespace tq::gui::test {

/// The shipped device list, which names the simulated devices.
std::vector<DeviceEntry> ShippedDeviceTable();
/// The unlock key of the simulated products in these tests.
std::vector<std::uint8_t> TestUnlockKey();
/// A simulated device of a model, with the test key and on the I2C bus the window starts with.
sim::SimDeviceConfig SimConfig(sim::SimModel model);

/// A window with its pump and a simulator holding the given devices, plugged in before the
/// window is built.  The pump comes first, since the back end posts to it.
struct Rig {
    explicit Rig(std::vector<sim::SimModel> devices = {}, FormOptions options = {});
    ~Rig();

    QtEventPump pump;
    std::unique_ptr<sim::SimController> sim;
    std::vector<int> deviceIds;
    std::unique_ptr<TForm1> form;
    int alarms = 0;  ///< alarms are counted, not sounded

    /// Runs the window's events until pred holds or ms have passed; returns pred().
    bool pumpUntil(const std::function<bool()>& pred, int ms = 5000);

    [[nodiscard]] QtOperatorPanel& panel() { return form->panel(); }
    [[nodiscard]] AppState& state() { return form->session().state; }
    [[nodiscard]] LinkState& link() { return form->session().link; }
    /// The log's lines as text.
    [[nodiscard]] QStringList logLines() const;
    /// Shows the window and waits until it is the active one.
    void showActive();
};

/// Runs fn once, from the window's events, as soon as pred holds (during a command, the
/// events that its transactions run while they wait).
void WhenDuringCommand(QObject* context, std::function<bool()> pred, std::function<void()> fn);

/// What the operator saw in one modal box.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool yesIsDefault = false;
    QString windowCaption;  ///< the main window's caption while the box was open
    int modeIndex = -2;     ///< the mode selector's item while the box was open
};

/// Answers the modal boxes and open dialogs the window shows, in order, as an operator
/// would: it watches for the active modal window and presses the queued button.
class Operator : public QObject {
    Q_OBJECT
  public:
    Operator();
    /// Queues the button for the next message box.
    void willAnswer(QMessageBox::StandardButton button);
    /// Queues the file for the next open dialog; an empty name cancels it.
    void willChoose(const QString& file);

    std::vector<SeenBox> boxes;
    int dialogs = 0;
    [[nodiscard]] bool allAnswered() const { return answers_.empty(); }

  private:
    void look();

    struct Answer {
        bool isFile = false;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QString file;
    };
    std::deque<Answer> answers_;
    QTimer timer_;
};

}  // namespace tq::gui::test
