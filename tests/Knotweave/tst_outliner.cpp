// The main window on a real repository in a temporary directory, driven by keys and mouse:
// typed text survives every way of closing, links and history move between tabs and items, the
// menus report the states of their commands, and imports and exports run through the menus.

#include "AppTestSupport.h"
#include "WindowTestSupport.h"
#include <Cv/DocTabWidget.h>
#include <Gui2/AutoMenu.h>
#include <Gui2/UiFunction.h>
#include <Knotweave/AppContext.h>
#include <Knotweave/ChangeNameDlg.h>
#include <Knotweave/Outliner.h>
#include <Knotweave/SearchView.h>
#include <Knotweave/StartMessage.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineMdl.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbCtrl.h>
#include <Oln2/RefByItemMdl.h>
#include <QDockWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <memory>
#include <tests/common/UdbTestSupport.h>

using namespace Oln;
using KwTest::ModalAnswerer;

// Drives Outliner windows through an AppContext and checks both what they show and what the
// repository holds. QtTest calls init() and cleanup() around each test function and each data row,
// so each starts with an empty directory and a new context. Tests usually get a window from
// openWindow() or openShown(), fill the repository with makeOutline() and act through keys, menu
// commands or direct calls. To prove that something was stored, they close the windows and open
// the same file again, which works because d_ctx and d_dir outlive the window. Window, controller
// and command pointers have to be fetched again after such a close.
class TestOutliner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newOutlineTypeQuitReopen();
    void editEndsBeforeClosing_data();
    void editEndsBeforeClosing();
    void followLinkSwitchesTab();
    void oidUrls();
    void backAndForward();
    void dockPreferredWhenNoTab();
    void menuStates();
    void openOnStartToggles();
    void exportAndImportThroughMenus();
    void shortcutsNeverAmbiguous();
    void searchDockEscOnlyInside();
    void aboutBox();
    void programRunsAndTakesSecondStart();
    void deleteSelectedSkipsLocked();
    void layoutAndFullScreenKept();
    void defaultSizeFitsTheScreen();
    void sizeKeptPerRepository();

private:
    QString path(const QString& name) const { return QDir(d_dir->path()).filePath(name); }
    // Opens notes.kwdb and takes the first window of the context, so an earlier window must be
    // gone before this is called again. Gives null on failure, which callers check with QVERIFY.
    // It forces 900x600 unless the window is full screen, so tests about the window's own size use
    // openShown() instead.
    Outliner* openWindow()
    {
        if (!d_ctx->open(StartMessage::build(path("notes.kwdb")))) return nullptr;
        Outliner* w = qobject_cast<Outliner*>(d_ctx->getWindows().value(0));
        if (!w) return nullptr;
        if (!(w->windowState() & Qt::WindowFullScreen)) w->resize(900, 600); // a resize ends full screen
        w->show();
        w->activateWindow();
        // Shortcuts and QApplication::focusWidget() depend on an active window. Setting it
        // directly does not rely on the platform granting the request made by activateWindow().
        QApplication::setActiveWindow(w);
        return w;
    }
    bool closeAll() { return KwTest::closeAllOutliners(d_ctx.get()); }
    // Opens the repository file and waits until its window is shown, at the size it chooses itself.
    Outliner* openShown(const QString& name)
    {
        if (!d_ctx->open(StartMessage::build(path(name)))) return nullptr;
        Outliner* w = qobject_cast<Outliner*>(d_ctx->getWindows().value(0));
        if (!w) return nullptr;
        // show() is not called here: the loop runs events for up to 5 seconds until the program
        // shows the window by itself. A window that stays hidden gives null.
        QDeadlineTimer deadline(5000);
        while (!w->isVisible() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return w->isVisible() ? w : nullptr;
    }
    // Waits until the window and its repository are deleted.
    static bool waitGone(Outliner* w)
    {
        // The repository has to be fetched now, while the window still exists. Both QPointers turn
        // null when their objects are destroyed, and the loop ends only when both have.
        QPointer<QObject> a(w), b(w->getRepository());
        QDeadlineTimer deadline(10000);
        while (!a.isNull() || !b.isNull()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Deletions requested with deleteLater() wait for control to return to an event loop,
            // and processEvents() alone can leave them pending. Sending them explicitly lets the
            // wait finish inside a test function.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }
    // Makes an outline with items of the given texts, committed.
    static Udb::Obj makeOutline(Outliner* w, const QString& name, const QStringList& items)
    {
        Repository* rep = w->getRepository();
        Udb::Obj o = Outline::createOutline(rep->getTxn(), name);
        for (const QString& t : items)
            Outline::appendItem(o, t);
        // itemTexts() and the delete and import tests look outlines up through the root, so the
        // new one has to be attached there. The commit that follows leaves the transaction clean,
        // so a later isDirty() check sees only what the window itself changed.
        OutlineSchema::appendToRoot(rep->getRoot(), o);
        rep->getTxn()->commit();
        return o;
    }
    // The texts of the items of the outline named `name` in the open repository.
    static QStringList itemTexts(Outliner* w, const QString& name)
    {
        // Reads the objects of the repository, not the view, so text still held by an open edit is
        // not taken from the screen. An unknown name and an outline without items both give an
        // empty list; two outlines of the same name would have their items joined.
        QStringList out;
        for (const Udb::Obj& o : OutlineSchema::getOutlines(w->getRepository()->getRoot()))
            if (o.getString(Udb::ContentObject::AttrText, true) == name)
                for (const Udb::Obj& i : Outline::getItems(o))
                    out << OutlineItem::getPlainText(i);
        return out;
    }
    static quint32 currentOid(OutlineUdbCtrl* c)
    {
        // Without a current item the index is invalid, its data is an empty QVariant and the
        // result is 0.
        return quint32(c->getTree()->currentIndex().data(OutlineMdl::OidRole).toULongLong());
    }
    static Gui2::UiFunction* command(QMenu* menu, const QString& text) { return KwTest::command(menu, text); }
    static QMenu* menuOf(QWidget* owner) { return KwTest::menuOf(owner); }
    // A command that is not found also gives false, the same answer as for a disabled one.
    static bool enabled(QMenu* menu, const QString& text)
    {
        Gui2::UiFunction* f = command(menu, text);
        if (!f) return false;
        // The state has to be brought up to date by prepare() before it is read, because the menu
        // itself is not opened here.
        f->prepare();
        return f->isEnabled();
    }

    // One settings directory serves the whole run, while the repository directory below is
    // replaced for each test.
    QTemporaryDir d_settingsDir;
    // Members are destroyed in reverse order, so the context goes before the directory that
    // contains its repository files. cleanup() keeps to the same order.
    std::unique_ptr<QTemporaryDir> d_dir;
    std::unique_ptr<AppContext> d_ctx;
    // Set only by tests that expect modal dialogs. It has to exist before the dialog opens, and it
    // records what it met in d_seen.
    std::unique_ptr<ModalAnswerer> d_answerer;
};

void TestOutliner::initTestCase()
{
    QVERIFY(d_settingsDir.isValid());
    // Done once, before init() makes the first AppContext, so the settings are already redirected
    // when a window is created.
    KwTest::isolateSettings(d_settingsDir.path());
}

void TestOutliner::init()
{
    d_dir.reset(new QTemporaryDir());
    QVERIFY(d_dir->isValid());
    d_ctx.reset(new AppContext());
    // openWindow() and openShown() cast the context's windows to Outliner, which relies on this
    // factory having made them.
    d_ctx->setWindowFactory([](Repository* rep) { return new Outliner(rep); });
}

void TestOutliner::cleanup()
{
    // QtTest runs this after a failed test too, so windows may still be open here. They close
    // first, while the context and an answerer for possible dialogs still exist; the directory
    // goes last because the repository lies in it.
    closeAll();
    d_answerer.reset();
    d_ctx.reset();
    d_dir.reset();
}

void TestOutliner::newOutlineTypeQuitReopen()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("notes - Knotweave"));
    // Ctrl+N in the outline list opens the properties dialog; it is answered with a name.
    bool answered = false;
    std::function<void()> answer;
    // The lambda holds itself by reference so that it can try again every 10 ms until the dialog
    // is the active modal widget. It is started before the key press, because a modal dialog may
    // keep keyClick() from returning until it has been answered.
    answer = [&] {
        ChangeNameDlg* dlg = qobject_cast<ChangeNameDlg*>(QApplication::activeModalWidget());
        if (!dlg) {
            QTimer::singleShot(10, answer);
            return;
        }
        QCOMPARE(dlg->windowTitle(), QString("New Outline"));
        // The name goes into the first line edit of the dialog; the end of the test finds the
        // outline by this name.
        dlg->findChildren<QLineEdit*>().first()->setText("Diary");
        dlg->accept();
        answered = true;
    };
    QTimer::singleShot(10, answer);
    w->getTraceView()->setFocus();
    QTest::keyClick(w->getTraceView(), Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY(answered);
    QTRY_COMPARE(w->getTabs()->count(), 1);
    // The dialog took the activation away, and the keys that follow need the main window to be
    // active again.
    w->activateWindow();
    QApplication::setActiveWindow(w);
    OutlineUdbCtrl* c = w->getTabCtrl(0);
    QVERIFY(c);
    // A new outline opens with an item already being edited, so the typing below needs no further
    // step.
    QTRY_VERIFY(c->getDeleg()->isEditing());
    QTest::keyClicks(c->getTree(), "first words");
    // The window closes with Ctrl+Q while the item is being edited.
    QTest::keyClick(c->getTree(), Qt::Key_Q, Qt::ControlModifier);
    // closeAll() would hide a failure of Ctrl+Q, so the test only waits. The old window must also
    // be gone before openWindow() takes the first window of the context.
    QVERIFY(waitGone(w));

    w = openWindow();
    QVERIFY(w);
    QCOMPARE(itemTexts(w, "Diary"), QStringList() << "first words");
}

void TestOutliner::editEndsBeforeClosing_data()
{
    // Each value is compared as text in the test function. A value containing "Dock" also moves
    // the edit from a tab into a dock.
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+W closes the tab") << "ctrlW";
    QTest::newRow("close button of the tab") << "closeButton";
    QTest::newRow("switching tabs") << "switchTab";
    QTest::newRow("removing the dock") << "removeDock";
    QTest::newRow("closing the window with a dock") << "closeWindowDock";
}

void TestOutliner::editEndsBeforeClosing()
{
    QFETCH(QString, how);
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A", QStringList());
    // The second outline serves only as the tab to change to in the "switchTab" row.
    const Udb::Obj b = makeOutline(w, "B", QStringList() << "other");
    OutlineUdbCtrl* c = nullptr;
    // The comparison is case sensitive and matches "removeDock" and "closeWindowDock"; the other
    // three rows edit in a tab.
    const bool dock = how.contains("Dock");
    if (dock) {
        w->addDock(a);
        w->saveDocks();
        QCOMPARE(w->getDockCtrls().size(), 1);
        c = w->getDockCtrls().first();
        c->getTree()->setFocus();
        // Outline A was made without items, so the dock needs a first one before there is anything
        // to edit. Both branches have to end with an open edit, which is checked right after them.
        c->addFirstItem();
    } else {
        c = w->openDoc(a, false, true);
    }
    QVERIFY(c);
    QTRY_VERIFY(c->getDeleg()->isEditing());
    QTest::keyClicks(c->getTree(), "kept text");
    if (how == "ctrlW") {
        QTest::keyClick(c->getTree(), Qt::Key_W, Qt::ControlModifier);
        QTRY_COMPARE(w->getTabs()->count(), 0);
    } else if (how == "closeButton") {
        QTest::mouseClick(w->getTabs()->closeButton(), Qt::LeftButton);
        QTRY_COMPARE(w->getTabs()->count(), 0);
    } else if (how == "switchTab") {
        // Opening B leaves the tab of A in place, hence two tabs. The edit in A has to end
        // although nothing is closed.
        w->openDoc(b);
        QCOMPARE(w->getTabs()->count(), 2);
    } else if (how == "removeDock") {
        w->removeDock(a);
        QVERIFY(w->getDockCtrls().isEmpty());
    }
    // In the "closeWindowDock" row nothing has been closed yet and the edit is still open at this
    // point; closeAll() below is the step under test.
    if (how != "closeWindowDock") {
        // Stored at once, not only when the window goes.
        QVERIFY(!w->getRepository()->getTxn()->isDirty());
        QCOMPARE(itemTexts(w, "A"), QStringList() << "kept text");
    }
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    QCOMPARE(itemTexts(w, "A"), QStringList() << "kept text");
    // The dock list is kept in the repository: the dock comes back with the window.
    QCOMPARE(w->getDockCtrls().size(), how == "closeWindowDock" ? 1 : 0);
}

void TestOutliner::followLinkSwitchesTab()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A",
                                   QStringList() << "a1"
                                                 << "a2");
    const Udb::Obj b = makeOutline(w, "B",
                                   QStringList() << "b1"
                                                 << "b2");
    const Udb::Obj b2 = Outline::getItems(b).at(1);
    OutlineUdbCtrl* ca = w->openDoc(a, true);
    OutlineUdbCtrl* cb = w->openDoc(b, true);
    // Brings A, tab 0, back to the front. Otherwise B at tab 1 would already be current and the
    // link would have no switch to show.
    w->openDoc(a);
    QCOMPARE(w->getTabs()->currentIndex(), 0);
    // Emitting the controller's signal stands in for a click on a link. The target is the second
    // item of B, so the tab, the current item and the reference list all have to change.
    emit ca->sigLinkActivated(b2.getOid());
    QCOMPARE(w->getTabs()->currentIndex(), 1);
    QCOMPARE(currentOid(cb), b2.getOid());
    QCOMPARE(w->getRefByMdl()->getObj(), b2);
    // A link to an object that is gone says so.
    d_answerer.reset(new ModalAnswerer());
    // The number is one that this small new repository has not given to an object. The answerer is
    // already in place, since the message box is modal.
    emit ca->sigLinkActivated(99999);
    QTRY_COMPARE(d_answerer->d_seen.size(), 1);
    QCOMPARE(d_answerer->d_seen.first().title, QString("Show Item"));
    QCOMPARE(d_answerer->d_seen.first().text, QString("The item does no longer exist!"));
}

void TestOutliner::oidUrls()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A", QStringList() << "a1");
    const Udb::Obj a1 = Outline::getItems(a).first();
    const QString uuid = w->getRepository()->getDb()->getDbUuid().toString();
    w->onOpenOid(QUrl(QString("oid:%1@%2").arg(a1.getOid()).arg(QUuid::createUuid().toString())));
    QCOMPARE(w->getTabs()->count(), 0); // another repository's object
    // Adding 2^32 leaves the low 32 bits unchanged: for oid 5 the URL holds 4294967301, which cut
    // to 32 bits is 5 again. A conversion that merely dropped the upper bits would therefore open
    // a1 and fail the next check.
    w->onOpenOid(QUrl(QString("oid:%1").arg(quint64(a1.getOid()) + (quint64(1) << 32))));
    QCOMPARE(w->getTabs()->count(), 0); // does not fit 32 bits
    // The same form of URL with this repository's own uuid is accepted, here through the general
    // entry point for links.
    w->onFollowUrl(QUrl(QString("oid:%1@%2").arg(a1.getOid()).arg(uuid)));
    QCOMPARE(w->getTabs()->count(), 1);
    QCOMPARE(currentOid(w->getTabCtrl(0)), a1.getOid());
    // A file link to a missing file says so and opens nothing.
    d_answerer.reset(new ModalAnswerer());
    w->onFollowUrl(QUrl::fromLocalFile(path("missing.txt")));
    QTRY_COMPARE(d_answerer->d_seen.size(), 1);
    QCOMPARE(d_answerer->d_seen.first().title, QString("Open URL - Knotweave"));
    QCOMPARE(d_answerer->d_seen.first().text, QString("File not found: %1").arg(path("missing.txt")));
}

void TestOutliner::backAndForward()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A", QStringList() << "a1");
    const Udb::Obj b = makeOutline(w, "B", QStringList() << "b1");
    const Udb::Obj a1 = Outline::getItems(a).first();
    const Udb::Obj b1 = Outline::getItems(b).first();
    QVERIFY(w->showObject(a1));
    QVERIFY(w->showObject(b1));
    QCOMPARE(w->getTabs()->currentIndex(), 1);
    // The shortcut is sent to whatever has the focus after the jumps. Going back moves to another
    // tab, so the focus widget is asked for again before Alt+Right.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(w->getTabs()->currentIndex(), 0);
    QCOMPARE(currentOid(w->getTabCtrl(0)), a1.getOid());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(w->getTabs()->currentIndex(), 1);
    QCOMPARE(currentOid(w->getTabCtrl(1)), b1.getOid());
    // Nothing further forward.
    QVERIFY(!w->getHistory()->canGoForward());
}

void TestOutliner::dockPreferredWhenNoTab()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A",
                                   QStringList() << "a1"
                                                 << "a2");
    const Udb::Obj a2 = Outline::getItems(a).at(1);
    w->addDock(a);
    QCOMPARE(w->getDockCtrls().size(), 1);
    // Docking it again shows the existing dock.
    w->getDockCtrls().first()->getTree()->setFocus();
    // onAddDock() is given no outline; the dock tree focused just before tells it which one is
    // meant.
    w->onAddDock();
    QCOMPARE(w->getDockCtrls().size(), 1);
    w->removeDock(a);
    QCOMPARE(w->getDockCtrls().size(), 0);
    w->addDock(a);
    // The same call is made again below. Here A exists only as a dock, so a2 becomes current there
    // and the tab count stays 0; once A has a tab, the tab's tree has to move to a2.
    QVERIFY(w->showObject(a2, false, true));
    QCOMPARE(w->getTabs()->count(), 0);
    QCOMPARE(currentOid(w->getDockCtrls().first()), a2.getOid());
    // With a tab open, the tab is used.
    w->openDoc(a);
    QVERIFY(w->showObject(a2, false, true));
    QCOMPARE(currentOid(w->getTabCtrl(0)), a2.getOid());
}

void TestOutliner::menuStates()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    Udb::Obj a = makeOutline(w, "A", QStringList() << "a1");
    QMenu* tabMenu = menuOf(w->getTabs());
    QMenu* listMenu = menuOf(w->getTraceView());
    QVERIFY(tabMenu && listMenu);
    // Without a focused tree the outline commands cannot run.
    w->getTraceView()->setFocus();
    QVERIFY(!enabled(tabMenu, "Delete Outline..."));
    QVERIFY(!enabled(listMenu, "Delete selected..."));
    QVERIFY(enabled(listMenu, "New Outline"));
    QVERIFY(enabled(tabMenu, "About Knotweave..."));
    // "Delete selected..." was disabled a moment ago with the same focus, so it is the current row
    // that enables it.
    w->getTraceView()->setCurrentIndex(w->getTraceMdl()->index(0, 0));
    QVERIFY(enabled(listMenu, "Delete selected..."));
    QVERIFY(enabled(listMenu, "Dock Outline"));

    OutlineUdbCtrl* c = w->openDoc(a, true);
    c->getTree()->setFocus();
    QVERIFY(enabled(tabMenu, "Delete Outline..."));
    QVERIFY(enabled(tabMenu, "Dock Outline"));
    QVERIFY(enabled(tabMenu, "Export HTML..."));
    QVERIFY(enabled(tabMenu, "Set Outline Properties..."));
    // Only one document has been opened, so there is no earlier place to return to.
    QVERIFY(!enabled(tabMenu, "Back"));
    // A locked outline cannot be deleted or described from the outline menu.
    Stream::DataCell on;
    on.setBool(true);
    // The flag is set directly on the object and committed, without going through the window. The
    // commands have to notice it at their next prepare(), while copying a reference stays possible
    // because it changes nothing in the outline.
    a.setValue(OutlineItem::AttrIsReadOnly, on);
    w->getRepository()->getTxn()->commit();
    QVERIFY(!enabled(tabMenu, "Delete Outline..."));
    QVERIFY(!enabled(tabMenu, "Set Outline Properties..."));
    QVERIFY(enabled(tabMenu, "Copy Document Ref."));
}

void TestOutliner::openOnStartToggles()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A", QStringList() << "a1");
    OutlineUdbCtrl* c = w->openDoc(a, true);
    c->getTree()->setFocus();
    Gui2::UiFunction* f = command(menuOf(w->getTabs()), "Open on Start");
    QVERIFY(f);
    f->prepare();
    QVERIFY(f->isEnabled() && f->isCheckable() && !f->isChecked());
    // Executing toggles the setting, but the checked state is read only after another prepare().
    f->execute();
    f->prepare();
    QVERIFY(f->isChecked());
    QVERIFY(closeAll());
    // The start outline opens with the window.
    w = openWindow();
    QVERIFY(w);
    // No document was opened by the test in this window, so the one tab comes from the stored
    // start outline.
    QCOMPARE(w->getTabs()->count(), 1);
    w->getTabCtrl(0)->getTree()->setFocus();
    f = command(menuOf(w->getTabs()), "Open on Start");
    f->prepare();
    QVERIFY(f->isChecked());
    f->execute();
    f->prepare();
    QVERIFY(!f->isChecked());
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    QCOMPARE(w->getTabs()->count(), 0);
}

void TestOutliner::exportAndImportThroughMenus()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    // The slash makes the name unusable as a plain file name, while the import further down has to
    // bring it back unchanged.
    const Udb::Obj a = makeOutline(w, "Plans/2027",
                                   QStringList() << "alpha"
                                                 << "beta");
    OutlineUdbCtrl* c = w->openDoc(a, true);
    c->getTree()->setFocus();
    d_answerer.reset(new ModalAnswerer());
    // The answer has no extension on purpose: "plans" has to become "plans.kwdx", which is then
    // checked on disk.
    d_answerer->d_fileAnswer = path("plans");
    Gui2::UiFunction* f = command(menuOf(w->getTabs()), "Export Outline...");
    QVERIFY(f);
    f->prepare();
    QVERIFY(f->isEnabled());
    f->execute();
    QVERIFY(QFileInfo::exists(path("plans.kwdx")));
    QCOMPARE(d_answerer->d_seen.first().title, QString("Export Outline Stream"));

    // An extension in capitals counts as present, so the file has to be written under exactly this
    // name.
    d_answerer->d_fileAnswer = path("plans.HTML");
    // The offscreen platform does not give the activation back after a dialog.
    QApplication::setActiveWindow(w);
    c->getTree()->setFocus();
    f = command(menuOf(w->getTabs()), "Export HTML...");
    f->prepare();
    f->execute();
    QVERIFY(QFileInfo::exists(path("plans.HTML")));
    QFile html(path("plans.HTML"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QByteArray body = html.readAll();
    QVERIFY(body.contains("alpha") && body.contains("beta"));

    // Import into a second repository through the outline list's menu.
    QVERIFY(closeAll());
    // openWindow() is tied to notes.kwdb, so the second repository is opened directly. The import
    // is then checked where the outline did not exist before.
    QVERIFY(d_ctx->open(StartMessage::build(path("second.kwdb"))));
    w = qobject_cast<Outliner*>(d_ctx->getWindows().value(0));
    QVERIFY(w);
    d_answerer->d_fileAnswer = path("plans.kwdx");
    QApplication::setActiveWindow(w);
    w->getTraceView()->setFocus();
    f = command(menuOf(w->getTraceView()), "Import Outline...");
    f->prepare();
    QVERIFY(f->isEnabled());
    f->execute();
    QCOMPARE(itemTexts(w, "Plans/2027"), QStringList() << "alpha"
                                                       << "beta");
    QCOMPARE(w->getTabs()->count(), 1);
    // A broken file is refused with the reader's message and leaves nothing behind.
    QFile bad(path("bad.kwdx"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("this is not an outline stream");
    bad.close();
    // Holds the count with the good import included. After the failed one it must be the same and
    // the transaction clean, so no half-read outline remains, stored or pending.
    const int before = OutlineSchema::getOutlines(w->getRepository()->getRoot()).size();
    d_answerer->d_seen.clear();
    d_answerer->d_fileAnswer = path("bad.kwdx");
    f->execute();
    QCOMPARE(OutlineSchema::getOutlines(w->getRepository()->getRoot()).size(), before);
    QVERIFY(!w->getRepository()->getTxn()->isDirty());
    // d_seen can also hold the file dialog, so the list is searched for an entry of kind "box"
    // with the import title. It was cleared before this import, so earlier dialogs do not count.
    bool boxed = false;
    for (const ModalAnswerer::Seen& s : d_answerer->d_seen)
        if (s.kind == "box" && s.title == "Import Outline Stream") boxed = true;
    QVERIFY(boxed);
}

namespace {
// A Qt message handler is a plain function that cannot capture anything, so the recorded messages
// and the previous handler live at namespace scope.
QStringList s_messages;
QtMessageHandler s_previous = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    s_messages << msg;
    // Passing the message on keeps the usual test output while recording.
    if (s_previous) s_previous(type, ctx, msg);
}
} // namespace

void TestOutliner::shortcutsNeverAmbiguous()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A",
                                   QStringList() << "a1"
                                                 << "a2");
    const Udb::Obj b = makeOutline(w, "B", QStringList() << "b1");
    const Udb::Obj c = makeOutline(w, "C",
                                   QStringList() << "c1"
                                                 << "c2");
    const Udb::Obj d = makeOutline(w, "D", QStringList() << "d1");
    // Two tabs and two docks give several trees in one window, the situation in which the same key
    // could be claimed more than once.
    w->openDoc(b, true);
    OutlineUdbCtrl* ca = w->openDoc(a, true);
    w->addDock(c);
    w->addDock(d);
    OutlineUdbCtrl* cc = w->getDockCtrls().first();
    s_messages.clear();
    s_previous = qInstallMessageHandler(recordMessage);
    // A failing QVERIFY or QCOMPARE returns from the function at once. The destructor puts the old
    // handler back on that path too.
    struct Restore
    {
        ~Restore() { qInstallMessageHandler(s_previous); }
    } restore;

    const Udb::Obj a2 = Outline::getItems(a).at(1);
    ca->gotoItem(a2.getOid());
    // With the edit closed, the keys below act on the item as shortcuts and are not taken by the
    // text editor.
    ca->closeEdit();
    ca->getTree()->setFocus();
    QTest::keyClick(ca->getTree(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(ca->getTree(), Qt::Key_Right, Qt::ShiftModifier);
    // Indented under a1 by the tab widget's shortcut.
    QTRY_COMPARE(a2.getParent().getOid(), Outline::getItems(a).at(0).getOid());
    QTest::keyClick(ca->getTree(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);

    const Udb::Obj c2 = Outline::getItems(c).at(1);
    cc->gotoItem(c2.getOid());
    cc->closeEdit();
    cc->getTree()->setFocus();
    QTest::keyClick(cc->getTree(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(cc->getTree(), Qt::Key_Right, Qt::ShiftModifier);
    QTRY_COMPARE(c2.getParent().getOid(), Outline::getItems(c).at(0).getOid());
    // Ctrl+O in a dock opens its outline in a tab.
    QTest::keyClick(cc->getTree(), Qt::Key_O, Qt::ControlModifier);
    // A and B already have tabs, and C from the dock becomes the third.
    QTRY_COMPARE(w->getTabs()->count(), 3);

    w->getTraceView()->setFocus();
    w->getTraceView()->setCurrentIndex(w->getTraceMdl()->index(0, 0));
    QTest::keyClick(w->getTraceView(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(w->getTraceView(), Qt::Key_O, Qt::ControlModifier);
    // Leaving out the first letter matches both "Ambiguous" and "ambiguous". Qt reports such a
    // shortcut as a warning and runs no command, so the messages show what a missing effect alone
    // would not explain.
    for (const QString& m : s_messages)
        QVERIFY2(!m.contains("mbiguous"), qPrintable(m));
}

void TestOutliner::searchDockEscOnlyInside()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A", QStringList() << "a1");
    OutlineUdbCtrl* c = w->openDoc(a, true);
    QTest::keyClick(c->getTree(), Qt::Key_F, Qt::ControlModifier);
    QDockWidget* dock = qobject_cast<QDockWidget*>(w->getSearchView()->parentWidget());
    QVERIFY(dock);
    QTRY_VERIFY(dock->isVisible());
    // An open edit could take the Escape key itself. Closing it first makes sure that the key
    // reaches the tree, where it must leave the search dock alone; the same key in the query field
    // then hides it.
    c->closeEdit();
    c->getTree()->setFocus();
    QTest::keyClick(c->getTree(), Qt::Key_Escape);
    QVERIFY(dock->isVisible());
    w->getSearchView()->getQuery()->setFocus();
    QTest::keyClick(w->getSearchView()->getQuery(), Qt::Key_Escape);
    QTRY_VERIFY(!dock->isVisible());
}

void TestOutliner::aboutBox()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    d_answerer.reset(new ModalAnswerer());
    Gui2::UiFunction* f = command(menuOf(w->getTraceView()), "About Knotweave...");
    QVERIFY(f);
    f->prepare();
    QVERIFY(f->isEnabled());
    f->execute();
    QTRY_COMPARE(d_answerer->d_seen.size(), 1);
    QCOMPARE(d_answerer->d_seen.first().title, QString("About Knotweave"));
    const QString text = d_answerer->d_seen.first().text;
    QVERIFY(text.contains("Release:") && text.contains("Date:"));
    // The year comes from the clock, for example "-2027" during 2027, so a year written as fixed
    // text would stop matching.
    QVERIFY(text.contains(QString("-%1").arg(QDate::currentDate().year())));
    QVERIFY(text.contains("Additional Credits:") && text.contains("Terms of use:"));
}

void TestOutliner::programRunsAndTakesSecondStart()
{
#ifndef KW_BINARY
    QSKIP("the program is not built");
#else
    // Declared before the processes, so the directory is removed only after both QProcess objects
    // are gone.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QDir(home.path()).mkpath("run");
    // The runtime directory has to be accessible to its owner only, as Qt expects of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(QDir(home.path()).filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Both processes get the same changed environment. They share home, runtime and settings
    // directories with each other, but not with a copy of the program the user may have running.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", QDir(home.path()).filePath("run"));
    env.insert("XDG_CONFIG_HOME", QDir(home.path()).filePath("config"));
    env.insert("XDG_DATA_HOME", QDir(home.path()).filePath("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KW_NON_NATIVE_DIALOGS", "1");
    const QString repo = QDir(home.path()).filePath("notes.kwdb");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(KW_BINARY, QStringList() << repo);
    QVERIFY(first.waitForStarted(10000));
    // The repository is open (its lock file is held) once the window exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(repo + ".lock"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(repo), 20000);
    // A second start with the same repository hands its request over and ends with 0.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(KW_BINARY, QStringList() << repo);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The second process must hand over without ending or replacing the first one.
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    // If the polite request to end is not followed within 10 seconds, the process is killed, so
    // that it does not outlive the test.
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
#endif
}

// Answers the next message box with Yes.
static void answerYes(bool* done)
{
    QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
        // Tries again every 10 ms until a message box is active. It has to be scheduled before the
        // command runs, because the box is modal; the flag behind the pointer must live until the
        // box has been answered.
        QTimer::singleShot(10, [done] { answerYes(done); });
        return;
    }
    box->button(QMessageBox::Yes)->click();
    *done = true;
}

void TestOutliner::deleteSelectedSkipsLocked()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    Udb::Obj a = makeOutline(w, "A", QStringList() << "a1");
    const Udb::Obj b = makeOutline(w, "B", QStringList() << "b1");
    Stream::DataCell on;
    on.setBool(true);
    a.setValue(OutlineItem::AttrIsReadOnly, on);
    w->getRepository()->getTxn()->commit();
    // B is open in a tab, docked and in the saved dock list, so deleting it has to clear three
    // places besides the outline list.
    w->openDoc(b, true);
    w->addDock(b);
    w->saveDocks();
    QCOMPARE(w->getTabs()->count(), 1);
    QApplication::setActiveWindow(w);
    w->getTraceView()->setFocus();
    // The selection covers both the locked A and the unlocked B. The command stays enabled, and
    // only B may go.
    w->getTraceView()->selectAll();
    QMenu* listMenu = menuOf(w->getTraceView());
    Gui2::UiFunction* f = command(listMenu, "Delete selected...");
    f->prepare();
    QVERIFY(f->isEnabled());
    bool done = false;
    QTimer::singleShot(10, [&done] { answerYes(&done); });
    f->execute();
    // Proves that the question was really asked, not just that B was deleted.
    QVERIFY(done);
    QTRY_COMPARE(w->getTabs()->count(), 0);
    QVERIFY(w->getDockCtrls().isEmpty());
    QCOMPARE(OutlineSchema::getOutlines(w->getRepository()->getRoot()), QList<Udb::Obj>() << a);
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    QCOMPARE(OutlineSchema::getOutlines(w->getRepository()->getRoot()).size(), 1);
    // The dock list is read from the repository on opening, so this shows that B was taken out of
    // the stored list as well.
    QVERIFY(w->getDockCtrls().isEmpty());
}

void TestOutliner::layoutAndFullScreenKept()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    QDockWidget* refBy = qobject_cast<QDockWidget*>(w->getRefByView()->parentWidget());
    // The dock starts hidden, so finding it visible after reopening can only come from the saved
    // layout.
    QVERIFY(refBy && !refBy->isVisible());
    refBy->show();
    // Leaves the window in full screen when it is closed. openWindow() skips its resize in that
    // state, since resizing would end the very thing checked after reopening.
    QTest::keyClick(w->getTraceView(), Qt::Key_F11);
    QTRY_VERIFY(w->windowState() & Qt::WindowFullScreen);
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    refBy = qobject_cast<QDockWidget*>(w->getRefByView()->parentWidget());
    QVERIFY(refBy->isVisible());
    QVERIFY(w->windowState() & Qt::WindowFullScreen);
    QApplication::setActiveWindow(w);
    w->getTraceView()->setFocus();
    QTest::keyClick(w->getTraceView(), Qt::Key_F11);
    QTRY_VERIFY(!(w->windowState() & Qt::WindowFullScreen));
}

void TestOutliner::defaultSizeFitsTheScreen()
{
    QScreen* scr = QGuiApplication::primaryScreen();
    QVERIFY(scr);
    const QSize avail = scr->availableGeometry().size();
    // The test screen must leave room for the window's least default size.
    QVERIFY2(avail.width() >= 640 && avail.height() >= 480, "screen too small for this test");
    const QSize least(640, 480);
    // No saved state: the window opens at its default size, not at its minimal one.
    Outliner* w = openShown("notes.kwdb");
    QVERIFY(w);
    QVERIFY2(w->width() >= least.width() && w->height() >= least.height(),
             qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
    QVERIFY(w->width() <= avail.width() && w->height() <= avail.height());
    QDockWidget* refBy = qobject_cast<QDockWidget*>(w->getRefByView()->parentWidget());
    QVERIFY(refBy && !refBy->isVisible());
    refBy->show();
    QVERIFY(closeAll());
    // A saved state still decides the docks, and the window keeps a usable size.
    w = openShown("notes.kwdb");
    QVERIFY(w);
    refBy = qobject_cast<QDockWidget*>(w->getRefByView()->parentWidget());
    QVERIFY(refBy->isVisible());
    QVERIFY(w->width() >= least.width() && w->height() >= least.height());
}

// The window opens again at the size it had when it was closed, and maximised when it was; another
// repository's window keeps its own default.
void TestOutliner::sizeKeptPerRepository()
{
    QScreen* scr = QGuiApplication::primaryScreen();
    QVERIFY(scr);
    // Half the available screen plus an uneven offset, for example 417x311 on 800x600. This is
    // unlikely to equal the default size, and the check below makes sure of it.
    const QSize chosen(scr->availableGeometry().size() / 2 + QSize(17, 11));
    Outliner* w = openShown("notes.kwdb");
    QVERIFY(w);
    // The size with nothing saved yet, kept to compare with the other repository's window at the
    // end.
    const QSize standard = w->size();
    QVERIFY(standard != chosen);
    w->resize(chosen);
    // A resize may take effect only after some events have run, so the size is awaited before
    // closing; otherwise the old size could be the one stored.
    QTRY_COMPARE(w->size(), chosen);
    QVERIFY(closeAll());

    w = openShown("notes.kwdb");
    QVERIFY(w);
    QTRY_COMPARE(w->size(), chosen);
    // Maximised, it opens maximised again.
    w->showMaximized();
    QTRY_VERIFY(w->isMaximized());
    QVERIFY(closeAll());
    w = openShown("notes.kwdb");
    QVERIFY(w);
    QTRY_VERIFY(w->isMaximized());
    QVERIFY(closeAll());

    w = openShown("other.kwdb");
    QVERIFY(w);
    // By now notes.kwdb has a chosen size and a maximised state. A size kept for the whole program
    // would show up here, because both windows share the same settings and context.
    QCOMPARE(w->size(), standard);
    QVERIFY(closeAll());
}

// The macro makes a QApplication, which the widgets need, and runs the private slots as tests. The
// moc file is included below because a class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(TestOutliner)
#include "tst_outliner.moc"
