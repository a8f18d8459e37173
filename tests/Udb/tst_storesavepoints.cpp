// Nested write locks as savepoints: an inner lock that fails undoes only its own changes, the
// enclosing transaction goes on and commits or aborts as a whole, and no lock reports success for a
// transaction that an inner failure aborted.
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Stream/StreamException.h>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/IndexMeta.h>
#include <Udb/Obj.h>
#include <Udb/Transaction.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <tests/common/UdbTestSupport.h>

using namespace Udb;

namespace {

const quint32 AttrName = 10;
const quint32 TypeItem = 100;

using KwTest::thrownCode;

QList<QByteArray> allKeys(BtreeStore* store, quint32 table)
{
    QList<QByteArray> keys;
    BtreeCursor cur;
    cur.open(store, table);
    for (bool ok = cur.moveFirst(); ok; ok = cur.moveNext())
        keys.append(cur.readKey());
    return keys;
}

Stream::DataCell str(const QString& s)
{
    Stream::DataCell c;
    c.setString(s);
    return c;
}

void put(BtreeStore* store, quint32 table, const QByteArray& key, int valueSize = 10)
{
    BtreeCursor cur;
    cur.open(store, table, true);
    cur.insert(key, QByteArray(valueSize, 'v'));
}

// A scoped write lock of either layer, so that every case runs on both.
class AnyLock
{
public:
    AnyLock(bool database, Database* db)
    {
        if (database)
            d_db = std::make_unique<Database::WriteLock>(db);
        else
            d_store = std::make_unique<BtreeStore::WriteLock>(db->getStore());
    }

private:
    std::unique_ptr<Database::WriteLock> d_db;
    std::unique_ptr<BtreeStore::WriteLock> d_store;
};

struct Failure : std::runtime_error
{
    Failure() : std::runtime_error("the inner operation failed") {}
};

} // namespace

class TestStoreSavepoints : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    int d_files = 0;

    QString newPath() { return d_dir.filePath(QString("sp%1.kwdb").arg(++d_files)); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(d_dir.isValid());
        qputenv("XDG_CONFIG_HOME", d_dir.filePath("config").toUtf8());
    }

    void failedInnerLock_data();
    void failedInnerLock();
    void failedMiddleLevelTakesItsInnerLevels();
    void cursorSurvivesInnerRollback();
    void explicitLevels();
    void failedInsertAbortsAndOuterLockSaysSo();
    void innerRollbackAbortsAndOuterLockSaysSo();
    void existingIndexInsideOuterLock();
    void readerCatchesInsideDatabaseWriteLock();
    void lockEndsQuietlyWhileOtherConnectionReads_data();
    void lockEndsQuietlyWhileOtherConnectionReads();
};

void TestStoreSavepoints::failedInnerLock_data()
{
    QTest::addColumn<bool>("databaseLock");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<int>("innerEntries");
    for (bool db : {false, true}) {
        const QByteArray kind = db ? "Database::WriteLock" : "BtreeStore::WriteLock";
        QTest::newRow(kind + ", commit") << db << true << 3;
        QTest::newRow(kind + ", abort") << db << false << 3;
        // Enough inner data to spill pages from a small cache into the file before the failure.
        QTest::newRow(kind + ", large inner change, commit") << db << true << 400;
        QTest::newRow(kind + ", large inner change, abort") << db << false << 400;
    }
}

void TestStoreSavepoints::failedInnerLock()
{
    QFETCH(bool, databaseLock);
    QFETCH(bool, outerCommits);
    QFETCH(int, innerEntries);
    const QString path = newPath();
    quint32 table = 0;
    {
        Database db;
        db.open(path);
        db.setCacheSize(10);
        BtreeStore* store = db.getStore();
        table = store->createTable();
        put(store, table, "committed");
        try {
            AnyLock outer(databaseLock, &db);
            put(store, table, "before");
            const int level = store->getTransLevel();
            try {
                AnyLock inner(databaseLock, &db);
                QCOMPARE(store->getTransLevel(), level + 1);
                for (int i = 0; i < innerEntries; i++)
                    put(store, table, "inner" + QByteArray::number(i), 1000);
                QCOMPARE(allKeys(store, table).size(), 2 + innerEntries);
                throw Failure();
            } catch (const Failure&) {
            }
            // The outer transaction is exactly as it was before the inner lock began.
            QCOMPARE(store->getTransLevel(), level);
            QCOMPARE(allKeys(store, table), (QList<QByteArray>{"before", "committed"}));
            put(store, table, "after");
            if (!outerCommits) throw Failure();
        } catch (const Failure&) {
        }
        QCOMPARE(store->getTransLevel(), 0);
    }
    BtreeStore store;
    store.open(path, true);
    const QList<QByteArray> expected =
        outerCommits ? QList<QByteArray>{"after", "before", "committed"} : QList<QByteArray>{"committed"};
    QCOMPARE(allKeys(&store, table), expected);
}

void TestStoreSavepoints::failedMiddleLevelTakesItsInnerLevels()
{
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("three.udb"));
    const quint32 table = store.createTable();
    {
        BtreeStore::WriteLock outer(&store);
        put(&store, table, "1");
        try {
            BtreeStore::WriteLock middle(&store);
            put(&store, table, "2");
            {
                BtreeStore::WriteLock inner(&store);
                put(&store, table, "3");
            } // released into the middle level
            QCOMPARE(allKeys(&store, table), (QList<QByteArray>{"1", "2", "3"}));
            throw Failure();
        } catch (const Failure&) {
        }
        QCOMPARE(store.getTransLevel(), 1);
        QCOMPARE(allKeys(&store, table), QList<QByteArray>{"1"});
    }
    store.close();
    store.open(dir.filePath("three.udb"), true);
    QCOMPARE(allKeys(&store, table), QList<QByteArray>{"1"});
}

void TestStoreSavepoints::cursorSurvivesInnerRollback()
{
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("cursor.udb"));
    const quint32 table = store.createTable();
    BtreeStore::WriteLock outer(&store);
    for (const char* k : {"a", "c", "e"})
        put(&store, table, k);
    BtreeCursor cur;
    cur.open(&store, table, true);
    QVERIFY(cur.moveTo("c"));
    try {
        BtreeStore::WriteLock inner(&store);
        cur.insert("d", "inner");
        cur.remove();
        cur.insert("b", "inner");
        QVERIFY(cur.moveTo("a"));
        cur.remove();
        QVERIFY(cur.moveTo("c"));
        throw Failure();
    } catch (const Failure&) {
    }
    // The cursor stood on "c" when the savepoint was rolled back and finds it again.
    QCOMPARE(cur.readKey(), QByteArray("c"));
    QVERIFY(cur.moveNext());
    QCOMPARE(cur.readKey(), QByteArray("e"));
    QVERIFY(cur.moveFirst());
    QCOMPARE(cur.readKey(), QByteArray("a"));
    QVERIFY(cur.moveNext());
    QCOMPARE(cur.readKey(), QByteArray("c"));
}

void TestStoreSavepoints::explicitLevels()
{
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("levels.udb"));
    const quint32 table = store.createTable();
    store.transBegin();
    put(&store, table, "1");
    store.transBegin();
    put(&store, table, "2");
    store.transBegin();
    put(&store, table, "3");
    QCOMPARE(store.getTransLevel(), 3);
    // Undoing level 2 takes level 3 with it.
    QVERIFY(store.transAbortLevel(2));
    QCOMPARE(store.getTransLevel(), 1);
    QCOMPARE(allKeys(&store, table), QList<QByteArray>{"1"});
    QVERIFY(!store.transAbortLevel(2)); // not open: nothing happens
    QCOMPARE(store.getTransLevel(), 1);
    store.transBegin();
    put(&store, table, "4");
    store.transCommit(); // released into level 1
    QCOMPARE(allKeys(&store, table), (QList<QByteArray>{"1", "4"}));
    store.transCommit();
    QCOMPARE(store.getTransLevel(), 0);
    store.transCommit(); // at level 0 nothing happens
    QCOMPARE(store.getTransLevel(), 0);
    // Level 1 undone is the whole transaction.
    store.transBegin();
    put(&store, table, "5");
    QVERIFY(store.transAbortLevel(1));
    QCOMPARE(store.getTransLevel(), 0);
    QCOMPARE(allKeys(&store, table), (QList<QByteArray>{"1", "4"}));
}

void TestStoreSavepoints::failedInsertAbortsAndOuterLockSaysSo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("insert.udb");
    BtreeStore store;
    store.open(path);
    const quint32 table = store.createTable();
    QString msg;
    const int code = thrownCode(
        [&] {
            BtreeStore::WriteLock outer(&store);
            put(&store, table, "before");
            BtreeCursor reader;
            reader.open(&store, table, false);
            // A failed insert aborts the whole store transaction ...
            QCOMPARE(thrownCode([&] { reader.insert("x", "y"); }), int(DatabaseException::AccessCursor));
            QCOMPARE(store.getTransLevel(), 0);
        },
        &msg);
    // ... and the enclosing lock does not report success for it.
    QCOMPARE(code, int(DatabaseException::CommitTrans));
    QVERIFY2(msg.contains("aborted"), qPrintable(msg));
    QCOMPARE(store.getTransLevel(), 0);
    QCOMPARE(allKeys(&store, table), QList<QByteArray>());
    // The store goes on.
    put(&store, table, "later");
    QCOMPARE(allKeys(&store, table), QList<QByteArray>{"later"});
}

void TestStoreSavepoints::innerRollbackAbortsAndOuterLockSaysSo()
{
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("rollback.udb"));
    const quint32 table = store.createTable();
    const int code = thrownCode([&] {
        BtreeStore::WriteLock outer(&store);
        put(&store, table, "before");
        {
            BtreeStore::WriteLock inner(&store);
            put(&store, table, "inner");
            inner.rollback(); // all levels
        }
        QCOMPARE(store.getTransLevel(), 0);
        // What the caller writes now would be committed without the work it belongs to: refused
        // while the aborted lock lives.
        QCOMPARE(thrownCode([&] { put(&store, table, "after"); }), int(DatabaseException::StartTrans));
        QCOMPARE(thrownCode([&] { store.transBegin(); }), int(DatabaseException::StartTrans));
    });
    QCOMPARE(code, int(DatabaseException::CommitTrans));
    QCOMPARE(allKeys(&store, table), QList<QByteArray>());
    put(&store, table, "later"); // the store goes on
    QCOMPARE(allKeys(&store, table), QList<QByteArray>{"later"});

    // An aborted lock that ends while an exception passes says nothing more and blocks nothing after.
    try {
        BtreeStore::WriteLock outer(&store);
        put(&store, table, "lost");
        store.transAbort();
        throw Failure();
    } catch (const Failure&) {
    }
    QCOMPARE(store.getTransLevel(), 0);
    put(&store, table, "last");
    QCOMPARE(allKeys(&store, table), (QList<QByteArray>{"last", "later"}));

    // Closing the store forgets its locks: one that outlives the connection does nothing.
    {
        BtreeStore::WriteLock outer(&store);
        put(&store, table, "uncommitted");
        store.close();
        store.open(dir.filePath("rollback.udb"));
        put(&store, table, "reopened");
    }
    QCOMPARE(store.getTransLevel(), 0);
    QCOMPARE(allKeys(&store, table), (QList<QByteArray>{"last", "later", "reopened"}));
}

void TestStoreSavepoints::existingIndexInsideOuterLock()
{
    const QString path = newPath();
    quint32 table = 0;
    IndexMeta meta(IndexMeta::Value);
    meta.d_items << IndexMeta::Item(AttrName);
    {
        Database db;
        db.open(path);
        db.createIndex("IdxName", meta);
        BtreeStore* store = db.getStore();
        table = store->createTable();
        Database::WriteLock outer(&db);
        put(store, table, "before");
        QCOMPARE(thrownCode([&] { db.createIndex("IdxName", meta); }), int(DatabaseException::IndexExists));
        put(store, table, "after");
    }
    Database db;
    db.open(path, true);
    QCOMPARE(allKeys(db.getStore(), table), (QList<QByteArray>{"after", "before"}));
    QVERIFY(db.findIndex("IdxName") != 0);
}

void TestStoreSavepoints::readerCatchesInsideDatabaseWriteLock()
{
    // An import wraps its whole run in one write lock. An operation inside it writes and then fails on
    // damaged input; the import catches that, goes on, and commits its objects at the end.
    const QString path = newPath();
    quint32 before = 0, after = 0, table = 0;
    {
        Database db;
        db.open(path);
        BtreeStore* store = db.getStore();
        table = store->createTable();
        Transaction txn(&db);
        Database::WriteLock import(&db);
        Obj a = txn.createObject(TypeItem);
        a.setValue(AttrName, str("before"));
        before = a.getOid();
        try {
            Database::WriteLock op(&db);
            put(store, table, "partial");
            throw DatabaseException(DatabaseException::DatabaseMeta, "damaged input");
        } catch (const DatabaseException&) {
        }
        Obj b = txn.createObject(TypeItem);
        b.setValue(AttrName, str("after"));
        after = b.getOid();
        txn.commit();
        QCOMPARE(store->getTransLevel(), 1); // nothing is in the file before the import's lock ends
    }
    Database db;
    db.open(path, true);
    Transaction txn(&db);
    QVERIFY(before != after);
    QCOMPARE(txn.getObject(before).getValue(AttrName).toString(), QString("before"));
    QCOMPARE(txn.getObject(after).getValue(AttrName).toString(), QString("after"));
    QCOMPARE(allKeys(db.getStore(), table), QList<QByteArray>());
}

void TestStoreSavepoints::lockEndsQuietlyWhileOtherConnectionReads_data()
{
    QTest::addColumn<bool>("outerLock");
    QTest::addColumn<bool>("ownException");
    QTest::newRow("object without a lock of the caller") << false << false;
    QTest::newRow("object under a write lock") << true << false;
    QTest::newRow("object under a write lock, caller throws") << true << true;
}

// A second connection to the same file cannot commit while the first holds a read snapshot. Every
// write lock that ends then reports the failure as an exception the caller can catch (or lets the
// caller's own exception through), undoes what it guarded, and the file stays as it was.
void TestStoreSavepoints::lockEndsQuietlyWhileOtherConnectionReads()
{
    QFETCH(bool, outerLock);
    QFETCH(bool, ownException);
    const QString path = newPath();
    quint32 kept = 0;
    {
        Database reader;
        reader.open(path);
        {
            Transaction txn(&reader);
            Obj o = txn.createObject(TypeItem);
            o.setValue(AttrName, str("kept"));
            txn.commit();
            kept = o.getOid();
        }
        Database writer;
        writer.open(path);
        Transaction txn(&writer);
        bool ownArrived = false;
        int code = -1;
        {
            BtreeStore::ReadLock hold(reader.getStore());
            QVERIFY(reader.getStore()->getMeta("probe").isEmpty()); // the snapshot is taken
            const auto work = [&]() {
                txn.createObject(TypeItem);
                if (ownException) throw Failure();
            };
            try {
                if (outerLock) {
                    Database::WriteLock lock(&writer);
                    work();
                } else {
                    work();
                }
            } catch (const Failure&) {
                ownArrived = true;
            } catch (const DatabaseException& e) {
                code = e.getCode();
            }
        }
        if (ownException) {
            QVERIFY(ownArrived);
        } else {
            QVERIFY(!ownArrived);
            QCOMPARE(code, int(DatabaseException::CommitTrans));
        }
        QCOMPARE(writer.getStore()->getTransLevel(), 0);
        txn.rollback();
        // With the reader gone the writer works again.
        Obj o = txn.createObject(TypeItem);
        o.setValue(AttrName, str("later"));
        txn.commit();
        QCOMPARE(o.getOid(), kept + 1);
    }
    Database db;
    db.open(path);
    Transaction txn(&db);
    QCOMPARE(txn.getObject(kept).getValue(AttrName), str("kept"));
    QCOMPARE(txn.getObject(kept + 1).getValue(AttrName), str("later"));
    QCOMPARE(db.getNextOid(false), quint64(kept + 2));
}

QTEST_GUILESS_MAIN(TestStoreSavepoints)
#include "tst_storesavepoints.moc"
