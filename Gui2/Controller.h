#ifndef GUI2_CONTROLLER_H
#define GUI2_CONTROLLER_H

// Controller lets a separate object handle the events of one widget. It installs itself as an
// event filter on the widget it is constructed with (its parent) and dispatches that widget's
// events to the virtual handlers below; a handler returns true when it consumed the event, and
// the base versions all return false, so the widget sees everything a subclass leaves alone.
//
// Dispatch rules: a disabled widget's mouse and wheel events are left to the widget; Tab,
// Backtab and Shift+Tab without Ctrl or Alt first go to focusNextPrevChild() (true leaves the
// key to the widget's focus chain, false hands it to keyPressEvent()); shortcut overrides are
// left to the widget; the change events (parent, window title, palette, language, font,
// enabled, activation, style, icon text, modified, window state, mouse tracking, tool bar) go to
// changeEvent(). Events sent to other objects are not touched.
//
// GUI thread only. The controller is owned by its widget.

#include <QObject>

class QWidget;
class QMouseEvent;
class QWheelEvent;
class QKeyEvent;
class QInputMethodEvent;
class QFocusEvent;
class QEnterEvent;
class QPaintEvent;
class QMoveEvent;
class QResizeEvent;
class QCloseEvent;
class QDropEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDragLeaveEvent;
class QShowEvent;
class QHideEvent;
class QTimerEvent;

namespace Gui2 {

class Controller : public QObject
{
    Q_OBJECT
public:
    // `widget` is required; it becomes the parent and the filtered object.
    explicit Controller(QWidget* widget);

    QWidget* getWidget() const { return d_widget; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    virtual bool mouseMoveEvent(QMouseEvent*) { return false; }
    virtual bool mousePressEvent(QMouseEvent*) { return false; }
    virtual bool mouseReleaseEvent(QMouseEvent*) { return false; }
    virtual bool mouseDoubleClickEvent(QMouseEvent*) { return false; }
    virtual bool wheelEvent(QWheelEvent*) { return false; }
    // Tab (next true) or Backtab/Shift+Tab (next false): true leaves the key to the widget.
    virtual bool focusNextPrevChild(bool /*next*/) { return false; }
    virtual bool keyPressEvent(QKeyEvent*) { return false; }
    virtual bool keyReleaseEvent(QKeyEvent*) { return false; }
    virtual bool inputMethodEvent(QInputMethodEvent*) { return false; }
    virtual bool focusInEvent(QFocusEvent*) { return false; }
    virtual bool focusOutEvent(QFocusEvent*) { return false; }
    virtual bool enterEvent(QEnterEvent*) { return false; }
    virtual bool leaveEvent(QEvent*) { return false; }
    virtual bool paintEvent(QPaintEvent*) { return false; }
    virtual bool moveEvent(QMoveEvent*) { return false; }
    virtual bool resizeEvent(QResizeEvent*) { return false; }
    virtual bool closeEvent(QCloseEvent*) { return false; }
    virtual bool dropEvent(QDropEvent*) { return false; }
    virtual bool dragEnterEvent(QDragEnterEvent*) { return false; }
    virtual bool dragMoveEvent(QDragMoveEvent*) { return false; }
    virtual bool dragLeaveEvent(QDragLeaveEvent*) { return false; }
    virtual bool showEvent(QShowEvent*) { return false; }
    virtual bool hideEvent(QHideEvent*) { return false; }
    // Any of the change events listed in the file comment.
    virtual bool changeEvent(QEvent*) { return false; }
    // A timer event of the widget (QObject::timerEvent serves the controller's own timers).
    virtual bool widgetTimerEvent(QTimerEvent*) { return false; }

private:
    QWidget* d_widget; // not owned (it owns the controller)
};

} // namespace Gui2

#endif // GUI2_CONTROLLER_H
