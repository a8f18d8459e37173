// The outline tree models: roles and variant types, lazy loading, the reaction to committed
// changes, edits and expansion through setData, dragging, dropping and inserting converted content.
// Every model is watched by QAbstractItemModelTester.
#include "OlnTestRepo.h"
#include <Oln2/OutlineMdl.h>
#include <Oln2/OutlineUdbMdl.h>
#include <Oln2/OutlineUdbStream.h>
#include <Oln2/TypeRegistry.h>
#include <QAbstractItemModelTester>
#include <QIcon>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>
#include <Stream/DataWriter.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// A fixed tree built through the protected node operations of the base model.
class FixedMdl : public OutlineMdl
{
public:
    // A node answers DisplayRole alone. The number, level, OID and read-only roles tested in
    // baseModel() must therefore be worked out by the base class from the tree position, getId()
    // and isReadOnly().
    struct Node : Slot
    {
        quint64 id;
        QString text;
        Node(quint64 i, const QString& t) : id(i), text(t) {}
        quint64 getId() const override { return id; }
        bool isReadOnly() const override { return id == 3; }
        QVariant getData(int role) const override { return role == Qt::DisplayRole ? QVariant(text) : QVariant(); }
    };
    // The first slot is added without a parent and becomes the root, so it must exist before
    // getRoot() is used. Node 4 is added last but at position 0, which makes the children of a
    // "a0", "a1" and puts node 3 in row 1.
    FixedMdl()
    {
        addSlot(new Slot());
        Node* a = new Node(1, "a");
        addSlot(a, getRoot());
        addSlot(new Node(2, "b"), getRoot());
        addSlot(new Node(3, "a1"), a);
        addSlot(new Node(4, "a0"), a, 0);
    }
    // The index is taken while the node is still in the tree, and the removal lies between the
    // begin and end calls that Qt demands. The id must exist, since an invalid index would
    // announce row -1.
    void drop(quint64 id)
    {
        const QModelIndex i = getIndex(id);
        beginRemoveRows(i.parent(), i.row(), i.row());
        removeSlot(findSlot(id));
        endRemoveRows();
    }
};

// Reads the stored string of the object itself. For an alias this is its own text and not that of
// its target, unlike the display text of the model.
QString text(const Obj& o)
{
    return o.getString(ContentObject::AttrText);
}

// Gives the order in the repository, for comparison with rowTexts(), which gives the order in the
// model. A change is right only when both agree.
QStringList subTexts(const Obj& o)
{
    QStringList res;
    for (const Obj& i : OutlineItem::getSubItems(o))
        res.append(text(i));
    return res;
}

// Sees just the rows loaded so far and fetches nothing. Rich text arrives as a Html or Bml
// variant, which toString() does not turn into text, so this suits plain string items.
QStringList rowTexts(const OutlineUdbMdl& m, const QModelIndex& parent = QModelIndex())
{
    QStringList res;
    for (int r = 0; r < m.rowCount(parent); r++)
        res.append(m.index(r, 0, parent).data().toString());
    return res;
}

// A null "before" appends the item. Nothing is committed here, so a model hears of the item only
// after the caller commits.
Obj addItem(const Obj& parent, const QString& t, const Obj& before = Obj())
{
    Obj i = OutlineItem::createItem(parent, before);
    i.setString(ContentObject::AttrText, t);
    return i;
}

// An outline "O" with n top-level items "0" .. "n-1".
Obj makeOutline(Repo& r, int n)
{
    Obj oln = r.outline("O");
    for (int k = 0; k < n; k++)
        addItem(oln, QString::number(k));
    // Committing here settles the start state, so later notifications concern just the changes a
    // case makes itself.
    r.txn->commit();
    return oln;
}

// A model showing the outline, with its first batch of top-level rows loaded.
struct Shown
{
    OutlineUdbMdl m;
    explicit Shown(const Obj& oln)
    {
        // Setting the outline loads no rows, so without the fetch that follows a case would start
        // with a row count of 0. One fetch brings at most 50 rows.
        m.setOutline(oln);
        m.fetchMore(QModelIndex());
    }
};

} // namespace

// Where a case uses a repository, it is declared before the model, so the model is destroyed while
// its database and transaction still exist. Keep that order when adding cases. Most checks compare
// both sides: the rows of the model and the objects stored below the outline.
class TestOutlineMdl : public QObject
{
    Q_OBJECT
    Paths d_paths;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The roles are pinned as literal numbers and run without a gap from 33 to 40; baseModel()
    // uses 41 as a role that nobody answers.
    void rolesAndVariantTypes()
    {
        QCOMPARE(int(OutlineMdl::OidRole), 33);
        QCOMPARE(int(OutlineMdl::LevelRole), 34);
        QCOMPARE(int(OutlineMdl::TitleRole), 35);
        QCOMPARE(int(OutlineMdl::NumberRole), 36);
        QCOMPARE(int(OutlineMdl::ExpandedRole), 37);
        QCOMPARE(int(OutlineMdl::ReadOnlyRole), 38);
        QCOMPARE(int(OutlineMdl::AliasRole), 39);
        QCOMPARE(int(OutlineMdl::IdentRole), 40);
        // QMetaType::fromName() finds a type only once it is registered, so a model is built
        // before the two names are looked up.
        FixedMdl m;
        QCOMPARE(QMetaType::fromName("Oln::OutlineMdl::Html"), QMetaType::fromType<OutlineMdl::Html>());
        QCOMPARE(QMetaType::fromName("Oln::OutlineMdl::Bml"), QMetaType::fromType<OutlineMdl::Bml>());
    }

    void baseModel()
    {
        FixedMdl m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(m.rowCount(), 2);
        const QModelIndex a = m.index(0, 0);
        QCOMPARE(m.rowCount(a), 2);
        const QModelIndex a1 = m.index(1, 0, a);
        QCOMPARE(a1.data().toString(), QString("a1"));
        // a is the first top-level node and a1 the second below it, which gives "1.2". Top-level
        // nodes are level 1, so a1 is level 2.
        QCOMPARE(a1.data(OutlineMdl::NumberRole).toString(), QString("1.2"));
        QCOMPARE(a1.data(OutlineMdl::LevelRole).toInt(), 2);
        QCOMPARE(a1.data(OutlineMdl::OidRole).toULongLong(), 3ull);
        QCOMPARE(a1.data(OutlineMdl::ReadOnlyRole).toBool(), true);
        QCOMPARE(m.index(0, 0, a).data(OutlineMdl::ReadOnlyRole).toBool(), false);
        QCOMPARE(m.index(1, 0).data(OutlineMdl::NumberRole).toString(), QString("2"));
        QCOMPARE(m.getIndex(3), a1);
        // An id of 0 is treated like an unknown one: the result is an invalid index.
        QVERIFY(!m.getIndex(0).isValid());
        QVERIFY(!m.getIndex(99).isValid());
        QVERIFY(!m.data(QModelIndex(), Qt::DisplayRole).isValid());
        QCOMPARE(m.data(QModelIndex(), OutlineMdl::ReadOnlyRole).toBool(), false);
        QVERIFY(!a1.data(41).isValid());
        m.drop(1);
        // Only b is left at the top; a0 and a1 went together with a.
        QCOMPARE(m.rowCount(), 1);
        QVERIFY(!m.getIndex(3).isValid()); // the subtree left the lookup
    }

    // Rows come in batches of 50, so 120 items need three fetches: 50, 100, then the remaining 20.
    // After the last one canFetchMore() must turn false, or a view would go on asking.
    void lazyLoading()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 120);
        OutlineUdbMdl m;
        m.setOutline(oln);
        QCOMPARE(m.rowCount(), 0);
        QVERIFY(m.canFetchMore(QModelIndex()));
        m.fetchMore(QModelIndex());
        QCOMPARE(m.rowCount(), 50);
        m.fetchMore(QModelIndex());
        QCOMPARE(m.rowCount(), 100);
        m.fetchMore(QModelIndex());
        QCOMPARE(m.rowCount(), 120);
        QVERIFY(!m.canFetchMore(QModelIndex()));
        QCOMPARE(m.index(119, 0).data().toString(), QString("119"));
        QCOMPARE(m.index(119, 0).data(OutlineMdl::NumberRole).toString(), QString("120"));
        // The tester calls fetchMore() in its own checks, so it is attached only after the counts
        // at 0, 50 and 100 rows have been taken.
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // A sub-object that is no item gets no row, so row numbers and positions among the sub-objects
    // differ: "b" is the third sub-object but row 1.
    void objectsOfOtherTypesAreSkipped()
    {
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        addItem(oln, "a");
        oln.createAggregate(77);
        addItem(oln, "b");
        r.txn->commit();
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rowTexts(m), (QStringList{"a", "b"}));
        QVERIFY(!m.hasChildren(m.index(0, 0)));
    }

    void dataOfItems()
    {
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        Obj plain = addItem(oln, "plain");
        Obj bml = OutlineItem::createItem(oln);
        setText(bml, bmlText({}, "rich"));
        Obj html = OutlineItem::createItem(oln);
        setText(html, htmlText({}));
        Obj alias = OutlineItem::createItem(oln);
        alias.setValueOid(OutlineItem::AttrAlias, plain);
        plain.setString(ContentObject::AttrAltIdent, "C-1");
        DataCell t;
        t.setBool(true);
        html.setValue(OutlineItem::AttrIsTitle, t);
        r.txn->commit();
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QCOMPARE(m.index(0, 0).data(Qt::EditRole).toString(), QString("plain"));
        // The type of the variant follows the type of the stored cell, which lets a reader tell
        // rich text from a plain string without looking into it.
        QCOMPARE(m.index(1, 0).data().userType(), qMetaTypeId<OutlineMdl::Bml>());
        QCOMPARE(m.index(1, 0).data().value<OutlineMdl::Bml>().d_bml, bml.getValue(ContentObject::AttrText).getBml());
        QCOMPARE(m.index(2, 0).data().userType(), qMetaTypeId<OutlineMdl::Html>());
        QVERIFY(m.index(2, 0).data(OutlineMdl::TitleRole).toBool());
        QVERIFY(!m.index(0, 0).data(OutlineMdl::TitleRole).toBool());
        // Row 3 is the alias. It has no text or ident of its own, so both "plain" and "C-1" are
        // read from the target.
        QCOMPARE(m.index(3, 0).data().toString(), QString("plain"));
        QVERIFY(m.index(3, 0).data(OutlineMdl::AliasRole).toBool());
        QCOMPARE(m.index(3, 0).data(OutlineMdl::IdentRole).toString(), QString("C-1"));
        QCOMPARE(m.index(0, 0).data(OutlineMdl::OidRole).toULongLong(), quint64(plain.getOid()));
        QCOMPARE(m.getItem(m.index(1, 0)), bml);
        // The invalid index stands for the outline itself, the owner of the top-level rows. A row
        // past the end, such as 9 of 4, gives a null object instead.
        QCOMPARE(m.getItem(QModelIndex()), oln);
        QVERIFY(m.getItem(9, QModelIndex()).isNull());
    }

    // Changes committed through another transaction of the same database reach the tree.
    void insertsElsewhere()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 3);
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Udb::Transaction other(&r.db);
        // Handles belong to a transaction, so the outline is looked up again by OID before it is
        // changed through the second one.
        Obj oln2 = other.getObject(oln.getOid());
        // The list is taken before any insertion, so items[1] is still "1" after new siblings have
        // been added.
        const QList<Obj> items = OutlineItem::getSubItems(oln2);
        addItem(oln2, "x", items[1]);
        addItem(oln2, "end");
        addItem(oln2, "first", items[0]);
        other.commit();
        // One commit delivers three insertions, and each row has to be placed by its neighbours:
        // "x" goes before "1", "end" to the back, and "first" before "0", which shifts all the
        // others by one.
        QCOMPARE(rowTexts(m), (QStringList{"first", "0", "x", "1", "2", "end"}));
        // A sub-item of a collapsed item whose children are not loaded: its batch is loaded.
        addItem(items[2], "sub");
        other.commit();
        // "2" has moved from row 2 to row 4 through the insertions before it.
        QCOMPARE(rowTexts(m, m.index(4, 0)), QStringList{"sub"});
    }

    void insertBehindUnloadedRows()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 60);
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QCOMPARE(m.rowCount(), 50);
        const QList<Obj> items = OutlineItem::getSubItems(oln);
        addItem(oln, "late", items[55]); // before a row that is not loaded
        addItem(oln, "end");             // appended to a parent not fully loaded
        r.txn->commit();
        // Both new items belong behind the 50 loaded rows, so no row may be announced yet. Adding
        // one now would put it next to the wrong neighbour.
        QCOMPARE(m.rowCount(), 50);
        m.fetchMore(QModelIndex());
        // The second batch holds the 10 remaining old items plus "late" and "end", so 50 becomes
        // 62.
        QCOMPARE(m.rowCount(), 62);
        QStringList expected;
        for (int k = 0; k < 60; k++) {
            if (k == 55) expected << "late";
            expected << QString::number(k);
        }
        expected << "end";
        QCOMPARE(rowTexts(m), expected);
        // Attached at the end, because the tester fetches rows itself and would spoil the check
        // that the count stays at 50.
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void eraseAndMoveElsewhere()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 4);
        const QList<Obj> items = OutlineItem::getSubItems(oln);
        addItem(items[0], "0.a");
        r.txn->commit();
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The sub-item is loaded first, so that erasing its owner has to clear a loaded subtree as
        // well as one row.
        m.fetchMore(m.index(0, 0));
        QCOMPARE(m.rowCount(m.index(0, 0)), 1);
        QVERIFY(m.getIndex(OutlineItem::getSubItems(items[0])[0].getOid()).isValid());
        OutlineItem::eraseItem(items[0]);
        r.txn->commit();
        QCOMPARE(rowTexts(m), (QStringList{"1", "2", "3"}));
        QVERIFY(!m.getIndex(items[0].getOid()).isValid());
        // The list is const, so a copy of the handle makes the call; it refers to the same object.
        // Moving "3" before "1" turns 1, 2, 3 into 3, 1, 2.
        Obj(items[3]).aggregateTo(oln, items[1]);
        r.txn->commit();
        QCOMPARE(rowTexts(m), (QStringList{"3", "1", "2"}));
        // Without a "before" the item goes to the end of its new owner. "1" leaves the top level
        // and "2" becomes row 1, where the moved item is shown although the case never fetched
        // below it.
        Obj(items[1]).aggregateTo(items[2]);
        r.txn->commit();
        QCOMPARE(rowTexts(m), (QStringList{"3", "2"}));
        QCOMPARE(rowTexts(m, m.index(1, 0)), QStringList{"1"});
    }

    void textChangedElsewhere()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 2);
        Obj target = OutlineItem::getSubItems(oln)[1];
        Obj alias = OutlineItem::createItem(oln);
        alias.setValueOid(OutlineItem::AttrAlias, target);
        r.txn->commit();
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        // The spy is created after the rows were loaded, so it records just the signals caused by
        // the change.
        QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);
        Udb::Transaction other(&r.db);
        other.getObject(target.getOid()).setString(ContentObject::AttrText, "new");
        other.commit();
        QCOMPARE(m.index(1, 0).data().toString(), QString("new"));
        // Row 2 is the alias. Its own object did not change, but it shows the text of the target,
        // so a change to the target must also repaint every loaded alias of it.
        QCOMPARE(m.index(2, 0).data().toString(), QString("new"));
        QList<int> rows;
        for (const auto& args : spy)
            rows.append(args[0].toModelIndex().row());
        QVERIFY(rows.contains(1));
        QVERIFY(rows.contains(2));
    }

    // Erasing the shown outline has to leave an empty model and not one with rows for erased
    // objects. A model without an outline also counts as read-only, so it takes no edits.
    void outlineErasedOrClosed()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 2);
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        oln.erase();
        r.txn->commit();
        QVERIFY(m.getOutline().isNull());
        QCOMPARE(m.rowCount(), 0);
        QVERIFY(m.isReadOnly());
    }

    // The type of the value handed to setData() decides the type of the stored cell: QString gives
    // a string, Html an HTML cell and Bml a BML cell.
    void editReachesRepository_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("cellType");
        QTest::newRow("string") << QVariant(QString("typed text")) << int(DataCell::TypeString);
        QTest::newRow("html") << QVariant::fromValue(OutlineMdl::Html{"<p>typed text</p>"}) << int(DataCell::TypeHtml);
        QTest::newRow("bml") << QVariant::fromValue(OutlineMdl::Bml{bmlText({}, "typed text").getBml()})
                             << int(DataCell::TypeBml);
    }

    // The edit is checked after closing and opening the repository again. The case commits nothing
    // after makeOutline(), so setData() has to commit by itself for the text to be found.
    void editReachesRepository()
    {
        QFETCH(QVariant, value);
        QFETCH(int, cellType);
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        {
            Repo r(path);
            Obj oln = makeOutline(r, 2);
            Shown sh(oln);
            OutlineUdbMdl& m = sh.m;
            QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
            oid = m.getItem(m.index(1, 0)).getOid();
            QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);
            QVERIFY(m.setData(m.index(1, 0), value, Qt::EditRole));
            QVERIFY(!spy.isEmpty());
        }
        Repo r(path);
        Obj item = r.txn->getObject(oid);
        QCOMPARE(int(item.getValue(ContentObject::AttrText).getType()), cellType);
        // The HTML row is returned with its tags, so the text is searched for instead of compared
        // as a whole.
        QVERIFY(OutlineItem::getTextAsString(item).contains("typed text"));
        QVERIFY(item.getValue(ContentObject::AttrModifiedOn).getType() == DataCell::TypeDateTime);
    }

    // An edit through the model must also keep the back references. The new text of item 0 holds a
    // link to item 1, so item 1 has to list item 0 as a referrer, counted once.
    void editBackRefs()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 2);
        const QList<Obj> items = OutlineItem::getSubItems(oln);
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QVERIFY(m.setData(m.index(0, 0), QVariant::fromValue(OutlineMdl::Bml{bmlText({payload(items[1])}).getBml()})));
        QCOMPARE(OutlineItem::getBackRefCount(r.txn.get(), items[1].getOid(), items[0].getOid()), 1);
        QCOMPARE(OutlineItem::getReferrers(items[1]), QList<Obj>{items[0]});
    }

    // The result of setData() differs by case. The invalid index, a locked item, an unsupported
    // role and a locked outline give false, while an edit of an alias gives true although nothing
    // is stored.
    void editRefused()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 2);
        Obj target = OutlineItem::getSubItems(oln)[0];
        Obj locked = OutlineItem::getSubItems(oln)[1];
        DataCell t;
        t.setBool(true);
        locked.setValue(OutlineItem::AttrIsReadOnly, t);
        Obj alias = OutlineItem::createItem(oln);
        alias.setValueOid(OutlineItem::AttrAlias, target);
        r.txn->commit();
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        // The invalid index never renames the outline.
        QVERIFY(!m.setData(QModelIndex(), QString("renamed")));
        QCOMPARE(text(oln), QString("O"));
        QVERIFY(!m.setData(m.index(1, 0), QString("changed")));
        QCOMPARE(text(locked), QString("1"));
        // An alias keeps its target and its own (empty) text.
        QVERIFY(m.setData(m.index(2, 0), QString("changed")));
        QCOMPARE(text(target), QString("0"));
        QVERIFY(!alias.hasValue(ContentObject::AttrText));
        QVERIFY(!m.setData(m.index(0, 0), QString("x"), Qt::ToolTipRole));
        // A locked outline takes no edits at all.
        oln.setValue(OutlineItem::AttrIsReadOnly, t);
        r.txn->commit();
        // The flag was set after the model was opened, so the model has to follow the stored value
        // and not the one it met in setOutline().
        QVERIFY(m.isReadOnly());
        QVERIFY(!m.setData(m.index(0, 0), QString("changed")));
        QCOMPARE(text(target), QString("0"));
        QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsDragEnabled));
    }

    void expansionAndSizeHint()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 2);
        Obj top = OutlineItem::getSubItems(oln)[0];
        Obj sub = addItem(top, "sub");
        Obj deep = addItem(sub, "deep");
        r.txn->commit();
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QVERIFY(m.hasChildren(m.index(0, 0)));
        QVERIFY(m.canFetchMore(m.index(0, 0)));
        // The expansion state is an attribute of the item, so it is written to the repository and
        // not just kept in the view.
        QVERIFY(m.setData(m.index(0, 0), true, OutlineMdl::ExpandedRole));
        QVERIFY(OutlineItem::isExpanded(top));
        QVERIFY(m.index(0, 0).data(OutlineMdl::ExpandedRole).toBool());
        // Fetching on the way down to an item in a collapsed branch.
        const QModelIndex di = m.getIndex(deep.getOid(), true);
        QVERIFY(di.isValid());
        QCOMPARE(m.getItem(di), deep);
        QCOMPARE(di.data(OutlineMdl::NumberRole).toString(), QString("1.1.1"));
        QVERIFY(m.setData(m.index(0, 0), false, OutlineMdl::ExpandedRole));
        QVERIFY(!OutlineItem::isExpanded(top));
        // Collapsing unloads the children and takes them out of the lookup. hasChildren() must
        // still be true, as the view needs it to offer expanding the item again.
        QCOMPARE(m.rowCount(m.index(0, 0)), 0);
        QVERIFY(!m.getIndex(sub.getOid()).isValid());
        QVERIFY(m.hasChildren(m.index(0, 0)));
        QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);
        QVERIFY(m.setData(m.index(1, 0), QVariant(), Qt::SizeHintRole));
        // Setting a size hint has one effect that is checked here: a single dataChanged for that
        // row, which makes a view ask for the size again.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].toModelIndex(), m.index(1, 0));
        // An item outside the outline is not found.
        Obj elsewhere = addItem(r.outline("P"), "p");
        r.txn->commit();
        // Even when fetching is allowed, the search stays within the shown outline.
        QVERIFY(!m.getIndex(elsewhere.getOid(), true).isValid());
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void dragPayloads()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 3);
        const QList<Obj> items = OutlineItem::getSubItems(oln);
        addItem(items[0], "0.a");
        Obj(items[2]).setString(ContentObject::AttrAltIdent, "ID2");
        r.txn->commit();
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        m.fetchMore(m.index(0, 0));
        QVERIFY(m.mimeTypes().contains("application/udb/object-refs"));
        QVERIFY(m.mimeTypes().contains("application/knotweave/items"));
        // Another parent than the first's is left out; the order is the tree's.
        std::unique_ptr<QMimeData> mime(m.mimeData({m.index(2, 0), m.index(0, 0, m.index(0, 0)), m.index(0, 0)}));
        QVERIFY(mime);
        // The indexes were passed with row 2 first, yet the references come in tree order.
        QCOMPARE(Obj::readObjectRefs(mime.get(), r.txn.get()), (QList<Obj>{items[0], items[2]}));
        // "0.a" was left out as a dragged item of its own, but it still appears in the text
        // because it belongs to the subtree of "0".
        QCOMPARE(mime->text(), QString("0\n\t0.a\n2\n"));
        QCOMPARE(mime->urls().size(), 2);
        QCOMPARE(mime->urls()[1].scheme(), QString("xoid"));
        // Only the third item has an alternative ident, so only its link carries an id part.
        QVERIFY(mime->urls()[1].query().contains("id=ID2"));
        QVERIFY(!mime->urls()[0].query().contains("id="));
        QVERIFY(mime->urls()[0].query().contains("txt=0"));
        // The type part is missing because no type is registered at this point;
        // typeRegistryGivesIconAndUrlType() covers the other case.
        QVERIFY(!mime->urls()[0].query().contains("ty="));
        QVERIFY(mime->hasFormat("application/knotweave/items"));
        // Copying the payload duplicates both items with the sub-item.
        QVERIFY(m.dropMimeData(mime.get(), Qt::CopyAction, -1, 0, QModelIndex()));
        // Row -1 appends, so the copies follow the untouched originals.
        QCOMPARE(subTexts(oln), (QStringList{"0", "1", "2", "0", "2"}));
        QCOMPARE(subTexts(OutlineItem::getSubItems(oln)[3]), QStringList{"0.a"});
        QCOMPARE(rowTexts(m), (QStringList{"0", "1", "2", "0", "2"}));
    }

    // The dragged rows and the drop row are counted before the move. A row of -1 means a drop on
    // the parent itself, which puts the items at the end.
    void dropMove_data()
    {
        QTest::addColumn<QList<int>>("dragged");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("to front") << QList<int>{2, 3} << 0 << QStringList{"2", "3", "0", "1", "4"};
        QTest::newRow("to end") << QList<int>{0} << -1 << QStringList{"1", "2", "3", "4", "0"};
        // "before" is a dragged item: the place is behind the dragged run.
        QTest::newRow("onto itself") << QList<int>{1, 2} << 1 << QStringList{"0", "1", "2", "3", "4"};
        // Row 2 is dragged itself and cannot serve as the place, so the next item that stays, "3",
        // is used. Taking out 0 and 2 leaves 1, 3, 4, and inserting them before 3 gives 1, 0, 2,
        // 3, 4.
        QTest::newRow("before a dragged one") << QList<int>{0, 2} << 2 << QStringList{"1", "0", "2", "3", "4"};
    }

    void dropMove()
    {
        QFETCH(QList<int>, dragged);
        QFETCH(int, row);
        QFETCH(QStringList, expected);
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 5);
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QModelIndexList idx;
        for (int d : dragged)
            idx.append(m.index(d, 0));
        std::unique_ptr<QMimeData> mime(m.mimeData(idx));
        // The drop must report success even for "onto itself", where the order stays as it was.
        QVERIFY(m.dropMimeData(mime.get(), Qt::MoveAction, row, 0, QModelIndex()));
        QCOMPARE(subTexts(oln), expected);
        QCOMPARE(rowTexts(m), expected);
    }

    // The first drop aims at a sub-item of the dragged item, the second at the dragged item
    // itself. Either would make the item its own ancestor and cut it off from the outline, so both
    // are refused before anything changes.
    void dropIntoDraggedRefused()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 2);
        Obj top = OutlineItem::getSubItems(oln)[0];
        addItem(top, "sub");
        r.txn->commit();
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        m.fetchMore(m.index(0, 0));
        std::unique_ptr<QMimeData> mime(m.mimeData({m.index(0, 0)}));
        QVERIFY(!m.dropMimeData(mime.get(), Qt::MoveAction, 0, 0, m.index(0, 0, m.index(0, 0))));
        QVERIFY(!m.dropMimeData(mime.get(), Qt::MoveAction, 0, 0, m.index(0, 0)));
        QCOMPARE(Obj(top).getParent(), oln);
        QCOMPARE(subTexts(oln), (QStringList{"0", "1"}));
    }

    void dropLinkMakesAlias()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 2);
        Obj other = r.outline("P");
        Obj foreign = addItem(other, "foreign");
        r.txn->commit();
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The handle is taken before the drops, because the item will no longer be in row 0
        // afterwards.
        const Obj first = OutlineItem::getSubItems(oln)[0];
        // Link within the outline, and a move of an item of another outline: both make aliases.
        std::unique_ptr<QMimeData> mime(m.mimeData({m.index(0, 0)}));
        QVERIFY(m.dropMimeData(mime.get(), Qt::LinkAction, -1, 0, QModelIndex()));
        QMimeData foreignRefs;
        // This payload holds the references alone, without the other formats that mimeData() adds,
        // so they must be enough for the drop.
        Obj::writeObjectRefs(&foreignRefs, {foreign});
        QVERIFY(m.dropMimeData(&foreignRefs, Qt::MoveAction, 0, 0, QModelIndex()));
        const QList<Obj> now = OutlineItem::getSubItems(oln);
        QCOMPARE(now.size(), 4);
        // The first drop appended its alias, which ends up in position 3, and the second put its
        // own at the front.
        QCOMPARE(OutlineItem::getAlias(now[3]), first);
        QCOMPARE(OutlineItem::getAlias(now[0]), foreign);
        // The alias belongs to the outline it was dropped on, while the foreign item keeps its
        // owner in spite of the move action.
        QCOMPARE(OutlineItem::getHome(now[0]), oln);
        QCOMPARE(foreign.getParent(), other);
        QCOMPARE(rowTexts(m), (QStringList{"foreign", "0", "1", "0"}));
        QVERIFY(m.index(0, 0).data(OutlineMdl::AliasRole).toBool());
        // Linking an alias gives an alias of the same target.
        std::unique_ptr<QMimeData> aliasMime(m.mimeData({m.index(0, 0)}));
        QVERIFY(m.dropMimeData(aliasMime.get(), Qt::LinkAction, -1, 0, QModelIndex()));
        // Aliases do not form chains: the new one points at the foreign item and not at the alias
        // that was dragged.
        QCOMPARE(OutlineItem::getAlias(OutlineItem::getSubItems(oln).last()), foreign);
    }

    // Both outlines are built the same way, so an OID from one repository may well exist in the
    // other. References must be refused by the repository they come from, since the number alone
    // could name an unrelated item.
    void dropFromAnotherRepositoryRefused()
    {
        Repo r(d_paths.fresh());
        Repo r2(d_paths.fresh());
        Obj oln = makeOutline(r, 2);
        Obj oln2 = makeOutline(r2, 2);
        OutlineUdbMdl m2;
        m2.setOutline(oln2);
        m2.fetchMore(QModelIndex());
        std::unique_ptr<QMimeData> mime(m2.mimeData({m2.index(0, 0)}));
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        QSignalSpy spy(&r.db, &Udb::Database::notify);
        QVERIFY(!m.dropMimeData(mime.get(), Qt::MoveAction, -1, 0, QModelIndex()));
        QVERIFY(!m.dropMimeData(mime.get(), Qt::LinkAction, -1, 0, QModelIndex()));
        QCOMPARE(subTexts(oln), (QStringList{"0", "1"}));
        // No notification means that the refused drops did not even write and take back a change.
        QCOMPARE(spy.size(), 0);
        // An ignored drop counts as handled and returns true, but inserts nothing, as the
        // unchanged list below shows.
        QVERIFY(m.dropMimeData(mime.get(), Qt::IgnoreAction, -1, 0, QModelIndex()));
        QMimeData junk;
        // The length of 10 is three control bytes and the seven letters. The format name is the
        // right one, so the refusal has to come from reading the content.
        junk.setData("application/knotweave/items", QByteArray("\x01\x02\x03garbage", 10));
        QVERIFY(!m.dropMimeData(&junk, Qt::CopyAction, -1, 0, QModelIndex()));
        QCOMPARE(subTexts(oln), (QStringList{"0", "1"}));
    }

    // With 50 of 120 rows loaded, the place behind the last loaded row is the 51st in the database.
    void insertPositionsWhilePartlyLoaded()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 120);
        Shown sh(oln);
        OutlineUdbMdl& m = sh.m;
        // For a view, row 50 is the end of the loaded rows, but 70 more items follow in the
        // repository. The new item must go before "50" and not to the end. The tab makes the
        // second line a child of the first.
        QVERIFY(m.insertText("new\n\tchild\n", 50, QModelIndex()));
        QCOMPARE(subTexts(oln)[50], QString("new"));
        QCOMPARE(subTexts(oln)[49], QString("49"));
        QCOMPARE(subTexts(OutlineItem::getSubItems(oln)[50]), QStringList{"child"});
        // The new row appears at once without loading the rows behind it. The next two fetches
        // then bring 50 and 20 more: 51, 101, 121.
        QCOMPARE(m.rowCount(), 51);
        QCOMPARE(m.index(50, 0).data().toString(), QString("new"));
        m.fetchMore(QModelIndex());
        m.fetchMore(QModelIndex());
        QCOMPARE(m.rowCount(), 121);
        // Compares the whole order, which would reveal a row loaded twice or left out around the
        // place of insertion.
        QCOMPARE(rowTexts(m), subTexts(oln));
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void insertTextAndHtml()
    {
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        r.txn->commit();
        OutlineUdbMdl m;
        // Here the tester is attached while the model has no outline yet, so it also watches the
        // change made by setOutline().
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setOutline(oln);
        QVERIFY(!m.insertText(QString(), 0, QModelIndex()));
        // Refused input must leave no trace: an outline that still has no items must not carry the
        // flag.
        QVERIFY(!oln.hasValue(OutlineItem::AttrHasItems));
        QVERIFY(m.insertText("a\nb\n", -1, QModelIndex()));
        QCOMPARE(subTexts(oln), (QStringList{"a", "b"}));
        QCOMPARE(oln.getValue(OutlineItem::AttrHasItems).getType(), DataCell::TypeTrue);
        // Row 1 lies between "a" and "b", so the order becomes a, one, two, b.
        QVERIFY(m.insertHtml("<html><body><p>one</p><p>two</p></body></html>", 1, QModelIndex()));
        const QList<Obj> items = OutlineItem::getSubItems(oln);
        QCOMPARE(items.size(), 4);
        QCOMPARE(OutlineItem::getPlainText(items[1]), QString("one"));
        QCOMPARE(OutlineItem::getPlainText(items[2]), QString("two"));
        QCOMPARE(OutlineItem::getHome(items[1]), oln);
        QCOMPARE(m.rowCount(), 4);
        QVERIFY(!m.insertHtml(QString(), 0, QModelIndex()));
        QCOMPARE(OutlineItem::getSubItems(oln).size(), 4);
        // Kept under its title item, inserted below the first item.
        QVERIFY(m.insertHtml("<html><body><p>three</p></body></html>", 0, m.index(0, 0), true));
        const QList<Obj> under = OutlineItem::getSubItems(items[0]);
        QCOMPARE(under.size(), 1);
        // With the last argument set, the paragraphs are not placed directly below the chosen item
        // but under one title item, so "three" is found two levels below "a".
        QVERIFY(OutlineItem::isTitle(under[0]));
        QCOMPARE(OutlineItem::getSubItems(under[0]).size(), 1);
        QCOMPARE(OutlineItem::getPlainText(OutlineItem::getSubItems(under[0])[0]), QString("three"));
    }
    // Reference OIDs that do not fit 32 bits name no object and are never truncated.
    void dropRefusesWideOids()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 2);
        const Obj first = OutlineItem::getSubItems(oln)[0];
        Shown sh(oln);
        Stream::DataWriter w;
        DataCell c;
        // The payload starts with the UUID of the repository, followed by the references. The
        // right UUID is needed here so that the drop is not turned down as coming from elsewhere.
        c.setUuid(r.uuid());
        w.writeSlot(c);
        // The low 32 bits equal the OID of the first item, so a cut value would produce an alias
        // to that item.
        c.setOid((quint64(1) << 32) + first.getOid());
        w.writeSlot(c);
        QMimeData mime;
        mime.setData("application/udb/object-refs", w.getStream());
        QVERIFY(sh.m.dropMimeData(&mime, Qt::LinkAction, -1, 0, QModelIndex()));
        // The drop is reported as handled, but the reference is passed over and no alias is added.
        QCOMPARE(OutlineItem::getSubItems(oln).size(), 2);
    }

    void typeRegistryGivesIconAndUrlType()
    {
        Repo r(d_paths.fresh());
        Obj oln = makeOutline(r, 1);
        Shown sh(oln);
        QVERIFY(!sh.m.index(0, 0).data(Qt::DecorationRole).isValid());
        TypeRegistry::registerType(OutlineItem::Type, ":/qt-project.org/styles/commonstyle/images/file-16.png", "item");
        QVERIFY(sh.m.index(0, 0).data(Qt::DecorationRole).canConvert<QIcon>());
        std::unique_ptr<QMimeData> mime(sh.m.mimeData({sh.m.index(0, 0)}));
        // The registered name becomes the first part of the link query, followed by the parts that
        // are present without a type.
        QVERIFY(mime->urls()[0].query().startsWith("ty=item;"));
        QVERIFY(mime->urls()[0].query().contains(";txt=0"));
        // The registry is static and outlives the case. Registering an empty name clears the
        // entry, since dragPayloads() expects links without a type and would otherwise depend on
        // the order of the cases.
        TypeRegistry::registerType(OutlineItem::Type, QString());
    }
    // A repository opened read-only is shown but never written.
    void readOnlyDatabase()
    {
        const QString path = d_paths.fresh();
        // Only the OID leaves the scope; the writable Repo has to be closed before the file is
        // opened read-only.
        quint32 oln = 0;
        {
            Repo r(path);
            Obj o = makeOutline(r, 2);
            Obj first = OutlineItem::getSubItems(o)[0];
            addItem(first, "sub");
            r.txn->commit();
            oln = o.getOid();
        }
        // The database is opened directly, without the Repo helper, to pass true for read-only.
        Udb::Database db;
        db.open(path, true);
        Udb::Transaction txn(&db);
        Shown sh(txn.getObject(oln));
        OutlineUdbMdl& m = sh.m;
        QCOMPARE(m.rowCount(), 2);
        QVERIFY(m.isReadOnly());
        QVERIFY(m.index(0, 0).data(OutlineMdl::ReadOnlyRole).toBool());
        QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsDropEnabled));
        QVERIFY(!m.setData(m.index(0, 0), QString("changed")));
        m.fetchMore(m.index(0, 0));
        QCOMPARE(m.rowCount(m.index(0, 0)), 1);
        // Collapsing still works in the model, although the state cannot be stored: the call
        // returns true and the children are unloaded.
        QVERIFY(m.setData(m.index(0, 0), false, OutlineMdl::ExpandedRole));
        QCOMPARE(m.rowCount(m.index(0, 0)), 0);
        // Dragging out of a read-only repository is allowed, as it only reads; dropping into it
        // and inserting text are refused.
        std::unique_ptr<QMimeData> mime(m.mimeData({m.index(1, 0)}));
        QVERIFY(!m.dropMimeData(mime.get(), Qt::CopyAction, 0, 0, QModelIndex()));
        QVERIFY(!m.insertText("x", 0, QModelIndex()));
        QCOMPARE(text(m.getItem(m.index(0, 0))), QString("0"));
    }
};

QTEST_MAIN(TestOutlineMdl)
#include "tst_outlinemdl.moc"
