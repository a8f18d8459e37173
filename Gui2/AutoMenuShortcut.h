#ifndef GUI2_AUTOMENUSHORTCUT_H
#define GUI2_AUTOMENUSHORTCUT_H

// AutoMenuShortcut serves the key of one menu command (AutoMenu::addCommand). It lives on a
// widget outside the menu, with the context widget-with-children, prepares the command on its
// key and executes it only when the command reports itself enabled. It deletes itself when the
// command is destroyed. Ambiguous key presses run nothing and are logged as warnings.
//
// GUI thread only. The command is not owned.

#include <Gui2/UiFunction.h>
#include <QPointer>
#include <QShortcut>

namespace Gui2 {

class AutoMenuShortcut : public QShortcut
{
    Q_OBJECT
public:
    AutoMenuShortcut(QWidget* parent, UiFunction* command, const QKeySequence& keys);

    UiFunction* command() const { return d_command.data(); }

    // Prepares `command` and executes it when it is enabled afterwards.
    static void run(UiFunction* command);

protected:
    bool event(QEvent* e) override;

private:
    QPointer<UiFunction> d_command; // not owned
};

} // namespace Gui2

#endif // GUI2_AUTOMENUSHORTCUT_H
