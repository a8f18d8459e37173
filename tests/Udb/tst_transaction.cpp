// Objects and transactions: buffering, locking, commit and rollback, change records, aggregation,
// erasure, queues, maps and counters.
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Extent.h>
#include <Udb/Idx.h>
#include <Udb/KeyCodec.h>
#include <Udb/Mit.h>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>
#include <functional>
#include <memory>
#include <tests/common/UdbTestSupport.h>

using namespace Udb;
using namespace Stream;
using namespace KwTest;

namespace {

// Plain atoms and types for the tests. They lie below Obj::AttrReserved, the first atom that
// setValue refuses, so writing them never raises ReservedName.
const quint32 AttrName = 10;
const quint32 AttrNum = 11;
const quint32 TypeItem = 100;
const quint32 TypeFolder = 101;

// The sub-objects of owner walked forward and backward, as OIDs.
QList<quint32> subs(const Obj& owner, bool backward = false)
{
    // Next and previous links are stored separately, so tests compare both directions to catch a
    // link updated on one side only. The loop has no guard against a ring of siblings: call it
    // only where the links are sound.
    QList<quint32> out;
    Obj o = backward ? owner.getLastObj() : owner.getFirstObj();
    while (!o.isNull()) {
        out.append(o.getOid());
        o = backward ? o.getPrev() : o.getNext();
    }
    return out;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row, so every
// case starts on an empty file with one open transaction and can count on the OIDs it gets.
class TestTransaction : public QObject
{
    Q_OBJECT
private:
    // Declared before d_repo and therefore destroyed after it, so the directory is deleted only
    // once the repository object inside it is gone.
    QTemporaryDir d_dir;
    Repo d_repo;
    Database* d_db = nullptr;     // not owned: d_repo's
    Transaction* d_txn = nullptr; // not owned: d_repo's
    QString path() const { return d_dir.filePath("t.kwdb"); }
    // Every reopen must go through here, because it also fetches the two borrowed pointers again.
    // Handles obtained earlier belong to the previous session: tests take only the OID from them
    // and ask the new d_txn for the object.
    void reopen(const QString& file = QString(), bool readOnly = false)
    {
        d_repo.open(file.isEmpty() ? path() : file, readOnly);
        d_db = d_repo.db();
        d_txn = d_repo.txn();
    }
    // Opens a writable copy of a repository of the test data.
    bool openCopy(const QString& name)
    {
        // Working on a copy keeps the stored test data unchanged from run to run. An empty path
        // means that no copy was made, and the caller's QVERIFY then ends the test.
        const QString copy = copyTestFile(QFINDTESTDATA("data/" + name), d_dir.path());
        if (copy.isEmpty()) return false;
        reopen(copy);
        return true;
    }
    // Writes a stored link attribute directly, as damaged data would hold it.
    void setLink(const Obj& o, quint32 atom, const Obj& target)
    {
        // setField skips the checks that aggregateTo makes and changes only this one link, leaving
        // its counterpart in the other object as it was. The value sits in the transaction's
        // buffer, so walks see the damage before any commit.
        DataCell v;
        v.setOid(target.getOid());
        d_txn->setField(o.getOid(), atom, v);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // The file of the preceding case must go first. Otherwise its objects would still be
        // there, and tests that expect OID 1 for their first object or an empty extent at the end
        // would fail.
        QFile::remove(path());
        reopen();
    }
    void cleanup()
    {
        // The pointers are cleared along with the close, so that nothing can reach the closed
        // repository through them before init() sets them again.
        d_repo.close();
        d_txn = nullptr;
        d_db = nullptr;
    }

    void valuesSurviveCommitAndReopen()
    {
        Obj o = d_txn->createObject(TypeItem);
        o.setValue(AttrName, text("alpha"));
        o.setValue(AttrNum, int32(7));
        QCOMPARE(o.getValue(AttrName), text("alpha"));
        QVERIFY(o.getValue(AttrName, true).isNull()); // not yet in the file
        d_txn->commit();
        QCOMPARE(o.getValue(AttrName, true), text("alpha"));
        const quint32 oid = o.getOid();
        // A new session has no buffered changes, so from here on the values can only come from the
        // file.
        reopen();
        Obj p = d_txn->getObject(oid);
        QCOMPARE(p.getType(), TypeItem);
        QCOMPARE(p.getString(AttrName), QString("alpha"));
        QCOMPARE(p.getValue(AttrNum), int32(7));
        p.clearValue(AttrNum);
        QVERIFY(!p.hasValue(AttrNum));
        d_txn->commit();
        reopen();
        QVERIFY(d_txn->getObject(oid).getValue(AttrNum).isNull());
        // The attribute entry is removed, not stored as Null.
        BtreeCursor cur;
        // Reads the object table beneath the object layer. An attribute's key there is the OID
        // cell followed by the atom cell, and getValue alone could not tell a missing entry from a
        // stored Null.
        cur.open(d_db->getStore(), d_db->getObjTable());
        DataCell oc;
        oc.setOid(oid);
        DataCell ac;
        ac.setAtom(AttrNum);
        QVERIFY(!cur.moveTo(oc.writeCell() + ac.writeCell()));
        // With true, moveTo accepts a key that merely begins with the given bytes. The first byte
        // of the atom cell is shared by the object's other attributes, so a hit proves that
        // clearing one attribute left the rest in place.
        QVERIFY(cur.moveTo(oc.writeCell() + ac.writeCell().left(1), true)); // others remain
    }

    // getFields gives what getField gives for each atom: stored values (also on overflow pages),
    // buffered ones over them, Null for missing ones, the UUID and the database's own attributes,
    // for stored, fresh, erased and unknown objects, with neighbours whose OIDs share leading bytes.
    void getFieldsEqualsGetField_data()
    {
        QTest::addColumn<bool>("readLock");
        QTest::newRow("own read") << false;
        QTest::newRow("under a read lock") << true;
    }
    void getFieldsEqualsGetField()
    {
        QFETCH(bool, readLock);
        // AttrBig takes a value of 20000 characters in some objects, while AttrMissing is never
        // written and must come back as Null.
        const quint32 AttrBig = 12, AttrMissing = 13;
        Obj owner = d_txn->createObject(TypeFolder);
        QList<Obj> objs;
        for (int i = 0; i < 300; i++) { // OIDs 1 to 301: one and two bytes long
            // Every seventh object, starting with i = 0, also gets a UUID, so AttrUuid is present
            // in some objects and Null in others.
            Obj o = d_txn->createObject(TypeItem, i % 7 == 0);
            o.aggregateTo(owner);
            o.setValue(AttrName, text(QString("name %1").arg(i)));
            o.setValue(AttrNum, int32(i));
            if (i % 50 == 1) o.setValue(AttrBig, text(QString(20000, QChar('a' + i % 26))));
            objs.append(o);
        }
        d_txn->commit();
        // Pending changes on top of the stored ones.
        objs[1].setValue(AttrName, text("changed"));
        // objs[1] now combines a changed value, a buffered removal and a big value that is only in
        // the file. objs[2] is still stored but erased in the buffer, and the object created next
        // exists in the buffer alone.
        objs[1].clearValue(AttrNum);
        objs[2].erase();
        Obj fresh = d_txn->createObject(TypeItem);
        fresh.setValue(AttrNum, int32(-1));
        objs.append(fresh);
        objs.append(d_txn->getObject(5000)); // no such object
        objs.append(owner);

        // The list is neither sorted nor free of duplicates: AttrName occurs twice. getFields has
        // to fill each position of the result by the caller's order, whatever order it reads the
        // entries in.
        const quint32 atoms[] = {Obj::AttrUuid,    AttrName,         AttrNum,          AttrBig,
                                 AttrMissing,      AttrName,         Obj::AttrObjType, Obj::AttrNextObj,
                                 Obj::AttrPrevObj, Obj::AttrFirstObj};
        const int n = int(sizeof(atoms) / sizeof(atoms[0]));
        // Held through a pointer so that the lock is optional yet lasts to the end of the test. It
        // is released before cleanup() closes the store it refers to.
        std::unique_ptr<BtreeStore::ReadLock> hold;
        if (readLock) hold.reset(new BtreeStore::ReadLock(d_db->getStore()));
        int bigSeen = 0;
        for (const Obj& o : std::as_const(objs)) {
            DataCell got[n];
            d_txn->getFields(o.getOid(), atoms, n, got);
            for (int i = 0; i < n; i++) {
                const DataCell want = d_txn->getField(o.getOid(), atoms[i]);
                // Compared by hand so that a failure names the object and the atom, which QCOMPARE
                // inside two loops would not show.
                if (got[i] != want)
                    QFAIL(qPrintable(QString("object %1 atom %2: %3 instead of %4")
                                         .arg(o.getOid())
                                         .arg(atoms[i])
                                         .arg(got[i].toPrettyString(), want.toPrettyString())));
                if (atoms[i] == AttrBig && !want.isNull()) bigSeen++;
            }
        }
        // i % 50 == 1 holds for 1, 51, 101, 151, 201 and 251, which makes six big values. The
        // count guards against a run in which both calls agree merely because they return Null.
        QCOMPARE(bigSeen, 6);
        DataCell one;
        // atoms + 1 is AttrName on its own: once for an object with a buffered change, then for
        // one whose value is only stored.
        d_txn->getFields(objs[1].getOid(), atoms + 1, 1, &one);
        QCOMPARE(one, text("changed"));
        d_txn->getFields(objs[3].getOid(), atoms + 1, 1, &one);
        QCOMPARE(one, text("name 3"));
    }

    void recordsAndTheirOrder()
    {
        // Two channels are compared. The transaction reports each change at once and then the
        // steps of the commit, while the database reports the unit's changes to everyone, and only
        // when it is committed.
        QSignalSpy txnSpy(d_txn, &Transaction::notify);
        QSignalSpy dbSpy(d_db, &Database::notify);
        QList<quint32> observed;
        d_txn->addCallback([&](Transaction* t, const UpdateInfo& i) {
            QCOMPARE(t, d_txn);
            // Neither count includes the current record yet. If the signal came first, the spy
            // would already be one ahead here.
            QCOMPARE(txnSpy.count(), observed.count()); // the observer runs before the signal
            observed.append(i.d_kind);
        });
        Obj o = d_txn->createObject(TypeItem);
        o.setValue(AttrName, text("x"));
        o.setType(TypeFolder);
        QCOMPARE(kindsOf(recordsOf(txnSpy)), (QList<quint32>{UpdateInfo::ValueChanged, UpdateInfo::TypeChanged}));
        // A TypeChanged record carries the object, the new type and then the old type.
        QCOMPARE(recordsOf(txnSpy).at(1), UpdateInfo(UpdateInfo::TypeChanged, o.getOid(), TypeFolder, TypeItem));
        QCOMPARE(dbSpy.count(), 0);
        d_txn->commit();
        QCOMPARE(kindsOf(recordsOf(txnSpy)), (QList<quint32>{UpdateInfo::ValueChanged, UpdateInfo::TypeChanged,
                                                             UpdateInfo::PreCommit, UpdateInfo::Commit}));
        QCOMPARE(observed, kindsOf(recordsOf(txnSpy)));
        const QList<UpdateInfo> db = recordsOf(dbSpy);
        // PreCommit and Commit stay within the transaction. The creation, which the transaction
        // did not announce, comes first here and names the type given at creation, TypeItem,
        // although the object ends as TypeFolder.
        QCOMPARE(db.size(), 3);
        QCOMPARE(db[0], UpdateInfo(UpdateInfo::ObjectCreated, o.getOid(), TypeItem));
        QCOMPARE(db[1], UpdateInfo(UpdateInfo::ValueChanged, o.getOid(), AttrName));
        QCOMPARE(db[2], UpdateInfo(UpdateInfo::TypeChanged, o.getOid(), TypeFolder, TypeItem));
    }

    void withoutIndividualNotifyOnlyCommitRecords()
    {
        // This silences only the transaction's records for single changes. The commit records and
        // the broadcast by the database are not affected.
        d_txn->setIndividualNotify(false);
        QSignalSpy txnSpy(d_txn, &Transaction::notify);
        QSignalSpy dbSpy(d_db, &Database::notify);
        Obj o = d_txn->createObject();
        o.setValue(AttrName, text("x"));
        QCOMPARE(txnSpy.count(), 0);
        d_txn->commit();
        QCOMPARE(kindsOf(recordsOf(txnSpy)), (QList<quint32>{UpdateInfo::PreCommit, UpdateInfo::Commit}));
        // The creation and the changed value.
        QCOMPARE(dbSpy.count(), 2);
    }

    void emptyCommitSendsNothing()
    {
        QSignalSpy txnSpy(d_txn, &Transaction::notify);
        QSignalSpy dbSpy(d_db, &Database::notify);
        // With nothing buffered, neither call sends even the records that frame a commit or a
        // rollback.
        d_txn->commit();
        d_txn->rollback();
        QCOMPARE(txnSpy.count(), 0);
        QCOMPARE(dbSpy.count(), 0);
    }

    void preCommitSeesOldAndNewAndMayChange()
    {
        Obj o = d_txn->createObject(TypeItem);
        o.setValue(AttrName, text("old"));
        d_txn->commit();
        o.setValue(AttrName, text("new"));
        QString seenStored, seenBuffered;
        Obj extra;
        d_txn->addCallback([&](Transaction* t, const UpdateInfo& i) {
            // The filter is needed for more than the assertion: the setCell below is a change that
            // can send a record of its own, and without this return the callback would then call
            // itself again and again.
            if (i.d_kind != UpdateInfo::PreCommit) return;
            seenStored = t->getField(o.getOid(), AttrName, true).getStr();
            seenBuffered = t->getField(o.getOid(), AttrName).getStr();
            o.setCell({int32(1)}, text("from hook"));
        });
        QSignalSpy dbSpy(d_db, &Database::notify);
        // At PreCommit the file still holds "old" while the buffer holds "new", so a hook can
        // compare the two. What the hook writes joins the same unit: its MapChanged is broadcast
        // after ValueChanged, and the cell is in the file after a reopen.
        d_txn->commit();
        QCOMPARE(seenStored, QString("old"));
        QCOMPARE(seenBuffered, QString("new"));
        QCOMPARE(o.getValue(AttrName, true), text("new"));
        QCOMPARE(kindsOf(recordsOf(dbSpy)), (QList<quint32>{UpdateInfo::ValueChanged, UpdateInfo::MapChanged}));
        reopen();
        QCOMPARE(d_txn->getObject(o.getOid()).getCell({int32(1)}), text("from hook"));
    }

    void receiverExceptionsAreSwallowed()
    {
        int calls = 0;
        d_txn->addCallback([&](Transaction*, const UpdateInfo&) {
            calls++;
            throw DatabaseException(DatabaseException::AccessRecord, "observer");
        });
        // The database's receiver throws a type that is not a DatabaseException, so swallowing the
        // library's own exceptions would not be enough.
        int dbCalls = 0;
        const QMetaObject::Connection c = connect(d_db, &Database::notify, this, [&](const UpdateInfo&) {
            dbCalls++;
            throw std::runtime_error("receiver");
        });
        Obj o = d_txn->createObject();
        o.setValue(AttrName, text("a"));
        o.setValue(AttrNum, int32(1));
        d_txn->commit();
        // The connection's context is the test object, which outlives this function, while the
        // lambda refers to a local counter. Left connected, a later notification would write to a
        // variable that no longer exists.
        disconnect(c);
        QCOMPARE(calls, 4); // two changes, PreCommit, Commit
        // The creation and the two values. An exception from one record does not stop the records
        // after it.
        QCOMPARE(dbCalls, 3);
        QCOMPARE(o.getValue(AttrNum, true), int32(1));
    }

    void rollbackDropsTheUnit()
    {
        Obj kept = d_txn->createObject(TypeItem);
        d_txn->commit();
        QSignalSpy txnSpy(d_txn, &Transaction::notify);
        QSignalSpy dbSpy(d_db, &Database::notify);
        // One change of each kind follows, so that the rollback has a creation, a field, a queue
        // slot, a map cell and an erasure to drop. The new object has OID 2 after kept's 1, and
        // the object created at the end therefore gets 3.
        Obj o = d_txn->createObject(TypeItem);
        kept.setValue(AttrName, text("x"));
        kept.appendSlot(int32(1));
        kept.setCell({int32(2)}, int32(3));
        kept.erase();
        d_txn->rollback();
        // The changes above have already sent their own records, so only the last two belong to
        // the rollback. The database hears nothing, because nothing was committed.
        QCOMPARE(kindsOf(recordsOf(txnSpy)).mid(txnSpy.count() - 2),
                 (QList<quint32>{UpdateInfo::PreRollback, UpdateInfo::Rollback}));
        QCOMPARE(dbSpy.count(), 0);
        QVERIFY(d_txn->getChanges().isEmpty());
        QVERIFY(!d_txn->isDirty());
        QVERIFY(!kept.isNull(false, true));
        QVERIFY(kept.getValue(AttrName).isNull());
        QVERIFY(kept.getCell({int32(2)}).isNull());
        QVERIFY(o.isNull(true)); // never written
        // Locks are gone: another transaction may change the objects.
        Transaction other(d_db);
        other.getObject(kept.getOid()).setValue(AttrName, text("y"));
        other.commit();
        // The OID stays used: the next object leaves a gap.
        QCOMPARE(d_txn->createObject().getOid(), o.getOid() + 1);
    }

    void twoTransactionsExcludeEachOtherPerObject()
    {
        Obj a = d_txn->createObject(TypeItem);
        Obj b = d_txn->createObject(TypeItem);
        d_txn->commit();
        Transaction t2(d_db);
        Obj a2 = t2.getObject(a.getOid());
        Obj b2 = t2.getObject(b.getOid());
        // The first write to an object locks it for this transaction until its commit or rollback.
        // The other transaction is refused at once rather than made to wait, and the refusal
        // covers fields, slots, cells and erasure alike.
        a.setValue(AttrName, text("one"));
        QCOMPARE(thrown([&] { a2.setValue(AttrName, text("two")); }).first, int(DatabaseException::RecordLocked));
        QCOMPARE(thrown([&] { a2.appendSlot(int32(1)); }).first, int(DatabaseException::RecordLocked));
        QCOMPARE(thrown([&] { a2.setCell({int32(1)}, int32(1)); }).first, int(DatabaseException::RecordLocked));
        {
            // A refused change leaves a store transaction the caller holds intact.
            Database::WriteLock outer(d_db);
            // Taken inside the outer lock and compared after two refusals. A refusal that aborted
            // the store transaction would bring the level down to 0.
            const quint32 level = d_db->getStore()->getTransLevel();
            QCOMPARE(thrown([&] { a2.setCell({int32(2)}, int32(1)); }).first, int(DatabaseException::RecordLocked));
            QCOMPARE(thrown([&] { a2.appendSlot(int32(2)); }).first, int(DatabaseException::RecordLocked));
            QCOMPARE(quint32(d_db->getStore()->getTransLevel()), level);
        }
        QCOMPARE(thrown([&] { a2.erase(); }).first, int(DatabaseException::RecordLocked));
        // From here each transaction holds one object: d_txn holds a and t2 holds b. The next line
        // shows the refusal in the opposite direction.
        b2.setValue(AttrName, text("other object")); // per object, not per database
        QCOMPARE(thrown([&] { b.setValue(AttrName, text("x")); }).first, int(DatabaseException::RecordLocked));
        d_txn->commit();
        a2.setValue(AttrName, text("two"));
        t2.commit();
        QCOMPARE(a.getValue(AttrName), text("two"));
        QCOMPARE(b.getValue(AttrName), text("other object"));
        // A lock taken only through a queue or map change is released by the commit too.
        a.appendSlot(int32(5));
        d_txn->commit();
        a2.setCell({int32(1)}, int32(1));
        // A rollback gives up the lock just as a commit does, or the write to the same object that
        // follows would be refused.
        t2.rollback();
        a.setValue(AttrNum, int32(1));
        d_txn->commit();
    }

    void erasedObjectRefusesWrites()
    {
        Obj o = d_txn->createObject(TypeItem);
        o.setValue(AttrName, text("x"));
        d_txn->commit();
        // isNull() without arguments looks at the handle alone. The first argument also asks
        // whether the object is stored, and the second whether it is erased in the buffer, so an
        // erasure before the commit shows only through the second.
        o.erase();
        QVERIFY(o.isNull(false, true));
        QVERIFY(!o.isNull());
        const auto e = thrown([&] { o.setValue(AttrName, text("y")); });
        QCOMPARE(e.first, int(DatabaseException::RecordDeleted));
        QCOMPARE(e.second, QString("cannot write to deleted record"));
        // Erasing by OID on the transaction throws for an object that is already erased, whereas
        // Obj::erase() below quietly does nothing. The exception carries no text here, unlike the
        // one from a write.
        const auto e2 = thrown([&] { d_txn->erase(o.getOid()); });
        QCOMPARE(e2.first, int(DatabaseException::RecordDeleted));
        QCOMPARE(e2.second, QString());
        o.erase(); // an erased object: nothing happens
        // The buffer shows the erasure as (OID, 0) holding Null, first of the object's entries.
        auto it = d_txn->getChanges().constBegin();
        QCOMPARE(it.key(), Transaction::FieldKey(o.getOid(), 0));
        QVERIFY(it.value().isNull());
        QCOMPARE(o.getValue(AttrName, true), text("x")); // still stored until the commit
        d_txn->commit();
        // The commit empties the buffer, and the erasure mark goes with it. The object is now
        // missing from the file instead, which the first argument reports.
        QVERIFY(!o.isNull(false, true));
        QVERIFY(o.isNull(true));
        QVERIFY(o.getValue(AttrName).isNull());
    }

    void eraseRemovesEverythingOfTheObject()
    {
        IndexMeta meta(IndexMeta::Value);
        meta.d_items.append(IndexMeta::Item(AttrName));
        d_db->createIndex("IdxName", meta);
        Obj o = d_txn->createObject(TypeItem, true);
        // Before the commit the buffer holds the UUID of a new object under atom 0, the same key
        // that holds Null for an erased one.
        const QUuid uuid = d_txn->getChanges().value(Transaction::FieldKey(o.getOid(), 0)).getUuid();
        QVERIFY(!uuid.isNull());
        // The UUID leads to the object while both exist only in the buffer, and again after the
        // commit, when the lookup has to go through the file.
        QCOMPARE(d_txn->getObject(uuid), o);
        o.setValue(AttrName, text("findme"));
        o.appendSlot(int32(1));
        o.setCell({int32(1)}, int32(2));
        Obj keep = d_txn->createObject(TypeItem);
        keep.setValue(AttrName, text("findme"));
        keep.appendSlot(int32(9));
        keep.setCell({int32(1)}, int32(2));
        d_txn->commit();
        QCOMPARE(d_txn->getObject(uuid), o);
        Idx idx(d_txn, "IdxName");
        int n = 0;
        // seek stands on the first entry with this value and nextKey goes on to the others with
        // the same value. Both objects carry "findme", so the erasure must later remove one index
        // entry of two.
        for (bool ok = idx.seek(text("findme")); ok; ok = idx.nextKey())
            n++;
        QCOMPARE(n, 2);

        o.erase();
        // The repeated call must not queue a second erasure or disturb the commit.
        o.erase();
        d_txn->commit();
        QVERIFY(d_txn->getObject(uuid).isNull());
        QVERIFY(o.getFirstSlot().isNull());
        QVERIFY(o.getCell({int32(1)}).isNull());
        QVERIFY(idx.seek(text("findme")));
        QCOMPARE(idx.getOid(), keep.getOid());
        QVERIFY(!idx.nextKey());
        // Nothing of the object is left in objTable, queTable or mapTable.
        DataCell oc;
        oc.setOid(o.getOid());
        // The three tables all begin their keys with the OID cell, so one prefix search in each
        // finds any leftover of the object. The second object, with equal contents, shows that the
        // erasure did not reach beyond its own OID.
        for (quint32 table : {d_db->getObjTable(), d_db->getQueTable(), d_db->getMapTable()}) {
            BtreeCursor cur;
            cur.open(d_db->getStore(), table);
            QVERIFY(!cur.moveTo(oc.writeCell(), true));
        }
        QCOMPARE(keep.getFirstSlot().getValue(), int32(9));
        QCOMPARE(keep.getCell({int32(1)}), int32(2));
    }

    void eraseIsDepthFirst()
    {
        Obj root = d_txn->createObject(TypeFolder);
        Obj a = root.createAggregate(TypeItem);
        Obj a1 = a.createAggregate(TypeItem);
        Obj a2 = a.createAggregate(TypeItem);
        Obj b = root.createAggregate(TypeItem);
        // root gets an owner of its own, so that it too is reported as Deaggregated before it is
        // erased, and so that the test can check that the link in top is cleared.
        Obj top = d_txn->createObject(TypeFolder);
        root.aggregateTo(top);
        d_txn->commit();
        QSignalSpy spy(d_txn, &Transaction::notify);
        root.erase();
        QList<QPair<quint32, quint32>> got;
        for (const UpdateInfo& i : recordsOf(spy))
            got.append(qMakePair(i.d_kind, i.d_id));
        // Sub-objects go before their owner and siblings in list order: a1 and a2, then a, then b,
        // and root last. Each object is first taken out of its aggregate and then erased, which
        // gives ten records for five objects.
        const QList<QPair<quint32, quint32>> want = {
            {UpdateInfo::Deaggregated, a1.getOid()},   {UpdateInfo::ObjectErased, a1.getOid()},
            {UpdateInfo::Deaggregated, a2.getOid()},   {UpdateInfo::ObjectErased, a2.getOid()},
            {UpdateInfo::Deaggregated, a.getOid()},    {UpdateInfo::ObjectErased, a.getOid()},
            {UpdateInfo::Deaggregated, b.getOid()},    {UpdateInfo::ObjectErased, b.getOid()},
            {UpdateInfo::Deaggregated, root.getOid()}, {UpdateInfo::ObjectErased, root.getOid()}};
        QCOMPARE(got, want);
        // Deaggregated names the object, its former owner and its type, which a receiver could not
        // look up once the object is erased.
        QCOMPARE(recordsOf(spy).at(0), UpdateInfo(UpdateInfo::Deaggregated, a1.getOid(), a.getOid(), TypeItem));
        d_txn->commit();
        QVERIFY(top.getFirstObj().isNull());
        for (const Obj& o : {root, a, a1, a2, b})
            QVERIFY(o.isNull(true));
    }

    void ownerLoopInStoredData()
    {
        // Object 3's stored owner is 4, and 4's owner is 3. The file's B-tree is damaged too, so
        // the test only reads it: nothing is written to the store.
        QVERIFY(openCopy("parent-cycle.kwdb"));
        Obj one = d_txn->getObject(quint32(1));
        Obj two = d_txn->getObject(quint32(2));
        Obj three = d_txn->getObject(quint32(3));
        Obj four = d_txn->getObject(quint32(4));
        // Climbing from either object would go 3, 4, 3, 4 without end. The walk has to notice this
        // and throw instead.
        QCOMPARE(thrown([&] { three.getAncestors(); }).first, int(DatabaseException::WrongContext));
        QCOMPARE(thrown([&] { four.getAncestors(); }).first, int(DatabaseException::WrongContext));
        // aggregateTo climbs from the new owner upwards to make sure that the object is not put
        // below itself. That climb enters the loop, even though objects 1 and 2 are not part of
        // it.
        for (const Obj& owner : {three, four}) {
            QCOMPARE(thrown([&] { one.aggregateTo(owner); }).first, int(DatabaseException::WrongContext));
            QCOMPARE(thrown([&] { two.aggregateTo(owner); }).first, int(DatabaseException::WrongContext));
        }
        QVERIFY(!d_txn->isDirty()); // refused before anything changed
        // Walks that do not meet the loop go on as usual, and moving 3 away ends the loop.
        QCOMPARE(two.getAncestors(), QList<Obj>{one});
        // The climb for this move starts at 2 and goes on to 1, so it never enters the loop.
        // Afterwards 4 is owned by 3, 3 by 2 and 2 by 1.
        three.aggregateTo(two);
        QCOMPARE(four.getAncestors(), (QList<Obj>{three, two, one}));
        // Drops the buffered move, since a commit would write into the damaged tree.
        d_txn->rollback();
    }

    void newOidOnDamagedKeyOrder()
    {
        // The object index of this file is out of order, so that seeking past the keys of one
        // OID lands on an earlier key again. Finding the next OID must still end: with a new
        // object, or with the store's refusal of the damaged file.
        QVERIFY(openCopy("oid-seek-cycle.kwdb"));
        quint32 created = 0;
        // Either outcome is accepted. The failure this test looks for is a call that never
        // returns.
        try {
            created = d_txn->createObject(TypeFolder).getOid();
        } catch (const DatabaseException&) {
            created = 0;
        }
        if (created != 0) QVERIFY(!d_txn->getObject(created).isNull());
        d_txn->rollback();
    }

    void extentOnDamagedKeyOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<quint32>>("objects"); // the walk's result
        QTest::newRow("four objects") << "extent-seek-cycle-a.kwdb" << QList<quint32>{1, 2, 3, 4};
        // Most cells of this file are damaged: one object can be read.
        QTest::newRow("damaged cells") << "extent-seek-cycle-b.kwdb" << QList<quint32>{4};
    }
    void extentOnDamagedKeyOrder()
    {
        // The object table of these files is out of order, so that seeking past the keys of an
        // object lands on that object again. A walk of the extent must still end, visiting
        // stored objects only, each once, in the order of their OID cells.
        QFETCH(QString, file);
        QFETCH(QList<quint32>, objects);
        QVERIFY(openCopy(file));
        QSet<quint32> stored; // the OIDs that begin a key, in a walk of the table entry by entry
        {
            // A separate scan provides the reference, so the extent is not measured against its
            // own way of seeking.
            BtreeCursor cur;
            cur.open(d_db->getStore(), d_db->getObjTable(), false);
            for (bool on = cur.moveFirst(); on; on = cur.moveNext()) {
                quint64 oid = 0;
                try {
                    // Only keys that begin with a readable OID cell other than 0 count as objects.
                    // An object has one key for each attribute, and the set reduces these to one
                    // OID.
                    if (KeyCodec::readOid(cur.readKey(), 0, oid) > 0 && oid != 0) stored.insert(quint32(oid));
                } catch (const DatabaseException&) { // a cell of a damaged page
                }
            }
        }
        QList<quint32> walked;
        Extent all(d_txn);
        for (bool on = all.first(); on; on = all.next()) {
            // A walk longer than the set of stored objects must have repeated one or made one up.
            // Stopping here turns an endless walk into a failed test.
            QVERIFY2(walked.size() < stored.size(), "the walk visits more objects than the table holds");
            walked.append(all.getOid());
        }
        for (int i = 0; i < walked.size(); i++) {
            QVERIFY(stored.contains(walked[i]));
            // The table is ordered by the bytes of its keys, so the encoded cells are compared and
            // not the numbers. Strictly ascending cells also rule out a second visit to the same
            // object.
            if (i > 0) QVERIFY(KeyCodec::oid(walked[i - 1]) < KeyCodec::oid(walked[i]));
        }
        QCOMPARE(walked, objects);
        // Creating an object on the same file ends too: with a new object or with a refusal.
        try {
            QVERIFY(!d_txn->createObject(TypeFolder).isNull());
        } catch (const DatabaseException&) {
        }
        d_txn->rollback();
    }

    void mapWalkOnDamagedKeyOrder()
    {
        // Three map cells of one object; then the file's third key is overwritten by the first,
        // so that the map table holds the first key twice, around the second. Stepping after the
        // second key reaches the copy of the first; a walk that took it would go round for ever.
        Obj o = d_txn->createObject(TypeFolder);
        const quint32 oid = o.getOid();
        for (int i = 1; i <= 3; i++)
            o.setCell({int32(i)}, text(QStringLiteral("value %1").arg(i)));
        d_txn->commit();
        // The file is changed from outside below, so the repository has to be closed first. The
        // reopen then reads the changed bytes instead of pages it still has in memory.
        d_repo.close();
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            // Each key is the OID cell followed by one int32 cell. The two are equally long, so
            // the replacement moves nothing else in the file.
            const QByteArray first = Transaction::mapKey(oid, {int32(1)});
            const QByteArray third = Transaction::mapKey(oid, {int32(3)});
            // A second occurrence elsewhere in the file would be replaced as well, and the damage
            // would no longer be the one described.
            QCOMPARE(bytes.count(third), 1);
            bytes.replace(third, first);
            QVERIFY(f.seek(0));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        }
        reopen();
        Mit m = d_txn->getObject(oid).findCells();
        QList<DataCell> seen;
        for (bool on = m.seek(); on; on = m.next()) {
            QVERIFY2(seen.size() < 3, "the walk visits more entries than the table holds");
            seen.append(m.getKey().value(0));
        }
        // The keys now stand as 1, 2, 1. The walk delivers 1 and 2 and ends there, because the
        // next key is not greater than the one it has just left.
        QCOMPARE(seen, (QList<DataCell>{int32(1), int32(2)}));
    }

    void ownerLoopIsFound_data()
    {
        QTest::addColumn<int>("lead");
        QTest::addColumn<int>("loop");
        // The rows vary how far the climb goes before it enters the loop and how long the loop is.
        // With a lead above 0 the starting object is never met again, so watching for its return
        // would not be enough to detect the loop.
        QTest::newRow("owns itself") << 0 << 1;
        QTest::newRow("two owning each other") << 0 << 2;
        QTest::newRow("long lead into a short loop") << 500 << 3;
        QTest::newRow("short lead into a long loop") << 2 << 777;
        QTest::newRow("loop of a power of two") << 7 << 64;
    }
    void ownerLoopIsFound()
    {
        // A chain of `lead` objects whose last owner begins a loop of `loop` objects.
        QFETCH(int, lead);
        QFETCH(int, loop);
        QList<Obj> chain;
        for (int i = 0; i < lead + loop; i++)
            chain.append(d_txn->createObject(TypeItem));
        // Each object is owned by the next one in the list, so chain.first() is the lowest. For
        // lead 500 and loop 3 there are 503 objects, and the last, at index 502, is given index
        // 500 as its owner.
        for (int i = 0; i + 1 < chain.size(); i++)
            setLink(chain[i], Obj::AttrAggregate, chain[i + 1]);
        setLink(chain.last(), Obj::AttrAggregate, chain[lead]);
        QCOMPARE(thrown([&] { chain.first().getAncestors(); }).first, int(DatabaseException::WrongContext));
        // The fresh object is outside the chain and would be a valid sub-object of a sound owner.
        // The refusal comes from the owner's own ancestors alone, and it leaves the fresh object
        // without an owner.
        Obj fresh = d_txn->createObject(TypeItem);
        QCOMPARE(thrown([&] { fresh.aggregateTo(chain.first()); }).first, int(DatabaseException::WrongContext));
        QVERIFY(fresh.getParent().isNull());
        // Cut the loop: the same chain is a plain list of owners.
        d_txn->setField(chain.last().getOid(), Obj::AttrAggregate, nullCell());
        // getAncestors lists the nearest owner first, which is the order of the chain without its
        // first object. For a single object the list is empty.
        QCOMPARE(chain.first().getAncestors(), chain.mid(1));
    }

    void eraseLoopInStoredData()
    {
        // The stored first sub-object of object 4 is object 4 itself.
        QVERIFY(openCopy("erase-recursion.kwdb"));
        Obj four = d_txn->getObject(quint32(4));
        QCOMPARE(four.getFirstObj(), four);
        // Descending into the sub-objects would come back to 4 at every level.
        QCOMPARE(thrown([&] { four.erase(); }).first, int(DatabaseException::WrongContext));
        QVERIFY(!d_txn->isDirty()); // refused before anything changed
        QVERIFY(!four.isNull(false, true));
        // The outline, whose own links are sound, is erased with its items.
        Obj one = d_txn->getObject(quint32(1));
        one.erase();
        for (quint32 oid : {1u, 2u, 3u})
            QVERIFY(d_txn->getObject(oid).isNull(false, true));
        d_txn->rollback();
    }

    void eraseRefusesDamagedLinks_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("sibling loop") << 0;
        QTest::newRow("sub-object listed under two owners") << 1;
        QTest::newRow("sub-object owns its owner") << 2;
    }
    void eraseRefusesDamagedLinks()
    {
        QFETCH(int, damage);
        // The sound tree is root with a and b, and a with a1. x hangs below the separate object
        // other.
        Obj root = d_txn->createObject(TypeFolder);
        Obj a = root.createAggregate(TypeItem);
        Obj b = root.createAggregate(TypeItem);
        Obj a1 = a.createAggregate(TypeItem);
        Obj other = d_txn->createObject(TypeFolder);
        Obj x = other.createAggregate(TypeItem);
        d_txn->commit();
        // The three cases make the list of root run a, b, a and so on, let the list of a continue
        // into x, which has a different owner, or send the descent from a1 back up to root.
        if (damage == 0)
            setLink(b, Obj::AttrNextObj, a);
        else if (damage == 1)
            setLink(a1, Obj::AttrNextObj, x); // x's owner is `other`
        else
            setLink(a1, Obj::AttrFirstObj, root);
        // The damage is committed so that the buffer is empty again. Only then does the later
        // isDirty() check tell whether the refused erasure left anything behind.
        d_txn->commit();
        QSignalSpy spy(d_txn, &Transaction::notify);
        QCOMPARE(thrown([&] { root.erase(); }).first, int(DatabaseException::WrongContext));
        // Not a single record was sent. The links of the whole tree are checked before the first
        // object is changed, so there is no half-erased tree to undo.
        QCOMPARE(spy.count(), 0);
        QVERIFY(!d_txn->isDirty());
        // Both arguments are set: each object must still be stored and must not be marked as
        // erased in the buffer.
        for (const Obj& o : {root, a, b, a1, other, x})
            QVERIFY(!o.isNull(true, true));
    }

    void eraseDeepTree()
    {
        // A chain 100,000 levels deep, built from the leaf up so that each step is cheap.
        const int depth = 100000;
        // Keeps the transaction from sending a record for each of the many single changes. The
        // broadcast at the commit, which is counted below, still takes place.
        d_txn->setIndividualNotify(false);
        Obj leaf, top;
        {
            // One store transaction for the OID counter, which is written at each creation.
            Database::WriteLock bulk(d_db);
            leaf = top = d_txn->createObject(TypeItem);
            for (int i = 1; i < depth; i++) {
                // A new owner has no owner itself, so the check for loops in aggregateTo ends
                // after one object. Built from the top down, step i would climb i owners, about
                // five billion steps in all.
                Obj owner = d_txn->createObject(TypeFolder);
                top.aggregateTo(owner);
                top = owner;
            }
        }
        d_txn->commit();
        QCOMPARE(leaf.getAncestors().size(), depth - 1);
        QSignalSpy spy(d_db, &Database::notify);
        // An erasure that called itself once for each level would need 100,000 nested calls here
        // and could exhaust the stack.
        top.erase();
        QVERIFY(leaf.isNull(false, true));
        d_txn->commit();
        // 99,999 records for the objects that had an owner and 100,000 erasures, 199,999 in all.
        QCOMPARE(spy.count(), 2 * depth - 1); // Deaggregated for all but the top, ObjectErased for all
        // The leaf goes first. Its owner was created directly after it, hence the OID one higher.
        QCOMPARE(recordsOf(spy).first(),
                 UpdateInfo(UpdateInfo::Deaggregated, leaf.getOid(), leaf.getOid() + 1, TypeItem));
        QCOMPARE(recordsOf(spy).last(), UpdateInfo(UpdateInfo::ObjectErased, top.getOid(), TypeFolder));
        Extent all(d_txn);
        QVERIFY(!all.first());
    }

    void deaggregate_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("taken");
        // The rows cover each combination of neighbours, because removal has to repair different
        // links in each: the previous object's, the next object's, or the owner's first and last.
        QTest::newRow("last of three (prev only)") << 3 << 2;
        QTest::newRow("only one (no siblings)") << 1 << 0;
        QTest::newRow("middle of three (both)") << 3 << 1;
        QTest::newRow("first of three (next only)") << 3 << 0;
    }
    void deaggregate()
    {
        QFETCH(int, count);
        QFETCH(int, taken);
        Obj owner = d_txn->createObject(TypeFolder);
        QList<quint32> oids;
        QList<Obj> objs;
        for (int i = 0; i < count; i++) {
            objs.append(owner.createAggregate(TypeItem));
            oids.append(objs.last().getOid());
        }
        d_txn->commit();
        QSignalSpy spy(d_txn, &Transaction::notify);
        Obj o = objs[taken];
        // The former owner is returned, since the object itself no longer knows it afterwards.
        QCOMPARE(o.deaggregate(), owner);
        QCOMPARE(recordsOf(spy).value(0), UpdateInfo(UpdateInfo::Deaggregated, o.getOid(), owner.getOid(), TypeItem));
        oids.removeAt(taken);
        QCOMPARE(subs(owner), oids);
        // Taking the middle of OIDs 2, 3 and 4 leaves 2, 4 forwards. The walk from the last object
        // must then give 4, 2.
        std::reverse(oids.begin(), oids.end());
        QCOMPARE(subs(owner, true), oids);
        QVERIFY(o.getParent().isNull());
        QVERIFY(o.getNext().isNull());
        QVERIFY(o.getPrev().isNull());
        QVERIFY(o.deaggregate().isNull()); // no owner: nothing happens
        // Only the first call sent a record. The second found no owner and stayed silent.
        QCOMPARE(spy.count(), 1);
        d_txn->commit();
        reopen();
        // Turned back into forward order for the comparison with the stored list.
        std::reverse(oids.begin(), oids.end());
        QCOMPARE(subs(d_txn->getObject(owner.getOid())), oids);
    }

    void aggregateToAndBefore()
    {
        Obj owner = d_txn->createObject(TypeFolder);
        Obj a = owner.createAggregate();
        Obj b = owner.createAggregate();
        QCOMPARE(subs(owner), (QList<quint32>{a.getOid(), b.getOid()}));
        a.aggregateTo(owner); // taken out and appended again
        QCOMPARE(subs(owner), (QList<quint32>{b.getOid(), a.getOid()}));
        QSignalSpy spy(d_txn, &Transaction::notify);
        Obj c = d_txn->createObject();
        // The list b, a becomes c, b, a, so the owner's first link has to change.
        c.aggregateTo(owner, b);             // before the first
        // Here d goes between b and a, giving c, b, d, a. Both neighbours have to be linked to it,
        // which the backward walk below confirms.
        Obj d = owner.createAggregate(0, a); // before the last
        QCOMPARE(subs(owner), (QList<quint32>{c.getOid(), b.getOid(), d.getOid(), a.getOid()}));
        QCOMPARE(subs(owner, true), (QList<quint32>{a.getOid(), d.getOid(), b.getOid(), c.getOid()}));
        // For an insertion before another object the record also names that object, here b.
        QCOMPARE(recordsOf(spy).at(0), UpdateInfo(UpdateInfo::Aggregated, c.getOid(), owner.getOid(), b.getOid()));
        QCOMPARE(d.getParent(), owner);
        Obj n = c;
        QVERIFY(n.next());
        QCOMPARE(n, b);
        Obj e = a;
        // At the end of the list next() returns false and leaves the handle on its object instead
        // of making it null, so a loop must test the result and not the handle.
        QVERIFY(!e.next());
        QCOMPARE(e, a);
        d_txn->commit();
        reopen();
        QCOMPARE(subs(d_txn->getObject(owner.getOid())),
                 (QList<quint32>{c.getOid(), b.getOid(), d.getOid(), a.getOid()}));
    }

    void aggregateToRefusesWrongContext()
    {
        Obj owner = d_txn->createObject(TypeFolder);
        Obj other = d_txn->createObject(TypeFolder);
        Obj x = owner.createAggregate();
        Obj y = owner.createAggregate();
        Obj z = other.createAggregate();
        // z belongs to another owner, so it gives no position in this list.
        const auto e = thrown([&] { y.aggregateTo(owner, z); });
        QCOMPARE(e.first, int(DatabaseException::WrongContext));
        QCOMPARE(e.second, QString());
        // y was taken out of its aggregate before the refusal, and nothing half-linked remains.
        QVERIFY(y.getParent().isNull());
        QCOMPARE(subs(owner), (QList<quint32>{x.getOid()}));
        QCOMPARE(subs(other), (QList<quint32>{z.getOid()}));
        // An object cannot go below itself.
        QCOMPARE(thrown([&] { owner.aggregateTo(x); }).first, int(DatabaseException::WrongContext));
        QCOMPARE(thrown([&] { owner.aggregateTo(owner); }).first, int(DatabaseException::WrongContext));
        QCOMPARE(subs(owner), (QList<quint32>{x.getOid()}));
        // x is an actual sub-object of owner, so the only thing wrong with this position is that
        // its handle comes from a different transaction.
        Transaction t2(d_db);
        QCOMPARE(thrown([&] { y.aggregateTo(owner, t2.getObject(x.getOid())); }).first,
                 int(DatabaseException::WrongContext));
    }

    void reservedNamesAndType()
    {
        Obj o = d_txn->createObject(TypeItem);
        const auto e = thrown([&] { o.setValue(0xFFFFFF90, int32(1)); });
        QCOMPARE(e.first, int(DatabaseException::ReservedName));
        QCOMPARE(e.second, QString());
        QCOMPARE(thrown([&] { o.setValue(Obj::AttrReserved, int32(1)); }).first, int(DatabaseException::ReservedName));
        QCOMPARE(thrown([&] { d_txn->createObject(0xFFFFFFFF); }).first, int(DatabaseException::ReservedName));
        // One below the limit is still an ordinary atom, so the reserved range begins exactly at
        // AttrReserved.
        o.setValue(Obj::AttrReserved - 1, int32(1));
        // Type 0 means that no type is stored. After the commit isNull(true) therefore reports the
        // object as missing, although its attribute was written and the handle itself is valid.
        o.setType(0);
        QCOMPARE(o.getType(), 0u);
        d_txn->commit();
        QVERIFY(o.isNull(true));
        QVERIFY(!o.isNull());
    }

    void incCounter_data()
    {
        QTest::addColumn<DataCell>("start");
        QTest::addColumn<quint32>("result");
        QTest::addColumn<quint32>("stored");
        DataCell u;
        u.setUInt32(41);
        DataCell max;
        max.setUInt32(0xFFFFFFFF);
        QTest::newRow("missing") << nullCell() << 1u << 1u;
        // 41 as a uint32 gives 42, but the same 41 as an int32 is not taken as a count and gives
        // 1. At the maximum the counter stays where it is instead of wrapping round to 0.
        QTest::newRow("uint32") << u << 42u << 42u;
        QTest::newRow("other type counts as 0") << int32(41) << 1u << 1u;
        QTest::newRow("at the maximum") << max << 0xFFFFFFFFu << 0xFFFFFFFFu;
    }
    void incCounter()
    {
        QFETCH(DataCell, start);
        QFETCH(quint32, result);
        QFETCH(quint32, stored);
        Obj o = d_txn->createObject();
        // In the first row this sets Null, which leaves the attribute absent.
        o.setValue(AttrNum, start);
        QCOMPARE(o.incCounter(AttrNum), result);
        QCOMPARE(o.getValue(AttrNum).getUInt32(), stored);
        QCOMPARE(o.getValue(AttrNum).getType(), DataCell::TypeUInt32);
    }

    void uuids()
    {
        const QUuid u = QUuid::createUuid();
        Obj o = d_txn->createObject(u, TypeItem);
        // The lookup by UUID already works before the commit, from the buffer.
        QCOMPARE(d_txn->getObject(u), o);
        DataCell uc;
        uc.setUuid(u);
        QCOMPARE(d_txn->getObject(uc), o);
        // The UUID is known, so the existing object is returned and none is created.
        QCOMPARE(d_txn->getOrCreateObject(u, TypeItem), o);
        DataCell oc;
        oc.setOid(o.getOid());
        QCOMPARE(d_txn->getObject(oc), o);
        // getObject takes a cell that holds either a UUID or an OID. For any other kind of cell
        // the result is a null handle, not an exception.
        QVERIFY(d_txn->getObject(int32(1)).isNull());
        d_txn->commit();
        reopen();
        Obj p = d_txn->getObject(u);
        QCOMPARE(p.getOid(), o.getOid());
        QCOMPARE(p.getValue(Obj::AttrUuid).getUuid(), u);
        // A new UUID replaces the old reverse entry.
        const QUuid u2 = QUuid::createUuid();
        DataCell u2c;
        u2c.setUuid(u2);
        // The entry that leads from a UUID to its object has to follow this change. If the old one
        // stayed, both UUIDs would find the object.
        d_txn->setField(p.getOid(), Obj::AttrUuid, u2c);
        d_txn->commit();
        QVERIFY(d_txn->getObject(u).isNull());
        QCOMPARE(d_txn->getObject(u2), p);
        // The first UUID is free again, so this call creates a second object with the type passed
        // in.
        Obj q = d_txn->getOrCreateObject(u, TypeFolder);
        QVERIFY(q != p);
        QCOMPARE(q.getType(), TypeFolder);
    }

    void queueSlots()
    {
        Obj o = d_txn->createObject(TypeItem);
        QVERIFY(o.getFirstSlot().isNull());
        QVERIFY(o.getLastSlot().isNull());
        QSignalSpy spy(d_txn, &Transaction::notify);
        // Slots are numbered from 1 within each object, because slot 0 keeps the highest number
        // given out.
        Qit s1 = o.appendSlot(text("one"));
        Qit s2 = o.appendSlot(text("two"));
        QCOMPARE(s1.getSlotNr(), 1u);
        QCOMPARE(s2.getSlotNr(), 2u);
        QCOMPARE(recordsOf(spy).at(1), UpdateInfo(UpdateInfo::QueueSlotAdded, 2, o.getOid()));
        QCOMPARE(s2.getValue(), text("two")); // the buffer is seen before the commit
        QVERIFY(o.getFirstSlot().isNull());   // the walk reads the file
        d_txn->commit();
        // This takes number 3. The rollback removes the value but not the number, just as a rolled
        // back creation uses up its OID.
        o.appendSlot(text("lost"));
        d_txn->rollback();
        Qit s4 = o.appendSlot(text("four")); // slot 3 stays used
        QCOMPARE(s4.getSlotNr(), 4u);
        QCOMPARE(d_txn->getQueueValue(o.getOid(), 0), ([] {
                     DataCell c;
                     c.setId32(4);
                     return c;
                 }()));
        d_txn->commit();
        Qit q = o.getFirstSlot();
        QCOMPARE(q.getSlotNr(), 1u);
        QVERIFY(q.next());
        QCOMPARE(q.getSlotNr(), 2u);
        QVERIFY(q.next());
        QCOMPARE(q.getSlotNr(), 4u);
        QCOMPARE(q.getValue(), text("four"));
        // A failed step leaves the iterator on its slot, so the walk can turn round from there:
        // from 4 over the gap at 3 to 2, and then to 1.
        QVERIFY(!q.next());
        QCOMPARE(q.getSlotNr(), 4u);
        QVERIFY(q.prev());
        QVERIFY(q.prev());
        QCOMPARE(q.getSlotNr(), 1u);
        QVERIFY(!q.prev());
        QCOMPARE(o.getLastSlot().getSlotNr(), 4u);
        // A number above the highest one given out yields a null handle, and so does 0. Slot 3 was
        // given out and lost, so it yields a valid handle with a Null value.
        QVERIFY(o.getSlot(5).isNull());
        QVERIFY(o.getSlot(0).isNull());
        QCOMPARE(o.getSlot(3).getSlotNr(), 3u);
        QVERIFY(o.getSlot(3).getValue().isNull());
        spy.clear();
        Qit two = o.getSlot(2);
        two.setValue(text("TWO"));
        two.erase();
        QCOMPARE(kindsOf(recordsOf(spy)), (QList<quint32>{UpdateInfo::QueueSlotChanged, UpdateInfo::QueueSlotErased}));
        d_txn->commit();
        // An erased last slot: last() steps back to the slot before it.
        o.getSlot(4).erase();
        d_txn->commit();
        // Slot 2 was erased before, slot 3 never reached the file and slot 4 has just gone, so 1
        // is the last one left.
        QCOMPARE(o.getLastSlot().getSlotNr(), 1u);
        // Slot 0 serves as the position beyond the end: prev() from there goes to the last slot,
        // not to one before the first.
        Qit from0(o, 0);
        QVERIFY(from0.prev());
        QCOMPARE(from0.getSlotNr(), 1u);
        QVERIFY(!from0.next());
        // Another object's queue is not walked into.
        Obj other = d_txn->createObject(TypeItem);
        other.appendSlot(int32(1));
        d_txn->commit();
        // All queues share one table, with the other object's slots directly after this one's. A
        // step has to check the OID in the key to stop at the border in either direction.
        Qit l = o.getLastSlot();
        QVERIFY(!l.next());
        QCOMPARE(other.getFirstSlot().getValue(), int32(1));
        QVERIFY(!other.getFirstSlot().prev());
        // Writing to slot 0 would overwrite the counter, so it is refused.
        QCOMPARE(thrown([&] { Qit(o, 0).setValue(int32(1)); }).first, int(DatabaseException::AccessRecord));
    }

    void maps()
    {
        Obj o = d_txn->createObject(TypeItem);
        Obj p = d_txn->createObject(TypeItem);
        QSignalSpy spy(d_txn, &Transaction::notify);
        // A map key is a list of cells. Two keys share the first cell 1, so that a search for part
        // of a key has something to select.
        o.setCell({int32(1), text("a")}, text("1a"));
        o.setCell({int32(1), text("b")}, text("1b"));
        o.setCell({int32(2)}, text("2"));
        // The same key in another object, to show that the maps do not mix although they share a
        // table.
        p.setCell({int32(1), text("a")}, text("p"));
        QCOMPARE(o.getCell({int32(1), text("b")}), text("1b"));
        UpdateInfo want(UpdateInfo::MapChanged, o.getOid());
        want.d_key = {int32(1), text("a")};
        QCOMPARE(recordsOf(spy).at(0), want);
        QVERIFY(o.findCells().isNull()); // iterators read the file
        d_txn->commit();
        Mit m = o.findCells({int32(1)});
        QVERIFY(!m.isNull());
        QList<QList<DataCell>> keys;
        // findCells already stands on the first entry, so the body runs before the first next().
        do
            keys.append(m.getKey());
        while (m.next());
        QCOMPARE(keys, (QList<QList<DataCell>>{{int32(1), text("a")}, {int32(1), text("b")}}));
        // After the last match the iterator has no entry and its key is empty. This differs from
        // Qit, which stays on its last slot.
        QVERIFY(m.getKey().isEmpty());
        Mit all = o.findCells();
        int n = 0;
        do {
            QCOMPARE(o.getCell(all.getKey()), all.getValue());
            n++;
        } while (all.next());
        // The three cells of o; the entry of p is not included.
        QCOMPARE(n, 3);
        QVERIFY(o.findCells({int32(3)}).isNull());
        // Setting Null clears the cell. The neighbouring key of o and the equal key of p have to
        // stay.
        o.setCell({int32(1), text("a")}, nullCell());
        d_txn->commit();
        QVERIFY(o.getCell({int32(1), text("a")}).isNull());
        QCOMPARE(p.getCell({int32(1), text("a")}), text("p"));
        // A long value is stored compressed and reads back whole.
        const QString longText(1000, QChar('z'));
        o.setCell({int32(9)}, text(longText));
        d_txn->commit();
        reopen();
        QCOMPARE(d_txn->getObject(o.getOid()).getCell({int32(9)}), text(longText));
    }

    void malformedMapDataNeverThrows()
    {
        Obj o = d_txn->createObject(TypeItem);
        o.setCell({int32(1)}, int32(1));
        d_txn->commit();
        DataCell oc;
        oc.setOid(o.getOid());
        {
            BtreeCursor cur;
            // The cursor writes the raw entries straight into the table, because setCell would
            // encode only well-formed keys and values.
            cur.open(d_db->getStore(), d_db->getMapTable(), true);
            cur.insert(oc.writeCell() + QByteArray::fromHex("03000001"), QByteArray::fromHex("7f7f"));
            cur.insert(oc.writeCell() + QByteArray::fromHex("0300000002ff"), QByteArray::fromHex("29"));
        }
        Mit m = o.findCells();
        QVERIFY(!m.isNull());
        int n = 0, empty = 0;
        do {
            n++;
            if (m.getKey().isEmpty()) empty++;
            m.getValue();
        } while (m.next());
        // The malformed entries are visited like the sound one. Their keys come back empty and
        // reading their values does not throw, so one bad entry does not cut the walk short.
        QCOMPARE(n, 3);
        QCOMPARE(empty, 2); // a truncated cell and a bad symbol
        QVERIFY(o.getCell({int32(1)}).isValid());
        DataCell bad;
        bad.setInt32(1);
        {
            BtreeCursor cur;
            cur.open(d_db->getStore(), d_db->getMapTable(), true);
            // This key is the one that setCell wrote above, so the readable value is replaced by
            // bytes that cannot be decoded. getCell then answers Null.
            cur.insert(oc.writeCell() + bad.writeCell(), QByteArray::fromHex("7f7f"));
        }
        QVERIFY(o.getCell({int32(1)}).isNull());
    }

    void readOnlyCommitRollsBack()
    {
        Obj o = d_txn->createObject(TypeItem);
        o.setValue(AttrName, text("kept"));
        d_txn->commit();
        const quint32 oid = o.getOid();
        reopen(path(), true);
        Obj p = d_txn->getObject(oid);
        QCOMPARE(p.getString(AttrName), QString("kept"));
        // The change is accepted even on a file opened for reading, because it goes into the
        // buffer only.
        p.setValue(AttrName, text("changed"));
        QSignalSpy spy(d_txn, &Transaction::notify);
        // The commit does not throw here. It gives the buffered change up, which the caller can
        // learn from the records.
        d_txn->commit();
        QCOMPARE(kindsOf(recordsOf(spy)), (QList<quint32>{UpdateInfo::PreRollback, UpdateInfo::Rollback}));
        QCOMPARE(p.getString(AttrName), QString("kept"));
        QVERIFY(!d_txn->isDirty());
    }

    void failedCommitKeepsTheUnit()
    {
        IndexMeta meta(IndexMeta::Value);
        meta.d_items.append(IndexMeta::Item(AttrName));
        d_db->createIndex("IdxName", meta);
        Obj o = d_txn->createObject(TypeItem);
        o.setValue(AttrName, text("before"));
        d_txn->commit();
        o.setValue(AttrName, text("after"));
        Obj n = d_txn->createObject(TypeItem);
        n.appendSlot(int32(1));
        n.setCell({int32(1)}, int32(2));
        // A copy taken before the attempt, to prove that the failed commit leaves the buffer
        // exactly as it was.
        const Transaction::Changes changes = d_txn->getChanges();
        QSignalSpy dbSpy(d_db, &Database::notify);
        // A second connection that holds a read lock keeps the commit from writing the file.
        BtreeStore reader;
        reader.open(path(), true);
        BtreeCursor rc;
        rc.open(&reader, d_db->getObjTable());
        QVERIFY(rc.moveFirst());
        const auto e = thrown([&] { d_txn->commit(); });
        // Both have to be closed before the second attempt, which would otherwise be refused in
        // the same way.
        rc.close();
        reader.close();
        QCOMPARE(e.first, int(DatabaseException::CommitTrans));
        QCOMPARE(e.second, QString("database is locked"));
        // The store refused the write only at the end, so broadcasting earlier would have
        // announced changes that never reached the file.
        QCOMPARE(dbSpy.count(), 0);
        QCOMPARE(d_db->getStore()->getTransLevel(), 0);
        // The file keeps its last committed state; the unit is still buffered and locked.
        QCOMPARE(o.getValue(AttrName, true), text("before"));
        QVERIFY(n.getValue(Obj::AttrObjType, true).isNull());
        QCOMPARE(d_txn->getChanges(), changes);
        QCOMPARE(o.getValue(AttrName), text("after"));
        // The unit can be committed again only if nobody changes its objects in between, so the
        // locks outlast the failure.
        Transaction t2(d_db);
        QCOMPARE(thrown([&] { t2.getObject(o.getOid()).setValue(AttrNum, int32(1)); }).first,
                 int(DatabaseException::RecordLocked));
        // Committing again writes the whole unit.
        d_txn->commit();
        QCOMPARE(o.getValue(AttrName, true), text("after"));
        QCOMPARE(n.getType(), TypeItem);
        QCOMPARE(n.getFirstSlot().getValue(), int32(1));
        QCOMPARE(n.getCell({int32(1)}), int32(2));
        Idx idx(d_txn, "IdxName");
        // The index has followed the change: the entry for the old value is gone, and the failed
        // attempt left no entry that would now be a duplicate.
        QVERIFY(!idx.seek(text("before")));
        QVERIFY(idx.seek(text("after")));
        QCOMPARE(idx.getOid(), o.getOid());
        // Every record of the unit is broadcast once, by the commit that succeeded.
        QCOMPARE(kindsOf(recordsOf(dbSpy)), (QList<quint32>{UpdateInfo::ValueChanged, UpdateInfo::ObjectCreated,
                                                            UpdateInfo::QueueSlotAdded, UpdateInfo::MapChanged}));
    }

    void nullHandleThrows_data()
    {
        // Each row: an operation on a handle without OID, or (last row) without transaction.
        QTest::addColumn<int>("op");
        // The names and the operations in nullHandleThrows() are matched by position, so a new row
        // has to be added at the same place in both lists.
        const char* const names[] = {"getType",     "setValue",
                                     "getValue",    "setType",
                                     "getParent",   "aggregateTo",
                                     "deaggregate", "erase",
                                     "appendSlot",  "getFirstSlot",
                                     "setCell",     "findCells",
                                     "incCounter",  "getValue without transaction",
                                     "getAncestors"};
        for (int i = 0; i < int(sizeof(names) / sizeof(names[0])); i++)
            QTest::newRow(names[i]) << i;
    }
    void nullHandleThrows()
    {
        QFETCH(int, op);
        Obj n;
        Obj t(5, nullptr);
        const std::function<void()> ops[] = {
            [&] { n.getType(); },
            [&] { n.setValue(1, int32(1)); },
            [&] { n.getValue(1); },
            [&] { n.setType(1); },
            [&] { n.getParent(); },
            [&] { n.aggregateTo(Obj(1, d_txn)); },
            [&] { n.deaggregate(); },
            [&] { n.erase(); },
            [&] { n.appendSlot(int32(1)); },
            [&] { n.getFirstSlot(); },
            [&] { n.setCell({int32(1)}, int32(1)); },
            [&] { n.findCells(); },
            [&] { n.incCounter(1); },
            [&] { t.getValue(1); },
            [&] { n.getAncestors(); },
        };
        // The same code and text for every operation show that they all go through one check and
        // fail before touching the database.
        QCOMPARE(thrown(ops[op]), dbError(DatabaseException::AccessRecord, "Obj::checkNull"));
        QVERIFY(n.isNull());
        // A null handle is not equal even to itself, so comparing with Obj() can never find one.
        // Use isNull().
        QVERIFY(n != n);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it
// supplies the meta-object code for a class with Q_OBJECT that is declared in a source file.
QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
