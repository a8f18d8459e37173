#ifndef KW_TESTS_APPTESTSUPPORT_H
#define KW_TESTS_APPTESTSUPPORT_H

// Test doubles of the program's tests: a main window that records what the context asks of it,
// and an answerer for the message boxes and file dialogs the code under test opens modally.
// Single-threaded, like the tests.

#include <Knotweave/Repository.h>
#include <Knotweave/RepositoryWindow.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace KwTest {

// A main window that shows nothing of its repository; it records every showOid() call and tells
// the context when it has closed, as the program's main window does.
class TestWindow : public Oln::RepositoryWindow
{
public:
    explicit TestWindow(Oln::Repository* rep) : RepositoryWindow(rep)
    {
        setWindowTitle(rep->getPath());
        resize(200, 100);
        show();
    }
    void showOid(quint32 oid) override
    {
        d_shown.append(oid);
        if (d_onShow) d_onShow(oid);
    }

    QList<quint32> d_shown;
    std::function<void(quint32)> d_onShow;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        QMainWindow::closeEvent(event);
        if (event->isAccepted()) emit closing();
    }
};

// Answers every modal message box with the next button of d_buttons (its first button when
// d_buttons is empty), every file dialog with d_fileAnswer (rejected when empty) and every font
// dialog with d_font (rejected when it is not set), recording what each showed. Polls while it
// lives.
class ModalAnswerer
{
public:
    struct Seen
    {
        QString kind; // "box", "dialog" or "font"
        QString title;
        QString text;
        QString proposed; // a file dialog's file name as it opened
    };

    ModalAnswerer()
    {
        QObject::connect(&d_timer, &QTimer::timeout, [this] { answer(); });
        d_timer.start(10);
    }

    QList<Seen> d_seen;
    QString d_fileAnswer;
    QList<QMessageBox::StandardButton> d_buttons;
    std::optional<QFont> d_font;
    std::function<void(const Seen&)> d_onSeen;

private:
    void answer()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (QMessageBox* box = qobject_cast<QMessageBox*>(w)) {
            record({QStringLiteral("box"), box->windowTitle(), box->text()});
            QAbstractButton* button = d_buttons.isEmpty() ? nullptr : box->button(d_buttons.takeFirst());
            if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
            if (button)
                button->click();
            else
                box->reject();
        } else if (QFileDialog* dlg = qobject_cast<QFileDialog*>(w)) {
            QLineEdit* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            record({QStringLiteral("dialog"), dlg->windowTitle(), dlg->nameFilters().join(QLatin1Char(';')),
                    name ? name->text() : QString()});
            if (d_fileAnswer.isEmpty()) {
                dlg->reject();
            } else {
                // Typed into the name field, as a user does.
                if (name) name->setText(d_fileAnswer);
                static_cast<QDialog*>(dlg)->accept(); // QFileDialog's own accept checks the typed name
            }
        } else if (QFontDialog* dlg = qobject_cast<QFontDialog*>(w)) {
            record({QStringLiteral("font"), dlg->windowTitle(), dlg->currentFont().toString()});
            if (d_font) {
                dlg->setCurrentFont(*d_font);
                dlg->accept();
            } else {
                dlg->reject();
            }
        }
    }
    void record(const Seen& s)
    {
        d_seen.append(s);
        if (d_onSeen) d_onSeen(s);
    }

    QTimer d_timer;
};

} // namespace KwTest

#endif // KW_TESTS_APPTESTSUPPORT_H
