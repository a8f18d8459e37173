// The outline tree and its item delegate on real widgets over a real repository: filling the
// documents, the storage format of written-back text, typing driven by key events and persisted
// across reopening the repository, every way an edit can end or be abandoned, titles keeping their
// content, undo per item, keys, mouse zones, the sibling-only selection and the row colours.
#include "OlnTestRepo.h"
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineTreeSelectionModel.h>
#include <Oln2/OutlineUdbMdl.h>
#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <Stream/DataReader.h>
#include <Txt/TextFormats.h>
#include <Txt/TextInStream.h>
#include <Txt/TextView.h>
#include <Udb/Transaction.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// Creates the item below parent and stores the cell unchanged, so its type decides which format
// the tree meets. The title flag is written just for titles; other items carry no value for it.
// Nothing is committed here, the caller does that.
Obj addItem(const Obj& parent, const DataCell& text, bool title = false)
{
    Obj i = OutlineItem::createItem(parent);
    setText(i, text);
    if (title) {
        DataCell on;
        on.setBool(true);
        i.setValue(OutlineItem::AttrIsTitle, on);
    }
    return i;
}

// Shortcut for untitled items with plain text.
Obj addItem(const Obj& parent, const QString& text)
{
    return addItem(parent, plainText(text));
}

// Works on a temporary copy of the handle because o is const; the value still lands in the object
// both handles refer to. The change stays uncommitted until the caller commits.
void setFlag(const Obj& o, quint32 atom, bool on)
{
    DataCell v;
    v.setBool(on);
    Obj(o).setValue(atom, v);
}

// A bml text "see <link> " followed by a bold "strong".
DataCell richBml(const QByteArray& link)
{
    QTextDocument doc;
    Txt::TextCursor cur(&doc);
    cur.insertText(QStringLiteral("see "));
    cur.insertLink(link, QStringLiteral("target"));
    cur.insertText(QStringLiteral(" "));
    // Bold starts here, so "see " and the link stay at normal weight. Tests use this difference to
    // tell the user's own bold from the bold of the title font.
    cur.setBold(true);
    cur.insertText(QStringLiteral("strong"));
    DataCell c;
    c.setBml(Txt::TextOutStream::toBml(&doc));
    return c;
}

// The document a stored BML or HTML text makes, for looking at what was stored.
void readStored(const DataCell& text, QTextDocument* doc)
{
    // BML is parsed through a cursor, any other type goes in as a plain string, so callers
    // expecting HTML call setHtml themselves. A failing QVERIFY in this helper leaves just the
    // helper: the test is marked as failed, but the caller carries on with whatever the document
    // holds.
    if (text.getType() == DataCell::TypeBml) {
        Stream::DataReader in(text.getBml());
        Txt::TextCursor cur(doc);
        Txt::TextInStream r;
        QVERIFY(r.readFrom(in, cur));
    } else {
        doc->setPlainText(text.toString());
    }
}

bool hasLink(const QTextDocument* doc)
{
    // Formats belong to fragments, so the search goes through the fragments of each block and
    // stops at the first link anchor.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (Txt::isLinkAnchor(it.fragment().charFormat())) return true;
    return false;
}

// The weight of the character format at the first occurrence of word.
int weightAt(const QTextDocument* doc, const QString& word)
{
    const int pos = doc->toPlainText().indexOf(word);
    // A word that is not found gives -1, which is no QFont weight. A comparison with Bold then
    // fails, but a check for "not Bold" passes, so tests using the latter also compare the text
    // itself.
    if (pos < 0) return -1;
    QTextCursor c(const_cast<QTextDocument*>(doc));
    // A cursor reports the format of the character before it, hence one past the start of the
    // word: in "see target strong" the word "strong" begins at 11 and the cursor goes to 12. A
    // format without a weight counts as normal.
    c.setPosition(pos + 1);
    const QTextCharFormat f = c.charFormat();
    return f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : int(QFont::Normal);
}

// A tree with its own model and delegate over one outline of the repository, shown offscreen.
struct View
{
    OutlineUdbMdl mdl;
    // Owned by the fixture through a raw pointer, so that a test can delete the tree in the middle
    // of an edit. Such a test has to put another tree or null here, because the destructor deletes
    // it again.
    OutlineTree* tree;
    OutlineDeleg* deleg;
    explicit View(const Obj& oln)
    {
        tree = new OutlineTree();
        // The delegate is installed before the model is attached, so the tree meets its first rows
        // with the outline delegate already in place.
        deleg = new OutlineDeleg(tree, nullptr, nullptr);
        tree->setItemDelegate(deleg);
        mdl.setOutline(oln);
        tree->setModel(&mdl);
        tree->resize(500, 400);
        tree->show();
        QVERIFY(QTest::qWaitForWindowExposed(tree));
        // Loads the top-level rows. Without them row() would return invalid indexes, and the tests
        // would edit nothing.
        mdl.fetchMore(QModelIndex());
    }
    // The body of the destructor runs before the members are destroyed, so the tree goes while its
    // model still exists. The opposite order has its own test, modelDeletedWhileEditing.
    ~View() { delete tree; }
    // Gives a valid index just for a row that the model has already loaded; children of a
    // collapsed parent may not be there yet.
    QModelIndex row(int r, const QModelIndex& parent = QModelIndex()) { return mdl.index(r, 0, parent); }
    // The editor is shared by the items, so this document holds the text of whichever item is
    // being edited at the time of the call.
    QTextDocument* doc() const { return deleg->getEditor()->document(); }
};

// Counts the drags started on it.
class DragMdl : public OutlineUdbMdl
{
public:
    mutable int d_drags = 0;
    mutable int d_items = 0;
    // The view asks its model for mime data when a drag begins, which makes this call a countable
    // sign of it. The counters are mutable because the override has to be const.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        d_drags++;
        d_items = int(indexes.size());
        return OutlineUdbMdl::mimeData(indexes);
    }
};

// Opens the repository anew, so it sees committed data and not what an earlier transaction still
// held. The first Repo on the path must be gone by then, and the item is looked up by OID because
// the old handles went with it.
QString storedText(const QString& path, quint32 oid)
{
    Repo r(path);
    return OutlineItem::getPlainText(r.txn->getObject(oid));
}

} // namespace

// Each test that touches items works on a repository of its own at a fresh path. Tests about
// storage do their editing in an inner block and reopen the path after it. Inside the block the
// view is declared after the repository and therefore destroyed first, so an edit still open can
// be written while the transaction exists.
class TestOutlineTree : public QObject
{
    Q_OBJECT
    Paths d_paths;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void fillDocumentFormats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("title");
        // The number fillDocument returns for the stored type: 0 for plain text, 1 for BML, 2 for
        // HTML. The title rows expect the same numbers, since being a title changes the look and
        // not the format.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("link");
        QTest::newRow("plain") << "plain" << false << 0 << "just words" << false;
        QTest::newRow("bml") << "bml" << false << 1 << "see target strong" << true;
        QTest::newRow("html") << "html" << false << 2 << "see link" << true;
        QTest::newRow("title plain") << "plain" << true << 0 << "just words" << false;
        QTest::newRow("title bml") << "bml" << true << 1 << "see target strong" << true;
        QTest::newRow("title html") << "html" << true << 2 << "see link" << true;
    }
    void fillDocumentFormats()
    {
        QFETCH(QString, kind);
        QFETCH(bool, title);
        QFETCH(int, format);
        QFETCH(QString, text);
        QFETCH(bool, link);
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        // The link target has to exist before the cell is made, because the payload refers to it.
        // It takes row 0, so the item under test is row 1.
        Obj target = addItem(oln, QStringLiteral("target"));
        const DataCell cell = kind == "plain" ? plainText("just words")
                              : kind == "bml" ? richBml(payload(target))
                                              : htmlText({payload(target)});
        Obj item = addItem(oln, cell, title);
        item.setString(ContentObject::AttrAltIdent, QStringLiteral("ID-7"));
        r.txn->commit();
        View v(oln);
        QCOMPARE(v.row(1).data(OutlineMdl::IdentRole).toString(), QStringLiteral("ID-7"));
        QTextDocument doc;
        QCOMPARE(v.deleg->fillDocument(v.row(1), &doc), format);
        QCOMPARE(doc.toPlainText().simplified(), text);
        QCOMPARE(hasLink(&doc), link);
        // The first block must carry a paragraph style from the Txt module; documents filled from
        // HTML are exempt from this check.
        QCOMPARE(doc.begin().blockFormat().intProperty(Txt::StyleProperty) != 0 || format == 2, true);
        // The ident leaves room in front of the first line.
        QVERIFY(doc.begin().blockFormat().textIndent() > 4);
        // Row 0 has no ident, so its first line must start without an indent. This ties the indent
        // seen above to the ident and not to a general margin.
        QTextDocument none;
        v.deleg->fillDocument(v.row(0), &none);
        QCOMPARE(none.begin().blockFormat().textIndent(), 0.0);
        const QList<QTextLayout::FormatRange> look = doc.begin().layout()->formats();
        if (title) {
            // The title font is a layout format only: the characters keep their own weight.
            QVERIFY(!look.isEmpty());
            QCOMPARE(look.first().format.fontWeight(), int(QFont::Bold));
            QCOMPARE(look.first().format.fontPointSize(), v.deleg->getTitleFont().pointSizeF());
            // The plain row has no "see" in its text and is let through by the second condition.
            QVERIFY(weightAt(&doc, "see") != QFont::Bold || kind == "plain");
            // The default font of the document is bold too for a title, while the character
            // formats stay as they were stored.
            QCOMPARE(doc.defaultFont().weight(), QFont::Bold);
        } else {
            QVERIFY(look.isEmpty());
        }
        // The bold that came with the stored text must survive filling, in titles as well as in
        // ordinary items.
        if (kind == "bml") QCOMPARE(weightAt(&doc, "strong"), int(QFont::Bold));
    }

    void writeBackStorageFormat_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("title");
        QTest::addColumn<bool>("type");
        // The type expected in the repository after the edit. Typing turns a plain string into BML
        // and leaves HTML as HTML; an edit without typing leaves the string as it was.
        QTest::addColumn<int>("cellType");
        QTest::newRow("plain typed") << "plain" << false << true << int(DataCell::TypeBml);
        QTest::newRow("plain untouched") << "plain" << false << false << int(DataCell::TypeString);
        QTest::newRow("bml typed") << "bml" << false << true << int(DataCell::TypeBml);
        QTest::newRow("html typed") << "html" << false << true << int(DataCell::TypeHtml);
        QTest::newRow("title plain typed") << "plain" << true << true << int(DataCell::TypeBml);
        QTest::newRow("title plain untouched") << "plain" << true << false << int(DataCell::TypeString);
        QTest::newRow("title html typed") << "html" << true << true << int(DataCell::TypeHtml);
    }
    void writeBackStorageFormat()
    {
        QFETCH(QString, kind);
        QFETCH(bool, title);
        QFETCH(bool, type);
        QFETCH(int, cellType);
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        {
            Repo r(path);
            Obj oln = r.outline("O");
            Obj target = addItem(oln, QStringLiteral("target"));
            const DataCell cell = kind == "plain" ? plainText("just words")
                                  : kind == "bml" ? richBml(payload(target))
                                                  : htmlText({payload(target)});
            oid = addItem(oln, cell, title).getOid();
            r.txn->commit();
            View v(oln);
            v.tree->editIndex(v.row(1));
            QVERIFY(v.deleg->isEditing());
            QCOMPARE(v.deleg->getEditOid(), quint64(oid));
            // Opening the edit leaves the text cursor at the start, so the typed text comes first:
            // "just words" becomes "new just words". The check with startsWith below depends on
            // that.
            if (type) QTest::keyClicks(v.tree, "new ");
            v.tree->closeEdit();
            QVERIFY(!v.deleg->isEditing());
        }
        Repo r(path);
        const Obj item = r.txn->getObject(oid);
        QCOMPARE(int(item.getValue(ContentObject::AttrText).getType()), cellType);
        const QString text = OutlineItem::getPlainText(item);
        QCOMPARE(text.startsWith("new "), type);
        // The modification time works as a witness for writing: an edit that was opened and closed
        // without typing must not set it, or looking at an item would count as changing it.
        QCOMPARE(item.hasValue(ContentObject::AttrModifiedOn), type);
        if (kind != "plain") {
            QTextDocument doc;
            if (cellType == DataCell::TypeHtml)
                doc.setHtml(item.getValue(ContentObject::AttrText).getStr());
            else
                readStored(item.getValue(ContentObject::AttrText), &doc);
            // The link is searched as an anchor in BML. For HTML the test looks into the stored
            // markup instead, where the internal link has to appear with its "binlink:" scheme.
            QVERIFY(hasLink(&doc) || cellType == DataCell::TypeHtml);
            if (cellType == DataCell::TypeHtml)
                QVERIFY(item.getValue(ContentObject::AttrText).getStr().contains("binlink:"));
        }
    }

    void typedTextPersists()
    {
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        {
            Repo r(path);
            Obj oln = r.outline("O");
            // A null string gives an item with empty text, so typing starts from nothing and the
            // result consists of the typed characters alone.
            oid = addItem(oln, QString()).getOid();
            r.txn->commit();
            View v(oln);
            v.tree->setFocus();
            v.tree->editIndex(v.row(0));
            QTest::keyClicks(v.tree, "hello world");
            // Backspace must reach the text as an editing key: eleven typed characters become the
            // ten of "hello worl", first in the editor and later in the repository.
            QTest::keyClick(v.tree, Qt::Key_Backspace);
            QCOMPARE(v.doc()->toPlainText(), QStringLiteral("hello worl"));
            v.tree->closeEdit();
        }
        QCOMPARE(storedText(path, oid), QStringLiteral("hello worl"));
    }

    // Every way an edit ends or is abandoned: the typed text is found after reopening.
    void lostEdit_data()
    {
        // Names the branch that lostEdit takes. The second column tells whether the typed text
        // must be found again, which holds for each row except the one where the item itself is
        // erased.
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("stored");
        QTest::newRow("close edit") << "close" << true;
        QTest::newRow("another item current") << "current" << true;
        QTest::newRow("tree deleted") << "delete" << true;
        QTest::newRow("delegate deleted") << "deleteDeleg" << true;
        QTest::newRow("moved elsewhere") << "moved" << true;
        QTest::newRow("parent collapsed") << "collapse" << true;
        QTest::newRow("model reset") << "reset" << true;
        QTest::newRow("outline shown nowhere") << "unshow" << true;
        QTest::newRow("outline locked elsewhere") << "locked" << true;
        QTest::newRow("erased elsewhere") << "erased" << false;
    }
    void lostEdit()
    {
        QFETCH(QString, end);
        QFETCH(bool, stored);
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        quint32 olnOid = 0;
        {
            Repo r(path);
            Obj oln = r.outline("O");
            olnOid = oln.getOid();
            Obj parent = addItem(oln, QStringLiteral("parent"));
            // The stored flag makes the tree open the parent when it is shown. The child needs an
            // expanded parent to have a row that can be edited.
            setFlag(parent, OutlineItem::AttrIsExpanded, true);
            oid = addItem(parent, QStringLiteral("child")).getOid();
            Obj other = addItem(oln, QStringLiteral("other"));
            r.txn->commit();
            auto v = std::make_unique<View>(oln);
            const QModelIndex p = v->row(0);
            QTRY_VERIFY(v->tree->isExpanded(p));
            QCOMPARE(v->mdl.rowCount(p), 1);
            v->tree->editIndex(v->row(0, p));
            QCOMPARE(v->deleg->getEditOid(), quint64(oid));
            QTest::keyClicks(v->tree, "typed ");
            if (end == "close") {
                v->tree->closeEdit();
            } else if (end == "current") {
                // Making another row current has to end the edit without an explicit closeEdit.
                v->tree->setCurrentIndex(v->row(1));
            } else if (end == "delete") {
                // The edit is still open here, so the text has to be written while the tree is
                // being destroyed.
                delete v->tree;
                v->tree = nullptr;
                v->tree = new OutlineTree(); // for the fixture's own clean-up
            } else if (end == "deleteDeleg") {
                // Another delegate takes over first, so the tree still has one to paint with after
                // the old one is deleted. The edit then ends in the destructor of the delegate.
                v->tree->setItemDelegate(new QStyledItemDelegate(v->tree));
                delete v->deleg;
            } else if (end == "moved") {
                // The item changes its parent in the repository, not through the view, so the
                // index the edit began with no longer leads to it. The text has to follow the item
                // to its new place.
                Obj(r.txn->getObject(oid)).aggregateTo(other);
                r.txn->commit();
            } else if (end == "collapse") {
                v->tree->collapse(p);
                // Collapsing also drops the child rows from the model, so the edited row is gone
                // while its text is still unsaved.
                QCOMPARE(v->mdl.rowCount(p), 0);
            } else if (end == "reset") {
                // Setting the same outline again resets the model and invalidates its indexes,
                // although the objects behind them are unchanged.
                v->mdl.setOutline(oln);
            } else if (end == "unshow") {
                // With a null object the model shows no outline at all, yet the text typed before
                // must still reach the item.
                v->mdl.setOutline(Obj());
            } else if (end == "locked") {
                // The outline becomes read-only after the typing. Text entered before the lock is
                // still expected in the repository when the edit closes.
                setFlag(oln, OutlineItem::AttrIsReadOnly, true);
                r.txn->commit();
                v->tree->closeEdit();
            } else if (end == "erased") {
                // The expected message has to be registered before the item is erased. It also
                // acts as a check, since QTest fails the test when a registered message does not
                // arrive.
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ended with its item"));
                OutlineItem::eraseItem(r.txn->getObject(oid));
                r.txn->commit();
            }
            // In the two excluded cases the delegate may already be deleted, so v->deleg must not
            // be used. In the others the edit may end a little later through the event loop, hence
            // the retrying check.
            if (end != "deleteDeleg" && end != "delete") QTRY_VERIFY(!v->deleg->isEditing());
            // Nothing was written through a stale index to the outline.
            QCOMPARE(OutlineItem::getPlainText(oln), QStringLiteral("O"));
            // A clean transaction shows that the text was committed and not just set. An
            // uncommitted change would not be found when the path is opened again below.
            QTRY_VERIFY(!r.txn->isDirty());
        }
        Repo r(path);
        QCOMPARE(OutlineItem::getPlainText(r.txn->getObject(olnOid)), QStringLiteral("O"));
        if (stored)
            QCOMPARE(OutlineItem::getPlainText(r.txn->getObject(oid)), QStringLiteral("typed child"));
        else
            QVERIFY(!OutlineItem::exists(r.txn->getObject(oid)));
    }

    // The model goes first (its owner is destroyed before the tree): the text goes by OID.
    void modelDeletedWhileEditing()
    {
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        {
            Repo r(path);
            Obj oln = r.outline("O");
            oid = addItem(oln, QStringLiteral("item")).getOid();
            r.txn->commit();
            // The View fixture cannot serve here because its model outlives its tree. The model is
            // held by a pointer of its own, so that it can be destroyed in the middle of the edit.
            auto mdl = std::make_unique<OutlineUdbMdl>();
            OutlineTree tree;
            OutlineDeleg* deleg = new OutlineDeleg(&tree, nullptr, nullptr);
            tree.setItemDelegate(deleg);
            mdl->setOutline(oln);
            tree.setModel(mdl.get());
            tree.show();
            mdl->fetchMore(QModelIndex());
            tree.editIndex(mdl->index(0, 0));
            QTest::keyClicks(&tree, "gone ");
            mdl.reset();
            // Checked at once and without retrying: the edit must have ended and its text must be
            // committed by the time the destructor of the model returns.
            QVERIFY(!deleg->isEditing());
            QVERIFY(!r.txn->isDirty());
            // With the edit over and the model gone, closing again and painting have to be
            // harmless. Both would reach for stale indexes if the tree or the delegate had kept
            // any.
            tree.closeEdit();
            tree.viewport()->grab();
        }
        QCOMPARE(storedText(path, oid), QStringLiteral("gone item"));
    }

    void failingWriteBackKeepsText()
    {
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        {
            Repo r(path);
            Obj oln = r.outline("O");
            oid = addItem(oln, QStringLiteral("item")).getOid();
            r.txn->commit();
            View v(oln);
            v.tree->editIndex(v.row(0));
            QTest::keyClicks(v.tree, "kept ");
            // Another transaction holds the item: storing it fails.
            Udb::Transaction other(&r.db);
            // The change is left uncommitted on purpose, so the second transaction keeps its hold
            // on the item until the rollback further down.
            setText(other.getObject(oid), plainText("other"));
            QSignalSpy failed(v.deleg, &OutlineDeleg::sigWriteFailed);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was not stored"));
            QVERIFY(!v.deleg->writeBack());
            QCOMPARE(failed.count(), 1);
            QVERIFY(!v.deleg->lastError().isEmpty());
            // A registered message covers one occurrence, so the second attempt needs a
            // registration of its own.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was not stored"));
            v.tree->closeEdit();
            QCOMPARE(failed.count(), 2);
            // A failed write must leave the edit open with its document still marked as modified.
            // That is what allows a later attempt to store the text instead of dropping it.
            QVERIFY(v.deleg->isEditing());
            QCOMPARE(v.doc()->toPlainText(), QStringLiteral("kept item"));
            QVERIFY(v.doc()->isModified());
            // Another row does not take the edit away from the unsaved text either.
            other.rollback();
            // Typing goes on behind "kept ", where the cursor was left, and closing now succeeds:
            // "item" has become "kept item" and then "kept still item". The final text shows that
            // the words from before the failure were stored as well.
            QTest::keyClicks(v.tree, "still ");
            v.tree->closeEdit();
            QVERIFY(!v.deleg->isEditing());
        }
        QCOMPARE(storedText(path, oid), QStringLiteral("kept still item"));
    }

    void titleKeepsContent()
    {
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        {
            Repo r(path);
            Obj oln = r.outline("O");
            Obj target = addItem(oln, QStringLiteral("target"));
            oid = addItem(oln, richBml(payload(target)), true).getOid();
            r.txn->commit();
            View v(oln);
            v.tree->editIndex(v.row(1));
            // Confirms that the editor treats the item as a title; otherwise the weight checks at
            // the end would say nothing about the title font.
            QVERIFY(v.deleg->isTitle());
            QTest::keyClicks(v.tree, "x");
            v.tree->closeEdit();
        }
        Repo r(path);
        const DataCell text = r.txn->getObject(oid).getValue(ContentObject::AttrText);
        QCOMPARE(int(text.getType()), int(DataCell::TypeBml));
        QTextDocument doc;
        readStored(text, &doc);
        // The "x" was typed at the start of the text, so it precedes "see". Checking the whole
        // text also makes sure that the words looked up by weightAt exist.
        QCOMPARE(doc.toPlainText().simplified(), QStringLiteral("xsee target strong"));
        QVERIFY(hasLink(&doc));
        // The user's bold stays; the title font was not stored.
        QCOMPARE(weightAt(&doc, "strong"), int(QFont::Bold));
        QVERIFY(weightAt(&doc, "see") != QFont::Bold);
        // A character typed into a title must not pick up the bold of the title font, or the look
        // of a title would end up in the stored text.
        QVERIFY(weightAt(&doc, "x") != QFont::Bold);
    }

    void insertHtml_data()
    {
        QTest::addColumn<bool>("title");
        QTest::addColumn<int>("cellType");
        QTest::addColumn<bool>("bold");
        // Pasting markup turns an ordinary plain item into HTML and keeps the bold. A title takes
        // over just the words: its format number stays 0, it is stored as BML and "bold" is not
        // bold.
        QTest::newRow("item") << false << int(DataCell::TypeHtml) << true;
        QTest::newRow("title") << true << int(DataCell::TypeBml) << false;
    }
    void insertHtml()
    {
        QFETCH(bool, title);
        QFETCH(int, cellType);
        QFETCH(bool, bold);
        const QString path = d_paths.fresh();
        quint32 oid = 0;
        {
            Repo r(path);
            Obj oln = r.outline("O");
            oid = addItem(oln, plainText("text"), title).getOid();
            r.txn->commit();
            View v(oln);
            v.tree->editIndex(v.row(0));
            // The markup goes in at the text cursor, which is at the start, so the pasted words
            // come before the existing "text".
            v.deleg->insertHtml(QStringLiteral("<html><body><p>pasted <b>bold</b> </p></body></html>"));
            QCOMPARE(v.deleg->getFormat(), title ? 0 : 2);
            v.tree->closeEdit();
        }
        Repo r(path);
        const DataCell text = r.txn->getObject(oid).getValue(ContentObject::AttrText);
        QCOMPARE(int(text.getType()), cellType);
        QTextDocument doc;
        if (cellType == DataCell::TypeHtml)
            doc.setHtml(text.getStr());
        else
            readStored(text, &doc);
        // Paragraph ends and repeated spaces are folded by simplified(), so the same string fits
        // both formats.
        QCOMPARE(doc.toPlainText().simplified(), QStringLiteral("pasted bold text"));
        QCOMPARE(weightAt(&doc, "bold") == QFont::Bold, bold);
    }

    void undoStaysWithinItem()
    {
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        addItem(oln, QStringLiteral("first"));
        addItem(oln, QStringLiteral("second"));
        r.txn->commit();
        View v(oln);
        v.tree->editIndex(v.row(0));
        QTest::keyClicks(v.tree, "abc");
        QVERIFY(v.doc()->isUndoAvailable());
        // Undoing once leaves a redo step behind. Moving to another item therefore has to clear
        // both directions, not just the undo steps.
        v.deleg->getEditor()->undo();
        QVERIFY(v.doc()->isRedoAvailable());
        v.tree->editIndex(v.row(1));
        QCOMPARE(v.doc()->toPlainText(), QStringLiteral("second"));
        QVERIFY(!v.doc()->isUndoAvailable());
        QVERIFY(!v.doc()->isRedoAvailable());
        // With an empty history both calls do nothing. If steps of the first item were left, they
        // would change the text of the second one.
        v.deleg->getEditor()->undo();
        v.deleg->getEditor()->redo();
        QCOMPARE(v.doc()->toPlainText(), QStringLiteral("second"));
        // readItem starts a new history as well.
        QTest::keyClicks(v.tree, "z");
        // The typed "z" survives the call and just the history is gone, so undo cannot go back
        // behind this point.
        v.deleg->readItem();
        QCOMPARE(v.doc()->toPlainText(), QStringLiteral("zsecond"));
        QVERIFY(!v.doc()->isUndoAvailable());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("returnPressed");
        // The text expected after the key. The cursor stands between "a" and "b" then, so a line
        // break gives "a\nb", a plus sign gives "a+b" and Delete leaves "a".
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("currentRow");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << "ab" << 1;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << "ab" << 1;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << "a\nb" << 1;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true << "ab" << 1;
        // Plain Home belongs to the tree and moves to the first row, while Ctrl+End on the next
        // line of the table belongs to the text and leaves the current row alone.
        QTest::newRow("Home to the tree") << int(Qt::Key_Home) << int(Qt::NoModifier) << false << "ab" << 0;
        QTest::newRow("Ctrl+End to the text") << int(Qt::Key_End) << int(Qt::ControlModifier) << false << "ab" << 1;
        QTest::newRow("Left in the text") << int(Qt::Key_Left) << int(Qt::NoModifier) << false << "ab" << 1;
        QTest::newRow("plus typed") << int(Qt::Key_Plus) << int(Qt::NoModifier) << false << "a+b" << 1;
        QTest::newRow("asterisk typed") << int(Qt::Key_Asterisk) << int(Qt::NoModifier) << false << "a*b" << 1;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << false << "a" << 1;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, returnPressed);
        QFETCH(QString, text);
        QFETCH(int, currentRow);
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        addItem(oln, QStringLiteral("zero"));
        Obj one = addItem(oln, QStringLiteral("ab"));
        // The row has a child and starts collapsed. QTreeView expands on plus, asterisk and Right,
        // so a key that slips through to the tree would show up in the expansion check at the end.
        setFlag(one, OutlineItem::AttrIsExpanded, false);
        addItem(one, QStringLiteral("sub"));
        r.txn->commit();
        View v(oln);
        v.tree->editIndex(v.row(1));
        QVERIFY(QTest::qWaitForWindowExposed(v.tree));
        // Moves the text cursor from the start to behind the "a", which is the position the
        // expected texts are based on.
        QTest::keyClick(v.tree, Qt::Key_Right);
        QSignalSpy ret(v.tree, &OutlineTree::returnPressed);
        // A key event carries its character separately from its key code. Without it the plus and
        // the asterisk would type nothing.
        const QString key1 = key == Qt::Key_Plus ? "+" : key == Qt::Key_Asterisk ? "*" : QString();
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods), key1);
        QApplication::sendEvent(v.tree, &press);
        QCOMPARE(ret.count(), returnPressed ? 1 : 0);
        QCOMPARE(v.tree->currentIndex().row(), currentRow);
        // After Home the current row is 0 and the expected text no longer applies to it, so the
        // text is compared just for the keys that stay on row 1.
        if (currentRow == 1) {
            QCOMPARE(v.doc()->toPlainText(), text);
            QVERIFY(!v.tree->isExpanded(v.row(1)));
        }
    }

    void mouseZones_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("identClicked");
        QTest::addColumn<bool>("expanded");
        // A click in the text edits, a click at the numbers reports the ident, and a click at the
        // indicator reports it and expands the row as well. The two zones left of the text must
        // not start an edit.
        QTest::newRow("text") << "text" << true << false << false;
        QTest::newRow("numbers") << "numbers" << false << true << false;
        QTest::newRow("indicator") << "indicator" << false << true << true;
    }
    void mouseZones()
    {
        QFETCH(QString, zone);
        QFETCH(bool, editing);
        QFETCH(bool, identClicked);
        QFETCH(bool, expanded);
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        addItem(oln, QStringLiteral("zero"));
        Obj one = addItem(oln, QStringLiteral("one with sub"));
        addItem(one, QStringLiteral("sub"));
        r.txn->commit();
        View v(oln);
        // An edit is open on row 0 before the click, so the zones that do not edit also have to
        // end an edit that is already running.
        v.tree->editIndex(v.row(0));
        QSignalSpy ident(v.tree, &OutlineTree::identClicked);
        const QRect rr = v.tree->visualRect(v.row(1));
        // The rectangle of a row begins right of the indentation. The indicator point lies 5
        // pixels left of it, inside the branch strip of 11 pixels, and the number point lies at
        // the far left edge of the viewport.
        const QPoint at = zone == "text"      ? QPoint(rr.left() + 30, rr.top() + 5)
                          : zone == "numbers" ? QPoint(2, rr.top() + 3)
                                              : QPoint(rr.left() - 5, rr.top() + 4);
        // The click goes to the viewport because that is where a scroll area receives its mouse
        // events.
        QTest::mouseClick(v.tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(v.tree->currentIndex(), v.row(1));
        QCOMPARE(v.deleg->isEditing(), editing);
        if (editing) QCOMPARE(v.deleg->getEditIndex(), v.row(1));
        QCOMPARE(!ident.isEmpty(), identClicked);
        QCOMPARE(v.tree->isExpanded(v.row(1)), expanded);
        // The expansion is stored with the item.
        QCOMPARE(OutlineItem::isExpanded(one), expanded);
        if (editing) {
            // The press placed the text cursor where it hit.
            QVERIFY(v.deleg->getEditor()->textCursor().position() > 0);
        }
    }

    void doubleClickLeftOfText()
    {
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        addItem(oln, QStringLiteral("zero"));
        r.txn->commit();
        View v(oln);
        QSignalSpy dbl(v.tree, &OutlineTree::identDoubleClicked);
        const QRect rr = v.tree->visualRect(v.row(0));
        QTest::mouseDClick(v.tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, rr.top() + 3));
        QCOMPARE(dbl.count(), 1);
        // The second double click hits the text. The count stays at 1, so it was not reported as a
        // click on the ident, and it opens the edit instead.
        QTest::mouseDClick(v.tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rr.left() + 10, rr.top() + 5));
        QCOMPARE(dbl.count(), 1);
        QVERIFY(v.deleg->isEditing());
    }

    void dragStart_data()
    {
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("inText");
        QTest::addColumn<int>("drags");
        // The base case; each following row changes one condition of it and expects no drag. A
        // drag thus needs permission, the Shift key and a press left of the text.
        QTest::newRow("shift press left of the text") << int(Qt::ShiftModifier) << true << false << 1;
        QTest::newRow("drags not allowed") << int(Qt::ShiftModifier) << false << false << 0;
        QTest::newRow("plain press left of the text") << int(Qt::NoModifier) << true << false << 0;
        QTest::newRow("shift press in the text") << int(Qt::ShiftModifier) << true << true << 0;
    }
    void dragStart()
    {
        QFETCH(int, mods);
        QFETCH(bool, allowed);
        QFETCH(bool, inText);
        QFETCH(int, drags);
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        for (int k = 0; k < 3; k++)
            addItem(oln, QString("item %1").arg(k));
        r.txn->commit();
        // The counting model replaces the one of the View fixture, so the tree is set up by hand.
        // The model is declared first and is therefore destroyed after the tree.
        DragMdl mdl;
        mdl.setOutline(oln);
        OutlineTree tree;
        tree.setItemDelegate(new OutlineDeleg(&tree, nullptr, nullptr));
        tree.setModel(&mdl);
        tree.resize(400, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        mdl.fetchMore(QModelIndex());
        tree.setDragAllowed(allowed);
        // Row 0 becomes current and selected, so the Shift press on row 1 extends the selection to
        // rows 0 and 1. The drag must then carry both items.
        tree.selectionModel()->setCurrentIndex(mdl.index(0, 0), QItemSelectionModel::ClearAndSelect);
        const QRect rr = tree.visualRect(mdl.index(1, 0));
        const QPoint at = inText ? QPoint(rr.left() + 20, rr.top() + 5) : QPoint(3, rr.top() + 3);
        QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::KeyboardModifiers(mods), at);
        // Three times the start distance is clearly past the threshold below which a movement
        // still counts as a click.
        QTest::mouseMove(tree.viewport(), at + QPoint(0, 3 * QApplication::startDragDistance()));
        QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::KeyboardModifiers(mods),
                            at + QPoint(0, 3 * QApplication::startDragDistance()));
        QCOMPARE(mdl.d_drags, drags);
        if (drags > 0) QCOMPARE(mdl.d_items, 2); // the Shift press selected rows 0 and 1
    }

    void selectionKeepsSiblings_data()
    {
        // Rows are written as paths from the top level: {1} is "b" and {0, 1} is "a1", the second
        // child of "a".
        QTest::addColumn<QList<int>>("first"); // path of the first selected row
        QTest::addColumn<QList<QList<int>>>("request");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QList<QList<int>>>("selected");
        const int sel = int(QItemSelectionModel::Select);
        const int clear = int(QItemSelectionModel::ClearAndSelect);
        QTest::newRow("select sibling") << QList<int>{0, 0} << QList<QList<int>>{{0, 1}} << sel
                                        << QList<QList<int>>{{0, 0}, {0, 1}};
        // The earlier selection decides: "a0" is selected, so "b" with another parent is left out
        // and nothing changes.
        QTest::newRow("select other parent")
            << QList<int>{0, 0} << QList<QList<int>>{{1}} << sel << QList<QList<int>>{{0, 0}};
        // Of "a1" and "c" just "c" shares its parent with the selected "b", so the request is cut
        // down and not refused as a whole.
        QTest::newRow("mixed request") << QList<int>{1} << QList<QList<int>>{{0, 1}, {2}} << sel
                                       << QList<QList<int>>{{1}, {2}};
        QTest::newRow("toggle other parent")
            << QList<int>{1} << QList<QList<int>>{{0, 0}} << int(QItemSelectionModel::Toggle) << QList<QList<int>>{{1}};
        // A clearing request drops the earlier selection, which then no longer decides the parent.
        // The request itself mixes "a1" and "c", and the top-level "c" remains.
        QTest::newRow("clearing request: top level wins")
            << QList<int>{0, 0} << QList<QList<int>>{{0, 1}, {2}} << clear << QList<QList<int>>{{2}};
        QTest::newRow("clearing request of siblings")
            << QList<int>{1} << QList<QList<int>>{{0, 0}, {0, 1}} << clear << QList<QList<int>>{{0, 0}, {0, 1}};
    }
    void selectionKeepsSiblings()
    {
        QFETCH(QList<int>, first);
        QFETCH(QList<QList<int>>, request);
        QFETCH(int, flags);
        QFETCH(QList<QList<int>>, selected);
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        Obj a = addItem(oln, QStringLiteral("a"));
        setFlag(a, OutlineItem::AttrIsExpanded, true);
        addItem(a, QStringLiteral("a0"));
        addItem(a, QStringLiteral("a1"));
        addItem(oln, QStringLiteral("b"));
        addItem(oln, QStringLiteral("c"));
        r.txn->commit();
        View v(oln);
        // The views of Qt create a standard selection model when a model is set, so this checks
        // that the tree has put its own one in place. Without it the rows of the table would be
        // selected as requested.
        QVERIFY(qobject_cast<OutlineTreeSelectionModel*>(v.tree->selectionModel()));
        // Walks down one level per number; an empty path gives the invalid root index. The rows of
        // "a" are available because its stored expansion loaded them.
        auto at = [&](const QList<int>& path) {
            QModelIndex i;
            for (int row : path)
                i = v.mdl.index(row, 0, i);
            return i;
        };
        QItemSelectionModel* sm = v.tree->selectionModel();
        sm->select(at(first), QItemSelectionModel::ClearAndSelect);
        QItemSelection req;
        for (const QList<int>& p : request)
            req.select(at(p), at(p));
        sm->select(req, QItemSelectionModel::SelectionFlags(flags));
        QModelIndexList want;
        for (const QList<int>& p : selected)
            want.append(at(p));
        QModelIndexList got = sm->selectedIndexes();
        // The order of selectedIndexes is not specified, so both lists are sorted before they are
        // compared.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        QCOMPARE(got, want);
    }

    void rowColours_data()
    {
        QTest::addColumn<bool>("alias");
        QTest::addColumn<bool>("title");
        QTest::addColumn<int>("level");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("item") << false << false << 1 << QColor(255, 254, 225);
        QTest::newRow("title") << false << true << 1 << QColor(224, 249, 206);
        QTest::newRow("alias") << true << false << 1 << QColor(245, 245, 245);
        // The brightness falls by 3 per level below the first: 245 at level 1 becomes 245 - 2 * 3
        // = 239 at level 3.
        QTest::newRow("alias level 3") << true << false << 3 << QColor(239, 239, 239);
        // The brightness of an item starts at 255 and reaches zero exactly here: 255 - 85 * 3 = 0.
        // Level 500 must stay at zero as well instead of going negative.
        QTest::newRow("item level 86") << false << false << 86
                                       << QColor::fromHsv(QColor(255, 254, 225).hue(),
                                                          QColor(255, 254, 225).saturation(), 0);
        QTest::newRow("item level 500") << false << false << 500
                                        << QColor::fromHsv(QColor(255, 254, 225).hue(),
                                                           QColor(255, 254, 225).saturation(), 0);
    }
    void rowColours()
    {
        QFETCH(bool, alias);
        QFETCH(bool, title);
        QFETCH(int, level);
        QFETCH(QColor, colour);
        const QColor c = OutlineDeleg::rowColor(alias, title, level);
        // A brightness below zero would make fromHsv return an invalid colour, so this check
        // guards the lower limit.
        QVERIFY(c.isValid());
        QCOMPARE(c.value(), colour.value());
        QCOMPARE(c.rgb(), colour.rgb());
    }

    // The rows are painted on the colour of their kind, and a long text makes a taller row.
    void paintedRows()
    {
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        Obj item = addItem(oln, QStringLiteral("item"));
        addItem(oln, plainText("title"), true);
        Obj alias = OutlineItem::createItem(oln);
        DataCell ref;
        // The alias has no text of its own and points to the first item by OID. That is why its
        // editor shows "item" at the end of the test.
        ref.setOid(item.getOid());
        alias.setValue(OutlineItem::AttrAlias, ref);
        // 660 characters cannot fit on one line of a tree 500 pixels wide, so the text has to
        // wrap.
        addItem(oln, QString("long words ").repeated(60));
        r.txn->commit();
        View v(oln);
        QCOMPARE(v.mdl.rowCount(), 4);
        const QImage img = v.tree->viewport()->grab().toImage();
        const QList<QColor> want{QColor(255, 254, 225), QColor(224, 249, 206), QColor(245, 245, 245)};
        for (int row = 0; row < 3; row++) {
            const QRect rr = v.tree->visualRect(v.row(row));
            // The sample is taken near the right edge at half height, where the short texts of the
            // first three rows do not reach, so it hits plain background.
            QCOMPARE(QColor(img.pixel(rr.right() - 4, rr.center().y())), want[row]);
        }
        // The height is given time to settle, since the layout of the row may be updated after the
        // first painting.
        QTRY_VERIFY(v.tree->visualRect(v.row(3)).height() > 2 * v.tree->visualRect(v.row(0)).height());
        // The number strip of a selected row is highlighted; the number is drawn left of it.
        v.tree->selectionModel()->select(v.row(0), QItemSelectionModel::ClearAndSelect);
        const QImage sel = v.tree->viewport()->grab().toImage();
        const QRect r0 = v.tree->visualRect(v.row(0));
        QCOMPARE(QColor(sel.pixel(r0.left() - 3, r0.center().y())), v.tree->palette().color(QPalette::Highlight));
        bool ink = false;
        // Looks for one dark pixel left of the branch strip, which is 11 pixels wide. A brightness
        // below 100 counts as ink of the number, and both loops stop as soon as one is found.
        for (int x = 1; x < r0.left() - 11 && !ink; x++)
            for (int y = r0.top(); y < r0.bottom() && !ink; y++)
                ink = QColor(sel.pixel(x, y)).value() < 100;
        QVERIFY(ink);
        v.tree->setShowNumbers(false);
        const QImage none = v.tree->viewport()->grab().toImage();
        // With the numbers switched off the same area has to show the base colour throughout,
        // although row 0 is still selected. The highlight is thus confined to the strip.
        for (int x = 1; x < r0.left() - 11; x++)
            for (int y = r0.top(); y < r0.bottom() - 1; y++)
                QCOMPARE(QColor(none.pixel(x, y)), v.tree->palette().color(QPalette::Base));
        // The alias opens read-only.
        v.tree->editIndex(v.row(2));
        QVERIFY(v.deleg->isEditing());
        QVERIFY(!v.deleg->isEditable());
        // Typing into the alias must change nothing, so the editor still holds the text of the
        // item it refers to.
        QTest::keyClicks(v.tree, "no");
        QCOMPARE(v.doc()->toPlainText(), QStringLiteral("item"));
    }

    // Stored expansion is restored level by level; expanding and collapsing is stored.
    void expansionRestored()
    {
        Repo r(d_paths.fresh());
        Obj oln = r.outline("O");
        Obj a = addItem(oln, QStringLiteral("a"));
        setFlag(a, OutlineItem::AttrIsExpanded, true);
        Obj a0 = addItem(a, QStringLiteral("a0"));
        // The inner item is flagged as well, so one level of restoring would not be enough to
        // reach "a00".
        setFlag(a0, OutlineItem::AttrIsExpanded, true);
        addItem(a0, QStringLiteral("a00"));
        Obj b = addItem(oln, QStringLiteral("b"));
        addItem(b, QStringLiteral("b0"));
        r.txn->commit();
        View v(oln);
        const QModelIndex ia = v.row(0);
        // Checked without retrying: both levels must be open as soon as the fixture has loaded the
        // top rows.
        QVERIFY(v.tree->isExpanded(ia));
        QVERIFY(v.tree->isExpanded(v.row(0, ia)));
        QCOMPARE(v.mdl.rowCount(v.row(0, ia)), 1);
        QVERIFY(!v.tree->isExpanded(v.row(1)));
        v.tree->expand(v.row(1));
        // The stored value of the object is read here and not the state of the view, so the change
        // must have been written by the call to expand.
        QVERIFY(OutlineItem::isExpanded(b));
        v.tree->collapse(ia);
        QVERIFY(!OutlineItem::isExpanded(a));
        // Collapsing unloads the children, so the model reports no rows below an item that still
        // has some in the repository.
        QCOMPARE(v.mdl.rowCount(ia), 0);
    }

    // The tree settings that the outline relies on.
    void settings()
    {
        OutlineTree t;
        QVERIFY(t.isHeaderHidden());
        QCOMPARE(t.indentation(), 25);
        QVERIFY(!t.uniformRowHeights());
        QCOMPARE(t.selectionMode(), QAbstractItemView::ContiguousSelection);
        // This mode turns off the drags that Qt starts by itself, although isDragAllowed is true
        // below. The tree starts its drags on its own conditions, which dragStart checks.
        QCOMPARE(t.dragDropMode(), QAbstractItemView::DropOnly);
        QCOMPARE(t.branchStripWidth(), 11);
        QVERIFY(t.showNumbers());
        QVERIFY(t.isDragAllowed());
        QCOMPARE(t.palette().color(QPalette::Inactive, QPalette::AlternateBase), QColor(245, 245, 245));
        t.setStepSize(7);
        // The step size is handed on to the scroll bar and takes effect without a model or any
        // rows.
        QCOMPARE(t.verticalScrollBar()->singleStep(), 7);
        // No outline delegate was installed on this tree, so the accessor has to return null and
        // callers must expect that.
        QVERIFY(t.outlineDelegate() == nullptr);
    }
};

QTEST_MAIN(TestOutlineTree)
#include "tst_outlinetree.moc"
