/*
 * Turns Ctrl+Tab and Ctrl+Backtab into wrapping moves of the current row. event() claims these
 * keys at the shortcut stage, so that they arrive in keyPressEvent() as ordinary key presses.
 * Releasing Ctrl hides the top-level window, whose hide handling makes the selection.
 */
#include "DocSelectorList.h"
#include <QKeyEvent>

namespace Cv {

DocSelectorList::DocSelectorList(QWidget* parent) : QListView(parent) {}

void DocSelectorList::step(int delta)
{
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0) return;
    // Without a current row, a step down starts from -1 and lands on row 0; a step up starts from
    // 0 and wraps to the last row.
    const int cur = currentIndex().isValid() ? currentIndex().row() : (delta > 0 ? -1 : 0);
    // The remainder of a negative number is negative in C++, hence the added rows: from row 0 of
    // 3, -1 becomes 2.
    const int next = ((cur + delta) % rows + rows) % rows;
    setCurrentIndex(model()->index(next, 0));
}

bool DocSelectorList::isStepKey(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    return (e->key() == Qt::Key_Backtab && (mods & Qt::ControlModifier)) ||
           (e->key() == Qt::Key_Tab && mods == Qt::ControlModifier);
}

bool DocSelectorList::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride && isStepKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QListView::event(e);
}

void DocSelectorList::keyPressEvent(QKeyEvent* e)
{
    if (isStepKey(e)) {
        step(e->key() == Qt::Key_Backtab ? -1 : 1);
        e->accept();
        return;
    }
    QListView::keyPressEvent(e);
}

void DocSelectorList::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Control) {
        e->accept();
        window()->hide();
        return;
    }
    QListView::keyReleaseEvent(e);
}

} // namespace Cv
