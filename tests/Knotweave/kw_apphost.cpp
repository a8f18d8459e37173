// The program's start-up sequence with a test main window, for the process tests: run as
// `kw_apphost ARGS...` it is the program (appMain) whose windows print what they are asked to
// show; `kw_apphost --si-serve ID` and `kw_apphost --si-send ID TEXT` exercise the
// single-instance application alone; `kw_apphost --outliner ARGS...` is the program with its real
// main window.
//
// Output lines on stdout: "window PATH" when a window opens, "show PATH OID" for every object
// request, "box TITLE|TEXT" and "dialog TITLE|FILTERS" for every modal box and file dialog
// (answered with the first button, a dialog with $KW_HOST_FILE_ANSWER or cancelled), "serving" or
// "not-serving", "msg HEX" for a message received. A line "close" on stdin closes every window.
// With the real main window, a line "type TEXT" on stdin opens the first outline, edits its first
// item and types TEXT at its end with the keyboard, then prints "typed TEXT" (or "type-failed WHY").
// $KW_HOST_THROW (db, std or other) makes the window factory throw.

#include "AppTestSupport.h"
#include <Knotweave/AppMain.h>
#include <Knotweave/Outliner.h>
#include <Knotweave/SingleApplication.h>
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbCtrl.h>
#include <QSocketNotifier>
#include <QTest>
#include <Txt/TextView.h>
#include <Udb/DatabaseException.h>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    fprintf(stdout, "%s\n", line.toUtf8().constData());
    fflush(stdout);
}

// Types text at the end of the first item of the first outline of the main window, as a user.
void typeIntoFirstItem(const QString& text)
{
    Oln::Outliner* w = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if ((w = qobject_cast<Oln::Outliner*>(t)) != nullptr) break;
    if (w == nullptr) {
        say(QStringLiteral("type-failed no main window"));
        return;
    }
    const QList<Udb::Obj> outlines = Oln::OutlineSchema::getOutlines(w->getRepository()->getRoot());
    if (outlines.isEmpty()) {
        say(QStringLiteral("type-failed no outline"));
        return;
    }
    Oln::OutlineUdbCtrl* c = w->openDoc(outlines.first(), true);
    if (c == nullptr || c->getTree()->model()->rowCount() == 0) {
        say(QStringLiteral("type-failed no item"));
        return;
    }
    w->activateWindow();
    QApplication::setActiveWindow(w);
    Oln::OutlineTree* tree = c->getTree();
    tree->setFocus();
    tree->editIndex(tree->model()->index(0, 0));
    Txt::TextView* editor = c->getDeleg()->getEditor();
    QTextCursor cur = editor->textCursor();
    cur.movePosition(QTextCursor::End);
    editor->setTextCursor(cur);
    QTest::keyClicks(tree, text);
    say(QStringLiteral("typed ") + text);
}

void startAnswering()
{
    QTimer::singleShot(0, [] {
        KwTest::ModalAnswerer* answerer = new KwTest::ModalAnswerer(); // lives as long as the process
        answerer->d_fileAnswer = qEnvironmentVariable("KW_HOST_FILE_ANSWER");
        answerer->d_onSeen = [](const KwTest::ModalAnswerer::Seen& s) {
            say(s.kind + QLatin1Char(' ') + s.title + QLatin1Char('|') + s.text);
        };
        QSocketNotifier* in = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
        QObject::connect(in, &QSocketNotifier::activated, [in] {
            char buf[256];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
            if (n <= 0) {
                in->setEnabled(false);
                return;
            }
            const QByteArray got(buf, int(n));
            for (const QByteArray& line : got.split('\n'))
                if (line.startsWith("type ")) typeIntoFirstItem(QString::fromUtf8(line.mid(5)));
            if (got.contains("close")) QApplication::closeAllWindows();
        });
    });
}
Q_COREAPP_STARTUP_FUNCTION(startAnswering)

Oln::RepositoryWindow* createWindow(Oln::Repository* rep)
{
    const QByteArray fault = qgetenv("KW_HOST_THROW");
    if (fault == "db") throw Udb::DatabaseException(Udb::DatabaseException::RecordLocked, QStringLiteral("boom"));
    if (fault == "std") throw std::runtime_error("boom");
    if (fault == "other") throw 42;
    KwTest::TestWindow* w = new KwTest::TestWindow(rep);
    const QString path = rep->getPath();
    say(QStringLiteral("window ") + path);
    w->d_onShow = [path](quint32 oid) { say(QStringLiteral("show %1 %2").arg(path).arg(oid)); };
    return w;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 2 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--si-serve") {
        Oln::SingleApplication app(QString::fromUtf8(argv[2]), argc, argv);
        say(app.isServing() ? QStringLiteral("serving") : QStringLiteral("not-serving"));
        if (!app.isServing()) return 3;
        QObject::connect(&app, &Oln::SingleApplication::messageReceived, [](const QString& m) {
            say(QStringLiteral("msg ") + QString::fromLatin1(m.toUtf8().toHex()));
            if (m == QLatin1String("quit")) QCoreApplication::quit();
        });
        return app.exec();
    }
    if (mode == "--si-send" && argc > 3) {
        Oln::SingleApplication app(QString::fromUtf8(argv[2]), argc, argv);
        return app.sendMessage(QString::fromUtf8(argv[3]), 5000) ? 0 : 3;
    }
    if (argc > 1 && QByteArray(argv[1]) == "--outliner") {
        // The program itself; the option is one of the arguments it ignores.
        return Oln::appMain(argc, argv, [](Oln::Repository* rep) {
            Oln::Outliner* w = new Oln::Outliner(rep);
            say(QStringLiteral("window ") + rep->getPath());
            return w;
        });
    }
    return Oln::appMain(argc, argv, createWindow);
}
