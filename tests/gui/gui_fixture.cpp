#include "gui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>

#include "gui/result_log.h"

namespace tq::gui::test {

Rig::Rig(FormOptions options, const MakeBackEnd& makeBackEnd) {
    if (makeBackEnd) hid = makeBackEnd(pump);
    form = std::make_unique<TForm1>(pump, hid.get(), std::move(options));
    form->panel().alarmHook = [this] { ++alarms; };
}

Rig::~Rig() {
    form.reset();
    hid.reset();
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
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        }
    }
}

std::vector<DeviceEntry> SampleDeviceTable() {
    return {
        {0x0416, 0x5020, 5, 0, 0x000C, ExtDownload, "External burner"},
        {0x0416, 0x5021, 5, 0, 0xFE08, BootLoader, "Boot loader"},
        {0x0416, 0x5100, 5, 6, 0xFF19, OnBoard, "Product A"},
    };
}

}  // namespace tq::gui::test
