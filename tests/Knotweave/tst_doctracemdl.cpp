// The outline list over the repository root's queue (titles, following commits, "<deleted>"
// entries, moving to the top, finding an outline's row) and the back and forward lists.
#include "../Oln2/OlnTestRepo.h"
#include <Knotweave/DocTraceMdl.h>
#include <Oln2/OutlineFiles.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// Does not commit, so that callers can put several changes into one commit.
void setValid(Obj o, const QDateTime& dt)
{
    DataCell c;
    c.setDateTime(dt);
    o.setValue(OutlineFiles::AttrValid, c);
}

// Reads as far as rowCount() goes and fetches nothing, so the result covers the rows loaded so
// far, from the top.
QStringList displayed(QAbstractItemModel* m, int role = Qt::DisplayRole)
{
    QStringList res;
    for (int r = 0; r < m->rowCount(); r++)
        res << m->index(r, 0).data(role).toString();
    return res;
}

// The outline list as the main window sets it up.
struct Trace
{
    // Declared before the tester, which is therefore destroyed first and does not outlive the
    // model it watches. A Trace in turn has to be created after its Repo, so that it goes away
    // before the database does.
    DocTraceMdl mdl;
    std::unique_ptr<QAbstractItemModelTester> tester;
    explicit Trace(Repo& r)
    {
        // The direct connection runs the model's update inside the commit, so tests can look at
        // the rows right after commit() without running an event loop.
        QObject::connect(&r.db, &Udb::Database::notify, &mdl, &DocTraceMdl::onDbUpdate, Qt::DirectConnection);
        mdl.setQueue(r.root);
        mdl.fetchMore(QModelIndex()); // as the list view does when shown
        // The tester loads pages itself, so it only watches from here on.
        tester.reset(new QAbstractItemModelTester(&mdl, QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
};

// Outlines "A", "B", "C" appended in this order, without IDs or valid dates.
QList<Obj> threeOutlines(Repo& r)
{
    QList<Obj> res;
    for (const char* n : {"A", "B", "C"}) {
        Obj o = r.outline(n);
        // Without an ID or a valid date the title is the bare name, which keeps the expected lists
        // simple: the newest entry comes first, so they read "C", "B", "A".
        o.clearValue(OutlineFiles::AttrValid);
        res << o;
    }
    r.txn->commit();
    return res;
}

// A history whose show function notes each shown OID and then records the visit, so going back or
// forward calls pushBack() again from within. The function captures this, so a Nav must stay where
// it was built.
struct Nav
{
    NavHistory hist;
    QList<quint32> shown;
    // Like the main window's showObject: shows and records.
    explicit Nav(Udb::Transaction* txn) : hist(txn)
    {
        hist.setShowFunction([this](const Obj& o) {
            shown << o.getOid();
            hist.pushBack(o);
        });
    }
};

} // namespace

class TestDocTraceMdl : public QObject
{
    Q_OBJECT
    Paths d_paths;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void formatTitle_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("hasDate");
        QTest::addColumn<bool>("shortDate");
        QTest::addColumn<bool>("dateWithId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("id, date, with id, short") << "ID9" << true << true << true << "240305-0708 ID9 Name";
        QTest::newRow("id, date, with id, long") << "ID9" << true << false << true << "2024-03-05 ID9 Name";
        // With an ID present, the last flag decides whether the date shows too. Without an ID the
        // date shows whenever there is one, whatever that flag says.
        QTest::newRow("id, date, no date with id") << "ID9" << true << true << false << "ID9 Name";
        QTest::newRow("id, no date") << "ID9" << false << true << true << "ID9 Name";
        QTest::newRow("no id, date, short") << "" << true << true << false << "240305-0708 Name";
        QTest::newRow("no id, date, long") << "" << true << false << false << "2024-03-05 Name";
        QTest::newRow("no id, date, with id") << "" << true << true << true << "240305-0708 Name";
        QTest::newRow("neither") << "" << false << false << true << "Name";
    }

    void formatTitle()
    {
        QFETCH(QString, id);
        QFETCH(bool, hasDate);
        QFETCH(bool, shortDate);
        QFETCH(bool, dateWithId);
        QFETCH(QString, expected);
        Repo r(d_paths.fresh());
        Obj o = r.outline("Name");
        // In the rows without an ID this stores an empty string, which must count as no ID and
        // leave no stray blank in the title.
        o.setString(ContentObject::AttrIdent, id);
        // 2024-03-05 07:08:09 gives "240305-0708" in the short form, which drops the seconds, and
        // "2024-03-05" in the long form, which drops the time.
        if (hasDate)
            setValid(o, QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        else
            o.clearValue(OutlineFiles::AttrValid);
        QCOMPARE(DocTraceMdl::formatTitle(o, shortDate, dateWithId), expected);
    }

    void rowsAndTitles()
    {
        Repo r(d_paths.fresh());
        QList<Obj> o = threeOutlines(r);
        o[1].setString(ContentObject::AttrIdent, "B-1");
        setValid(o[1], QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
        r.txn->commit();
        Trace t(r);
        QCOMPARE(displayed(&t.mdl), (QStringList{"C", "B-1 B", "A"}));
        // The row leaves the date out when there is an ID, while the tooltip has both. This makes
        // the date of "B-1 B" visible somewhere.
        QCOMPARE(displayed(&t.mdl, Qt::ToolTipRole), (QStringList{"C", "200102-0304 B-1 B", "A"}));
        QVERIFY(!t.mdl.index(0, 0).data(Qt::DecorationRole).isValid());
        // Rows run against the order of creation: row 0 is o[2] and row 2 is o[0].
        for (int i = 0; i < 3; i++)
            QCOMPARE(t.mdl.getOutline(t.mdl.index(i, 0)), o[2 - i]);
        QVERIFY(t.mdl.getOutline(QModelIndex()).isNull());
    }

    // A new outline appears in row 0 when its entry is committed, without a reset.
    void newOutlineOnTop()
    {
        Repo r(d_paths.fresh());
        threeOutlines(r);
        Trace t(r);
        // The spies are set up after the Trace, so the rows loaded at the start are not counted.
        QSignalSpy resets(&t.mdl, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&t.mdl, &QAbstractItemModel::rowsInserted);
        Obj d = r.outline("D");
        d.clearValue(OutlineFiles::AttrValid);
        r.txn->commit();
        QCOMPARE(displayed(&t.mdl), (QStringList{"D", "C", "B", "A"}));
        // A reset would make an attached view lose its selection and current row, so the new entry
        // has to come in as a single insert.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), 1);
    }

    // Entries that name no existing object show "<deleted>" and offer no outline.
    void deletedEntries()
    {
        Repo r(d_paths.fresh());
        QList<Obj> o = threeOutlines(r);
        // Erasing the object leaves its entry in the queue, which is why the list needs a text for
        // it.
        o[1].erase();
        DataCell big;
        // Too large for the 32-bit OIDs used elsewhere: cut to 32 bits it would become 0. It must
        // show as deleted and not end up at some other object.
        big.setOid(quint64(1) << 40);
        r.root.appendSlot(big);
        DataCell zero;
        zero.setOid(0);
        r.root.appendSlot(zero);
        r.txn->commit();
        Trace t(r);
        // The queue holds A, B, C, the large OID and zero, so from the top the rows are zero,
        // large, C, B, A. Rows 0, 1 and 3 are the ones without an object.
        QCOMPARE(displayed(&t.mdl), (QStringList{"<deleted>", "<deleted>", "C", "<deleted>", "A"}));
        QCOMPARE(displayed(&t.mdl, Qt::ToolTipRole), (QStringList{"<deleted>", "<deleted>", "C", "<deleted>", "A"}));
        for (int row : {0, 1, 3}) {
            QVERIFY(t.mdl.getOutline(t.mdl.index(row, 0)).isNull());
            QVERIFY(!t.mdl.canMoveToTop(t.mdl.index(row, 0)));
            QVERIFY(!t.mdl.moveToTop(t.mdl.index(row, 0)).isValid());
        }
        // The refused moves must not leave pending changes behind.
        QVERIFY(r.txn->getChanges().isEmpty());
    }

    // Moving to the top re-dates the outline, moves its only entry to row 0 and commits; the
    // title of an outline without ID changes with the date.
    void moveToTop()
    {
        const QString path = d_paths.fresh();
        QList<quint32> oids;
        QDateTime t0;
        {
            Repo r(path);
            QList<Obj> o = threeOutlines(r);
            for (const Obj& x : o)
                oids << x.getOid();
            // A has the oldest entry and an old date, so the move has to change both its row and
            // its title.
            setValid(o[0], QDateTime(QDate(2001, 1, 1), QTime(1, 1)));
            r.txn->commit();
            Trace t(r);
            QCOMPARE(displayed(&t.mdl), (QStringList{"C", "B", "010101-0101 A"}));
            const QModelIndex a = t.mdl.index(2, 0);
            QVERIFY(t.mdl.canMoveToTop(a));
            // A minute of slack, so that a date stored without its seconds still passes the check
            // at the end.
            t0 = QDateTime::currentDateTime().addSecs(-60);
            const QModelIndex top = t.mdl.moveToTop(a);
            QVERIFY(top.isValid());
            QCOMPARE(top.row(), 0);
            QCOMPARE(t.mdl.getOutline(top), o[0]);
            // Still three rows: the old entry is gone and the outline is not listed twice.
            QCOMPARE(t.mdl.rowCount(), 3);
            const QString title = t.mdl.index(0, 0).data().toString();
            // The new date comes from the clock, so the test checks that the title changed and
            // still ends in the name. A failure prints the actual title.
            QVERIFY2(title.endsWith(" A") && title != "010101-0101 A", qPrintable(title));
            QCOMPARE(displayed(&t.mdl).mid(1), (QStringList{"C", "B"}));
            // Nothing is pending after the move, so the model committed it itself.
            QVERIFY(r.txn->getChanges().isEmpty());
        }
        // Reopened to check the file. getOutlines() gives queue order, oldest entry first, so the
        // moved outline is now the last: B, C, A.
        Repo r(path);
        const QList<Obj> order = OutlineSchema::getOutlines(r.root);
        QCOMPARE(order.size(), 3);
        QCOMPARE(order[0].getOid(), oids[1]);
        QCOMPARE(order[1].getOid(), oids[2]);
        QCOMPARE(order[2].getOid(), oids[0]);
        const QDateTime v = order[2].getValue(OutlineFiles::AttrValid).getDateTime();
        QVERIFY(v >= t0 && v <= QDateTime::currentDateTime());
    }

    void moveToTopRefusedWhenLocked()
    {
        Repo r(d_paths.fresh());
        QList<Obj> o = threeOutlines(r);
        DataCell yes;
        yes.setBool(true);
        // The flag sits on the outline itself, while the repository stays writable. This refusal
        // is separate from the read-only one tested next.
        o[0].setValue(OutlineItem::AttrIsReadOnly, yes);
        r.txn->commit();
        Trace t(r);
        const QModelIndex a = t.mdl.index(2, 0);
        QVERIFY(!t.mdl.canMoveToTop(a));
        QVERIFY(!t.mdl.moveToTop(a).isValid());
        QCOMPARE(displayed(&t.mdl), (QStringList{"C", "B", "A"}));
        // The outline had no valid date before, so finding none now shows that the refusal came
        // before any re-dating.
        QVERIFY(!o[0].hasValue(OutlineFiles::AttrValid));
        QVERIFY(r.txn->getChanges().isEmpty());
    }

    void moveToTopRefusedWhenReadOnly()
    {
        const QString path = d_paths.fresh();
        {
            // The outlines are written and the repository closed before the file is opened again
            // below.
            Repo r(path);
            threeOutlines(r);
        }
        Udb::Database db;
        db.open(path, true);
        Udb::Transaction txn(&db);
        const Obj root = OutlineSchema::setUpRepository(&txn);
        QVERIFY(!root.isNull());
        DocTraceMdl mdl;
        mdl.setQueue(root);
        mdl.fetchMore(QModelIndex());
        QCOMPARE(mdl.rowCount(), 3);
        // The outline is found, so the refusal that follows is not due to a deleted entry.
        QVERIFY(!mdl.getOutline(mdl.index(2, 0)).isNull());
        QVERIFY(!mdl.canMoveToTop(mdl.index(2, 0)));
        QVERIFY(!mdl.moveToTop(mdl.index(2, 0)).isValid());
    }

    // Finding an outline's row loads pages until the row is there.
    void findOutlineLoadsRows()
    {
        Repo r(d_paths.fresh());
        QList<Obj> o;
        // Enough entries for more than one page, so the oldest outline is not loaded by the first
        // fetch.
        for (int i = 0; i < 250; i++)
            o << r.outline(QString("O%1").arg(i));
        r.txn->commit();
        // Without the model tester, which loads pages of its own.
        DocTraceMdl mdl;
        mdl.setQueue(r.root);
        mdl.fetchMore(QModelIndex());
        QCOMPARE(mdl.rowCount(), int(Udb::InvQueueMdl::PageSize));
        // o[0] was appended first and sits in the last of the 250 rows, 249, so the search has to
        // load the remaining pages. o[249] is in row 0 and already there.
        const QModelIndex first = mdl.findOutline(o[0]);
        QVERIFY(first.isValid());
        QCOMPARE(first.row(), 249);
        QCOMPARE(mdl.getOutline(first), o[0]);
        QCOMPARE(mdl.findOutline(o[249]).row(), 0);
        QVERIFY(!mdl.findOutline(Obj()).isValid());
        // An item is no outline of the list.
        QVERIFY(!mdl.findOutline(Outline::appendItem(o[3], "x")).isValid());
    }

    // ---- back and forward ----

    void backNeedsTwoObjects()
    {
        Repo r(d_paths.fresh());
        QList<Obj> o = threeOutlines(r);
        Nav n(r.txn.get());
        QVERIFY(!n.hist.canGoBack());
        n.hist.pushBack(o[0]);
        // Visiting the current object again adds no entry. Back needs one before the current, so
        // it stays disabled, and the refused goBack() shows nothing.
        n.hist.pushBack(o[0]);
        QVERIFY(!n.hist.canGoBack());
        QVERIFY(!n.hist.goBack());
        QVERIFY(n.shown.isEmpty());
        // A null object is ignored and does not count as the second entry.
        n.hist.pushBack(Obj());
        QVERIFY(!n.hist.canGoBack());
        n.hist.pushBack(o[1]);
        QVERIFY(n.hist.canGoBack());
        QVERIFY(!n.hist.canGoForward());
    }

    // A, B, A leaves B, A; Back shows B and records nothing; a new visit keeps the forward list;
    // Forward shows and records.
    void backAndForward()
    {
        Repo r(d_paths.fresh());
        QList<Obj> o = threeOutlines(r);
        const quint32 a = o[0].getOid(), b = o[1].getOid(), c = o[2].getOid();
        Nav n(r.txn.get());
        n.hist.pushBack(o[0]);
        n.hist.pushBack(o[1]);
        n.hist.pushBack(o[0]);
        // The second visit moves A to the end instead of listing it twice.
        QCOMPARE(n.hist.backList(), (QList<quint32>{b, a}));
        QVERIFY(n.hist.goBack());
        QCOMPARE(n.shown, (QList<quint32>{b}));
        QCOMPARE(n.hist.backList(), (QList<quint32>{b}));
        QCOMPARE(n.hist.forwardList(), (QList<quint32>{a}));
        QVERIFY(!n.hist.isLocked());
        QVERIFY(!n.hist.canGoBack());
        QVERIFY(n.hist.canGoForward());

        n.hist.pushBack(o[2]);
        // The visit to C is added after B and leaves A waiting in the forward list, unlike a web
        // browser, which drops that list on a new visit.
        QCOMPARE(n.hist.backList(), (QList<quint32>{b, c}));
        QCOMPARE(n.hist.forwardList(), (QList<quint32>{a}));

        QVERIFY(n.hist.goForward());
        QCOMPARE(n.shown, (QList<quint32>{b, a}));
        // The show function records A and so does goForward() itself, yet A appears once.
        QCOMPARE(n.hist.backList(), (QList<quint32>{b, c, a}));
        QVERIFY(n.hist.forwardList().isEmpty());
        QVERIFY(!n.hist.goForward());
    }

    // Forward records its object even when showing it does not.
    void forwardRecordsItself()
    {
        Repo r(d_paths.fresh());
        QList<Obj> o = threeOutlines(r);
        // No show function is set here, so the final list can come from goForward() alone. Both
        // calls still have to succeed without one.
        NavHistory h(r.txn.get());
        h.pushBack(o[0]);
        h.pushBack(o[1]);
        QVERIFY(h.goBack());
        QVERIFY(h.goForward());
        QCOMPARE(h.backList(), (QList<quint32>{o[0].getOid(), o[1].getOid()}));
    }

    void lockStopsRecording()
    {
        Repo r(d_paths.fresh());
        QList<Obj> o = threeOutlines(r);
        NavHistory h(r.txn.get());
        {
            // Two lockers at once, so nested locks have to be supported; after the block both are
            // released.
            NavHistory::Locker l1(&h);
            NavHistory::Locker l2(&h);
            h.pushBack(o[0]);
        }
        QVERIFY(h.backList().isEmpty());
        h.lock();
        h.unlock();
        // Recording works again after the lockers and a plain lock() and unlock() pair, so no lock
        // is left over.
        h.pushBack(o[1]);
        QCOMPARE(h.backList(), (QList<quint32>{o[1].getOid()}));
    }

    // Objects erased since they were visited are skipped by Back and Forward.
    void erasedEntriesSkipped()
    {
        Repo r(d_paths.fresh());
        QList<Obj> o = threeOutlines(r);
        Obj d = r.outline("D");
        r.txn->commit();
        Nav n(r.txn.get());
        for (const Obj& x : {o[0], o[1], o[2], d})
            n.hist.pushBack(x);
        QVERIFY(n.hist.goBack()); // shows C, D goes forward
        QVERIFY(n.hist.goBack()); // shows B, C goes forward
        // At this point A and B are in the back list and D and C in the forward list, so one
        // object is erased on each side.
        o[0].erase();
        o[2].erase();
        r.txn->commit();
        QVERIFY(!n.hist.canGoBack()); // only B is left
        // C would be next but is erased, so this goes on to D in a single step.
        QVERIFY(n.hist.goForward());
        QCOMPARE(n.shown.last(), d.getOid());
        // A's entry is gone from the back list as well, not merely passed over.
        QCOMPARE(n.hist.backList(), (QList<quint32>{o[1].getOid(), d.getOid()}));
        QVERIFY(!n.hist.canGoForward());
    }
};

QTEST_MAIN(TestDocTraceMdl)
#include "tst_doctracemdl.moc"
