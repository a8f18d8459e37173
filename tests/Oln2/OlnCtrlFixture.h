#ifndef OLN_TESTS_OLNCTRLFIXTURE_H
#define OLN_TESTS_OLNCTRLFIXTURE_H

// Fixture of the controller tests: a repository file that can be closed and opened again, views
// (a host window with one outline controller and the main window's key bindings), helpers that run
// a command in its two modes, and the answering of modal boxes.

#include "OlnTestRepo.h"
#include <Gui2/AutoShortcut.h>
#include <Gui2/UiFunction.h>
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbCtrl.h>
#include <Oln2/OutlineUdbMdl.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <Txt/TextView.h>
#include <functional>

namespace OlnCtrlTest {

using Udb::Obj;

// A repository file that survives closing: reopen() closes everything and opens it again, as a
// restart of the program would.
class Store
{
public:
    Store() : d_path(d_paths.fresh()) { open(); }
    OlnTest::Repo& repo() { return *d_repo; }
    Udb::Transaction* txn() { return d_repo->txn.get(); }
    void reopen()
    {
        d_repo.reset();
        open();
    }
    void close() { d_repo.reset(); }

private:
    void open() { d_repo.reset(new OlnTest::Repo(d_path)); }
    OlnTest::Paths d_paths;
    QString d_path;
    std::unique_ptr<OlnTest::Repo> d_repo;
};

// One outline shown the way the main window shows it: a controller on its tree inside a window,
// with the window's shortcuts for the item and text commands.
class View
{
public:
    View(Udb::Transaction* txn, const Obj& outline, bool selectFirst = true)
    {
        d_host.reset(new QWidget());
        QVBoxLayout* lay = new QVBoxLayout(d_host.get());
        d_ctrl = Oln::OutlineUdbCtrl::create(d_host.get(), txn);
        lay->addWidget(d_ctrl->getTree());
        const struct
        {
            const char* slot;
            QKeySequence keys;
        } bindings[] = {
            {SLOT(onAddNext()), QKeySequence(Qt::Key_Return)},
            {SLOT(onAddRight()), QKeySequence(Qt::CTRL | Qt::Key_R)},
            {SLOT(onAddLeft()), QKeySequence(Qt::CTRL | Qt::Key_L)},
            {SLOT(onRemove()), QKeySequence(Qt::CTRL | Qt::Key_D)},
            {SLOT(onSetTitle()), QKeySequence(Qt::CTRL | Qt::Key_T)},
            {SLOT(onIndent()), QKeySequence(Qt::Key_Tab)},
            {SLOT(onUnindent()), QKeySequence(QStringLiteral("SHIFT+TAB"))},
            {SLOT(onMoveUp()), QKeySequence(Qt::SHIFT | Qt::Key_Up)},
            {SLOT(onMoveDown()), QKeySequence(Qt::SHIFT | Qt::Key_Down)},
            {SLOT(onBold()), QKeySequence(Qt::CTRL | Qt::Key_B)},
            {SLOT(onCut()), QKeySequence(Qt::CTRL | Qt::Key_X)},
            {SLOT(onCopy()), QKeySequence(Qt::CTRL | Qt::Key_C)},
            {SLOT(onPaste()), QKeySequence(Qt::CTRL | Qt::Key_V)},
            {SLOT(onPasteSpecial()), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
        };
        for (const auto& b : bindings)
            new Gui2::AutoShortcut(d_host.get(), b.slot, b.keys);
        d_ctrl->setOutline(outline, selectFirst);
        d_host->resize(600, 500);
        d_host->show();
        d_host->activateWindow();
        QApplication::setActiveWindow(d_host.get());
        tree()->setFocus();
    }
    ~View() { d_host.reset(); }

    Oln::OutlineUdbCtrl* ctrl() const { return d_ctrl; }
    Oln::OutlineTree* tree() const { return d_ctrl->getTree(); }
    Oln::OutlineUdbMdl* mdl() const { return d_ctrl->getMdl(); }
    Oln::OutlineDeleg* deleg() const { return d_ctrl->getDeleg(); }
    Txt::TextView* editor() const { return deleg()->getEditor(); }
    QWidget* host() const { return d_host.get(); }
    // Deletes the window with its tree and controller (as closing a tab does).
    void destroy() { d_host.reset(); }
    bool alive() const { return d_host != nullptr; }

    QModelIndex index(const Obj& item) const { return mdl()->getIndex(item.getOid(), true); }
    // Makes the item current and opens it for editing, the cursor at the end of its text.
    void edit(const Obj& item)
    {
        tree()->setFocus();
        tree()->editIndex(index(item));
        QTextCursor c = editor()->textCursor();
        c.movePosition(QTextCursor::End);
        editor()->setTextCursor(c);
    }
    // Selects the rows of the items (siblings) and makes the first one current.
    void select(const QList<Obj>& items)
    {
        tree()->closeEdit();
        tree()->setCurrentIndex(index(items.first()));
        QItemSelection sel;
        for (const Obj& i : items)
            sel.select(index(i), index(i));
        tree()->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void type(const QString& text) { QTest::keyClicks(tree(), text); }
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(tree(), Qt::Key(key), mods); }

private:
    std::unique_ptr<QWidget> d_host;
    Oln::OutlineUdbCtrl* d_ctrl; // owned by the host, through the tree
};

// The state a command reports in prepare mode.
struct State
{
    bool enabled = false;
    bool checked = false;
};

// Asks the command slot of obj for its state, as a menu does before it opens.
inline State prepared(QObject* obj, const char* slot)
{
    Gui2::UiFunction f(QStringLiteral("cmd"), nullptr, obj, slot);
    f.prepare();
    return State{f.isEnabled(), f.isChecked()};
}

// Runs the command as a menu entry does: prepare, then execute when enabled. False when disabled.
inline bool run(QObject* obj, const char* slot)
{
    Gui2::UiFunction f(QStringLiteral("cmd"), nullptr, obj, slot);
    f.prepare();
    if (!f.isEnabled()) return false;
    f.execute();
    return true;
}

// Answers the next modal dialog from the event loop: polls for it (up to 5 s) and hands it to
// the answer function. seen() tells whether one came; text() is a message box's text.
class ModalAnswer
{
public:
    explicit ModalAnswer(const std::function<void(QWidget*)>& answer) : d_answer(answer)
    {
        d_clock.start();
        poll();
    }
    bool seen() const { return d_seen; }
    QString text() const { return d_text; }
    QString title() const { return d_title; }

    // Clicks the standard button of a message box.
    static std::function<void(QWidget*)> button(QMessageBox::StandardButton b)
    {
        return [b](QWidget* w) {
            if (QMessageBox* box = qobject_cast<QMessageBox*>(w))
                box->button(b)->click();
            else if (QDialog* d = qobject_cast<QDialog*>(w))
                d->reject();
        };
    }
    // Enters a number into an input dialog and accepts it (or cancels it).
    static std::function<void(QWidget*)> number(int value, bool accept = true)
    {
        return [value, accept](QWidget* w) {
            QInputDialog* d = qobject_cast<QInputDialog*>(w);
            if (d == nullptr) {
                if (QDialog* o = qobject_cast<QDialog*>(w)) o->reject();
                return;
            }
            d->setIntValue(value);
            if (accept)
                d->accept();
            else
                d->reject();
        };
    }

private:
    void poll()
    {
        QTimer::singleShot(10, [this, self = QPointer<QObject>(&d_guard)]() {
            if (!self) return;
            if (QWidget* w = QApplication::activeModalWidget()) {
                d_seen = true;
                d_title = w->windowTitle();
                if (QMessageBox* box = qobject_cast<QMessageBox*>(w)) d_text = box->text();
                d_answer(w);
                return;
            }
            if (d_clock.elapsed() < 5000) poll();
        });
    }
    std::function<void(QWidget*)> d_answer;
    QElapsedTimer d_clock;
    QObject d_guard; // ends the polling when the answer object goes
    bool d_seen = false;
    QString d_text;
    QString d_title;
};

// The plain text an item shows: an alias shows its target's.
inline QString textOf(const Obj& item)
{
    const Obj target = Oln::OutlineItem::getAlias(item);
    return Oln::OutlineItem::getPlainText(target.isNull() ? item : target);
}

// The plain texts of the sub-items, nested ones as "parent(child,child)".
inline QString shape(const Obj& obj)
{
    QStringList parts;
    for (const Obj& i : Oln::OutlineItem::getSubItems(obj)) {
        const QList<Obj> subs = Oln::OutlineItem::getSubItems(i);
        parts.append(textOf(i) + (subs.isEmpty() ? QString() : QStringLiteral("(") + shape(i) + QStringLiteral(")")));
    }
    return parts.join(QLatin1Char(','));
}

inline Obj addItem(const Obj& parent, const QString& text, const Obj& before = Obj())
{
    Obj i = Oln::OutlineItem::createItem(parent, before);
    i.setString(Udb::ContentObject::AttrText, text);
    return i;
}

// A new outline named "Notes" with one top-level item per text, committed; items receives them.
inline Obj makeOutline(Store& s, const QStringList& texts, QList<Obj>* items = nullptr)
{
    Obj oln = s.repo().outline(QStringLiteral("Notes"));
    for (const QString& t : texts) {
        const Obj i = addItem(oln, t);
        if (items != nullptr) items->append(i);
    }
    s.txn()->commit();
    return oln;
}

inline void setFlag(const Obj& o, quint32 atom, bool on)
{
    Stream::DataCell v;
    v.setBool(on);
    Obj(o).setValue(atom, v);
}

// The first outline of the repository.
inline Obj firstOutline(OlnTest::Repo& repo)
{
    const QList<Obj> all = Oln::OutlineSchema::getOutlines(repo.root);
    return all.isEmpty() ? Obj() : all.first();
}

} // namespace OlnCtrlTest

#endif // OLN_TESTS_OLNCTRLFIXTURE_H
