#ifndef KW_TESTS_WINDOWTESTSUPPORT_H
#define KW_TESTS_WINDOWTESTSUPPORT_H

// Helpers of the tests that drive the main window: finding a command in the window's context
// menus, running it as choosing it does, and closing every window of a context until the windows
// and their repositories are gone. Single-threaded, like the tests.

#include <Gui2/AutoMenu.h>
#include <Gui2/UiFunction.h>
#include <Knotweave/AppContext.h>
#include <Knotweave/Repository.h>
#include <Knotweave/RepositoryWindow.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <algorithm>

namespace KwTest {

// The command with the text in the menu or its submenus, or null.
inline Gui2::UiFunction* command(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->menu())
            if (Gui2::UiFunction* f = command(a->menu(), text)) return f;
        if (a->text() == text) return qobject_cast<Gui2::UiFunction*>(a);
    }
    return nullptr;
}

// The context menu the window built on the widget, or null.
inline QMenu* menuOf(QWidget* owner)
{
    return owner->findChild<Gui2::AutoMenu*>(QString(), Qt::FindDirectChildrenOnly);
}

// Closes every window of the context and waits (up to 10 s) until the windows and their
// repositories are deleted; false when they are not.
inline bool closeAllWindows(Oln::AppContext* ctx)
{
    QList<QPointer<QObject>> gone;
    for (Oln::RepositoryWindow* w : ctx->getWindows())
        gone << w << w->getRepository();
    QApplication::closeAllWindows();
    QDeadlineTimer deadline(10000);
    while (std::any_of(gone.begin(), gone.end(), [](const QPointer<QObject>& o) { return !o.isNull(); })) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace KwTest

#endif // KW_TESTS_WINDOWTESTSUPPORT_H
