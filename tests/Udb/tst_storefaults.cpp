// I/O errors injected into commits: for every write or sync a commit makes (the first, the second, ...
// until the commit succeeds), that operation fails with an I/O error or a full disk. The error must
// reach the caller as a DatabaseException, the transaction must roll back and the program go on, and
// the file must hold exactly the last committed state and pass SQLite's integrity check.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeShim.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/IndexMeta.h>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>
#include <stdexcept>
#include <tests/common/ShimFault.h>
#include <tests/common/UdbTestSupport.h>

#ifndef UDB_SHIM_FAULTS
#error "this test needs the shim built with its fault-injecting file-system layer (UdbSqliteShimFaults)"
#endif

using namespace Udb;

namespace {

const quint32 AttrName = 10;
const quint32 TypeItem = 100;
const int MaxOperations = 2000; // far above what one of these commits writes

Stream::DataCell str(const QString& s)
{
    Stream::DataCell c;
    c.setString(s);
    return c;
}

struct Failure : std::runtime_error
{
    Failure() : std::runtime_error("the inner operation failed") {}
};

} // namespace

class TestStoreFaults : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    QString d_base; // the committed state every attempt starts from

    // Objects of the base file.
    quint32 d_root = 0, d_renamed = 0, d_erased = 0;

    void makeBase();

private slots:
    void initTestCase();
    void objectCommit_data();
    void objectCommit();
    void savepointsUnderFaults_data();
    void savepointsUnderFaults();
};

void TestStoreFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(d_dir.isValid());
    qputenv("XDG_CONFIG_HOME", d_dir.filePath("config").toUtf8());
    QVERIFY2(!QStandardPaths::findExecutable("sqlite3").isEmpty(), "the sqlite3 program is missing");
    QCOMPARE(udbShimFaultInstall(), int(UdbShimOk));
    makeBase();
}

void TestStoreFaults::makeBase()
{
    d_base = d_dir.filePath("base.kwdb");
    Database db;
    db.open(d_base);
    IndexMeta meta(IndexMeta::Value);
    meta.d_items << IndexMeta::Item(AttrName);
    db.createIndex("IdxName", meta);
    Transaction txn(&db);
    Obj root = txn.createObject(TypeItem);
    root.setValue(AttrName, str("root"));
    Obj renamed = root.createAggregate(TypeItem);
    renamed.setValue(AttrName, str("old name"));
    Obj erased = root.createAggregate(TypeItem);
    erased.setValue(AttrName, str("erased"));
    erased.appendSlot(str("queued of erased"));
    erased.setCell({str("k")}, str("mapped of erased"));
    root.appendSlot(str("first"));
    txn.commit();
    d_root = root.getOid();
    d_renamed = renamed.getOid();
    d_erased = erased.getOid();
}

void TestStoreFaults::objectCommit_data()
{
    QTest::addColumn<int>("kinds");
    QTest::addColumn<int>("rc");
    QTest::addColumn<bool>("persist");
    const struct
    {
        const char* name;
        int kinds;
    } kinds[] = {{"write", UdbShimFaultWrite},
                 {"sync", UdbShimFaultSync},
                 {"any", UdbShimFaultWrite | UdbShimFaultSync | UdbShimFaultTruncate}};
    for (const auto& k : kinds)
        for (int rc : {int(UdbShimIoErr), int(UdbShimFull)})
            for (bool persist : {false, true})
                QTest::newRow(QByteArray(k.name) + (rc == UdbShimIoErr ? ", I/O error" : ", disk full") +
                              (persist ? ", and every later one" : ", once"))
                    << k.kinds << rc << persist;
}

void TestStoreFaults::objectCommit()
{
    QFETCH(int, kinds);
    QFETCH(int, rc);
    QFETCH(bool, persist);
    const QString path = d_dir.filePath("commit.kwdb");
    bool committed = false;
    int failures = 0;
    for (int n = 1; n <= MaxOperations && !committed; n++) {
        QFile::remove(path);
        QFile::remove(path + "-journal");
        QVERIFY(QFile::copy(d_base, path));
        KwTest::StoreContent before, after;
        {
            Database db;
            db.open(path);
            db.setCacheSize(8); // small, so that big units also spill pages before the commit
            Transaction txn(&db);
            // The unit: new objects (indexed names, one large value), a renamed and an erased
            // object, queue slots and a map entry.
            Obj root = txn.getObject(d_root);
            for (int i = 0; i < 6; i++) {
                Obj o = root.createAggregate(TypeItem);
                o.setValue(AttrName, str(QString("new %1").arg(i)));
                if (i == 0) o.setValue(AttrName + 1, str(QString(30000, QChar('x'))));
                o.setCell({str("pos")}, str(QString::number(i)));
            }
            txn.getObject(d_renamed).setValue(AttrName, str("new name"));
            txn.getObject(d_erased).erase();
            root.appendSlot(str("second"));
            root.appendSlot(str("third"));
            before = KwTest::contentOf(db.getStore()); // slot numbers are handed out (and stored) at once

            int code = -1;
            {
                KwTest::ShimFault fault(n, kinds, rc, persist);
                try {
                    txn.commit();
                    committed = true;
                } catch (const DatabaseException& e) {
                    code = e.getCode();
                }
                // A reported success must be in the file and a reported failure must not (both checked
                // after reopening below). An operation may fail after the commit point (the file's
                // truncation once the journal is gone): that commit is a success.
                if (!committed)
                    QVERIFY2(udbShimFaultFired() > 0, qPrintable(QString("commit %1 failed by itself").arg(n)));
            }
            if (!committed) {
                failures++;
                QVERIFY(code >= 0);
                QCOMPARE(db.getStore()->getTransLevel(), 0);
                QVERIFY(txn.isDirty());
                txn.rollback();
                QVERIFY(!txn.isDirty());
                // The connection sees the last committed state, and the program goes on.
                QCOMPARE(KwTest::contentOf(db.getStore()), before);
                Obj later = txn.createObject(TypeItem);
                later.setValue(AttrName, str("after the failure"));
                txn.commit();
            } else {
                Transaction check(&db);
                QCOMPARE(check.getObject(d_renamed).getValue(AttrName).toString(), QString("new name"));
                QVERIFY(check.getObject(d_erased).getValue(AttrName).isNull());
            }
            after = KwTest::contentOf(db.getStore());
            QVERIFY(after != before);
        }
        // Reopened, the file holds exactly what was last committed.
        {
            Database db;
            db.open(path);
            QCOMPARE(KwTest::contentOf(db.getStore()), after);
        }
        QCOMPARE(KwTest::integrityCheck(path), QString("ok"));
    }
    QVERIFY2(committed, "the commit never succeeded");
    QVERIFY2(failures > 0, "no operation of the commit was ever failed");
    qInfo("%d failed attempts before the commit went through", failures);
}

void TestStoreFaults::savepointsUnderFaults_data()
{
    QTest::addColumn<int>("rc");
    QTest::addColumn<bool>("persist");
    QTest::newRow("I/O error, once") << int(UdbShimIoErr) << false;
    QTest::newRow("disk full, once") << int(UdbShimFull) << false;
    QTest::newRow("I/O error, and every later one") << int(UdbShimIoErr) << true;
}

void TestStoreFaults::savepointsUnderFaults()
{
    // An outer lock with work before and after an inner lock that writes a lot (so that pages and the
    // statement journal spill into files) and fails. Whatever operation fails, either the outer lock
    // reports success and the file holds "before" and "after" but nothing of the inner lock, or the
    // failure reaches the caller as a DatabaseException and the file holds what it held before.
    QFETCH(int, rc);
    QFETCH(bool, persist);
    const QString path = d_dir.filePath("savepoints.kwdb");
    const int kinds = UdbShimFaultWrite | UdbShimFaultSync | UdbShimFaultTruncate;
    bool committed = false;
    int failures = 0;
    for (int n = 1; n <= MaxOperations && !committed; n++) {
        QFile::remove(path);
        QFile::remove(path + "-journal");
        QVERIFY(QFile::copy(d_base, path));
        KwTest::StoreContent before, expected;
        quint32 table = 0;
        {
            Database db;
            db.open(path);
            db.setCacheSize(8);
            BtreeStore* store = db.getStore();
            table = store->createTable();
            before = KwTest::contentOf(store);
            int code = -1;
            {
                KwTest::ShimFault fault(n, kinds, rc, persist);
                try {
                    Database::WriteLock outer(&db);
                    BtreeCursor cur;
                    cur.open(store, table, true);
                    cur.insert("before", QByteArray(3000, 'b'));
                    try {
                        Database::WriteLock inner(&db);
                        for (int i = 0; i < 60; i++)
                            cur.insert("inner" + QByteArray::number(i), QByteArray(3000, 'i'));
                        throw Failure();
                    } catch (const Failure&) {
                    }
                    cur.insert("after", QByteArray(3000, 'a'));
                    cur.close();
                } catch (const DatabaseException& e) {
                    code = e.getCode();
                }
                committed = code == -1;
                if (!committed)
                    QVERIFY2(udbShimFaultFired() > 0, qPrintable(QString("attempt %1 failed by itself").arg(n)));
            }
            QCOMPARE(store->getTransLevel(), 0);
            if (committed) {
                expected = before;
                expected.append(qMakePair(table, qMakePair(QByteArray("after"), QByteArray(3000, 'a'))));
                expected.append(qMakePair(table, qMakePair(QByteArray("before"), QByteArray(3000, 'b'))));
                std::sort(expected.begin(), expected.end());
            } else {
                failures++;
                expected = before;
            }
            KwTest::StoreContent now = KwTest::contentOf(store);
            std::sort(now.begin(), now.end());
            std::sort(expected.begin(), expected.end());
            QCOMPARE(now, expected);
        }
        {
            Database db;
            db.open(path);
            KwTest::StoreContent now = KwTest::contentOf(db.getStore());
            std::sort(now.begin(), now.end());
            QCOMPARE(now, expected);
        }
        QCOMPARE(KwTest::integrityCheck(path), QString("ok"));
    }
    QVERIFY2(committed, "the outer lock never succeeded");
    QVERIFY2(failures > 0, "no operation was ever failed");
    qInfo("%d failed attempts before the outer lock went through", failures);
}

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
