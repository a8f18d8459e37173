/*
 * Sorts the events of one widget by type and hands each, cast to its concrete class, to a virtual
 * handler whose result becomes the filter's answer. True stops the event before the widget sees
 * it, false lets it go on. The event passes two switches: the first holds back mouse input to a
 * disabled widget, the second dispatches.
 */
#include "Controller.h"
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWidget>

namespace Gui2 {

Controller::Controller(QWidget* widget) : QObject(widget), d_widget(widget)
{
    Q_ASSERT_X(widget != nullptr, "Controller", "widget != 0");
    // Qt calls the filter installed last first, so of several controllers on one widget the newest
    // sees an event before the others, and a true from it hides the event from them.
    widget->installEventFilter(this);
}

bool Controller::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != d_widget) return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // The filter runs ahead of QWidget::event(), where Qt itself drops mouse input to a
        // disabled widget, so the handlers would still get it without this test.
        if (!d_widget->isEnabled()) return false;
        break;
    default:
        break;
    }
    switch (e->type()) {
    case QEvent::MouseMove:
        return mouseMoveEvent(static_cast<QMouseEvent*>(e));
    case QEvent::MouseButtonPress:
        return mousePressEvent(static_cast<QMouseEvent*>(e));
    case QEvent::MouseButtonRelease:
        return mouseReleaseEvent(static_cast<QMouseEvent*>(e));
    case QEvent::MouseButtonDblClick:
        return mouseDoubleClickEvent(static_cast<QMouseEvent*>(e));
    case QEvent::Wheel:
        return wheelEvent(static_cast<QWheelEvent*>(e));
    case QEvent::KeyPress: {
        QKeyEvent* k = static_cast<QKeyEvent*>(e);
        if (!(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
            (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) {
            // Shift+Tab arrives as Tab with Shift on some platforms and as Backtab on others.
            const bool next = k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier);
            // Returning false lets QWidget::event() move the focus. When focusNextPrevChild()
            // declines, keyPressEvent() gets the key, and if that returns false too, the widget's
            // focus chain still works as usual.
            if (focusNextPrevChild(next)) return false;
        }
        return keyPressEvent(k);
    }
    case QEvent::KeyRelease:
        return keyReleaseEvent(static_cast<QKeyEvent*>(e));
    case QEvent::ShortcutOverride:
        return false;
    case QEvent::InputMethod:
        return inputMethodEvent(static_cast<QInputMethodEvent*>(e));
    case QEvent::FocusIn:
        return focusInEvent(static_cast<QFocusEvent*>(e));
    case QEvent::FocusOut:
        return focusOutEvent(static_cast<QFocusEvent*>(e));
    case QEvent::Enter:
        return enterEvent(static_cast<QEnterEvent*>(e));
    case QEvent::Leave:
        return leaveEvent(e);
    case QEvent::Paint:
        // A true result means that the widget's own paintEvent() does not run, so the handler must
        // then have drawn everything itself.
        return paintEvent(static_cast<QPaintEvent*>(e));
    case QEvent::Move:
        return moveEvent(static_cast<QMoveEvent*>(e));
    case QEvent::Resize:
        return resizeEvent(static_cast<QResizeEvent*>(e));
    case QEvent::Close:
        // Qt decides by the event's accepted flag whether the widget closes. A handler that wants
        // to keep it open must therefore call ignore() on the event; returning true alone does not
        // prevent closing.
        return closeEvent(static_cast<QCloseEvent*>(e));
    case QEvent::Drop:
        return dropEvent(static_cast<QDropEvent*>(e));
    case QEvent::DragEnter:
        return dragEnterEvent(static_cast<QDragEnterEvent*>(e));
    case QEvent::DragMove:
        return dragMoveEvent(static_cast<QDragMoveEvent*>(e));
    case QEvent::DragLeave:
        return dragLeaveEvent(static_cast<QDragLeaveEvent*>(e));
    case QEvent::Show:
        return showEvent(static_cast<QShowEvent*>(e));
    case QEvent::Hide:
        return hideEvent(static_cast<QHideEvent*>(e));
    // These types share one handler that receives a plain QEvent, so a subclass has to look at
    // type() to tell them apart.
    case QEvent::ParentChange:
    case QEvent::WindowTitleChange:
    case QEvent::PaletteChange:
    case QEvent::LanguageChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::StyleChange:
    case QEvent::IconTextChange:
    case QEvent::ModifiedChange:
    case QEvent::WindowStateChange:
    case QEvent::MouseTrackingChange:
    case QEvent::ToolBarChange:
        return changeEvent(e);
    case QEvent::Timer:
        return widgetTimerEvent(static_cast<QTimerEvent*>(e));
    default:
        return QObject::eventFilter(watched, e);
    }
}

} // namespace Gui2
