// The kept row layouts of the outline delegate: a row is laid out once for measuring and painting,
// and after every kind of change (text committed, edited in this tree or another, title flag,
// ident, link target, tree width, fonts) the rows are as high and look exactly as in a tree that
// was just opened on the same outline.
#include "OlnTestRepo.h"
#include <Oln2/LinkRenderer.h>
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbMdl.h>
#include <QtTest>
#include <Txt/Styles.h>
#include <Txt/TextView.h>
#include <Udb/ContentObject.h>
#include <Udb/Transaction.h>
#include <memory>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

Obj addItem(const Obj& parent, const DataCell& text)
{
    Obj i = OutlineItem::createItem(parent);
    setText(i, text);
    return i;
}

void setFlag(const Obj& o, quint32 atom, bool on)
{
    DataCell v;
    v.setBool(on);
    Obj(o).setValue(atom, v);
}

// A tree with its own model and delegate over one outline, shown offscreen.
struct View
{
    OutlineUdbMdl mdl;
    std::unique_ptr<OutlineTree> tree;
    OutlineDeleg* deleg;
    View(const Obj& oln, Txt::Styles* styles, Txt::LinkRendererInterface* renderer, const QSize& size)
    {
        tree.reset(new OutlineTree());
        deleg = new OutlineDeleg(tree.get(), styles, renderer);
        tree->setItemDelegate(deleg);
        mdl.setOutline(oln);
        tree->setModel(&mdl);
        tree->resize(size);
        tree->show();
        QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
        mdl.fetchMore(QModelIndex());
        QApplication::processEvents();
    }
    QModelIndex row(int r, const QModelIndex& parent = QModelIndex()) const { return mdl.index(r, 0, parent); }
    // Every loaded row in display order.
    QList<QModelIndex> rows(const QModelIndex& parent = QModelIndex()) const
    {
        QList<QModelIndex> out;
        for (int r = 0; r < mdl.rowCount(parent); r++) {
            const QModelIndex i = mdl.index(r, 0, parent);
            out.append(i);
            if (tree->isExpanded(i)) out += rows(i);
        }
        return out;
    }
};

// The heights of the rows of v, and the pictures of their text areas.
struct Look
{
    QList<int> heights;
    QList<QImage> rows;
};

Look lookOf(const View& v)
{
    Look l;
    const QImage img = v.tree->viewport()->grab().toImage();
    for (const QModelIndex& i : v.rows()) {
        const QRect r = v.tree->visualRect(i);
        l.heights.append(r.height());
        l.rows.append(img.copy(r));
    }
    return l;
}

} // namespace

class TestRowLayouts : public QObject
{
    Q_OBJECT
    Paths d_paths;

    // Checks that v shows its outline as a tree just opened on it with the same settings does.
    void sameAsFresh(const View& v, const Obj& oln, Txt::Styles* styles, Txt::LinkRendererInterface* renderer)
    {
        View fresh(oln, styles, renderer, v.tree->size());
        QCOMPARE(v.rows().size(), fresh.rows().size());
        // Row heights may follow on a queued layout of the view.
        QTRY_COMPARE(lookOf(v).heights, lookOf(fresh).heights);
        const Look a = lookOf(v);
        const Look b = lookOf(fresh);
        for (int r = 0; r < a.rows.size(); r++) {
            if (a.rows[r] != b.rows[r]) qWarning() << "row" << r << "is painted differently";
            QVERIFY(a.rows[r] == b.rows[r]);
        }
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row is laid out once: measuring and painting share it, painting again makes none, and
    // a changed item is laid out again alone.
    void layoutsShared()
    {
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        QList<Obj> items;
        for (int k = 0; k < 8; k++)
            items.append(addItem(oln, plainText(QString("item %1 ").arg(k).repeated(k + 1))));
        r.txn->commit();
        Txt::Styles styles;
        View v(oln, &styles, nullptr, QSize(400, 400));
        QCOMPARE(v.rows().size(), 8);
        lookOf(v);
        const quint64 made = v.deleg->layoutsMade();
        QCOMPARE(made, quint64(8));
        QCOMPARE(v.deleg->cachedRows(), 8);
        lookOf(v);
        v.tree->doItemsLayout();
        lookOf(v);
        QCOMPARE(v.deleg->layoutsMade(), made);
        setText(items[3], plainText("changed"));
        r.txn->commit();
        lookOf(v);
        QCOMPARE(v.deleg->layoutsMade(), made + 1);
        // A new width lays the kept documents out again without filling them anew.
        v.tree->resize(300, 400);
        QTRY_COMPARE(v.tree->visualRect(v.row(0)).width(), v.tree->viewport()->width() - v.tree->indentation());
        lookOf(v);
        QCOMPARE(v.deleg->layoutsMade(), made + 1);
        sameAsFresh(v, oln, &styles, nullptr);
    }

    void followsChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("text committed") << "commit";
        QTest::newRow("text edited in the tree") << "edit";
        QTest::newRow("text edited in another tree") << "other";
        QTest::newRow("edit left by another row") << "current";
        QTest::newRow("title switched on") << "title";
        QTest::newRow("ident set") << "ident";
        QTest::newRow("link target renamed") << "target";
        QTest::newRow("tree narrower") << "narrow";
        QTest::newRow("tree wider") << "wide";
        QTest::newRow("larger font") << "font";
        QTest::newRow("item removed") << "remove";
        QTest::newRow("item moved") << "move";
    }

    // After the change the tree shows its rows as high and painted as a newly opened tree does.
    void followsChanges()
    {
        QFETCH(QString, change);
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        Obj target = addItem(oln, plainText("target"));
        Obj linked = addItem(oln, bmlText({payload(target)}));
        Obj short1 = addItem(oln, plainText("short one"));
        Obj parent = addItem(oln, plainText("parent of two"));
        setFlag(parent, OutlineItem::AttrIsExpanded, true);
        addItem(parent, plainText(QString("a child with words ").repeated(6)));
        Obj child2 = addItem(parent, plainText("second child"));
        addItem(oln, plainText(QString("a longer text that wraps ").repeated(8)));
        r.txn->commit();
        Txt::Styles styles;
        LinkRenderer renderer(r.txn.get());
        View v(oln, &styles, &renderer, QSize(420, 500));
        QCOMPARE(v.rows().size(), 7);
        lookOf(v); // everything measured and painted once
        const QString longText = QString("now much longer text in this row ").repeated(7);

        if (change == "commit") {
            setText(short1, plainText(longText));
            r.txn->commit();
        } else if (change == "edit" || change == "current") {
            v.tree->setFocus();
            v.tree->editIndex(v.row(2));
            QVERIFY(v.deleg->isEditing());
            QTest::keyClick(v.tree.get(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(v.tree.get(), longText);
            if (change == "edit")
                v.tree->closeEdit();
            else
                v.tree->setCurrentIndex(v.row(0));
            QVERIFY(!v.deleg->isEditing());
            QCOMPARE(OutlineItem::getPlainText(short1), "short one" + longText);
        } else if (change == "other") {
            View other(oln, &styles, &renderer, QSize(420, 500));
            other.tree->editIndex(other.row(2));
            QTest::keyClick(other.tree.get(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(other.tree.get(), longText);
            other.tree->closeEdit();
            QCOMPARE(OutlineItem::getPlainText(short1), "short one" + longText);
        } else if (change == "title") {
            setFlag(short1, OutlineItem::AttrIsTitle, true);
            r.txn->commit();
        } else if (change == "ident") {
            // The model does not report ident changes: the painted row must still show it.
            DataCell id;
            id.setString("ID-77");
            short1.setValue(ContentObject::AttrAltIdent, id);
            r.txn->commit();
        } else if (change == "target") {
            setText(target, plainText(QString("the renamed target of the link ").repeated(4)));
            r.txn->commit();
        } else if (change == "narrow") {
            v.tree->resize(250, 500);
        } else if (change == "wide") {
            v.tree->resize(700, 500);
        } else if (change == "font") {
            styles.setFontStyle(styles.getCharFormat(1).font().family(), 15, 1);
        } else if (change == "remove") {
            OutlineItem::eraseItem(short1);
            OutlineItem::updateHasItems(oln);
            r.txn->commit();
        } else if (change == "move") {
            // The second child moves to the top level, one level up: its width changes.
            child2.aggregateTo(oln, short1);
            r.txn->commit();
        }
        QApplication::processEvents();
        sameAsFresh(v, oln, &styles, &renderer);
        if (change == "commit" || change == "edit" || change == "other" || change == "current") {
            // The row grew with its text.
            QVERIFY(v.tree->visualRect(v.row(2)).height() > 2 * v.tree->visualRect(v.row(0)).height());
        }
    }

    // Reopening shows what the edit stored, and the kept layouts end with their model.
    void editedTextReopened()
    {
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        {
            Repo r(path);
            Obj oln = r.outline("O");
            Obj item = addItem(oln, plainText("first"));
            oid = item.getOid();
            addItem(oln, plainText("second"));
            r.txn->commit();
            Txt::Styles styles;
            View v(oln, &styles, nullptr, QSize(300, 300));
            lookOf(v);
            v.tree->setFocus();
            v.tree->editIndex(v.row(0));
            QTest::keyClick(v.tree.get(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(v.tree.get(), " typed");
            v.tree->setCurrentIndex(v.row(1));
            QVERIFY(!v.deleg->isEditing());
            sameAsFresh(v, oln, &styles, nullptr);
            v.mdl.setOutline(Obj());
            QCOMPARE(v.deleg->cachedRows(), 0);
        }
        Repo r(path);
        QCOMPARE(OutlineItem::getPlainText(r.txn->getObject(oid)), QStringLiteral("first typed"));
    }
};

QTEST_MAIN(TestRowLayouts)
#include "tst_rowlayouts.moc"
