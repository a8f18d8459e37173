#ifndef TESTS_COMMON_DIALOGTESTSUPPORT_H
#define TESTS_COMMON_DIALOGTESTSUPPORT_H

// Helpers of the widget tests that drive modal dialogs: a driver that runs a function on the next
// modal dialog once it is shown, the OK and Cancel buttons of a dialog's button box, and the
// widgets of a form row found by the row's label text. Header only; GUI thread only.

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace KwTest {

// Polls for the application's active modal dialog and, once it is visible, activates it and runs f
// on it. A
// dialog that f leaves open is rejected, so a failed check never hangs the test. Polling stops
// after about five seconds, or when the driver is destroyed; ran() tells whether f was called.
class ModalDriver
{
public:
    explicit ModalDriver(std::function<void(QDialog*)> f) : d_f(std::move(f))
    {
        d_timer.setInterval(10);
        QObject::connect(&d_timer, &QTimer::timeout, [this] {
            QDialog* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dlg && dlg->isVisible()) {
                d_timer.stop();
                d_ran = true;
                d_title = dlg->windowTitle();
                // Keys reach shortcuts only in the active window.
                dlg->activateWindow();
                d_active = QTest::qWaitForWindowActive(dlg);
                d_f(dlg);
                if (dlg->isVisible()) dlg->reject();
            } else if (++d_polls > 500) {
                d_timer.stop();
            }
        });
        d_timer.start();
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool ran() const { return d_ran; }
    // Whether the dialog became the active window before f ran.
    bool active() const { return d_active; }
    // The window title of the dialog f ran on.
    QString title() const { return d_title; }

private:
    std::function<void(QDialog*)> d_f;
    QTimer d_timer;
    int d_polls = 0;
    bool d_ran = false;
    bool d_active = false;
    QString d_title;
};

inline QPushButton* dialogButton(QDialog* dlg, QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox* bb = dlg->findChild<QDialogButtonBox*>();
    return bb ? bb->button(which) : nullptr;
}

// Clicks OK or Cancel with the mouse, as the user does.
inline void pressOk(QDialog* dlg)
{
    QPushButton* b = dialogButton(dlg, QDialogButtonBox::Ok);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

inline void pressCancel(QDialog* dlg)
{
    QPushButton* b = dialogButton(dlg, QDialogButtonBox::Cancel);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

// The field item of the form row labelled `label` (a widget or a layout); null when no row has
// that label.
inline QLayoutItem* formField(QWidget* w, const QString& label)
{
    for (QFormLayout* form : w->findChildren<QFormLayout*>()) {
        for (int r = 0; r < form->rowCount(); r++) {
            QLayoutItem* l = form->itemAt(r, QFormLayout::LabelRole);
            QLabel* lab = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
            if (lab && lab->text() == label) return form->itemAt(r, QFormLayout::FieldRole);
        }
    }
    return nullptr;
}

// The field widget of the row, cast to T; null when missing or of another class.
template <class T>
T* formWidget(QWidget* w, const QString& label)
{
    QLayoutItem* f = formField(w, label);
    return f ? qobject_cast<T*>(f->widget()) : nullptr;
}

// The text of the row's label field, or "<no label>".
inline QString formLabelText(QWidget* w, const QString& label)
{
    QLabel* l = formWidget<QLabel>(w, label);
    return l ? l->text() : QStringLiteral("<no label>");
}

} // namespace KwTest

#endif // TESTS_COMMON_DIALOGTESTSUPPORT_H
