/*
 * Carries out the editing commands of an outline stored in a Udb repository. A command slot first
 * works out whether it applies, hands that to prepare, and leaves when prepare returns true.
 * Commands that restructure the outline turn model indexes into objects, close the in-place edit,
 * change the objects under a WriteGuard and commit, then look the rows up again by object id to
 * select or edit them. Controllers also share one process-wide list, through which typed text in
 * other views on the same transaction is stored before a lock or a deletion. Database
 * notifications come back through onDbUpdate to keep an open editor current.
 */
#include "OutlineUdbCtrl.h"
#include <Gui2/WaitCursor.h>
#include <Oln2/EditLinkDlg.h>
#include <Oln2/EditPropertiesDlg.h>
#include <Oln2/Link.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbMdl.h>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <Stream/DataCell.h>
#include <Txt/TextCtrl.h>
#include <Txt/TextCursor.h>
#include <Txt/TextOutStream.h>
#include <Txt/TextView.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <algorithm>

namespace Oln {

using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;
using Udb::UpdateInfo;
typedef OutlineUdbMdl::WriteGuard WriteGuard;

namespace {

const char* const s_refsMime = "application/udb/object-refs";
const char* const s_itemsMime = "application/knotweave/items";
const char* const s_urlsMime = "text/uri-list";

// Every controller alive, so that a lock can first store the edits of all views of a repository.
QList<OutlineUdbCtrl*>& controllers()
{
    // Built on first use, so the list exists before the first controller appends itself, whatever
    // the order in which static objects are set up.
    static QList<OutlineUdbCtrl*> s_list;
    return s_list;
}

using Gui2::WaitCursor;

// The next sibling of obj that is an item, or null.
Obj nextItem(const Obj& obj)
{
    Obj o = obj.getNext();
    while (!o.isNull() && o.getType() != OutlineItem::Type)
        o = o.getNext();
    return o;
}

// Writes through a copy of the handle, since obj is const; the copy stands for the same stored
// object. Nothing is committed here, so the caller must hold a WriteGuard and commit it.
void setBool(const Obj& obj, quint32 atom, bool on)
{
    DataCell v;
    v.setBool(on);
    Obj(obj).setValue(atom, v);
}

} // namespace

OutlineUdbCtrl* OutlineUdbCtrl::create(QWidget* parent, Udb::Transaction* txn)
{
    OutlineTree* tree = new OutlineTree(parent);
    OutlineUdbCtrl* ctrl = new OutlineUdbCtrl(tree, txn);
    // This signal goes straight to followAlias without the prepare step of onFollowAlias.
    // followAlias emits nothing for an item without an alias, so no check is needed here.
    connect(tree, &OutlineTree::identDoubleClicked, ctrl, &OutlineUdbCtrl::followAlias);
    return ctrl;
}

OutlineUdbCtrl::OutlineUdbCtrl(OutlineTree* tree, Udb::Transaction* txn)
    : OutlineCtrl(tree, new LinkRenderer(txn)), d_mdl(new OutlineUdbMdl(this)), d_txn(txn)
{
    Q_ASSERT_X(txn != nullptr, "OutlineUdbCtrl", "txn != 0");
    controllers().append(this);
    // Must come before selectionModel() is used below: setModel installs a new selection model,
    // and a connection made earlier would stay on the one it replaces.
    tree->setModel(d_mdl);
    connect(txn->getDb(), &Udb::Database::notify, this, &OutlineUdbCtrl::onDbUpdate);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &OutlineCtrl::onCurrentChanged);
    connect(getDeleg()->getEditCtrl(), &Txt::TextCtrl::anchorActivated, this, &OutlineUdbCtrl::followLink);
}

OutlineUdbCtrl::~OutlineUdbCtrl()
{
    // Without this, commitEdits would later call through a pointer to a destroyed controller.
    controllers().removeOne(this);
}

const Obj& OutlineUdbCtrl::getOutline() const
{
    return d_mdl->getOutline();
}

QWidget* OutlineUdbCtrl::dialogParent() const
{
    return getTree() ? getTree()->window() : nullptr;
}

// Stores the typed text of each controller working on txn, not just of this one. Controllers are
// matched by transaction pointer, so a view on another transaction is passed over.
void OutlineUdbCtrl::commitEdits(Udb::Transaction* txn)
{
    for (OutlineUdbCtrl* c : std::as_const(controllers()))
        if (c->d_txn == txn && c->isEditing()) c->getDeleg()->commitEdit();
}

void OutlineUdbCtrl::setOutline(const Obj& outline, bool selectFirst)
{
    closeEdit();
    d_mdl->setOutline(outline);
    if (!selectFirst || outline.isNull()) return;
    // The top-level rows may not be loaded yet, and index(0, 0) is valid only for a row the model
    // holds, so a batch is fetched first. An outline without items leaves first invalid and no row
    // is made current.
    if (d_mdl->canFetchMore(QModelIndex())) d_mdl->fetchMore(QModelIndex());
    const QModelIndex first = d_mdl->index(0, 0);
    if (first.isValid() && getTree()) getTree()->setCurrentIndex(first);
}

// The shown outline becomes the home of the new item only when creation left it without one. Runs
// inside the caller's write unit.
Obj OutlineUdbCtrl::createItem(const Obj& parent, const Obj& before)
{
    Obj item = OutlineItem::createItem(parent, before);
    if (OutlineItem::getHome(item).isNull()) OutlineItem::setHome(item, getOutline());
    return item;
}

Obj OutlineUdbCtrl::currentItem() const
{
    if (!getTree()) return Obj();
    const QModelIndex cur = getTree()->currentIndex();
    return cur.isValid() ? d_mdl->getItem(cur) : Obj();
}

// Reduces the selection to the rows that share the parent of the first one and puts them in
// outline order, because the selection model lists them in the order of its ranges. Rows selected
// as 4, 2, 3 come back as 2, 3, 4, so callers may take first() and last() as the upper and lower
// ends.
QModelIndexList OutlineUdbCtrl::selectedRows() const
{
    QModelIndexList rows;
    if (!getTree() || !getTree()->selectionModel()) return rows;
    rows = getTree()->selectionModel()->selectedRows();
    if (rows.isEmpty()) return rows;
    const QModelIndex parent = rows.first().parent();
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const QModelIndex& i) { return i.parent() != parent; }),
               rows.end());
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return rows;
}

// The selected rows if they form one unbroken block under one parent, else an empty list. A size
// that differs from the raw selection means selectedRows dropped rows of another parent. Rows 2,
// 3, 5 fail because 5 is not 3 + 1.
QModelIndexList OutlineUdbCtrl::contiguousRun() const
{
    const QModelIndexList rows = selectedRows();
    if (getTree() == nullptr || rows.size() != getTree()->selectionModel()->selectedRows().size())
        return QModelIndexList();
    for (int i = 1; i < rows.size(); i++)
        if (rows[i].row() != rows[i - 1].row() + 1) return QModelIndexList();
    return rows;
}

// Counts the raw selection and not the reduced list of selectedRows, so two rows under different
// parents do not pass as one. The result is null unless the object still exists and is an item,
// which spares callers further checks.
Obj OutlineUdbCtrl::singleSelected() const
{
    if (!getTree() || !getTree()->selectionModel()) return Obj();
    const QModelIndexList rows = getTree()->selectionModel()->selectedRows();
    if (rows.size() != 1) return Obj();
    const Obj item = d_mdl->getItem(rows.first());
    return OutlineItem::exists(item) && item.getType() == OutlineItem::Type ? item : Obj();
}

// Finds where a new or pasted item goes, as a parent index (invalid for the top level) and a row.
// The edited row is the reference, else the current one; without either the place is the end of
// the top level. An expanded reference with children takes the item as its first child. Otherwise
// a reference at row 3 gives row 4, or row 3 when the caret stands at the start of its text with
// nothing selected.
OutlineUdbCtrl::Place OutlineUdbCtrl::insertionPoint() const
{
    Place p;
    const QModelIndex edited = getDeleg() ? getDeleg()->getEditIndex() : QModelIndex();
    const QModelIndex ref = edited.isValid() ? edited : (getTree() ? getTree()->currentIndex() : QModelIndex());
    if (!ref.isValid()) {
        p.row = d_mdl->rowCount();
        return p;
    }
    if (getTree()->isExpanded(ref) && d_mdl->hasChildren(ref)) {
        p.parent = ref;
        p.row = 0;
        return p;
    }
    p.parent = ref.parent();
    p.row = ref.row() + 1;
    // At the very start of the edited text the new item goes in front of it.
    if (edited.isValid() && editor()->textCursor().position() == 0 && !editor()->textCursor().hasSelection())
        p.row = ref.row();
    return p;
}

// Looks the row up by object id, since indexes from before the insertion may no longer fit.
// Collapsed ancestors are opened first, because a row inside a collapsed parent is not shown and
// could not be edited in place.
void OutlineUdbCtrl::editNew(const Obj& item)
{
    const QModelIndex idx = d_mdl->getIndex(item.getOid(), true);
    if (!idx.isValid() || getTree() == nullptr) return;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        if (!getTree()->isExpanded(p)) getTree()->expand(p);
    getTree()->editIndex(idx);
}

void OutlineUdbCtrl::onAddNext()
{
    const bool ok =
        getTree() && getTree()->selectionModel()->selectedRows().size() <= 1 && !isReadOnly() && !getOutline().isNull();
    if (prepare(ok)) return;
    if (ok) onAddNextImp();
}

// The order matters: insertionPoint reads the caret of the open editor, so it must run before
// closeEdit, and the place is turned into objects because rows may shift once the edit closes. If
// the edit cannot be closed, nothing is created.
void OutlineUdbCtrl::onAddNextImp()
{
    if (getOutline().isNull()) return;
    const Place p = insertionPoint();
    const Obj parent = d_mdl->getItem(p.parent);
    const Obj before = d_mdl->getBefore(p.row, p.parent);
    if (!closeEdit()) return;
    WriteGuard guard(d_txn);
    const Obj item = createItem(parent, before);
    guard.commit();
    editNew(item);
}

// Shares the work of onAddNext but skips prepare, so it can be called directly from code. A null
// outline is caught in onAddNextImp.
void OutlineUdbCtrl::addFirstItem()
{
    if (getTree() && getTree()->selectionModel()->selectedRows().size() <= 1 && !isReadOnly()) onAddNextImp();
}

// Adds an item one level up, right behind the parent of the current row. With the second child of
// top-level row 4 current, the new item is placed at top-level row 5. A top-level row has no
// parent to go behind, so the command does not apply to it.
void OutlineUdbCtrl::onAddLeft()
{
    const QModelIndex cur = getTree() ? getTree()->currentIndex() : QModelIndex();
    const bool ok = getTree() && getTree()->selectionModel()->selectedRows().size() == 1 && cur.isValid() &&
                    cur.parent().isValid() && !isReadOnly();
    if (prepare(ok)) return;
    if (!ok) return;
    const QModelIndex parent = cur.parent();
    const Obj owner = d_mdl->getItem(parent.parent());
    const Obj before = d_mdl->getBefore(parent.row() + 1, parent.parent());
    if (!closeEdit()) return;
    WriteGuard guard(d_txn);
    const Obj item = createItem(owner, before);
    guard.commit();
    editNew(item);
}

void OutlineUdbCtrl::onAddRight()
{
    const QModelIndex cur = getTree() ? getTree()->currentIndex() : QModelIndex();
    const bool ok =
        getTree() && getTree()->selectionModel()->selectedRows().size() == 1 && cur.isValid() && !isReadOnly();
    if (prepare(ok)) return;
    if (!ok) return;
    const Obj owner = d_mdl->getItem(cur);
    if (!closeEdit()) return;
    // Expanding can load children and change the model, so the row is held by a persistent index,
    // which Qt keeps up to date. getBefore(0, pcur) then finds the present first child, in front
    // of which the new item goes.
    const QPersistentModelIndex pcur(cur);
    getTree()->expand(pcur);
    WriteGuard guard(d_txn);
    // Expanding the row may already have stored the flag through the tree, so it is written only
    // when still unset, in the same unit as the new item.
    if (!OutlineItem::isExpanded(owner)) setBool(owner, OutlineItem::AttrIsExpanded, true);
    const Obj item = createItem(owner, d_mdl->getBefore(0, pcur));
    guard.commit();
    editNew(item);
}

QString OutlineUdbCtrl::referrerNote(int referrers)
{
    if (referrers == 1) return tr("1 other item links to what is deleted or is an alias of it and will lose its link.");
    return tr("%1 other items link to what is deleted or are aliases of it and will lose their links.").arg(referrers);
}

// Asks Yes or No, with a third button when other items refer to what is deleted. Yes is the
// default button only if the caller wants it and there are no referrers, so pressing Return cannot
// break links by accident. Escape counts as No.
OutlineUdbCtrl::DeleteAnswer OutlineUdbCtrl::askDelete(QWidget* parent, const QString& title, const QString& text,
                                                       int referrers, bool yesByDefault)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    QPushButton* show = nullptr;
    if (referrers > 0) {
        box.setText(text + QStringLiteral("\n\n") + referrerNote(referrers));
        show = box.addButton(tr("Show Referrers"), QMessageBox::ActionRole);
    }
    box.setDefaultButton(referrers == 0 && yesByDefault ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    if (show != nullptr && box.clickedButton() == show) return ShowReferrers;
    return box.clickedButton() == box.button(QMessageBox::Yes) ? DeleteAll : KeepAll;
}

// Deletes the items of rows after asking and returns true only if the deletion was carried out.
// Asking to see the referrers emits them and returns false, so nothing is deleted in that case.
// The text must contain %1 for the number of rows.
bool OutlineUdbCtrl::removeRows(const QModelIndexList& rows, const QString& title, const QString& text)
{
    if (rows.isEmpty()) return false;
    QList<Obj> items;
    for (const QModelIndex& i : rows)
        items.append(d_mdl->getItem(i));
    // Text typed into any view is stored first, so that the links it holds are counted (and the
    // back references of the items that go leave with them).
    commitEdits(d_txn);
    const QList<Obj> referrers = OutlineItem::getReferrersOutside(items);
    const DeleteAnswer answer = askDelete(dialogParent(), title, text.arg(rows.size()), referrers.size(), true);
    if (answer == ShowReferrers) emit sigShowReferrers(referrers);
    if (answer != DeleteAll) return false;
    closeEdit();
    const Obj outline = getOutline();
    WriteGuard guard(d_txn);
    bool topLevel = false;
    for (const Obj& item : std::as_const(items)) {
        // The question ran its own event loop, during which an item may have been erased. The
        // parent has to be read before eraseItem, since it decides whether the outline's has-items
        // state needs an update after the loop.
        if (!OutlineItem::exists(item)) continue;
        if (item.getParent() == outline) topLevel = true;
        OutlineItem::eraseItem(item);
    }
    if (topLevel) OutlineItem::updateHasItems(outline);
    guard.commit();
    return true;
}

void OutlineUdbCtrl::onRemove()
{
    const QModelIndexList rows = selectedRows();
    const bool ok = !rows.isEmpty() && !isReadOnly();
    if (prepare(ok)) return;
    if (!ok) return;
    removeRows(rows, tr("Delete Items"),
               tr("Do you really want to permanently delete the %1 selected items including subitems? "
                  "This cannot be undone."));
}

// Stores the typed text and then reads the item again, so that the editor takes up the item's
// present state. Writing back can commit, so this must not run inside a database notification;
// onDbUpdate queues it for that reason.
void OutlineUdbCtrl::refillEditor()
{
    if (!isEditing()) return;
    // A text that cannot be stored stays in the editor (the delegate reports it).
    if (!getDeleg()->writeBack()) return;
    getDeleg()->readItem();
}

void OutlineUdbCtrl::onSetTitle()
{
    const Obj item = singleSelected();
    const bool ok = !item.isNull() && !isReadOnly();
    // The title state is asked only when ok holds, because item is null otherwise.
    if (prepare(ok, ok && OutlineItem::isTitle(item))) return;
    if (!ok) return;
    commitEdits(d_txn);
    WriteGuard guard(d_txn);
    setBool(item, OutlineItem::AttrIsTitle, !OutlineItem::isTitle(item));
    guard.commit();
}

void OutlineUdbCtrl::onEditProps()
{
    const Obj item = singleSelected();
    const bool ok = !item.isNull();
    if (prepare(ok)) return;
    if (!ok) return;
    // A locked item can still be opened, but then the dialog is read-only and the running edit is
    // left alone. Otherwise the typed text is stored first, so the dialog starts from what the
    // user sees, and the editor is read again after a successful edit.
    const bool readOnly = isReadOnly() || OutlineItem::isReadOnly(item);
    if (!readOnly && isEditing()) getDeleg()->commitEdit();
    EditPropertiesDlg dlg(dialogParent(), readOnly);
    if (dlg.edit(item) && !readOnly && isEditing()) getDeleg()->readItem();
}

// Makes the selected siblings the last children of the item directly above the first of them. With
// rows 2 and 3 selected, both go under the item at row 1, in that order. Row 0 has nothing above
// it, so it cannot be indented. The selection may have gaps: rows 2 and 4 would both go under row
// 1.
void OutlineUdbCtrl::onIndent()
{
    const QModelIndexList rows = selectedRows();
    const bool ok = !rows.isEmpty() && rows.first().row() > 0 && !isReadOnly();
    if (prepare(ok)) return;
    if (!ok) return;
    const quint64 current = currentItem().getOid();
    QList<Obj> items;
    for (const QModelIndex& i : rows)
        items.append(d_mdl->getItem(i));
    const Obj prev = d_mdl->getItem(rows.first().row() - 1, rows.first().parent());
    // The caret and the current object are read before closeEdit, since afterwards there is no
    // editor to ask.
    const int caret = editCaret();
    if (!closeEdit()) return;
    QModelIndex pi = d_mdl->getIndex(prev.getOid());
    while (d_mdl->canFetchMore(pi))
        d_mdl->fetchMore(pi);
    getTree()->expand(pi);
    WriteGuard guard(d_txn);
    if (!OutlineItem::isExpanded(prev)) setBool(prev, OutlineItem::AttrIsExpanded, true);
    for (const Obj& i : std::as_const(items))
        Obj(i).aggregateTo(prev);
    guard.commit();
    // The index is looked up again because the move changed the rows and a plain QModelIndex is
    // not kept up to date. The moved items now stand at the end of the children of prev, so these
    // are loaded completely; reselect skips an item it gets no valid index for.
    pi = d_mdl->getIndex(prev.getOid());
    while (d_mdl->canFetchMore(pi))
        d_mdl->fetchMore(pi);
    getTree()->expand(pi);
    reselect(items, current, caret);
}

// Moves the selected run out of its parent and places it right behind that parent. The siblings
// below the run become children of its last item, so the lines keep their order on screen. Given P
// with children A, B, C and D, unindenting B leaves A under P, puts B behind P and moves C and D
// under B, after any children B already has.
void OutlineUdbCtrl::onUnindent()
{
    const QModelIndexList run = contiguousRun();
    const bool ok = !run.isEmpty() && run.first().parent().isValid() && !isReadOnly();
    if (prepare(ok)) return;
    if (!ok) return;
    const quint64 current = currentItem().getOid();
    QList<Obj> items;
    for (const QModelIndex& i : run)
        items.append(d_mdl->getItem(i));
    const Obj parent = d_mdl->getItem(run.first().parent());
    const Obj grand = parent.getParent();
    const Obj next = parent.getNext();
    const Obj last = items.last();
    QList<Obj> followers;
    // Collected before anything moves: once last has left its parent, its next sibling would be
    // whatever follows the old parent.
    for (Obj f = nextItem(last); !f.isNull(); f = nextItem(f))
        followers.append(f);
    const int caret = editCaret();
    if (!closeEdit()) return;
    WriteGuard guard(d_txn);
    // The followers were visible before, so their new parent is marked expanded in the same unit
    // and opened in the tree after the commit. Without that they would vanish into a collapsed
    // row.
    if (!followers.isEmpty() && !OutlineItem::isExpanded(last)) setBool(last, OutlineItem::AttrIsExpanded, true);
    for (const Obj& i : std::as_const(items))
        Obj(i).aggregateTo(grand, next);
    for (const Obj& f : std::as_const(followers))
        Obj(f).aggregateTo(last);
    // Only an outline object takes this update; if grand is an ordinary item, the top level has
    // not changed.
    if (Outline::isOutline(grand)) OutlineItem::updateHasItems(grand);
    guard.commit();
    if (!followers.isEmpty()) {
        const QModelIndex li = d_mdl->getIndex(last.getOid());
        if (li.isValid()) getTree()->expand(li);
    }
    reselect(items, current, caret);
}

// Moves the run in front of the sibling above it: a run at rows 2 and 3 goes before the item at
// row 1. Only a run that starts at top-level row 0 has nowhere to go.
void OutlineUdbCtrl::onMoveUp()
{
    const QModelIndexList run = contiguousRun();
    const bool ok = !run.isEmpty() && (run.first().row() > 0 || run.first().parent().isValid()) && !isReadOnly();
    if (prepare(ok)) return;
    if (!ok) return;
    QList<Obj> items;
    for (const QModelIndex& i : run)
        items.append(d_mdl->getItem(i));
    Obj parent = d_mdl->getItem(run.first().parent());
    Obj before = d_mdl->getItem(run.first().row() - 1, run.first().parent());
    if (before.isNull()) {
        // The first child leaves its parent and goes right in front of it.
        before = parent;
        parent = parent.getParent();
    }
    moveItems(items, parent, before);
}

// Moves the run behind the item that follows it. In A, B, C, D with A and B selected, after is C
// and the run goes in front of D, giving C, A, B, D. The next sibling is sought among the objects,
// because its row may not be loaded yet. Unlike onMoveUp, this does not leave the parent at its
// end.
void OutlineUdbCtrl::onMoveDown()
{
    const QModelIndexList run = contiguousRun();
    Obj after;
    if (!run.isEmpty()) after = nextItem(d_mdl->getItem(run.last()));
    const bool ok = !after.isNull() && !isReadOnly();
    if (prepare(ok)) return;
    if (!ok) return;
    QList<Obj> items;
    for (const QModelIndex& i : run)
        items.append(d_mdl->getItem(i));
    const QModelIndex parentIdx = run.first().parent();
    const Obj parent = d_mdl->getItem(parentIdx);
    // The moved items must stay loaded: they follow a sibling that is loaded.
    if (!d_mdl->getIndex(after.getOid()).isValid() && d_mdl->canFetchMore(parentIdx)) d_mdl->fetchMore(parentIdx);
    moveItems(items, parent, nextItem(after));
}

// Places the items one by one in front of the same object, which keeps their order. The old parent
// is checked before each move, since aggregateTo changes it; the outline's has-items state is
// updated when items enter or leave its top level or move within it.
void OutlineUdbCtrl::moveItems(const QList<Obj>& items, const Obj& parent, const Obj& before)
{
    const quint64 current = currentItem().getOid();
    const int caret = editCaret();
    if (!closeEdit()) return;
    const Obj outline = getOutline();
    WriteGuard guard(d_txn);
    bool touchesOutline = parent == outline;
    for (const Obj& i : items) {
        if (Obj(i).getParent() == outline) touchesOutline = true;
        Obj(i).aggregateTo(parent, before);
    }
    if (touchesOutline) OutlineItem::updateHasItems(outline);
    guard.commit();
    reselect(items, current, caret);
}

// The caret position in the current item's text, or -1 when nothing is edited or the edited item
// is not the current one. reselect takes a negative value as a sign to leave the caret alone.
int OutlineUdbCtrl::editCaret() const
{
    if (!isEditing() || getDeleg()->getEditOid() != currentItem().getOid()) return -1;
    return editor()->textCursor().position();
}

// Restores the current row, the caret and the selection after a move. editIndex comes first
// because it clears the selection down to the current row; the other order would leave just that
// row selected. The row is opened for editing even if it was not being edited before the move.
// Items without an index are left out of the selection.
void OutlineUdbCtrl::reselect(const QList<Obj>& items, quint64 current, int caret)
{
    if (getTree() == nullptr) return;
    const QModelIndex cur = d_mdl->getIndex(current, true);
    if (cur.isValid()) {
        getTree()->editIndex(cur);
        if (caret >= 0 && getDeleg()->getEditOid() == current) getDeleg()->setCaret(caret);
    }
    QItemSelection sel;
    for (const Obj& i : items) {
        const QModelIndex idx = d_mdl->getIndex(i.getOid());
        if (idx.isValid()) sel.select(idx, idx);
    }
    getTree()->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Marks the items that have children as expanded, working on the stored objects, so rows not yet
// loaded are covered too. Items without children keep their flag as it is. The caller holds the
// write unit.
void OutlineUdbCtrl::setExpandedFlags(const Obj& obj, bool includeSelf)
{
    // Depth first with an explicit stack: outlines can be deep.
    QList<Obj> stack;
    if (includeSelf)
        stack.append(obj);
    else
        stack.append(OutlineItem::getSubItems(obj));
    while (!stack.isEmpty()) {
        const Obj o = stack.takeLast();
        const QList<Obj> subs = OutlineItem::getSubItems(o);
        if (subs.isEmpty()) continue;
        if (!OutlineItem::isExpanded(o)) setBool(o, OutlineItem::AttrIsExpanded, true);
        stack.append(subs);
    }
}

// Loads and expands index and everything below it. The children are fetched until none are left,
// because an unloaded row would be missed by the loop. Fetching and expanding can insert rows,
// hence the persistent index and the row count read afresh on each pass.
void OutlineUdbCtrl::expandTree(const QModelIndex& index)
{
    const QPersistentModelIndex idx(index);
    if (!d_mdl->hasChildren(idx)) return;
    while (d_mdl->canFetchMore(idx))
        d_mdl->fetchMore(idx);
    if (!getTree()->isExpanded(idx)) getTree()->expand(idx);
    for (int r = 0; r < d_mdl->rowCount(idx); r++)
        expandTree(d_mdl->index(r, 0, idx));
}

// Works on the rows the model holds, in contrast to setExpandedFlags, which walks the objects. The
// invalid index stands for the whole outline: its rows are visited, but it has no item whose flag
// could be cleared.
void OutlineUdbCtrl::clearExpandedFlags(const QModelIndex& index)
{
    for (int r = 0; r < d_mdl->rowCount(index); r++)
        clearExpandedFlags(d_mdl->index(r, 0, index));
    if (!index.isValid()) return;
    const Obj item = d_mdl->getItem(index);
    if (OutlineItem::isExpanded(item)) setBool(item, OutlineItem::AttrIsExpanded, false);
}

void OutlineUdbCtrl::collapseTree(const QModelIndex& index)
{
    for (int r = 0; r < d_mdl->rowCount(index); r++)
        collapseTree(d_mdl->index(r, 0, index));
    if (index.isValid() && getTree()->isExpanded(index)) getTree()->collapse(index);
}

void OutlineUdbCtrl::onExpandAll()
{
    if (prepare(true)) return;
    if (getOutline().isNull() || getTree() == nullptr) return;
    WaitCursor wait;
    QList<Obj> top;
    for (int r = 0; r < d_mdl->rowCount(); r++)
        top.append(d_mdl->getItem(r, QModelIndex()));
    // All flags in one unit and one commit; expanding the rows then finds them stored.
    if (!d_mdl->isReadOnly()) {
        WriteGuard guard(d_txn);
        for (const Obj& i : std::as_const(top))
            setExpandedFlags(i, true);
        guard.commit();
    }
    for (const Obj& i : std::as_const(top))
        expandTree(d_mdl->getIndex(i.getOid()));
}

void OutlineUdbCtrl::onCollapseAll()
{
    if (prepare(true)) return;
    if (getOutline().isNull() || getTree() == nullptr) return;
    WaitCursor wait;
    // The flags are cleared first and with one commit, so collapsing the rows afterwards finds
    // them stored already. A read-only outline is still collapsed on screen, while its stored
    // flags stay.
    if (!d_mdl->isReadOnly()) {
        WriteGuard guard(d_txn);
        clearExpandedFlags(QModelIndex());
        guard.commit();
    }
    collapseTree(QModelIndex());
}

void OutlineUdbCtrl::onExpandSubs()
{
    const QModelIndex cur = getTree() ? getTree()->currentIndex() : QModelIndex();
    const bool ok = cur.isValid();
    if (prepare(ok)) return;
    if (!ok) return;
    WaitCursor wait;
    const Obj item = d_mdl->getItem(cur);
    // As in onExpandAll, a read-only outline is expanded in the view without storing anything.
    if (!d_mdl->isReadOnly()) {
        WriteGuard guard(d_txn);
        setExpandedFlags(item, true);
        guard.commit();
    }
    expandTree(d_mdl->getIndex(item.getOid()));
}

void OutlineUdbCtrl::onReadOnly()
{
    const QModelIndex cur = getTree() ? getTree()->currentIndex() : QModelIndex();
    const bool ok = cur.isValid() && !isReadOnly();
    if (prepare(ok, ok && cur.data(OutlineMdl::ReadOnlyRole).toBool())) return;
    if (!ok) return;
    const Obj item = d_mdl->getItem(cur);
    // Typed text is stored in all views on this transaction before the flag changes, while the
    // item can still be written. The editor is read again afterwards so that it follows the new
    // state.
    commitEdits(d_txn);
    WriteGuard guard(d_txn);
    setBool(item, OutlineItem::AttrIsReadOnly, !OutlineItem::isReadOnly(item));
    guard.commit();
    if (isEditing()) getDeleg()->readItem();
}

void OutlineUdbCtrl::onDocReadOnly()
{
    const Obj outline = getOutline();
    // The outline's own lock must not disable this command, or a locked outline could never be
    // unlocked here. Only a read-only database rules it out.
    const bool ok = !outline.isNull() && !d_txn->getDb()->isReadOnly();
    if (prepare(ok, ok && isReadOnly())) return;
    if (!ok) return;
    commitEdits(d_txn);
    WriteGuard guard(d_txn);
    setBool(outline, OutlineItem::AttrIsReadOnly, !OutlineItem::isReadOnly(outline));
    guard.commit();
    if (isEditing()) getDeleg()->readItem();
}

void OutlineUdbCtrl::onPasteSpecial()
{
    const bool ok = canPasteNow();
    if (prepare(ok)) return;
    if (ok) paste(true);
}

// Gathers titles in outline order, each with the list position of the nearest title above it, or
// -1 for none. Plain items are walked through without adding to depth, so only nested titles count
// as levels; 0 means no limit. With levels 2 and a title T1 holding a plain item, which holds T2,
// which holds T3, the result is T1 with parent -1 and T2 with parent 0. T3 would be at depth 3 and
// is left out.
void OutlineUdbCtrl::collectTitles(const Obj& obj, int levels, int depth, int parent, QList<TocEntry>& out) const
{
    if (levels > 0 && depth > levels) return;
    for (const Obj& sub : OutlineItem::getSubItems(obj)) {
        if (OutlineItem::isTitle(sub)) {
            out.append(TocEntry{sub, parent});
            collectTitles(sub, levels, depth + 1, int(out.size()) - 1, out);
        } else
            collectTitles(sub, levels, depth + 1, parent, out);
    }
}

Obj OutlineUdbCtrl::createTocEntry(const Obj& parent, const Obj& title)
{
    Obj entry = createItem(parent);
    Link link(title.getOid(), OutlineItem::getRepoUuid(d_txn->getDb()));
    link.d_icon = false;
    link.d_id = false;
    link.d_home = false;
    link.d_name = true;
    link.d_panr = true;
    link.d_subn = true;
    link.d_elid = 0;
    // The link is rendered into a temporary document, which is then saved as the text of the
    // entry. The references back from the title are updated in the same unit as the text, so the
    // two cannot come apart.
    QTextDocument doc;
    Txt::TextCursor cur(&doc);
    LinkRenderer renderer(d_txn);
    renderer.renderLink(cur, link.writeTo());
    DataCell text;
    text.setBml(Txt::TextOutStream::toBml(&doc));
    OutlineItem::updateBackRefs(entry, text);
    entry.setValue(ContentObject::AttrText, text);
    return entry;
}

void OutlineUdbCtrl::onInsertToc()
{
    const Obj target = singleSelected();
    const bool ok = !target.isNull() && !isReadOnly();
    if (prepare(ok)) return;
    if (!ok) return;
    bool accepted = false;
    const int levels = QInputDialog::getInt(dialogParent(), tr("Create TOC"), tr("Select number of levels (0..all):"),
                                            0, 0, 999, 1, &accepted);
    // The target may have been erased while the dialog was open, so it is checked once more before
    // the edit is closed.
    if (!accepted || !OutlineItem::exists(target)) return;
    if (!closeEdit()) return;
    WaitCursor wait;
    // The titles are collected first, so that the walk never enters the new entries.
    QList<TocEntry> titles;
    collectTitles(getOutline(), levels, 1, -1, titles);
    WriteGuard guard(d_txn);
    QList<Obj> entries;
    // A title is listed after its parent title, so entries[t.parent] has been created by the time
    // it is needed. A negative parent puts the entry directly under the target.
    for (const TocEntry& t : std::as_const(titles))
        entries.append(createTocEntry(t.parent < 0 ? target : entries[t.parent], t.title));
    setExpandedFlags(target, true);
    guard.commit();
    expandTree(d_mdl->getIndex(target.getOid(), true));
}

void OutlineUdbCtrl::onEditUrl()
{
    const Txt::TextCursor* cur = isEditableText() ? &editor()->textCursor() : nullptr;
    const bool ok = cur != nullptr && (cur->isUrl() || cur->isLink() || cur->hasSelection());
    if (prepare(ok)) return;
    if (!ok) return;
    if (cur->isLink())
        editLink();
    else
        editOrInsertUrl();
}

// Lets the user change the settings of the link at the caret and replaces it in the text. A
// payload that cannot be read, a cancelled dialog or a link that cannot be selected leaves the
// text as it was.
void OutlineUdbCtrl::editLink()
{
    Txt::TextCursor& cur = editor()->textCursor();
    const QByteArray payload = cur.getLink();
    Link link;
    if (!link.readFrom(payload)) return;
    const bool isItem = OutlineItem::isItem(LinkRenderer::getTarget(d_txn, payload));
    EditLinkDlg dlg(dialogParent());
    if (!dlg.edit(link, isItem)) return;
    // The link is selected with a copy, so the editor's cursor stays put if that fails. On success
    // the range is carried over by setting the anchor and then moving the position with the anchor
    // kept.
    QTextCursor range(cur);
    if (!selectLink(range)) return;
    const QString shown = range.selectedText();
    cur.setPosition(range.anchor());
    cur.setPosition(range.position(), QTextCursor::KeepAnchor);
    const QByteArray edited = link.writeTo();
    // One undo step: the old link goes, the new one is rendered in its place.
    cur.beginEditBlock();
    cur.removeSelectedText();
    // If the link cannot be rendered, it is inserted as a URL under the text it showed before.
    if (!getRenderer()->renderLink(cur, edited)) cur.insertUrl(getRenderer()->linkToUrl(edited), shown);
    cur.endEditBlock();
    // The settings just chosen become the default for this kind of target; pasteRefsIntoText
    // starts from that default for new links.
    Link::setDefault(isItem, link);
    textChanged();
}

void OutlineUdbCtrl::followLink(const QByteArray& link, bool isUrl)
{
    if (isUrl) return;
    Link l;
    // A link is followed only within this repository. The null check keeps a link without a
    // repository id from matching a repository that has none either.
    if (!l.readFrom(link) || l.d_db.isNull() || l.d_db != OutlineItem::getRepoUuid(d_txn->getDb())) return;
    // An OID beyond 32 bits names no object of a repository; it is never cut down to one that does.
    if (l.d_oid == 0 || l.d_oid > 0xFFFFFFFFull) return;
    emit sigLinkActivated(l.d_oid);
}

void OutlineUdbCtrl::followAlias()
{
    const Obj target = OutlineItem::getAlias(currentItem());
    if (!target.isNull()) emit sigLinkActivated(target.getOid());
}

void OutlineUdbCtrl::onFollowAlias()
{
    const bool ok = !OutlineItem::getAlias(currentItem()).isNull();
    if (prepare(ok)) return;
    if (ok) followAlias();
}

// Shows and edits the item if it belongs to the outline on display, and returns false otherwise.
// For an item of another outline the selection is cleared as well, so no unrelated row looks like
// the target.
bool OutlineUdbCtrl::gotoItem(quint64 oid)
{
    const Obj item = OutlineItem::objectOf(d_txn, oid);
    if (!OutlineItem::exists(item) || getTree() == nullptr) return false;
    if (getOutline().isNull() || OutlineItem::getHome(item) != getOutline()) {
        getTree()->selectionModel()->clearSelection();
        return false;
    }
    const QModelIndex idx = d_mdl->getIndex(oid, true);
    // The row is compared with the requested id, because an index that belongs to a different
    // object must count as not found.
    if (!idx.isValid() || idx.data(OutlineMdl::OidRole).toULongLong() != oid) return false;
    // Expanding ancestors can load rows and shift others, so the target and its ancestors are held
    // by persistent indexes. They are prepended while walking up and so expanded from the top
    // level down.
    const QPersistentModelIndex pidx(idx);
    QList<QPersistentModelIndex> ancestors;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        ancestors.prepend(QPersistentModelIndex(p));
    for (const QPersistentModelIndex& p : std::as_const(ancestors))
        if (!getTree()->isExpanded(p)) getTree()->expand(p);
    getTree()->editIndex(pidx);
    return true;
}

// With an open editor the base class copies text; otherwise the selected rows go to the clipboard.
// A cut that is declined, or not allowed because the outline is read-only, still returns true,
// since the copy has been made.
bool OutlineUdbCtrl::copy(bool cut)
{
    if (isEditing()) return OutlineCtrl::copy(cut);
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty()) return false;
    QMimeData* data = d_mdl->mimeData(rows);
    if (data == nullptr) return false;
    // What stays on the clipboard after a cut: everything but the references to the erased items.
    QList<QPair<QString, QByteArray>> kept;
    // These bytes are taken out now because the clipboard owns data after setMimeData and may
    // delete it when its content is replaced.
    for (const QString& f : data->formats())
        if (f != QLatin1String(s_refsMime) && f != QLatin1String(s_urlsMime)) kept.append({f, data->data(f)});
    QApplication::clipboard()->setMimeData(data);
    if (!cut || isReadOnly()) return true;
    if (!removeRows(rows, tr("Cut Items"),
                    tr("Do you really want to cut the %1 selected items including subitems? Links and aliases "
                       "pointing to them will break. This cannot be undone.")))
        return true;
    // Another copy may have replaced the clipboard while the question was open. The reduced data
    // is set only if the clipboard still holds this object, so newer content is not overwritten.
    if (QApplication::clipboard()->mimeData() == data) {
        QMimeData* rest = new QMimeData();
        for (const auto& f : std::as_const(kept))
            rest->setData(f.first, f.second);
        QApplication::clipboard()->setMimeData(rest);
    }
    return true;
}

// Inserts the richest format available: object references only for a special paste, then items,
// HTML and plain text. While an item is being edited, the content goes into its text instead of
// becoming new items.
void OutlineUdbCtrl::paste(bool special)
{
    if (isReadOnly()) return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr) return;
    if (isEditing()) {
        pasteIntoText(data, special);
        return;
    }
    const Place p = insertionPoint();
    bool failed = false;
    {
        // The inner block ends the wait cursor before a message box can appear.
        WaitCursor wait;
        // The model runs each of these in one guarded unit: a failure rolls the whole paste back.
        if (special && data->hasFormat(QString::fromLatin1(s_refsMime)))
            d_mdl->dropMimeData(data, Qt::LinkAction, p.row, 0, p.parent);
        else if (data->hasFormat(QString::fromLatin1(s_itemsMime)))
            failed = !d_mdl->dropMimeData(data, Qt::CopyAction, p.row, 0, p.parent);
        else if (data->hasHtml())
            d_mdl->insertHtml(data->html(), p.row, p.parent);
        else if (data->hasText())
            d_mdl->insertText(data->text(), p.row, p.parent);
    }
    if (failed)
        QMessageBox::warning(dialogParent(), tr("Paste Items"),
                             tr("The items on the clipboard could not be read; nothing was pasted."));
}

// Inserts a link for each referenced object, separated by spaces and as a single undo step.
// Returns false when the data holds no references of this repository, so the caller can try
// another format. Each link takes its display settings from the default for its kind of target,
// and only the object and repository ids are filled in.
bool OutlineUdbCtrl::pasteRefsIntoText(const QMimeData* data, Txt::TextCursor& cursor)
{
    if (!Obj::isLocalObjectRefs(data, d_txn)) return false;
    // References above 32 bits, to missing or erased objects are left out by the reader.
    const QList<Obj> objs = Obj::readObjectRefs(data, d_txn);
    const QUuid db = OutlineItem::getRepoUuid(d_txn->getDb());
    Txt::LinkRendererInterface* renderer = getRenderer();
    cursor.beginEditBlock();
    for (int n = 0; n < objs.size(); n++) {
        if (n > 0) cursor.insertText(QStringLiteral(" "));
        Link link = Link::getDefault(OutlineItem::isItem(objs[n]));
        link.d_oid = objs[n].getOid();
        link.d_db = db;
        renderer->renderLink(cursor, link.writeTo());
    }
    cursor.endEditBlock();
    return true;
}

// Runs work from the event loop after the current call has returned. Qt drops the queued call if
// this controller is destroyed first, so work may use this.
void OutlineUdbCtrl::later(const std::function<void()>& work)
{
    QMetaObject::invokeMethod(this, work, Qt::QueuedConnection);
}

// Keeps the open editor in step with changes made elsewhere, and does nothing when no item is
// being edited. The title flag matters only on the edited item, but a read-only change is followed
// for any object, since locking the outline affects the item as well.
void OutlineUdbCtrl::onDbUpdate(const UpdateInfo& info)
{
    if (!isEditing()) return;
    const quint64 edited = getDeleg()->getEditOid();
    switch (info.d_kind) {
    case UpdateInfo::ValueChanged:
        if ((info.d_name == OutlineItem::AttrIsTitle && info.d_id == edited) ||
            info.d_name == OutlineItem::AttrIsReadOnly) {
            // A lock takes effect at once when nothing typed is at stake; storing typed text
            // commits, which cannot run inside this broadcast, so that waits for its end.
            if (!editor()->document()->isModified()) getDeleg()->readItem();
            // The edit may have ended or moved to another item before this runs, so the id
            // captured now is compared again at that time.
            later([this, edited]() {
                if (isEditing() && getDeleg()->getEditOid() == edited) refillEditor();
            });
        }
        break;
    case UpdateInfo::Deaggregated:
        // The edited item has been taken out of its parent. Closing the edit writes text back, so
        // it too has to wait until the broadcast is over.
        if (info.d_id == edited)
            later([this, edited]() {
                if (isEditing() && getDeleg()->getEditOid() == edited) closeEdit();
            });
        break;
    default:
        break;
    }
}

} // namespace Oln
