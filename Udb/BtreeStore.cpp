#include "BtreeStore.h"
#include "BtreeCursor.h"
#include "BtreeShim.h"
#include "DatabaseException.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <exception>

using namespace Udb;

static QString shimText(int rc)
{
    return QString::fromUtf8(udbShimErrStr(rc));
}

void BtreeStore::ShimDbCloser::operator()(UdbShimDb* db) const
{
    udbShimClose(db);
}

BtreeStore::BtreeStore(QObject* parent) : QObject(parent) {}

BtreeStore::~BtreeStore()
{
    close();
}

void BtreeStore::failOpen(int code, const QString& msg)
{
    close();
    throw DatabaseException(code, msg);
}

namespace {
struct SchemaScan
{
    QList<BtreeStore::Table> tables;
    QString fault; // first table whose name and root page disagree
};

int collectTable(void* ctx, const char* type, const char* name, unsigned rootPage, const char* sql)
{
    SchemaScan* scan = static_cast<SchemaScan*>(ctx);
    if (qstrcmp(type, "table") != 0 || qstrncmp(name, "udb_", 4) != 0) return 0;
    bool ok = false;
    const quint32 named = QByteArray(name + 4).toUInt(&ok);
    if (!ok) return 0;
    if (named != rootPage && scan->fault.isEmpty())
        scan->fault = QString("table %1 lies at root page %2, not at page %3: the file was rewritten "
                              "(for example by VACUUM) and the table numbers stored in it no longer hold")
                          .arg(QString::fromUtf8(name))
                          .arg(rootPage)
                          .arg(named);
    char keyOnlySql[96];
    udbShimTableSql(rootPage, 1, keyOnlySql, sizeof(keyOnlySql));
    BtreeStore::Table t;
    t.root = rootPage;
    t.keyOnly = qstrcmp(sql, keyOnlySql) == 0;
    t.name = name;
    scan->tables.append(t);
    return 0;
}
} // namespace

namespace {
// A file in write-ahead-log mode (header bytes 18 and 19 are 2) whose log holds nothing: reading it
// normally would make SQLite create the log's shared-memory index (-shm) and the log (-wal) beside it.
// Nothing is lost by reading it as an immutable file, which creates nothing. A log with content is
// read the normal way, so that its committed changes are seen.
bool walWithoutChanges(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray h = f.read(20);
    if (h.size() < 20 || h[18] != 2 || h[19] != 2) return false;
    const QFileInfo wal(path + QStringLiteral("-wal"));
    return !wal.exists() || wal.size() == 0;
}

QByteArray immutableUri(const QString& path)
{
    return "file:" + QFileInfo(path).absoluteFilePath().toUtf8().toPercentEncoding("/") + "?immutable=1";
}
} // namespace

void BtreeStore::open(const QString& path, bool readOnly)
{
    close();
    d_generation++;
    d_path = path;
    UdbShimDb* db = nullptr;
    int rc = readOnly && walWithoutChanges(path)
                 ? udbShimOpenUri(immutableUri(path).constData(), UdbShimOpenReadOnly | UdbShimOpenUriName, &db)
                 : udbShimOpen(path.toUtf8().constData(), readOnly, &db);
    d_db.reset(db);
    if (rc != UdbShimOk) {
        throw DatabaseException(DatabaseException::OpenDbFile, shimText(rc));
    }
    UdbShimHeader h;
    rc = udbShimHeaderInfo(d_db.get(), &h);
    if (rc != UdbShimOk) failOpen(DatabaseException::OpenDbFile, shimText(rc));
    if (h.pageCount > 0) {
        if (h.applicationId != ApplicationId)
            failOpen(DatabaseException::OpenDbFile,
                     QString("%1 is not a Udb store: its header lacks the store mark (application id 0x%2), "
                             "so it belongs to another program or is damaged")
                         .arg(path)
                         .arg(h.applicationId, 8, 16, QChar('0')));
        SchemaScan scan;
        rc = udbShimListSchema(d_db.get(), collectTable, &scan);
        if (rc != UdbShimOk) failOpen(DatabaseException::OpenDbFile, shimText(rc));
        if (!scan.fault.isEmpty()) failOpen(DatabaseException::OpenDbFile, scan.fault);
        for (const Table& t : std::as_const(scan.tables))
            d_keyOnly.insert(t.root, t.keyOnly);
        if (h.userVersion != 0 && !d_keyOnly.contains(h.userVersion))
            failOpen(DatabaseException::OpenDbFile,
                     QString("the meta table at root page %1 is not registered in sqlite_schema").arg(h.userVersion));
    }
    if (h.userVersion != 0) {
        d_metaTable = h.userVersion;
        return;
    }
    if (udbShimIsReadOnly(d_db.get()))
        failOpen(DatabaseException::AccessMeta, "cannot create meta table in readonly database");

    // A new file: mark it as a store and create the meta table in one transaction.
    try {
        transBegin();
    } catch (...) {
        close();
        throw;
    }
    unsigned userVersion = 0;
    unsigned root = 0;
    rc = udbShimGetMeta(d_db.get(), UdbShimMetaUserVersion, &userVersion);
    if (rc == UdbShimOk && userVersion == 0) {
        rc = udbShimSetMeta(d_db.get(), UdbShimMetaApplicationId, ApplicationId);
        if (rc == UdbShimOk) rc = udbShimCreateTable(d_db.get(), 0, &root);
        if (rc == UdbShimOk) rc = udbShimSetMeta(d_db.get(), UdbShimMetaUserVersion, root);
        if (rc == UdbShimOk) d_keyOnly.insert(root, false);
    } else {
        root = userVersion; // another connection created it meanwhile
    }
    if (rc != UdbShimOk) {
        transAbort();
        failOpen(DatabaseException::AccessMeta, shimText(rc));
    }
    d_metaTable = root;
    try {
        transCommit();
    } catch (...) {
        close();
        throw;
    }
}

void BtreeStore::close()
{
    d_db.reset();
    if (d_transLevel > 0) d_txnSerial++;
    d_liveLocks = d_orphanLocks = 0; // locks of this connection now do nothing when they end
    d_generation++;
    d_transLevel = 0;
    d_metaTable = 0;
    d_keyOnly.clear();
}

void BtreeStore::checkOpen() const
{
    if (d_db == nullptr) throw DatabaseException(DatabaseException::AccessDatabase, "database not open");
}

bool BtreeStore::isReadOnly() const
{
    return d_db != nullptr && udbShimIsReadOnly(d_db.get());
}

void BtreeStore::setCacheSize(int pages)
{
    checkOpen();
    udbShimSetCacheSize(d_db.get(), pages);
}

void BtreeStore::transBegin()
{
    checkOpen();
    if (d_transLevel == 0 && d_orphanLocks > 0)
        throw DatabaseException(DatabaseException::StartTrans,
                                "the write transaction of an enclosing lock was aborted; nothing can be "
                                "written until that lock ends");
    if (!isReadOnly()) {
        // Level 1 is the B-tree write transaction; every deeper level n is savepoint n - 2 in it.
        const int rc = d_transLevel == 0 ? udbShimBegin(d_db.get()) : udbShimSavepointOpen(d_db.get(), d_transLevel);
        if (rc != UdbShimOk) throw DatabaseException(DatabaseException::StartTrans, shimText(rc));
    }
    d_transLevel++;
}

void BtreeStore::transCommit()
{
    checkOpen();
    if (d_transLevel > 0 && !isReadOnly()) {
        const int rc =
            d_transLevel == 1 ? udbShimCommit(d_db.get()) : udbShimSavepointRelease(d_db.get(), d_transLevel - 2);
        if (rc != UdbShimOk) throw DatabaseException(DatabaseException::CommitTrans, shimText(rc));
        if (d_transLevel == 1) endedTransaction();
    }
    if (d_transLevel > 0) d_transLevel--;
}

void BtreeStore::transAbort()
{
    checkOpen();
    if (!isReadOnly() && d_transLevel > 0) endedTransaction();
    d_transLevel = 0;
    if (!isReadOnly()) udbShimRollback(d_db.get());
}

void BtreeStore::endedTransaction()
{
    d_txnSerial++;
    // Write locks still alive belonged to the transaction that just ended.
    d_orphanLocks += d_liveLocks;
    d_liveLocks = 0;
}

bool BtreeStore::transAbortLevel(int level)
{
    checkOpen();
    if (level < 1 || level > d_transLevel) return false;
    if (level == 1) {
        transAbort();
        return true;
    }
    if (isReadOnly() || udbShimSavepointRollback(d_db.get(), level - 2) == UdbShimOk) {
        d_transLevel = level - 1;
        return true;
    }
    // The file layer failed while undoing (an I/O error leaves only the whole transaction to roll back).
    transAbort();
    return false;
}

quint32 BtreeStore::createTable(bool keyOnly)
{
    WriteLock lock(this);
    unsigned root = 0;
    const int rc = udbShimCreateTable(d_db.get(), keyOnly, &root);
    if (rc != UdbShimOk) throw DatabaseException(DatabaseException::CreateTable, shimText(rc));
    d_keyOnly.insert(root, keyOnly);
    return root;
}

void BtreeStore::clearTable(quint32 table)
{
    WriteLock lock(this);
    const int rc = udbShimClearTable(d_db.get(), table);
    if (rc != UdbShimOk) throw DatabaseException(DatabaseException::ClearTable, shimText(rc));
}

QByteArray BtreeStore::getMeta(const QByteArray& key)
{
    checkOpen();
    BtreeCursor cur;
    cur.open(this, d_metaTable, false);
    if (cur.moveTo(key)) return cur.readValue();
    return QByteArray();
}

void BtreeStore::setMeta(const QByteArray& key, const QByteArray& value)
{
    WriteLock lock(this);
    BtreeCursor cur;
    cur.open(this, d_metaTable, true);
    cur.insert(key, value);
}

BtreeStore::Header BtreeStore::getHeader() const
{
    checkOpen();
    UdbShimHeader h;
    const int rc = udbShimHeaderInfo(d_db.get(), &h);
    if (rc != UdbShimOk) throw DatabaseException(DatabaseException::AccessMeta, shimText(rc));
    Header r;
    r.pageSize = h.pageSize;
    r.pageCount = h.pageCount;
    r.schemaVersion = h.schemaVersion;
    r.userVersion = h.userVersion;
    r.applicationId = h.applicationId;
    return r;
}

QList<BtreeStore::Table> BtreeStore::getTables() const
{
    checkOpen();
    SchemaScan scan;
    const int rc = udbShimListSchema(d_db.get(), collectTable, &scan);
    if (rc != UdbShimOk) throw DatabaseException(DatabaseException::AccessDatabase, shimText(rc));
    return scan.tables;
}

BtreeStore::ReadLock::ReadLock(BtreeStore* store)
{
    if (store == nullptr || !store->isOpen()) return;
    // An open cursor keeps the store's read transaction alive until it closes.
    d_cursor = std::make_unique<BtreeCursor>();
    d_cursor->open(store, store->getMetaTable(), false);
}

BtreeStore::ReadLock::~ReadLock() = default;

BtreeStore::WriteLock::WriteLock(BtreeStore* store) : d_store(store), d_uncaught(std::uncaught_exceptions())
{
    d_store->checkOpen();
    if (!d_store->isReadOnly()) {
        d_store->transBegin();
        d_level = d_store->d_transLevel;
        d_serial = d_store->d_txnSerial;
        d_generation = d_store->d_generation;
        d_store->d_liveLocks++;
    }
}

BtreeStore::WriteLock::State BtreeStore::WriteLock::release()
{
    const int level = d_level;
    if (level == 0 || d_store->d_generation != d_generation) {
        d_level = 0;
        return Gone; // released before, or its connection was closed
    }
    const bool sameTransaction = d_store->d_txnSerial == d_serial;
    d_level = 0;
    if (!sameTransaction) {
        d_store->d_orphanLocks--;
        return Aborted;
    }
    d_store->d_liveLocks--;
    // Same transaction, but someone undid this lock's level (transAbortLevel of an enclosing level).
    return d_store->d_transLevel >= level ? Open : Aborted;
}

BtreeStore::WriteLock::~WriteLock() noexcept(false)
{
    const int level = d_level;
    const State state = release();
    if (state == Gone) return;
    const bool unwinding = std::uncaught_exceptions() > d_uncaught;
    if (state == Aborted) {
        if (unwinding) return;
        throw DatabaseException(DatabaseException::CommitTrans,
                                "the write transaction was aborted before this lock ended; nothing it "
                                "guarded was stored");
    }
    if (unwinding) {
        // The change this lock guarded failed halfway: undo it, and only it. An outermost lock aborts
        // the whole transaction.
        try {
            if (!d_store->transAbortLevel(level))
                qWarning() << "BtreeStore::WriteLock: could not roll back to the savepoint; the whole write "
                              "transaction was aborted";
        } catch (const DatabaseException& e) {
            qWarning() << "BtreeStore::WriteLock: abort failed while unwinding:" << e.getMsg();
        } catch (...) {
            qWarning() << "BtreeStore::WriteLock: abort failed while unwinding";
        }
        return;
    }
    const quint64 serial = d_store->d_txnSerial;
    try {
        // Levels that code inside the lock opened and left open end with it.
        while (d_store->d_transLevel > level)
            d_store->transCommit();
        d_store->transCommit();
    } catch (...) {
        // A scoped lock cannot retry: leaving the transaction open would make every later
        // commit of this store count down without reaching the file. What this lock guarded is
        // undone, and with an outermost lock the whole transaction.
        try {
            if (d_store->d_txnSerial == serial) d_store->transAbortLevel(level);
        } catch (...) {
            qWarning() << "BtreeStore::WriteLock: could not undo the level of a failed commit";
        }
        throw;
    }
}

void BtreeStore::WriteLock::rollback()
{
    if (release() == Open) d_store->transAbort();
}
