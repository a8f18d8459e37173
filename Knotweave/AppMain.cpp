#include "AppMain.h"
#include "AppLog.h"
#include "MyApp.h"
#include "RepositoryWindow.h"
#include "StartMessage.h"
#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <QtDebug>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>

// The icons live in the program's library; a static library needs its resources named once.
static void initAppResources()
{
    Q_INIT_RESOURCE(AppIcons);
}

namespace Oln {

const char* const s_nonNativeDialogsVar = "KW_NON_NATIVE_DIALOGS";
const char* const s_exitAfterStartVar = "KW_EXIT_AFTER_START";

namespace {

QString askRepositoryPath()
{
    QFileDialog::Options options = QFileDialog::DontConfirmOverwrite;
    if (qEnvironmentVariableIsSet(s_nonNativeDialogsVar)) options |= QFileDialog::DontUseNativeDialog;
    return QFileDialog::getSaveFileName(nullptr, QObject::tr("Create/Open Repository - Knotweave"), QString(),
                                        QStringLiteral("*%1").arg(Repository::s_extension), nullptr, options);
}

// Turns the request's "xoid" URL into the repository registered for its database and the object
// request; false (after telling the user) when the URL is malformed or names no known repository.
bool resolveObjectUrl(StartMessage::Request& req)
{
    QUuid db;
    QString object;
    QString path;
    if (StartMessage::objectUrl(req.url, &db, &object)) path = Udb::Database::getRegisteredFile(db);
    if (path.isEmpty()) {
        qWarning() << "Knotweave: no repository is known for the object URL" << req.url;
        // The link comes from outside (a web page, another program): shown as plain text only.
        QMessageBox box(QMessageBox::Warning, QObject::tr("Open Object - Knotweave"),
                        QObject::tr("No repository is known for the object link %1").arg(req.url), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    req.path = path;
    req.object = object;
    return true;
}

// Closes every window once the event loop runs, which ends the program.
void exitAfterStart(AppContext& ctx)
{
    QTimer::singleShot(0, &ctx, [&ctx] {
        for (RepositoryWindow* w : ctx.getWindows())
            qInfo().noquote() << "Knotweave: started on" << w->getRepository()->getPath();
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
}

int fatal(const QString& text)
{
    QMessageBox::critical(nullptr, QObject::tr("Knotweave Error"), text, QMessageBox::Abort);
    return ExitFailed;
}

} // namespace

QIcon appIcon()
{
    initAppResources();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/Knotweave/Images/metro%1.png").arg(size), QSize(size, size));
    return icon;
}

int appMain(int& argc, char** argv, const AppContext::WindowFactory& createWindow)
{
    MyApp app(argc, argv);
    AppLog::install();
    app.setWindowIcon(appIcon());
    try {
        AppContext ctx;
        ctx.setWindowFactory(createWindow);
        QObject::connect(&app, &SingleApplication::messageReceived, &ctx, &AppContext::onOpen);
        ctx.applyAppFont();

        StartMessage::Request req = StartMessage::parseArguments(QCoreApplication::arguments());
        if (!req.url.isEmpty() && !resolveObjectUrl(req)) return ExitFailed;
        if (req.path.isEmpty()) req.path = askRepositoryPath();
        if (req.path.isEmpty()) return ExitNoRepository;

        // The running instance may have another working directory: it gets the absolute path.
        const QString message =
            StartMessage::build(Repository::normalizePath(req.path), StartMessage::normalizeObject(req.object));
        if (app.sendMessage(message, 5000)) return ExitHandedOver;
        if (!ctx.open(message)) return ctx.getOpenError() == Repository::Locked ? ExitBusy : ExitFailed;
        if (qEnvironmentVariableIsSet(s_exitAfterStartVar)) exitAfterStart(ctx);
        return app.exec();
    } catch (const Udb::DatabaseException& e) {
        return fatal(QObject::tr("Database Error: [%1] %2").arg(e.getCodeString(), e.getMsg()));
    } catch (const std::exception& e) {
        return fatal(QObject::tr("Generic Error: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        return fatal(QObject::tr("Generic Error: unexpected internal exception"));
    }
}

} // namespace Oln
