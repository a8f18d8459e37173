// The bml rich-text stream: golden bytes of the writer, round trips over representative
// documents, the reader's behaviour on hand-made streams, every reader error, and robustness
// against random and truncated input.

#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Txt/ImageGlyph.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/Styles.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextInStream.h>
#include <Txt/TextOutStream.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextStream>
#include <QTextTable>
#include <QtTest>

#include <functional>

using namespace Txt;
using Stream::DataCell;
using Stream::DataReader;
using Stream::DataWriter;
using Stream::NameTag;

namespace {

// ---- the stream vocabulary, encoded by hand -------------------------------------------------

QByteArray tag4(const char* t)
{
    // A tag takes exactly four bytes in the stream. Shorter names are filled with zeros, so "ver"
    // becomes 76 65 72 00, and a longer one would be cut. Two names that agree in their first four
    // bytes would therefore give the same tag.
    QByteArray b(t);
    b.resize(4, '\0');
    return b;
}
// Opens a frame: two fixed bytes, then the tag. The length 2 is passed explicitly so that the
// count does not hang on a terminating zero.
QByteArray begin(const char* t)
{
    return QByteArray("\x6e\x74", 2) + tag4(t);
}
// The end of a frame carries no name, so it closes whichever frame was opened last. Helpers that
// call begin() must therefore balance it themselves, except where a test wants a broken stream.
QByteArray end()
{
    return QByteArray("\x70", 1);
}
// Writes just the name of a slot. The value is the cell appended after it, as in slot("w") +
// u16(7). Cells without a slot() in front are unnamed slots, the form used for the flags and text
// of a "frag".
QByteArray slot(const char* t)
{
    return QByteArray("\x75", 1) + tag4(t);
}
// A C-string or string class cell: symbol, var32 length (all lengths here are below 128), bytes, 0.
QByteArray zeroTerminated(char symbol, const QByteArray& bytes)
{
    // The length counts the closing zero, so the text itself may have at most 126 bytes. From 128
    // on, the variable-length number would no longer be this single byte. Example: ascii("0.1")
    // gives 2c 04 30 2e 31 00.
    Q_ASSERT(bytes.size() + 1 < 128);
    QByteArray b;
    b.append(symbol);
    b.append(char(bytes.size() + 1));
    b.append(bytes);
    b.append('\0');
    return b;
}
QByteArray utf8(const QString& s)
{
    return zeroTerminated(0x29, s.toUtf8());
}
QByteArray ascii(const QByteArray& s)
{
    return zeroTerminated(0x2c, s);
}
QByteArray url(const QByteArray& s)
{
    return zeroTerminated(0x16, s);
}
// Unlike the text cells, a blob has no closing zero and its length is the bare byte count, so
// blob("\x01\x02") gives 3c 02 01 02. A literal passed here ends at its first zero byte, because
// it is converted from a C string.
QByteArray blob(const QByteArray& s)
{
    Q_ASSERT(s.size() < 128);
    return QByteArray(1, 0x3c) + char(s.size()) + s;
}
QByteArray u8(quint8 v)
{
    return QByteArray(1, 0x0e) + char(v);
}
QByteArray u16(quint16 v)
{
    // The high byte goes first: u16(7) gives 12 00 07.
    return QByteArray(1, 0x12) + char(v >> 8) + char(v & 0xff);
}
// Leaves the "rtxt" frame open, so that stream() can close it and the error and random tests can
// put arbitrary bytes behind a valid start.
QByteArray header()
{
    return begin("rtxt") + slot("ver") + ascii("0.1");
}
// With flags 0 the format cell is left out altogether, as the writer does for plain text. When
// present it stands before the text it applies to.
QByteArray frag(const QString& text, quint8 flags = 0)
{
    return begin("frag") + (flags ? u8(flags) : QByteArray()) + utf8(text) + end();
}
// The name is a parameter because headings have the same shape as a paragraph and differ just in
// the tag ("h1", "h2", "h6"). It also lets a test build a paragraph with an unknown tag.
QByteArray par(const QByteArray& content = QByteArray(), const char* name = "par")
{
    return begin(name) + content + end();
}
QByteArray stream(const QByteArray& paragraphs)
{
    return header() + paragraphs + end();
}

// ---- documents ------------------------------------------------------------------------------

QByteArray bmlOf(const QTextDocument& doc)
{
    return TextOutStream::toBml(&doc);
}

// Payloads of the test renderer are "icon|prefix|text"; it re-creates the link from them, as
// the outline layer does from the item a payload names.
class TestRenderer : public LinkRendererInterface
{
public:
    // The payload is recorded before it is checked, so calls also lists the refused ones. Anything
    // but three parts is refused: "|P|" splits into "", "P" and "" and is accepted, while the
    // single byte 05 gives one part and returns false, which sends the reader on to linkToUrl().
    bool renderLink(TextCursor& cursor, const QByteArray& payload) override
    {
        calls.append(payload);
        const QList<QByteArray> parts = payload.split('|');
        if (parts.size() != 3) return false;
        cursor.insertLink(payload, QString::fromUtf8(parts[2]), QString::fromUtf8(parts[0]),
                          QString::fromUtf8(parts[1]));
        return true;
    }
    // Hex keeps any payload printable within a URL: the byte 05 becomes "oid:05", the href that
    // binlinkUrlIsBinaryLink() expects.
    QString linkToUrl(const QByteArray& payload) override { return QLatin1String("oid:") + payload.toHex(); }
    QList<QByteArray> calls;
};

// Runs one read with a new TextInStream. With the defaults it is a fresh read at the start of doc,
// without a renderer. On success error is overwritten too, with the reader's empty message, so
// callers may reuse the same string.
bool readInto(QTextDocument& doc, const QByteArray& bml, QString* error = nullptr,
              LinkRendererInterface* renderer = nullptr, bool insert = false, TextCursor* at = nullptr)
{
    DataReader in(bml);
    TextInStream reader(nullptr, renderer);
    TextCursor cur(&doc);
    // A reference, not a copy: when the caller passes its own cursor, the read moves that cursor,
    // and pasteContinuesParagraph() checks where it ends up.
    TextCursor& c = at ? *at : cur;
    const bool ok = reader.readFrom(in, c, insert);
    if (error) *error = reader.getError();
    return ok;
}

QImage testImage(int w, int h, QColor color)
{
    // A new QImage has uninitialised pixels. Filling it gives two images of the same size and
    // colour equal contents, which the "images" row needs.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    return img;
}

using Builder = std::function<void(QTextDocument&)>;

} // namespace

// Lets QTest columns and QFETCH carry a Builder. The macro specialises a Qt template and so has to
// stand at global scope, behind the end of the unnamed namespace.
Q_DECLARE_METATYPE(Builder)

class TestTextStream : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
    // is not a test: it runs before the slot of the same name without the suffix, which is then
    // called once for each row of the table.
    void emptyDocumentGolden();
    void golden_data();
    void golden();
    void nullDocumentWritesNothing();
    void roundTrip_data();
    void roundTrip();
    void zeroCharactersAreLeftOut();
    void damagedStreamsStayStable_data();
    void damagedStreamsStayStable();
    void tableIsDropped();
    void codeBlockIsOneSlot();
    void emptyStreamChangesNothing();
    void freshReadHasNoLeadingParagraph();
    void pasteContinuesParagraph();
    void listLevelsRiseOneStep();
    void headingsReadBack();
    void imageSizeAfterImageIgnored();
    void pictureCellIsAccepted();
    void binlinkUrlIsBinaryLink();
    void binaryLinkWithoutRenderer();
    void paragraphAfterCodeLeavesCode();
    void nonAsciiHrefStoredEncoded();
    void namedAnchorIsPlainText();
    void toHtmlTranslates();
    void readerErrors_data();
    void readerErrors();
    void indentOutsideListFrame();
    void textBeforeFailureStays();
    void hasRichContent_data();
    void hasRichContent();
    void truncatedStreams();
    void randomStreams();
    void compressedStreamMakesBoundedDocument();
};

// The bytes are spelled out here instead of being built by the helpers. This ties header() to a
// literal, so that a mistake shared by the helpers and the other expected values would show up.
void TestTextStream::emptyDocumentGolden()
{
    QTextDocument doc;
    const QByteArray expected = QByteArray::fromHex("6E7472747874"
                                                    "7576657200"
                                                    "2C04302E3100"
                                                    "6E7470617200"
                                                    "70"
                                                    "70");
    // 17 bytes of header, 7 for an empty "par" (6 to open, 1 to close) and 1 to close "rtxt". An
    // empty QTextDocument still has one block, hence the one paragraph.
    QCOMPARE(expected.size(), 25);
    QCOMPARE(bmlOf(doc), expected);
    QVERIFY(bmlOf(doc).startsWith(header()));
    // 6 bytes open the frame, 5 name the slot and 6 hold the version cell.
    QCOMPARE(header().size(), 17);
}

// Each row pairs a function that fills a document with the exact stream expected for it. These
// rows pin down the format itself; the round trips further down would not notice if writer and
// reader changed together.
void TestTextStream::golden_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << Builder([](QTextDocument& d) { TextCursor(&d).insertText("ab"); })
                           << stream(par(frag("ab")));
    QTest::newRow("two paragraphs") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText("a");
        c.insertParagraph();
        c.insertText("b");
    }) << stream(par(frag("a")) + par(frag("b")));
    // The format cell belongs to a single fragment: "x" carries Bold and "y" has no format cell at
    // all, which means plain.
    QTest::newRow("bold then plain") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.setBold(true);
        c.insertText("x");
        c.setBold(false);
        c.insertText("y");
    }) << stream(par(frag("x", Bold) + frag("y")));
    QTest::newRow("italic fixed") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.setItalic(true);
        c.setFixed(true);
        c.insertText("i");
    }) << stream(par(frag("i", Italic | Fixed)));
    QTest::newRow("url link") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText("see ");
        c.insertUrl("http://example.org/x", "here");
    })
                              << stream(par(frag("see ") + begin("anch") + slot("url") + url("http://example.org/x") +
                                            slot("text") + utf8("here") + end()));
    // The payload is opaque bytes and goes into a blob under "link", where a web address goes into
    // a url cell under "url".
    QTest::newRow("binary link") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertLink("\x01\x02", "item");
    }) << stream(par(begin("anch") + slot("link") + blob("\x01\x02") + slot("text") + utf8("item") + end()));
    // The test sets no bold or italic itself. setParagraphStyle() gives the text the character
    // format of Heading2, and the writer puts that out as fragment flags besides the "h2" tag.
    QTest::newRow("heading") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText("T");
        c.setParagraphStyle(Heading2);
    }) << stream(par(frag("T", Bold | Italic), "h2"));
    // The list sits in a text frame, and Qt keeps a block before and after a frame, hence the
    // empty "par" on both sides. The style byte is Qt's enum value negated: ListDecimal is -4 and
    // is written as 4.
    QTest::newRow("list") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.createList(QTextListFormat::ListDecimal);
        c.insertText("one");
    }) << stream(par() + begin("lst") + slot("ls") + u8(4) + slot("il") + u8(0) + frag("one") + end() + par());
    // The two blocks of the code frame are joined into one text cell in which every line, the last
    // one too, ends with CR LF. The empty paragraphs around it are the blocks Qt keeps beside a
    // frame.
    QTest::newRow("code") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.createCodeBlock();
        c.insertText("a\nb");
    }) << stream(par() + begin("code") + utf8("a\r\nb\r\n") + end() + par());
    QTest::newRow("image with size") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertImage(QImage(), 4, 3); // a null image is an Image cell without bytes
    }) << stream(par(begin("img") + slot("w") + u16(4) + slot("h") + u16(3) + QByteArray("\x40\x00", 2) + end()));
}

void TestTextStream::golden()
{
    QFETCH(Builder, build);
    QFETCH(QByteArray, expected);
    QTextDocument doc;
    build(doc);
    // Hex with spaces makes a mismatch readable in the test log, where raw bytes would be hard to
    // compare.
    QCOMPARE(bmlOf(doc).toHex(' '), expected.toHex(' '));
}

void TestTextStream::nullDocumentWritesNothing()
{
    DataWriter out;
    TextOutStream::writeTo(out, nullptr);
    // Not even a header is written, so the result is the empty stream that the reader accepts
    // without changing its document.
    QVERIFY(out.getStream().isEmpty());
}

// The second column tells roundTrip() whether to read with a TestRenderer. The row with binary
// links needs it, since their icon, prefix and text are rebuilt from the payload.
void TestTextStream::roundTrip_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<bool>("renderer");

    QTest::newRow("empty") << Builder([](QTextDocument&) {}) << false;
    // Covers two- and three-byte UTF-8 characters and an empty paragraph: the two paragraph breaks
    // in a row leave one between "second line" and "after empty", and it must survive as an empty
    // "par".
    QTest::newRow("plain") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText("Hello wörld \u00e9\u4e2d");
        c.insertParagraph(true);
        c.insertText("second line");
        c.insertParagraph();
        c.insertParagraph();
        c.insertText("after empty");
    }) << false;
    // Superscript and subscript never occur together, because Qt keeps both in the one vertical
    // alignment value of a character format. That is why there are two nearly full combinations
    // instead of one complete set.
    const struct
    {
        const char* name;
        quint8 flags;
    } flagCases[] = {{"italic", Italic},
                     {"bold", Bold},
                     {"underline", Underline},
                     {"strike", Strike},
                     {"super", Superscript},
                     {"sub", Subscript},
                     {"fixed", Fixed},
                     {"bold italic", Bold | Italic},
                     {"all but sub", Italic | Bold | Underline | Strike | Superscript | Fixed},
                     {"all but super", Italic | Bold | Underline | Strike | Subscript | Fixed}};
    for (const auto& fc : flagCases) {
        // The flags are copied and captured by value. The builder runs later, from roundTrip(),
        // when this function and its table are gone, so a reference would dangle.
        const quint8 flags = fc.flags;
        QTest::newRow(fc.name) << Builder([flags](QTextDocument& d) {
            TextCursor c(&d);
            // Plain text on both sides of the formatted run shows that the format starts and stops
            // at the right characters.
            c.insertText("a");
            c.setItalic(flags & Italic);
            c.setBold(flags & Bold);
            c.setUnderline(flags & Underline);
            c.setStrikeOut(flags & Strike);
            if (flags & Superscript) c.setSuper(true);
            if (flags & Subscript) c.setSub(true);
            c.setFixed(flags & Fixed);
            c.insertText("formatted");
            c.setItalic(false);
            c.setBold(false);
            c.setUnderline(false);
            c.setStrikeOut(false);
            c.setSuper(false);
            c.setSub(false);
            c.setFixed(false);
            c.insertText("z");
        }) << false;
    }
    // Covers a null text, a given text and an empty text. The escaped query %C3%A4 must come back
    // as it was, not decoded or escaped a second time.
    QTest::newRow("url links") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertUrl("http://example.org/a/b/page.html", QString());
        c.insertText(" and ");
        c.insertUrl("https://example.org/q?x=%C3%A4", "query");
        c.insertParagraph();
        c.insertUrl("file:///tmp/some/file.txt", "");
    }) << false;
    // The arguments after the payload are text, icon and prefix, while the payload holds icon,
    // prefix and text. The two must agree: the renderer rebuilds the link from the payload alone,
    // and a difference would make the second stream unequal to the first.
    QTest::newRow("binary links") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText("see ");
        c.insertLink(":/icons/item.png|#12|Title", "Title", ":/icons/item.png", "#12");
        c.insertText(" or ");
        c.insertLink("|P|", "", "", "P");
        c.insertText(" or ");
        c.insertLink("icon||", "", "icon", "");
        c.insertText(" or ");
        c.insertLink("||text", "text", "", "");
    }) << true;
    QTest::newRow("images") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText("x");
        c.insertImage(testImage(3, 2, Qt::red));
        c.insertImage(testImage(5, 4, Qt::green), 10, 8);
        // Because Qt merges neighbours of equal format, two characters stand in one fragment here.
        // An image lost on the way would shorten the plain text, which roundTrip() compares.
        c.insertImage(testImage(5, 4, Qt::green), 10, 8); // an equal neighbour shares the fragment
        c.insertText("y");
    }) << false;
    // The levels go 0, 1, 2, 0. They rise by one step at a time, as the reader allows no larger
    // rise, but fall by two at once.
    QTest::newRow("list levels") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText("before");
        c.createList(QTextListFormat::ListSquare);
        c.insertText("one");
        c.insertParagraph();
        c.setIndentLevel(1);
        c.insertText("two");
        c.insertParagraph();
        c.setIndentLevel(2);
        c.insertText("three");
        c.insertParagraph();
        c.setIndentLevel(0);
        c.insertText("four");
        c.leaveList();
        c.insertText("after");
    }) << false;
    QTest::newRow("list styles") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.createList(QTextListFormat::ListUpperAlpha);
        c.setBold(true);
        c.insertText("A");
    }) << false;
    QTest::newRow("code blocks") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText("intro");
        c.createCodeBlock();
        c.insertText("int main()\n{\n    return 0;\n}");
        c.indentCode();
        // The cursor c is still inside the code frame. A second cursor at the end of the document
        // stands in the block behind the frame, so "outro" becomes ordinary text.
        QTextCursor after(&d);
        after.movePosition(QTextCursor::End);
        TextCursor a(after);
        a.insertText("outro");
        a.createCodeBlock();
        a.insertText("x\n"); // an empty last line is kept, not grown
    }) << false;
    QTest::newRow("headings") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        // Counts through the heading styles as numbers, so Heading1 to Heading6 have to stay
        // consecutive and ascending.
        for (int level = Heading1; level <= Heading6; level++) {
            c.insertText(QString("Heading %1").arg(level));
            c.setParagraphStyle(level);
            c.insertParagraph();
            c.insertText("text");
            c.insertParagraph();
        }
    }) << false;
    QTest::newRow("mixed") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.setBold(true);
        c.insertText("Bold ");
        c.setBold(false);
        c.insertUrl("http://x.org/", "x");
        c.insertImage(testImage(2, 2, Qt::blue), 2, 2);
        c.createList(QTextListFormat::ListDisc);
        c.insertText("item");
        c.leaveList();
        c.insertText("tail");
    }) << false;
}

// Builds a document, writes it, reads it into a second one and writes that again. The two streams
// must be equal byte for byte.
void TestTextStream::roundTrip()
{
    QFETCH(Builder, build);
    QFETCH(bool, renderer);
    TestRenderer render;
    QTextDocument doc;
    build(doc);
    const QByteArray bml1 = bmlOf(doc);
    QTextDocument doc2;
    QString error;
    QVERIFY2(readInto(doc2, bml1, &error, renderer ? &render : nullptr), qPrintable(error));
    QVERIFY(error.isEmpty());
    const QByteArray bml2 = bmlOf(doc2);
    QCOMPARE(bml2.toHex(' '), bml1.toHex(' '));
    // Equal streams alone would not show something that the writer drops each time, so the text
    // and the number of blocks are compared with the original document as well.
    QCOMPARE(doc2.toPlainText(), doc.toPlainText());
    QCOMPARE(doc2.blockCount(), doc.blockCount());

    // The HTML translation accepts every stream the reader accepts.
    QString html;
    QTextStream out(&html);
    DataReader in(bml1);
    QVERIFY2(TextOutStream::toHtml(in, out, true), qPrintable(html));
    out.flush();
    QVERIFY(!html.contains("ERROR"));
    // Output is demanded just where the document has visible text; the "empty" row may translate
    // to nothing.
    if (!doc.toPlainText().trimmed().isEmpty()) QVERIFY(!html.isEmpty());
}

void TestTextStream::zeroCharactersAreLeftOut()
{
    // A U+0000 cannot be stored in a text cell; it must not cut off the text after it, in a
    // plain run or in the shown text of a link.
    QTextDocument doc;
    TextCursor c(&doc);
    // Text cells end with a zero byte, so a zero within the text would look like the end of the
    // cell. The writer drops the character: "before", U+0000, "after " is read back as
    // "beforeafter ".
    c.insertText(QString("before") + QChar(0) + "after ");
    c.insertUrl("http://example.org/x", QString("li") + QChar(0) + "nk");
    c.insertText(" end");
    const QByteArray bml1 = bmlOf(doc);
    QTextDocument doc2;
    QString error;
    QVERIFY2(readInto(doc2, bml1, &error, nullptr), qPrintable(error));
    QCOMPARE(doc2.toPlainText(), QString("beforeafter link end"));
    QCOMPARE(bmlOf(doc2).toHex(' '), bml1.toHex(' '));
}

// These streams come from files because the damage cannot be produced through TextCursor. Each has
// to be readable; what is tested is that saving it again and again does not change it further.
void TestTextStream::damagedStreamsStayStable_data()
{
    QTest::addColumn<QString>("file");
    // A link address that is no parsable URL must not be escaped once more on every save.
    QTest::newRow("unparsable link address") << "data/bml-url-unparsable.bml";
    // A link shown by its address, where the address decodes to a U+0000.
    QTest::newRow("zero in a link's shown text") << "data/bml-link-text-zero.bml";
    // A link shown by its address, where the address decodes to line breaks and zeros.
    QTest::newRow("line breaks in a link's shown text") << "data/bml-link-text-controls.bml";
    // A list item with two indent levels.
    QTest::newRow("list item with two levels") << "data/bml-list-two-levels.bml";
}

void TestTextStream::damagedStreamsStayStable()
{
    QFETCH(QString, file);
    // Finds the file relative to the test's sources or build, whatever directory the test is
    // started from.
    QFile f(QFINDTESTDATA(file));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray input = f.readAll();
    QTextDocument doc1;
    QString error;
    QVERIFY2(readInto(doc1, input, &error, nullptr), qPrintable(error));
    // The input itself is not compared with bml1, since the first write may put the damaged parts
    // in order. From bml1 on, reading and writing must give the same bytes.
    const QByteArray bml1 = bmlOf(doc1);
    QTextDocument doc2;
    QVERIFY2(readInto(doc2, bml1, &error, nullptr), qPrintable(error));
    // Nothing is lost but the U+0000 characters, which a text cell cannot hold.
    QCOMPARE(doc2.toPlainText(), doc1.toPlainText().remove(QChar(0)));
    QCOMPARE(bmlOf(doc2).toHex(' '), bml1.toHex(' '));
}

// The writer skips a table with its contents, but the blocks on both sides of it stay. The result
// must equal that of a document with just the two paragraphs "a" and "b".
void TestTextStream::tableIsDropped()
{
    QTextDocument withTable;
    {
        TextCursor c(&withTable);
        c.insertText("a");
        QTextTable* t = c.insertTable(2, 2);
        t->cellAt(0, 0).firstCursorPosition().insertText("cell");
        // Moves out of the table into the block that Qt keeps behind it, so that "b" is not part
        // of a cell.
        c.movePosition(QTextCursor::End);
        c.insertText("b");
    }
    QTextDocument without;
    {
        TextCursor c(&without);
        c.insertText("a");
        c.insertParagraph();
        c.insertText("b");
    }
    QCOMPARE(bmlOf(withTable), bmlOf(without));
    QVERIFY(!bmlOf(withTable).contains("cell"));
}

void TestTextStream::codeBlockIsOneSlot()
{
    QTextDocument doc;
    QVERIFY(readInto(doc, stream(par() + begin("code") + utf8("first\r\nsecond\r\n") + end() + par(frag("x")))));
    int codeLines = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // The kind of a frame is a custom property of its format. A frame without it, such as the
        // root frame, gives 0 here.
        const bool inCode = QTextCursor(b).currentFrame()->frameFormat().intProperty(FrameKindProperty) == CodeFrame;
        if (inCode) {
            codeLines++;
            QCOMPARE(b.blockFormat().intProperty(StyleProperty), int(Code));
        }
    }
    // The final CR LF ends the second line and does not begin a third, so the cell makes two
    // blocks. The leading line break in the plain text below comes from the empty first paragraph.
    QCOMPARE(codeLines, 2);
    QCOMPARE(doc.toPlainText(), QString("\nfirst\nsecond\nx"));
    // Read and written again it is the same stream: no empty line is added.
    QCOMPARE(bmlOf(doc), stream(par() + begin("code") + utf8("first\r\nsecond\r\n") + end() + par(frag("x"))));
}

// No bytes at all count as success. Even a read that is not a paste leaves the existing text in
// place, and the message from before is cleared.
void TestTextStream::emptyStreamChangesNothing()
{
    QTextDocument doc;
    TextCursor(&doc).insertText("keep");
    QString error = "x";
    QVERIFY(readInto(doc, QByteArray(), &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(doc.toPlainText(), QString("keep"));
    QCOMPARE(doc.blockCount(), 1);
}

void TestTextStream::freshReadHasNoLeadingParagraph()
{
    QTextDocument doc;
    QVERIFY(readInto(doc, stream(par(frag("a")) + par(frag("b", Bold)))));
    // The first "par" fills the block that a new document already has. If it opened one of its
    // own, there would be three blocks, the first of them empty.
    QCOMPARE(doc.blockCount(), 2);
    QCOMPARE(doc.begin().text(), QString("a"));
    QCOMPARE(doc.begin().next().text(), QString("b"));
    QTextCursor c(doc.begin().next());
    // charFormat() describes the character before the cursor, so the cursor steps behind the "b"
    // first.
    c.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
}

void TestTextStream::pasteContinuesParagraph()
{
    QTextDocument doc;
    TextCursor c(&doc);
    c.insertText("xy");
    c.setPosition(1);
    // With insert set, the first pasted paragraph goes on in the current block and the second one
    // splits it. "xy" with the cursor at 1 becomes "xa" and "by": the rest of the old line ends up
    // behind the last pasted text.
    QVERIFY(readInto(doc, stream(par(frag("a")) + par(frag("b"))), nullptr, nullptr, true, &c));
    QCOMPARE(doc.blockCount(), 2);
    QCOMPARE(doc.begin().text(), QString("xa"));
    QCOMPARE(doc.begin().next().text(), QString("by"));
    // Positions: x is 0, a is 1, the paragraph break is 2 and b is 3, so the place behind "b" is
    // 4. The "y" follows the cursor.
    QCOMPARE(c.position(), 4); // behind the pasted "b"
}

void TestTextStream::listLevelsRiseOneStep()
{
    // Several "il" slots in one item: the last one counts, from where the item began.
    auto item = [](const QList<int>& levels, const char* text) {
        // Makes one "lst" frame, which is one item, with style 1 (ListDisc) and an "il" slot for
        // each given level.
        QByteArray b = begin("lst") + slot("ls") + u8(1);
        for (int level : levels)
            b += slot("il") + u8(level);
        return b + frag(text) + end();
    };
    QTextDocument doc;
    QVERIFY(readInto(doc, stream(item({0}, "a") + item({2}, "b") + item({1}, "c") + item({4, 64}, "d") +
                                 item({1, 0}, "e") + par(frag("after")))));
    QList<int> levels;
    QTextList* list = nullptr;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.textList()) {
            levels << b.blockFormat().indent();
            // Although each item has its own frame in the stream, the reader must collect
            // neighbouring items into a single QTextList.
            if (list) QCOMPARE(b.textList(), list);
            list = b.textList();
        }
    }
    // An item rises at most one level above the one before it: b asks for 2 after 0 and gets 1, d
    // asks for 64 after 1 and gets 2. If each "il" raised the level in turn, d would end at 3.
    // Falling is not limited, and e takes its last value, 0.
    QCOMPARE(levels, QList<int>({0, 1, 1, 2, 0}));
    // Guards the checks below: without any list block the loop would have compared nothing and
    // left the pointer null.
    QVERIFY(list);
    // What is written reads back as it was.
    const QByteArray written = bmlOf(doc);
    QTextDocument again;
    QVERIFY(readInto(again, written));
    QCOMPARE(bmlOf(again).toHex(' '), written.toHex(' '));
    QCOMPARE(list->format().style(), QTextListFormat::ListDisc);
    QCOMPARE(doc.lastBlock().text(), QString("after"));
    // The paragraph behind the items must be placed in the root frame, not go on inside the list
    // frame.
    QCOMPARE(QTextCursor(doc.lastBlock()).currentFrame(), doc.rootFrame());
}

void TestTextStream::headingsReadBack()
{
    QTextDocument doc;
    QVERIFY(readInto(doc, stream(par(frag("H", Bold), "h1") + par(frag("p")) + par(frag("h"), "h6"))));
    QCOMPARE(doc.blockCount(), 3);
    QCOMPARE(doc.begin().blockFormat().intProperty(StyleProperty), int(Heading1));
    // The style is set for each paragraph. Without that, the block after a heading would take over
    // its style when the new block is split off.
    QCOMPARE(doc.begin().next().blockFormat().intProperty(StyleProperty), int(Paragraph));
    QCOMPARE(doc.lastBlock().blockFormat().intProperty(StyleProperty), int(Heading6));
}

void TestTextStream::imageSizeAfterImageIgnored()
{
    DataCell img;
    img.setImage(testImage(3, 3, Qt::red));
    // The image cell is produced by DataCell, as the hand-written helpers have no encoder for
    // image data.
    const QByteArray imgCell = img.writeCell();
    // The reader applies a size when it meets the image cell, so "w" and "h" count just when they
    // come first. Behind the image they are accepted without an error and have no effect.
    for (bool sizeFirst : {true, false}) {
        const QByteArray size = slot("w") + u16(7) + slot("h") + u16(5);
        QTextDocument doc;
        QVERIFY(readInto(doc, stream(par(begin("img") + (sizeFirst ? size + imgCell : imgCell + size) + end()))));
        QTextCursor c(doc.begin());
        c.movePosition(QTextCursor::NextCharacter);
        const QTextCharFormat f = c.charFormat();
        QCOMPARE(f.objectType(), int(ImageObjectType));
        // The given size of 7 by 5 is stored beside the image, which keeps its own 3 by 3 pixels.
        QCOMPARE(f.property(ImageProperty).value<QImage>().size(), QSize(3, 3));
        QCOMPARE(f.hasProperty(ImageSizeProperty), sizeFirst);
        if (sizeFirst) QCOMPARE(f.property(ImageSizeProperty).toSize(), QSize(7, 5));
        // The reader registers the glyph once the read is done, so the image is drawn.
        QVERIFY(dynamic_cast<ImageGlyph*>(doc.documentLayout()->handlerForObject(ImageObjectType)) != nullptr);
    }
}

void TestTextStream::pictureCellIsAccepted()
{
    QPicture pic;
    {
        // The painter lives in its own block so that its destructor ends the painting. Until then
        // the picture's recording is not complete.
        QPainter p(&pic);
        p.drawLine(0, 0, 10, 10);
    }
    QTextDocument doc;
    TextCursor(&doc).insertImage(QVariant::fromValue(pic), 10, 10);
    const QByteArray bml = bmlOf(doc);
    QTextDocument doc2;
    QString error;
    QVERIFY2(readInto(doc2, bml, &error), qPrintable(error));
    QTextCursor c(doc2.begin());
    c.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(c.charFormat().objectType(), int(ImageObjectType));
    // The picture must come back as a QPicture and not be turned into a bitmap on the way.
    QCOMPARE(c.charFormat().property(ImageProperty).metaType(), QMetaType::fromType<QPicture>());
    QCOMPARE(bmlOf(doc2), bml);

    // The HTML translation takes the same stream; the picture goes out drawn as a PNG.
    QString html;
    QTextStream out(&html);
    DataReader in(bml);
    QVERIFY(TextOutStream::toHtml(in, out, true));
    out.flush();
    const QString prefix = "<img width=10 height=10 alt=\"<embedded image>\" src=\"data:image/png;base64,";
    QVERIFY2(html.contains(prefix), qPrintable(html));
    // The base64 text runs from behind the prefix to the next quote, a character that cannot occur
    // in base64. The check before it makes sure the prefix was found, so that at is a real
    // position.
    const int at = int(html.indexOf(prefix)) + int(prefix.size());
    const QByteArray png = QByteArray::fromBase64(html.mid(at, html.indexOf('"', at) - at).toLatin1());
    QImage drawn;
    QVERIFY(drawn.loadFromData(png, "PNG"));
    QVERIFY(!drawn.isNull());
}

// A binary link may also come as a url cell with the scheme "binlink:" and the payload in base64.
// The reader must decode it and pass it to the renderer like a payload from a "link" slot.
void TestTextStream::binlinkUrlIsBinaryLink()
{
    TestRenderer render;
    QTextDocument doc;
    const QByteArray payload = "ic|#1|Target";
    const QByteArray href = "binlink:" + payload.toBase64();
    QVERIFY(readInto(doc, stream(par(begin("anch") + slot("url") + url(href) + slot("text") + utf8("T") + end())),
                     nullptr, &render));
    QCOMPARE(render.calls, QList<QByteArray>({payload}));
    TextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    QVERIFY(c.isLink());
    QCOMPARE(c.getLink(), payload);
    // The shown text comes from the payload: the prefix, a space and the text. The "T" from the
    // stream is not used when the renderer accepts the link. The icon stands in front, hence the
    // comparison of the end alone.
    QVERIFY(doc.toPlainText().endsWith("#1 Target"));

    // A renderer that does not render gets a URL anchor with its own href for the payload.
    QTextDocument doc2;
    // The payload 05 does not split into three parts, so renderLink() returns false. The reader
    // then falls back to linkToUrl() and shows the text from the stream.
    QVERIFY(readInto(doc2, stream(par(begin("anch") + slot("link") + blob("\x05") + slot("text") + utf8("T") + end())),
                     nullptr, &render));
    TextCursor c2(&doc2);
    c2.movePosition(QTextCursor::End);
    QVERIFY(c2.isUrl());
    QCOMPARE(c2.charFormat().anchorHref(), QString("oid:05"));
    QCOMPARE(doc2.toPlainText(), QString("T"));
}

void TestTextStream::binaryLinkWithoutRenderer()
{
    // Without a renderer the link is kept in its "binlink:" form.
    QTextDocument doc;
    const QByteArray bml =
        stream(par(begin("anch") + slot("link") + blob("\x01\x02\x03") + slot("text") + utf8("Name") + end()));
    QVERIFY(readInto(doc, bml));
    TextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    // The anchor still counts as a binary link and not as a web address, and getLink() gives the
    // decoded payload. So a document read without a renderer loses nothing when it is saved.
    QVERIFY(c.isLink());
    QCOMPARE(c.getLink(), QByteArray("\x01\x02\x03"));
    QCOMPARE(doc.toPlainText(), QString("Name"));
    // Written again, it reads back as the same link.
    QTextDocument doc2;
    QVERIFY(readInto(doc2, bmlOf(doc)));
    TextCursor c2(&doc2);
    c2.movePosition(QTextCursor::End);
    QCOMPARE(c2.getLink(), QByteArray("\x01\x02\x03"));
    QCOMPARE(bmlOf(doc2), bmlOf(doc));
}

void TestTextStream::paragraphAfterCodeLeavesCode()
{
    QTextDocument doc;
    QVERIFY(readInto(doc,
                     stream(par(frag("a")) + begin("code") + utf8("c\r\n") + end() + par(frag("b")) + par(frag("d")))));
    QStringList root, code;
    // Sorts the blocks by frame: the conditional picks which of the two lists receives the text.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        (QTextCursor(b).currentFrame() == doc.rootFrame() ? root : code) << b.text();
    QCOMPARE(code, QStringList({"c"}));
    // "b" uses the block that Qt keeps behind the code frame. An additional paragraph would show
    // up as an empty string between "a" and "b".
    QCOMPARE(root, QStringList({"a", "b", "d"}));
    QCOMPARE(doc.lastBlock().blockFormat().intProperty(StyleProperty), int(Paragraph));
}

void TestTextStream::nonAsciiHrefStoredEncoded()
{
    // A URL with a non-ASCII host and path is stored in its encoded form and reads back as the
    // same URL, shown decoded.
    QTextDocument doc;
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QString::fromUtf8("http://b\u00fccher.de/\u00e4"));
    QTextCursor c(&doc);
    c.insertText("Go ");
    c.insertText(QString::fromUtf8("B\u00fccher"), link);
    // The empty format ends the link. Without it the text would be inserted with the cursor's
    // current format, which is still that of the anchor.
    c.insertText(" now", QTextCharFormat());
    const QByteArray bml = bmlOf(doc);
    // In the url cell the host is in its ASCII form and the path is percent-encoded, while the
    // shown text stays in UTF-8.
    QCOMPARE(bml, stream(par(frag("Go ") + begin("anch") + slot("url") + url("http://xn--bcher-kva.de/%C3%A4") +
                             slot("text") + utf8(QString::fromUtf8("B\u00fccher")) + end() + frag(" now"))));
    QTextDocument back;
    QVERIFY(readInto(back, bml));
    TextCursor r(&back);
    // "Go " takes three characters, so position 4 is behind the first letter of the link.
    r.setPosition(4);
    QVERIFY(r.isUrl());
    const QUrl href(r.charFormat().anchorHref());
    QCOMPARE(href, QUrl(QString::fromUtf8("http://b\u00fccher.de/\u00e4")));
    QCOMPARE(urlDisplayText(href), QString::fromUtf8("b\u00fccher.de/.../\u00e4"));
    QCOMPARE(back.toPlainText(), QString::fromUtf8("Go B\u00fccher now"));
    QCOMPARE(bmlOf(back), bml);

    // A non-ASCII href that is no URL at all is still refused.
    QTextDocument bad;
    QTextCharFormat raw;
    raw.setAnchor(true);
    // Square brackets in a host may hold just an IP literal, so QUrl cannot parse this address and
    // there is no encoded form to store.
    raw.setAnchorHref(QString::fromUtf8("http://[\u00e4]/"));
    QTextCursor(&bad).insertText("x", raw);
    // The writer reports this by an exception, unlike the reader, which returns false and keeps a
    // message. Code that saves a document has to be ready for it.
    QVERIFY_THROWS_EXCEPTION(Stream::StreamException, bmlOf(bad));
}

void TestTextStream::namedAnchorIsPlainText()
{
    // An anchor without href is a link target, not a link: its text is written as plain text.
    QTextDocument doc;
    QTextCharFormat target;
    target.setAnchor(true);
    // The format has the anchor flag and a name but no href. A test for the flag alone would take
    // it for a link.
    target.setAnchorNames({"x"});
    QTextCursor c(&doc);
    c.insertText("Heading", target);
    QCOMPARE(bmlOf(doc), stream(par(frag("Heading"))));
    QVERIFY(!TextOutStream::hasRichContent(&doc));
    QTextDocument back;
    QVERIFY(readInto(back, bmlOf(doc)));
    QTextCursor r(&back);
    r.setPosition(1);
    // The name is not stored. What is read back must have neither the anchor flag nor the
    // underline of a link.
    QVERIFY(!r.charFormat().isAnchor());
    QVERIFY(!r.charFormat().fontUnderline());
}

void TestTextStream::toHtmlTranslates()
{
    QString html;
    {
        QTextStream out(&html);
        DataReader in(stream(par(frag("a", Bold))));
        QVERIFY(TextOutStream::toHtml(in, out, true));
    }
    QVERIFY2(html.contains("<strong>a</strong>"), qPrintable(html));
    QString bad;
    {
        QTextStream out(&bad);
        // "list" is not the tag of a list, which is "lst". The translation returns false and
        // writes the reader's message into the HTML text itself.
        DataReader in(stream(begin("list") + utf8("x") + end()));
        QVERIFY(!TextOutStream::toHtml(in, out, true));
    }
    QVERIFY2(bad.contains("ERROR: expecting frame 'par' or 'lst'"), qPrintable(bad));
}

// Each row holds a faulty stream and the exact message for it. Many rows break off right behind
// the fault, because the reader stops there and never gets to the missing ends.
void TestTextStream::readerErrors_data()
{
    QTest::addColumn<QByteArray>("bml");
    QTest::addColumn<QString>("message");

    DataCell i32;
    i32.setInt32(5);
    DataCell ver02;
    ver02.setAscii("0.2");
    DataCell verUtf8;
    // The same characters as a valid version, but in a string cell instead of an ASCII one: the
    // type of the cell is checked along with its content.
    verUtf8.setString("0.1");
    // Like header() but without the version value, so that the rows can supply a wrong one.
    const QByteArray rtxt = begin("rtxt") + slot("ver");

    QTest::newRow("no frame first") << utf8("x") << "expecting frame 'rtxt'";
    QTest::newRow("other top frame") << begin("txt") + end() << "invalid frame type";
    QTest::newRow("no version slot") << begin("rtxt") + par() + end() << "expecting slot 'ver'";
    QTest::newRow("version slot name") << begin("rtxt") + slot("vers") + ascii("0.1") << "invalid slot";
    QTest::newRow("version 0.2") << rtxt + ver02.writeCell() << "invalid stream version";
    QTest::newRow("version as utf8") << rtxt + verUtf8.writeCell() << "invalid stream version";
    QTest::newRow("unknown paragraph frame") << stream(par(frag("a"), "para")) << "expecting frame 'par' or 'lst'";
    QTest::newRow("slot at top") << stream(utf8("a")) << "expecting frame";
    QTest::newRow("unknown content frame")
        << stream(par(begin("frog") + end())) << "expecting frame 'frag', 'img' or 'anch'";
    QTest::newRow("slot in par") << stream(par(utf8("a"))) << "invalid token";
    QTest::newRow("frame in img") << stream(par(begin("img") + begin("frag") + end() + end())) << "invalid token";
    QTest::newRow("frame in anch") << stream(par(begin("anch") + begin("frag") + end() + end())) << "invalid token";
    QTest::newRow("frame in code") << stream(begin("code") + begin("frag") + end() + end()) << "invalid token";
    QTest::newRow("unknown list slot") << stream(begin("lst") + slot("lx") + u8(1) + end())
                                       << "expecting slot 'il' or 'ls'";
    // Read as a negated Qt value, 7 would be ListLowerRoman, which the reader does not take.
    QTest::newRow("list style 7") << stream(begin("lst") + slot("ls") + u8(7) + end()) << "unknown list style";
    QTest::newRow("named frag slot") << stream(par(begin("frag") + slot("t") + utf8("a") + end()))
                                     << "expecting 'frag' slots or end";
    QTest::newRow("frame in frag") << stream(par(begin("frag") + begin("frag") + end() + end()))
                                   << "expecting 'frag' slots or end";
    // An unnamed cell in a "frag" is told apart by its type: a byte is the format and a string is
    // the text. A 32-bit integer is neither.
    QTest::newRow("int in frag") << stream(par(begin("frag") + i32.writeCell() + end()))
                                 << "expecting format or text slot";
    QTest::newRow("unknown img slot") << stream(par(begin("img") + slot("d") + u16(1) + end())) << "invalid slot";
    QTest::newRow("text in img") << stream(par(begin("img") + utf8("x") + end())) << "invalid slot";
    QTest::newRow("unknown anch slot") << stream(par(begin("anch") + slot("href") + url("http://a/") + end()))
                                       << "invalid slot";
    QTest::newRow("unknown symbol") << header() + QByteArray(1, 33) << "invalid type";
}

void TestTextStream::readerErrors()
{
    QFETCH(QByteArray, bml);
    QFETCH(QString, message);
    QTextDocument doc;
    QString error;
    QVERIFY(!readInto(doc, bml, &error));
    QCOMPARE(error, message);

    // A later success clears the message.
    DataReader ok(stream(par(frag("a"))));
    // The same reader object first fails and then succeeds, to show that the message describes the
    // latest read and is not carried over.
    TextInStream reader;
    TextCursor c(&doc);
    DataReader bad(bml);
    QVERIFY(!reader.readFrom(bad, c));
    QCOMPARE(reader.getError(), message);
    // Reads in paste mode, since a failed read may have left something in the document.
    QVERIFY(reader.readFrom(ok, c, true));
    QCOMPARE(reader.getError(), QString());
}

void TestTextStream::indentOutsideListFrame()
{
    // A list without list frame (as HTML import makes them): a pasted list item continues it, but
    // its indentation level cannot be set.
    QTextDocument doc;
    QTextCursor plain(&doc);
    plain.insertText("item");
    // Qt's own createList() makes the block a list item in the root frame, without the list frame
    // that TextCursor::createList() sets up.
    plain.createList(QTextListFormat::ListDisc);
    TextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    QString error;
    QVERIFY(!readInto(doc, stream(begin("lst") + slot("il") + u8(1) + end()), &error, nullptr, true, &c));
    QCOMPARE(error, QString("invalid indentation level"));
    // The new item was added before its level was refused, and it is not taken back.
    QCOMPARE(doc.blockCount(), 2);
    QCOMPARE(doc.lastBlock().textList(), doc.begin().textList());
}

// A failed read is not rolled back: what came before the fault stays in the document. A caller
// that wants all or nothing has to read into a separate document first.
void TestTextStream::textBeforeFailureStays()
{
    QTextDocument doc;
    QString error;
    QVERIFY(!readInto(doc, stream(par(frag("kept")) + par(utf8("bad"))), &error));
    QCOMPARE(error, QString("invalid token"));
    QVERIFY(doc.toPlainText().contains("kept"));
}

void TestTextStream::hasRichContent_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<bool>("rich");

    QTest::newRow("empty") << Builder([](QTextDocument&) {}) << false;
    QTest::newRow("plain text") << Builder([](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("a\nb");
    }) << false;
    // The limit is the weight of Bold; a lighter one such as DemiBold does not count as
    // formatting.
    QTest::newRow("demibold is not bold") << Builder([](QTextDocument& d) {
        QTextCharFormat f;
        f.setFontWeight(QFont::DemiBold);
        QTextCursor(&d).insertText("a", f);
    }) << false;
    // An ordinary table does not count as rich content, which fits the writer leaving tables out.
    QTest::newRow("table without kind") << Builder([](QTextDocument& d) { QTextCursor(&d).insertTable(1, 1); })
                                        << false;
    // Plain text comes first, so a check that looked at the first fragment alone would miss the
    // formatted "b". The parameter is a plain function pointer, so the lambdas passed to it may
    // not capture anything.
    auto formatted = [](void (*apply)(QTextCharFormat&)) {
        return Builder([apply](QTextDocument& d) {
            QTextCharFormat f;
            apply(f);
            QTextCursor c(&d);
            c.insertText("a");
            c.insertText("b", f);
        });
    };
    QTest::newRow("italic") << formatted([](QTextCharFormat& f) { f.setFontItalic(true); }) << true;
    QTest::newRow("bold") << formatted([](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); }) << true;
    QTest::newRow("underline") << formatted([](QTextCharFormat& f) { f.setFontUnderline(true); }) << true;
    QTest::newRow("strike") << formatted([](QTextCharFormat& f) { f.setFontStrikeOut(true); }) << true;
    QTest::newRow("fixed") << formatted([](QTextCharFormat& f) { f.setFontFixedPitch(true); }) << true;
    QTest::newRow("super") << formatted([](QTextCharFormat& f) {
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    }) << true;
    QTest::newRow("sub") << formatted([](QTextCharFormat& f) {
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    }) << true;
    QTest::newRow("anchor") << formatted([](QTextCharFormat& f) {
        f.setAnchor(true);
        f.setAnchorHref("http://a/");
    }) << true;
    // The link property is enough by itself, without the anchor flag.
    QTest::newRow("link data") << formatted([](QTextCharFormat& f) { f.setProperty(LinkDataProperty, "x"); }) << true;
    QTest::newRow("image") << formatted([](QTextCharFormat& f) {
        f.setProperty(ImageProperty, QImage(1, 1, QImage::Format_RGB32));
    }) << true;
    // An explicit paragraph style counts even when it is the standard one, whereas the same text
    // without the property is plain.
    QTest::newRow("standard style") << Builder([](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText("a");
        c.setParagraphStyle(Paragraph);
    }) << true;
    QTest::newRow("code frame") << Builder([](QTextDocument& d) { TextCursor(&d).createCodeBlock(); }) << true;
}

void TestTextStream::hasRichContent()
{
    QFETCH(Builder, build);
    QFETCH(bool, rich);
    QTextDocument doc;
    build(doc);
    QCOMPARE(TextOutStream::hasRichContent(&doc), rich);
    QVERIFY(!TextOutStream::hasRichContent(nullptr));
}

// A sample with bold and plain text, both kinds of link, an image, a list item and a code block.
// The truncation and mutation tests start from it, so an element added here is covered by both.
static QByteArray richStream()
{
    TestRenderer render;
    QTextDocument doc;
    TextCursor c(&doc);
    c.setBold(true);
    c.insertText("Bold");
    c.setBold(false);
    c.insertUrl("http://x.org/", "x");
    // The payload must agree with the text, icon and prefix passed here, because
    // truncatedStreams() reads the link back through TestRenderer and expects the same bytes.
    c.insertLink("i|p|t", "t", "i", "p");
    c.insertImage(testImage(2, 2, Qt::blue), 2, 2);
    c.createList(QTextListFormat::ListDisc);
    c.insertText("item");
    c.leaveList();
    c.createCodeBlock();
    c.insertText("code\nmore");
    return TextOutStream::toBml(&doc);
}

namespace {

// What any stream must give: the reader either fails with a message, or builds a document that
// writes a valid stream, one that reads back to the same stream. The HTML translation follows the
// same grammar: it fails exactly where the reader fails, with the same message, except for an
// indentation level, which only a document can refuse.
void checkOutcome(const QByteArray& bml, LinkRendererInterface* renderer, bool insert)
{
    QTextDocument doc;
    QString error;
    const bool ok = readInto(doc, bml, &error, renderer, insert);
    // Success and the message must agree: there is no failure without a message and no message
    // after a success.
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        const QByteArray written = TextOutStream::toBml(&doc);
        QTextDocument again;
        QString error2;
        // Reads with the same renderer as before, since binary links would otherwise come back in
        // another form. It is a fresh read even if the first one was a paste.
        QVERIFY2(readInto(again, written, &error2, renderer), qPrintable(error2));
        QCOMPARE(TextOutStream::toBml(&again).toHex(), written.toHex());
    }
    QString html;
    QTextStream out(&html);
    DataReader in(bml);
    const bool htmlOk = TextOutStream::toHtml(in, out, true);
    out.flush();
    QCOMPARE(htmlOk, !html.contains("ERROR: "));
    // When the translation fails, the reader must have failed as well, and with the same message.
    // In the opposite case, where just the reader failed, the one permitted reason is the
    // indentation level.
    if (!htmlOk) {
        QVERIFY(!ok);
        QVERIFY2(html.contains("ERROR: " + error), qPrintable(html + " / " + error));
    } else if (!ok) {
        QCOMPARE(error, QString("invalid indentation level"));
    }
}

} // namespace

void TestTextStream::truncatedStreams()
{
    const QByteArray bml = richStream();
    // Makes sure that there is something to cut, so the loop below cannot pass on an almost empty
    // stream.
    QVERIFY(bml.size() > 100);
    TestRenderer render;
    // Both ends are included: 0 bytes is the empty stream, and bml.size() is the whole one.
    for (int n = 0; n <= bml.size(); n++) {
        // A stream cut inside an element ends early: the data reader reports it as the end of data.
        checkOutcome(bml.left(n), &render, false);
        // A failing QCOMPARE leaves just the helper it stands in, so the caller has to ask for the
        // failure, stop and name the length.
        if (QTest::currentTestFailed()) QFAIL(qPrintable(QString("cut after %1 bytes").arg(n)));
    }
    QTextDocument full;
    QString error;
    QVERIFY2(readInto(full, bml, &error, &render), qPrintable(error));
    QCOMPARE(TextOutStream::toBml(&full), bml);
}

void TestTextStream::randomStreams()
{
    // A fixed seed gives the same streams on every run, so a failing round can be repeated.
    QRandomGenerator rng(4711);
    const QByteArray good = richStream();
    TestRenderer render;
    int failures = 0;
    for (int round = 0; round < 1500; round++) {
        QByteArray bml;
        switch (round % 3) {
        case 0: // random bytes behind a valid header
            bml = header();
            for (int i = 0, n = rng.bounded(80); i < n; i++)
                bml.append(char(rng.bounded(256)));
            break;
        case 1: // a valid stream with a few bytes changed
            bml = good;
            // At most three bytes change: the same place may be hit twice, or a byte replaced by
            // an equal one.
            for (int i = 0; i < 3; i++)
                bml[rng.bounded(bml.size())] = char(rng.bounded(256));
            break;
        default: // well-formed elements in random order
            bml = header();
            for (int i = 0, n = rng.bounded(30); i < n; i++) {
                // The elements are valid one by one, but their order and nesting are random, which
                // gets further into the reader than random bytes do. The last piece carries the
                // payload 00 01, so a payload with a zero byte occurs as well.
                static const QByteArray pieces[] = {begin("par"),       begin("lst"),  begin("code"), begin("frag"),
                                                    begin("img"),       begin("anch"), begin("h3"),   end(),
                                                    utf8("t"),          u8(3),         u16(2),        slot("il"),
                                                    slot("ls"),         slot("w"),     slot("url"),   slot("text"),
                                                    url("binlink:AAE=")};
                bml.append(pieces[rng.bounded(int(sizeof(pieces) / sizeof(pieces[0])))]);
            }
        }
        QTextDocument doc;
        QString error;
        // This first read, without a renderer, just counts the failures. checkOutcome() then reads
        // the bytes again into a document of its own.
        if (!readInto(doc, bml, &error)) failures++;
        // Odd rounds use the renderer and every fourth round pastes. As neither 2 nor 4 shares a
        // factor with 3, each kind of stream meets all of these settings. Pasting falls on even
        // rounds and so happens without a renderer.
        checkOutcome(bml, (round & 1) ? &render : nullptr, round % 4 == 0);
        if (QTest::currentTestFailed()) QFAIL(qPrintable("round " + QString::number(round) + ": " + bml.toHex()));
    }
    // The table exercises both outcomes.
    QVERIFY(failures > 100);
    QVERIFY(failures < 1400);
}

void TestTextStream::compressedStreamMakesBoundedDocument()
{
    // About 1 MB of stream whose compressed text cells claim a gigabyte of text: the read stops at
    // the reader's character limit instead of building the whole text.
    QCOMPARE(TextInStream().maxChars(), TextInStream::DefaultMaxChars);
    // 4096 cells of 262144 characters make 2^30 characters. The one compressed cell is built once
    // and repeated, so the test itself does not need that memory.
    const int cellChars = 256 * 1024;
    const int cells = 4096;
    DataCell text;
    text.setString(QString(cellChars, QLatin1Char('a')));
    const QByteArray packed = text.writeCell(false, true);
    QByteArray cellsBytes;
    for (int i = 0; i < cells; i++)
        cellsBytes += packed;
    const QByteArray bml = stream(par(begin("frag") + cellsBytes + end()));
    // Confirms that the cells really are compressed; otherwise the test would just show that a
    // large stream makes a large document.
    QVERIFY2(bml.size() < 2 * 1024 * 1024, qPrintable(QString::number(bml.size())));

    const qint64 limit = 1024 * 1024;
    QTextDocument doc;
    DataReader in(bml);
    TextInStream reader;
    reader.setMaxChars(limit);
    TextCursor cur(&doc);
    QVERIFY(!reader.readFrom(in, cur));
    QCOMPARE(reader.getError(), QString("document too large"));
    QVERIFY(doc.characterCount() <= limit);
    // The limit equals four cells. The paragraph and three cells take 1 + 786432 = 786433
    // characters, and a fourth cell would reach 1048577, one too many. The document must hold more
    // than 786430, so the reader may not give up a whole cell too early.
    QVERIFY(doc.characterCount() > limit - cellChars - 2);

    // A smaller limit is obeyed in the same way; a stream within it reads whole.
    QTextDocument small;
    DataReader in2(stream(par(frag("abc")) + par(frag("defg"))));
    TextInStream limited;
    // "abc" and "defg" take (1 + 3) + (1 + 4) = 9 and just fit. With "defgh" the sum is 10, and
    // the read further down fails.
    limited.setMaxChars(9); // one per paragraph and one per character
    TextCursor c2(&small);
    QVERIFY(limited.readFrom(in2, c2));
    QCOMPARE(small.toPlainText(), QString("abc\ndefg"));
    DataReader in3(stream(par(frag("abc")) + par(frag("defgh"))));
    QTextDocument small2;
    TextCursor c3(&small2);
    QVERIFY(!limited.readFrom(in3, c3));
    QCOMPARE(limited.getError(), QString("document too large"));
}

// Provides main() with an application object, which fonts and document layouts need. The moc file
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestTextStream)
#include "tst_textstream.moc"
