// The text controller on a real host widget driven by QTest keys and mouse: typing, cursor
// keys with links as one unit, clipboard, code blocks, paragraphs and line breaks, no-break
// spaces, keypad keys, link activation, read-only views, and the scroll offset.
#include "TextHost.h"

#include <Txt/Styles.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace Txt;

namespace {

// The text with line separators and no-break spaces as they are.
QString text(const TextHost& h)
{
    return h.view->document()->toRawText();
}

// The host point of the cursor position `pos`.
QPoint pointAt(const TextHost& h, int pos)
{
    return h.view->rectForPosition(pos).center().toPoint() + h.ctrl->origin();
}

void place(TextHost& h, int pos)
{
    QTextCursor c = h.view->textCursor();
    c.setPosition(pos);
    h.view->setTextCursor(c);
}

} // namespace

class TestTextCtrl : public QObject
{
    Q_OBJECT
private:
    TextHost* d_host = nullptr;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        d_host = new TextHost();
        d_host->show();
        QApplication::setActiveWindow(d_host);
        QVERIFY(QTest::qWaitForWindowActive(d_host));
        d_host->setFocus();
        QTRY_VERIFY(d_host->hasFocus());
    }
    void cleanup()
    {
        delete d_host;
        d_host = nullptr;
    }

    void typingAndSelection()
    {
        TextHost& h = *d_host;
        QVERIFY(h.view->isCursorVisible());
        QTest::keyClicks(&h, "Hello world");
        QCOMPARE(text(h), QString("Hello world"));
        QTest::keyClick(&h, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&h, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(h.view->textCursor().selectedText(), QString("ld"));
        QTest::keyClicks(&h, "X");
        QCOMPARE(text(h), QString("Hello worX"));
        QTest::keyClick(&h, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(h.view->textCursor().selectedText(), QString("worX"));
        QTest::keyClick(&h, Qt::Key_Backspace);
        QCOMPARE(text(h), QString("Hello "));
        QTest::keyClick(&h, Qt::Key_Home);
        QTest::keyClick(&h, Qt::Key_Delete);
        QCOMPARE(text(h), QString("ello "));
        QVERIFY(h.unhandled.isEmpty());
        // Keys with nothing to do are left to the host.
        QTest::keyClick(&h, Qt::Key_End);
        QTest::keyClick(&h, Qt::Key_Right);
        QTest::keyClick(&h, Qt::Key_Down);
        QTest::keyClick(&h, Qt::Key_End);
        QTest::keyClick(&h, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(h.unhandled, (QList<int>{Qt::Key_Right, Qt::Key_Down, Qt::Key_End, Qt::Key_A}));
    }

    void inputMethodText()
    {
        TextHost& h = *d_host;
        QInputMethodEvent e;
        e.setCommitString(QString::fromUtf8("\u00e9t\u00e9"));
        QApplication::sendEvent(&h, &e);
        QCOMPARE(text(h), QString::fromUtf8("\u00e9t\u00e9"));
    }

    void linkIsOneUnitForKeys()
    {
        TextHost& h = *d_host;
        QTest::keyClicks(&h, "ab ");
        h.view->textCursor().insertUrl("http://x.org/", "two words");
        QTest::keyClicks(&h, " cd");
        QCOMPARE(text(h), QString("ab two words cd"));
        QTest::keyClick(&h, Qt::Key_Home);
        QTest::keyClick(&h, Qt::Key_Right, Qt::ControlModifier); // to the link's start
        QCOMPARE(h.view->textCursor().position(), 3);
        QTest::keyClick(&h, Qt::Key_Right, Qt::ControlModifier); // over the link
        QCOMPARE(h.view->textCursor().anchor(), 3);
        QCOMPARE(h.view->textCursor().position(), 12);
        QTest::keyClick(&h, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(h.view->textCursor().position(), 13);
        QTest::keyClick(&h, Qt::Key_Left, Qt::ControlModifier); // back over the link
        QCOMPARE(h.view->textCursor().position(), 3);
        QCOMPARE(h.view->textCursor().anchor(), 12);
        QTest::keyClick(&h, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(h.view->textCursor().position(), 0);
        // Backspace right after the link deletes all of it.
        place(h, 12);
        QTest::keyClick(&h, Qt::Key_Backspace);
        QCOMPARE(text(h), QString("ab  cd"));
    }

    void undoAndRedo()
    {
        TextHost& h = *d_host;
        QTest::keyClicks(&h, "first");
        QTest::keyClick(&h, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(&h, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(&h, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
        QTest::keyClick(&h, Qt::Key_Delete);
        QCOMPARE(text(h), QString());
        h.view->undo();
        QCOMPARE(text(h), QString("first"));
        QCOMPARE(h.view->textCursor().position(), 5);
        h.view->redo();
        QCOMPARE(text(h), QString());
        h.view->undo();
        // Typing goes on where undo left the cursor.
        QTest::keyClicks(&h, "!");
        QCOMPARE(text(h), QString("first!"));
    }

    void clipboard()
    {
        TextHost& h = *d_host;
        QClipboard* cb = QGuiApplication::clipboard();
        QTest::keyClicks(&h, "copy me");
        QTest::keyClick(&h, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
        QTest::keyClick(&h, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(cb->text(), QString("me"));
        QTest::keyClick(&h, Qt::Key_End);
        QTest::keyClick(&h, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(text(h), QString("copy meme"));
        // Pasted text is plain, its white space simplified.
        QMimeData* md = new QMimeData;
        md->setText("  a\n\n b\t c  ");
        md->setHtml("<b>bold</b>");
        cb->setMimeData(md);
        QTest::keyClick(&h, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(text(h), QString("copy memea b c"));
        QVERIFY(!h.view->textCursor().charFormat().hasProperty(QTextFormat::FontWeight) ||
                h.view->textCursor().charFormat().fontWeight() != QFont::Bold);
        // Cut copies and removes.
        QTest::keyClick(&h, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(&h, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(text(h), QString());
        QCOMPARE(cb->text(), QString("copy memea b c"));
        // Copy without a selection copies everything.
        QTest::keyClicks(&h, "all of it");
        QTest::keyClick(&h, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(cb->text(), QString("all of it"));
    }

    void returnKeys()
    {
        TextHost& h = *d_host;
        QTest::keyClicks(&h, "one");
        QTest::keyClick(&h, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(&h, "two");
        QCOMPARE(h.view->document()->blockCount(), 1);
        QVERIFY(text(h).contains(QChar::LineSeparator));
        QTest::keyClick(&h, Qt::Key_Return);
        QTest::keyClicks(&h, "three");
        QCOMPARE(h.view->document()->blockCount(), 2);
        // In a heading the new paragraph is a standard one.
        QVERIFY(h.view->textCursor().setParagraphStyle(Heading2));
        QTest::keyClick(&h, Qt::Key_Return);
        QCOMPARE(h.view->textCursor().blockFormat().intProperty(StyleProperty), int(Paragraph));
        // A single-paragraph view leaves Return to its host.
        TextHost single(true);
        QTest::keyClicks(&single, "x");
        QTest::keyClick(&single, Qt::Key_Return);
        QCOMPARE(single.view->document()->blockCount(), 1);
        QCOMPARE(single.unhandled, QList<int>{Qt::Key_Return});
    }

    void noBreakSpace_data()
    {
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("expected");
        QTest::newRow("space") << 0 << "a b";
        QTest::newRow("shift+space") << int(Qt::ShiftModifier) << QString("a") + QChar::Nbsp + "b";
        QTest::newRow("ctrl+space") << int(Qt::ControlModifier) << QString("a") + QChar::Nbsp + "b";
    }
    void noBreakSpace()
    {
        QFETCH(int, mods);
        QFETCH(QString, expected);
        TextHost& h = *d_host;
        QTest::keyClicks(&h, "a");
        QTest::keyClick(&h, Qt::Key_Space, Qt::KeyboardModifiers(mods));
        QTest::keyClicks(&h, "b");
        QCOMPARE(text(h), expected);
    }

    void keypadKeys()
    {
        TextHost& h = *d_host;
        QTest::keyClicks(&h, "abc");
        QTest::keyClick(&h, Qt::Key_Left, Qt::KeypadModifier);
        QCOMPARE(h.view->textCursor().position(), 2);
        QTest::keyClick(&h, Qt::Key_Home, Qt::KeypadModifier);
        QCOMPARE(h.view->textCursor().position(), 0);
        QTest::keyClick(&h, Qt::Key_Right, Qt::KeypadModifier | Qt::ShiftModifier);
        QCOMPARE(h.view->textCursor().selectedText(), QString("a"));
        QTest::keyClick(&h, Qt::Key_End, Qt::KeypadModifier);
        QTest::keyClick(&h, Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier);
        QVERIFY(text(h).endsWith(QChar::LineSeparator));
        QTest::keyClick(&h, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(h.view->document()->blockCount(), 2);
        QVERIFY(h.unhandled.isEmpty());
    }

    void codeBlockKeys()
    {
        TextHost& h = *d_host;
        QTest::keyClicks(&h, "before");
        h.view->textCursor().createCodeBlock();
        QTest::keyClicks(&h, "code");
        QVERIFY(h.view->textCursor().isInCode());
        QTest::keyClick(&h, Qt::Key_Tab);
        QCOMPARE(h.view->textCursor().blockFormat().indent(), 1);
        QTest::keyClick(&h, Qt::Key_Tab);
        QCOMPARE(h.view->textCursor().blockFormat().indent(), 2);
        QTest::keyClick(&h, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(h.view->textCursor().blockFormat().indent(), 1);
        // Backspace at the line's start unindents and deletes nothing.
        QTest::keyClick(&h, Qt::Key_Home);
        QTest::keyClick(&h, Qt::Key_Backspace);
        QCOMPARE(h.view->textCursor().blockFormat().indent(), 0);
        QTest::keyClick(&h, Qt::Key_Backspace);
        QCOMPARE(h.view->textCursor().blockFormat().indent(), 0);
        QCOMPARE(h.view->textCursor().block().text(), QString("code"));
        QVERIFY(text(h).startsWith("before"));
        // Outside code Tab goes to the end of the next paragraph, Backtab to the previous one's.
        place(h, 2);
        QTest::keyClick(&h, Qt::Key_Tab);
        QCOMPARE(h.view->textCursor().block().text(), QString("code"));
        QCOMPARE(h.view->textCursor().positionInBlock(), 4);
        QCOMPARE(h.view->textCursor().blockFormat().indent(), 0);
    }

    void backtabOutsideCode()
    {
        TextHost& h = *d_host;
        QTest::keyClicks(&h, "one");
        QTest::keyClick(&h, Qt::Key_Return);
        QTest::keyClicks(&h, "two");
        QTest::keyClick(&h, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(h.view->textCursor().position(), 3);
        QTest::keyClick(&h, Qt::Key_Tab);
        QCOMPARE(h.view->textCursor().position(), 7);
        // No next paragraph: the host gets Tab.
        QTest::keyClick(&h, Qt::Key_Tab);
        QCOMPARE(h.unhandled, QList<int>{Qt::Key_Tab});
    }

    void ctrlClickActivatesLinks()
    {
        TextHost& h = *d_host;
        QSignalSpy anchors(h.ctrl, &TextCtrl::anchorActivated);
        QSignalSpy links(h.ctrl, &TextCtrl::linkActivated);
        TextCursor& c = h.view->textCursor();
        c.insertText("go ");
        c.insertUrl("http://x.org/page", "there");
        c.insertText(" or ");
        c.insertLink(QByteArray("payload\x01", 8), "inside");
        c.insertText(" end");
        h.update();
        // A plain click only selects the link.
        QTest::mouseClick(&h, Qt::LeftButton, {}, pointAt(h, 5));
        QVERIFY(anchors.isEmpty());
        QCOMPARE(h.view->textCursor().selectedText(), QString("there"));
        QTest::mouseClick(&h, Qt::LeftButton, Qt::ControlModifier, pointAt(h, 5));
        QCOMPARE(anchors.size(), 1);
        QCOMPARE(anchors.at(0).at(0).toByteArray(), QByteArray("http://x.org/page"));
        QCOMPARE(anchors.at(0).at(1).toBool(), true);
        QVERIFY(links.isEmpty());
        // A binary link, clicked on its last character.
        QTest::mouseClick(&h, Qt::LeftButton, Qt::ControlModifier, pointAt(h, 18));
        QCOMPARE(anchors.size(), 2);
        QCOMPARE(anchors.at(1).at(0).toByteArray(), QByteArray("payload\x01", 8));
        QCOMPARE(anchors.at(1).at(1).toBool(), false);
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.at(0).at(0).toByteArray(), QByteArray("payload\x01", 8));
        // Ctrl+click on plain text activates nothing.
        QTest::mouseClick(&h, Qt::LeftButton, Qt::ControlModifier, pointAt(h, 1));
        QCOMPARE(anchors.size(), 2);
        // A double click on a link activates it too: its first press and release come as a
        // click (QTest::mouseDClick sends the double-click event alone).
        QTest::mouseClick(&h, Qt::LeftButton, {}, pointAt(h, 6));
        QCOMPARE(anchors.size(), 2);
        QTest::mouseDClick(&h, Qt::LeftButton, {}, pointAt(h, 6));
        QCOMPARE(anchors.size(), 3);
        QCOMPARE(anchors.at(2).at(1).toBool(), true);
        // Other buttons are not the controller's.
        QTest::mouseClick(&h, Qt::RightButton, Qt::ControlModifier, pointAt(h, 6));
        QCOMPARE(anchors.size(), 3);
    }

    void mouseSelection()
    {
        TextHost& h = *d_host;
        QTest::keyClicks(&h, "select some words");
        QTest::mousePress(&h, Qt::LeftButton, {}, pointAt(h, 7));
        QTest::mouseMove(&h, pointAt(h, 11));
        QTest::mouseRelease(&h, Qt::LeftButton, {}, pointAt(h, 11));
        QCOMPARE(h.view->textCursor().selectedText(), QString("some"));
        // A click inside the selection deselects it.
        QTest::mouseClick(&h, Qt::LeftButton, {}, pointAt(h, 9));
        QVERIFY(!h.view->textCursor().hasSelection());
        QCOMPARE(h.view->textCursor().position(), 9);
        // A double click selects the word; a click inside it deselects.
        QTest::mouseClick(&h, Qt::LeftButton, {}, pointAt(h, 14));
        QTest::mouseDClick(&h, Qt::LeftButton, {}, pointAt(h, 14));
        QCOMPARE(h.view->textCursor().selectedText(), QString("words"));
        QTest::mouseClick(&h, Qt::LeftButton, {}, pointAt(h, 15));
        QVERIFY(!h.view->textCursor().hasSelection());
        // Shift+click extends.
        QTest::mouseClick(&h, Qt::LeftButton, Qt::ShiftModifier, pointAt(h, 2));
        QCOMPARE(h.view->textCursor().selectedText(), QString("lect some wor"));
    }

    void readOnlyView()
    {
        TextHost& h = *d_host;
        QTest::keyClicks(&h, "fixed");
        h.view->setReadOnly(true);
        QTest::keyClick(&h, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(&h, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("fixed"));
        QTest::keyClicks(&h, "x");
        QTest::keyClick(&h, Qt::Key_Backspace);
        QCOMPARE(text(h), QString("fixed"));
        QCOMPARE(h.unhandled, (QList<int>{Qt::Key_X, Qt::Key_Backspace}));
        h.ctrl->focusOut();
        QVERIFY(!h.view->isCursorVisible());
        h.ctrl->focusIn();
        QVERIFY(!h.view->isCursorVisible());
    }

    void scrollOffset()
    {
        TextView view;
        TextCtrl ctrl(nullptr, &view);
        view.setWidth(200);
        for (int i = 0; i < 20; i++) {
            if (i) view.textCursor().insertParagraph();
            view.textCursor().insertText(QString("line %1").arg(i));
        }
        view.moveCursor(TextView::MoveDocStart);
        QSignalSpy scrolled(&ctrl, &TextCtrl::scrollOffChanged);
        ctrl.setViewport(QRect(0, 300, 200, 60)); // a host row below the top
        QCOMPARE(ctrl.visibleHeight(), 60);
        // The cursor at the end lies below the visible part: scroll down to it.
        view.moveCursor(TextView::MoveDocEnd);
        QVERIFY(!scrolled.isEmpty());
        const QRect end = view.cursorRect().toRect();
        QCOMPARE(int(ctrl.scrollOff()), end.bottom() - 60 + 1);
        // Back at the first line, one cursor height above it would be negative: 0.
        view.moveCursor(TextView::MoveDocStart);
        QCOMPARE(int(ctrl.scrollOff()), 0);
        QCOMPARE(scrolled.last().at(0).value<quint16>(), quint16(0));
        // setScrollOff stores without a signal.
        const int n = scrolled.size();
        ctrl.setScrollOff(40);
        QCOMPARE(scrolled.size(), n);
        QCOMPARE(int(ctrl.scrollOff()), 40);
        // A cursor above the offset: one cursor height above the cursor.
        QTextCursor c = view.textCursor();
        c.setPosition(view.document()->findBlockByNumber(1).position());
        view.setTextCursor(c);
        const QRect r = view.cursorRect().toRect();
        QCOMPARE(int(ctrl.scrollOff()), qMax(0, 2 * r.top() - r.bottom() - 1));
        // Page moves use the visible height, never a negative one.
        view.moveCursor(TextView::MoveDocStart);
        QVERIFY(view.moveCursor(TextView::MovePageDown, false, ctrl.visibleHeight()));
        QVERIFY(view.cursorRect().top() >= 55);
    }

    void originAndInvalidate()
    {
        TextView view;
        TextCtrl ctrl(nullptr, &view);
        view.setWidth(200);
        QSignalSpy inval(&ctrl, &TextCtrl::invalidate);
        // No viewport height yet: nothing clips, the visible height is the extent.
        ctrl.setOrigin(70000, 40000);
        QCOMPARE(ctrl.origin(), QPoint(70000, 40000));
        view.textCursor().insertText("text");
        QCOMPARE(ctrl.visibleHeight(), int(view.extent()));
        QVERIFY(!inval.isEmpty());
        const QRect r = inval.last().at(0).toRect();
        QVERIFY(r.left() >= 70000 - 5);
        QVERIFY(r.top() >= 40000);
        // With a viewport the rectangle is clipped to it.
        ctrl.setViewport(QRect(70000, 40000, 50, 8));
        inval.clear();
        view.updateAll();
        QCOMPARE(inval.size(), 1);
        QCOMPARE(inval.at(0).at(0).toRect(), QRect(70000, 40000, 50, 8));
        // A rectangle outside the viewport is not reported.
        inval.clear();
        ctrl.handleInvalidate(QRectF(0, 100, 10, 10));
        QVERIFY(inval.isEmpty());
        // extentChanged is passed on.
        QSignalSpy extent(&ctrl, &TextCtrl::extentChanged);
        view.textCursor().insertParagraph();
        QCOMPARE(extent.size(), 1);
    }
};

QTEST_MAIN(TestTextCtrl)
#include "tst_textctrl.moc"
