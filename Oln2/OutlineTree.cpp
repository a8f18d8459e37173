/*
 * Shows an outline as a tree whose current item is edited in place by an OutlineDeleg. Keys go to
 * the open editor first and to the tree if it declines them. A press on an item's text opens the
 * editor and sends it the following moves and the release, while a press left of the text selects,
 * toggles or prepares a drag. Expansion is stored in the model under ExpandedRole, and d_block
 * keeps the restoring of that state from being written back. Layout and painting hold a read lock
 * on the outline's store.
 */
#include "OutlineTree.h"
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineMdl.h>
#include <Oln2/OutlineTreeSelectionModel.h>
#include <Oln2/OutlineUdbMdl.h>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>

namespace Oln {

namespace {

// Keypad and group switch bits say nothing about Shift, Ctrl or Alt, yet they would make an exact
// comparison with NoModifier or ShiftModifier fail.
Qt::KeyboardModifiers meaningful(Qt::KeyboardModifiers mods)
{
    return mods & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

// Keys the delegate is offered first and that otherwise move through the tree.
bool isTreeKey(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_Asterisk:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return e->matches(QKeySequence::Copy);
    }
}

} // namespace

OutlineTree::OutlineTree(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setIndentation(25);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Wrapped texts differ in height, so each row has to be measured by itself.
    setUniformRowHeights(false);
    setWordWrap(true);
    setAllColumnsShowFocus(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked);
    // Lets Qt merge fast typing into one key event, so the text of an event may hold several
    // characters.
    setAttribute(Qt::WA_KeyCompression);
    // A double click opens the editor or emits identDoubleClicked(), so it must not toggle the row
    // as well.
    setExpandsOnDoubleClick(false);
    // Tab and Backtab stay in the tree (they indent and unindent items).
    setTabKeyNavigation(true);
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::AlternateBase, QColor(245, 245, 245));
    setPalette(pal);
    // The base class starts no drags here; a Shift press left of the text leads to startItemDrag()
    // instead.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    connect(this, &QTreeView::expanded, this, &OutlineTree::onExpanded);
    connect(this, &QTreeView::collapsed, this, &OutlineTree::onCollapsed);
}

OutlineTree::~OutlineTree()
{
    // Model and delegate are still whole here; later the delegate would see a half-gone view.
    closeEdit();
    // A text that could not be stored is tried once more by the delegate as it goes; the view
    // must not hear of that write any more.
    if (isEditing()) QTreeView::setModel(nullptr);
}

// Null when the view has a delegate of another kind, so callers test the result before using it.
OutlineDeleg* OutlineTree::outlineDelegate() const
{
    return qobject_cast<OutlineDeleg*>(itemDelegate());
}

void OutlineTree::setModel(QAbstractItemModel* m)
{
    // An open edit refers to an index of the old model, so it has to end while that model is still
    // set.
    closeEdit();
    QItemSelectionModel* old = selectionModel();
    QTreeView::setModel(m);
    QItemSelectionModel* made = selectionModel();
    if (m != nullptr) setSelectionModel(new OutlineTreeSelectionModel(m, this));
    // Selection models this view made itself go with it; shared ones belong to their owner.
    if (made != nullptr && made != selectionModel() && made->parent() == this) delete made;
    // Setting the same model again makes QTreeView return early, so old and made are then one
    // object. Comparing them keeps it from being deleted twice.
    if (old != nullptr && old != made && old != selectionModel() && old->parent() == this) delete old;
    // Rows the model already holds bring no rowsInserted(), so their stored expansion is applied
    // here. For an empty model last is -1 and nothing happens.
    if (m != nullptr) expandRows(QModelIndex(), 0, m->rowCount() - 1);
}

void OutlineTree::editIndex(const QModelIndex& index)
{
    if (!index.isValid()) {
        closeEdit();
        return;
    }
    // Moving the current index first lets currentChanged() end the edit of another item before the
    // new one starts.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
    if (OutlineDeleg* d = outlineDelegate()) d->startEdit(index);
}

void OutlineTree::closeEdit()
{
    if (OutlineDeleg* d = outlineDelegate()) d->closeEdit();
    // The view's own state is separate from the delegate's and has to be put back as well.
    if (state() == QAbstractItemView::EditingState) setState(QAbstractItemView::NoState);
}

bool OutlineTree::isEditing() const
{
    const OutlineDeleg* d = outlineDelegate();
    return d != nullptr && d->isEditing();
}

void OutlineTree::setShowNumbers(bool on)
{
    d_showNumbers = on;
    viewport()->update();
}

void OutlineTree::setStepSize(int step)
{
    // Kept in a member because the base class sets the step anew when it updates its geometry;
    // updateGeometries() then restores this value.
    d_step = step;
    verticalScrollBar()->setSingleStep(step);
}

void OutlineTree::setBranchStripWidth(int width)
{
    d_stripWidth = width;
    viewport()->update();
}

void OutlineTree::expandRows(const QModelIndex& parent, int first, int last)
{
    if (model() == nullptr) return;
    // The earlier value is restored instead of false, so that a nested call, for rows inserted
    // while a row expands, does not lift the block of the outer one.
    const bool was = d_block;
    d_block = true;
    last = qMin(last, model()->rowCount(parent) - 1);
    for (int r = qMax(0, first); r <= last; r++) {
        const QModelIndex i = model()->index(r, 0, parent);
        if (i.data(OutlineMdl::ExpandedRole).toBool() && !isExpanded(i)) expand(i);
    }
    d_block = was;
}

void OutlineTree::onExpanded(const QModelIndex& index)
{
    // While expandRows() is at work the change comes from the model itself and must not be stored
    // again.
    if (d_block || model() == nullptr) return;
    model()->setData(index, true, OutlineMdl::ExpandedRole);
    expandRows(index, 0, model()->rowCount(index) - 1);
}

void OutlineTree::onCollapsed(const QModelIndex& index)
{
    if (d_block || model() == nullptr) return;
    // Only the row's own flag changes. Its sub-items keep theirs, and onExpanded() applies them
    // when the row is opened again.
    model()->setData(index, false, OutlineMdl::ExpandedRole);
}

void OutlineTree::rowsInserted(const QModelIndex& parent, int first, int last)
{
    // The base class has to take in the new rows before they can be expanded. Under a collapsed
    // parent nothing more is done, since onExpanded() catches up when it opens.
    QTreeView::rowsInserted(parent, first, last);
    if (parent.isValid() && !isExpanded(parent)) return;
    expandRows(parent, first, last);
}

void OutlineTree::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    OutlineDeleg* d = outlineDelegate();
    // An edit of the item that becomes current goes on; an edit of any other item is closed before
    // the base class handles the move.
    if (d != nullptr && d->isEditing() && QModelIndex(d->getEditIndex()) != current) closeEdit();
    QTreeView::currentChanged(current, previous);
}

namespace {

// The store of the repository an outline model shows; null for any other model.
Udb::BtreeStore* storeOf(const QAbstractItemModel* model)
{
    const OutlineUdbMdl* m = qobject_cast<const OutlineUdbMdl*>(model);
    if (m == nullptr || m->getOutline().isNull()) return nullptr;
    Udb::Database* db = m->getOutline().getDb();
    return db != nullptr ? db->getStore() : nullptr;
}

} // namespace

void OutlineTree::updateGeometries()
{
    // The lock lives until the end of the method and so spans the model reads the base class makes
    // during its work.
    const Udb::BtreeStore::ReadLock hold(storeOf(model()));
    QTreeView::updateGeometries();
    verticalScrollBar()->setSingleStep(d_step);
}

void OutlineTree::doItemsLayout()
{
    const Udb::BtreeStore::ReadLock hold(storeOf(model()));
    QTreeView::doItemsLayout();
}

void OutlineTree::paintEvent(QPaintEvent* e)
{
    const Udb::BtreeStore::ReadLock hold(storeOf(model()));
    QTreeView::paintEvent(e);
}

void OutlineTree::timerEvent(QTimerEvent* e)
{
    // The base class runs delayed layouts, scrolling and fetching from timers, so these need the
    // lock too.
    const Udb::BtreeStore::ReadLock hold(storeOf(model()));
    QTreeView::timerEvent(e);
}

QRect OutlineTree::textRect(const QModelIndex& index) const
{
    QRect r = visualRect(index);
    if (!r.isValid()) return QRect();
    // The area is widened to the right edge of the viewport, so that a click beside a short text
    // still counts as a click on it.
    r.setRight(qMax(r.right(), viewport()->width() - 1));
    return r;
}

QRect OutlineTree::indicatorRect(const QRect& branchRect) const
{
    // The margin is a fifth of the strip on each side: a strip of 16 pixels gives a margin of 3
    // and a square of 10.
    const int m = d_stripWidth / 5;
    const int side = d_stripWidth - 2 * m;
    return QRect(branchRect.right() - d_stripWidth + 1 + m, branchRect.top() + m, side, side);
}

// Passes the event to the delegate with the edited item's place on screen. False means that
// nothing is being edited or that the delegate did not use the event, so a caller can go on with
// the tree's own handling.
bool OutlineTree::toEditor(QEvent* e)
{
    OutlineDeleg* d = outlineDelegate();
    const QModelIndex index = d != nullptr ? QModelIndex(d->getEditIndex()) : QModelIndex();
    if (!index.isValid()) return false;
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    return d->editorEvent(e, model(), opt, index);
}

void OutlineTree::keyPressEvent(QKeyEvent* e)
{
    OutlineDeleg* d = outlineDelegate();
    const QModelIndex cur = currentIndex();
    if (d != nullptr && cur.isValid() && QModelIndex(d->getEditIndex()) == cur && toEditor(e)) {
        e->accept();
        return;
    }
    if (d == nullptr || !isTreeKey(e)) {
        QTreeView::keyPressEvent(e);
        return;
    }
    QTreeView::keyPressEvent(e);
    const QModelIndex now = currentIndex();
    // The base class may have moved the current index, so editing resumes there and the arrow keys
    // carry the editor from item to item. An edit already open on that item is not started again.
    if (now.isValid() && !(d->isEditing() && QModelIndex(d->getEditIndex()) == now)) d->startEdit(now);
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) emit returnPressed();
}

void OutlineTree::mousePressEvent(QMouseEvent* e)
{
    d_mayDrag = false;
    d_toEditor = false;
    if (state() != QAbstractItemView::NoState && state() != QAbstractItemView::EditingState) return;
    const QPoint pos = e->position().toPoint();
    if (!viewport()->rect().contains(pos)) return;
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    d_pressPos = pos;
    OutlineDeleg* d = outlineDelegate();
    const QRect text = textRect(index);
    if (text.contains(pos)) {
        if (currentIndex() != index) selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        if (d != nullptr && !(d->isEditing() && QModelIndex(d->getEditIndex()) == index)) d->startEdit(index);
        // Until the button is released the editor gets the mouse, even when the pointer leaves the
        // text.
        d_toEditor = true;
        QTreeView::mousePressEvent(e);
        return;
    }
    // A right press beside the text changes neither the selection nor an open edit.
    if (e->button() == Qt::RightButton) return;
    closeEdit();
    const QRect branch(0, text.top(), text.left(), text.height());
    // The toggle area is the strip just left of the text. With the text at x = 60 and a strip of
    // 16, branch.right() is 59 and the pixels 44 to 59 react.
    const bool toggle = meaningful(e->modifiers()) == Qt::NoModifier && model()->hasChildren(index) &&
                        pos.x() > branch.right() - d_stripWidth;
    if (toggle) {
        // NoUpdate moves the current index without touching the selection.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        emit identClicked();
        setExpanded(index, !isExpanded(index));
        return;
    }
    if (meaningful(e->modifiers()) == Qt::ShiftModifier) d_mayDrag = true;
    // The selection follows the press as in any item view; the tree's own expand handling is
    // replaced by the number strip above.
    QAbstractItemView::mousePressEvent(e);
    if (currentIndex() != index) selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    emit identClicked();
}

void OutlineTree::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (d_mayDrag) {
        // While a drag is pending, moves are swallowed, so the selection does not follow the
        // pointer before the start distance is reached.
        if (d_dragAllowed && (e->buttons() & Qt::LeftButton) &&
            (pos - d_pressPos).manhattanLength() > QApplication::startDragDistance()) {
            // Cleared first, because the drag runs its own event loop and must not be started a
            // second time from there.
            d_mayDrag = false;
            startItemDrag();
        }
        return;
    }
    if (d_toEditor) {
        toEditor(e);
        return;
    }
    QAbstractItemView::mouseMoveEvent(e);
}

void OutlineTree::mouseReleaseEvent(QMouseEvent* e)
{
    // Read before the flags are cleared: this release still belongs to the editor, later moves do
    // not.
    const bool editor = d_toEditor;
    d_mayDrag = false;
    d_toEditor = false;
    if (editor && toEditor(e)) return;
    QAbstractItemView::mouseReleaseEvent(e);
}

void OutlineTree::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    if (textRect(index).contains(pos)) {
        OutlineDeleg* d = outlineDelegate();
        if (d == nullptr) {
            QTreeView::mouseDoubleClickEvent(e);
            return;
        }
        if (!(d->isEditing() && QModelIndex(d->getEditIndex()) == index)) {
            if (currentIndex() != index) selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            d->startEdit(index);
        }
        toEditor(e);
        // Qt sends this event in place of the second press, and the release of the first click
        // cleared the flag, so it is set again for the moves that follow.
        d_toEditor = true;
        return;
    }
    emit identDoubleClicked();
}

void OutlineTree::startItemDrag()
{
    const QModelIndexList sel = selectionModel()->selectedRows();
    if (sel.isEmpty() || model() == nullptr) return;
    QMimeData* data = model()->mimeData(sel);
    if (data == nullptr) return;
    QDrag* drag = new QDrag(this);
    // The drag takes ownership of the data. No rows are removed here after exec(), whatever its
    // result.
    drag->setMimeData(data);
    setState(QAbstractItemView::DraggingState);
    drag->exec(Qt::MoveAction);
    // The state is reset only if it is still the one set above, so a change made during the drag
    // is kept.
    if (state() == QAbstractItemView::DraggingState) setState(QAbstractItemView::NoState);
}

void OutlineTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // drawBranches() receives no style option, so the flag is handed to it through this member
    // before the base class draws the row.
    d_rowAlternate = option.features & QStyleOptionViewItem::Alternate;
    QTreeView::drawRow(painter, option, index);
    if (alternatingRowColors() && hasFocus() && index == currentIndex()) {
        painter->save();
        painter->setPen(palette().color(QPalette::Highlight));
        // A one pixel pen draws the right and bottom edges just outside the rectangle, so it is
        // made one pixel smaller to stay within the row.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

void OutlineTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    painter->save();
    // The strip takes the right end of the area and the number the rest. With x from 0 to 49 and a
    // strip of 16, the strip starts at 34 and the number has 1 to 33.
    const QRect strip(rect.right() - d_stripWidth + 1, rect.top(), d_stripWidth, rect.height());
    const bool selected = selectionModel() != nullptr && selectionModel()->isSelected(index);
    if (!alternatingRowColors()) {
        painter->fillRect(rect, palette().base());
        painter->setPen(Qt::lightGray);
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        if (selected) painter->fillRect(strip, palette().highlight());
        if (d_showNumbers) {
            // The number stands on the base colour left of the strip, so it stays black when
            // the row is selected (the highlighted-text colour would vanish there).
            painter->setPen(Qt::black);
            painter->setFont(font());
            const QRect numbers(rect.left() + 1, rect.top(), strip.left() - rect.left() - 1, rect.height());
            painter->drawText(numbers, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                              index.data(OutlineMdl::NumberRole).toString());
        }
    } else {
        painter->fillRect(rect, d_rowAlternate ? palette().alternateBase() : palette().base());
        if (selected) painter->fillRect(strip, palette().highlight());
    }
    if (model()->hasChildren(index)) {
        QStyleOption opt;
        opt.initFrom(this);
        opt.rect = indicatorRect(rect);
        // No sibling flag is set, so the style is asked for the expand indicator without a line to
        // the next item.
        opt.state = QStyle::State_Children | QStyle::State_Item;
        if (isExpanded(index)) opt.state |= QStyle::State_Open;
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, painter, this);
    }
    painter->restore();
}

} // namespace Oln
