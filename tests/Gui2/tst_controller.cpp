// The controller base: which events of its widget reach which handler, the Tab rule and
// disabled widgets, driven by real events.
#include <Gui2/Controller.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtTest>

using namespace Gui2;

namespace {

// Stands between a widget and its events. From the key and mouse handlers, true means consumed and
// false passes the event on to the widget; from focusNextPrevChild(), true leaves the Tab key to
// the widget.
class Recorder : public Controller
{
public:
    using Controller::Controller;

    bool consumeKeys = false;
    bool leaveTabToWidget = false;
    QList<int> keys;        // keys seen by keyPressEvent
    QList<bool> focusSteps; // arguments of focusNextPrevChild
    int presses = 0;
    QList<QEvent::Type> changes;

protected:
    bool keyPressEvent(QKeyEvent* e) override
    {
        // Recorded before the answer is given, so keys that go on to the widget are in the list as
        // well.
        keys.append(e->key());
        return consumeKeys;
    }
    bool focusNextPrevChild(bool next) override
    {
        focusSteps.append(next);
        return leaveTabToWidget;
    }
    bool mousePressEvent(QMouseEvent*) override
    {
        presses++;
        return true;
    }
    bool changeEvent(QEvent* e) override
    {
        changes.append(e->type());
        return false;
    }
};

} // namespace

// Each test attaches a Recorder to a real widget and sends events to the widget, never to the
// recorder. What was recorded is then compared with what the widget itself did: its text, its
// focus or nothing.
class TestController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Tab and Shift+Tab first ask focusNextPrevChild(). If it answers false, the key goes to
    // keyPressEvent(); if true, the widget gets it and the focus moves. With Ctrl or Alt the
    // question is not asked, so steps stays empty.
    void tabRule_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("leaveToWidget");
        QTest::addColumn<QList<bool>>("steps");
        QTest::addColumn<bool>("handlerSees");
        QTest::addColumn<bool>("focusMoves");
        QTest::newRow("tab kept") << int(Qt::Key_Tab) << 0 << false << QList<bool>{true} << true << false;
        QTest::newRow("tab to widget") << int(Qt::Key_Tab) << 0 << true << QList<bool>{true} << false << true;
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift. This row and the next
        // expect the same single step backwards, false, for both.
        QTest::newRow("backtab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << false << QList<bool>{false}
                                 << true << false;
        QTest::newRow("shift tab") << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << false << QList<bool>{false} << true
                                   << false;
        // The recorder would leave Tab to the widget if it were asked; the key reaching the
        // handler shows that it was not.
        QTest::newRow("ctrl tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << true << QList<bool>{} << true
                                  << false;
        QTest::newRow("alt tab") << int(Qt::Key_Tab) << int(Qt::AltModifier) << true << QList<bool>{} << true << false;
    }
    void tabRule()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, leaveToWidget);
        QFETCH(QList<bool>, steps);
        QFETCH(bool, handlerSees);
        QFETCH(bool, focusMoves);
        QWidget window;
        QVBoxLayout* lay = new QVBoxLayout(&window);
        QLineEdit* first = new QLineEdit(&window);
        QLineEdit* second = new QLineEdit(&window);
        lay->addWidget(first);
        lay->addWidget(second);
        Recorder* rec = new Recorder(first);
        // Needed for the rows where the focus stays: a Tab that the handler saw but did not
        // consume would go on to the line edit and move the focus.
        rec->consumeKeys = true;
        rec->leaveTabToWidget = leaveToWidget;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(first, Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCOMPARE(rec->focusSteps, steps);
        QCOMPARE(rec->keys.contains(key), handlerSees);
        // A second line edit gives the focus somewhere to go, so an unchanged focus widget means
        // that Tab was held back.
        QCOMPARE(QApplication::focusWidget() != first, focusMoves);
    }

    void consumedKeysDoNotReachWidget()
    {
        QLineEdit edit;
        Recorder* rec = new Recorder(&edit);
        QTest::keyClicks(&edit, "ab");
        QCOMPARE(edit.text(), QString("ab"));
        rec->consumeKeys = true;
        QTest::keyClicks(&edit, "cd");
        QCOMPARE(edit.text(), QString("ab"));
        // The handler saw all four keys, although only the first two became text.
        QCOMPARE(rec->keys, (QList<int>{Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_D}));
    }

    // An event filter runs before QWidget drops mouse events for being disabled, so the controller
    // has to make that check itself. The second click must leave the count at 1.
    void disabledWidgetKeepsMouse()
    {
        QWidget w;
        Recorder* rec = new Recorder(&w);
        w.resize(100, 100);
        w.show();
        QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(rec->presses, 1);
        w.setEnabled(false);
        QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(rec->presses, 1);
    }

    // Title, enabled state and font changes are separate event types, but all of them must arrive
    // at the one changeEvent() handler.
    void changeEvents()
    {
        QWidget w;
        Recorder* rec = new Recorder(&w);
        w.setWindowTitle("t");
        w.setEnabled(false);
        QFont f = w.font();
        // The size has to differ, since setting an equal font sends no FontChange.
        f.setPointSize(f.pointSize() + 3);
        w.setFont(f);
        QVERIFY(rec->changes.contains(QEvent::WindowTitleChange));
        QVERIFY(rec->changes.contains(QEvent::EnabledChange));
        QVERIFY(rec->changes.contains(QEvent::FontChange));
    }

    void otherObjectsUntouched()
    {
        QWidget w, other;
        Recorder rec(&w);
        // The filter is put on a second widget by hand; the controller must compare the watched
        // object with its own widget and ignore the rest.
        other.installEventFilter(&rec);
        QTest::keyClick(&other, Qt::Key_A);
        QVERIFY(rec.keys.isEmpty());
        other.removeEventFilter(&rec);
        w.removeEventFilter(&rec);
        // The recorder lives on the stack but is a child of w, so it is taken out of that
        // ownership before the scope ends.
        rec.setParent(nullptr);
    }
};

QTEST_MAIN(TestController)
#include "tst_controller.moc"
