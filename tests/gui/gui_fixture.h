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

namespace tq::gui::test {

/// A window with its pump and back end.  The pump comes first, since back ends post to it.
struct Rig {
    using MakeBackEnd = std::function<std::unique_ptr<hid::Controller>(EventPump&)>;

    explicit Rig(FormOptions options = {}, const MakeBackEnd& makeBackEnd = {});
    ~Rig();

    QtEventPump pump;
    std::unique_ptr<hid::Controller> hid;
    std::unique_ptr<TForm1> form;
    int alarms = 0;  ///< alarms are counted, not sounded

    [[nodiscard]] QtOperatorPanel& panel() { return form->panel(); }
    [[nodiscard]] AppState& state() { return form->session().state; }
    /// The log's lines as text.
    [[nodiscard]] QStringList logLines() const;
    /// Shows the window and waits until it is the active one.
    void showActive();
};

/// What the operator saw in one modal box.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool yesIsDefault = false;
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

/// A small device table: the burner, the boot loader and one product.
std::vector<DeviceEntry> SampleDeviceTable();

}  // namespace tq::gui::test
