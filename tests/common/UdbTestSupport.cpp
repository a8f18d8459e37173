/*
 * Gives tests plain values to compare: one-value cells, an exception as a code and message pair,
 * signal records as lists, and a store's entries as one list. Repo holds the database and its
 * transaction across calls, while the other functions keep no state of their own.
 * isolateSettings() changes process-wide Qt settings, so it has to run before the code under test
 * creates its QSettings.
 */
#include "UdbTestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>

namespace KwTest {

Stream::DataCell text(const QString& s)
{
    Stream::DataCell c;
    c.setString(s);
    return c;
}

Stream::DataCell int32(qint32 v)
{
    Stream::DataCell c;
    c.setInt32(v);
    return c;
}

Stream::DataCell nullCell()
{
    Stream::DataCell c;
    c.setNull();
    return c;
}

Stream::DataCell oidCell(quint64 oid)
{
    Stream::DataCell c;
    c.setOid(oid);
    return c;
}

DbError thrown(const std::function<void()>& f)
{
    // Only DatabaseException is turned into a value; an exception of another type passes through
    // to the caller.
    try {
        f();
    } catch (const Udb::DatabaseException& e) {
        return DbError(e.getCode(), e.getMsg());
    }
    return DbError(-1, QString());
}

DbError dbError(int code, const QString& msg)
{
    return DbError(code, msg);
}

QList<Udb::UpdateInfo> recordsOf(const QSignalSpy& spy)
{
    QList<Udb::UpdateInfo> out;
    // Each spy entry holds the arguments of one emission, oldest first.
    for (const QList<QVariant>& args : spy)
        out.append(args.at(0).value<Udb::UpdateInfo>());
    return out;
}

QList<quint32> kindsOf(const QList<Udb::UpdateInfo>& infos)
{
    QList<quint32> out;
    for (const Udb::UpdateInfo& i : infos)
        out.append(i.d_kind);
    return out;
}

void isolateSettings(const QString& dir)
{
    QStandardPaths::setTestModeEnabled(true);
    const QString settings = QDir(dir).filePath(QStringLiteral("settings"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
}

QString copyTestFile(const QString& source, const QString& dir)
{
    if (source.isEmpty()) return QString();
    const QString to = QDir(dir).filePath(QFileInfo(source).fileName());
    // QFile::copy() refuses to overwrite, so a copy left by an earlier call must go first.
    QFile::remove(to);
    if (!QFile::copy(source, to)) return QString();
    // The copy inherits the source's permissions, which may be read-only.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return to;
}

// Defined here because unique_ptr needs the complete Database and Transaction types, which the
// header only declares.
Repo::Repo() = default;

Repo::~Repo()
{
    close();
}

void Repo::open(const QString& path, bool readOnly)
{
    close();
    d_db = std::make_unique<Udb::Database>();
    // If this throws, db() is non-null but txn() stays null until the next open() or close().
    d_db->open(path, readOnly);
    d_txn = std::make_unique<Udb::Transaction>(d_db.get());
}

void Repo::close()
{
    d_txn.reset();
    d_db.reset();
}

StoreContent contentOf(Udb::BtreeStore* store)
{
    StoreContent all;
    for (const Udb::BtreeStore::Table& t : store->getTables()) {
        Udb::BtreeCursor cur;
        cur.open(store, t.root);
        // A table without entries adds nothing, so the result doesn't reveal that it exists.
        for (bool ok = cur.moveFirst(); ok; ok = cur.moveNext())
            all.append(qMakePair(t.root, qMakePair(cur.readKey(), cur.readValue())));
    }
    return all;
}

QString integrityCheck(const QString& path)
{
    QProcess p;
    p.start("sqlite3", {"-batch", "-readonly", path, "PRAGMA integrity_check"});
    // Also false when the program cannot be started, not just after the 60 seconds.
    if (!p.waitForFinished(60000)) return "sqlite3 did not finish";
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

} // namespace KwTest
