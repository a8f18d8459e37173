/*
 * Turns start messages and object URLs into repository windows and tears them down again. A
 * request is first matched against the open windows, by path or by database UUID; only when none
 * fits is a repository opened and passed to the window factory, or another program started. A
 * closing window moves with its repository from d_windows to d_dying, whose guarded pointers
 * become null once the deferred deletion has run. The factory must be set before open() can make a
 * window.
 */
#include "AppContext.h"
#include "RepositoryWindow.h"
#include "StartMessage.h"
#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QSettings>
#include <QUrl>
#include <QtDebug>
#include <Txt/Styles.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>

namespace Oln {

AppContext* AppContext::s_inst = nullptr;

namespace {
const char* const s_outlinerFont = "Outliner/Font";
const char* const s_xoidScheme = "xoid";
} // namespace

AppContext::AppContext(QObject* parent) : QObject(parent)
{
    Q_ASSERT(s_inst == nullptr);
    s_inst = this;
    QCoreApplication::setOrganizationName(QStringLiteral("Orvandel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("knotweave.orvandel.org"));
    QCoreApplication::setApplicationName(QStringLiteral("Knotweave"));
    // A plain QCoreApplication has no widget style to set, so the cast skips this step there.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setStyle(QStringLiteral("Fusion"));
    d_settings = new QSettings(QStringLiteral("Knotweave"), QStringLiteral("Knotweave"), this);
    d_styles = new Txt::Styles(this, 10, 1, 5, false);
    Txt::Styles::setInst(d_styles);
    if (d_settings->contains(QLatin1String(s_outlinerFont)))
        applyOutlinerFont(d_settings->value(QLatin1String(s_outlinerFont)).value<QFont>());
    // Qt calls the handler by this name through the meta-object system, so renaming onHandleXoid()
    // without changing the string still compiles but breaks the URLs.
    QDesktopServices::setUrlHandler(QLatin1String(s_xoidScheme), this, "onHandleXoid");
}

AppContext::~AppContext()
{
    QDesktopServices::unsetUrlHandler(QLatin1String(s_xoidScheme));
    // Each window runs its own close handling; those that close land in d_dying.
    const QList<RepositoryWindow*> open = d_windows;
    // The loop runs over a copy because onCloseOutliner() takes a window out of d_windows as soon
    // as it signals closing().
    for (RepositoryWindow* w : open)
        w->close();
    // Windows still listed here have not signalled closing(); they are deleted all the same.
    for (RepositoryWindow* w : qAsConst(d_windows)) {
        d_dying.append(w);
        d_dying.append(w->getRepository());
    }
    d_windows.clear();
    // Windows come before their repositories in the list.
    for (const QPointer<QObject>& o : qAsConst(d_dying))
        delete o.data();
    d_dying.clear();
    // Another table may have become the shared one since; only this context's own is withdrawn,
    // before it is destroyed as a child.
    if (Txt::Styles::inst() == d_styles) Txt::Styles::setInst(nullptr);
    s_inst = nullptr;
}

void AppContext::activate(RepositoryWindow* w)
{
    w->activateWindow();
    w->raise();
}

RepositoryWindow* AppContext::findWindow(const QString& path) const
{
    const QString p = Repository::normalizePath(path);
    for (RepositoryWindow* w : d_windows)
        if (w->getRepository()->getPath() == p) return w;
    return nullptr;
}

RepositoryWindow* AppContext::findWindow(const QUuid& dbUuid) const
{
    if (dbUuid.isNull()) return nullptr;
    for (RepositoryWindow* w : d_windows) {
        Udb::Database* db = w->getRepository()->getDb();
        if (db && db->isOpen() && db->getDbUuid(false) == dbUuid) return w;
    }
    return nullptr;
}

bool AppContext::open(const QString& message)
{
    d_openError = Repository::NoError;
    const QString path = Repository::normalizePath(StartMessage::parsePath(message));
    const quint32 oid = StartMessage::oidOf(message);
    if (RepositoryWindow* w = findWindow(path)) {
        w->showOid(oid);
        activate(w);
        activate(w);
        return true;
    }
    if (!d_factory) {
        qWarning() << "AppContext: no main window can be made for" << path;
        d_openError = Repository::OpenFailed;
        return !d_windows.isEmpty();
    }
    // The repository belongs to this method until the factory has returned, so each failure on the
    // way deletes it. After that it is deleted along with its window, by onCloseOutliner() or the
    // destructor.
    Repository* rep = new Repository();
    // A request for an object names a repository that exists; it never makes an empty one.
    if (!rep->open(path, !StartMessage::hasObjectRequest(message))) {
        d_openError = rep->getError();
        delete rep;
        return !d_windows.isEmpty();
    }
    RepositoryWindow* w = nullptr;
    try {
        w = d_factory(rep);
    } catch (...) {
        delete rep;
        throw;
    }
    connect(w, &RepositoryWindow::closing, this, &AppContext::onCloseOutliner);
    w->showOid(oid);
    activate(w);
    d_windows.append(w);
    return true;
}

void AppContext::onOpen(const QString& message)
{
    QString why;
    // open() does not check the form of a message itself, so a malformed one has to be stopped
    // here.
    if (!StartMessage::isWellFormed(message, &why)) {
        qWarning() << "AppContext: ignored a start message:" << why << message;
        return;
    }
    if (!open(message) && d_windows.isEmpty()) QCoreApplication::quit();
}

void AppContext::onCloseOutliner()
{
    RepositoryWindow* w = qobject_cast<RepositoryWindow*>(sender());
    // removeOne() also catches a repeated closing(): the second signal finds nothing to remove,
    // and the window is not queued twice.
    if (w == nullptr || !d_windows.removeOne(w)) return;
    d_dying.removeIf([](const QPointer<QObject>& o) { return o.isNull(); }); // deleted since
    d_dying.append(w);
    d_dying.append(w->getRepository());
    // The window is still emitting its signal here, so deleting it at once would destroy the
    // sender under its own running code. The deletions are posted in this order so that the window
    // goes before the repository it uses.
    w->deleteLater();
    w->getRepository()->deleteLater();
}

void AppContext::onHandleXoid(const QUrl& url)
{
    // The host part of the URL carries the database UUID and the user part the OID. fromString()
    // returns a null UUID for text it cannot parse, so the one null test below also covers a
    // missing host.
    const QUuid uuid = QUuid::fromString(url.host());
    if (url.scheme() != QLatin1String(s_xoidScheme) || uuid.isNull()) {
        qWarning() << "AppContext: ignored an object URL" << url.toString();
        return;
    }
    const quint32 oid = StartMessage::oidFromText(url.userName());
    if (RepositoryWindow* w = findWindow(uuid)) {
        w->showOid(oid);
        activate(w);
        return;
    }
    if (!Udb::Database::runDatabaseApp(uuid, QStringList() << StartMessage::s_oidOption + QString::number(oid)))
        qWarning() << "AppContext: no program could be started for" << url.toString();
}

void AppContext::rollbackAll()
{
    for (RepositoryWindow* w : qAsConst(d_windows)) {
        Udb::Transaction* txn = w->getRepository()->getTxn();
        if (txn == nullptr) continue;
        // The try block sits inside the loop so that a failed rollback in one repository does not
        // keep the remaining ones from being rolled back.
        try {
            txn->rollback();
        } catch (const Udb::DatabaseException& e) {
            qWarning() << "AppContext: rollback failed:" << e.getCodeString() << e.getMsg();
        } catch (const std::exception& e) {
            qWarning() << "AppContext: rollback failed:" << e.what();
        }
    }
}

void AppContext::applyOutlinerFont(const QFont& font)
{
    // pointSizeF() is -1 for a font whose size was set in pixels; such a font gets 10 points,
    // while one of 12.5 points keeps its size.
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    d_styles->setFontStyle(font.family(), float(size), 1);
}

void AppContext::applyAppFont()
{
    const QLatin1String key("App/Font");
    if (!d_settings->contains(key)) return;
    const QFont stored = d_settings->value(key).value<QFont>();
    // Starting from a default font carries over just the family and size, so a stored bold or
    // italic does not spread to the whole application. Without a valid point size the default size
    // stays.
    QFont font;
    font.setFamily(stored.family());
    if (stored.pointSizeF() > 0) font.setPointSizeF(stored.pointSizeF());
    QApplication::setFont(font);
}

void AppContext::setOutlinerFont(const QFont& font)
{
    // The constructor reads this key at the next start and applies it through the same
    // applyOutlinerFont().
    d_settings->setValue(QLatin1String(s_outlinerFont), font);
    applyOutlinerFont(font);
}

} // namespace Oln
