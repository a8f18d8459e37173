// The outline object model: schema set-up, item operations, paragraph numbers, aliases and the
// plain-text form of an outline.
#include "OlnTestRepo.h"
#include <QtTest>
#include <Udb/DatabaseException.h>
#include <Udb/Idx.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

// Each case that needs a repository opens its own Repo on a path from freshPath(), so d_paths is
// the one thing the cases share and no case may count on objects made by another.
class TestOutlineItem : public QObject
{
    Q_OBJECT
    Paths d_paths;
    QString freshPath() { return d_paths.fresh(); }

private slots:
    // QtTest runs this once before the first case. Test mode redirects QStandardPaths to separate
    // locations, so a run does not touch the settings or data of the real user.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The atoms are compared with literal numbers, so renumbering a preset fails here even where
    // the code would still agree with itself. They are stored with the data, and a repository
    // written earlier could no longer be read by the new numbers.
    void schemaAtoms()
    {
        Repo r(freshPath());
        QCOMPARE(OutlineItem::Type, 131082u);
        QCOMPARE(Outline::Type, 131089u);
        QCOMPARE(OutlineItem::AttrIsExpanded, 131083u);
        QCOMPARE(OutlineItem::AttrIsTitle, 131084u);
        QCOMPARE(OutlineItem::AttrIsReadOnly, 131085u);
        QCOMPARE(OutlineItem::AttrHome, 131088u);
        QCOMPARE(OutlineItem::AttrAlias, 131090u);
        QCOMPARE(OutlineItem::AttrHasItems, 16u);
        QCOMPARE(ContentObject::AttrCreatedOn, 131073u);
        QCOMPARE(ContentObject::AttrModifiedOn, 131074u);
        QCOMPARE(ContentObject::AttrText, 131076u);
        QCOMPARE(ContentObject::AttrIdent, 131094u);
        QCOMPARE(ContentObject::AttrAltIdent, 4u);
        QCOMPARE(OutlineItem::AliasIndex, QByteArray("IdxItemAlias"));
        QVERIFY(r.db.findIndex("IdxItemAlias") != 0);
        // The alias index must cover exactly one attribute, and its atom 131090 is the value
        // checked for AttrAlias above. An index over another atom would still be found by name.
        Udb::IndexMeta meta;
        QVERIFY(r.db.getIndexMeta(r.db.findIndex("IdxItemAlias"), meta));
        QCOMPARE(meta.d_kind, quint8(Udb::IndexMeta::Value));
        QCOMPARE(meta.d_items.size(), 1);
        QCOMPARE(meta.d_items[0].d_atom, 131090u);
        // The preset is recorded: the same name with another atom is refused.
        r.db.presetAtom("OlnStart + 1000", 132072);
        QVERIFY_THROWS_EXCEPTION(Udb::DatabaseException, r.db.presetAtom("OlnStart + 1000", 132073));
        QVERIFY(!r.root.isNull());
        // The root has a fixed UUID, so it can be found again without knowing its OID.
        QCOMPARE(r.txn->getObject(OutlineSchema::s_rootUuid), r.root);
    }

    // The set-up must find what an earlier session created: a second root or index would show up
    // here as a changed number.
    void reopenKeepsRootAndIndex()
    {
        const QString path = freshPath();
        // Plain numbers are carried out of the inner scope, because the first Repo and its
        // transaction end there, before the same path is opened again.
        quint32 root = 0, index = 0;
        {
            Repo r(path);
            root = r.root.getOid();
            index = r.db.findIndex("IdxItemAlias");
        }
        Repo r(path);
        QCOMPARE(r.root.getOid(), root);
        QCOMPARE(r.db.findIndex("IdxItemAlias"), index);
    }

    void createItemSetsHomeAndHasItems()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        QVERIFY(!oln.hasValue(OutlineItem::AttrHasItems));
        Obj a = OutlineItem::createItem(oln);
        Obj b = OutlineItem::createItem(oln);
        Obj c = OutlineItem::createItem(oln, b); // before b
        Obj a1 = OutlineItem::createItem(a);
        r.txn->commit();
        QCOMPARE(oln.getValue(OutlineItem::AttrHasItems).getType(), DataCell::TypeTrue);
        QCOMPARE(OutlineItem::getHome(a), oln);
        // a1 was created below a, yet its home is the outline and not its direct owner. The home
        // names the outline at any depth.
        QCOMPARE(OutlineItem::getHome(a1), oln);
        QCOMPARE(OutlineItem::getSubItems(oln), (QList<Obj>{a, c, b}));
        QCOMPARE(a1.getParent(), a);
        QVERIFY(ContentObject(a).getCreatedOn().isValid());
        // Four items are a, c, b and the nested a1; the outline itself is not counted.
        QCOMPARE(Outline::countItems(oln), 4);

        OutlineItem::eraseItem(a);
        OutlineItem::eraseItem(b);
        // With a and b erased, c is still there, so the flag has to survive this first update. It
        // may go only after c is erased too.
        OutlineItem::updateHasItems(oln);
        QVERIFY(oln.hasValue(OutlineItem::AttrHasItems));
        OutlineItem::eraseItem(c);
        OutlineItem::updateHasItems(oln);
        r.txn->commit();
        // The empty state is a missing value, not a stored false, which is also how a new outline
        // starts.
        QVERIFY(!oln.hasValue(OutlineItem::AttrHasItems));
        QVERIFY(a1.isNull(true)); // erased with its owner
    }

    // An imported item starts without an owner, so its home can come only from the OID passed in.
    // Passing 0 leaves the home attribute unset instead of storing a null reference.
    void importedItem()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj i = OutlineItem::createImportedItem(r.txn.get(), oln.getOid());
        QVERIFY(i.getParent().isNull());
        QCOMPARE(OutlineItem::getHome(i), oln);
        QVERIFY(OutlineItem::isExpanded(i));
        Obj j = OutlineItem::createImportedItem(r.txn.get(), 0);
        QVERIFY(!j.hasValue(OutlineItem::AttrHome));
    }

    // The readers check the type of the cell as well as its value. A UInt8 of 1 is not a true, and
    // a UInt32 holding the right OID is not a reference.
    void boolAndOidReads()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj i = OutlineItem::createItem(oln);
        DataCell c;
        c.setBool(false);
        i.setValue(OutlineItem::AttrIsTitle, c);
        QVERIFY(!OutlineItem::isTitle(i));
        c.setUInt8(1);
        i.setValue(OutlineItem::AttrIsTitle, c);
        QVERIFY(!OutlineItem::isTitle(i));
        c.setBool(true);
        i.setValue(OutlineItem::AttrIsTitle, c);
        QVERIFY(OutlineItem::isTitle(i));
        c.setUInt32(oln.getOid());
        i.setValue(OutlineItem::AttrHome, c);
        QVERIFY(OutlineItem::getHome(i).isNull());
        // An OID above 32 bits names no object of a handle.
        c.setOid(0x100000000ull + oln.getOid());
        i.setValue(OutlineItem::AttrHome, c);
        QVERIFY(OutlineItem::getHome(i).isNull());
        // The low 32 bits are the OID of i itself, so a reader that cut the value to 32 bits would
        // report i as its own alias target.
        c.setOid(0x100000000ull + i.getOid());
        i.setValue(OutlineItem::AttrAlias, c);
        QVERIFY(OutlineItem::getAlias(i).isNull());
        // Cut to 32 bits, 0x100000005 would become 5, the OID that the next line accepts.
        QVERIFY(OutlineItem::objectOf(r.txn.get(), 0x100000005ull).isNull());
        QCOMPARE(OutlineItem::objectOf(r.txn.get(), 5).getOid(), 5u);
    }

    // The object passed in keeps its own home and just its descendants change: a stays in o1 while
    // a1, a11 and a2 go to o2. A caller moving an item between outlines must set the home of the
    // top item separately.
    void setHomeRecursive()
    {
        Repo r(freshPath());
        Obj o1 = r.outline("O1");
        Obj o2 = r.outline("O2");
        Obj a = OutlineItem::createItem(o1);
        Obj a1 = OutlineItem::createItem(a);
        Obj a11 = OutlineItem::createItem(a1);
        Obj a2 = OutlineItem::createItem(a);
        OutlineItem::setHomeRecursive(a, o2);
        QCOMPARE(OutlineItem::getHome(a), o1);
        QCOMPARE(OutlineItem::getHome(a1), o2);
        QCOMPARE(OutlineItem::getHome(a11), o2);
        QCOMPARE(OutlineItem::getHome(a2), o2);
    }

    // A number is built from the position among the item siblings at each level, counted from 1
    // and joined with dots. Objects of another type take no number and do not shift the items
    // behind them.
    void paragraphNumbers()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj i1 = OutlineItem::createItem(oln);
        oln.createAggregate(0); // not an item: not counted
        Obj i2 = OutlineItem::createItem(oln);
        Obj i21 = OutlineItem::createItem(i2);
        // This object lies between i21 and i22, so i22 is the third sub-object of i2 but still has
        // to be 2.2.
        Obj other = i2.createAggregate(4711);
        Obj i22 = OutlineItem::createItem(i2);
        Obj i221 = OutlineItem::createItem(i22);
        QList<Obj> many;
        for (int k = 0; k < 10; k++)
            many.append(OutlineItem::createItem(oln));
        QCOMPARE(OutlineItem::getParagraphNumber(i1), QString("1"));
        QCOMPARE(OutlineItem::getParagraphNumber(i2), QString("2"));
        QCOMPARE(OutlineItem::getParagraphNumber(i21), QString("2.1"));
        QCOMPARE(OutlineItem::getParagraphNumber(i22), QString("2.2"));
        QCOMPARE(OutlineItem::getParagraphNumber(i221), QString("2.2.1"));
        // i1, i2 and the ten new items make 12. Counting the aggregate made after i1 would give
        // 13.
        QCOMPARE(OutlineItem::getParagraphNumber(many.last()), QString("12"));
        QCOMPARE(OutlineItem::getParagraphNumber(other), QString());
        QCOMPARE(OutlineItem::getParagraphNumber(oln), QString());
        // An item without owner counts as the first.
        Obj loose = OutlineItem::createImportedItem(r.txn.get(), oln.getOid());
        QCOMPARE(OutlineItem::getParagraphNumber(loose), QString("1"));
    }

    void identsAndAliases()
    {
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj target = Outline::appendItem(oln, "Target");
        target.setString(ContentObject::AttrIdent, "T-1");
        Obj alias = OutlineItem::createItem(oln);
        alias.setValueOid(OutlineItem::AttrAlias, target);
        Obj alias2 = OutlineItem::createItem(oln);
        alias2.setValueOid(OutlineItem::AttrAlias, target);
        r.txn->commit();
        QCOMPARE(OutlineItem::getAlias(alias), target);
        QCOMPARE(OutlineItem::getIdentOrAlias(alias), QString("T-1"));
        // Unlike getIdentOrAlias(), this call does not follow the alias. The alias has no ident of
        // its own, so the result is empty although the target has T-1.
        QCOMPARE(OutlineItem::getAltIdentOrIdent(alias), QString());
        ContentObject(target).setAltIdent("Custom");
        // The alternative ident takes precedence over T-1, which is still set.
        QCOMPARE(OutlineItem::getAltIdentOrIdent(target), QString("Custom"));
        QCOMPARE(OutlineItem::getAliases(target), (QList<Obj>{alias, alias2}));
        // The lookup goes from a target to its aliases; being an alias does not make an item a
        // target.
        QVERIFY(OutlineItem::getAliases(alias).isEmpty());

        // The alias whose target was erased stays; getAlias gives null, the index forgets it.
        OutlineItem::eraseItem(target);
        r.txn->commit();
        QVERIFY(OutlineItem::getAlias(alias).isNull());
        QVERIFY(!alias.isNull(true));
        QCOMPARE(OutlineItem::getIdentOrAlias(alias), QString());
    }

    // HTML is returned with its tags, whereas BML is reduced to its characters. The kind number
    // selects the cell type written in textAsString().
    void textAsString_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utf8") << 0 << "plain text";
        QTest::newRow("html") << 1 << "<b>bold</b>";
        QTest::newRow("bml") << 2 << "see link ";
    }

    void textAsString()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        Repo r(freshPath());
        Obj oln = r.outline("O");
        Obj i = OutlineItem::createItem(oln);
        DataCell c;
        if (kind == 0)
            c.setString("plain text");
        else if (kind == 1)
            c.setHtml("<b>bold</b>");
        else
            c = bmlText({payload(oln)});
        i.setValue(ContentObject::AttrText, c);
        QCOMPARE(OutlineItem::getTextAsString(i), expected);
    }

    void outlineToText()
    {
        Repo r(freshPath());
        Obj oln = r.outline("Doc");
        Obj a = Outline::appendItem(oln, "  first   item ");
        Obj a1 = Outline::appendItem(a);
        DataCell h;
        h.setHtml("<p>html <b>text</b></p>");
        a1.setValue(ContentObject::AttrText, h);
        // An object that is not an item adds no line, even when it has a text.
        a.createAggregate(4711).setString(ContentObject::AttrText, "skipped");
        Obj b = OutlineItem::createItem(oln);
        b.setValueOid(OutlineItem::AttrAlias, a);
        // Each level adds one tab and blanks are trimmed and collapsed, so "  first   item " gives
        // "first item". HTML loses its tags here. The alias b prints the text of a but not a1
        // below it, which is why "html text" appears once.
        QCOMPARE(OutlineItem::outlineToText(oln), QString("Doc\n\tfirst item\n\t\thtml text\n\tfirst item\n"));
        // Depth is counted from the object passed in, so a1 starts without a tab here although it
        // had two above.
        QCOMPARE(OutlineItem::outlineToText(a1), QString("html text\n"));
    }

    // The links are written straight into the fields, past the object layer, to make two rings: a,
    // b, a among the siblings, and a, a1, a between owner and sub-object. Every walk over the tree
    // has to end by noticing objects it has already met.
    void damagedLinksDoNotLoop()
    {
        Repo r(freshPath());
        Obj oln = r.outline("Doc");
        Obj a = Outline::appendItem(oln, "a");
        Obj a1 = Outline::appendItem(a, "a1");
        Obj b = Outline::appendItem(oln, "b");
        r.txn->commit();
        // b's next sibling is a again, and a1's first sub-object is its own owner a
        DataCell c;
        c.setOid(a.getOid());
        r.txn->setField(b.getOid(), Obj::AttrNextObj, c);
        r.txn->setField(a1.getOid(), Obj::AttrFirstObj, c);
        QCOMPARE(OutlineItem::getSubItems(oln), (QList<Obj>{a, b}));
        QCOMPARE(OutlineItem::getParagraphNumber(b), QString("2"));
        // a, a1 and b are counted once each, although both rings lead back to a.
        QCOMPARE(Outline::countItems(oln), 3);
        const QString text = OutlineItem::outlineToText(oln);
        // Four line ends stand for Doc, a, a1 and b; a second visit to a would add more.
        QVERIFY2(text.startsWith("Doc\n\ta\n\t\ta1\n") && text.count('\n') == 4, qPrintable(text));
        Obj other = r.outline("Other");
        OutlineItem::setHomeRecursive(oln, other);
        QCOMPARE(OutlineItem::getHome(b), other);
        // The rollback drops the damaged links, so they never reach the stored repository.
        r.txn->rollback();
    }

    void outlinesOfRoot()
    {
        Repo r(freshPath());
        Obj o1 = r.outline("A");
        Obj o2 = r.outline("B");
        r.txn->commit();
        QCOMPARE(OutlineSchema::getOutlines(r.root), (QList<Obj>{o1, o2}));
        QVERIFY(Outline::isOutline(o1));
        // The title of an outline is its ordinary text attribute, so the readers for item text
        // work on it too.
        QCOMPARE(ContentObject(o2).getText(), QString("B"));
    }
};

QTEST_MAIN(TestOutlineItem)
#include "tst_outlineitem.moc"
