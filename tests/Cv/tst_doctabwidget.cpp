// The document tab widget: usage order, closing, titles and erasure following commits, the
// close commands, and the Ctrl+Tab selector driven by real key presses.
#include <Cv/DocSelector.h>
#include <Cv/DocSelectorList.h>
#include <Cv/DocSelectorMdl.h>
#include <Cv/DocTabWidget.h>
#include <Gui2/AutoShortcut.h>
#include <Gui2/UiFunction.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Cv;

namespace {

// The numbers only have to agree within this test: makeDoc stores the title under this one, and
// initTestCase tells the widget to read it from there.
const quint32 AttrTitle = 10;
const quint32 TypeDoc = 100;

// Passed to DocSelector::setModifierQuery to make the selector see a keyboard on which nothing is
// held.
Qt::KeyboardModifiers noModifiers()
{
    return Qt::NoModifier;
}

// The state a command reports when prepared.
bool enabledState(QObject* receiver, const char* slot)
{
    // Prepares the command but does not activate it, so asking for the state must leave the tabs
    // as they are; closeCommands relies on that when it counts tabs afterwards.
    Gui2::UiFunction f("probe", nullptr, receiver, slot);
    f.prepare();
    return f.isEnabled();
}

// One key press or release with the modifiers as given, without the modifier key presses and
// releases that QTest::keyClick adds around a key.
void holdKey(QWidget* w, bool press, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QTest::simulateEvent(w, press, key, mods, QString(), false);
}

QList<QWidget*> pages(const QList<QLabel*>& labels)
{
    // A list of labels does not convert to a list of widgets, so the pointers are copied one by
    // one to give QCOMPARE two lists of the same type.
    return QList<QWidget*>(labels.begin(), labels.end());
}

} // namespace

class TestDocTabWidget : public QObject
{
    Q_OBJECT
private:
    // Created by init in this order for each test run and deleted by cleanup in reverse: the
    // transaction uses the database, whose file lies in the directory.
    QTemporaryDir* d_dir = nullptr;
    Udb::Database* d_db = nullptr;
    Udb::Transaction* d_txn = nullptr;

    Udb::Obj makeDoc(const QString& title)
    {
        Udb::Obj o = d_txn->createObject(TypeDoc);
        o.setString(AttrTitle, title);
        // Committed at once, so the title is already stored when the caller adds a tab for the
        // object.
        d_txn->commit();
        return o;
    }

    // A tab widget with one page per title, added in order (the last is current).
    QList<QLabel*> fill(DocTabWidget& w, const QStringList& titles)
    {
        QList<QLabel*> res;
        for (const QString& t : titles) {
            QLabel* page = new QLabel(t);
            w.addDoc(page, makeDoc(t));
            res.append(page);
        }
        return res;
    }

private slots:
    void initTestCase()
    {
        // Keeps the standard paths away from the user's own files and settings.
        QStandardPaths::setTestModeEnabled(true);
        DocTabWidget::setTitleAttr(AttrTitle);
    }
    void init()
    {
        d_dir = new QTemporaryDir();
        QVERIFY(d_dir->isValid());
        d_db = new Udb::Database();
        d_db->open(d_dir->filePath("tabs.kwdb"));
        d_txn = new Udb::Transaction(d_db);
    }
    void cleanup()
    {
        // The query is shared by all selectors and outlives a test. Resetting it here also works
        // after a failed check, because cleanup runs even then.
        DocSelector::setModifierQuery(nullptr);
        delete d_txn;
        delete d_db;
        delete d_dir;
    }

    void addAndFind()
    {
        DocTabWidget w;
        QCOMPARE(w.minimumSizeHint(), QSize(30, 30));
        QVERIFY(w.getCurrentObj().isNull());
        const Udb::Obj a = makeDoc("Alpha");
        const Udb::Obj b = makeDoc("Beta");
        QCOMPARE(w.addDoc(new QLabel("a"), a), 0);
        // A title given by the caller wins over the object's own: the tab shows "Given" and not
        // "Beta".
        QCOMPARE(w.addDoc(new QLabel("b"), b, "Given"), 1);
        QCOMPARE(w.tabText(0), QString("Alpha"));
        QCOMPARE(w.tabText(1), QString("Given"));
        QCOMPARE(w.currentIndex(), 1);
        QCOMPARE(w.getCurrentObj(), b);
        QCOMPARE(w.findDoc(a), 0);
        QCOMPARE(w.findDoc(Udb::Obj()), -1);
        QCOMPARE(w.showDoc(a), 0);
        QCOMPARE(w.currentIndex(), 0);
        QVERIFY(w.tabBar()->usesScrollButtons());
        QCOMPARE(w.tabBar()->elideMode(), Qt::ElideNone);
    }

    void usageOrderFollowsTabs()
    {
        DocTabWidget w;
        const QList<QLabel*> p = fill(w, {"A", "B", "C"});
        // The oldest page comes first and the current one last, so a page that becomes current
        // moves to the end.
        QCOMPARE(w.usageOrder(), pages({p[0], p[1], p[2]}));
        w.resize(400, 300);
        w.show();
        // The clicks need a window on screen, because tabRect has to give the real positions.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Clicking a tab makes its page the most recent.
        QTest::mouseClick(w.tabBar(), Qt::LeftButton, {}, w.tabBar()->tabRect(0).center());
        QCOMPARE(w.currentIndex(), 0);
        QCOMPARE(w.usageOrder(), pages({p[1], p[2], p[0]}));
        QTest::mouseClick(w.tabBar(), Qt::LeftButton, {}, w.tabBar()->tabRect(1).center());
        QCOMPARE(w.usageOrder(), pages({p[2], p[0], p[1]}));

        // Closing the current tab makes another current, which becomes the most recent.
        QSignalSpy closing(&w, &DocTabWidget::closing);
        // Clears itself when the page is destroyed. That may take a pass of the event loop, hence
        // the QTRY_VERIFY further down.
        QPointer<QLabel> gone = p[1];
        w.closeDoc(1);
        QCOMPARE(closing.size(), 1);
        QCOMPARE(closing.at(0).at(0).toInt(), 1);
        QCOMPARE(w.count(), 2);
        QCOMPARE(w.usageOrder().size(), 2);
        QCOMPARE(w.usageOrder().last(), w.currentWidget());
        QVERIFY(!w.usageOrder().contains(gone.data()));
        QTRY_VERIFY(gone.isNull());
        // Out of range: nothing.
        w.closeDoc(7);
        w.closeDoc(-1);
        QCOMPARE(w.count(), 2);
        // Index 0 twice, because the remaining tab moves down after the first close.
        w.closeDoc(0);
        w.closeDoc(0);
        QCOMPARE(w.count(), 0);
        QVERIFY(w.usageOrder().isEmpty());
        QVERIFY(!w.closeButton()->isEnabled());
    }

    void closeCommands()
    {
        DocTabWidget w;
        QLabel* free1 = new QLabel("free");
        w.addDoc(free1, Udb::Obj(), "Free");
        // A tab without object cannot be closed.
        QVERIFY(!enabledState(&w, SLOT(onCloseDoc())));
        QVERIFY(!enabledState(&w, SLOT(onCloseAllButThis())));
        QVERIFY(enabledState(&w, SLOT(onCloseAll())));
        QVERIFY(!w.closeButton()->isEnabled());
        // Called directly, past the disabled state, the slot must still keep the tab.
        w.onCloseDoc();
        QCOMPARE(w.count(), 1);

        const QList<QLabel*> p = fill(w, {"A", "B", "C"});
        QVERIFY(enabledState(&w, SLOT(onCloseDoc())));
        QVERIFY(w.closeButton()->isEnabled());
        // The tabs are now free, A, B, C, so index 2 is B. Closing all but B leaves the free tab,
        // which has no object, at 0 and B at 1.
        w.showDoc(w.getObj(2));
        w.onCloseAllButThis();
        QCOMPARE(w.count(), 2);
        QCOMPARE(w.widget(0), free1);
        QCOMPARE(w.widget(1), p[1]);

        fill(w, {"D", "E"});
        w.onCloseAll();
        QCOMPARE(w.count(), 1);
        QCOMPARE(w.widget(0), free1);
        QCOMPARE(w.usageOrder(), QList<QWidget*>{free1});

        // The close button closes the current document.
        fill(w, {"F"});
        QVERIFY(QFile::exists(":/Knotweave/Images/close.png"));
        QVERIFY(!w.closeButton()->icon().isNull());
        w.closeButton()->click();
        QCOMPARE(w.count(), 1);
    }

    void titleAndEraseFollowCommits()
    {
        DocTabWidget w;
        fill(w, {"A", "B"});
        // Changes are made through the object and not the widget, so the new tab text can only
        // arrive by way of the commit.
        Udb::Obj a = w.getObj(0);
        a.setString(AttrTitle, "Renamed");
        QCOMPARE(w.tabText(0), QString("A")); // not before the commit
        d_txn->commit();
        QCOMPARE(w.tabText(0), QString("Renamed"));
        QCOMPARE(w.tabText(1), QString("B"));
        a.setString(AttrTitle + 1, "other attribute");
        d_txn->commit();
        QCOMPARE(w.tabText(0), QString("Renamed"));

        QSignalSpy closing(&w, &DocTabWidget::closing);
        Udb::Obj b = w.getObj(1);
        // The erased object's tab goes at the commit, with one closing signal, and the other tab
        // keeps its index.
        b.erase();
        d_txn->commit();
        QCOMPARE(closing.size(), 1);
        QCOMPARE(w.count(), 1);
        QCOMPARE(w.getObj(0), a);
    }

    void singleTabFlag()
    {
        DocTabWidget w(nullptr, true);
        // The window has to be shown first: a child of a hidden window is never visible, so the
        // first check would pass without proving anything.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        fill(w, {"A"});
        QVERIFY(!w.tabBar()->isVisible());
        fill(w, {"B"});
        QVERIFY(w.tabBar()->isVisible());
        w.closeDoc(0);
        QVERIFY(!w.tabBar()->isVisible());
    }

    void selectorModel()
    {
        QWidget a, b, c;
        a.setObjectName("a");
        b.setObjectName("b");
        c.setObjectName("c");
        // The model takes the usage order but lists it backwards: of a, b, c, row 0 is c and row 2
        // is a.
        DocSelectorMdl m({&a, &b, &c});
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.data(m.index(0, 0)).toString(), QString("c"));
        QCOMPARE(m.data(m.index(2, 0), Qt::ToolTipRole).toString(), QString("a"));
        QCOMPARE(m.data(m.index(1, 0), Qt::UserRole).value<QWidget*>(), &b);
        QVERIFY(!m.data(m.index(1, 0), Qt::DecorationRole).isValid());
        QVERIFY(!m.data(m.index(3, 0)).isValid());
    }

    void selectorDisabledWithOneTab()
    {
        DocTabWidget w;
        fill(w, {"A"});
        QVERIFY(!enabledState(&w, SLOT(onDocSelect())));
        // Calling the slot directly must not open a selector either.
        w.onDocSelect();
        QVERIFY(w.findChildren<DocSelector*>().isEmpty());
        fill(w, {"B"});
        QVERIFY(enabledState(&w, SLOT(onDocSelect())));
    }

    void ctrlTabSelector_data()
    {
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("tabs");        // further Ctrl+Tab presses in the popup
        QTest::addColumn<int>("expectedRow"); // row current when Ctrl goes up
        QTest::addColumn<QString>("expectedTab");
        // Usage order after filling and showing B: A, C, D, B (B most recent).
        QTest::newRow("ctrl+tab") << false << 0 << 1 << "D";
        // The rows run from the newest page: B, D, C, A. The first Ctrl+Tab selects row 1 and each
        // further one adds 1, modulo 4: one more gives row 2, three more give 4 and so row 0.
        QTest::newRow("ctrl+tab tab") << false << 1 << 2 << "C";
        QTest::newRow("ctrl+tab wraps") << false << 3 << 0 << "B";
        // Backwards the selection starts at the last row, 3, and each further press subtracts 1,
        // so one more gives row 2.
        QTest::newRow("ctrl+shift+tab") << true << 0 << 3 << "A";
        QTest::newRow("ctrl+shift+tab back") << true << 1 << 2 << "C";
    }
    void ctrlTabSelector()
    {
        QFETCH(bool, shift);
        QFETCH(int, tabs);
        QFETCH(int, expectedRow);
        QFETCH(QString, expectedTab);
        DocTabWidget w;
        new Gui2::AutoShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), &w, &w, SLOT(onDocSelect()));
        // With Shift held the Tab key arrives as Backtab, so this direction needs its own
        // shortcut; both call the same slot.
        new Gui2::AutoShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), &w, &w, SLOT(onDocSelect()));
        fill(w, {"A", "B", "C", "D"});
        w.setCurrentIndex(1);
        w.resize(400, 300);
        w.show();
        // Shortcuts fire only in the active window, so activation and focus are awaited before a
        // key is sent.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.currentWidget()->setFocus();
        QTRY_VERIFY(w.currentWidget()->hasFocus());

        const Qt::KeyboardModifiers mods = shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
        const Qt::Key tabKey = shift ? Qt::Key_Backtab : Qt::Key_Tab;
        // Ctrl (and Shift) go down, then Tab: the shortcut opens the selector.
        QTest::keyPress(w.currentWidget(), tabKey, mods);
        QTRY_COMPARE(w.findChildren<DocSelector*>().size(), 1);
        DocSelector* sel = w.findChildren<DocSelector*>().first();
        QVERIFY(sel->isVisible());
        QCOMPARE(sel->model()->rowCount(), 4);
        QCOMPARE(sel->model()->data(sel->model()->index(0, 0)).toString(), QString("B"));
        QVERIFY(sel->list()->hasFocus());
        // Tab goes up and down again while the modifiers stay held.
        holdKey(sel->list(), false, tabKey, mods);
        for (int i = 0; i < tabs; i++) {
            holdKey(sel->list(), true, tabKey, mods);
            holdKey(sel->list(), false, tabKey, mods);
        }
        QVERIFY(sel->isVisible());
        QCOMPARE(w.findChildren<DocSelector*>().size(), 1); // the shortcut did not fire again
        QCOMPARE(sel->list()->currentIndex().row(), expectedRow);
        QCOMPARE(w.tabText(w.currentIndex()), QString("B")); // nothing switched yet
        QPointer<DocSelector> guard = sel;
        // Shift goes up first, so its event still carries Ctrl; releasing Ctrl afterwards leaves
        // no modifier and makes the choice.
        if (shift) holdKey(sel->list(), false, Qt::Key_Shift, Qt::ControlModifier);
        holdKey(sel->list(), false, Qt::Key_Control, Qt::NoModifier);
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(w.tabText(w.currentIndex()), expectedTab);
        QCOMPARE(w.usageOrder().last(), w.currentWidget());
    }

    void ctrlReleasedEarly()
    {
        DocTabWidget w;
        new Gui2::AutoShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), &w, &w, SLOT(onDocSelect()));
        fill(w, {"A", "B", "C"});
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.currentWidget()->setFocus();
        QTRY_VERIFY(w.currentWidget()->hasFocus());
        // Ctrl is physically up by the time the selector asks.
        DocSelector::setModifierQuery(&noModifiers);
        // C is current and B was used before it, so the quick press must switch to B without a
        // selector staying open.
        QTest::keyPress(w.currentWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(w.tabText(w.currentIndex()), QString("B"));
        QTRY_VERIFY(w.findChildren<DocSelector*>().isEmpty());
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(!(top->isVisible() && top->windowType() == Qt::Popup));
    }

    void selectorClick()
    {
        DocTabWidget w;
        fill(w, {"A", "B", "C"});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // With no modifier held there is no release to wait for, so the popup stays open and C
        // stays current until a row is clicked.
        w.onDocSelect(); // from a menu: no modifiers, no row preselected
        QTRY_COMPARE(w.findChildren<DocSelector*>().size(), 1);
        DocSelector* sel = w.findChildren<DocSelector*>().first();
        QVERIFY(sel->isVisible());
        QCOMPARE(w.tabText(w.currentIndex()), QString("C"));
        QPointer<DocSelector> guard = sel;
        // The rows are C, B, A, so row 2 is A. visualRect counts in viewport coordinates, which is
        // why the click goes to the viewport and not to the list.
        const QRect r = sel->list()->visualRect(sel->model()->index(2, 0));
        QTest::mouseClick(sel->list()->viewport(), Qt::LeftButton, {}, r.center());
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(w.tabText(w.currentIndex()), QString("A"));
    }
};

QTEST_MAIN(TestDocTabWidget)
#include "tst_doctabwidget.moc"
