#ifndef KW_TESTS_WINDOWTESTSUPPORT_H
#define KW_TESTS_WINDOWTESTSUPPORT_H

// Helpers of the tests that drive the program's main window: opening a repository through the
// application context and closing every window again, building outlines, reading item texts back,
// and finding the commands of the window's menus with their prepared states. Single-threaded, like
// the tests.

#include <Gui2/AutoMenu.h>
#include <Gui2/UiFunction.h>
#include <Knotweave/AppContext.h>
#include <Knotweave/Outliner.h>
#include <Knotweave/StartMessage.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <Udb/ContentObject.h>
#include <Udb/Transaction.h>
#include <algorithm>

namespace KwTest {

// Opens the repository at path through the context and returns its window, resized, shown and
// active; null when it could not be opened.
inline Oln::Outliner* openOutliner(Oln::AppContext* ctx, const QString& path)
{
    if (!ctx->open(Oln::StartMessage::build(path))) return nullptr;
    Oln::Outliner* w = nullptr;
    for (Oln::RepositoryWindow* rw : ctx->getWindows())
        if (rw->getRepository()->getPath() == Oln::Repository::normalizePath(path))
            w = qobject_cast<Oln::Outliner*>(rw);
    if (!w) return nullptr;
    if (!(w->windowState() & Qt::WindowFullScreen)) w->resize(900, 600);
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    return w;
}

// Waits (up to ten seconds) until every object of the list is deleted.
inline bool waitDeleted(const QList<QPointer<QObject>>& objects)
{
    QDeadlineTimer deadline(10000);
    while (std::any_of(objects.begin(), objects.end(), [](const QPointer<QObject>& o) { return !o.isNull(); })) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Closes every window of the context and waits until the windows and their repositories are gone.
inline bool closeAllOutliners(Oln::AppContext* ctx)
{
    QList<QPointer<QObject>> gone;
    for (Oln::RepositoryWindow* w : ctx->getWindows())
        gone << w << w->getRepository();
    QApplication::closeAllWindows();
    return waitDeleted(gone);
}

// A new outline with one item per text, entered into the outline list and committed.
inline Udb::Obj makeOutline(Oln::Outliner* w, const QString& name, const QStringList& items)
{
    Oln::Repository* rep = w->getRepository();
    Udb::Obj o = Oln::Outline::createOutline(rep->getTxn(), name);
    for (const QString& t : items)
        Oln::Outline::appendItem(o, t);
    Oln::OutlineSchema::appendToRoot(rep->getRoot(), o);
    rep->getTxn()->commit();
    return o;
}

// The outline of the window's repository with the name, or null.
inline Udb::Obj findOutline(Oln::Outliner* w, const QString& name)
{
    for (const Udb::Obj& o : Oln::OutlineSchema::getOutlines(w->getRepository()->getRoot()))
        if (o.getString(Udb::ContentObject::AttrText, true) == name) return o;
    return Udb::Obj();
}

// The plain texts of the items below obj, depth first.
inline void collectTexts(const Udb::Obj& obj, QStringList& out)
{
    for (const Udb::Obj& i : Oln::OutlineItem::getSubItems(obj)) {
        out << Oln::OutlineItem::getPlainText(i);
        collectTexts(i, out);
    }
}

// The plain texts of the items of the outline named `name`, depth first.
inline QStringList itemTexts(Oln::Outliner* w, const QString& name)
{
    QStringList out;
    const Udb::Obj o = findOutline(w, name);
    if (!o.isNull()) collectTexts(o, out);
    return out;
}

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

// Every command of the menu and its submenus.
inline QList<Gui2::UiFunction*> commands(QMenu* menu)
{
    QList<Gui2::UiFunction*> out;
    for (QAction* a : menu->actions()) {
        if (a->menu()) out << commands(a->menu());
        if (Gui2::UiFunction* f = qobject_cast<Gui2::UiFunction*>(a)) out << f;
    }
    return out;
}

// The context menu the window gave the widget.
inline QMenu* menuOf(QWidget* owner)
{
    return owner->findChild<Gui2::AutoMenu*>(QString(), Qt::FindDirectChildrenOnly);
}

// Prepares the command as its menu does before it is shown; false when there is none.
inline bool isEnabled(QMenu* menu, const QString& text)
{
    Gui2::UiFunction* f = command(menu, text);
    if (!f) return false;
    f->prepare();
    return f->isEnabled();
}

// Prepares the command and, when it is enabled, runs it; false when it is missing or disabled.
inline bool run(QMenu* menu, const QString& text)
{
    Gui2::UiFunction* f = command(menu, text);
    if (!f) return false;
    f->prepare();
    if (!f->isEnabled()) return false;
    f->execute();
    return true;
}

} // namespace KwTest

#endif // KW_TESTS_WINDOWTESTSUPPORT_H
