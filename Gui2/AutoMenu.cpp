/*
 * Builds menus whose UiFunction entries are prepared each time the menu opens. Both addCommand()
 * overloads create a function and pass it to addFunction(), which adds it and, where wanted, binds
 * its keys to an AutoMenuShortcut on a widget outside the menus. The d_shortcuts flag is read as
 * each command is added, so a later change does not affect earlier entries.
 */
#include "AutoMenu.h"
#include "AutoMenuShortcut.h"
#include "NamedFunction.h"
#include <QMainWindow>
#include <QMenuBar>
#include <QtDebug>

namespace Gui2 {

AutoMenu::AutoMenu(const QString& title, QWidget* parent, bool addToBar) : QMenu(title, parent)
{
    // Runs first because it may copy the flag of a parent AutoMenu, which the code below can then
    // override.
    init();
    if (addToBar) {
        if (QMainWindow* w = qobject_cast<QMainWindow*>(parent)) {
            w->menuBar()->addMenu(this);
            d_shortcuts = true;
        }
    }
}

AutoMenu::AutoMenu(QWidget* parent, bool context) : QMenu(parent)
{
    init();
    if (context && parent) {
        parent->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(parent, &QWidget::customContextMenuRequested, this, &AutoMenu::onContextRequest);
        d_shortcuts = false;
    }
}

void AutoMenu::init()
{
    connect(this, &QMenu::aboutToShow, this, &AutoMenu::onShow);
    if (AutoMenu* p = qobject_cast<AutoMenu*>(parentWidget())) d_shortcuts = p->d_shortcuts;
}

UiFunction* AutoMenu::addCommand(const QString& text, const QObject* receiver, const char* slot,
                                 const QKeySequence& keys, bool shortcutWanted)
{
    UiFunction* f = new UiFunction(text, this, receiver, slot);
    addFunction(f, keys, shortcutWanted);
    return f;
}

NamedFunction* AutoMenu::addCommand(const QString& text, const char* slot, const QKeySequence& keys,
                                    bool shortcutWanted)
{
    NamedFunction* f = new NamedFunction(text, slot, this);
    addFunction(f, keys, shortcutWanted);
    return f;
}

void AutoMenu::addFunction(UiFunction* f, const QKeySequence& keys, bool shortcutWanted)
{
    addAction(f);
    f->setShortcut(keys);
    if (keys.isEmpty()) return;
    // The key shown in the menu must never run the action by itself: only the menu's own
    // shortcut (which prepares first) may serve it.
    f->setShortcutContext(Qt::WidgetShortcut);
    // Either flag is enough: a context menu still gets a shortcut for a command that asks for one.
    if (!shortcutWanted && !d_shortcuts) return;
    // Climbs from a submenu through its parent menus to, say, the main window; without such a host
    // the entry stays in the menu but gets no shortcut.
    QWidget* host = parentWidget();
    while (host && (qobject_cast<QMenu*>(host) || qobject_cast<QMenuBar*>(host)))
        host = host->parentWidget();
    if (host == nullptr) {
        qWarning() << "AutoMenu::addCommand cannot create shortcut" << f->text() << keys.toString();
        return;
    }
    new AutoMenuShortcut(host, f, keys);
}

void AutoMenu::onShow()
{
    for (QAction* a : actions())
        if (UiFunction* f = qobject_cast<UiFunction*>(a)) f->prepare();
}

void AutoMenu::onContextRequest(const QPoint& pos)
{
    // The position is relative to the widget that sent the signal, while exec() needs screen
    // coordinates.
    QWidget* w = qobject_cast<QWidget*>(sender());
    exec(w ? w->mapToGlobal(pos) : pos);
}

} // namespace Gui2
