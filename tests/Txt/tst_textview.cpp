// The text view: layout and extent, cursor rectangles, the cursor moves with the link rule,
// mouse selection, undo and redo with the cursor fix, the clipboard, blinking and painting.
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Txt/Styles.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextMimeData.h>
#include <Txt/TextOutStream.h>
#include <Txt/TextView.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

using namespace Txt;

namespace {

// "alpha beta gamma" (0..16), then "delta" (17..22).
void twoParagraphs(TextView& v)
{
    TextCursor& c = v.textCursor();
    c.insertText("alpha beta gamma");
    c.insertParagraph();
    c.insertText("delta");
}

// "ab " (0..3), the URL link "two words" (3..12), " cd" (12..15).
void withLink(TextView& v)
{
    TextCursor& c = v.textCursor();
    c.insertText("ab ");
    c.insertUrl("http://x.org/", "two words");
    c.insertText(" cd");
}

// Sets the view's cursor through a copy and setTextCursor(), so the view learns of the change in
// one step. The anchor has to be set first, because a plain setPosition() moves anchor and
// position together; only the second call, with KeepAnchor, opens the selection. An anchor of -1
// means no selection. place(v, 3, 12) therefore gives a backward selection with its anchor at 12.
void place(TextView& v, int pos, int anchor = -1)
{
    QTextCursor c = v.textCursor();
    c.setPosition(anchor < 0 ? pos : anchor);
    if (anchor >= 0) c.setPosition(pos, QTextCursor::KeepAnchor);
    v.setTextCursor(c);
}

// The document point of the cursor position `pos` (on its line).
QPointF pointAt(const TextView& v, int pos)
{
    // The rectangle spans 5 units to either side of the caret, so its centre lies on the caret's
    // own x and halfway down its line. Hit testing that point gives back the same position.
    return v.rectForPosition(pos).center();
}

// Counts exact matches only, so antialiased edge pixels, which blend two colours, are left out.
int countColor(const QImage& img, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++)
            if (img.pixelColor(x, y) == c) n++;
    return n;
}

} // namespace

// Each private slot is one test, and a slot ending in _data fills the table of the slot it is
// named after. The tests build their own views, so no cursor or document state passes between
// them; what they do share are the application's clipboard and style hints.
class TextViewTest : public QObject
{
    Q_OBJECT
private slots:
    // Test mode sends QStandardPaths to separate locations, so the run doesn't touch the user's
    // own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void freshDocument()
    {
        TextView v;
        QVERIFY(v.document());
        // A width of -1 means that none has been set yet.
        QCOMPARE(v.width(), -1.0);
        QCOMPARE(v.document()->defaultFont().family(), Styles::inst()->getCharFormat(Paragraph).font().family());
        QVERIFY(!v.document()->isModified());
        QVERIFY(v.document()->isUndoRedoEnabled());
        QCOMPARE(v.textCursor().position(), 0);

        // A document given to the view stays the caller's; its own is deleted when replaced.
        QPointer<QTextDocument> own = v.document();
        // Ownership is checked from three sides here: the view's own document is gone as soon as
        // setDocument() returns, a caller's document outlives a view that showed it, and a
        // document deleted while it is shown is replaced.
        QTextDocument given;
        QSignalSpy changed(&v, &TextView::documentChanged);
        v.setDocument(&given);
        QCOMPARE(changed.size(), 1);
        QVERIFY(own.isNull());
        QCOMPARE(v.document(), &given);
        {
            TextView other;
            other.setDocument(&given);
        }
        // An empty document still counts one character, its final paragraph separator.
        QCOMPARE(given.characterCount(), 1); // still alive and usable
        {
            QTextDocument* gone = new QTextDocument;
            v.setDocument(gone);
            // The view must notice that its document has been destroyed and take up a new one, so
            // that document() is not null and the cursor can be used at once.
            delete gone;
        }
        QVERIFY(v.document());
        v.textCursor().insertText("still works");
        QCOMPARE(v.document()->toPlainText(), QString("still works"));
    }

    void extentFollowsWidth()
    {
        TextView v;
        QSignalSpy extent(&v, &TextView::extentChanged);
        // 300 characters, enough to wrap at both widths used below. At a quarter of the width the
        // text needs about four times the lines, so asking for more than double leaves room for
        // uneven wrapping.
        v.textCursor().insertText(QString("word ").repeated(60));
        v.setWidth(400);
        const qreal wide = v.extent();
        QCOMPARE(wide, v.document()->documentLayout()->documentSize().height());
        QVERIFY(wide > 0);
        v.setWidth(100);
        QVERIFY(v.extent() > wide * 2);
        QCOMPARE(v.extent(), v.document()->documentLayout()->documentSize().height());
        QVERIFY(extent.size() >= 2);
        const int before = extent.size();
        v.setWidth(100, 5000); // same width: nothing changes
        v.ensureLayouted(10000);
        QCOMPARE(extent.size(), before);
        // Typing a new line grows the extent.
        v.setWidth(400);
        // Taken after going back to 400, because the extent at width 100 is larger and would hide
        // the growth from one more paragraph.
        const qreal one = v.extent();
        v.textCursor().movePosition(QTextCursor::End);
        v.textCursor().insertParagraph();
        v.textCursor().insertText("more");
        QVERIFY(v.extent() > one);
    }

    void cursorRectangles()
    {
        TextView v;
        v.setWidth(400);
        twoParagraphs(v);
        const QTextBlock b = v.document()->firstBlock();
        const QTextLine line = b.layout()->lineAt(0);
        const QRectF br = v.document()->documentLayout()->blockBoundingRect(b);
        const QRectF r = v.rectForPosition(3);
        QCOMPARE(r.width(), 10.0);
        QCOMPARE(r.height(), line.ascent() + line.descent() + 1);
        // The line gives its x relative to the block, so the block's own offset is added.
        // Subtracting 5 centres the rectangle of width 10 on the caret.
        QCOMPARE(r.x(), line.cursorToX(3) + br.x() - 5);
        QCOMPARE(r.y(), line.y() + br.y());
        // Position 18 is in the second paragraph. One unit of tolerance is allowed because a
        // cursor rectangle is one unit taller than ascent plus descent and may reach into the next
        // line.
        QVERIFY(v.rectForPosition(18).top() > r.bottom() - 1);
        place(v, 18);
        QCOMPARE(v.cursorRect(), v.rectForPosition(18));
        QCOMPARE(v.selectionRect(), v.cursorRect());
        // A selection over several lines has to cover them in full. Joining the rectangles of its
        // two ends would not do: 16 lies at the far right of the first line, beyond both ends, and
        // 17 at the left margin, before both.
        place(v, 20, 2);
        const QRectF s = v.selectionRect();
        QVERIFY(s.contains(v.rectForPosition(2)));
        QVERIFY(s.contains(v.rectForPosition(20)));
        QVERIFY(s.contains(v.rectForPosition(16)));
        QVERIFY(s.contains(v.rectForPosition(17)));
    }

    void moveCursor_data()
    {
        QTest::addColumn<int>("from");
        // The raw move codes: 1 and 2 go left and right, 3 and 4 by word, 5 and 6 up and down, 7
        // and 8 to the line's start and end, 9 and 10 to the document's, 11 and 12 by page, 13 and
        // 14 to the end of the next and previous paragraph. 15 is not a move and must leave the
        // cursor alone.
        QTest::addColumn<int>("op");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<bool>("moved");
        QTest::newRow("left") << 3 << 1 << false << 2 << 2 << true;
        QTest::newRow("right") << 3 << 2 << false << 4 << 4 << true;
        QTest::newRow("right keep") << 3 << 2 << true << 4 << 3 << true;
        QTest::newRow("word left") << 8 << 3 << false << 6 << 6 << true;
        QTest::newRow("word right") << 0 << 4 << false << 6 << 6 << true;
        // Up and down keep the x position, so the start of the second paragraph, 17, leads to 0
        // and back.
        QTest::newRow("up") << 17 << 5 << false << 0 << 0 << true;
        QTest::newRow("up first line") << 2 << 5 << false << 2 << 2 << false;
        QTest::newRow("down") << 0 << 6 << false << 17 << 17 << true;
        QTest::newRow("down last line") << 18 << 6 << false << 18 << 18 << false;
        // With the selection kept, down on the last line runs on to the document's end, 18 to 22.
        // Without it, the row above expects no move at all.
        QTest::newRow("shift down last line") << 18 << 6 << true << 22 << 18 << true;
        QTest::newRow("line start") << 5 << 7 << false << 0 << 0 << true;
        QTest::newRow("line end") << 5 << 8 << false << 16 << 16 << true;
        QTest::newRow("doc start") << 20 << 9 << false << 0 << 0 << true;
        QTest::newRow("doc end") << 3 << 10 << false << 22 << 22 << true;
        QTest::newRow("page up") << 17 << 11 << false << 0 << 0 << true;
        QTest::newRow("page down") << 0 << 12 << false << 17 << 17 << true;
        // From 3 the target is the end of the following paragraph, 22, not the end of the current
        // one, 16. In the last paragraph there is nothing to go to, so the next row stays put.
        QTest::newRow("next paragraph end") << 3 << 13 << false << 22 << 22 << true;
        QTest::newRow("next paragraph end, last") << 19 << 13 << false << 19 << 19 << false;
        QTest::newRow("previous paragraph end") << 20 << 14 << false << 16 << 16 << true;
        QTest::newRow("right at end") << 22 << 2 << false << 22 << 22 << false;
        QTest::newRow("unknown code") << 3 << 15 << false << 3 << 3 << false;
    }
    void moveCursor()
    {
        QFETCH(int, from);
        QFETCH(int, op);
        QFETCH(bool, keep);
        QFETCH(int, pos);
        QFETCH(int, anchor);
        QFETCH(bool, moved);
        TextView v;
        v.setWidth(600);
        twoParagraphs(v);
        place(v, from);
        // The spies are created after place(), so they count only the move under test.
        QSignalSpy cursorSpy(&v, &TextView::cursorPositionChanged);
        QSignalSpy selSpy(&v, &TextView::selectionChanged);
        // The page height of 1000 exceeds the whole document, so the page rows end on the first or
        // last line. Other moves give the same result with any height.
        QCOMPARE(v.moveCursor(op, keep, 1000), moved);
        QCOMPARE(v.textCursor().position(), pos);
        QCOMPARE(v.textCursor().anchor(), anchor);
        QCOMPARE(cursorSpy.size(), moved ? 1 : 0);
        // selectionChanged is expected with a successful move even if nothing is selected before
        // or after it. A refused move must emit neither signal.
        QCOMPARE(selSpy.isEmpty(), !moved);
    }

    void pageMoves()
    {
        TextView v;
        v.setWidth(120);
        v.textCursor().insertText(QString("word ").repeated(80));
        const QTextLayout* layout = v.document()->firstBlock().layout();
        QVERIFY(layout->lineCount() > 10);
        // Measured from one line's top to the next, so that spacing between lines is included and
        // a page of 3 * lineH is exactly three lines.
        const qreal lineH = layout->lineAt(1).y() - layout->lineAt(0).y();
        place(v, 0);
        QVERIFY(v.moveCursor(TextView::MovePageDown, false, 3 * lineH));
        const int down = layout->lineForTextPosition(v.textCursor().position()).lineNumber();
        QCOMPARE(down, 3);
        QVERIFY(v.moveCursor(TextView::MovePageDown, true, 2 * lineH));
        QCOMPARE(layout->lineForTextPosition(v.textCursor().position()).lineNumber(), 5);
        QCOMPARE(v.textCursor().anchor(), layout->lineAt(3).textStart());
        QVERIFY(v.moveCursor(TextView::MovePageUp, false, 4 * lineH));
        QCOMPARE(layout->lineForTextPosition(v.textCursor().position()).lineNumber(), 1);
    }

    void linkIsOneUnit_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("ops");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("anchor");
        // Although the selection is not kept, entering the link selects it whole: the position
        // goes to the far side, 12, and the anchor stays at the near side, 3. Coming from the
        // right the two are swapped.
        QTest::newRow("right into link") << 3 << QList<int>{2} << false << 12 << 3;
        // With the link selected, the next move collapses the selection at its side.
        QTest::newRow("right collapses") << 3 << QList<int>{2, 2} << false << 12 << 12;
        QTest::newRow("right out of link") << 3 << QList<int>{2, 2, 2} << false << 13 << 13;
        QTest::newRow("left into link") << 12 << QList<int>{1} << false << 3 << 12;
        QTest::newRow("left collapses") << 12 << QList<int>{1, 1} << false << 3 << 3;
        QTest::newRow("left out of link") << 12 << QList<int>{1, 1, 1} << false << 2 << 2;
        QTest::newRow("word right over link") << 3 << QList<int>{4} << false << 12 << 3;
        // A word move does not stop to collapse the selected link as a character move does. The
        // second one goes on from 12 over the space to "cd" at 13; in the same way, word left goes
        // from 3 straight to 0.
        QTest::newRow("word right past link") << 3 << QList<int>{4, 4} << false << 13 << 13;
        // From 13 the previous word start would be 7, the "words" inside the link, so the
        // selection is widened to the whole link, with its anchor at 12.
        QTest::newRow("word left over link") << 13 << QList<int>{3} << false << 3 << 12;
        QTest::newRow("word left past link") << 13 << QList<int>{3, 3} << false << 0 << 0;
        // The positions are 2, 3 and then 12: the link is crossed in one step while the anchor
        // stays at 1.
        QTest::newRow("shift right into link") << 1 << QList<int>{2, 2, 2} << true << 12 << 1;
        QTest::newRow("shift left into link") << 14 << QList<int>{1, 1, 1} << true << 3 << 14;
    }
    void linkIsOneUnit()
    {
        QFETCH(int, from);
        QFETCH(QList<int>, ops);
        QFETCH(bool, keep);
        QFETCH(int, pos);
        QFETCH(int, anchor);
        TextView v;
        v.setWidth(600);
        withLink(v);
        place(v, from);
        for (int op : ops)
            QVERIFY(v.moveCursor(op, keep));
        QCOMPARE(v.textCursor().position(), pos);
        QCOMPARE(v.textCursor().anchor(), anchor);
    }

    void mouseSelection()
    {
        TextView v;
        v.setWidth(600);
        twoParagraphs(v);
        QCOMPARE(v.hitTest(pointAt(v, 7)), 7);
        v.mousePress(pointAt(v, 1), false);
        QCOMPARE(v.textCursor().position(), 1);
        v.mouseMove(pointAt(v, 8));
        QCOMPARE(v.textCursor().anchor(), 1);
        QCOMPARE(v.textCursor().position(), 8);
        v.mouseRelease(pointAt(v, 8));
        QCOMPARE(v.textCursor().selectedText(), QString("lpha be"));
        // Shift+press extends.
        v.mousePress(pointAt(v, 12), true);
        QCOMPARE(v.textCursor().anchor(), 1);
        QCOMPARE(v.textCursor().position(), 12);

        // A click inside the selection, released without a move, deselects.
        v.mousePress(pointAt(v, 5), false);
        // A press inside the selection must leave it standing; whether it goes is settled by what
        // follows, a release or a drag.
        QVERIFY(v.textCursor().hasSelection());
        v.mouseRelease(pointAt(v, 5));
        QVERIFY(!v.textCursor().hasSelection());
        QCOMPARE(v.textCursor().position(), 5);
        // Pressed inside and dragged: the selection follows the drag instead.
        place(v, 12, 1);
        v.mousePress(pointAt(v, 5), false);
        v.mouseMove(pointAt(v, 3));
        v.mouseRelease(pointAt(v, 3));
        // The anchor is still the old 1 and not the pressed 5, so such a drag adjusts the existing
        // selection and does not start a new one.
        QCOMPARE(v.textCursor().anchor(), 1);
        QCOMPARE(v.textCursor().position(), 3);
    }

    void doubleClickSelectsWords()
    {
        TextView v;
        v.setWidth(600);
        twoParagraphs(v);
        v.mousePress(pointAt(v, 7), false);
        v.mouseRelease(pointAt(v, 7));
        v.mouseDoubleClick(pointAt(v, 7));
        QCOMPARE(v.textCursor().selectedText(), QString("beta"));
        // Dragging on extends word by word, keeping the double-clicked word.
        v.mouseMove(pointAt(v, 14));
        // The target's place within its word decides whether that word is taken. 14 is late in
        // "gamma" (11..16), so the selection ends at 16. Further down, 12 is early in it, so the
        // selection ends at 11 and reads "beta ".
        QCOMPARE(v.textCursor().selectionStart(), 6);
        QCOMPARE(v.textCursor().selectionEnd(), 16);
        v.mouseMove(pointAt(v, 1));
        // Dragging to the left of the double-clicked word moves the anchor to that word's far end,
        // 10, so "beta" stays selected.
        QCOMPARE(v.textCursor().selectionStart(), 0);
        QCOMPARE(v.textCursor().selectionEnd(), 10);
        // A Shift+click extends word-wise too.
        v.mousePress(pointAt(v, 15), true);
        QCOMPARE(v.textCursor().selectedText(), QString("beta gamma"));
        v.mousePress(pointAt(v, 12), true);
        QCOMPARE(v.textCursor().selectedText(), QString("beta "));
        // A plain click ends word mode.
        v.mousePress(pointAt(v, 2), false);
        v.mouseRelease(pointAt(v, 2));
        // mouseMove() gets no button state and extends the selection even after a release, so a
        // caller should pass on moves only while the button is held.
        v.mouseMove(pointAt(v, 4));
        QCOMPARE(v.textCursor().selectedText(), QString("ph"));
    }

    void mouseAndLinks()
    {
        TextView v;
        v.setWidth(600);
        withLink(v);
        // A click into a link selects it.
        v.mousePress(pointAt(v, 6), false);
        QCOMPARE(v.textCursor().selectionStart(), 3);
        QCOMPARE(v.textCursor().selectionEnd(), 12);
        // A drag started before the link into its middle ends at the link's end.
        v.mousePress(pointAt(v, 1), false);
        v.mouseRelease(pointAt(v, 1));
        v.mouseMove(pointAt(v, 6));
        QCOMPARE(v.textCursor().anchor(), 1);
        QCOMPARE(v.textCursor().position(), 12);
    }

    void undoRedoPlacesCursor()
    {
        TextView v;
        v.setWidth(400);
        QSignalSpy undoAvail(&v, &TextView::undoAvailable);
        v.textCursor().insertText("abc");
        QVERIFY(!undoAvail.isEmpty());
        QVERIFY(undoAvail.last().at(0).toBool());
        v.textCursor().insertText(" def");
        place(v, 7, 3); // select " def"
        v.textCursor().removeSelectedText();
        QCOMPARE(v.document()->toPlainText(), QString("abc"));
        // Moves the cursor away from the edit, so that the positions checked below can only come
        // from undo() and redo().
        place(v, 0);
        v.undo();
        QCOMPARE(v.document()->toPlainText(), QString("abc def"));
        QCOMPARE(v.textCursor().position(), 7); // after the re-inserted text
        v.redo();
        QCOMPARE(v.document()->toPlainText(), QString("abc"));
        QCOMPARE(v.textCursor().position(), 3);

        // Undo and redo keep the link rule.
        TextView l;
        l.setWidth(400);
        withLink(l);
        place(l, 12, 3);
        l.textCursor().removeSelectedText();
        l.undo();
        QCOMPARE(l.document()->toPlainText(), QString("ab two words cd"));
        QCOMPARE(l.textCursor().position(), 12);
        // Either outcome is accepted, a bare cursor behind the link or the whole link selected,
        // but not a selection that starts inside it.
        QVERIFY(!l.textCursor().hasSelection() || l.textCursor().selectionStart() == 3);
    }

    void readOnly()
    {
        TextView v;
        v.setReadOnly(true);
        QVERIFY(!v.document()->isUndoRedoEnabled());
        // Passing null makes the view create a new document, which must take over the read-only
        // state and so have no undo history.
        v.setDocument(nullptr);
        QVERIFY(!v.document()->isUndoRedoEnabled());
        v.setReadOnly(false);
        QVERIFY(v.document()->isUndoRedoEnabled());
    }

    void copyToClipboard()
    {
        QClipboard* cb = QGuiApplication::clipboard();
        TextView v;
        v.setWidth(400);
        twoParagraphs(v);
        // Nothing is selected here, and in that case copy() takes the whole document, as plain
        // text, HTML and BML together.
        v.copy();
        QCOMPARE(cb->mimeData()->text(), QString("alpha beta gamma\ndelta"));
        QVERIFY(cb->mimeData()->hasFormat(TextMimeData::BmlMimeType));
        QVERIFY(cb->mimeData()->hasHtml());
        place(v, 10, 6);
        QSignalSpy copyAvail(&v, &TextView::copyAvailable);
        v.copy();
        QCOMPARE(cb->mimeData()->text(), QString("beta"));
        // The selection clipboard gets a selection only where the system has one.
        v.selectAll();
        // 16 + 1 + 5: the paragraph separator counts as one character of the selected text.
        QCOMPARE(v.textCursor().selectedText().size(), 22);
        if (cb->supportsSelection())
            QCOMPARE(cb->mimeData(QClipboard::Selection)->text(), QString("alpha beta gamma\ndelta"));
        place(v, 1);
        QVERIFY(!copyAvail.isEmpty());
        QCOMPARE(copyAvail.last().at(0).toBool(), false);
    }

    void blinking()
    {
        // The flash time belongs to the whole application, so it is saved here and put back at the
        // end. 40 ms keeps the waits for a change of visibility short.
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(40);
        TextView v;
        v.setWidth(200);
        v.textCursor().insertText("x");
        QSignalSpy inval(&v, &TextView::invalidate);
        v.setCursorVisible(true);
        QVERIFY(v.isCursorVisible());
        // Showing the cursor asks for exactly one repaint, limited to the cursor's rectangle.
        QCOMPARE(inval.size(), 1);
        QCOMPARE(inval.last().at(0).toRectF(), v.cursorRect());
        v.setBlinking(true);
        QVERIFY(v.isBlinking());
        QTRY_VERIFY(!v.isCursorVisible());
        QTRY_VERIFY(v.isCursorVisible());
        // A selection keeps the cursor off.
        place(v, 1, 0);
        // Waiting for three more invalidations proves that the blink timer is still running, so
        // the hidden cursor is due to the selection and not to a stopped timer.
        const qsizetype ticks = inval.size();
        QTRY_VERIFY(inval.size() >= ticks + 3);
        QVERIFY(!v.isCursorVisible());
        v.setBlinking(false);
        QVERIFY(!v.isBlinking());
        // A flash time of 0 means a cursor that does not blink, so setBlinking(true) must have no
        // effect.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        v.setBlinking(true);
        QVERIFY(!v.isBlinking());
        QGuiApplication::styleHints()->setCursorFlashTime(flash);
    }

    void painting()
    {
        TextView v;
        v.setWidth(200);
        v.textCursor().insertText("Hello world");
        QPalette pal;
        pal.setColor(QPalette::Highlight, QColor(255, 0, 0));
        pal.setColor(QPalette::Text, QColor(0, 0, 255));
        // Paints the view into a fresh white image. The extent is a fraction cut down to an int,
        // and the two extra rows make up for that. The format has no alpha channel, so colours can
        // be compared exactly.
        auto render = [&] {
            QImage img(200, int(v.extent()) + 2, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            v.paint(&p, pal);
            return img;
        };
        const QImage plain = render();
        QCOMPARE(countColor(plain, QColor(255, 0, 0)), 0);
        place(v, 5, 0);
        const QImage selected = render();
        QVERIFY(countColor(selected, QColor(255, 0, 0)) > 20);
        // Drops the selection first. The two images that follow then differ in nothing but the
        // cursor's visibility.
        place(v, 11);
        v.setCursorVisible(false);
        const QImage off = render();
        v.setCursorVisible(true);
        const QImage on = render();
        QVERIFY(on != off);
    }

    void formatAndTextSignals()
    {
        TextView v;
        v.setWidth(300);
        QSignalSpy text(&v, &TextView::textChanged);
        QSignalSpy fmt(&v, &TextView::currentCharFormatChanged);
        v.textCursor().insertText("plain ");
        QVERIFY(!text.isEmpty());
        // Without a selection, bold applies to the text typed next, and the format signal has to
        // report it.
        v.textCursor().setBold(true);
        v.textCursor().insertText("bold");
        QVERIFY(!fmt.isEmpty());
        QCOMPARE(fmt.last().at(0).value<QTextCharFormat>().fontWeight(), int(QFont::Bold));
    }

    void urlHrefsAreEncoded()
    {
        TextView v;
        v.textCursor().insertUrl("http://b\u00fccher.de/\u00e4", "Books");
        QTextCursor c(v.document());
        // charFormat() describes the character before the cursor, and 2 is well inside "Books", so
        // this reads the link's format.
        c.setPosition(2);
        const QString href = c.charFormat().anchorHref();
        // The host is turned into its ASCII (punycode) form, while the path is percent-encoded as
        // UTF-8, where U+00E4 is the two bytes C3 A4.
        QCOMPARE(href, QString("http://xn--bcher-kva.de/%C3%A4"));
        QCOMPARE(TextCursor(c).getUrl(), QByteArray("http://xn--bcher-kva.de/%C3%A4"));
        QVERIFY(!TextOutStream::toBml(v.document()).isEmpty());

        // The writer still refuses a non-ASCII href that is no URL at all.
        QTextDocument raw;
        QTextCharFormat f;
        f.setAnchor(true);
        // Square brackets in a host are reserved for IP literals, so this cannot be parsed as a
        // URL and has no ASCII form. Setting the format directly goes around insertUrl(), which
        // leaves the raw text for toBml() to reject with an exception.
        f.setAnchorHref(QString("http://[b\u00fccher]/"));
        QTextCursor(&raw).insertText("x", f);
        bool refused = false;
        try {
            TextOutStream::toBml(&raw);
        } catch (const Stream::StreamException&) {
            refused = true;
        }
        QVERIFY(refused);
    }
};

// Creates the application object that the clipboard, fonts and style hints depend on, then runs
// the slots. As the Q_OBJECT class is declared in a .cpp file, its moc output has to be included
// after it.
QTEST_MAIN(TextViewTest)
#include "tst_textview.moc"
