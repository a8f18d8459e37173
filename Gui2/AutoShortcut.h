#ifndef GUI2_AUTOSHORTCUT_H
#define GUI2_AUTOSHORTCUT_H

// AutoShortcut is a keyboard shortcut that runs a command without a menu: on its key it
// prepares the command and executes it only when the command reports itself enabled. Its
// context is the parent widget with its children, so shortcuts with one key in different
// widgets fire according to the focus. One key press runs the command once; an ambiguous key
// press runs nothing and is logged as a warning.
//
// GUI thread only. The command is owned by the shortcut.

#include <QShortcut>

namespace Gui2 {

class UiFunction;

class AutoShortcut : public QShortcut
{
    Q_OBJECT
public:
    // The command's handle() goes to receiver's slot.
    AutoShortcut(const QKeySequence& keys, QWidget* parent, const QObject* receiver, const char* slot);
    // The command is a NamedFunction for the slot, bound to the focus widget.
    AutoShortcut(QWidget* parent, const char* slot, const QKeySequence& keys);

    UiFunction* command() const { return d_command; }

public slots:
    // Prepares the command and executes it when enabled.
    void onActivated();

protected:
    bool event(QEvent* e) override;

private:
    UiFunction* d_command; // owned (child)
};

} // namespace Gui2

#endif // GUI2_AUTOSHORTCUT_H
