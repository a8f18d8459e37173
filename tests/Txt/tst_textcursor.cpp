// The editing cursor: character attributes, the link rule, typing next to links and objects,
// paragraphs and their styles, lists, code blocks, images, URL and binary links.

#include <Txt/ImageGlyph.h>
#include <Txt/LinkIcon.h>
#include <Txt/Styles.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QtTest>

using namespace Txt;

namespace {

// Reads the kind from the innermost frame around the block's start. The root frame carries no such
// property and intProperty() gives 0 for a missing one, so 0 means that the block is in no list or
// code frame.
int frameKindAt(const QTextBlock& b)
{
    return QTextCursor(b).currentFrame()->frameFormat().intProperty(FrameKindProperty);
}

// charFormat() reports the character before the cursor, so the format of character `pos` is read
// from position pos + 1. The largest usable `pos` is characterCount() - 2, because the count
// includes the end of the last paragraph.
QTextCharFormat formatAt(QTextDocument& doc, int pos)
{
    QTextCursor c(&doc);
    c.setPosition(pos + 1);
    return c.charFormat();
}

// A document "ab" + URL link "LINK" + "cd": the link spans 2..6.
struct LinkDoc
{
    // Characters are a0 b1 L2 I3 N4 K5 c6 d7. The tests count on "cd" being unlinked, which holds
    // because insertUrl() leaves an unlinked typing format behind.
    LinkDoc()
    {
        TextCursor c(&doc);
        c.insertText("ab");
        c.insertUrl("http://x.org/", "LINK");
        c.insertText("cd");
    }
    // Gives a fresh cursor without a selection. It is bound to this object's `doc`, so the LinkDoc
    // has to stay alive while the cursor is in use.
    TextCursor at(int pos)
    {
        TextCursor c(&doc);
        c.setPosition(pos);
        return c;
    }
    QTextDocument doc;
};

} // namespace

// Every test builds its own documents on the stack, so no text or cursor is carried from one to
// the next. A slot ending in _data supplies the rows for the slot of the same name without that
// ending.
class TestTextCursor : public QObject
{
    Q_OBJECT
private slots:
    void attributesOnSelection();
    void attributesForTyping();
    void superAndSubExclude();
    void linkRuleNoSelection_data();
    void linkRuleNoSelection();
    void linkRuleSelection_data();
    void linkRuleSelection();
    void linkRuleBinaryLinkRun();
    void deleteRemovesWholeLink();
    void typingNeverExtendsLink();
    void baseCharFormat();
    void insertParagraph();
    void setParagraphStyle();
    void lists();
    void nestedList();
    void leaveFramelessList();
    void codeBlocks();
    void stripWhitespace();
    void insertImage();
    void insertUrl();
    void insertLink_data();
    void insertLink();
    void linkQueries();
    void urlDisplayText_data();
    void urlDisplayText();
};

void TestTextCursor::attributesOnSelection()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertText("abcdef");
    // The selection 1..4 covers b, c and d, so characters 0 and 4 serve as the untouched
    // neighbours on either side.
    c.setPosition(1);
    c.setPosition(4, QTextCursor::KeepAnchor);
    c.setBold(true);
    c.setItalic(true);
    c.setUnderline(true);
    c.setStrikeOut(true);
    c.setFixed(true);
    QVERIFY(c.isBold() && c.isItalic() && c.isUnderline() && c.isStrikeOut() && c.isFixed());
    QVERIFY(formatAt(doc, 0).fontWeight() != QFont::Bold);
    QCOMPARE(formatAt(doc, 2).fontWeight(), int(QFont::Bold));
    QVERIFY(formatAt(doc, 2).fontFixedPitch());
    QVERIFY(!formatAt(doc, 4).fontItalic());

    // Switching off removes the attribute's properties from the selected text only.
    c.setPosition(2);
    // Only character 2, the "c", is selected now. Its neighbours 1 and 3 have to stay bold,
    // although all three were formatted in one go.
    c.setPosition(3, QTextCursor::KeepAnchor);
    c.setBold(false);
    c.setFixed(false);
    // The property has to be gone, not set to a normal weight: a leftover value would override
    // whatever weight the text would otherwise take. Fixed pitch likewise must leave no font
    // family behind.
    QVERIFY(!formatAt(doc, 2).hasProperty(QTextFormat::FontWeight));
    QVERIFY(!formatAt(doc, 2).hasProperty(QTextFormat::FontFixedPitch));
    QVERIFY(!formatAt(doc, 2).hasProperty(QTextFormat::FontFamilies));
    QVERIFY(formatAt(doc, 2).fontItalic());
    QCOMPARE(formatAt(doc, 1).fontWeight(), int(QFont::Bold));
    QCOMPARE(formatAt(doc, 3).fontWeight(), int(QFont::Bold));
}

void TestTextCursor::attributesForTyping()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertText("a");
    // With no selection there is no text to change, so the attribute goes into the format for the
    // next insertion. The "a" already typed stays as it is, and switching off again affects "c"
    // but not "b".
    c.setBold(true);
    QVERIFY(c.isBold());
    c.insertText("b");
    c.setBold(false);
    QVERIFY(!c.isBold());
    c.insertText("c");
    QVERIFY(formatAt(doc, 0).fontWeight() != QFont::Bold);
    QCOMPARE(formatAt(doc, 1).fontWeight(), int(QFont::Bold));
    QVERIFY(formatAt(doc, 2).fontWeight() != QFont::Bold);
}

void TestTextCursor::superAndSubExclude()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.setSuper(true);
    QVERIFY(c.isSuper() && !c.isSub());
    // The second call has to replace the first attribute, since a character is either raised or
    // lowered. Switching the current one off ends with neither and does not bring the earlier one
    // back.
    c.setSub(true);
    QVERIFY(c.isSub() && !c.isSuper());
    c.setSuper(true);
    QVERIFY(c.isSuper() && !c.isSub());
    c.setSuper(false);
    QVERIFY(!c.isSuper() && !c.isSub());
}

// The columns are the cursor position before the rule, then the anchor and position expected after
// it. Equal values in the last two mean that nothing gets selected.
void TestTextCursor::linkRuleNoSelection_data()
{
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");

    QTest::newRow("before link") << 1 << 1 << 1;
    QTest::newRow("at link start is outside") << 2 << 2 << 2;
    QTest::newRow("moved right into link") << 3 << 2 << 6;
    QTest::newRow("inside") << 4 << 2 << 6;
    // The direction depends on the place inside the link, not on how the cursor got there: at()
    // moves rightwards from 0 to 5, yet the selection runs from 6 back to 2. Position 5 is one
    // short of the link's end, which is where a step left from 6 lands.
    QTest::newRow("moved left into link") << 5 << 6 << 2;
    // Both ends of the link count as outside, so the cursor can rest there and text can be typed
    // directly before or after a link.
    QTest::newRow("at link end is outside") << 6 << 6 << 6;
}

void TestTextCursor::linkRuleNoSelection()
{
    QFETCH(int, pos);
    QFETCH(int, anchor);
    QFETCH(int, position);
    LinkDoc d;
    TextCursor c = d.at(pos);
    c.adjustForLinks();
    QCOMPARE(c.anchor(), anchor);
    QCOMPARE(c.position(), position);
}

// `from` and `to` are the anchor and position of the selection before the rule. An end inside the
// link 2..6 moves to one of its borders, and the selection keeps its direction.
void TestTextCursor::linkRuleSelection_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");

    QTest::newRow("dragged from before into link") << 0 << 4 << 0 << 6;
    // Dragging backwards from 8 to 3 has to take in the whole link, so the position goes on to its
    // start at 2 while the anchor stays at 8.
    QTest::newRow("dragged from after into link") << 8 << 3 << 8 << 2;
    // Both ends lie inside, so both move outwards: 3..5 becomes 2..6. The backward row does the
    // same with the roles exchanged, 5..3 becoming 6..2.
    QTest::newRow("anchor inside, forward") << 3 << 5 << 2 << 6;
    QTest::newRow("anchor inside, backward") << 5 << 3 << 6 << 2;
    // The link lies entirely within 0..7 and neither end is inside it, so nothing is moved.
    QTest::newRow("selection ends outside") << 0 << 7 << 0 << 7;
}

void TestTextCursor::linkRuleSelection()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, anchor);
    QFETCH(int, position);
    LinkDoc d;
    TextCursor c = d.at(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.adjustForLinks();
    QCOMPARE(c.anchor(), anchor);
    QCOMPARE(c.position(), position);
}

void TestTextCursor::linkRuleBinaryLinkRun()
{
    // Icon, bold prefix and text of one binary link are three fragments but one link.
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertText("x");
    c.insertLink("payload", "Title", ":/icon.png", "#7");
    // The x is at 0, the icon at 1, "#7" starts at 3 and the title at 6, so `end` is 11.
    const int end = c.position();
    c.insertText("y");
    QCOMPARE(doc.toPlainText(), QString("x\uFFFC #7 Titley"));
    TextCursor m(&doc);
    // Position 3 is where the bold prefix begins, a border between two formats inside the link.
    // The rule has to look past it on both sides, back to the icon at 1 and on to the end at 11.
    m.setPosition(3);
    m.adjustForLinks();
    QCOMPARE(m.anchor(), 1);
    QCOMPARE(m.position(), end);
    QVERIFY(m.isLink());
    QCOMPARE(m.getLink(), QByteArray("payload"));
}

void TestTextCursor::deleteRemovesWholeLink()
{
    {
        LinkDoc d;
        TextCursor c = d.at(6);
        c.deleteChar(true); // Backspace right after the link
        QCOMPARE(d.doc.toPlainText(), QString("abcd"));
        // The cursor ends where the link began, so typing goes on between "ab" and "cd".
        QCOMPARE(c.position(), 2);
    }
    {
        LinkDoc d;
        TextCursor c = d.at(2);
        c.deleteChar(false); // Delete right before the link
        QCOMPARE(d.doc.toPlainText(), QString("abcd"));
    }
    {
        LinkDoc d;
        TextCursor c = d.at(1);
        // Next to plain text one character goes: the "b" at 1. The cursor then stands at the
        // link's start, and the Backspace that follows takes the "a" before it, not the link
        // behind it.
        c.deleteChar(false);
        QCOMPARE(d.doc.toPlainText(), QString("aLINKcd"));
        c.deleteChar(true);
        QCOMPARE(d.doc.toPlainText(), QString("LINKcd"));
        c.deleteChar(true); // at the start: nothing
        QCOMPARE(d.doc.toPlainText(), QString("LINKcd"));
    }
    {
        QTextDocument doc;
        TextCursor c(&doc);
        c.insertLink("p", "Title", ":/icon.png", "#7");
        // One Backspace has to clear icon, prefix and title together, although their formats
        // differ. Going by equal formats would leave part of the link behind.
        c.deleteChar(true);
        QCOMPARE(doc.toPlainText(), QString());
    }
    {
        // Delete at the end of a paragraph joins the next one.
        QTextDocument doc;
        TextCursor c(&doc);
        c.insertText("a");
        c.insertParagraph();
        c.insertText("b");
        c.setPosition(1);
        // Position 1 is the end of "a", where the next character is the paragraph separator.
        // Deleting it merges the two blocks.
        c.deleteChar(false);
        QCOMPARE(doc.toPlainText(), QString("ab"));
    }
}

void TestTextCursor::typingNeverExtendsLink()
{
    LinkDoc d;
    TextCursor c = d.at(6);
    // Right behind the link the cursor reports the format of its last character "K". Inserting
    // with that format would make the link longer, so insertText() has to use another one.
    QVERIFY(c.charFormat().isAnchor());
    // QTextCursor::insertText() is not virtual, so this protection needs a call through a
    // TextCursor. The same call through a plain QTextCursor would take over the anchor format.
    c.insertText("X");
    QVERIFY(!formatAt(d.doc, 6).isAnchor());
    QVERIFY(formatAt(d.doc, 5).isAnchor());
    QCOMPARE(d.doc.toPlainText(), QString("abLINKXcd"));
}

void TestTextCursor::baseCharFormat()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertText("H");
    c.setParagraphStyle(Heading1);
    c.setItalic(true);
    c.insertText("i");
    QVERIFY(c.baseCharFormat().fontItalic());
    c.insertUrl("http://a/", "l");
    // insertUrl() left an unlinked typing format at position 3. Moving away and back drops it, so
    // that charFormat() reads the link's character again.
    c.setPosition(2);
    c.setPosition(3); // behind the link, with the format of the text
    QVERIFY(c.charFormat().isAnchor());
    // On an anchor: the paragraph style's format.
    QCOMPARE(c.baseCharFormat(), Styles::inst()->getCharFormat(Heading1));
    // At the start of the document: the style's format too.
    c.movePosition(QTextCursor::Start);
    QCOMPARE(c.baseCharFormat(), Styles::inst()->getCharFormat(Heading1));
    // After an image: the image's format without the object.
    c.movePosition(QTextCursor::End);
    c.insertImage(QImage(2, 2, QImage::Format_RGB32));
    QCOMPARE(c.charFormat().objectType(), int(ImageObjectType));
    // The object type and the image have to be taken out before text is typed, or the "t" would
    // carry the image's properties as well.
    QCOMPARE(c.baseCharFormat().objectType(), 0);
    QVERIFY(!c.baseCharFormat().hasProperty(ImageProperty));
    c.insertText("t");
    // The last typed character: "Hil", the image and "t" are 5 characters, characterCount() is 6
    // with the paragraph end, and 6 - 2 gives index 4.
    QCOMPARE(formatAt(doc, doc.characterCount() - 2).objectType(), 0);
    QVERIFY(!formatAt(doc, doc.characterCount() - 2).hasProperty(ImageProperty));
}

void TestTextCursor::insertParagraph()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertText("Head");
    c.setParagraphStyle(Heading1);
    // With true the call adds a line separator inside the same block, so the heading goes on over
    // a second line. With false it starts a new block, and that one falls back to the standard
    // style.
    c.insertParagraph(true);
    QCOMPARE(doc.blockCount(), 1);
    QCOMPARE(doc.begin().text(), QString("Head\u2028"));
    c.insertParagraph(false);
    QCOMPARE(doc.blockCount(), 2);
    QCOMPARE(c.blockFormat().intProperty(StyleProperty), int(Paragraph));
    c.insertText("body");
    // The new paragraph must change the typing format along with the block format, or the body
    // text would go on in the heading's size and weight.
    QCOMPARE(formatAt(doc, c.position() - 1).fontPointSize(), 10.0);
    QVERIFY(formatAt(doc, c.position() - 1).fontWeight() != QFont::Bold);
    // Code lines are followed by code lines.
    c.createCodeBlock();
    c.insertText("x");
    c.insertParagraph();
    QCOMPARE(c.blockFormat().intProperty(StyleProperty), int(Code));
    QCOMPARE(frameKindAt(c.block()), int(CodeFrame));
}

void TestTextCursor::setParagraphStyle()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertText("a");
    c.insertParagraph();
    c.insertText("b");
    c.insertParagraph();
    c.insertText("c");
    // Positions are a0, separator 1, b2, separator 3, c4. Position 3 is therefore still in "b", at
    // its end, and the last paragraph stays outside the selection.
    c.setPosition(3);                          // in "b"
    c.setPosition(0, QTextCursor::KeepAnchor); // backwards to "a"
    QVERIFY(c.setParagraphStyle(Heading3));
    // The style is applied to both paragraphs, but the selection keeps its backward direction, so
    // extending it by keyboard afterwards still moves the same end.
    QCOMPARE(c.anchor(), 3);
    QCOMPARE(c.position(), 0);
    QCOMPARE(doc.begin().blockFormat().intProperty(StyleProperty), int(Heading3));
    QCOMPARE(doc.begin().next().blockFormat().intProperty(StyleProperty), int(Heading3));
    QVERIFY(!doc.lastBlock().blockFormat().hasProperty(StyleProperty));
    // The style reaches the characters already in the paragraph as well as the block format: "a"
    // was typed before the heading was set.
    QCOMPARE(formatAt(doc, 0).underlineStyle(), QTextCharFormat::SingleUnderline);
    // Numbers that are no style, below and above the range, are refused with false.
    QVERIFY(!c.setParagraphStyle(0));
    QVERIFY(!c.setParagraphStyle(9));

    // Not inside a list frame.
    c.movePosition(QTextCursor::End);
    c.createList(QTextListFormat::ListDisc);
    c.insertText("item");
    // A refused call must leave no half-applied change, so the whole block format is compared and
    // not just the return value.
    const QTextBlockFormat before = c.blockFormat();
    QVERIFY(!c.setParagraphStyle(Paragraph));
    QCOMPARE(c.blockFormat(), before);
}

void TestTextCursor::lists()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertText("before");
    QVERIFY(!c.isInList());
    QVERIFY(!c.setIndentLevel(1)); // only inside a list frame
    QTextList* list = c.createList(QTextListFormat::ListCircle);
    QVERIFY(list);
    QVERIFY(c.isInList());
    QCOMPARE(c.currentList(), list);
    QCOMPARE(frameKindAt(c.block()), int(ListFrame));
    QCOMPARE(list->format().style(), QTextListFormat::ListCircle);
    // The list gets a frame of its own after the current paragraph, so "before" stays outside it
    // and does not become an item.
    QCOMPARE(doc.begin().text(), QString("before"));
    QCOMPARE(frameKindAt(doc.begin()), 0);
    // The paragraph after the frame has the standard style.
    QCOMPARE(doc.lastBlock().blockFormat().intProperty(StyleProperty), int(Paragraph));
    QCOMPARE(frameKindAt(doc.lastBlock()), 0);
    QCOMPARE(c.charFormat(), Styles::inst()->getCharFormat(Paragraph));

    c.setListStyle(QTextListFormat::ListDecimal);
    QCOMPARE(list->format().style(), QTextListFormat::ListDecimal);
    // An unsupported style is ignored and the list keeps the one it had. The same goes for 0.
    c.setListStyle(QTextListFormat::ListLowerRoman); // not one of the six
    QCOMPARE(list->format().style(), QTextListFormat::ListDecimal);
    c.setListStyle(0);
    QCOMPARE(list->format().style(), QTextListFormat::ListDecimal);

    // The level rises by at most one per call: asking for 3 gives 1 from level 0, and 2 from level
    // 1. An item thus cannot skip a level.
    QVERIFY(c.setIndentLevel(3));
    QCOMPARE(c.blockFormat().indent(), 1);
    QVERIFY(c.setIndentLevel(3));
    QCOMPARE(c.blockFormat().indent(), 2);
    QVERIFY(c.setIndentLevel(1));
    QCOMPARE(c.blockFormat().indent(), 1);
    QVERIFY(c.setIndentLevel(0));
    QCOMPARE(c.blockFormat().indent(), 0);

    c.insertText("one");
    c.insertParagraph();
    QCOMPARE(c.currentList(), list); // a new paragraph continues the list
    QCOMPARE(list->count(), 2);

    // Leaving moves the cursor to the paragraph behind the frame. From there a second call finds
    // no list and returns false.
    QVERIFY(c.leaveList());
    QVERIFY(!c.isInList());
    QCOMPARE(c.block(), doc.lastBlock());
    QVERIFY(!c.leaveList());
}

void TestTextCursor::nestedList()
{
    QTextDocument doc;
    TextCursor c(&doc);
    QTextList* outer = c.createList(QTextListFormat::ListDisc);
    c.insertText("outer");
    QTextList* inner = c.createList(QTextListFormat::ListSquare);
    QVERIFY(inner && inner != outer);
    // The nested list stores its depth in its own format and names its parent by object index. Its
    // item counts for the inner list alone, so `outer` still has one.
    QCOMPARE(inner->format().indent(), outer->format().indent() + 1);
    QCOMPARE(inner->format().intProperty(ParentListProperty), outer->objectIndex());
    QCOMPARE(outer->count(), 1);
    QCOMPARE(inner->count(), 1);
    QCOMPARE(frameKindAt(c.block()), int(ListFrame));
    // One undo step removes the nested list again.
    doc.undo();
    QCOMPARE(outer->count(), 1);
    // The outer frame remains: an empty paragraph before it, the item, and an empty paragraph
    // after it. Joined by line ends this gives "\nouter\n".
    QCOMPARE(doc.toPlainText(), QString("\nouter\n"));
}

void TestTextCursor::leaveFramelessList()
{
    QTextDocument doc;
    QTextCursor plain(&doc);
    plain.insertText("item");
    // A plain QTextCursor makes a list without the frame that TextCursor::createList() puts around
    // one, as a document from elsewhere might have.
    QTextList* list = plain.createList(QTextListFormat::ListDisc);
    TextCursor c(&doc);
    QVERIFY(c.isInList());
    QVERIFY(c.leaveList());
    QVERIFY(c.currentList() == nullptr);
    // With no frame there is no paragraph behind the list to move to, so leaveList() has to add
    // one and keep it out of the list. The item itself stays.
    QCOMPARE(doc.blockCount(), 2);
    QCOMPARE(list->count(), 1);
    QCOMPARE(c.block(), doc.lastBlock());
}

void TestTextCursor::codeBlocks()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertText("text");
    QVERIFY(!c.isInCode());
    QVERIFY(!c.indentCode());
    QTextFrame* frame = c.createCodeBlock();
    QVERIFY(frame);
    QCOMPARE(c.currentFrame(), frame);
    QCOMPARE(frame->frameFormat().intProperty(FrameKindProperty), int(CodeFrame));
    QCOMPARE(frame->frameFormat().background().color(), QColor(210, 210, 210));
    QCOMPARE(c.blockFormat().intProperty(StyleProperty), int(Code));
    QVERIFY(c.blockFormat().nonBreakableLines());
    QCOMPARE(doc.lastBlock().blockFormat().intProperty(StyleProperty), int(Paragraph));
    QCOMPARE(doc.begin().text(), QString("text"));

    // The line feed starts a new block, so the cursor is now in "b", and the next call indents
    // that line but not "a".
    c.insertText("a\nb");
    QVERIFY(c.isInCode());
    QVERIFY(c.indentCode());
    QCOMPARE(c.blockFormat().indent(), 1);
    QCOMPARE(c.block().previous().blockFormat().indent(), 0);
    // A selection over both lines indents both.
    c.setPosition(c.block().previous().position(), QTextCursor::KeepAnchor);
    QVERIFY(c.indentCode());
    QCOMPARE(c.block().blockFormat().indent(), 1);
    QCOMPARE(c.block().next().blockFormat().indent(), 2);
    // The levels 1 and 2 go to 0 and 1, then to 0 and 0. The third call has nothing left to take
    // away, but still returns true and does not go below 0.
    QVERIFY(c.unindentCode());
    QVERIFY(c.unindentCode());
    QVERIFY(c.unindentCode());
    QCOMPARE(c.block().blockFormat().indent(), 0);
    QCOMPARE(c.block().next().blockFormat().indent(), 0);
    // A selection reaching out of the code frame is not code.
    c.setPosition(0, QTextCursor::KeepAnchor);
    QVERIFY(!c.isInCode());
    QVERIFY(!c.unindentCode());
}

void TestTextCursor::stripWhitespace()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.setBold(true);
    c.insertText("  Bold\t text ");
    c.setParagraphStyle(Heading1);
    c.insertParagraph();
    c.insertUrl("http://a/", "link");
    c.insertImage(QImage(1, 1, QImage::Format_RGB32));
    c.createCodeBlock();
    c.insertText("code\n  line");
    // Works on the whole document, wherever the cursor is. Paragraph and frame borders count as
    // white space, so "link" and "code" stay apart by one space. The link's text remains as plain
    // words, and the image is dropped.
    c.stripWhitespace();
    QCOMPARE(doc.toPlainText(), QString("Bold text link code line"));
    QCOMPARE(doc.blockCount(), 1);
    QVERIFY(doc.rootFrame()->childFrames().isEmpty());
    QVERIFY(!formatAt(doc, 0).isAnchor());
    QVERIFY(formatAt(doc, 0).fontWeight() != QFont::Bold);
    QVERIFY(!doc.begin().blockFormat().hasProperty(StyleProperty));
    // A single undo has to bring back text, formats and frames together.
    doc.undo();
    QVERIFY(doc.toPlainText().startsWith("  Bold"));
}

void TestTextCursor::insertImage()
{
    QTextDocument doc;
    TextCursor c(&doc);
    const QImage img(4, 3, QImage::Format_ARGB32);
    c.insertImage(img);
    c.insertImage(img, 8, 6);
    // A size is stored when both sides are given. With a height of 0 it is left out, and the
    // format is like that of an image inserted without a size.
    c.insertImage(img, 8, 0);
    QCOMPARE(doc.toPlainText(), QString(3, QChar::ObjectReplacementCharacter));
    QCOMPARE(formatAt(doc, 0).objectType(), int(ImageObjectType));
    // The image is kept as it was given. A requested size such as 8 by 6 goes into a separate
    // property and does not scale the pixels.
    QCOMPARE(formatAt(doc, 0).property(ImageProperty).value<QImage>(), img);
    QVERIFY(!formatAt(doc, 0).hasProperty(ImageSizeProperty));
    QCOMPARE(formatAt(doc, 1).property(ImageSizeProperty).toSize(), QSize(8, 6));
    QVERIFY(!formatAt(doc, 2).hasProperty(ImageSizeProperty));
    QTextObjectInterface* handler = doc.documentLayout()->handlerForObject(ImageObjectType);
    // insertImage() itself has to register the drawing handler with the document's layout, since
    // nothing else in this test has done so up to here.
    QVERIFY(dynamic_cast<ImageGlyph*>(handler));
    ImageGlyph::install(&doc); // registered once
    QCOMPARE(doc.documentLayout()->handlerForObject(ImageObjectType), handler);
    QCOMPARE(doc.findChildren<ImageGlyph*>().size(), 1);
}

void TestTextCursor::insertUrl()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertUrl("  http://host.org/a/b/page.html ", QString());
    // The surrounding blanks are trimmed and, with no text given, a short form of the address is
    // shown. The full address remains in the anchor.
    QCOMPARE(doc.toPlainText(), QString("host.org/.../page.html"));
    const QTextCharFormat f = formatAt(doc, 0);
    QVERIFY(f.isAnchor());
    QCOMPARE(f.anchorHref(), QString("http://host.org/a/b/page.html"));
    QCOMPARE(f.underlineStyle(), QTextCharFormat::SingleUnderline);
    QCOMPARE(f.foreground().color(), QColor(Qt::blue));
    QVERIFY(!c.charFormat().isAnchor()); // typing continues unlinked
    c.insertText("x");
    QVERIFY(!formatAt(doc, doc.characterCount() - 2).isAnchor());
    // Dropping the anchor alone would not do: the link's blue would go on into the typed text.
    QVERIFY(!formatAt(doc, doc.characterCount() - 2).hasProperty(QTextFormat::ForegroundBrush));
}

void TestTextCursor::insertLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("shown");

    const QString obj(QChar::ObjectReplacementCharacter);
    QTest::newRow("text") << "T"
                          << ""
                          << ""
                          << "T";
    // A link without a character could be neither seen nor clicked, so a placeholder text is put
    // in.
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "<empty>";
    QTest::newRow("icon prefix text") << "T"
                                      << ":/i.png"
                                      << "#1" << obj + " #1 T";
    // An icon on its own gets a blank on each side, and both blanks belong to the link. In the
    // other rows a blank appears just between two parts that are present.
    QTest::newRow("icon only") << ""
                               << ":/i.png"
                               << ""
                               << " " + obj + " ";
    QTest::newRow("prefix only") << ""
                                 << ""
                                 << "#1"
                                 << "#1";
    QTest::newRow("prefix and text") << "T"
                                     << ""
                                     << "#1"
                                     << "#1 T";
}

void TestTextCursor::insertLink()
{
    QFETCH(QString, text);
    QFETCH(QString, icon);
    QFETCH(QString, prefix);
    QFETCH(QString, shown);
    QTextDocument doc;
    TextCursor c(&doc);
    // The data are raw bytes, not text. Given as a C string they end at the first zero byte, so
    // data that may contain one need a QByteArray with a length.
    c.insertLink("\x01\x02", text, icon, prefix);
    QCOMPARE(doc.toPlainText(), shown);
    QVariant id;
    int prefixChars = 0;
    for (int i = 0; i < shown.size(); i++) {
        const QTextCharFormat f = formatAt(doc, i);
        QVERIFY(f.isAnchor());
        QCOMPARE(f.property(LinkDataProperty).toByteArray(), QByteArray("\x01\x02"));
        QCOMPARE(f.background().color(), QColor(204, 255, 255));
        if (i == 0) id = f.property(LinkIdProperty);
        // The characters differ in weight and object type, so a shared id is what marks them as
        // one link. It is taken from the first character and has to be the same on the rest.
        QCOMPARE(f.property(LinkIdProperty), id);
        QVERIFY(id.toInt() >= 0 && id.toInt() <= 32767);
        const bool isIcon = shown.at(i) == QChar::ObjectReplacementCharacter;
        QCOMPARE(f.objectType(), isIcon ? int(LinkIconObjectType) : 0);
        if (isIcon) QCOMPARE(f.stringProperty(LinkIconProperty), icon);
        if (f.fontWeight() == QFont::Bold) prefixChars++;
    }
    // The blank between prefix and text is bold too: "#1 T" gives 2 + 1 = 3 bold characters, and
    // "#1" alone gives 2. The blank after the icon is not.
    QCOMPARE(prefixChars, prefix.isEmpty() ? 0 : prefix.size() + (text.isEmpty() ? 0 : 1));
    // The icon handler is registered when a link with an icon is inserted, so a document whose
    // links have none goes without it.
    QCOMPARE(dynamic_cast<LinkIcon*>(doc.documentLayout()->handlerForObject(LinkIconObjectType)) != nullptr,
             !icon.isEmpty());
    // Typing continues unlinked and unbold.
    QVERIFY(!c.charFormat().isAnchor());
    QVERIFY(c.charFormat().fontWeight() != QFont::Bold);
    QVERIFY(!c.charFormat().hasProperty(LinkDataProperty));
    QVERIFY(!c.charFormat().hasProperty(QTextFormat::BackgroundBrush));
}

void TestTextCursor::linkQueries()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertUrl("http://a.org/x%20y", "u");
    c.insertText(" ");
    // A binary link can also arrive as a URL whose scheme marks it and whose path holds the data
    // in Base64. The queries have to treat it as a link and decode the data, not report a URL.
    c.insertUrl("binlink:" + QByteArray("pay").toBase64(), "b");
    c.insertText(" ");
    c.insertLink("data", "d");
    // Characters are u0, blank 1, b2, blank 3, d4. The queries look at the character before the
    // cursor, so positions 1, 3 and 5 test the three links and 2 tests the first blank.
    c.setPosition(1);
    QVERIFY(c.isUrl() && !c.isLink());
    // The address comes back in its encoded form: %20 is not turned into a blank.
    QCOMPARE(c.getUrl(), QByteArray("http://a.org/x%20y"));
    c.setPosition(3);
    QVERIFY(!c.isUrl() && c.isLink());
    QCOMPARE(c.getLink(), QByteArray("pay"));
    c.setPosition(5);
    QVERIFY(!c.isUrl() && c.isLink());
    QCOMPARE(c.getLink(), QByteArray("data"));
    c.setPosition(2);
    QVERIFY(!c.isUrl() && !c.isLink());
}

void TestTextCursor::urlDisplayText_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    QTest::newRow("deep path") << "http://h/a/b/page.html"
                               << "h/.../page.html";
    QTest::newRow("empty path") << "http://h"
                                << "h/";
    QTest::newRow("file") << "file:///home/u/docs/report.pdf"
                          << "report.pdf";
    // The scheme is recognised whatever its case, since QUrl turns it into lower case.
    QTest::newRow("FILE scheme") << "FILE:///x/y.txt"
                                 << "y.txt";
    // A path ending in a slash has no file name to show, so the whole path is used in place of an
    // empty text.
    QTest::newRow("folder") << "file:///home/u/docs/"
                            << "/home/u/docs/";
    // What decodes to control characters or separators would split or change the link's text.
    QTest::newRow("line break and zero") << "http://h/a/b%0Ac%00d%0De"
                                         << "h/.../bcde";
    // The characters are removed, not replaced by blanks: x, tab, y, U+0085 and z become "xyz".
    // The dots appear here although the path has a single part.
    QTest::newRow("tab and C1 control") << "http://h/x%09y%C2%85z"
                                        << "h/.../xyz";
    QTest::newRow("paragraph separator and object mark") << "http://h/p%E2%80%A9q%EF%BF%BCr"
                                                         << "h/.../pqr";
}

void TestTextCursor::urlDisplayText()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    QCOMPARE(Txt::urlDisplayText(QUrl(url)), text);
}

// Creates the application object before the tests run. Fonts and text layout need one.
QTEST_MAIN(TestTextCursor)
#include "tst_textcursor.moc"
