// Link payloads (golden bytes, reading rules, defaults), the link renderer's composition rules,
// linkToUrl, and the "Referenced by" model.
#include "OlnTestRepo.h"
#include <Oln2/LinkRenderer.h>
#include <Oln2/RefByItemMdl.h>
#include <Oln2/TypeRegistry.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTreeView>
#include <QtTest>
#include <Stream/DataWriter.h>
#include <Txt/TextFormats.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Stream::NameTag;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// The bytes count up from 01 to 10, so the value is easy to find again in the golden bytes, and
// linkToUrl() expects the same digits in the URL, there without the braces.
const QUuid s_uuid("{01020304-0506-0708-090a-0b0c0d0e0f10}");

// Writes the slots in list order into one frame, with no check of names or cell types. That allows
// payloads Link::writeTo() would not produce: a frame of another name, a slot of the wrong type,
// an unknown slot. An empty list gives a bare frame, which still reads as a valid link.
QByteArray slotsPayload(const QList<QPair<const char*, DataCell>>& entries, const char* frame = "link")
{
    Stream::DataWriter w;
    w.startFrame(NameTag(frame));
    for (const auto& s : entries)
        w.writeSlot(s.second, NameTag(s.first));
    w.endFrame();
    return w.getStream();
}

// The type of the cell matters as much as its value, because reading treats a bool slot of another
// type differently from a missing one.
DataCell cellBool(bool b)
{
    DataCell c;
    c.setBool(b);
    return c;
}

DataCell cellU8(quint8 v)
{
    DataCell c;
    c.setUInt8(v);
    return c;
}

} // namespace

// The tests of the renderer share one repository that initTestCase() fills and commits; they read
// it and change nothing, so they do not depend on each other's order. referencedBy() edits and
// erases items and therefore opens a repository of its own.
class TestLinks : public QObject
{
    Q_OBJECT
    Paths d_paths;
    QString freshPath() { return d_paths.fresh(); }

    // Renderer fixture: outline "Notes" with items 1, 2, 2.1, 2.2, 2.3 "Plan", an alias of 2.3,
    // an item "0123456789", a non-item object with an ident under the outline, and a loose item.
    std::unique_ptr<Repo> d_repo;
    Obj d_notes, d_plan, d_alias, d_long, d_thing, d_loose;

private slots:
    void initTestCase()
    {
        // Comes first, so that paths asked of QStandardPaths from here on are test locations and
        // not those of the user.
        QStandardPaths::setTestModeEnabled(true);
        d_repo.reset(new Repo(freshPath()));
        d_notes = d_repo->outline("Notes");
        Outline::appendItem(d_notes, "one");
        Obj two = Outline::appendItem(d_notes, "two");
        // Two empty siblings take the places 2.1 and 2.2, so that the next item gets the number
        // 2.3, which the composition rows expect. Another item before or between them would change
        // those texts.
        OutlineItem::createItem(two);
        OutlineItem::createItem(two);
        d_plan = OutlineItem::createItem(two);
        d_plan.setString(ContentObject::AttrText, "Plan");
        d_plan.setString(ContentObject::AttrIdent, "ID-7");
        d_alias = Outline::appendItem(d_notes);
        // The alias gets no text of its own. What a link to it shows, "2.3 Plan", must come from
        // the target, number included.
        d_alias.setValueOid(OutlineItem::AttrAlias, d_plan);
        d_long = Outline::appendItem(d_notes, "0123456789");
        // An object that is no outline item, with a type for which no icon is registered below. It
        // has an ident but no item number, so the rows for it show what the renderer puts in place
        // of the number.
        d_thing = d_notes.createAggregate(4711);
        d_thing.setString(ContentObject::AttrText, "Thing");
        ContentObject(d_thing).setAltIdent("T-1");
        // Created from the transaction and not from a parent, so it has no home outline that a
        // link could name as context.
        d_loose = OutlineItem::createImportedItem(d_repo->txn.get(), 0);
        d_loose.setString(ContentObject::AttrText, "Loose");
        d_repo->txn->commit();
        // The composition rows compare these paths as plain strings. The two types get different
        // paths, so that a row can tell whether the icon came from the item or from its outline.
        TypeRegistry::registerType(OutlineItem::Type, ":/test/item.png");
        TypeRegistry::registerType(Outline::Type, ":/test/outline.png");
    }
    void cleanupTestCase() { d_repo.reset(); }

    // Payloads are stored inside the texts of items, so the written form has to stay the same byte
    // for byte. The first half pins it for a link with default flags; the second half checks that
    // reading gives back what writing took.
    void payloadGoldenBytes()
    {
        Link l(5, s_uuid);
        const QByteArray expected = QByteArray::fromHex("6e746c696e6b"
                                                        "756f6964001805"
                                                        "756462000017100102030405060708090a0b0c0d0e0f10"
                                                        "7569636f6e02"
                                                        "756964000002"
                                                        "756e616d6501"
                                                        "75656c69640e00"
                                                        "75686f6d6502"
                                                        "7570616e7202"
                                                        "757375626e01"
                                                        "70");
        QCOMPARE(l.writeTo().toHex(), expected.toHex());
        // The values are chosen so that a lost slot shows. The OID needs more than 32 bits and
        // would come back as 5 if it were cut; each flag is the opposite of its default; 200 needs
        // the full range of an unsigned byte.
        Link all(0x100000005ull, s_uuid);
        all.d_icon = all.d_id = all.d_home = all.d_panr = true;
        all.d_name = all.d_subn = false;
        all.d_elid = 200;
        Link back;
        QVERIFY(back.readFrom(all.writeTo()));
        QVERIFY(back == all);
        // Checked apart from the comparison above, so that the wide OID is proved even if
        // operator== should compare less than the full value.
        QCOMPARE(back.d_oid, 0x100000005ull);
    }

    // The fields column lists what the link holds after reading. "0 0 0 1 0 0 1 0" is the state of
    // a new Link, with name and subn on; the refused payloads are expected to leave it like that.
    void payloadReading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("fields"); // oid icon id name home panr subn elid
        QTest::newRow("frame only") << slotsPayload({}) << true << "0 0 0 1 0 0 1 0";
        QTest::newRow("wrong frame") << slotsPayload({}, "lnk") << false << "0 0 0 1 0 0 1 0";
        QTest::newRow("empty") << QByteArray() << false << "0 0 0 1 0 0 1 0";
        QTest::newRow("garbage") << QByteArray("\xff\xfe", 2) << false << "0 0 0 1 0 0 1 0";
        DataCell oid;
        oid.setOid(42);
        DataCell u32;
        u32.setUInt32(42);
        QTest::newRow("oid") << slotsPayload({{"oid", oid}}) << true << "42 0 0 1 0 0 1 0";
        // A slot "oid" of another type is passed over: the payload still counts as valid, but the
        // 42 is not taken and the OID stays 0.
        QTest::newRow("oid not OID") << slotsPayload({{"oid", u32}}) << true << "0 0 0 1 0 0 1 0";
        QTest::newRow("name false") << slotsPayload({{"name", cellBool(false)}}) << true << "0 0 0 0 0 0 1 0";
        // Flags differ from "oid" and "elid" here. A "name" slot that is no bool does not leave
        // the default on but turns the flag off, even though its value is 1.
        QTest::newRow("name not bool") << slotsPayload({{"name", cellU8(1)}}) << true << "0 0 0 0 0 0 1 0";
        QTest::newRow("flags") << slotsPayload({{"icon", cellBool(true)},
                                                {"id", cellBool(true)},
                                                {"home", cellBool(true)},
                                                {"panr", cellBool(true)},
                                                {"subn", cellBool(false)}})
                               << true << "0 1 1 1 1 1 0 0";
        QTest::newRow("elid") << slotsPayload({{"elid", cellU8(7)}}) << true << "0 0 0 1 0 0 1 7";
        QTest::newRow("elid not u8") << slotsPayload({{"elid", u32}}) << true << "0 0 0 1 0 0 1 0";
        // The slot after the unknown one must still arrive, so elid is 3.
        QTest::newRow("unknown skipped") << slotsPayload({{"xyz", cellU8(3)}, {"elid", cellU8(3)}}) << true
                                         << "0 0 0 1 0 0 1 3";
        // Reading stops at the first token that is not a slot.
        Stream::DataWriter w;
        // The elid 9 stands before the inner frame and is kept; the OID 42 stands inside it and
        // must not be taken for the link's own, so the OID stays 0. The payload is valid all the
        // same.
        w.startFrame(NameTag("link"));
        w.writeSlot(cellU8(9), NameTag("elid"));
        w.startFrame(NameTag("sub"));
        w.writeSlot(oid, NameTag("oid"));
        w.endFrame();
        w.endFrame();
        QTest::newRow("stops at frame") << w.getStream() << true << "0 0 0 1 0 0 1 9";
    }

    void payloadReading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, fields);
        // A new Link for each row, so a field that the payload does not set shows its default and
        // nothing from the row before.
        Link l;
        QCOMPARE(l.readFrom(bytes), valid);
        // One string for the eight fields, so that a failure prints them together. The order must
        // match the comment at the fields column.
        const QString got = QString("%1 %2 %3 %4 %5 %6 %7 %8")
                                .arg(l.d_oid)
                                .arg(int(l.d_icon))
                                .arg(int(l.d_id))
                                .arg(int(l.d_name))
                                .arg(int(l.d_home))
                                .arg(int(l.d_panr))
                                .arg(int(l.d_subn))
                                .arg(l.d_elid);
        QCOMPARE(got, fields);
        // The database UUID is not part of the string. For the bare frame it has to stay null,
        // which is what later makes the renderer refuse such a link.
        if (bytes == slotsPayload({})) QVERIFY(l.d_db.isNull());
    }

    // There are two independent sets, one for links to items (true) and one for other objects
    // (false). Items get the number and texts cut at 50; the others get icon and ID and no cut.
    void defaultSets()
    {
        const Link item = Link::getDefault(true);
        QVERIFY(!item.d_icon && !item.d_id && item.d_name && !item.d_home && item.d_panr && item.d_subn);
        QCOMPARE(item.d_elid, quint8(50));
        const Link other = Link::getDefault(false);
        QVERIFY(other.d_icon && other.d_id && other.d_name && !other.d_home && !other.d_panr && other.d_subn);
        QCOMPARE(other.d_elid, quint8(0));
        // setDefault() changes what later calls of getDefault() return, beyond this test. The copy
        // in item is written back at the end, so that tests running afterwards find the original
        // set.
        Link edited = item;
        edited.d_home = true;
        Link::setDefault(true, edited);
        QVERIFY(Link::getDefault(true).d_home);
        QVERIFY(!Link::getDefault(false).d_home);
        Link::setDefault(true, item);
    }

    // An elid of 0 means no cut. With the context shown, n stands for the name of the outline and
    // s for the text of the item itself: "nh" gives "Notes", "nhs" gives "Notes: Plan".
    void composition_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("flags"); // letters: i icon, d id, n name, h home, p panr, s subn
        QTest::addColumn<int>("elid");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("id");
        QTest::newRow("name") << "plan"
                              << "ns" << 0 << "Plan"
                              << ""
                              << "";
        QTest::newRow("number and name") << "plan"
                                         << "nps" << 0 << "2.3 Plan"
                                         << ""
                                         << "";
        QTest::newRow("number only") << "plan"
                                     << "p" << 0 << "2.3"
                                     << ""
                                     << "";
        QTest::newRow("context, number, text") << "plan"
                                               << "nhps" << 0 << "Notes: 2.3 Plan"
                                               << ""
                                               << "";
        QTest::newRow("context and text") << "plan"
                                          << "nhs" << 0 << "Notes: Plan"
                                          << ""
                                          << "";
        QTest::newRow("context and number") << "plan"
                                            << "nhp" << 0 << "Notes: 2.3"
                                            << ""
                                            << "";
        QTest::newRow("context only") << "plan"
                                      << "nh" << 0 << "Notes"
                                      << ""
                                      << "";
        // Without n the context goes away together with its colon, although h is set; number and
        // text remain.
        QTest::newRow("context without name") << "plan"
                                              << "hps" << 0 << "2.3 Plan"
                                              << ""
                                              << "";
        QTest::newRow("icon and id") << "plan"
                                     << "idns" << 0 << "Plan"
                                     << ":/test/item.png"
                                     << "ID-7";
        // Once the context is shown, icon and ID are taken from it: the icon is that of the
        // outline, and the ID-7 of the item does not appear.
        QTest::newRow("icon and id of context") << "plan"
                                                << "idnhs" << 0 << "Notes: Plan"
                                                << ":/test/outline.png"
                                                << "";
        QTest::newRow("alias shows target") << "alias"
                                            << "nps" << 0 << "2.3 Plan"
                                            << ""
                                            << "";
        // The limit counts the characters kept, not the length of the result: 5 keeps "01234" and
        // the dots come on top, eight characters in all.
        QTest::newRow("elided") << "long"
                                << "ns" << 5 << "01234..."
                                << ""
                                << "";
        // The limit is inclusive. Ten characters with a limit of 10 stay whole and get no dots.
        QTest::newRow("not elided at length") << "long"
                                              << "ns" << 10 << "0123456789"
                                              << ""
                                              << "";
        // The item has no home, so h has no effect and no empty "...: " is left in front. Its
        // number is a plain 1.
        QTest::newRow("no home: context off") << "loose"
                                              << "nhps" << 0 << "1 Loose"
                                              << ""
                                              << "";
        QTest::newRow("non-item") << "thing"
                                  << "idnps" << 0 << "Thing"
                                  << ""
                                  << "T-1";
        // The ident T-1 stands where an item would have its number. In the row before, where the
        // ID is asked for, it is given separately and the text is just "Thing".
        QTest::newRow("non-item in context") << "thing"
                                             << "nhps" << 0 << "Notes: T-1 Thing"
                                             << ""
                                             << "";
        QTest::newRow("missing") << "missing"
                                 << "idnps" << 0 << "<null reference>"
                                 << ""
                                 << "";
        // The low 32 bits of this OID are those of "Plan". The row fails if the OID is narrowed on
        // the way to the lookup, since the link would then show "Plan" instead of the null
        // reference.
        QTest::newRow("wide oid") << "wide"
                                  << "ns" << 0 << "<null reference>"
                                  << ""
                                  << "";
    }

    void composition()
    {
        QFETCH(QString, target);
        QFETCH(QString, flags);
        QFETCH(int, elid);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(QString, id);
        Repo& r = *d_repo;
        // Stays 0 if a row names a target that is not in the chain below, so a new target needs a
        // branch here.
        quint64 oid = 0;
        if (target == "plan")
            oid = d_plan.getOid();
        else if (target == "alias")
            oid = d_alias.getOid();
        else if (target == "long")
            oid = d_long.getOid();
        else if (target == "loose")
            oid = d_loose.getOid();
        else if (target == "thing")
            oid = d_thing.getOid();
        else if (target == "missing")
            oid = 999999;
        else if (target == "wide")
            oid = 0x100000000ull + d_plan.getOid();
        Link l(oid, r.uuid());
        // Each flag is assigned from the letters, also to false, so the defaults of a new Link,
        // name and subn on, do not leak into a row.
        l.d_icon = flags.contains('i');
        l.d_id = flags.contains('d');
        l.d_name = flags.contains('n');
        l.d_home = flags.contains('h');
        l.d_panr = flags.contains('p');
        l.d_subn = flags.contains('s');
        l.d_elid = quint8(elid);
        LinkRenderer::Parts parts;
        // Composing succeeds for the missing and the wide OID too: a link of this repository whose
        // target is gone is still rendered, as a placeholder. False is the answer for a link of
        // another repository.
        QVERIFY(LinkRenderer::compose(r.txn.get(), l, parts));
        QCOMPARE(parts.text, text);
        QCOMPARE(parts.icon, icon);
        QCOMPARE(parts.id, id);
    }

    // A link is matched by the UUID of its database before its OID means anything. Here the OID is
    // that of an existing item, and still both a random and a null UUID are refused.
    void otherRepositoryIsNotRendered()
    {
        Repo& r = *d_repo;
        LinkRenderer::Parts parts;
        QVERIFY(!LinkRenderer::compose(r.txn.get(), Link(d_plan.getOid(), QUuid::createUuid()), parts));
        QVERIFY(!LinkRenderer::compose(r.txn.get(), Link(d_plan.getOid(), QUuid()), parts));
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        LinkRenderer lr(r.txn.get());
        // Two ways to fail: the bare frame can be read but names no database, the junk cannot be
        // read at all. In both cases nothing may have been inserted before the refusal, as the
        // empty document shows.
        QVERIFY(!lr.renderLink(cur, slotsPayload({})));
        QVERIFY(!lr.renderLink(cur, QByteArray("junk")));
        QVERIFY(doc.toPlainText().isEmpty());
    }

    void renderInsertsLinkObject()
    {
        Repo& r = *d_repo;
        Link l(d_plan.getOid(), r.uuid());
        l.d_id = true;
        l.d_panr = true;
        const QByteArray p = l.writeTo();
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        LinkRenderer lr(r.txn.get());
        QVERIFY(lr.renderLink(cur, p));
        // Name and subn are on by default, so with ID and number added the inserted text is ID,
        // number and text in this order.
        QCOMPARE(doc.toPlainText(), QString("ID-7 2.3 Plan"));
        const QTextBlock b = doc.firstBlock();
        bool sawPayload = false;
        // The link may be spread over several fragments if its parts differ in format. Each must
        // be an anchor, and at least one must carry the payload unchanged, because the link is
        // recovered from there.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QVERIFY(f.isAnchor());
            if (f.property(Txt::LinkDataProperty).toByteArray() == p) sawPayload = true;
        }
        QVERIFY(sawPayload);
        // The plain text form leaves the ID out, although the payload asks for it.
        QCOMPARE(LinkRenderer::renderText(r.txn.get(), p), QString("2.3 Plan"));
    }

    // Where compose() shows a placeholder, getTarget() returns a null object, so a caller has to
    // test for it. The wide OID must not lead to "Plan" here either.
    void followTarget()
    {
        Repo& r = *d_repo;
        Udb::Transaction* txn = r.txn.get();
        QCOMPARE(LinkRenderer::getTarget(txn, Link(d_plan.getOid(), r.uuid()).writeTo()), d_plan);
        QVERIFY(LinkRenderer::getTarget(txn, Link(0x100000000ull + d_plan.getOid(), r.uuid()).writeTo()).isNull());
        QVERIFY(LinkRenderer::getTarget(txn, Link(d_plan.getOid(), QUuid::createUuid()).writeTo()).isNull());
        QVERIFY(LinkRenderer::getTarget(txn, Link(999999, r.uuid()).writeTo()).isNull());
        QVERIFY(LinkRenderer::getTarget(txn, QByteArray("junk")).isNull());
    }

    void linkToUrl()
    {
        Repo& r = *d_repo;
        LinkRenderer lr(r.txn.get());
        const QString url = lr.linkToUrl(Link(42, s_uuid).writeTo());
        QCOMPARE(url, QString("xoid://42@01020304-0506-0708-090a-0b0c0d0e0f10"));
        // Bytes that are no link record do not give an empty URL; they take the general form of a
        // binary link, so nothing of them is lost.
        const QByteArray junk("junk");
        QCOMPARE(lr.linkToUrl(junk), Txt::binLinkToUrl(junk));
    }

    void referencedBy()
    {
        Repo r(freshPath());
        Obj o1 = r.outline("First");
        Obj target = Outline::appendItem(o1, "Target");
        QList<Obj> items;
        // The target is number 1 in its outline, so items[i] gets number i + 2: items[0] is 2 and
        // items[8] is 10.
        for (int i = 0; i < 10; i++)
            items.append(Outline::appendItem(o1, QString("item %1").arg(i + 2)));
        Obj o2 = r.outline("Second");
        Obj alias = Outline::appendItem(o2);
        alias.setValueOid(OutlineItem::AttrAlias, target);
        ContentObject(alias).setAltIdent("AL");
        // Refers to the target twice, as an alias and by a link in its text, but must be listed
        // once: the group of "Second" has two rows, not three.
        Obj both = Outline::appendItem(o2);
        both.setValueOid(OutlineItem::AttrAlias, target);
        setText(both, bmlText({payload(target)}));
        setText(items[0], bmlText({payload(target)}));   // number 2
        setText(items[8], htmlText({payload(target)}));  // number 10
        setText(items[1], bmlText({payload(items[0])})); // refers to another item
        r.txn->commit();

        QTreeView view;
        RefByItemMdl* mdl = new RefByItemMdl(&view);
        // Attached before the first setObj(), so that the later resets and refills of the model
        // are checked as well.
        QAbstractItemModelTester tester(mdl, QAbstractItemModelTester::FailureReportingMode::QtTest);
        view.setModel(mdl);
        mdl->setObj(target);
        QCOMPARE(mdl->rowCount(), 2);
        const QModelIndex g0 = mdl->index(0, 0), g1 = mdl->index(1, 0);
        QCOMPARE(mdl->getObject(g0), o2); // descending outline OIDs
        QCOMPARE(mdl->getObject(g1), o1);
        QCOMPARE(g0.data().toString(), QString("Second"));
        QCOMPARE(mdl->rowCount(g0), 2);
        QCOMPARE(mdl->index(0, 0, g0).data().toString(), QString("1: AL Target"));
        // The row shows the text of the alias target although the item has a text of its own.
        QCOMPARE(mdl->index(1, 0, g0).data().toString(), QString("2: Target"));
        QCOMPARE(mdl->rowCount(g1), 2);
        // Rows within a group are expected in the order of their strings, not of their numbers, so
        // "10" comes before "2".
        QCOMPARE(mdl->index(0, 0, g1).data().toString(), "10: " + OutlineItem::getPlainText(items[8]));
        QCOMPARE(mdl->index(1, 0, g1).data().toString(), "2: " + OutlineItem::getPlainText(items[0]));
        QCOMPARE(mdl->getObject(mdl->index(0, 0, g1)), items[8]);
        QCOMPARE(mdl->index(0, 0, g1).data(Qt::ToolTipRole).toString(), OutlineItem::getTextAsString(items[8]));
        QCOMPARE(mdl->index(0, 0, g0).data(Qt::ToolTipRole).toString(), QString("Target"));
        // The test never expands the view itself; filling the model has to leave the groups open.
        QVERIFY(view.isExpanded(g0));
        QCOMPARE(mdl->index(0, 0, g0).data(Qt::DecorationRole).typeId(), int(QMetaType::QIcon));

        QSignalSpy spy(mdl, &RefByItemMdl::sigFollowObject);
        mdl->onRefDblClicked(mdl->index(1, 0, g1));
        // An invalid index stands for the object whose referrers are listed, so the second signal
        // carries the target.
        mdl->onRefDblClicked(QModelIndex());
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[0][0].value<Obj>(), items[0]);
        QCOMPARE(spy[1][0].value<Obj>(), target);

        // Unchanged object: no rebuild; refill() reads again.
        setText(items[0], plainText("no link"));
        // The database is not connected to the model yet, so this commit does not reach the list,
        // and the row count below stays at 2.
        r.txn->commit();
        mdl->setObj(target);
        QCOMPARE(mdl->rowCount(mdl->index(1, 0)), 2);
        mdl->refill();
        // The group index is fetched again after the refill, since g0 and g1 were taken from the
        // earlier contents and may no longer be used.
        QCOMPARE(mdl->rowCount(mdl->index(1, 0)), 1);

        // Committed changes reach the list through the database's notification.
        connect(&r.db, &Udb::Database::notify, mdl, &RefByItemMdl::onDbUpdate);
        setText(items[2], bmlText({payload(target)})); // number 4
        r.txn->commit();
        // Polls, because the model may take up the notification only when the event loop runs. The
        // new row is number 4 and follows "10", again in string order.
        QTRY_COMPARE(mdl->rowCount(mdl->index(1, 0)), 2);
        QCOMPARE(mdl->getObject(mdl->index(1, 0, mdl->index(1, 0))), items[2]);
        // With its reference cleared this item drops out, and the other referrer in "Second" keeps
        // the group alive.
        alias.setValueOid(OutlineItem::AttrAlias, Obj());
        r.txn->commit();
        QTRY_COMPARE(mdl->rowCount(mdl->index(0, 0)), 1);
        // Erasing the listed object empties the model and sets its object to null. The comparisons
        // do not poll, so this has to be done when commit() returns.
        OutlineItem::eraseItem(target);
        r.txn->commit();
        QCOMPARE(mdl->rowCount(), 0);
        QVERIFY(mdl->getObj().isNull());
    }
};

// The view and the text documents need an application object, which this macro creates. The moc
// output is included below because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TestLinks)
#include "tst_links.moc"
