/*
 * Opens one repository database, with a lock file that keeps a second writing process out, and
 * holds the transaction and root object that work on it. open() settles the path first, because
 * the existence check, the lock name and the database all use it; then it takes the lock, and only
 * then opens the database and sets up the outline schema. Failures that open() detects go through
 * fail(), which records the error code, releases the lock and tells the user.
 */
#include "Repository.h"
#include <Cv/DocTabWidget.h>
#include <Oln2/OutlineSchema.h>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QtDebug>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>

namespace Oln {

const QLatin1String Repository::s_extension(".kwdb");

namespace {
const char* const s_boxTitle = "Create/Open Repository";
}

Repository::Repository(QObject* parent) : QObject(parent) {}

// Releases dependents first: the root object, then its transaction, then the database that the
// transaction was built on. The lock goes last, so no other process can take it while the database
// is still open here.
Repository::~Repository()
{
    d_root = Udb::Obj();
    d_txn.reset();
    d_db.reset();
    d_lock.reset();
}

// Adds the suffix unless it is there in any case: "notes" becomes "notes.kwdb", "notes.KWDB"
// stays. For an existing file links are resolved, so two routes to it give one lock name; a file
// not yet made has no canonical path and gets a cleaned absolute one.
QString Repository::normalizePath(const QString& path)
{
    if (path.isEmpty()) return QString();
    QString p = path;
    if (!p.toLower().endsWith(s_extension)) p += s_extension;
    const QFileInfo info(p);
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty()) return canonical;
    }
    return QDir::cleanPath(info.absoluteFilePath());
}

QString Repository::lockPath(const QString& path)
{
    return path + QStringLiteral(".lock");
}

bool Repository::isReadOnly() const
{
    return d_db && d_db->isOpen() && d_db->isReadOnly();
}

bool Repository::fail(Error error, const QString& text)
{
    d_error = error;
    qWarning() << "Repository:" << text;
    // Unlocks before the message box, which blocks until it is answered. When another process
    // holds the lock, this does nothing.
    if (d_lock) d_lock->unlock();
    QMessageBox::critical(nullptr, tr(s_boxTitle), text, QMessageBox::Ok);
    return false;
}

bool Repository::open(const QString& path, bool create, bool readOnly)
{
    d_error = NoError;
    d_path = normalizePath(path);
    if (d_path.isEmpty()) return fail(Missing, tr("No repository was named."));
    const bool exists = QFileInfo::exists(d_path);
    // Read-only mode never makes a file, even with create set.
    if (!exists && (!create || readOnly)) return fail(Missing, tr("The repository %1 does not exist.").arg(d_path));

    if (!readOnly) d_lock.reset(new QLockFile(lockPath(d_path)));
    if (d_lock) d_lock->setStaleLockTime(0); // only the lock of a process that is gone is stale
    // The zero timeout makes a held lock fail at once instead of waiting.
    if (d_lock && !d_lock->tryLock(0)) {
        if (d_lock->error() == QLockFile::PermissionError && exists) {
            // Nobody can write beside the file, so no other process writes it either.
            qWarning() << "Repository: no lock file can be made beside" << d_path << "- opened read-only";
            readOnly = true;
            d_lock.reset();
        } else {
            qint64 pid = 0;
            QString host, app;
            d_lock->getLockInfo(&pid, &host, &app);
            return fail(
                Locked,
                tr("The repository %1 is open in another process (%2 %3).").arg(d_path, app, QString::number(pid)));
        }
    }

    d_db.reset(new Udb::Database());
    try {
        d_db->open(d_path, readOnly);
        d_db->setCacheSize(10000);
        d_txn.reset(new Udb::Transaction(d_db.get()));
        d_root = OutlineSchema::setUpRepository(d_txn.get());
        Cv::DocTabWidget::setTitleAttr(Udb::ContentObject::AttrText);
        if (d_root.isNull())
            throw Udb::DatabaseException(Udb::DatabaseException::DatabaseFormat, tr("the file has no outline root"));
        // A read-only file keeps no database UUID, so it has no registry entry to make.
        if (!d_db->isReadOnly()) d_db->registerDatabase();
    } catch (const Udb::DatabaseException& e) {
        d_root = Udb::Obj();
        d_txn.reset();
        return fail(OpenFailed, tr("Error <%1>: %2").arg(e.getCodeString(), e.getMsg()));
    }
    // A file that was just made has a canonical path now.
    d_path = normalizePath(d_path);
    return true;
}

} // namespace Oln
