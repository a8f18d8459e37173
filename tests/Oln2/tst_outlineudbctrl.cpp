// The outline controller on real widgets over a real repository: typing and structure commands
// driven by keys, text that survives every way an edit can end, insertion places while the outline
// is partly loaded, drag and drop, the clipboard for items, the table of contents, expansion, the
// guarded units and the edge cases of the commands. Every change is checked after reopening the
// repository file.
#include "OlnCtrlFixture.h"
#include <Oln2/Link.h>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSettings>
#include <Stream/DataWriter.h>
#include <Txt/TextCursor.h>
#include <Udb/DatabaseException.h>
#include <tests/common/UdbTestSupport.h>

using namespace Oln;
using namespace OlnCtrlTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// The item with the OID in the repository as it is now.
Obj item(Store& s, const Obj& old)
{
    // Only the OID of the old handle is used, so a handle taken before Store::reopen() can still
    // name its item afterwards. The result belongs to the transaction the store has now.
    return s.txn()->getObject(old.getOid());
}

// Counts the commits of a transaction.
class CommitCounter : public QObject
{
public:
    explicit CommitCounter(Udb::Transaction* txn)
    {
        // The counter itself is the context object, so the connection ends with it and a commit
        // after its scope cannot write to a dead d_count. Notifications of other kinds pass
        // through the same signal and are not counted.
        connect(txn, &Udb::Transaction::notify, this, [this](const Udb::UpdateInfo& i) {
            if (i.d_kind == Udb::UpdateInfo::Commit) d_count++;
        });
    }
    // Starts at zero when the counter is made. A test therefore creates it after its setup, or the
    // commits of the setup would be counted too.
    int d_count = 0;
};

// The texts pattern.arg(0), pattern.arg(1), ... of n items.
QStringList numbered(const char* pattern, int n)
{
    // The number in a text equals the position of its item: numbered("i%1", 120) gives "i0" to
    // "i119". The tests for loading and scrolling rely on this to name rows by index.
    QStringList texts;
    for (int i = 0; i < n; i++)
        texts.append(QString(pattern).arg(i));
    return texts;
}

// Collects the regions of the paint events a widget gets.
class PaintSpy : public QObject
{
public:
    explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The regions add up until a test assigns an empty QRegion, which starts a new period of
        // observation. They are in the coordinates of the watched widget, so with the viewport as
        // that widget they compare directly with visualRect().
        if (e->type() == QEvent::Paint) d_painted += static_cast<QPaintEvent*>(e)->region();
        // Returning false lets the event go on to the widget, which still has to paint.
        return false;
    }
    QRegion d_painted;
};

// Sends a drag over the row and drops it there (above the row's middle: before the row).
void dropOn(View& v, QMimeData* mime, const QModelIndex& row, Qt::DropActions actions, bool above = true)
{
    // An item view takes its drag events through the viewport, and visualRect() is in viewport
    // coordinates, so the positions below need no mapping.
    QWidget* vp = v.tree()->viewport();
    const QRect r = v.tree()->visualRect(row);
    // One pixel below the top edge lies in the strip the view reads as "before this row". The
    // center of the row means the item itself, which is a different drop target.
    const QPoint pos = above ? QPoint(r.center().x(), r.top() + 1) : r.center();
    // Enter, move and drop come in the order of a real drag, so the view has accepted the drag
    // before the drop arrives. sendEvent() delivers at once: when this function returns the drop
    // is done, and the caller may delete the mime data.
    QDragEnterEvent enter(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QDropEvent drop(QPointF(pos), actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
}

} // namespace

// QTest runs the private slots in their order here and feeds a test from the slot with the same
// name plus "_data", once per row. A test builds its own Store and View, acts by keys or by
// controller slots, and compares shape(), where commas separate siblings and parentheses hold
// children: "a,b(c)" is a and b, with c below b. Before a store is reopened its views are gone, by
// the end of an inner block or by destroy(), because they work on the transaction the reopening
// replaces.
class TestOutlineUdbCtrl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // QTest calls this after every test function and every data row, also after a failed one.
    void cleanup();

    void typingAndStructure();
    void returnPlacesTheNewItem_data();
    void returnPlacesTheNewItem();
    void caretSurvivesStructureCommands_data();
    void caretSurvivesStructureCommands();
    void addLeftAndRight();
    void lostEdit_data();
    void lostEdit();
    void lockWhileEditingTurnsEditorReadOnly();
    void commitInsideBroadcastIsQueued();
    void lazyLoadingPositions();
    void dragAndDrop_data();
    void dragAndDrop();
    void foreignReferencesAreRefused();
    void clipboardItems();
    void itemReferencePastedAsLink();
    void pasteHtmlAndText_data();
    void pasteHtmlAndText();
    void pasteSpecialMakesAliases();
    void cutAsksThenErasesWithoutReferences_data();
    void cutAsksThenErasesWithoutReferences();
    void tableOfContents_data();
    void tableOfContents();
    void expandAndCollapseAllCommitOnce();
    void failedCommandRollsBack_data();
    void failedCommandRollsBack();
    void removeAsksWithCount();
    void unindentMiddleSibling();
    void moveUpFirstChild();
    void moveDownDisabledForLastSibling();
    void setTitleAndReadOnlyToggles();
    void editProperties_data();
    void editProperties();
    void gotoItemAndFollow();
    void typingAfterScrollPaintsWhereTheRowIs();
    void hasItemsKeptTrue();
    void bigOidsRefused();
    void damagedItemsPasteWritesNothing();

private:
    // Lives as long as the test object, so the directory exists for all tests and is removed at
    // the end.
    QTemporaryDir d_settings;
};

void TestOutlineUdbCtrl::initTestCase()
{
    // Runs once before the first test, so no controller is made before the settings point into the
    // temporary directory.
    KwTest::isolateSettings(d_settings.path());
}

void TestOutlineUdbCtrl::cleanup()
{
    // The clipboard is shared by all tests in the process. Content left by one row would otherwise
    // be there for the paste commands of the next.
    QApplication::clipboard()->clear();
    // Override cursors form a stack, so one call may not be enough. A wait cursor left by a failed
    // test would make later checks for a null override cursor fail as well.
    while (QApplication::overrideCursor() != nullptr)
        QApplication::restoreOverrideCursor();
}

void TestOutlineUdbCtrl::typingAndStructure()
{
    Store s;
    Obj oln = makeOutline(s, {});
    {
        View v(s.txn(), oln);
        // The outline is empty, so there is no row to select or to edit first. This command
        // creates the item and opens its edit, and the typing below goes straight into it.
        v.ctrl()->addFirstItem();
        QVERIFY(v.deleg()->isEditing());
        v.type(QStringLiteral("alpha"));
        v.key(Qt::Key_Return);
        QTRY_COMPARE(Outline::getItems(oln).size(), 2);
        // The edit has moved to the second item, so "beta" cannot land in "alpha". The cast gives
        // QCOMPARE two arguments of the same type.
        QCOMPARE(v.deleg()->getEditOid(), quint64(Outline::getItems(oln).at(1).getOid()));
        v.type(QStringLiteral("beta"));
        v.key(Qt::Key_Return);
        v.type(QStringLiteral("gamma"));
        QTRY_COMPARE(Outline::getItems(oln).size(), 3);
        // Indenting makes the item the child of its preceding sibling, here gamma below beta. The
        // edit must survive the move, as the next keys go to the same editor.
        v.key(Qt::Key_Tab);
        QCOMPARE(shape(oln), QStringLiteral("alpha,beta(gamma)"));
        QVERIFY(v.deleg()->isEditing());
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
        v.key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(shape(oln), QStringLiteral("alpha,beta,gamma"));
        v.key(Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(shape(oln), QStringLiteral("alpha,gamma,beta"));
        v.key(Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(shape(oln), QStringLiteral("alpha,beta,gamma"));
        // The edit is open again on the moved item; typing goes on at its end.
        v.key(Qt::Key_End, Qt::ControlModifier);
        // The block ends with this edit still open. The text has to be stored by the destruction
        // of the view, or " too" is missing after reopening.
        v.type(QStringLiteral(" too"));
    }
    s.reopen();
    QCOMPARE(shape(firstOutline(s.repo())), QStringLiteral("alpha,beta,gamma too"));
}

void TestOutlineUdbCtrl::returnPlacesTheNewItem_data()
{
    // In the expected texts "(new)" is the typed text with its own parentheses. In "a,b((new),c)"
    // the outer pair is the nesting: the new item comes before c below b.
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<QString>("expected");
    QTest::newRow("end of text: below") << false << false << "a,b,(new)";
    QTest::newRow("start of text: above") << true << false << "a,(new),b";
    QTest::newRow("expanded with children: first child") << false << true << "a,b((new),c)";
}

void TestOutlineUdbCtrl::returnPlacesTheNewItem()
{
    QFETCH(bool, atStart);
    QFETCH(bool, expanded);
    QFETCH(QString, expected);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    // The child and the expanded flag are committed before the view is made, so the view shows b
    // expanded from the start.
    if (expanded) {
        addItem(items[1], QStringLiteral("c"));
        setFlag(items[1], OutlineItem::AttrIsExpanded, true);
        s.txn()->commit();
    }
    View v(s.txn(), oln);
    v.edit(items[1]);
    // An edit opens with the caret at the end of the text, which the first row relies on.
    // Ctrl+Home moves it to the start for the "above" case.
    if (atStart) v.key(Qt::Key_Home, Qt::ControlModifier);
    // isEditing() is already true for b, so it cannot tell when the new item is open. The wait
    // below compares the edited OID with this one.
    const quint64 before = v.deleg()->getEditOid();
    v.key(Qt::Key_Return);
    QTRY_VERIFY(v.deleg()->isEditing() && v.deleg()->getEditOid() != before);
    v.type(QStringLiteral("(new)"));
    v.tree()->closeEdit();
    QCOMPARE(shape(oln), expected);
}

void TestOutlineUdbCtrl::caretSurvivesStructureCommands_data()
{
    // Keys and modifiers travel as plain ints, which QTest can store without registering a type,
    // and are cast back where the key is sent. The caret column is both the position set before
    // the command and the one expected after it.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("expected");
    // Typed "abc" as the item after q, then the command, then Return and "def".
    QTest::newRow("indent") << int(Qt::Key_Tab) << int(Qt::NoModifier) << 3 << "p(q(abc,def))";
    // abc leaves p and lands right after it on the level of p. The item added by Return then
    // follows abc, which gives "p(q),abc,def".
    QTest::newRow("unindent") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << 3 << "p(q),abc,def";
    // Making an item a title changes a flag and not the structure, so def stays a sibling of abc
    // below p.
    QTest::newRow("set title") << int(Qt::Key_T) << int(Qt::ControlModifier) << 3 << "p(q,abc,def)";
    QTest::newRow("indent, caret inside") << int(Qt::Key_Tab) << int(Qt::NoModifier) << 1 << "p(q(abc,def))";
    QTest::newRow("set title, caret inside") << int(Qt::Key_T) << int(Qt::ControlModifier) << 2 << "p(q,abc,def)";
}

void TestOutlineUdbCtrl::caretSurvivesStructureCommands()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(int, caret);
    QFETCH(QString, expected);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"p"}, &items);
    addItem(items[0], QStringLiteral("q"));
    // p must be expanded so that its child q has a visible row that can be edited.
    setFlag(items[0], OutlineItem::AttrIsExpanded, true);
    s.txn()->commit();
    {
        View v(s.txn(), oln);
        v.edit(OutlineItem::getSubItems(items[0]).first());
        const quint64 q = v.deleg()->getEditOid();
        v.key(Qt::Key_Return);
        QTRY_VERIFY(v.deleg()->isEditing() && v.deleg()->getEditOid() != q);
        const quint64 abc = v.deleg()->getEditOid();
        v.type(QStringLiteral("abc"));
        // Typing leaves the caret at 3, so a caret of 1 takes two steps to the left and a caret of
        // 3 takes none.
        for (int n = 3; n > caret; n--)
            v.key(Qt::Key_Left);
        v.key(key, Qt::KeyboardModifiers(mods));
        // The edit is open again on the same item, the caret where it was.
        QTRY_VERIFY(v.deleg()->isEditing() && v.deleg()->getEditOid() == abc);
        // Position 0 or 3 here would mean that the edit was opened anew without carrying the caret
        // over. The rows with 1 and 2 are the ones that tell this apart from a caret simply put at
        // the end.
        QTRY_COMPARE(v.editor()->textCursor().position(), caret);
        // Return depends on where the caret is: at the start it adds the new item above. Going to
        // the end first makes def follow abc in every row.
        if (caret < 3) v.key(Qt::Key_End, Qt::ControlModifier);
        v.key(Qt::Key_Return);
        QTRY_VERIFY(v.deleg()->isEditing() && v.deleg()->getEditOid() != abc);
        v.type(QStringLiteral("def"));
    }
    s.reopen();
    QCOMPARE(shape(firstOutline(s.repo())), expected);
}

void TestOutlineUdbCtrl::addLeftAndRight()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"p", "q"}, &items);
    addItem(items[0], QStringLiteral("a"));
    setFlag(items[0], OutlineItem::AttrIsExpanded, true);
    s.txn()->commit();
    {
        View v(s.txn(), oln);
        v.select({OutlineItem::getSubItems(items[0]).first()});
        // Add left creates an item on the level of the parent, directly after the parent: from a
        // below p it gives "p(a),left,q".
        QVERIFY(run(v.ctrl(), SLOT(onAddLeft())));
        v.type(QStringLiteral("left"));
        v.tree()->closeEdit();
        QCOMPARE(shape(oln), QStringLiteral("p(a),left,q"));
        // Add left needs a parent item.
        v.select({items[1]});
        // The selected q is on the top level, so there is no parent to place a new item after and
        // the command is disabled.
        QVERIFY(!prepared(v.ctrl(), SLOT(onAddLeft())).enabled);
        // Add right creates a child of the selected item. This edit is still open at the end of
        // the block, so "right" is stored by the view's destruction.
        QVERIFY(run(v.ctrl(), SLOT(onAddRight())));
        v.type(QStringLiteral("right"));
    }
    s.reopen();
    Obj o = firstOutline(s.repo());
    QCOMPARE(shape(o), QStringLiteral("p(a),left,q(right)"));
    // The top level is now p, left, q, so index 2 is q. It must have been expanded and the flag
    // stored, or its new child would be hidden when the outline is next shown.
    QVERIFY(OutlineItem::isExpanded(Outline::getItems(o).at(2)));
}

void TestOutlineUdbCtrl::lostEdit_data()
{
    // Each row names one way in which the edit in view a loses its item or its right to write. The
    // typed text has to be stored in all of them but the erased one, where there is no item left
    // to hold it.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("kept"); // the item still exists afterwards
    QTest::newRow("another item becomes current") << "current" << true;
    QTest::newRow("the tree is deleted") << "deleted" << true;
    QTest::newRow("the controller's close hook") << "prepareClose" << true;
    QTest::newRow("another outline is shown") << "switch" << true;
    QTest::newRow("the item is erased elsewhere") << "erased" << false;
    QTest::newRow("the item is moved elsewhere") << "moved" << true;
    QTest::newRow("the outline is locked elsewhere") << "locked" << true;
    QTest::newRow("the item is locked elsewhere") << "itemLocked" << true;
    QTest::newRow("the item becomes a title elsewhere") << "title" << true;
}

void TestOutlineUdbCtrl::lostEdit()
{
    QFETCH(QString, how);
    QFETCH(bool, kept);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"one", "two", "three"}, &items);
    const Obj other = makeOutline(s, {"elsewhere"});
    // The OID is kept apart from the handles because the item is looked up again in the reopened
    // repository, where it may no longer exist.
    const quint32 two = items[1].getOid();
    {
        // Both views work on the same transaction. View a holds the edit and view b plays the
        // other place from which the item is changed. They are held by pointers so that a can be
        // destroyed in the middle of the test.
        std::unique_ptr<View> a(new View(s.txn(), oln));
        std::unique_ptr<View> b(new View(s.txn(), oln));
        a->edit(items[1]);
        a->type(QStringLiteral(" typed"));
        // The text must still be unsaved here. If it were already stored, the cases below would
        // pass without storing anything on the loss of the edit.
        QVERIFY(a->editor()->document()->isModified());
        if (how == QLatin1String("current")) {
            a->tree()->setCurrentIndex(a->index(items[2]));
        } else if (how == QLatin1String("deleted")) {
            a.reset();
        } else if (how == QLatin1String("prepareClose")) {
            QVERIFY(a->ctrl()->prepareClose());
            a.reset();
        } else if (how == QLatin1String("switch")) {
            a->ctrl()->setOutline(other);
        } else if (how == QLatin1String("erased")) {
            b->select({items[1]});
            // The answer has to exist before the command starts, because run() does not return
            // until the question is closed.
            ModalAnswer yes(ModalAnswer::button(QMessageBox::Yes));
            QVERIFY(run(b->ctrl(), SLOT(onRemove())));
            QVERIFY(yes.seen());
        } else if (how == QLatin1String("moved")) {
            b->select({items[1]});
            // Indenting puts "two" below "one". The item keeps its OID, so the typed text must
            // follow it to the new place.
            QVERIFY(run(b->ctrl(), SLOT(onIndent())));
        } else if (how == QLatin1String("locked")) {
            QVERIFY(run(b->ctrl(), SLOT(onDocReadOnly())));
        } else if (how == QLatin1String("itemLocked")) {
            b->tree()->setCurrentIndex(b->index(items[1]));
            QVERIFY(run(b->ctrl(), SLOT(onReadOnly())));
        } else if (how == QLatin1String("title")) {
            b->select({items[1]});
            QVERIFY(run(b->ctrl(), SLOT(onSetTitle())));
        }
        // Of the cases where a still exists, erased and moved are left here: the edit must close.
        // In the five excluded ones an edit may remain or be opened again, so closing is not
        // demanded.
        if (a && how != QLatin1String("current") && how != QLatin1String("switch") && how != QLatin1String("locked") &&
            how != QLatin1String("itemLocked") && how != QLatin1String("title"))
            QTRY_VERIFY(!a->deleg()->isEditing());
        // The text may be written during the broadcast of b's commit, where it cannot be committed
        // at once. The wait gives the event loop time for the queued commit.
        QTRY_VERIFY(!s.txn()->isDirty());
        // Whichever way it ended, an edit that is still open holds no text that has not been
        // stored.
        if (a) QVERIFY(!a->editor()->document()->isModified() || !a->deleg()->isEditing());
    }
    QVERIFY(!s.txn()->isDirty());
    s.reopen();
    const Obj after = s.txn()->getObject(two);
    QCOMPARE(OutlineItem::exists(after), kept);
    if (kept) QCOMPARE(textOf(after), QStringLiteral("two typed"));
    // The neighbor is checked too, since text stored after the current row has changed could end
    // up in the wrong item.
    QCOMPARE(textOf(s.txn()->getObject(items[0].getOid())), QStringLiteral("one"));
}

void TestOutlineUdbCtrl::lockWhileEditingTurnsEditorReadOnly()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"one"}, &items);
    View a(s.txn(), oln);
    View b(s.txn(), oln);
    a.edit(items[0]);
    a.type(QStringLiteral("x"));
    QVERIFY(!a.editor()->isReadOnly());
    // The lock is set through the second view, so the first one learns of it from the change
    // notification and not from its own command.
    QVERIFY(run(b.ctrl(), SLOT(onDocReadOnly())));
    // At once: no event loop turn in between.
    QVERIFY(a.editor()->isReadOnly());
    QVERIFY(a.deleg()->isEditing());
    // The "x" typed before the lock was stored with the change to read-only. Waiting for the edit
    // to close would be too late, as the item then takes no text.
    QCOMPARE(textOf(items[0]), QStringLiteral("onex"));
    // The edit stays open but takes no more input: neither this key nor the closing changes the
    // stored "onex".
    a.type(QStringLiteral("y"));
    a.tree()->closeEdit();
    QCOMPARE(textOf(items[0]), QStringLiteral("onex"));
    // The state belongs to the outline and not to a view: b shows the lock as checked and a
    // disables its commands for the same reason.
    QVERIFY(prepared(b.ctrl(), SLOT(onDocReadOnly())).checked);
    QVERIFY(!prepared(a.ctrl(), SLOT(onAddNext())).enabled);
}

void TestOutlineUdbCtrl::commitInsideBroadcastIsQueued()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"one", "two"}, &items);
    {
        View a(s.txn(), oln);
        a.edit(items[0]);
        a.type(QStringLiteral(" typed"));
        // Another part of the program makes the edited item a title and commits: the editor must
        // store its text, which cannot be committed inside that commit's broadcast.
        setFlag(items[0], OutlineItem::AttrIsTitle, true);
        // This commit bypasses the controller. The editor hears of the title flag during the
        // broadcast and stores " typed" from there, and its own commit has to follow from the
        // event loop.
        s.txn()->commit();
        QTRY_VERIFY(!a.editor()->document()->isModified());
        QTRY_VERIFY(!s.txn()->isDirty());
        QVERIFY(a.deleg()->isTitle());

        // A receiver of the broadcast that writes and commits through the guard: the unit is
        // committed right after the broadcast, not left for a later command to roll back.
        bool once = true;
        // The lambda refers to local variables, so it is disconnected below before they go out of
        // scope.
        QMetaObject::Connection c =
            connect(s.repo().txn->getDb(), &Udb::Database::notify, this, [&](const Udb::UpdateInfo&) {
                // The flag is cleared before the write, because the write and its commit notify
                // again. Without it the receiver would call itself without end.
                if (!once) return;
                once = false;
                OutlineUdbMdl::WriteGuard g(s.txn());
                Obj(items[1]).setString(ContentObject::AttrText, QStringLiteral("from the broadcast"));
                // Called while the outer commit is still broadcasting, so the guard can only queue
                // the real commit.
                g.commit();
            });
        setFlag(items[1], OutlineItem::AttrIsReadOnly, true);
        s.txn()->commit();
        disconnect(c);
        // Still dirty directly after the outer commit: the text is written but waits for its
        // queued commit. The next line turns the event loop until that has happened.
        QVERIFY(s.txn()->isDirty());
        QTRY_VERIFY(!s.txn()->isDirty());
    }
    s.reopen();
    QCOMPARE(textOf(item(s, items[0])), QStringLiteral("one typed"));
    QCOMPARE(textOf(item(s, items[1])), QStringLiteral("from the broadcast"));
}

void TestOutlineUdbCtrl::lazyLoadingPositions()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, numbered("i%1", 120), &items);
    {
        // 120 top-level items load 50, 50, 20.
        OutlineUdbMdl m;
        // A model without a view, so nothing but the loop below asks for rows and the batch sizes
        // can be seen one by one.
        m.setOutline(oln);
        QList<int> batches;
        while (m.canFetchMore(QModelIndex())) {
            const int n = m.rowCount();
            m.fetchMore(QModelIndex());
            // The growth of rowCount() is the size of the batch. The sizes add up to 50 + 50 + 20
            // = 120, so no item is missing or loaded twice.
            batches.append(m.rowCount() - n);
        }
        QCOMPARE(batches, (QList<int>{50, 50, 20}));
    }
    View v(s.txn(), oln);
    // The view loads batches as it needs rows; the test works at the end of what it loaded.
    const int loaded = v.mdl()->rowCount();
    // How much is loaded depends on the rows the view needs. Either number leaves unloaded items
    // after the last row, and the steps below need these.
    QVERIFY(loaded == 50 || loaded == 100);
    const int last = loaded - 1;

    // Add next after the last loaded row (row 49 of 50): the new item is the next one in the
    // database (the 51st), not the last one.
    v.tree()->setCurrentIndex(v.mdl()->index(last, 0));
    // With 50 loaded rows, last is 49: the new item becomes now[50], and the former items[50]
    // moves to now[51]. Appending at the end of the database would be the mistake to catch, since
    // the model itself ends at row 49.
    QVERIFY(run(v.ctrl(), SLOT(onAddNext())));
    v.type(QStringLiteral("new"));
    v.tree()->closeEdit();
    QList<Obj> now = Outline::getItems(oln);
    QCOMPARE(now.size(), 121);
    QCOMPARE(textOf(now[last + 1]), QStringLiteral("new"));
    QCOMPARE(now[last + 2], items[last + 1]);
    QCOMPARE(v.mdl()->getIndex(now[last + 1].getOid(), false).row(), last + 1);

    // Moving the last loaded row down passes the first unloaded one and stays shown.
    v.select({now[last + 1]});
    // The new item changes places with a neighbor that had no row yet: now[50] is items[50] again
    // and now[51] is the new one. It must still have a valid index, or the moved item would vanish
    // from the view.
    QVERIFY(run(v.ctrl(), SLOT(onMoveDown())));
    now = Outline::getItems(oln);
    QCOMPARE(textOf(now[last + 2]), QStringLiteral("new"));
    QCOMPARE(now[last + 1], items[last + 1]);
    QVERIFY(v.mdl()->getIndex(now[last + 2].getOid(), false).isValid());

    // Pasted text goes after the current row, also at the end of the loaded part.
    v.tree()->setCurrentIndex(v.mdl()->index(v.mdl()->rowCount() - 1, 0));
    // The row is remembered as an object, since its position in the database is looked up after
    // the paste with indexOf().
    const Obj lastRow = v.mdl()->getItem(v.tree()->currentIndex());
    QMimeData* text = new QMimeData();
    // The trailing newline ends the line and does not start another item, so the count goes from
    // 121 to 122.
    text->setText(QStringLiteral("pasted\n"));
    // The clipboard takes ownership of the mime data, which is why it is created with new and not
    // deleted here.
    QApplication::clipboard()->setMimeData(text);
    QVERIFY(run(v.ctrl(), SLOT(onPaste())));
    now = Outline::getItems(oln);
    QCOMPARE(now.size(), 122);
    QCOMPARE(textOf(now[now.indexOf(lastRow) + 1]), QStringLiteral("pasted"));

    // Loading the rest gives every item once, in database order.
    while (v.mdl()->canFetchMore(QModelIndex()))
        v.mdl()->fetchMore(QModelIndex());
    // Rows inserted before their batch was loaded must not appear a second time when the batch
    // arrives. The count and the comparison row by row would both show it.
    QCOMPARE(v.mdl()->rowCount(), 122);
    for (int r = 0; r < 122; r++)
        QCOMPARE(v.mdl()->getItem(r, QModelIndex()), now[r]);
}

void TestOutlineUdbCtrl::dragAndDrop_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("expected");
    QTest::newRow("move") << int(Qt::MoveAction) << "c,a,b";
    // The first c in the expected shape is the alias, which reads like its target. The test
    // therefore checks with getAlias() that it is no plain copy.
    QTest::newRow("link makes an alias") << int(Qt::LinkAction) << "c,a,b,c";
}

void TestOutlineUdbCtrl::dragAndDrop()
{
    QFETCH(int, action);
    QFETCH(QString, expected);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b", "c"}, &items);
    {
        View v(s.txn(), oln);
        QMimeData* mime = v.mdl()->mimeData({v.index(items[2])});
        // Building the drag data only reads. A drag that is never dropped must leave nothing to
        // commit.
        QVERIFY(!s.txn()->isDirty());
        dropOn(v, mime, v.index(items[0]), Qt::DropActions(action));
        // The drop was delivered synchronously and the view does not own this mime data, so the
        // test deletes it right away.
        delete mime;
        QCOMPARE(shape(oln), expected);
        if (action == Qt::LinkAction) QCOMPARE(OutlineItem::getAlias(Outline::getItems(oln).first()), items[2]);
    }
    s.reopen();
    QCOMPARE(shape(firstOutline(s.repo())), expected);
}

void TestOutlineUdbCtrl::foreignReferencesAreRefused()
{
    Store s;
    // A second repository whose objects may have the same OIDs as those of the first. The number
    // alone cannot tell them apart, so the references also carry the repository's UUID.
    Store foreign;
    QList<Obj> items, theirs;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    makeOutline(foreign, {"x"}, &theirs);
    View v(s.txn(), oln);
    CommitCounter commits(s.txn());
    QMimeData mime;
    Obj::writeObjectRefs(&mime, theirs);
    // Both actions are allowed, so the refusal cannot come from an action that was not offered.
    dropOn(v, &mime, v.index(items[0]), Qt::MoveAction | Qt::LinkAction);
    QCOMPARE(shape(oln), QStringLiteral("a,b"));
    QVERIFY(!s.txn()->isDirty());
    // A clean transaction could also mean that something was written and committed. Counting the
    // commits rules that out.
    QCOMPARE(commits.d_count, 0);
    // A special paste of them makes no aliases either.
    QMimeData* clip = new QMimeData();
    Obj::writeObjectRefs(clip, theirs);
    QApplication::clipboard()->setMimeData(clip);
    v.select({items[1]});
    QVERIFY(run(v.ctrl(), SLOT(onPasteSpecial())));
    QCOMPARE(shape(oln), QStringLiteral("a,b"));
    QCOMPARE(commits.d_count, 0);
}

void TestOutlineUdbCtrl::clipboardItems()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b", "c"}, &items);
    addItem(items[1], QStringLiteral("b1"));
    s.txn()->commit();
    {
        View v(s.txn(), oln);
        v.select({items[0], items[1]});
        QVERIFY(run(v.ctrl(), SLOT(onCopy())));
        const QMimeData* clip = QApplication::clipboard()->mimeData();
        // The two formats serve different commands: the items hold the content, from which copies
        // are made, and the references name the originals, for aliases and links.
        QVERIFY(clip->hasFormat("application/knotweave/items"));
        QVERIFY(clip->hasFormat("application/udb/object-refs"));
        QVERIFY(!s.txn()->isDirty());
        v.select({items[2]});
        // The window's paste key.
        v.key(Qt::Key_V, Qt::ControlModifier);
        // The copies go after the selected c in their original order, and b brings its child
        // along.
        QCOMPARE(shape(oln), QStringLiteral("a,b(b1),c,a,b(b1)"));
        const QList<Obj> now = Outline::getItems(oln);
        // Equal texts do not show whether the originals were pasted or new objects made, so the
        // objects themselves are compared.
        QVERIFY(now[3] != items[0]);
        QVERIFY(now[4] != items[1]);
    }
    s.reopen();
    QCOMPARE(shape(firstOutline(s.repo())), QStringLiteral("a,b(b1),c,a,b(b1)"));
}

void TestOutlineUdbCtrl::itemReferencePastedAsLink()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "target", "c"}, &items);
    {
        View v(s.txn(), oln);
        v.select({items[1]});
        QVERIFY(run(v.ctrl(), SLOT(onCopy())));
        v.edit(items[2]);
        v.type(QStringLiteral(" see "));
        // With an edit open the same key pastes into the text: the copied item becomes a link in c
        // and no new row.
        v.key(Qt::Key_V, Qt::ControlModifier);
        v.tree()->closeEdit();
    }
    s.reopen();
    const Obj c = item(s, items[2]);
    // The default attributes for item links: paragraph number and text.
    QCOMPARE(textOf(c), QStringLiteral("c see 2 target"));
    // The link is more than its text: the target must list c among its referrers, also after
    // reopening.
    QVERIFY(OutlineItem::getReferrers(item(s, items[1])).contains(c));
}

void TestOutlineUdbCtrl::pasteHtmlAndText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The clipboard offers both formats, and the HTML must win. If "ignored" showed up in the
    // outline, the plain text would have been used.
    QTest::newRow("html") << "<html><body><p>h1</p><p>h2</p></body></html>"
                          << "ignored"
                          << "a,h1,h2,b";
    // The number of leading tabs is the depth: "\tt2" goes below t1, and t3 without a tab returns
    // to the level of t1.
    QTest::newRow("tab text") << ""
                              << "t1\n\tt2\nt3\n"
                              << "a,t1(t2),t3,b";
}

void TestOutlineUdbCtrl::pasteHtmlAndText()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    {
        View v(s.txn(), oln);
        QMimeData* clip = new QMimeData();
        // An empty column leaves the HTML format out altogether, so the paste has to fall back to
        // the plain text.
        if (!html.isEmpty()) clip->setHtml(html);
        clip->setText(text);
        QApplication::clipboard()->setMimeData(clip);
        v.select({items[0]});
        QVERIFY(run(v.ctrl(), SLOT(onPaste())));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
    s.reopen();
    QCOMPARE(shape(firstOutline(s.repo())), expected);
}

void TestOutlineUdbCtrl::pasteSpecialMakesAliases()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    View v(s.txn(), oln);
    v.select({items[0]});
    QVERIFY(run(v.ctrl(), SLOT(onCopy())));
    v.select({items[1]});
    // Ctrl+Shift+V is the special paste: it turns the copied references into aliases, where Ctrl+V
    // would make copies.
    v.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    const QList<Obj> now = Outline::getItems(oln);
    QCOMPARE(now.size(), 3);
    QCOMPARE(OutlineItem::getAlias(now[2]), items[0]);
    // The model must report the row as an alias too, as this role is what a reader of the rows can
    // ask.
    QCOMPARE(v.mdl()->index(2, 0).data(OutlineMdl::AliasRole).toBool(), true);
}

void TestOutlineUdbCtrl::cutAsksThenErasesWithoutReferences_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestOutlineUdbCtrl::cutAsksThenErasesWithoutReferences()
{
    QFETCH(bool, yes);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b", "c"}, &items);
    View v(s.txn(), oln);
    v.select({items[1]});
    // Installed before the command, as the question opens inside run().
    ModalAnswer answer(ModalAnswer::button(yes ? QMessageBox::Yes : QMessageBox::No));
    QVERIFY(run(v.ctrl(), SLOT(onCut())));
    QVERIFY(answer.seen());
    QVERIFY(answer.text().contains(QStringLiteral("Links and aliases")));
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    QVERIFY(clip->hasFormat("application/knotweave/items"));
    // After "Yes" the cut items no longer exist, so references to them must not be offered. After
    // "No" the clipboard is filled as by a copy and keeps them.
    QCOMPARE(clip->hasFormat("application/udb/object-refs"), !yes);
    QCOMPARE(shape(oln), yes ? QStringLiteral("a,c") : QStringLiteral("a,b,c"));
    if (!yes) return;
    // A special paste of a cut copies the items: no alias to an erased item.
    v.select({items[2]});
    // Without references the special paste has only the content to work from, so b comes back
    // after c as a new item.
    QVERIFY(run(v.ctrl(), SLOT(onPasteSpecial())));
    QCOMPARE(shape(oln), QStringLiteral("a,c,b"));
    QVERIFY(OutlineItem::getAlias(Outline::getItems(oln).at(2)).isNull());
    // A null alias alone does not show that no OID was written, so the attribute itself must be
    // absent.
    QVERIFY(!Outline::getItems(oln).at(2).hasValue(OutlineItem::AttrAlias));
}

void TestOutlineUdbCtrl::tableOfContents_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<QString>("expected");
    // T11 is 1.2 because the plain item x before it is 1.1: x counts in the numbering but, not
    // being a title, gets no entry. A level of 0 sets no limit.
    QTest::newRow("all levels") << 0 << "1 T1(1.2 T11(1.2.1 T111)),2 T2";
    QTest::newRow("one level") << 1 << "1 T1,2 T2";
    QTest::newRow("two levels") << 2 << "1 T1(1.2 T11),2 T2";
}

void TestOutlineUdbCtrl::tableOfContents()
{
    QFETCH(int, levels);
    QFETCH(QString, expected);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"T1", "T2", "toc"}, &items);
    addItem(items[0], QStringLiteral("x"));
    const Obj t11 = addItem(items[0], QStringLiteral("T11"));
    const Obj t111 = addItem(t11, QStringLiteral("T111"));
    for (const Obj& t : {items[0], items[1], t11, t111})
        setFlag(t, OutlineItem::AttrIsTitle, true);
    s.txn()->commit();
    {
        View v(s.txn(), oln);
        v.select({items[2]});
        CommitCounter commits(s.txn());
        ModalAnswer answer(ModalAnswer::number(levels));
        QVERIFY(run(v.ctrl(), SLOT(onInsertToc())));
        QVERIFY(answer.seen());
        QCOMPARE(answer.title(), QStringLiteral("Create TOC"));
        // shape() of an item gives its children, so the entries are compared without the toc item
        // itself.
        QCOMPARE(shape(items[2]), expected);
        // All entries are written in one unit. A commit per entry would leave half a table behind
        // if a later one failed.
        QCOMPARE(commits.d_count, 1);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(v.tree()->isExpanded(v.index(items[2])));
        // Cancelled: nothing.
        ModalAnswer cancel(ModalAnswer::number(0, false));
        // A false second argument cancels the number dialog. The entries of the first run must
        // stay as they are, neither removed nor doubled.
        QVERIFY(run(v.ctrl(), SLOT(onInsertToc())));
        QCOMPARE(shape(items[2]), expected);
    }
    s.reopen();
    const Obj toc = item(s, items[2]);
    QCOMPARE(shape(toc), expected);
    // Every entry is a referrer of its title.
    const Obj first = OutlineItem::getSubItems(toc).first();
    // Exactly one referrer: the entry of the first run. A second one would mean that the cancelled
    // run had left something.
    QCOMPARE(OutlineItem::getReferrers(item(s, items[0])), QList<Obj>{first});
    // The map goes from the OID of a target to the number of links to it in the text. The
    // repository's UUID is passed in because a link also names the repository it points into.
    const QMap<quint64, int> links =
        OutlineItem::countLinks(first.getValue(ContentObject::AttrText), OutlineItem::getRepoUuid(&s.repo().db));
    QCOMPARE(links.value(items[0].getOid()), 1);
}

void TestOutlineUdbCtrl::expandAndCollapseAllCommitOnce()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    const Obj a1 = addItem(items[0], QStringLiteral("a1"));
    const Obj a11 = addItem(a1, QStringLiteral("a11"));
    addItem(a11, QStringLiteral("a111"));
    addItem(items[1], QStringLiteral("b1"));
    s.txn()->commit();
    {
        View v(s.txn(), oln);
        CommitCounter commits(s.txn());
        QVERIFY(run(v.ctrl(), SLOT(onExpandAll())));
        // Several items change their flag, but the command commits them as one unit. The later
        // counts of 2 and 3 show the same for collapsing and for expanding a branch.
        QCOMPARE(commits.d_count, 1);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(v.tree()->isExpanded(v.index(a11)));
        QVERIFY(v.tree()->isExpanded(v.index(items[1])));
        // The tree's state and the stored flag are separate things. Both are checked, since the
        // view could expand its rows without writing the flag.
        QVERIFY(OutlineItem::isExpanded(a11));
        QVERIFY(OutlineItem::isExpanded(items[0]));
        QVERIFY(run(v.ctrl(), SLOT(onCollapseAll())));
        QCOMPARE(commits.d_count, 2);
        QVERIFY(!v.tree()->isExpanded(v.index(items[0])));
        QVERIFY(!OutlineItem::isExpanded(a11));
        QVERIFY(!OutlineItem::isExpanded(items[0]));
        // Expanding the current item's branch.
        v.tree()->setCurrentIndex(v.index(items[0]));
        // Only the branch of the current item opens: a11 deep below a is expanded again, while b
        // keeps the collapsed state from the command before.
        QVERIFY(run(v.ctrl(), SLOT(onExpandSubs())));
        QCOMPARE(commits.d_count, 3);
        QVERIFY(v.tree()->isExpanded(v.index(a11)));
        QVERIFY(!v.tree()->isExpanded(v.index(items[1])));
    }
    s.reopen();
    QVERIFY(OutlineItem::isExpanded(item(s, a11)));
    // Nothing expanded b after the collapsing, so its flag must also be off in the file.
    QVERIFY(!OutlineItem::isExpanded(item(s, items[1])));
}

void TestOutlineUdbCtrl::failedCommandRollsBack_data()
{
    // SLOT() gives a string, so the command can travel as a data column and is turned back into a
    // char pointer at the call.
    QTest::addColumn<QString>("slot");
    QTest::newRow("indent") << SLOT(onIndent());
    QTest::newRow("expand all") << SLOT(onExpandAll());
    QTest::newRow("remove") << SLOT(onRemove());
}

void TestOutlineUdbCtrl::failedCommandRollsBack()
{
    QFETCH(QString, slot);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b", "c"}, &items);
    addItem(items[2], QStringLiteral("c1"));
    // The new child is committed first, so this transaction no longer holds c and the other one
    // can write it.
    s.txn()->commit();
    View v(s.txn(), oln);
    v.select({items[1], items[2]});
    // Another transaction holds the last item: writing it throws in the middle of the command.
    std::unique_ptr<Udb::Transaction> other(new Udb::Transaction(&s.repo().db));
    // This write is not committed. It keeps c held until the other transaction is destroyed, and
    // "held" never reaches the repository.
    Obj(items[2].getOid(), other.get()).setString(ContentObject::AttrText, QStringLiteral("held"));
    // The question appears for the remove row; the other two commands ask nothing. For this reason
    // the test does not check whether it was seen.
    ModalAnswer yes(ModalAnswer::button(QMessageBox::Yes));
    bool thrown = false;
    try {
        // The temporary byte array lives until the end of the full expression, so the pointer is
        // valid during the call.
        run(v.ctrl(), slot.toLatin1().constData());
    } catch (const Udb::DatabaseException&) {
        thrown = true;
    }
    QVERIFY(thrown);
    // b can already be changed when the write to c throws. A clean transaction means that this
    // part was taken back as well.
    QVERIFY(!s.txn()->isDirty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(shape(oln), QStringLiteral("a,b,c(c1)"));
    other.reset();
    // Commits whatever the failed command might have left behind. The shape after reopening is the
    // same, so there was nothing.
    s.txn()->commit();
    v.destroy();
    s.reopen();
    QCOMPARE(shape(firstOutline(s.repo())), QStringLiteral("a,b,c(c1)"));
}

void TestOutlineUdbCtrl::removeAsksWithCount()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b", "c"}, &items);
    View v(s.txn(), oln);
    v.select({items[0], items[1]});
    {
        ModalAnswer no(ModalAnswer::button(QMessageBox::No));
        QVERIFY(run(v.ctrl(), SLOT(onRemove())));
        QVERIFY(no.seen());
        QCOMPARE(no.title(), QStringLiteral("Delete Items"));
        // The number is that of the selected items, here 2; subitems are mentioned but not
        // counted.
        QCOMPARE(no.text(), QStringLiteral("Do you really want to permanently delete the 2 selected items including "
                                           "subitems? This cannot be undone."));
        QCOMPARE(shape(oln), QStringLiteral("a,b,c"));
    }
    // The answer "No" ended with the block above, so the second question meets this one.
    ModalAnswer yes(ModalAnswer::button(QMessageBox::Yes));
    QVERIFY(run(v.ctrl(), SLOT(onRemove())));
    QCOMPARE(shape(oln), QStringLiteral("c"));
    QCOMPARE(v.mdl()->rowCount(), 1);
}

void TestOutlineUdbCtrl::unindentMiddleSibling()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"p"}, &items);
    addItem(items[0], QStringLiteral("a"));
    const Obj b = addItem(items[0], QStringLiteral("b"));
    addItem(items[0], QStringLiteral("c"));
    setFlag(items[0], OutlineItem::AttrIsExpanded, true);
    s.txn()->commit();
    View v(s.txn(), oln);
    v.select({b});
    QVERIFY(run(v.ctrl(), SLOT(onUnindent())));
    // The following sibling c becomes a child of b. The reading order p, a, b, c is kept this way,
    // while leaving c below p would put it before b.
    QCOMPARE(shape(oln), QStringLiteral("p(a),b(c)"));
    // b had no children before. It has to be expanded now, or c would disappear from sight.
    QVERIFY(OutlineItem::isExpanded(b));
    QVERIFY(v.tree()->isExpanded(v.index(b)));
    QCOMPARE(v.tree()->selectionModel()->selectedRows(), QModelIndexList{v.index(b)});
    // A top-level item cannot be unindented.
    QVERIFY(!prepared(v.ctrl(), SLOT(onUnindent())).enabled);
}

void TestOutlineUdbCtrl::moveUpFirstChild()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"x", "p"}, &items);
    const Obj a = addItem(items[1], QStringLiteral("a"));
    const Obj b = addItem(items[1], QStringLiteral("b"));
    setFlag(items[1], OutlineItem::AttrIsExpanded, true);
    s.txn()->commit();
    View v(s.txn(), oln);
    v.select({a, b});
    QVERIFY(run(v.ctrl(), SLOT(onMoveUp())));
    // The first child has no sibling above it, so moving up takes it out of p and places it before
    // p on that level. Both items move together and keep their order.
    QCOMPARE(shape(oln), QStringLiteral("x,a,b,p"));
    QCOMPARE(v.tree()->selectionModel()->selectedRows().size(), 2);
    // A run that is not contiguous cannot move.
    v.select({items[0], b});
    // x is on the top level and b, at this point, is separated from it by a, so there is no single
    // block to move.
    QVERIFY(!prepared(v.ctrl(), SLOT(onMoveUp())).enabled);
    // The first top-level item has nowhere to go.
    v.select({items[0]});
    QVERIFY(!prepared(v.ctrl(), SLOT(onMoveUp())).enabled);
}

void TestOutlineUdbCtrl::moveDownDisabledForLastSibling()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    View v(s.txn(), oln);
    v.select({items[1]});
    QVERIFY(!prepared(v.ctrl(), SLOT(onMoveDown())).enabled);
    // The key must respect the disabled state as well: pressed on the last sibling, it leaves the
    // order alone.
    v.key(Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(shape(oln), QStringLiteral("a,b"));
    v.select({items[0]});
    QVERIFY(prepared(v.ctrl(), SLOT(onMoveDown())).enabled);
    v.key(Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(shape(oln), QStringLiteral("b,a"));
}

void TestOutlineUdbCtrl::setTitleAndReadOnlyToggles()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    {
        View v(s.txn(), oln);
        v.select({items[0]});
        QVERIFY(!prepared(v.ctrl(), SLOT(onSetTitle())).checked);
        v.key(Qt::Key_T, Qt::ControlModifier);
        QVERIFY(OutlineItem::isTitle(items[0]));
        QVERIFY(prepared(v.ctrl(), SLOT(onSetTitle())).checked);
        QVERIFY(run(v.ctrl(), SLOT(onReadOnly())));
        QVERIFY(OutlineItem::isReadOnly(items[0]));
        QVERIFY(prepared(v.ctrl(), SLOT(onReadOnly())).checked);
        QVERIFY(run(v.ctrl(), SLOT(onDocReadOnly())));
        // The lock of a whole outline is the read-only flag on the outline object, read by the
        // same function as that of an item.
        QVERIFY(OutlineItem::isReadOnly(oln));
        // A locked outline takes no commands that change it.
        for (const char* slot : {SLOT(onAddNext()), SLOT(onRemove()), SLOT(onSetTitle()), SLOT(onIndent()),
                                 SLOT(onReadOnly()), SLOT(onInsertToc()), SLOT(onPasteSpecial())})
            QVERIFY2(!prepared(v.ctrl(), slot).enabled, slot);
        // The lock must stay switchable, or a locked outline could not be unlocked again.
        QVERIFY(prepared(v.ctrl(), SLOT(onDocReadOnly())).enabled);
        // Expanding is a matter of viewing, so the command remains available under the lock.
        QVERIFY(prepared(v.ctrl(), SLOT(onExpandAll())).enabled);
    }
    s.reopen();
    QVERIFY(OutlineItem::isReadOnly(firstOutline(s.repo())));
    QVERIFY(OutlineItem::isTitle(item(s, items[0])));
}

void TestOutlineUdbCtrl::editProperties_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable") << false;
    QTest::newRow("read-only item") << true;
}

void TestOutlineUdbCtrl::editProperties()
{
    QFETCH(bool, readOnly);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    // Set before the view is made, so the editor opens read-only and the typed text below has no
    // effect in that row.
    if (readOnly) setFlag(items[1], OutlineItem::AttrIsReadOnly, true);
    s.txn()->commit();
    {
        View v(s.txn(), oln);
        v.edit(items[1]);
        v.type(QStringLiteral(" typed"));
        bool fieldReadOnly = false;
        // The callback runs while the dialog is open and run() has not returned, so the locals it
        // refers to are still alive.
        ModalAnswer answer([&](QWidget* w) {
            QLineEdit* id = w->findChild<QLineEdit*>(QStringLiteral("altIdent"));
            fieldReadOnly = id->isReadOnly();
            // The blanks around the text test the trimming: " C1 " is stored as "C1". A read-only
            // item must offer a read-only field, and nothing is entered there.
            if (!fieldReadOnly) id->setText(QStringLiteral(" C1 "));
            static_cast<QDialog*>(w)->accept();
        });
        QVERIFY(run(v.ctrl(), SLOT(onEditProps())));
        QCOMPARE(answer.title(), QStringLiteral("Item Properties"));
        QCOMPARE(fieldReadOnly, readOnly);
        QVERIFY(v.deleg()->isEditing());
        // The edit is open again after the dialog, and the text typed before has been stored, not
        // lost or left pending.
        QVERIFY(!v.editor()->document()->isModified());
        QCOMPARE(v.index(items[1]).data(OutlineMdl::IdentRole).toString(),
                 readOnly ? OutlineItem::getAltIdentOrIdent(items[1]) : QStringLiteral("C1"));
    }
    s.reopen();
    const Obj b = item(s, items[1]);
    QCOMPARE(textOf(b), readOnly ? QStringLiteral("b") : QStringLiteral("b typed"));
    QCOMPARE(b.getString(ContentObject::AttrAltIdent), readOnly ? QString() : QStringLiteral("C1"));
}

void TestOutlineUdbCtrl::gotoItemAndFollow()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    // The inner call adds b1 below b and the outer one adds b11 below b1, so the target lies under
    // two collapsed items.
    const Obj deep = addItem(addItem(items[1], QStringLiteral("b1")), QStringLiteral("b11"));
    Obj alias = OutlineItem::createItem(oln);
    alias.setValueOid(OutlineItem::AttrAlias, deep);
    const Obj other = makeOutline(s, {"elsewhere"});
    s.txn()->commit();
    View v(s.txn(), oln);
    // Going to the item has to open its ancestors first, as a row under a collapsed one cannot be
    // edited.
    QVERIFY(v.ctrl()->gotoItem(deep.getOid()));
    QVERIFY(v.deleg()->isEditing());
    QCOMPARE(v.deleg()->getEditOid(), quint64(deep.getOid()));
    QVERIFY(v.tree()->isExpanded(v.index(items[1])));
    // The item exists in the repository but belongs to another outline, so it is refused. The
    // selection is cleared, so the earlier item does not look like the one that was found.
    QVERIFY(!v.ctrl()->gotoItem(Outline::getItems(other).first().getOid()));
    QVERIFY(!v.tree()->selectionModel()->hasSelection());
    QVERIFY(!v.ctrl()->gotoItem(999999));

    QSignalSpy spy(v.ctrl(), &OutlineUdbCtrl::sigLinkActivated);
    v.tree()->setCurrentIndex(v.index(alias));
    QVERIFY(run(v.ctrl(), SLOT(onFollowAlias())));
    // Following an alias emits the OID of the target and leaves the jump to whoever receives the
    // signal.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toULongLong(), quint64(deep.getOid()));
    v.tree()->setCurrentIndex(v.index(items[0]));
    // An ordinary item has no target, so there is nothing to follow.
    QVERIFY(!prepared(v.ctrl(), SLOT(onFollowAlias())).enabled);
}

// Scrolling by a few pixels moves the rows already painted without painting them again; the caret
// and a character typed after it are painted where the edited row now is, not where it was last
// painted.
void TestOutlineUdbCtrl::typingAfterScrollPaintsWhereTheRowIs()
{
    Store s;
    QList<Obj> items;
    const Obj oln = makeOutline(s, numbered("row %1", 60), &items);
    View v(s.txn(), oln);
    // A window that is not on the screen gets no paint events, and the spy would wait in vain.
    QVERIFY(QTest::qWaitForWindowExposed(v.host()));
    const Obj edited = items[12];
    v.edit(edited);
    QScrollBar* sb = v.tree()->verticalScrollBar();
    // The range of the scroll bar is set by the layout, which may come later. A maximum of 0 would
    // make the scrolling below do nothing.
    QTRY_VERIFY(sb->maximum() > 0);
    const QRect before = v.tree()->visualRect(v.index(edited));
    PaintSpy spy(v.tree()->viewport());
    QTRY_VERIFY(spy.d_painted.intersects(before)); // the edit is on the screen

    spy.d_painted = QRegion();
    // Short steps: the tree paints everything anew after a longer one.
    for (int i = 0; i < 4; i++)
        sb->setValue(sb->value() + before.height() / 2);
    // Four steps of half a row height move the row up by about two heights: with rows 20 high, 4 *
    // 10 = 40. The old and new rectangles then do not overlap, so painting at the old place cannot
    // pass for painting at the new one.
    const QRect now = v.tree()->visualRect(v.index(edited));
    QVERIFY2(now.bottom() < before.top() && v.tree()->viewport()->rect().contains(now),
             "the edited row moved by more than its height and is still shown");
    QTRY_VERIFY(!spy.d_painted.isEmpty()); // the rows the scroll uncovered
    // Paint events still waiting from the scroll are worked off before the spy is emptied.
    // Otherwise they could be taken for the blinking caret.
    QCoreApplication::processEvents();
    spy.d_painted = QRegion();
    // A flash time of 0 or less means that the platform does not blink the caret, so there would
    // be nothing to wait for.
    if (QApplication::cursorFlashTime() > 0)
        QTRY_VERIFY2(spy.d_painted.intersects(now), "the caret blinks in the edited row");
    spy.d_painted = QRegion();

    v.type(QStringLiteral("X"));
    QTRY_VERIFY2(spy.d_painted.intersects(now), "the typed character is painted in the edited row");
    v.tree()->closeEdit();
    v.destroy();
    s.reopen();
    // No item has children, so the shape is a plain list with commas, and field 12, counted from
    // 0, is the edited item.
    QCOMPARE(shape(firstOutline(s.repo())).section(QLatin1Char(','), 12, 12), QStringLiteral("row 12X"));
}

void TestOutlineUdbCtrl::hasItemsKeptTrue()
{
    Store s;
    Obj oln = makeOutline(s, {});
    View v(s.txn(), oln);
    // An outline without items has no such attribute at all, which is not the same as a stored
    // false.
    QVERIFY(!oln.hasValue(OutlineItem::AttrHasItems));
    QMimeData* clip = new QMimeData();
    clip->setText(QStringLiteral("one\n\ttwo\n"));
    QApplication::clipboard()->setMimeData(clip);
    QVERIFY(run(v.ctrl(), SLOT(onPaste())));
    QCOMPARE(shape(oln), QStringLiteral("one(two)"));
    // The paste creates items by another way than the add commands and has to set the mark too.
    QVERIFY(oln.getValue(OutlineItem::AttrHasItems).getBool());
    v.select({Outline::getItems(oln).first()});
    ModalAnswer yes(ModalAnswer::button(QMessageBox::Yes));
    QVERIFY(run(v.ctrl(), SLOT(onRemove())));
    // Removing the last top-level item takes the attribute away again, back to the state of a new
    // outline.
    QVERIFY(!oln.hasValue(OutlineItem::AttrHasItems));
}

void TestOutlineUdbCtrl::bigOidsRefused()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a"}, &items);
    View v(s.txn(), oln);
    QSignalSpy spy(v.ctrl(), &OutlineUdbCtrl::sigLinkActivated);
    const QUuid db = OutlineItem::getRepoUuid(&s.repo().db);
    // A link to an existing item in this repository is passed on. It is the reference for the
    // calls below, which change one thing each.
    v.ctrl()->followLink(Link(items[0].getOid(), db).writeTo(), false);
    QCOMPARE(spy.size(), 1);
    // The same low 32 bits with a high part: another object, refused, never cut down.
    v.ctrl()->followLink(Link(items[0].getOid() + (quint64(1) << 32), db).writeTo(), false);
    v.ctrl()->followLink(Link(items[0].getOid(), QUuid::createUuid()).writeTo(), false);
    v.ctrl()->followLink(Link(items[0].getOid(), db).writeTo(), true);
    // The count is still 1 after three calls: an OID with a high part, a link with another
    // repository's UUID, and the valid link with true as the second argument.
    QCOMPARE(spy.size(), 1);

    // Object references whose OID has a high part name nothing here: a special paste makes no
    // alias and a paste into a text no link, never one to the object of the low 32 bits.
    Stream::DataWriter w;
    // The format is the UUID of the repository followed by the OIDs. It is written by hand here
    // because no existing object has such an OID.
    DataCell c;
    c.setUuid(db);
    w.writeSlot(c);
    // For an OID of 300 this gives 4294967596, and cutting it to 32 bits would give 300 again, the
    // existing item. The cast comes before the shift, as shifting an int by 32 is undefined.
    c.setOid(items[0].getOid() + (quint64(1) << 32));
    w.writeSlot(c);
    QMimeData* clip = new QMimeData();
    clip->setData(QStringLiteral("application/udb/object-refs"), w.getStream());
    QApplication::clipboard()->setMimeData(clip);
    v.select({items[0]});
    QVERIFY(run(v.ctrl(), SLOT(onPasteSpecial())));
    QCOMPARE(Outline::getItems(oln).size(), 1);
    v.edit(items[0]);
    QVERIFY(run(v.ctrl(), SLOT(onPaste())));
    v.tree()->closeEdit();
    QCOMPARE(textOf(items[0]), QStringLiteral("a"));
    // The unchanged text would not reveal a link without visible text, so the referrers are
    // checked as well.
    QVERIFY(OutlineItem::getReferrers(items[0]).isEmpty());
    QVERIFY(!s.txn()->isDirty());
}

void TestOutlineUdbCtrl::damagedItemsPasteWritesNothing()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    View v(s.txn(), oln);
    // A valid first item followed by garbage: the whole paste is rolled back and reported.
    QMimeData* good = v.mdl()->mimeData({v.index(items[0])});
    // Real data of one item is taken from the model, so the first part can be read and the failure
    // comes after something may have been written.
    QByteArray bytes = good->data(QStringLiteral("application/knotweave/items"));
    delete good;
    // The length covers the two bytes, the blank and the seven letters: 2 + 1 + 7 = 10. The blank
    // also ends the hex escape before the letters.
    bytes.append(QByteArray("\xff\xfe garbage", 10));
    QMimeData* clip = new QMimeData();
    clip->setData(QStringLiteral("application/knotweave/items"), bytes);
    QApplication::clipboard()->setMimeData(clip);
    v.select({items[1]});
    CommitCounter commits(s.txn());
    ModalAnswer ok(ModalAnswer::button(QMessageBox::Ok));
    QVERIFY(run(v.ctrl(), SLOT(onPaste())));
    QVERIFY(ok.seen());
    QCOMPARE(ok.title(), QStringLiteral("Paste Items"));
    QCOMPARE(shape(oln), QStringLiteral("a,b"));
    // No commit was made, not even one for the valid first item, and the clean transaction below
    // shows that it is not pending either.
    QCOMPARE(commits.d_count, 0);
    QVERIFY(!s.txn()->isDirty());
    // The wait cursor must also be restored on the way out through the error.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Makes a QApplication, which the widgets and the clipboard need. The moc output is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestOutlineUdbCtrl)
#include "tst_outlineudbctrl.moc"
