#include "gui_fixture.h"

#include <QFileInfo>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>
#include <filesystem>

#include "gui/result_log.h"
#include "link/device_table.h"

namespace tq::gui::test {

std::vector<DeviceEntry> ShippedDeviceTable() {
    std::string error;
    auto table =
        LoadDeviceTable(std::filesystem::path(TQ_PROJECT_DATA_DIR) / "devices.toml", &error);
    // qFatal ends the process, so the dereference below is reached with a loaded table.
    if (!table) qFatal("device list: %s", error.c_str());
    return *table;
}

std::vector<std::uint8_t> TestUnlockKey() {
    std::vector<std::uint8_t> key(56);
    // The cast keeps the low byte: i = 1 gives 0x5D, and i = 55 gives 385 ^ 0x5A = 0x1DB, stored
    // as 0xDB.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x5A ^ (i * 7));
    return key;
}

sim::SimDeviceConfig SimConfig(sim::SimModel model) {
    sim::SimDeviceConfig config;
    config.model = model;
    config.i2cBus = true;
    if (model == sim::SimModel::OnBoard) config.unlockKey = TestUnlockKey();
    return config;
}

Rig::Rig(std::vector<sim::SimModel> devices, FormOptions options) {
    sim = std::make_unique<sim::SimController>(pump);
    for (auto model : devices) deviceIds.push_back(sim->add(SimConfig(model)));
    if (options.deviceTable.empty()) options.deviceTable = ShippedDeviceTable();
    // The same key SimConfig gives an OnBoard device, so window and device agree unless a test
    // passes its own.
    if (options.unlockKey.empty()) options.unlockKey = TestUnlockKey();
    form = std::make_unique<TForm1>(pump, sim.get(), std::move(options));
    form->panel().alarmHook = [this] { ++alarms; };
    // The notifications of the devices plugged in above come now, as they would while the
    // real window sits idle after start-up; a command started in a test comes after them.
    pump.processEvents();
}

Rig::~Rig() {
    // The form holds a plain pointer to the simulator, so it goes first; the pump, declared first,
    // outlives both.
    form.reset();
    sim.reset();
}

bool Rig::pumpUntil(const std::function<bool()>& pred, int ms) {
    const std::uint32_t deadline = pump.tickMs() + static_cast<std::uint32_t>(ms);
    // The signed difference survives a wrap of the tick counter: deadline 5 and tick 0xFFFFFFFB
    // still leave 10 ms.
    while (!pred() && static_cast<std::int32_t>(deadline - pump.tickMs()) > 0)
        pump.waitForEvents(deadline);
    return pred();
}

QStringList Rig::logLines() const {
    QStringList lines;
    if (form->log()->length() == 0) return lines;
    for (QTextBlock b = form->log()->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

void Rig::showActive() {
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void WhenDuringCommand(QObject* context, std::function<bool()> pred, std::function<void()> fn) {
    auto* timer = new QTimer(context);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, context, [timer, pred, fn] {
        if (!pred()) return;
        // Stopped before fn runs, since fn may run events itself and a further tick would call it
        // twice.
        timer->stop();
        timer->deleteLater();
        fn();
    });
    timer->start();
}

Operator::Operator() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &Operator::look);
    timer_.start();
}

void Operator::willAnswer(QMessageBox::StandardButton button) {
    answers_.push_back({false, button, {}});
}

void Operator::willChoose(const QString& file) {
    answers_.push_back({true, {}, file});
}

void Operator::look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // A box is read once; the button is pressed when one was queued for it.
        if (box->property("tqSeen").isNull()) {
            box->setProperty("tqSeen", true);
            const auto* yes = box->button(QMessageBox::Yes);
            SeenBox seen;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.yesIsDefault =
                yes != nullptr && static_cast<const QAbstractButton*>(box->defaultButton()) == yes;
            if (auto* form = qobject_cast<TForm1*>(box->parentWidget())) {
                seen.windowCaption = form->windowTitle();
                seen.modeIndex = form->ComboBox1->currentIndex();
            }
            boxes.push_back(seen);
        }
        if (answers_.empty() || answers_.front().isFile) return;
        const auto button = answers_.front().button;
        answers_.pop_front();
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->reject();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (answers_.empty() || !answers_.front().isFile) return;
        const QString file = answers_.front().file;
        answers_.pop_front();
        ++dialogs;
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name box, as an operator would: selectFile leaves the box alone
            // while it has the focus, and the dialog would then accept nothing.
#ifdef Q_OS_WIN
            // With its drive: a name from the root alone is taken on the dialog's own drive.
            const QString typed = QFileInfo(file).absoluteFilePath();
#else
            const QString& typed = file;
#endif
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(typed);
            else
                dialog->selectFile(typed);
            static_cast<QDialog*>(dialog)->accept();
        }
    }
}

}  // namespace tq::gui::test
