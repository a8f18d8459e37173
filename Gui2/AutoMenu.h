#ifndef GUI2_AUTOMENU_H
#define GUI2_AUTOMENU_H

// AutoMenu is a menu whose entries are commands (UiFunction, NamedFunction) that are asked for
// their state every time the menu opens, so that each entry shows whether it can run now and,
// for toggles, whether it is on.
//
// A command added with a key sequence shows the key in the menu. When a shortcut is wanted (by
// the caller, or always in a menu with the shortcut flag, such as a menu of the menu bar), the
// key is served by an AutoMenuShortcut on the nearest ancestor of the menu that is neither a
// menu nor a menu bar; that shortcut prepares the command and executes it only when enabled.
// The command's own shortcut is narrowed to its widget, so the key never runs it a second time.
//
// GUI thread only. The commands are owned by the menu.

#include <QKeySequence>
#include <QMenu>

namespace Gui2 {

class UiFunction;
class NamedFunction;

class AutoMenu : public QMenu
{
    Q_OBJECT
public:
    // A titled menu. A parent AutoMenu passes on its shortcut flag. With addToBar and a
    // QMainWindow parent the menu is appended to the window's menu bar and gets the shortcut flag.
    AutoMenu(const QString& title, QWidget* parent, bool addToBar = true);
    // An untitled menu. With context set it becomes the parent's context menu (custom context
    // menu policy) and has no shortcut flag.
    explicit AutoMenu(QWidget* parent, bool context = false);

    // A command whose handle() goes to receiver's slot.
    UiFunction* addCommand(const QString& text, const QObject* receiver, const char* slot,
                           const QKeySequence& keys = QKeySequence(), bool shortcutWanted = false);
    // A command bound by slot name to the focus widget (NamedFunction).
    NamedFunction* addCommand(const QString& text, const char* slot, const QKeySequence& keys = QKeySequence(),
                              bool shortcutWanted = false);

    // True when every command gets a shortcut of its own.
    bool hasShortcuts() const { return d_shortcuts; }
    void setShortcuts(bool on) { d_shortcuts = on; }

public slots:
    // Prepares every command of the menu (submenus prepare theirs when they open).
    void onShow();
    // Runs the menu modally at the point, given in the sending widget's coordinates.
    void onContextRequest(const QPoint& pos);

private:
    void init();
    void addFunction(UiFunction* f, const QKeySequence& keys, bool shortcutWanted);

    bool d_shortcuts = false;
};

} // namespace Gui2

#endif // GUI2_AUTOMENU_H
