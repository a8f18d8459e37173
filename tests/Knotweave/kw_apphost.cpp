// The program's start-up sequence with a test main window, for the process tests: run as
// `kw_apphost ARGS...` it is the program (appMain) whose windows print what they are asked to
// show; `kw_apphost --si-serve ID` and `kw_apphost --si-send ID TEXT` exercise the
// single-instance application alone.
//
// Output lines on stdout: "window PATH" when a window opens, "show PATH OID" for every object
// request, "box TITLE|TEXT" and "dialog TITLE|FILTERS" for every modal box and file dialog
// (answered with the first button, a dialog with $KW_HOST_FILE_ANSWER or cancelled), "serving" or
// "not-serving", "msg HEX" for a message received. A line "close" on stdin closes every window.
// $KW_HOST_THROW (db, std or other) makes the window factory throw.

#include "AppTestSupport.h"
#include <Knotweave/AppMain.h>
#include <Knotweave/SingleApplication.h>
#include <QSocketNotifier>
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
            if (QByteArray(buf, int(n)).contains("close")) QApplication::closeAllWindows();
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
    return Oln::appMain(argc, argv, createWindow);
}
