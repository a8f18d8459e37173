#include "AutoShortcut.h"
#include "AutoMenuShortcut.h"
#include "NamedFunction.h"
#include <QShortcutEvent>
#include <QWidget>
#include <QtDebug>

namespace Gui2 {

AutoShortcut::AutoShortcut(const QKeySequence& keys, QWidget* parent, const QObject* receiver, const char* slot)
    : QShortcut(keys, parent), d_command(new UiFunction(QString(), this, receiver, slot))
{
    setContext(Qt::WidgetWithChildrenShortcut);
}

AutoShortcut::AutoShortcut(QWidget* parent, const char* slot, const QKeySequence& keys)
    : QShortcut(keys, parent), d_command(new NamedFunction(QString(), slot, this))
{
    setContext(Qt::WidgetWithChildrenShortcut);
}

void AutoShortcut::onActivated()
{
    AutoMenuShortcut::run(d_command);
}

// The shortcut event is the only path that runs the command: activated() is not connected, so
// one key press runs it once.
bool AutoShortcut::event(QEvent* e)
{
    if (e->type() != QEvent::Shortcut) return QShortcut::event(e);
    if (static_cast<QShortcutEvent*>(e)->isAmbiguous())
        qWarning() << "AutoShortcut: ambiguous shortcut" << key().toString();
    else
        onActivated();
    return true;
}

} // namespace Gui2
