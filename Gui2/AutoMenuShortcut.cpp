/*
 * Turns a key press on a widget outside the menu into preparing and then executing one command;
 * run() is static so that AutoShortcut takes the same path.
 */
#include "AutoMenuShortcut.h"
#include "UiFunction.h"
#include <QShortcutEvent>
#include <QWidget>
#include <QtDebug>

namespace Gui2 {

AutoMenuShortcut::AutoMenuShortcut(QWidget* parent, UiFunction* command, const QKeySequence& keys)
    : QShortcut(keys, parent), d_command(command)
{
    setContext(Qt::WidgetWithChildrenShortcut);
    connect(command, &QObject::destroyed, this, &QObject::deleteLater);
}

void AutoMenuShortcut::run(UiFunction* command)
{
    // d_command is null between the command's destruction and the deferred deletion of this
    // shortcut, so a key press in that gap runs nothing.
    if (command == nullptr) return;
    command->prepare();
    if (command->isEnabled()) command->execute();
}

bool AutoMenuShortcut::event(QEvent* e)
{
    if (e->type() != QEvent::Shortcut) return QShortcut::event(e);
    if (static_cast<QShortcutEvent*>(e)->isAmbiguous())
        qWarning() << "AutoMenuShortcut: ambiguous shortcut" << key().toString()
                   << (d_command ? d_command->text() : QString());
    else
        run(d_command.data());
    return true;
}

} // namespace Gui2
