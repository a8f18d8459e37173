/*
 * Wraps Qt's event delivery in a catch for database, standard and other exceptions. Each branch
 * rolls back the open transactions, logs and then shows a message.
 */
#include "MyApp.h"
#include "AppContext.h"
#include <QMessageBox>
#include <QtDebug>
#include <Udb/DatabaseException.h>

const QLatin1String MyApp::s_appId("Knotweave");

namespace {

void rollBack()
{
    // An exception may come before the context exists or after it is gone; then nothing is rolled
    // back.
    if (Oln::AppContext* ctx = Oln::AppContext::inst()) ctx->rollbackAll();
}

void showError(const QString& text)
{
    QMessageBox::critical(QApplication::activeWindow(), QObject::tr("Error"), text, QMessageBox::Abort);
}

} // namespace

MyApp::MyApp(int& argc, char** argv) : Oln::SingleApplication(s_appId, argc, argv) {}

bool MyApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return SingleApplication::notify(receiver, event);
    } catch (const Udb::DatabaseException& e) {
        // Rolled back before the message box, whose own event loop may run further commands and
        // commits.
        rollBack();
        qWarning() << "MyApp::notify exception:" << e.getMsg();
        showError(tr("Database Error: [%1] %2").arg(e.getCodeString(), e.getMsg()));
    } catch (const std::exception& e) {
        rollBack();
        qWarning() << "MyApp::notify exception:" << e.what();
        showError(tr("Generic Error: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        rollBack();
        qWarning() << "MyApp::notify exception: unknown";
        showError(tr("Generic Error: unexpected internal exception"));
    }
    return false;
}
