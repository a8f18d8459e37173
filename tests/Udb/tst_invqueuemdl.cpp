// The queue model: lazy pages, newest slot first, following committed changes, and the data hooks.
#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/Database.h>
#include <Udb/InvQueueMdl.h>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>
#include <memory>
#include <tests/common/UdbTestSupport.h>

using namespace Udb;
using namespace Stream;
using namespace KwTest;

namespace {

// Runs InvQueueMdl against a real database file instead of a mock. A test builds a queue through a
// transaction and commits it, and Database::notify then carries the committed changes to the
// model's onDbUpdate(), whose effect is read back through rows, signals and data(). init() builds
// database, transaction and model afresh for a test, and cleanup() takes them down in dependency
// order. Rows run from the highest slot number down, so in a fully loaded queue of n slots without
// gaps, slot s stands at row n - s; most expected numbers below follow from that.
const quint32 s_type = 1000;

// Shows which hook answered.
class HookMdl : public InvQueueMdl
{
public:
    using InvQueueMdl::data;
    using InvQueueMdl::InvQueueMdl;

protected:
    QVariant data(const DataCell& value, int role) const override
    {
        // Both hooks answer the display role alone, so a valid result for SlotNrRole in these
        // tests comes from the base class and not from here.
        if (role != Qt::DisplayRole) return QVariant();
        // OID cells get their own wording, so that a zero OID shows up as "value:oid0" and can be
        // told from an object answered by the other hook.
        if (value.getType() == DataCell::TypeOid) return QString("value:oid%1").arg(value.getOid());
        return QString("value:%1").arg(value.toString());
    }
    QVariant data(const Obj& obj, int role) const override
    {
        if (role != Qt::DisplayRole) return QVariant();
        return QString("obj:%1").arg(obj.getOid());
    }
};

} // namespace

class TestInvQueueMdl : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    // Raised before use, so the databases in the shared directory are named q1, q2 and so on, and
    // no test opens the file of an earlier one.
    int d_n = 0;
    // Members are destroyed in reverse order of declaration, so the transaction goes before the
    // database it points to even if cleanup() did not run.
    std::unique_ptr<Database> d_db;
    std::unique_ptr<Transaction> d_txn;
    std::unique_ptr<HookMdl> d_mdl;
    std::unique_ptr<QAbstractItemModelTester> d_tester;
    Obj d_owner;

    // Checks the model's consistency on every change from now on. The checker itself fetches a
    // page whenever it is attached or the model is reset, so tests that count loaded rows attach
    // it only where that does not matter. (Qt 6.4's checker also fetches while a reset is still
    // being signalled and then reports the insertion as overlapping the reset; it is therefore
    // not attached across a setQueue() with a non-empty queue.)
    void attachTester()
    {
        // The checker is bound to the model that exists now, so this has to follow init(). In
        // QtTest mode a broken model rule fails the running test instead of just being logged.
        d_tester.reset(
            new QAbstractItemModelTester(d_mdl.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    // A committed queue of `count` text slots "1" ... "count" on a fresh owner, shown by the model.
    void makeQueue(int count, bool tested = false)
    {
        // Numbering starts at 1 on a new object, so slot i holds the text of i. The commit comes
        // before setQueue(), which means these slots reach the model by paging and not as change
        // records.
        d_owner = d_txn->createObject(s_type);
        for (int i = 1; i <= count; ++i)
            d_owner.appendSlot(text(QString::number(i)));
        d_txn->commit();
        d_mdl->setQueue(d_owner);
        if (tested) attachTester();
    }

    quint32 slotAt(int row) const { return d_mdl->data(d_mdl->index(row, 0), InvQueueMdl::SlotNrRole).toUInt(); }

    // Lists loaded rows without fetching, so before fetchAll() the result can be just the newest
    // part of the queue.
    QList<quint32> allSlots() const
    {
        QList<quint32> res;
        for (int r = 0; r < d_mdl->rowCount(); ++r)
            res.append(slotAt(r));
        return res;
    }

    // Ends once the oldest slot is loaded: 250 slots take three rounds of 100, 100 and 50.
    void fetchAll()
    {
        while (d_mdl->canFetchMore(QModelIndex()))
            d_mdl->fetchMore(QModelIndex());
    }

private slots:
    void initTestCase()
    {
        // Checked first because the settings and all the database files are placed under this
        // directory.
        QVERIFY(d_dir.isValid());
        isolateSettings(d_dir.path());
    }

    void init()
    {
        d_db.reset(new Database);
        d_db->open(d_dir.filePath(QString("q%1.kwdb").arg(++d_n)));
        d_txn.reset(new Transaction(d_db.get()));
        d_mdl.reset(new HookMdl);
        // This connection brings commits to the model. addedSlotAlreadyLoaded() removes and
        // remakes it to change the order of receivers.
        connect(d_db.get(), &Database::notify, d_mdl.get(), &InvQueueMdl::onDbUpdate);
    }

    void cleanup()
    {
        // The checker watches the model and goes first; the owner handle is cleared while its
        // transaction still exists, and the database goes last.
        d_tester.reset();
        d_mdl.reset();
        d_owner = Obj();
        d_txn.reset();
        d_db.reset();
    }

    // setQueue() is not called here, so each call has to cope with a null queue, including
    // findIndex() when it is allowed to fetch.
    void noQueue()
    {
        attachTester();
        QCOMPARE(d_mdl->rowCount(), 0);
        QCOMPARE(d_mdl->columnCount(), 1);
        QVERIFY(!d_mdl->canFetchMore(QModelIndex()));
        d_mdl->fetchMore(QModelIndex());
        QCOMPARE(d_mdl->rowCount(), 0);
        QVERIFY(d_mdl->getSlot(QModelIndex()).isNull());
        QVERIFY(!d_mdl->findIndex(1, true).isValid());
    }

    void emptyQueue()
    {
        makeQueue(0);
        // An empty queue is known to be exhausted at once, without a first fetch that returns
        // nothing.
        QVERIFY(!d_mdl->canFetchMore(QModelIndex()));
        QCOMPARE(d_mdl->rowCount(), 0);
    }

    void pagesOfHundred()
    {
        makeQueue(250);
        QCOMPARE(d_mdl->rowCount(), 0); // nothing loaded before a view asks
        QVERIFY(d_mdl->canFetchMore(QModelIndex()));
        QSignalSpy inserted(d_mdl.get(), &QAbstractItemModel::rowsInserted);
        d_mdl->fetchMore(QModelIndex());
        QCOMPARE(d_mdl->rowCount(), 100);
        // Rows have no children, so there is nothing to fetch below one even while the top level
        // still has pages left.
        QVERIFY(!d_mdl->canFetchMore(d_mdl->index(0, 0)));
        d_mdl->fetchMore(QModelIndex());
        QCOMPARE(d_mdl->rowCount(), 200);
        QVERIFY(d_mdl->canFetchMore(QModelIndex()));
        d_mdl->fetchMore(QModelIndex());
        QCOMPARE(d_mdl->rowCount(), 250);
        QVERIFY(!d_mdl->canFetchMore(QModelIndex()));
        // A fetch past the end must do nothing: the signal count below stays at three.
        d_mdl->fetchMore(QModelIndex());
        QCOMPARE(d_mdl->rowCount(), 250);
        QCOMPARE(inserted.count(), 3);
        // The arguments of rowsInserted are parent, first and last, so the second page covers rows
        // 100 to 199.
        QCOMPARE(inserted.at(1).at(1).toInt(), 100);
        QCOMPARE(inserted.at(1).at(2).toInt(), 199);

        // Newest first, every slot once, in descending order.
        QList<quint32> expected;
        // The counter is unsigned; the loop ends when s reaches 0, which a condition of s >= 0
        // would not do.
        for (quint32 s = 250; s >= 1; --s)
            expected.append(s);
        QCOMPARE(allSlots(), expected);
        QCOMPARE(d_mdl->data(d_mdl->index(0, 0)).toString(), QString("value:250"));
        QCOMPARE(d_mdl->data(d_mdl->index(249, 0)).toString(), QString("value:1"));
    }

    void modelShape()
    {
        makeQueue(3, true);
        fetchAll();
        const QModelIndex i = d_mdl->index(2, 0);
        QVERIFY(i.isValid());
        // The internal id repeats the row number; it does not carry the slot number, which is 1
        // for this row.
        QCOMPARE(i.internalId(), quintptr(2));
        QVERIFY(!d_mdl->parent(i).isValid());
        QCOMPARE(d_mdl->rowCount(i), 0);
        QVERIFY(!d_mdl->index(0, 1).isValid());
        QVERIFY(!d_mdl->index(3, 0).isValid());
        QVERIFY(!d_mdl->index(0, 0, i).isValid());
        QCOMPARE(d_mdl->flags(i), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(d_mdl->getSlot(i).getSlotNr(), quint32(1));
        QCOMPARE(d_mdl->getSlot(i).getValue(), text("1"));
        QVERIFY(d_mdl->getSlot(QModelIndex()).isNull());
    }

    void hooks()
    {
        // Rows come out in reverse of the appends: slot 1 is row 3, slot 2 is row 2, slot 3 is row
        // 1 and slot 4 is row 0.
        d_owner = d_txn->createObject(s_type);
        const Obj target = d_txn->createObject(s_type);
        d_owner.appendSlot(oidCell(target.getOid())); // 1: an object
        d_owner.appendSlot(text("plain"));            // 2: any other value
        d_owner.appendSlot(oidCell(0));               // 3: an OID cell naming no object
        DataCell uuid;
        uuid.setUuid(QUuid::createUuid());
        d_owner.appendSlot(uuid); // 4: not an OID cell, even if it could name an object
        d_txn->commit();
        d_mdl->setQueue(d_owner);
        attachTester();
        fetchAll();
        QCOMPARE(d_mdl->rowCount(), 4);
        QCOMPARE(d_mdl->data(d_mdl->index(3, 0)).toString(), QString("obj:%1").arg(target.getOid()));
        QCOMPARE(d_mdl->data(d_mdl->index(2, 0)).toString(), QString("value:plain"));
        QCOMPARE(d_mdl->data(d_mdl->index(1, 0)).toString(), QString("value:oid0"));
        // The UUID is random, so just the opening brace of its text form can be compared.
        QVERIFY(d_mdl->data(d_mdl->index(0, 0)).toString().startsWith("value:{"));
        QCOMPARE(d_mdl->data(d_mdl->index(3, 0), InvQueueMdl::SlotNrRole).toUInt(), 1u);
        QVERIFY(!d_mdl->data(d_mdl->index(3, 0), Qt::ToolTipRole).isValid());

        // The base class shows nothing but the slot number.
        InvQueueMdl base;
        // This second model is not connected to the database; it shows what it fetches itself.
        base.setQueue(d_owner);
        base.fetchMore(QModelIndex());
        QCOMPARE(base.rowCount(), 4);
        QVERIFY(!base.data(base.index(3, 0)).isValid());
        QVERIFY(!base.data(base.index(2, 0)).isValid());
        // The role is given as a number here, so the check fails if the slot number moves to
        // another role value.
        QCOMPARE(base.data(base.index(2, 0), Qt::UserRole + 1).toUInt(), 2u);
    }

    // The first page holds slots 150 to 51. Slot 151 pushes them down by one row, and the later
    // pages have to go on from slot 50 whatever the row count is, giving 101 + 50 = 151 rows.
    void addedSlotBecomesRowZero()
    {
        makeQueue(150);
        d_mdl->fetchMore(QModelIndex());
        QSignalSpy inserted(d_mdl.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(d_mdl.get(), &QAbstractItemModel::modelReset);
        d_owner.appendSlot(text("new"));
        QCOMPARE(d_mdl->rowCount(), 100); // nothing before the commit
        d_txn->commit();
        QCOMPARE(reset.count(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(d_mdl->rowCount(), 101);
        QCOMPARE(slotAt(0), 151u);
        QCOMPARE(slotAt(1), 150u);
        QCOMPARE(d_mdl->data(d_mdl->index(0, 0)).toString(), QString("value:new"));
        // The remaining pages still continue below the oldest loaded slot.
        fetchAll();
        QCOMPARE(d_mdl->rowCount(), 151);
        QCOMPARE(slotAt(150), 1u);
    }

    void addedSlotBeforeAnyFetch()
    {
        makeQueue(2);
        d_owner.appendSlot(text("3"));
        d_txn->commit();
        // The new slot gets its row although no page was loaded, and fetching then continues below
        // it with 2 and 1 without repeating 3.
        QCOMPARE(allSlots(), QList<quint32>{3});
        fetchAll();
        QCOMPARE(allSlots(), (QList<quint32>{3, 2, 1}));
    }

    void addedSlotAlreadyLoaded()
    {
        // A view may fetch a page between the commit's write and the delivery of the record;
        // the slot must not get a second row.
        makeQueue(2);
        d_owner.appendSlot(text("3"));
        bool fetched = false;
        // The model is the context object, so this connection ends when cleanup() destroys the
        // model. The flag limits the fetching to one record.
        connect(d_db.get(), &Database::notify, d_mdl.get(), [&](const UpdateInfo& info) {
            if (info.d_kind == UpdateInfo::ObjectCreated || fetched) return;
            fetched = true;
            fetchAll();
        });
        // Connect the model again so that it receives the records after the fetching receiver.
        disconnect(d_db.get(), &Database::notify, d_mdl.get(), &InvQueueMdl::onDbUpdate);
        // Qt calls receivers in the order they were connected, so the model now comes last.
        connect(d_db.get(), &Database::notify, d_mdl.get(), &InvQueueMdl::onDbUpdate);
        d_txn->commit();
        // Without this check the test could pass although the fetch never happened.
        QVERIFY(fetched);
        QCOMPARE(allSlots(), (QList<quint32>{3, 2, 1}));
    }

    void otherQueueIgnored()
    {
        makeQueue(3, true);
        fetchAll();
        Obj other = d_txn->createObject(s_type);
        // Slot numbers are counted per object, so this one is also slot 1. A model that compared
        // numbers without the owner would drop its own last row when it is erased.
        Qit q = other.appendSlot(text("x"));
        d_txn->commit();
        q.erase();
        d_txn->commit();
        other.erase();
        d_txn->commit();
        QCOMPARE(allSlots(), (QList<quint32>{3, 2, 1}));
    }

    void erasedSlotRemoved()
    {
        makeQueue(5, true);
        fetchAll();
        QSignalSpy removed(d_mdl.get(), &QAbstractItemModel::rowsRemoved);
        Qit q = d_owner.getSlot(3);
        QVERIFY(!q.isNull());
        q.erase();
        QCOMPARE(d_mdl->rowCount(), 5);
        d_txn->commit();
        QCOMPARE(removed.count(), 1);
        // Slot 3 of 5 stands at row 5 - 3 = 2.
        QCOMPARE(removed.at(0).at(1).toInt(), 2);
        QCOMPARE(allSlots(), (QList<quint32>{5, 4, 2, 1}));
        // A slot changed in place is not signalled and keeps its row.
        QSignalSpy changed(d_mdl.get(), &QAbstractItemModel::dataChanged);
        Qit q5 = d_owner.getSlot(5);
        q5.setValue(text("five"));
        d_txn->commit();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(d_mdl->data(d_mdl->index(0, 0)).toString(), QString("value:five"));
    }

    // The first page ends with slot 51 at row 99. Once that slot is gone, paging must still go on
    // below its number, so slot 50 takes row 99 and the total is 149.
    void erasedOldestLoadedSlot()
    {
        makeQueue(150);
        d_mdl->fetchMore(QModelIndex());
        QCOMPARE(slotAt(99), 51u);
        Qit q = d_owner.getSlot(51);
        q.erase();
        d_txn->commit();
        QCOMPARE(d_mdl->rowCount(), 99);
        fetchAll();
        QCOMPARE(d_mdl->rowCount(), 149);
        QCOMPARE(slotAt(99), 50u);
        QCOMPARE(slotAt(148), 1u);
    }

    void erasedOwnerEmptiesModel()
    {
        makeQueue(5, true);
        fetchAll();
        QSignalSpy reset(d_mdl.get(), &QAbstractItemModel::modelReset);
        d_owner.erase();
        QCOMPARE(d_mdl->rowCount(), 5);
        d_txn->commit();
        // Losing the owner is signalled as one reset, not as five row removals.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(d_mdl->rowCount(), 0);
        QVERIFY(d_mdl->getQueue().isNull());
        QVERIFY(!d_mdl->canFetchMore(QModelIndex()));
    }

    void rolledBackAppendNotShown()
    {
        makeQueue(2, true);
        fetchAll();
        d_owner.appendSlot(text("gone"));
        d_txn->rollback();
        QCOMPARE(allSlots(), (QList<quint32>{2, 1}));
        QVERIFY(!d_mdl->canFetchMore(QModelIndex()));
    }

    void findIndex()
    {
        makeQueue(250);
        // Without permission to fetch, the search covers loaded rows alone and leaves the row
        // count as it was.
        QVERIFY(!d_mdl->findIndex(5, false).isValid());
        QCOMPARE(d_mdl->rowCount(), 0);
        d_mdl->fetchMore(QModelIndex());
        QCOMPARE(d_mdl->findIndex(250, false).row(), 0);
        QVERIFY(!d_mdl->findIndex(120, false).isValid());
        const QModelIndex i = d_mdl->findIndex(120, true);
        QVERIFY(i.isValid());
        // Slot 120 is at row 250 - 120, within the second page, which holds slots 150 to 51.
        QCOMPARE(i.row(), 130);
        QCOMPARE(d_mdl->rowCount(), 200); // stopped at the page that held it
        // A number that does not exist is given up after the remaining pages are loaded, hence 250
        // rows.
        QVERIFY(!d_mdl->findIndex(999, true).isValid());
        QCOMPARE(d_mdl->rowCount(), 250);
    }

    void underModelTester()
    {
        // One run through paging, insertion, removal and reset with the consistency checker.
        makeQueue(250, true);
        const int loaded = d_mdl->rowCount(); // the checker fetched pages itself
        QVERIFY(loaded >= 100 && loaded < 250 && loaded % 100 == 0);
        d_owner.appendSlot(text("251"));
        d_txn->commit();
        QCOMPARE(slotAt(0), 251u);
        Qit q = d_owner.getSlot(240);
        q.erase();
        d_txn->commit();
        QVERIFY(!d_mdl->findIndex(240).isValid());
        // With 251 on top, slot 240 was at row 11 and 239 at row 12; the removal moves 239 up by
        // one.
        QCOMPARE(d_mdl->findIndex(239).row(), 11);
        const QModelIndex i = d_mdl->findIndex(10, true);
        QVERIFY(i.isValid());
        QCOMPARE(d_mdl->rowCount(), 250);
        // 251 - 10 = 241, less one for the erased slot 240. Slot 10 lies in the last page, so the
        // search loads all 250 remaining slots.
        QCOMPARE(i.row(), 240);
        QList<quint32> expected;
        for (quint32 s = 251; s >= 1; --s)
            if (s != 240) expected.append(s);
        QCOMPARE(allSlots(), expected);
        d_owner.erase();
        d_txn->commit();
        QCOMPARE(d_mdl->rowCount(), 0);
    }

    void setQueueResets()
    {
        makeQueue(3, true);
        fetchAll();
        QSignalSpy reset(d_mdl.get(), &QAbstractItemModel::modelReset);
        d_mdl->setQueue(Obj());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(d_mdl->rowCount(), 0);
        QVERIFY(!d_mdl->canFetchMore(QModelIndex()));
        d_tester.reset(); // see attachTester()
        d_mdl->setQueue(d_owner);
        // Setting the queue again loads nothing by itself, even though its rows were loaded
        // before.
        QCOMPARE(d_mdl->rowCount(), 0);
        QVERIFY(d_mdl->canFetchMore(QModelIndex()));
    }
};

// Runs with a core application, so no display is needed.
QTEST_GUILESS_MAIN(TestInvQueueMdl)
#include "tst_invqueuemdl.moc"
