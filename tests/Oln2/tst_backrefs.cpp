// Back references: counts through edits, erasures and rebuilds, always compared with a recount
// from the texts; saturation, OIDs above 32 bits, other repositories, and a rebuild that fails.
#include "OlnTestRepo.h"
#include <QRandomGenerator>
#include <QtTest>
#include <Stream/DataWriter.h>
#include <Udb/DatabaseException.h>
#include <Udb/Mit.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// Takes the target first and the source second, the same order as the {t, s} keys the tests write
// into the map by hand. A pair without an entry gives 0.
int count(Repo& r, const Obj& target, const Obj& source)
{
    return OutlineItem::getBackRefCount(r.txn.get(), target.getOid(), source.getOid());
}

// A bml stream written slot by slot: n binary links with the same payload (faster than a document).
DataCell bmlRepeated(const QByteArray& payload, int n)
{
    // Nests the frames as rtxt, then par, then one anch per link; the two endFrame() calls after
    // the loop close par and rtxt in that order. Since the same payload goes into each anchor,
    // counting the links of the result must give n for that one target.
    Stream::DataWriter w;
    w.startFrame(Stream::NameTag("rtxt"));
    DataCell v;
    v.setAscii("0.1");
    w.writeSlot(v, Stream::NameTag("ver"));
    w.startFrame(Stream::NameTag("par"));
    DataCell blob;
    blob.setLob(payload);
    DataCell text;
    text.setString("x");
    for (int i = 0; i < n; i++) {
        w.startFrame(Stream::NameTag("anch"));
        w.writeSlot(blob, Stream::NameTag("link"));
        w.writeSlot(text, Stream::NameTag("text"));
        w.endFrame();
    }
    w.endFrame();
    w.endFrame();
    DataCell c;
    c.setBml(w.getStream());
    return c;
}

// Keeps the order of the list, so comparing the result with a literal list also checks the order
// in which the referrers are returned.
QList<quint32> oids(const QList<Obj>& l)
{
    QList<quint32> res;
    for (const Obj& o : l)
        res.append(o.getOid());
    return res;
}

// Serves only as the failure text of QVERIFY2. An empty list gives an empty string.
QString describe(const QList<OutlineItem::BackRefDiff>& diffs)
{
    QStringList s;
    for (const auto& d : diffs)
        s << QString("[%1,%2] stored %3 expected %4").arg(d.target).arg(d.source).arg(d.stored).arg(d.expected);
    return s.join("; ");
}

} // namespace

// The path helper is a member, so its temporary directory lasts as long as the test object. Each
// test takes one new numbered file from it and therefore starts without counts from another test.
class TestBackRefs : public QObject
{
    Q_OBJECT
    Paths d_paths;
    QString freshPath() { return d_paths.fresh(); }

private slots:
    // Runs once before the first test and moves the standard locations to Qt's test directories,
    // away from the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Both rows run the same edits; only the format of the stored text differs, because links are
    // extracted from bml and from HTML in different forms.
    void countsFollowEdits_data()
    {
        QTest::addColumn<bool>("html");
        QTest::newRow("bml") << false;
        QTest::newRow("html") << true;
    }

    void countsFollowEdits()
    {
        QFETCH(bool, html);
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj a = Outline::appendItem(oln, "A");
        Obj b = Outline::appendItem(oln, "B");
        Obj src = Outline::appendItem(oln);
        const QByteArray pa = payload(a), pb = payload(b);
        // The text links to a twice and to b once, so the expected counts are 2 and 1. Although it
        // holds two links to a, src must appear only once among the referrers of a.
        setText(src, html ? htmlText({pa, pb, pa}) : bmlText({pa, pb, pa}));
        r.txn->commit();
        QCOMPARE(count(r, a, src), 2);
        QCOMPARE(count(r, b, src), 1);
        QCOMPARE(oids(OutlineItem::getReferrers(a)), QList<quint32>{src.getOid()});
        // setText() passes the new text to updateBackRefs() while the item still holds the old
        // one. Here the links go from {a, b, a} to {a}, so a must fall from 2 to 1 and b from 1 to
        // 0.
        setText(src, html ? htmlText({pa}) : bmlText({pa}));
        r.txn->commit();
        QCOMPARE(count(r, a, src), 1);
        QCOMPARE(count(r, b, src), 0);
        QVERIFY(OutlineItem::getReferrers(b).isEmpty());
        QVERIFY2(OutlineItem::checkBackRefs(r.txn.get()).isEmpty(),
                 qPrintable(describe(OutlineItem::checkBackRefs(r.txn.get()))));
        // Plain text removes every link.
        setText(src, plainText("nothing"));
        r.txn->commit();
        QCOMPARE(count(r, a, src), 0);
        QVERIFY(OutlineItem::getReferrers(a).isEmpty());
    }

    // Each edit must be compared with the text set just before it, even when that is not committed
    // yet. If the three edits were each compared with the empty committed text, their links would
    // add up to 1 + 2 + 3 = 6 instead of 3.
    void twoEditsInOneUnitDoNotDrift()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj a = Outline::appendItem(oln, "A");
        Obj src = Outline::appendItem(oln);
        r.txn->commit();
        const QByteArray pa = payload(a);
        setText(src, bmlText({pa}));
        setText(src, bmlText({pa, pa}));
        setText(src, bmlText({pa, pa, pa}));
        // Checked once inside the open unit and once after the commit, so the count must be right
        // before the commit and must not change through it.
        QCOMPARE(count(r, a, src), 3);
        r.txn->commit();
        QCOMPARE(count(r, a, src), 3);
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());
    }

    void eraseHookRemovesCounts()
    {
        Repo r(freshPath());
        // A precondition of the test: the erasures below run in a transaction that is not in
        // individual-notify mode.
        QVERIFY(!r.txn->isIndividualNotify());
        Obj oln = r.outline("O");
        Obj a = Outline::appendItem(oln, "A");
        Obj parent = Outline::appendItem(oln, "P");
        // src lies below parent rather than directly in the outline, so that it can later be
        // erased through its parent. src2 stays at the top level and is erased directly.
        Obj src = OutlineItem::createItem(parent);
        Obj src2 = Outline::appendItem(oln);
        setText(src, bmlText({payload(a)}));
        setText(src2, htmlText({payload(a)}));
        r.txn->commit();
        QCOMPARE(oids(OutlineItem::getReferrers(a)).size(), 2);

        OutlineItem::eraseItem(src2);
        r.txn->commit();
        QCOMPARE(oids(OutlineItem::getReferrers(a)), QList<quint32>{src.getOid()});

        // Erasing the aggregate erases the linking sub-item with it.
        OutlineItem::eraseItem(parent);
        r.txn->commit();
        QVERIFY(OutlineItem::getReferrers(a).isEmpty());
        // The handle of the erased item still supplies the OID that forms the key, which is how
        // the missing entry can be asked for.
        QCOMPARE(count(r, a, src), 0);
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());

        // An item made, linked and erased in one unit leaves nothing either.
        Obj tmp = Outline::appendItem(oln);
        setText(tmp, bmlText({payload(a)}));
        OutlineItem::eraseItem(tmp);
        r.txn->commit();
        QCOMPARE(count(r, a, tmp), 0);
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());
    }

    // The stored count is an unsigned 16-bit number and ends at 65535. The 65540 links used here
    // are five more than fit, so a plain conversion would store 4.
    void countsSaturate()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj a = Outline::appendItem(oln, "A");
        Obj src = Outline::appendItem(oln);
        Obj src2 = Outline::appendItem(oln);
        r.txn->commit();
        const DataCell many = bmlRepeated(payload(a), 65540);
        // The limit applies to the stored cell only: countLinks() must still report the full
        // number.
        QCOMPARE(OutlineItem::countLinks(many, r.uuid()).value(a.getOid()), 65540);
        setText(src, many);
        r.txn->commit();
        QCOMPARE(count(r, a, src), 65535);
        // indexLinks saturates as well
        src2.setValue(ContentObject::AttrText, many);
        // The text was stored with setValue() alone, which leaves the counts to this call. It is
        // the second way into the map and needs the same limit as an edit.
        OutlineItem::indexLinks(src2);
        r.txn->commit();
        QCOMPARE(count(r, a, src2), 65535);
        // A count near the top plus more links stays at the top instead of wrapping.
        Obj refs = OutlineItem::getBackRefObj(r.txn.get(), false);
        DataCell c;
        c.setUInt16(65530);
        Stream::DataCell t, s;
        t.setOid(a.getOid());
        s.setOid(src.getOid());
        // Takes the links out before the count is planted. setText() changes counts itself, so in
        // the other order it would act on the planted 65530; this way the next edit starts from a
        // text without links.
        setText(src, bmlText({}));
        refs.setCell({t, s}, c);
        r.txn->commit();
        // 65530 + 10 is 65540, which would wrap to 4 in 16 bits; the count has to stop at 65535.
        setText(src, bmlRepeated(payload(a), 10));
        QCOMPARE(count(r, a, src), 65535);
    }

    void foreignAndWideTargetsAreNotCounted()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj five;
        // make sure an object with OID 5 exists and is an item
        while (true) {
            Obj i = Outline::appendItem(oln, "x");
            if (i.getOid() >= 5) {
                // The loop may end on an item with a higher OID, so the object is fetched by the
                // exact number 5. The links below are built around that OID, and isItem() confirms
                // that it is a possible target.
                five = OutlineItem::objectOf(r.txn.get(), 5);
                break;
            }
        }
        r.txn->commit();
        QVERIFY(OutlineItem::isItem(five));
        Obj src = Outline::appendItem(oln);
        // 0x100000005 is 2^32 + 5. Cut to 32 bits it would become 5 and be counted for an existing
        // item, which is what the test rules out.
        const QByteArray wide = OlnTest::payload(0x100000005ull, r.uuid());
        // The OID is that of a real item here, but the link names another repository, or a null
        // one in the next payload. The OID alone must not be enough for a match.
        const QByteArray foreign = OlnTest::payload(five.getOid(), QUuid::createUuid());
        const QByteArray none = OlnTest::payload(five.getOid(), QUuid());
        QVERIFY(OutlineItem::countLinks(bmlText({wide, foreign, none}), r.uuid()).isEmpty());
        QVERIFY(OutlineItem::countLinks(htmlText({wide, foreign}), r.uuid()).isEmpty());
        // Sends the same links through both ways of counting, the edit and the later indexing,
        // before the map is inspected.
        setText(src, bmlText({wide, foreign, none}));
        OutlineItem::indexLinks(src);
        r.txn->commit();
        QVERIFY(OutlineItem::getReferrers(five).isEmpty());
        QCOMPARE(count(r, five, src), 0);
        Obj refs = OutlineItem::getBackRefObj(r.txn.get(), false);
        // Either the map object was not created at all or it holds no cells; both mean that
        // nothing was counted.
        QVERIFY(refs.isNull() || refs.findCells().isNull());
    }

    void invalidReferrerIsReported()
    {
        Repo r(freshPath());
        Obj oln = r.outline("Target outline");
        Obj a = Outline::appendItem(oln, "A");
        // This object is not made through createItem() or appendItem(), so it can hold text with a
        // link without being an outline item. Its link is indexed all the same, and getReferrers()
        // has to leave it out.
        Obj notItem = r.txn->createObject(4711);
        notItem.setValue(ContentObject::AttrText, bmlText({payload(a)}));
        OutlineItem::indexLinks(notItem);
        r.txn->commit();
        // ignoreMessage() also requires the message: the test fails if getReferrers() skips the
        // entry silently.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Invalid Reference in"));
        QVERIFY(OutlineItem::getReferrers(a).isEmpty());
    }

    void wideSourceInMapIsNoObject()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj a = Outline::appendItem(oln, "A");
        Obj five;
        do {
            five = Outline::appendItem(oln, "five");
        } while (five.getOid() < 5);
        // The loop only guarantees an OID of at least 5, so the handle is replaced by that of
        // object 5, the one the wide source below would be mistaken for.
        five = OutlineItem::objectOf(r.txn.get(), 5);
        Obj refs = OutlineItem::getBackRefObj(r.txn.get(), true);
        DataCell t, s, c;
        t.setOid(a.getOid());
        // Cut to 32 bits this source would be 5, and the existing item five would wrongly appear
        // as a referrer of a.
        s.setOid(0x100000005ull);
        c.setUInt16(1);
        refs.setCell({t, s}, c);
        // The same check for the other half of the key: the target is 2^32 above the OID of a,
        // with a real item as its source.
        t.setOid(0x100000000ull + a.getOid());
        s.setOid(five.getOid());
        refs.setCell({t, s}, c);
        r.txn->commit();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Invalid Reference in"));
        QVERIFY(OutlineItem::getReferrers(a).isEmpty());
        // both entries are reported as wrong: no text holds these links
        QCOMPARE(OutlineItem::checkBackRefs(r.txn.get()).size(), 2);
    }

    void disabledMaintenanceWritesNothing()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj a = Outline::appendItem(oln, "A");
        Obj src = Outline::appendItem(oln);
        r.txn->commit();
        // The switch takes no transaction, so it is not tied to this repository. It is turned on
        // again before the first check, because a failing check returns at once and would leave it
        // off for the tests that follow.
        OutlineItem::setBackRefsEnabled(false);
        setText(src, bmlText({payload(a)}));
        OutlineItem::indexLinks(src);
        OutlineItem::setBackRefsEnabled(true);
        r.txn->commit();
        QCOMPARE(count(r, a, src), 0);
        // The text holds one link and the map none, so the recount reports this one pair with
        // stored 0 and expected 1.
        QCOMPARE(OutlineItem::checkBackRefs(r.txn.get()).size(), 1);
    }

    void randomEditsMatchRecount()
    {
        Repo r(freshPath());
        // The fixed seed gives the same series of operations on each run, so a failure can be
        // repeated.
        QRandomGenerator rnd(4711);
        Obj oln = r.outline("O");
        QList<Obj> items;
        for (int i = 0; i < 30; i++)
            items.append(Outline::appendItem(oln, QString::number(i)));
        r.txn->commit();
        for (int step = 0; step < 200; step++) {
            // Of the values 0 to 9, 0 erases an item, 1 adds a sub-item and 2 to 9 replace a text,
            // the odd ones with HTML and the even ones with bml.
            const int op = rnd.bounded(10);
            if (items.size() < 5) break;
            Obj it = items[rnd.bounded(items.size())];
            if (op == 0) {
                OutlineItem::eraseItem(it);
                // Erasing an item also erases its sub-items, which may be in the list too. Handles
                // are therefore dropped by whether the object still exists, not only the one that
                // was picked.
                items.removeIf([](const Obj& o) { return !OutlineItem::exists(o); });
            } else if (op == 1) {
                items.append(OutlineItem::createItem(it));
            } else {
                QList<QByteArray> links;
                // Zero to three links: zero clears the item's links, and the same target may be
                // drawn twice or be the item itself.
                const int n = rnd.bounded(4);
                for (int k = 0; k < n; k++)
                    links.append(payload(items[rnd.bounded(items.size())]));
                setText(it, (op % 2) ? htmlText(links) : bmlText(links));
            }
            // Commits after about one step in three, so units of work hold differing numbers of
            // edits and erasures.
            if (rnd.bounded(3) == 0) r.txn->commit();
        }
        r.txn->commit();
        const auto diffs = OutlineItem::checkBackRefs(r.txn.get());
        QVERIFY2(diffs.isEmpty(), qPrintable(describe(diffs)));
    }

    void rebuildRecreatesFromTexts()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj a = Outline::appendItem(oln, "A");
        Obj b = Outline::appendItem(oln, "B");
        Obj src = Outline::appendItem(oln);
        setText(src, bmlText({payload(a), payload(a)}));
        // b's text links without counting (as an import that skipped indexLinks)
        b.setValue(ContentObject::AttrText, htmlText({payload(a)}));
        // a bogus entry
        Obj refs = OutlineItem::getBackRefObj(r.txn.get(), true);
        DataCell t, s, c;
        t.setOid(b.getOid());
        s.setOid(a.getOid());
        c.setUInt16(7);
        refs.setCell({t, s}, c);
        r.txn->commit();
        const auto before = OutlineItem::checkBackRefs(r.txn.get());
        // The two differences are b's uncounted link to a (stored 0, expected 1) and the bogus
        // entry (stored 7, expected 0). The two links of src are counted correctly and do not show
        // up.
        QCOMPARE(before.size(), 2);
        OutlineItem::rebuildBackRefs(r.txn.get());
        // The rebuild commits its own work; the caller has nothing left to commit.
        QVERIFY(!r.txn->isDirty());
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());
        QCOMPARE(count(r, a, src), 2);
        QCOMPARE(count(r, a, b), 1);
        QCOMPARE(count(r, b, a), 0);
        QCOMPARE(oids(OutlineItem::getReferrers(a)), (QList<quint32>{b.getOid(), src.getOid()}));
    }

    void failedRebuildKeepsOldCounts()
    {
        const QString path = freshPath();
        Repo r(path);
        Obj oln = r.outline("O");
        Obj a = Outline::appendItem(oln, "A");
        Obj src = Outline::appendItem(oln);
        Obj b = Outline::appendItem(oln, "B");
        setText(src, bmlText({payload(a)}));
        b.setValue(ContentObject::AttrText, bmlText({payload(a)})); // uncounted
        r.txn->commit();
        // A second transaction holds the back-reference object: the rebuild cannot write it.
        Udb::Transaction other(&r.db);
        // Passing false does not create the map object, so it must exist already; the edit of src
        // made it. The commit above also ends the first transaction's own changes to it, which
        // leaves the second one free to write.
        Obj refs = OutlineItem::getBackRefObj(&other, false);
        DataCell t, s, c;
        t.setOid(1);
        s.setOid(2);
        c.setUInt16(1);
        refs.setCell({t, s}, c);
        QVERIFY_THROWS_EXCEPTION(Udb::DatabaseException, OutlineItem::rebuildBackRefs(r.txn.get()));
        // After the failure the rebuild must leave no half-done changes pending in the caller's
        // transaction.
        QVERIFY(!r.txn->isDirty());
        // Releases the map object and drops the planted cell, so the checks below see what was
        // stored before the failed rebuild.
        other.rollback();
        QCOMPARE(count(r, a, src), 1);
        QCOMPARE(count(r, a, b), 0);
        // The difference is still b's uncounted link, just as before the attempt.
        QCOMPARE(OutlineItem::checkBackRefs(r.txn.get()).size(), 1);
        // Once nothing blocks it, the rebuild goes through.
        OutlineItem::rebuildBackRefs(r.txn.get());
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());
    }
};

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// below it.
QTEST_MAIN(TestBackRefs)
#include "tst_backrefs.moc"
