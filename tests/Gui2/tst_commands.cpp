// Commands: the prepare and execute protocol, the process-wide state around it, named commands
// resolved on the focus widget, auto menus and shortcuts driven by real key presses.
#include <Gui2/AutoMenu.h>
#include <Gui2/AutoMenuShortcut.h>
#include <Gui2/AutoShortcut.h>
#include <Gui2/NamedFunction.h>
#include <Gui2/UiFunction.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <stdexcept>

using namespace Gui2;

namespace {

// A command handler following the protocol; counts what it was asked.
class Handler : public QWidget
{
    Q_OBJECT
public:
    // A plain QWidget starts with Qt::NoFocus; with this policy the handler takes focus by Tab and
    // click, as an editor would.
    explicit Handler(QWidget* parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

    bool can = true;         // state reported when prepared
    bool checked = false;    // toggle state reported when prepared
    bool throwOnRun = false; // execution throws
    int runs = 0;            // executions
    int prepares = 0;        // preparations
    int directCalls = 0;     // calls outside prepare() and execute()
    // The command that was current at the last onCmd() call; null after a direct call.
    UiFunction* seen = nullptr;

public slots:
    // One slot serves both phases. While a command is being prepared it only reports whether it
    // could run; in any other call it does the work. A direct call has no current command, so me()
    // is tested before anything is asked of it.
    void onCmd()
    {
        seen = UiFunction::me();
        if (UiFunction::me() && UiFunction::isPreparing()) {
            prepares++;
            UiFunction::me()->setEnabled(can);
            return;
        }
        if (UiFunction::me() == nullptr) directCalls++;
        // Tested again because execute() can be called without a prepare() just before it.
        if (!can) return;
        // Thrown before the count goes up, so a failed run does not show in runs.
        if (throwOnRun) throw std::runtime_error("handler failed");
        runs++;
    }
    // Preparation reports the toggle state without changing it; only a run flips it. Opening a
    // menu can therefore ask as often as it likes.
    void onToggle()
    {
        if (UiFunction::me() && UiFunction::isPreparing()) {
            UiFunction::me()->setEnabled(true);
            UiFunction::me()->setCheckable(true);
            UiFunction::me()->setChecked(checked);
            return;
        }
        checked = !checked;
        runs++;
    }
    void onNever() {} // never enables itself
};

// A plain child object that has the named slot.
class SlotObject : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    int runs = 0;
public slots:
    // Has the same signature as the slot of Handler, so a lookup by name can end at either type.
    void onCmd()
    {
        if (UiFunction::me() && UiFunction::isPreparing()) {
            UiFunction::me()->setEnabled(true);
            return;
        }
        runs++;
    }
};

// Keyboard focus and shortcuts depend on the active window, so the tests that send keys to a
// window wait here before they press any.
void activate(QWidget* w)
{
    w->show();
    QApplication::setActiveWindow(w->window());
    QVERIFY(QTest::qWaitForWindowActive(w->window()));
}

} // namespace

// The tests go from one command called directly, through lookup by slot name, to menus and
// shortcuts. The counters in Handler and SlotObject tell whether a command ran, how often, and
// whether it went through the protocol. Windows live on the stack, so each test takes its widgets
// and their commands with it when it ends.
class TestCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void prepareAndExecute()
    {
        Handler h;
        UiFunction f("Cmd", &h, &h, SLOT(onCmd()));
        // A command counts as enabled until its first preparation.
        QVERIFY(f.isEnabled());
        // With Qt's default role, macOS may move an action into the application menu because of
        // its text; NoRole keeps it where it was added.
        QCOMPARE(f.menuRole(), QAction::NoRole);
        h.can = false;
        f.prepare();
        QVERIFY(!f.isEnabled());
        QCOMPARE(h.seen, &f);
        QCOMPARE(h.prepares, 1);
        h.can = true;
        f.prepare();
        QVERIFY(f.isEnabled());
        f.execute();
        QCOMPARE(h.runs, 1);
        // Both marks have to be gone after a run, or a later direct slot call would be taken for
        // part of this command.
        QCOMPARE(UiFunction::me(), nullptr);
        QVERIFY(!UiFunction::isPreparing());
        // triggered() runs execute()
        f.trigger();
        QCOMPARE(h.runs, 2);
    }

    // A new command starts enabled and onNever() sets nothing, so prepare() itself has to take the
    // enabled state away. A handler must opt in each time.
    void handlerThatNeverEnablesStaysDisabled()
    {
        Handler h;
        UiFunction f("Never", &h, &h, SLOT(onNever()));
        f.prepare();
        QVERIFY(!f.isEnabled());
    }

    // The current command and the preparing mark are shared by the whole process. A handler that
    // throws, in either phase, must not leave them set, since the next slot call anywhere would
    // read them.
    void exceptionRestoresState()
    {
        Handler h;
        UiFunction f("Cmd", &h, &h, SLOT(onCmd()));
        h.throwOnRun = true;
        bool caught = false;
        try {
            f.execute();
        } catch (const std::runtime_error&) {
            caught = true;
        }
        QVERIFY(caught);
        QCOMPARE(UiFunction::me(), nullptr);
        QVERIFY(!UiFunction::isPreparing());

        // A preparation that throws must not leave later direct calls looking like preparation.
        struct Thrower : QObject
        {
            void run()
            {
                if (UiFunction::isPreparing()) throw std::runtime_error("prepare failed");
            }
        } thrower;
        UiFunction g("Thrower", &h);
        // A local class cannot declare slots for moc, so a lambda takes the signal. Passing
        // thrower as the context object ends the connection when it is destroyed.
        connect(&g, &UiFunction::handle, &thrower, [&thrower] { thrower.run(); });
        caught = false;
        try {
            g.prepare();
        } catch (const std::runtime_error&) {
            caught = true;
        }
        QVERIFY(caught);
        QCOMPARE(UiFunction::me(), nullptr);
        QVERIFY(!UiFunction::isPreparing());
        h.throwOnRun = false;
        h.onCmd(); // a direct slot call acts
        // Counted only when me() is null, so this shows that no command was left current.
        QCOMPARE(h.directCalls, 1);
        // One, not two: the earlier execution threw before it was counted.
        QCOMPARE(h.runs, 1);
    }

    void normalizeSlot_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("expected");
        // SLOT() puts the digit 1 before the signature, so the input here is "1onCopy()" and the
        // digit has to go.
        QTest::newRow("slot macro") << QByteArray(SLOT(onCopy())) << QByteArray("onCopy()");
        QTest::newRow("bare name") << QByteArray("onCopy") << QByteArray("onCopy()");
        QTest::newRow("with parens") << QByteArray("onCopy()") << QByteArray("onCopy()");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Once the digit is removed no name is left, and the result must stay empty rather than
        // become "()".
        QTest::newRow("digit only") << QByteArray("1") << QByteArray();
    }
    void normalizeSlot()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, expected);
        QCOMPARE(NamedFunction::normalizeSlot(given.constData()), expected);
        // The constructor has to store the normalised form, so a command made from a bare name and
        // one made with SLOT() search for the same signature.
        NamedFunction f("x", given.constData(), nullptr);
        QCOMPARE(f.slotSignature(), expected);
    }

    // Takes the lookup through its cases in turn: a child of the focus widget, a child that has
    // been deleted, the focus widget itself, and no match at all.
    void namedFunctionTargets()
    {
        QWidget window;
        QVBoxLayout* lay = new QVBoxLayout(&window);
        QLineEdit* edit = new QLineEdit(&window);
        lay->addWidget(edit);
        Handler* handler = new Handler(&window);
        lay->addWidget(handler);
        // children() lists objects in the order they were created, so this one comes before the
        // next and must win.
        SlotObject* first = new SlotObject(edit);
        SlotObject* second = new SlotObject(edit);
        activate(&window);

        NamedFunction f("Named", SLOT(onCmd()), &window);
        // The slot on two children of the focus widget: the first child in child order.
        edit->setFocus();
        // A focus change may need events to be processed, so the check is repeated until it holds
        // or times out.
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        f.prepare();
        QVERIFY(f.isEnabled());
        QCOMPARE(f.target(), first);
        f.execute();
        QCOMPARE(first->runs, 1);
        QCOMPARE(second->runs, 0);

        // The target destroyed between prepare and execute: execute looks it up again.
        f.prepare();
        QCOMPARE(f.target(), first);
        delete first;
        // The command must notice the deletion by itself: its target reads as null, not as a
        // dangling pointer.
        QCOMPARE(f.target(), nullptr);
        f.execute();
        QCOMPARE(second->runs, 1);
        QCOMPARE(f.target(), second);

        // The focus widget itself has the slot.
        handler->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), handler);
        // The target found before, second, is still alive. Preparing has to search again from the
        // new focus widget instead of keeping it.
        f.prepare();
        QCOMPARE(f.target(), handler);
        f.execute();
        QCOMPARE(handler->runs, 1);

        // No object with the slot: disabled, executing warns.
        NamedFunction missing("Missing", "onMissing", &window);
        missing.prepare();
        QVERIFY(!missing.isEnabled());
        // Has to be set before the call that warns; the test also fails if the message never
        // comes. The command was given the bare name, but the warning shows the normalised
        // signature.
        QTest::ignoreMessage(QtWarningMsg, "NamedFunction::execute(): no target found for slot \"onMissing()\"");
        missing.execute();
    }

    void namedFunctionWithoutFocus()
    {
        // Depends on the earlier tests having destroyed their windows; a leftover focus widget
        // would make the lookup below meaningless.
        QVERIFY(QApplication::focusWidget() == nullptr);
        NamedFunction f("Named", "onCmd", nullptr);
        f.prepare();
        QVERIFY(!f.isEnabled());
        QTest::ignoreMessage(QtWarningMsg, "NamedFunction::execute(): no target found for slot \"onCmd()\"");
        f.execute();
    }

    // Opens the menu twice with opposite handler states, which shows that the entries are prepared
    // at each opening and not just at the first.
    void menuPreparesOnShow()
    {
        QMainWindow window;
        Handler* h = new Handler(&window);
        window.setCentralWidget(h);
        AutoMenu* menu = new AutoMenu("Edit", &window);
        // A menu built on a main window puts itself into the menu bar, hence the one action there.
        QCOMPARE(window.menuBar()->actions().size(), 1);
        QVERIFY(menu->hasShortcuts());
        UiFunction* cmd = menu->addCommand("Cmd", h, SLOT(onCmd()));
        UiFunction* toggle = menu->addCommand("Toggle", h, SLOT(onToggle()));
        UiFunction* never = menu->addCommand("Never", h, SLOT(onNever()));
        activate(&window);

        // Changed after the commands were added, so only a preparation during popup() can carry
        // these values to the entries.
        h->can = false;
        h->checked = true;
        menu->popup(window.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(!cmd->isEnabled());
        QVERIFY(toggle->isEnabled());
        QVERIFY(toggle->isChecked());
        QVERIFY(!never->isEnabled());
        menu->hide();

        h->can = true;
        h->checked = false;
        menu->popup(window.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(cmd->isEnabled());
        QVERIFY(!toggle->isChecked());
        // Choosing the entry runs it.
        QTest::keyClick(menu, Qt::Key_Down);
        // The Down key has selected the first entry, "Cmd"; Return triggers it.
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(h->runs, 1);
    }

    void menuShortcutRunsOnce_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("runs");
        QTest::newRow("enabled") << true << 1;
        QTest::newRow("disabled") << false << 0;
    }
    // The key press prepares the command and then runs it only if it came out enabled. Both rows
    // therefore expect one preparation, but the disabled row expects no run.
    void menuShortcutRunsOnce()
    {
        QFETCH(bool, enabled);
        QFETCH(int, runs);
        QMainWindow window;
        Handler* h = new Handler(&window);
        window.setCentralWidget(h);
        AutoMenu* menu = new AutoMenu("Edit", &window);
        UiFunction* cmd = menu->addCommand("Cmd", h, SLOT(onCmd()), QKeySequence(Qt::CTRL | Qt::Key_K));
        QCOMPARE(cmd->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
        // The action carries the key for display, while the AutoMenuShortcut on the window reacts
        // to it. The narrow context keeps the action from competing for the same key.
        QCOMPARE(cmd->shortcutContext(), Qt::WidgetShortcut);
        const QList<AutoMenuShortcut*> shortcuts = window.findChildren<AutoMenuShortcut*>();
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts.first()->parent(), &window);
        activate(&window);
        h->setFocus();
        h->can = enabled;
        QTest::keyClick(h, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(h->runs, runs);
        QCOMPARE(h->prepares, 1);
        // Zero shows that the slot was reached through the command and not called on its own.
        QCOMPARE(h->directCalls, 0);
    }

    void submenuShortcutOnWindow()
    {
        QMainWindow window;
        Handler* h = new Handler(&window);
        window.setCentralWidget(h);
        AutoMenu* menu = new AutoMenu("Edit", &window);
        // The parent is a menu, yet the shortcut must land on the window: a closed submenu has no
        // focus and would not get the key.
        AutoMenu* sub = new AutoMenu("More", menu, false);
        menu->addMenu(sub);
        QVERIFY(sub->hasShortcuts());
        UiFunction* cmd = sub->addCommand("Cmd", h, SLOT(onCmd()), QKeySequence(Qt::CTRL | Qt::Key_L));
        const QList<AutoMenuShortcut*> shortcuts = window.findChildren<AutoMenuShortcut*>();
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts.first()->parent(), &window);
        QCOMPARE(shortcuts.first()->command(), cmd);
        activate(&window);
        h->setFocus();
        QTest::keyClick(h, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(h->runs, 1);

        // The shortcut goes with its command.
        QPointer<AutoMenuShortcut> sc = shortcuts.first();
        delete cmd;
        // The pointer clears itself when the shortcut is destroyed; waiting allows for a deletion
        // that goes through the event loop.
        QTRY_VERIFY(sc.isNull());
    }

    // By default a context menu only displays the key beside its entry. Pressing it must not even
    // prepare the command, so both counters stay at zero.
    void contextMenuShowsKeyOnly()
    {
        QWidget window;
        QVBoxLayout* lay = new QVBoxLayout(&window);
        Handler* h = new Handler(&window);
        lay->addWidget(h);
        AutoMenu* menu = new AutoMenu(h, true);
        QCOMPARE(h->contextMenuPolicy(), Qt::CustomContextMenu);
        QVERIFY(!menu->hasShortcuts());
        UiFunction* cmd = menu->addCommand("Cmd", h, SLOT(onCmd()), QKeySequence(Qt::CTRL | Qt::Key_M));
        QCOMPARE(cmd->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QVERIFY(window.findChildren<AutoMenuShortcut*>().isEmpty());
        activate(&window);
        h->setFocus();
        QTest::keyClick(h, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(h->runs, 0);
        QCOMPARE(h->prepares, 0);

        // Asked for a shortcut, the same menu creates one on its widget.
        menu->addCommand("Wanted", h, SLOT(onCmd()), QKeySequence(Qt::CTRL | Qt::Key_N), true);
        // One and not two: the first command still has no shortcut object, so asking for one
        // affects only the command being added.
        QCOMPARE(window.findChildren<AutoMenuShortcut*>().size(), 1);
        QTest::keyClick(h, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(h->runs, 1);
    }

    void contextMenuRunsAtRequest()
    {
        QWidget window;
        QVBoxLayout* lay = new QVBoxLayout(&window);
        Handler* h = new Handler(&window);
        lay->addWidget(h);
        AutoMenu* menu = new AutoMenu(h, true);
        UiFunction* cmd = menu->addCommand("Cmd", h, SLOT(onCmd()));
        activate(&window);
        h->can = false;
        // Both flags start with the opposite of what is expected, so a callback that never runs
        // fails the test.
        bool seenOpen = false;
        bool seenEnabled = true;
        // The menu runs modally: look at it from the event loop, then dismiss it.
        QTimer::singleShot(0, this, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            seenOpen = popup == menu;
            seenEnabled = cmd->isEnabled();
            // Closing the popup ends its nested event loop; otherwise the emit below would not
            // return.
            if (popup) popup->close();
        });
        // Stands in for a right click. It returns only after the menu has closed, so the flags are
        // already set when they are checked.
        emit h->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(seenOpen);
        QVERIFY(!seenEnabled);
        QVERIFY(!menu->isVisible());
        QCOMPARE(h->runs, 0);
    }

    void shortcutWithoutHost()
    {
        Handler h;
        // With no widget to carry it, a shortcut has nowhere to live; although one is asked for
        // explicitly, the menu must warn.
        AutoMenu menu(nullptr, false);
        QTest::ignoreMessage(QtWarningMsg, "AutoMenu::addCommand cannot create shortcut \"Cmd\" \"Ctrl+K\"");
        menu.addCommand("Cmd", &h, SLOT(onCmd()), QKeySequence(Qt::CTRL | Qt::Key_K), true);
    }

    // Two siblings use the same key. Each shortcut is active only while the focus is in its own
    // widget, so the key is not ambiguous and runs just the focused handler.
    void autoShortcutRunsOnceByFocus()
    {
        QWidget window;
        QVBoxLayout* lay = new QVBoxLayout(&window);
        Handler* a = new Handler(&window);
        Handler* b = new Handler(&window);
        lay->addWidget(a);
        lay->addWidget(b);
        AutoShortcut* sa = new AutoShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), a, a, SLOT(onCmd()));
        new AutoShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), b, b, SLOT(onCmd()));
        QCOMPARE(sa->context(), Qt::WidgetWithChildrenShortcut);
        activate(&window);
        a->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), a);
        QTest::keyClick(a, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(a->runs, 1);
        QCOMPARE(b->runs, 0);
        b->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), b);
        QTest::keyClick(b, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(a->runs, 1);
        QCOMPARE(b->runs, 1);
        // A disabled command does nothing on its key.
        b->can = false;
        QTest::keyClick(b, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(b->runs, 1);
        // onActivated() runs it too, also once.
        b->can = true;
        // The focus is still on b, but this shortcut is bound to a, so a goes from 1 to 2.
        sa->onActivated();
        QCOMPARE(a->runs, 2);
    }

    // Without a receiver, the shortcut looks for the slot on the focus widget at each key press.
    // The window carries the key, so it is heard from both children, but only the handler has the
    // slot.
    void autoShortcutNamed()
    {
        QWidget window;
        QVBoxLayout* lay = new QVBoxLayout(&window);
        Handler* a = new Handler(&window);
        lay->addWidget(a);
        QLineEdit* edit = new QLineEdit(&window);
        lay->addWidget(edit);
        AutoShortcut* sc = new AutoShortcut(&window, SLOT(onCmd()), QKeySequence(Qt::CTRL | Qt::Key_U));
        QVERIFY(qobject_cast<NamedFunction*>(sc->command()));
        // The shortcut owns the command it made, so the two are destroyed together.
        QCOMPARE(sc->command()->parent(), sc);
        activate(&window);
        a->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), a);
        QTest::keyClick(a, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(a->runs, 1);
        // The focus on a widget without the slot: nothing runs.
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(a->runs, 1);
    }

    void ambiguousShortcutWarns()
    {
        QWidget window;
        Handler* a = new Handler(&window);
        // This shortcut and the next sit on the same window, so focus cannot decide between them.
        // Qt then reports the key as ambiguous instead of activating either, and the slot must not
        // run.
        new AutoShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &window, a, SLOT(onCmd()));
        new AutoShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &window, a, SLOT(onCmd()));
        activate(&window);
        a->setFocus();
        QTest::ignoreMessage(QtWarningMsg, "AutoShortcut: ambiguous shortcut \"Ctrl+Y\"");
        QTest::keyClick(a, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(a->runs, 0);
    }
};

// The tests show widgets, so they need a full QApplication.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
