// The HTML node tree and the HTML import with its embedded images and binary links.

#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/ImageGlyph.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextHtmlImporter.h>
#include <Txt/TextHtmlParser.h>
#include <Txt/TextInStream.h>
#include <Txt/TextOutStream.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QtTest>
#include <functional>

#include <limits>

using namespace Txt;

namespace {

class TestRenderer : public LinkRendererInterface
{
public:
    bool renderLink(TextCursor& cursor, const QByteArray& payload) override
    {
        // Noted before the decision, so a test can count the links that were refused as well as
        // those that were rendered.
        d_payloads.append(payload);
        if (!d_render) return false;
        cursor.insertText(QStringLiteral("[R]"));
        return true;
    }
    // The hex form lets a test read the payload back from the href: the bytes 01 02 fe become
    // "#0102fe".
    QString linkToUrl(const QByteArray& payload) override { return QLatin1String("#") + payload.toHex(); }

    // Refusing is the default; insertAtCursorIsOneUndoStep() relies on it to keep the link text
    // "l" instead of "[R]".
    bool d_render = false;
    QList<QByteArray> d_payloads;
};

// Width and height differ and one pixel off the diagonal has its own colour, so swapped axes or
// shifted rows make a comparison with the original fail.
QImage testImage()
{
    QImage image(5, 4, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 250));
    image.setPixelColor(1, 2, QColor(255, 0, 0));
    return image;
}

// PNG keeps the pixels exactly, so an image sent through this URL can be compared for equality
// after the import.
QString dataUrl(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QLatin1String("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

struct Frag
{
    QString text;
    QTextCharFormat format;
};

// Walks the blocks in document order and copies out each run of equal format. Empty blocks add
// nothing, and "a<b>b</b>" gives two entries.
QList<Frag> fragments(const QTextDocument& doc)
{
    QList<Frag> res;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            res.append({it.fragment().text(), it.fragment().charFormat()});
    return res;
}

// One entry per object: equal objects next to each other share one fragment.
QList<Frag> objects(const QTextDocument& doc)
{
    QList<Frag> res;
    // A fragment counts only if it consists wholly of object characters; it is then split into one
    // entry per character, all with the format of that fragment.
    for (const Frag& f : fragments(doc))
        if (!f.text.isEmpty() && f.text == QString(f.text.size(), QChar::ObjectReplacementCharacter))
            for (int i = 0; i < f.text.size(); i++)
                res.append({QString(QChar::ObjectReplacementCharacter), f.format});
    return res;
}

// Imports into the caller's document, so the formats can be examined afterwards, and returns the
// plain text for a check in one line. Without a renderer the importer is handed null, the case
// binaryLinkWithoutRenderer() is about.
QString importToFragment(QTextDocument& doc, const QString& html, LinkRendererInterface* renderer = nullptr)
{
    TextHtmlImporter importer(&doc, html, TextHtmlImporter::ImportToFragment);
    importer.setLinkRenderer(renderer);
    importer.import();
    return doc.toPlainText();
}

} // namespace

// The parser tests look at the node tree alone; the others import into a document and check its
// text, formats or what the writers make of it. A slot ending in _data fills the table of rows for
// the slot of the same name, which runs once per row.
class TestHtmlImport : public QObject
{
    Q_OBJECT
private slots:
    void parserTree();
    void parserAttributesAndRepair();
    void parserWhiteSpace();
    void parserEmptyAndColours();
    void parserSourceRange();
    void parserDeepNesting();
    void limitNesting_data();
    void limitNesting();

    void fragmentMarkers_data();
    void fragmentMarkers();
    void dataImageRoundTrip();
    void dataImageEdgeCases();
    void binaryLinkFallback();
    void binaryLinkRendered();
    void binaryLinkWithoutRenderer();
    void listsReadBackWithoutFrames();
    void fixedTextRoundTrip();
    void strikeAndUnderlineTags_data();
    void strikeAndUnderlineTags();
    void insertAtCursorIsOneUndoStep();
    void importToDocument();
    void importIsNotLaidOut();
    void stallReproducer();
    void deepNestingImports();
    void realDocumentFaults_data();
    void realDocumentFaults();
};

// Nodes are numbered in source order behind the implied html, head and body (0 to 2), so p is 3, b
// is 4, the text run is 5 and i is 6. Text straight after an opening tag is held by the element
// itself; text after a closed child gets a text run node of its own.
void TestHtmlImport::parserTree()
{
    TextHtmlParser p;
    p.parse("<p>Hello <b>bold</b> tail <i>it</i></p>");
    QCOMPARE(p.count(), 7);
    QCOMPARE(p.at(0).id, int(TextHtmlParser::Html_html));
    QCOMPARE(p.at(0).parent, -1);
    QCOMPARE(p.at(1).id, int(TextHtmlParser::Html_head));
    QCOMPARE(p.at(2).id, int(TextHtmlParser::Html_body));
    QCOMPARE(p.at(0).children, QList<int>({1, 2}));
    const int para = 3;
    QCOMPARE(p.at(para).id, int(TextHtmlParser::Html_p));
    QCOMPARE(p.at(para).tag, QString("p"));
    QCOMPARE(p.at(para).parent, 2);
    // Depth counts the steps from the root: html, body, p gives 2, and the i inside the paragraph
    // gives 3.
    QCOMPARE(p.at(para).depth, 2);
    QCOMPARE(p.at(para).text, QString("Hello "));
    QCOMPARE(p.at(para).children, QList<int>({4, 5, 6}));
    QCOMPARE(p.at(4).id, int(TextHtmlParser::Html_b));
    QCOMPARE(p.at(4).text, QString("bold"));
    QVERIFY(p.at(5).isTextRun());
    QCOMPARE(p.at(5).text, QString(" tail "));
    QCOMPARE(p.at(5).parent, para);
    QVERIFY(p.at(5).children.isEmpty());
    QCOMPARE(p.at(6).id, int(TextHtmlParser::Html_i));
    QCOMPARE(p.at(6).text, QString("it"));
    QCOMPARE(p.at(6).depth, 3);
}

// Covers what the parser evens out: tag and attribute names become lower case, entities are
// decoded in text and in values, an open li ends at the next li, and an unknown tag stays in the
// tree under its own name.
void TestHtmlImport::parserAttributesAndRepair()
{
    TextHtmlParser p;
    p.parse("<html><head><title>The &amp; title</title></head><body>"
            "<A HREF=\"x?a=1&amp;b=2\" Name=n1>A&lt;B</A><ul><li>one<li>two</ul><foo>x</foo>");
    const int title = p.findElement(TextHtmlParser::Html_title);
    // Index 0 is the root, so an element found below it must have a greater index.
    QVERIFY(title > 0);
    QCOMPARE(p.at(title).text, QString("The & title"));
    const int a = p.findElement(TextHtmlParser::Html_a);
    QVERIFY(a > 0);
    QCOMPARE(p.at(a).tag, QString("a"));
    QCOMPARE(p.at(a).attributes.size(), 2);
    QCOMPARE(p.at(a).attributes.at(0).first, QString("href"));
    QCOMPARE(p.attribute(a, "href"), QString("x?a=1&b=2"));
    QCOMPARE(p.attribute(a, "name"), QString("n1"));
    // A missing attribute gives a null string, not just an empty one; hasAttribute() must agree
    // with that.
    QVERIFY(p.attribute(a, "title").isNull());
    QVERIFY(!p.hasAttribute(a, "title"));
    QCOMPARE(p.at(a).text, QString("A<B"));
    const int ul = p.findElement(TextHtmlParser::Html_ul);
    QCOMPARE(p.at(ul).children.size(), 2);
    QCOMPARE(p.at(p.at(ul).children.at(0)).text, QString("one"));
    QCOMPARE(p.at(p.at(ul).children.at(1)).text, QString("two"));
    // The two li nodes follow ul directly and hold their own text, so they take ul + 1 and ul + 2,
    // and foo comes next.
    const int foo = ul + 3;
    QCOMPARE(p.at(foo).id, int(TextHtmlParser::Html_unknown));
    QCOMPARE(p.at(foo).tag, QString("foo"));
    QCOMPARE(p.at(foo).text, QString("x"));
    QCOMPARE(TextHtmlParser::elementId("TABLE"), int(TextHtmlParser::Html_table));
    QCOMPARE(TextHtmlParser::tagName(TextHtmlParser::Html_h3), QString("h3"));
    QCOMPARE(TextHtmlParser::elementId("blink"), int(TextHtmlParser::Html_unknown));
}

// White space between block elements vanishes, runs inside text shrink to one blank, and pre keeps
// its text as written apart from the line end right after the opening tag.
void TestHtmlImport::parserWhiteSpace()
{
    TextHtmlParser p;
    p.parse("<ul>\n  <li>  a \n b </li>\n</ul>\n<p><b>x</b> <i>y</i>\n</p><pre>\nl1\n  l2</pre>");
    const int ul = p.findElement(TextHtmlParser::Html_ul);
    // The line ends and the indentation around li must leave neither text on the list nor extra
    // child nodes.
    QCOMPARE(p.at(ul).text, QString());
    QCOMPARE(p.at(ul).children.size(), 1);
    QCOMPARE(p.at(ul + 1).text, QString(" a b "));
    const int para = p.findElement(TextHtmlParser::Html_p);
    QCOMPARE(p.at(para).children.size(), 3); // b, the blank between, i; the trailing line end is gone
    // This blank parts two words, so it has to survive as a text run although it consists of white
    // space alone.
    QVERIFY(p.at(p.at(para).children.at(1)).isTextRun());
    QCOMPARE(p.at(p.at(para).children.at(1)).text, QString(" "));
    const int pre = p.findElement(TextHtmlParser::Html_pre);
    QCOMPARE(p.at(pre).text, QString("l1\n  l2"));
}

// One parser object is used three times; each parse() has to replace the tree of the one before.
void TestHtmlImport::parserEmptyAndColours()
{
    TextHtmlParser p;
    p.parse(" \n ");
    QVERIFY(p.isEmpty());
    p.parse("x");
    // Bare text needs no element of its own: the tree is just html, head and body, and body holds
    // the "x".
    QCOMPARE(p.count(), 3);
    QCOMPARE(p.at(2).text, QString("x"));
    // Has to be announced before the parse that prints it; QtTest also fails the test if the
    // message never comes. The unknown name stays readable as the attribute's raw value.
    QTest::ignoreMessage(QtDebugMsg, "TextHtmlParser::applyAttributes: Unknown color name 'nocolour'");
    p.parse("<font color=\"nocolour\">a</font><font color=\"#ff0000\">b</font><font color=red>c</font>");
    QCOMPARE(p.attribute(p.findElement(TextHtmlParser::Html_font), "color"), QString("nocolour"));
}

// Source ranges count bytes of the UTF-8 form, not characters. The umlaut is one character but two
// bytes, so the anchor begins at byte 6 (3 + 2 + 1), where counting characters would give 5.
void TestHtmlImport::parserSourceRange()
{
    const QString html = QString::fromUtf8("<p>\xc3\xa4 <a href=\"binlink:AQ==\">t<b>u</b></a> <i>open</p>rest");
    TextHtmlParser p;
    p.parse(html);
    const QByteArray utf8 = html.toUtf8();
    const int a = p.findElement(TextHtmlParser::Html_a);
    const auto& node = p.at(a);
    QCOMPARE(utf8.mid(node.sourceBegin, node.sourceEnd - node.sourceBegin),
             QByteArray("<a href=\"binlink:AQ==\">t<b>u</b></a>"));
    const int i = p.findElement(TextHtmlParser::Html_i);
    // An element that is never closed ends where the closing tag of its parent begins, so "</p>"
    // is not part of the range.
    QCOMPARE(utf8.mid(p.at(i).sourceBegin, p.at(i).sourceEnd - p.at(i).sourceBegin), QByteArray("<i>open"));
    QCOMPARE(p.at(p.findElement(TextHtmlParser::Html_html)).sourceBegin, -1); // implied
}

// Each row pairs the pasted HTML with the part that extractFragment() must return. The start
// marker stays in that part, the end marker does not.
void TestHtmlImport::fragmentMarkers_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("part");
    QTest::newRow("no markers") << "<p>a</p>"
                                << "<p>a</p>";
    QTest::newRow("both") << "<body>x<!--StartFragment-->mid<!--EndFragment-->y</body>"
                          << "<!--StartFragment-->mid";
    QTest::newRow("no end") << "x<!--StartFragment-->mid y"
                            << "<!--StartFragment-->mid y";
    // An end marker in front of the start marker is passed over; the part then runs to the end of
    // the text.
    QTest::newRow("end first") << "x<!--EndFragment-->a<!--StartFragment-->b"
                               << "<!--StartFragment-->b";
    // The qrichtext meta tag is carried over in front of the fragment although it stands outside
    // the markers, while the "x" after it is dropped.
    QTest::newRow("qrichtext") << "<meta name=\"qrichtext\" content=\"1\" />x<!--StartFragment-->m<!--EndFragment-->"
                               << "<meta name=\"qrichtext\" content=\"1\" /><!--StartFragment-->m";
}

// Checks the cut itself and then that importing the whole HTML gives the same text as importing
// the cut part, which shows that the importer applies the same cut.
void TestHtmlImport::fragmentMarkers()
{
    QFETCH(QString, html);
    QFETCH(QString, part);
    QCOMPARE(TextHtmlImporter::extractFragment(html), part);
    QTextDocument doc;
    QTextDocument expected;
    importToFragment(doc, html);
    importToFragment(expected, part);
    QCOMPARE(doc.toPlainText(), expected.toPlainText());
    // Comparing two imports would also pass if both were empty, so the rows with "mid" are checked
    // against fixed text as well. The row without an end marker is the one that keeps " y".
    if (html.contains("mid"))
        QCOMPARE(doc.toPlainText().trimmed(), part.contains(" y") ? QString("mid y") : QString("mid"));
}

// An embedded image becomes an object of type ImageObjectType that holds the decoded QImage, not
// one of Qt's own image formats, which refer to an image by name.
void TestHtmlImport::dataImageRoundTrip()
{
    const QImage image = testImage();
    const QString html = QString("<p>a<img width=20 height=10 src=\"%1\">b</p>").arg(dataUrl(image));
    QTextDocument doc;
    QCOMPARE(importToFragment(doc, html), QString("a") + QChar::ObjectReplacementCharacter + "b");
    const QList<Frag> objs = objects(doc);
    QCOMPARE(objs.size(), 1);
    const QTextCharFormat f = objs.first().format;
    QCOMPARE(f.objectType(), int(ImageObjectType));
    QVERIFY(!f.isImageFormat());
    QVERIFY(!f.hasProperty(QTextFormat::ImageName));
    // The width and height attributes give the display size, kept apart from the pixels: the image
    // stored below is still 5 by 4.
    QCOMPARE(f.property(ImageSizeProperty).toSize(), QSize(20, 10));
    QCOMPARE(f.property(ImageProperty).typeId(), int(QMetaType::QImage));
    const QImage read = f.property(ImageProperty).value<QImage>();
    // Images of different pixel formats do not compare equal, and the PNG reader may choose
    // another one than testImage() uses, hence the conversion.
    QCOMPARE(read.convertToFormat(QImage::Format_ARGB32), image);
    QVERIFY(dynamic_cast<ImageGlyph*>(doc.documentLayout()->handlerForObject(ImageObjectType)));

    // Written again it carries the same attributes and data, and reads back to the same HTML.
    TextHtmlExporter exporter(&doc, true);
    // Called this way, toHtml() gives the body content alone, without the html and head around it,
    // so the whole result can be compared.
    const QString out = exporter.toHtml(QString(), true);
    // The expected data is encoded from the image read out of the document, since its pixel
    // format, and with it the PNG bytes, may differ from the original's.
    QCOMPARE(out, QString("\n<p>a<img width=\"20\" height=\"10\" alt=\"<embedded image>\" src=\"%1\" />b</p>")
                      .arg(dataUrl(read)));
    QTextDocument again;
    importToFragment(again, out);
    TextHtmlExporter exporter2(&again, true);
    QCOMPARE(exporter2.toHtml(QString(), true), out);
}

// Four images in one import: one with a width but no height, one whose data is not an image, one
// with data that is not base64, and one with an ordinary path.
void TestHtmlImport::dataImageEdgeCases()
{
    const QString src = dataUrl(testImage());
    QTextDocument doc;
    importToFragment(doc, QString("<img width=20 src=\"%1\"><img src=\"data:text/plain;base64,QUJD\">"
                                  "<img src=\"data:image/png,abc\"><img src=\"pics/x.png\" width=7>")
                              .arg(src));
    // Taken from objects() because neighbours with equal formats, such as the two that cannot be
    // decoded, can share one fragment; the indexes below need one entry per image.
    const QList<Frag> objs = objects(doc);
    QCOMPARE(objs.size(), 4);
    QCOMPARE(objs.at(0).format.objectType(), int(ImageObjectType));
    QVERIFY(!objs.at(0).format.hasProperty(ImageSizeProperty)); // only a width
    QVERIFY(!objs.at(0).format.property(ImageProperty).value<QImage>().isNull());
    // Data that cannot be decoded still leaves an object in the text, holding a null QImage, so
    // the image's place is not lost.
    for (int i : {1, 2}) {
        QCOMPARE(objs.at(i).format.objectType(), int(ImageObjectType));
        QCOMPARE(objs.at(i).format.property(ImageProperty).typeId(), int(QMetaType::QImage));
        QVERIFY(objs.at(i).format.property(ImageProperty).value<QImage>().isNull());
    }
    QVERIFY(objs.at(3).format.isImageFormat()); // an ordinary image object
    QCOMPARE(objs.at(3).format.toImageFormat().name(), QString("pics/x.png"));
    QCOMPARE(objs.at(3).format.toImageFormat().width(), 7.0);
}

// The renderer refuses, so each link becomes an ordinary anchor with the URL from linkToUrl(). The
// scheme is recognised in mixed case too. The expected text shows that the anchor's own text "x"
// is taken over, while the "y" in its bold child is not.
void TestHtmlImport::binaryLinkFallback()
{
    const QByteArray payload("\x01\x02\xfe", 3);
    const QString html = QString("<p>a <a href=\"BinLink:%1\">x<b>y</b></a> b <a href=\"binlink:Bw==\"></a>.</p>")
                             .arg(payload.toBase64());
    TestRenderer renderer;
    QTextDocument doc;
    // The anchor without text shows the display text of its URL "#07": "/".
    QCOMPARE(importToFragment(doc, html, &renderer), QString("a x b /."));
    // The renderer gets the decoded bytes, once per link and in document order.
    QCOMPARE(renderer.d_payloads, QList<QByteArray>({payload, QByteArray("\x07")}));
    QList<Frag> links;
    for (const Frag& f : fragments(doc))
        if (f.format.isAnchor()) links.append(f);
    QCOMPARE(links.size(), 2);
    QCOMPARE(links.at(0).text, QString("x"));
    QCOMPARE(links.at(0).format.anchorHref(), QString("#0102fe"));
    // After the fallback the link lives in its href alone; the payload is not attached to the
    // format.
    QVERIFY(!links.at(0).format.hasProperty(LinkDataProperty));
    QCOMPARE(links.at(1).format.anchorHref(), QString("#07"));
}

// When the renderer accepts, its output takes the place of the whole anchor: neither the "x" nor
// the image inside it is imported.
void TestHtmlImport::binaryLinkRendered()
{
    TestRenderer renderer;
    renderer.d_render = true;
    QTextDocument doc;
    QTextCursor(&doc).insertText("AB");
    // Placed between "A" and "B", so the test also shows that the text on both sides is left
    // alone.
    QTextCursor at(&doc);
    at.setPosition(1);
    TextHtmlImporter importer(at, "<b>1</b><a href=\"binlink:AQ==\">x<img src=\"q.png\"></a>2");
    importer.setLinkRenderer(&renderer);
    importer.import();
    QCOMPARE(doc.toPlainText(), QString("A1[R]2B"));
    QCOMPARE(renderer.d_payloads, QList<QByteArray>({QByteArray("\x01")}));
    // The cursor ends behind the inserted text: 1 for "A", 1 for "1", 3 for "[R]" and 1 for "2"
    // make 6, just before "B".
    QCOMPARE(importer.cursor().position(), 6);
    // No anchor format may remain on "[R]" or spill over to the text after it.
    for (const Frag& f : fragments(doc))
        QVERIFY(!f.format.isAnchor());
}

// With no renderer set, the binlink URL itself stays as the href on every piece of the link text,
// here "x" and the bold "y", so the payload is not lost.
void TestHtmlImport::binaryLinkWithoutRenderer()
{
    QTextDocument doc;
    QCOMPARE(importToFragment(doc, "<a href=\"binlink:AQI=\">x<b>y</b></a>"), QString("xy"));
    const QList<Frag> frags = fragments(doc);
    QCOMPARE(frags.size(), 2);
    for (const Frag& f : frags) {
        QVERIFY(f.format.isAnchor());
        QCOMPARE(f.format.anchorHref(), QString("binlink:AQI="));
    }
    TextCursor c(&doc);
    // A cursor takes its character format from the character before it, so position 1 looks at the
    // "x". getLink() then decodes the payload from the href: "AQI=" is 01 02.
    c.setPosition(1);
    QVERIFY(c.isLink());
    QCOMPARE(c.getLink(), QByteArray("\x01\x02"));
}

// List items must be blocks of a list directly in the root frame, in order and with no empty
// blocks from the line ends between the tags.
void TestHtmlImport::listsReadBackWithoutFrames()
{
    QTextDocument doc;
    importToFragment(doc, "\n<p>intro</p>\n<ol><li>a</li>\n<li>b</li>\n<li>c</li></ol>\n<p>after</p>");
    QTextBlock b = doc.begin();
    QCOMPARE(b.text(), QString("intro"));
    QVERIFY(!b.textList());
    for (const char* item : {"a", "b", "c"}) {
        b = b.next();
        QCOMPARE(b.text(), QString(item));
        QVERIFY(b.textList());
        QCOMPARE(b.textList()->format().style(), QTextListFormat::ListDecimal);
        // The current frame is the one the block lies in; a frame made for the list would show up
        // here.
        QCOMPARE(QTextCursor(b).currentFrame(), doc.rootFrame());
    }
    QCOMPARE(b.next().text(), QString("after"));

    // Without list frames the bml stream holds the items as plain paragraphs.
    Stream::DataReader r(TextOutStream::toBml(&doc));
    QStringList frames;
    int level = 0;
    // The level is raised inside the condition, so it counts every BeginFrame, while a name is
    // noted only at level 2, for frames directly inside the outermost one. The five expected are
    // the intro, three items and the closing paragraph.
    for (Stream::DataReader::Token t = r.nextToken(); t != Stream::DataReader::None; t = r.nextToken()) {
        if (t == Stream::DataReader::BeginFrame && ++level == 2)
            frames.append(r.getName().getTag().toString());
        else if (t == Stream::DataReader::EndFrame)
            level--;
    }
    QCOMPARE(frames, QStringList({"par", "par", "par", "par", "par"}));
}

// Both code and tt turn into the same fixed font, so the difference between them is gone after the
// import and the writer puts out code for each.
void TestHtmlImport::fixedTextRoundTrip()
{
    QTextDocument doc;
    importToFragment(doc, "<p>a <code>x</code> <tt>y</tt></p>");
    const QList<Frag> frags = fragments(doc);
    // The four are "a ", "x", the blank and "y"; the blank must not pick up the fixed font of its
    // neighbours.
    QCOMPARE(frags.size(), 4);
    QVERIFY(frags.at(1).format.fontFixedPitch());
    QCOMPARE(frags.at(1).format.fontFamilies().toStringList(), QStringList({"Courier New", "courier"}));
    QVERIFY(!frags.at(2).format.fontFixedPitch());
    TextHtmlExporter exporter(&doc, true);
    QCOMPARE(exporter.toHtml(QString(), true), QString("\n<p>a <code>x</code> <code>y</code></p>"));
}

// Runs the same checks over both ways of importing, as a whole document and as a fragment.
void TestHtmlImport::strikeAndUnderlineTags_data()
{
    QTest::addColumn<bool>("toDocument");
    QTest::newRow("into a document") << true;
    QTest::newRow("at a cursor") << false;
}

// "del" and "ins" (which the HTML writer and the bml translation write) read back as strike-out
// and underline, like "s" and "u", and add no text.
void TestHtmlImport::strikeAndUnderlineTags()
{
    QFETCH(bool, toDocument);
    // Returns the fragments with "-" for strike-out and "_" for underline, parted by blanks,
    // together with the plain text. A struck "b" after a plain "a" reads "a b-".
    auto formats = [&](const QString& html) {
        QTextDocument doc;
        if (toDocument)
            TextHtmlImporter(&doc, html, TextHtmlImporter::ImportToDocument).import();
        else
            importToFragment(doc, html);
        QString out;
        for (const Frag& f : fragments(doc))
            out += QString("%1%2%3 ").arg(f.text, f.format.fontStrikeOut() ? "-" : "", f.format.fontUnderline() ? "_" : "");
        return QPair<QString, QString>(out.trimmed(), doc.toPlainText());
    };
    QCOMPARE(formats("<p>a<del>b</del><ins>c</ins><s>d</s><u>e</u></p>").first, QString("a b- c_ d- e_"));
    // The plain text is checked as well, because the blanks that part the fragments in the first
    // string would hide an extra blank from the import.
    QCOMPARE(formats("<p>a<del>b</del></p>").second, QString("ab"));
    // With a full page, the title from the head must not turn up among the fragments.
    QCOMPARE(formats("<html><head><title>t</title></head><body><p>a<del>b</del></p></body></html>").first,
             QString("a b-"));
    // Strike-out survives the writer and the reader.
    QTextDocument doc;
    // The cursor's setting applies to what is inserted after it, so "x" stays plain and only "y"
    // is struck out.
    TextCursor cur(&doc);
    cur.insertText("x");
    cur.setStrikeOut(true);
    cur.insertText("y");
    TextHtmlExporter exporter(&doc, true);
    QCOMPARE(formats(exporter.toHtml(QStringLiteral("utf-8"))).first, QString("x y-"));
}

// Text, an embedded image and a link go in through different paths, yet one undo has to remove
// them all and stop at the "AB" that was there before.
void TestHtmlImport::insertAtCursorIsOneUndoStep()
{
    QTextDocument doc;
    QTextCursor(&doc).insertText("AB");
    QTextCursor at(&doc);
    at.setPosition(1);
    TestRenderer renderer;
    TextHtmlImporter importer(
        at,
        QString("<i>x</i><img width=2 height=3 src=\"%1\"><a href=\"binlink:AQ==\">l</a>").arg(dataUrl(testImage())));
    importer.setLinkRenderer(&renderer);
    importer.import();
    QCOMPARE(doc.toPlainText(), QString("Ax") + QChar::ObjectReplacementCharacter + "lB");
    // "A", "x", the image object and "l" take one position each, which makes 4.
    QCOMPARE(importer.cursor().position(), 4);
    QCOMPARE(objects(doc).first().format.objectType(), int(ImageObjectType));
    doc.undo();
    QCOMPARE(doc.toPlainText(), QString("AB"));
    // Redo must bring back the object's custom format too, not just its placeholder character.
    doc.redo();
    QCOMPARE(objects(doc).first().format.objectType(), int(ImageObjectType));
    QCOMPARE(doc.toPlainText(), QString("Ax") + QChar::ObjectReplacementCharacter + "lB");
}

// In this mode the old content is replaced, the background of body goes to the root frame, and no
// undo step leads back to "old".
void TestHtmlImport::importToDocument()
{
    QTextDocument doc;
    QTextCursor(&doc).insertText("old");
    TextHtmlImporter importer(
        &doc,
        QString("<html><body bgcolor=\"#102030\"><p>new <img src=\"%1\"></p></body></html>").arg(dataUrl(testImage())),
        TextHtmlImporter::ImportToDocument);
    importer.import();
    QCOMPARE(doc.toPlainText(), QString("new ") + QChar::ObjectReplacementCharacter);
    QCOMPARE(doc.rootFrame()->frameFormat().background().color(), QColor("#102030"));
    QCOMPARE(objects(doc).first().format.objectType(), int(ImageObjectType));
    QVERIFY(!doc.isUndoAvailable());
}

namespace {

// Builds depth opening tags, the inner text and as many closing tags.
QString nested(const char* open, const char* close, int depth, const QString& inner)
{
    QString html;
    // Reserved in one go, since the deep tests pass 100,000 levels: for div that is 11 characters
    // a level, about 1.1 million in all.
    html.reserve(depth * int(qstrlen(open) + qstrlen(close)) + inner.size());
    for (int i = 0; i < depth; i++)
        html += QLatin1String(open);
    html += inner;
    for (int i = 0; i < depth; i++)
        html += QLatin1String(close);
    return html;
}

} // namespace

void TestHtmlImport::parserDeepNesting()
{
    // 100,000 nested elements: the tree keeps the text and stays bounded in size and depth.
    TextHtmlParser parser;
    parser.parse(nested("<div>", "</div>", 100000, QStringLiteral("deep text")));
    // The small margins here and on the depth leave room for the implied html, head and body
    // beside the capped chain of elements.
    QVERIFY(parser.count() <= TextHtmlParser::MaxDepth + 4);
    int deepest = 0, withText = -1;
    for (int i = 0; i < parser.count(); i++) {
        deepest = qMax(deepest, parser.at(i).depth);
        if (parser.at(i).text == QLatin1String("deep text")) withText = i;
    }
    // The index starts at -1, so this fails if the text was lost together with the elements that
    // were cut.
    QVERIFY(withText >= 0);
    QCOMPARE(parser.at(withText).id, int(TextHtmlParser::Html_div));
    QVERIFY(deepest <= TextHtmlParser::MaxDepth + 3);
    // The lower bound shows that nesting is kept up to the limit; a parser that flattened
    // everything would pass the upper bound alone.
    QVERIFY(deepest >= TextHtmlParser::MaxDepth);
}

// Each row gives the HTML, the depth allowed and the exact text expected. Elements beyond the
// depth lose their tags but keep their text, and what lies within the limit must come back
// unchanged.
void TestHtmlImport::limitNesting_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<QString>("expected");

    QTest::newRow("shallow") << "<div><p>a<b>b</b></p></div>" << 3 << "<div><p>a<b>b</b></p></div>";
    // div and p fill the two levels, so the tags of b and i go and their letters remain: "abcd".
    QTest::newRow("too deep") << "<div><p>a<b>b<i>c</i></b>d</p></div>" << 2 << "<div><p>abcd</p></div>";
    // br, img and the self-closed span do not stay open. If they did, the i after them would lie
    // deeper than 2 and lose its tags.
    QTest::newRow("void and self-closing")
        << "<a><br><img src=x><span/><i>t</i></a>" << 2 << "<a><br><img src=x><span/><i>t</i></a>";
    // Each li ends the one before it, so all of them sit at depth 2; counted as nested, the second
    // would already be at 3.
    QTest::newRow("unclosed list items") << "<ul><li>a<li>b<li>c<li>d<li>e</ul>" << 2
                                         << "<ul><li>a<li>b<li>c<li>d<li>e</ul>";
    // With only one level allowed, this holds only if each p, and the div too, ends the open
    // paragraph.
    QTest::newRow("unclosed paragraphs") << "<p>a<p>b<p>c<div>d</div>" << 1 << "<p>a<p>b<p>c<div>d</div>";
    // A new td ends the last cell, and a new tr ends both cell and row, so the depth never passes
    // table, tr, td.
    QTest::newRow("table cells") << "<table><tr><td>a<td>b<tr><td>c</table>" << 3
                                 << "<table><tr><td>a<td>b<tr><td>c</table>";
    // A ">" inside a quoted value does not end the tag.
    QTest::newRow("quoted bracket") << "<a title=\"x>y\"><b>t</b></a>" << 1 << "<a title=\"x>y\">t</a>";
    // An apostrophe in the middle of an unquoted value opens no quotation; otherwise the rest of
    // the text would be taken for part of the value.
    QTest::newRow("apostrophe in value") << "<a title=don't><b>t</b></a>" << 1 << "<a title=don't>t</a>";
    // Tags inside a comment are neither counted nor removed; only the real i after it is over the
    // limit.
    QTest::newRow("comment") << "<b><!-- <i><i><i> --><i>t</i></b>" << 1 << "<b><!-- <i><i><i> -->t</b>";
    // Script content is passed through as raw text, so "a<b" and the tags in the string open
    // nothing.
    QTest::newRow("script text") << "<b><script>if (a<b) x('<i><i>');</script></b>" << 2
                                 << "<b><script>if (a<b) x('<i><i>');</script></b>";
    // A script beyond the limit goes with its content, unlike other elements, whose text stays;
    // its code would otherwise show up as text.
    QTest::newRow("deep script") << "<b><script>x('<i>')</script>y</b>" << 1 << "<b>y</b>";
    // Tables nested beyond MaxTableDepth lose their tags, rows and cells; their text stays in the
    // innermost kept cell, and what follows the dropped table is kept as it was.
    QString nested, flat;
    // Builds the input and the expected result side by side. The two innermost levels lie beyond
    // the limit and leave just their numbers in the expected text.
    for (int d = 1; d <= TextHtmlParser::MaxTableDepth + 2; d++) {
        nested += QString("<table><tr><td>%1").arg(d);
        flat += d <= TextHtmlParser::MaxTableDepth ? QString("<table><tr><td>%1").arg(d) : QString::number(d);
    }
    // The expected text gets one set of closing tags for each table that was kept, so the closing
    // tags of the dropped ones must vanish too.
    for (int d = TextHtmlParser::MaxTableDepth + 2; d >= 1; d--) {
        nested += "</td></tr></table>";
        if (d <= TextHtmlParser::MaxTableDepth) flat += "</td></tr></table>";
    }
    QTest::newRow("tables nested too deep") << nested << TextHtmlParser::MaxDepth << flat;
    // Tables that follow one another do not add up in depth, even where cell and row are left
    // open.
    QTest::newRow("tables side by side") << "<table><tr><td>a</table><table><tr><td>b</table>"
                                         << TextHtmlParser::MaxDepth
                                         << "<table><tr><td>a</table><table><tr><td>b</table>";
}

void TestHtmlImport::limitNesting()
{
    QFETCH(QString, html);
    QFETCH(int, maxDepth);
    QFETCH(QString, expected);
    QCOMPARE(TextHtmlParser::limitNesting(html, maxDepth), expected);
}

void TestHtmlImport::importIsNotLaidOut()
{
    // An import into a document without a layout does not create one; the image glyph is in place
    // before the layout's first pass, so the image is measured by it.
    QImage image(30, 90, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QTextDocument doc;
    importToFragment(doc, QString("<p>a<img src=\"%1\">b</p>").arg(dataUrl(image)));
    // Looks for the layout as a child object because calling documentLayout() would create one.
    // This check must therefore come before the next line, which does create it.
    QVERIFY(doc.findChild<QAbstractTextDocumentLayout*>() == nullptr);
    QVERIFY(dynamic_cast<ImageGlyph*>(doc.documentLayout()->handlerForObject(ImageObjectType)));
    // The image is 90 pixels high, so a smaller document would mean the layout did not measure the
    // image through the glyph.
    QVERIFY2(doc.size().height() >= 90, qPrintable(QString::number(doc.size().height())));

    // Into a document that has a layout, the glyph is registered at once and the image measured.
    QTextDocument laidOut;
    // Called only to create the layout before the import starts.
    laidOut.documentLayout();
    importToFragment(laidOut, QString("<p>a<img src=\"%1\">b</p>").arg(dataUrl(image)));
    QVERIFY(dynamic_cast<ImageGlyph*>(laidOut.documentLayout()->handlerForObject(ImageObjectType)));
    QVERIFY2(laidOut.size().height() >= 90, qPrintable(QString::number(laidOut.size().height())));
}

void TestHtmlImport::stallReproducer()
{
    // 14.5 KB of damaged HTML (tables, lists, code, an undecodable data image): the import costs
    // about what the toolkit's own HTML reader costs on the same text.
    QFile file(QFINDTESTDATA("data/html-import-stall.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Latin-1 maps every byte to one character, so the damaged input arrives without replacements
    // and its size equals the number of bytes.
    const QString html = QString::fromLatin1(file.readAll());
    QVERIFY(html.size() > 14000);
    // The best of five rounds is compared, as the fastest one is least disturbed by other load on
    // the machine. Starting from the largest value lets the first round set the mark.
    qint64 bestQt = std::numeric_limits<qint64>::max();
    qint64 bestImport = std::numeric_limits<qint64>::max();
    QString text;
    for (int round = 0; round < 5; round++) {
        QElapsedTimer timer;
        // The documents live in inner scopes, so the cost of destroying them counts in both
        // measurements.
        timer.start();
        {
            QTextDocument doc;
            doc.setHtml(html);
        }
        bestQt = qMin(bestQt, timer.nsecsElapsed());
        timer.restart();
        {
            QTextDocument doc;
            TextHtmlImporter importer(&doc, html, TextHtmlImporter::ImportToFragment);
            importer.import();
            text = doc.toPlainText();
        }
        bestImport = qMin(bestImport, timer.nsecsElapsed());
    }
    qInfo("best of 5: import %lld us, toolkit setHtml %lld us, ratio %.2f", bestImport / 1000, bestQt / 1000,
          double(bestImport) / double(bestQt));
    // The limit is a ratio to the toolkit's time on the same text, not a fixed time, so it holds
    // on slow and fast machines alike.
    QVERIFY2(bestImport < 10 * bestQt,
             qPrintable(QString("import %1 us, toolkit %2 us").arg(bestImport / 1000).arg(bestQt / 1000)));
    // Keeps an import that is fast only because it dropped the content from passing.
    QVERIFY(text.contains("API Menu"));

    // Shown, the imported text must lay out without freezing the view: laying out nested tables
    // costs time exponential in their depth, so the import keeps them at most MaxTableDepth deep.
    QTextDocument shown;
    TextHtmlImporter importer(&shown, html, TextHtmlImporter::ImportToFragment);
    importer.import();
    int deepest = 0;
    // A std::function, because the lambda calls itself. Only frames that are tables add to the
    // depth; other frames pass it on unchanged.
    std::function<void(QTextFrame*, int)> walk = [&](QTextFrame* frame, int depth) {
        const int d = depth + (qobject_cast<QTextTable*>(frame) ? 1 : 0);
        deepest = qMax(deepest, d);
        for (QTextFrame* child : frame->childFrames())
            walk(child, d);
    };
    walk(shown.rootFrame(), 0);
    // At least one table must be left, or the upper bound would hold without showing anything.
    QVERIFY2(deepest >= 1 && deepest <= TextHtmlParser::MaxTableDepth, qPrintable(QString::number(deepest)));
    // Asking for the size makes the layout run over the whole document, which is the step that
    // must not freeze.
    QVERIFY(shown.documentLayout()->documentSize().height() > 0);
}

// The depth limit seen through the whole import: the text survives 100,000 levels, and the
// formatting of the levels that are kept still reaches it.
void TestHtmlImport::deepNestingImports()
{
    QTextDocument doc;
    const QString text = importToFragment(doc, nested("<div>", "</div>", 100000, QStringLiteral("deep text")));
    QCOMPARE(text.trimmed(), QString("deep text"));
    QTextDocument bold;
    importToFragment(bold, nested("<b>", "</b>", 100000, QStringLiteral("x")) + "y");
    QCOMPARE(bold.toPlainText(), QString("xy"));
    QTextCursor c(&bold);
    // Position 1 reads the format of the "x", which has to be bold although most of its b tags lie
    // beyond the limit.
    c.setPosition(1);
    QVERIFY(c.charFormat().fontWeight() > QFont::Normal);
}

void TestHtmlImport::realDocumentFaults_data()
{
    // Small forms of what real documents (the HTML manuals a Linux system installs) did wrong in
    // the round trip HTML -> bml -> document -> bml.
    QTest::addColumn<QString>("html");
    // The expected text is without image objects; links is the number of anchors with an address
    // that must be left after the round trip.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("links");

    QTest::newRow("non-ASCII link address")
        << QString::fromUtf8("<p>Go <a href=\"http://b\u00fccher.de/\u00e4\">B\u00fccher</a> now</p>")
        << QString::fromUtf8("Go B\u00fccher now") << 1;
    // An anchor with a name but no address is a target, so it counts as 0 links, and the heading
    // must not be split inside its first word.
    QTest::newRow("named anchor") << "<h1><a name=\"x\">H</a>eading</h1><p>b</p>"
                                  << "Heading\nb" << 0;
    QTest::newRow("named anchor inside bold") << "<p><b><a name=\"l\">G</a>NU Licenses</b></p>"
                                              << "GNU Licenses" << 0;
    QTest::newRow("link address with blanks") << "<p><a href=\"mailto:someone at example.org\">mail</a></p>"
                                              << "mail" << 1;
    // The link text has two formats, yet it must come back as a single anchor, not one per format.
    QTest::newRow("link text in two formats") << "<p>Run <a href=\"#t\"><code>time</code> now</a>.</p>"
                                              << "Run time now." << 1;
    // Two blanks are expected: the one before the image and the one after it, which meet once the
    // image object is taken out.
    QTest::newRow("image by name between text") << "<p>timeline: <img src=\"pic.png\"> </p><p>x</p>"
                                                << "timeline:  \nx" << 0;
}

// Sends the document through bml into a second document and compares the text, the bml bytes and
// the number of links.
void TestHtmlImport::realDocumentFaults()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QFETCH(int, links);
    QTextDocument doc;
    TextHtmlImporter importer(&doc, html, TextHtmlImporter::ImportToDocument);
    importer.import();
    // Removes image objects and trims the ends only, so blanks inside the text still count in the
    // comparison.
    auto plain = [](const QTextDocument& d) {
        QString t = d.toPlainText();
        t.remove(QChar::ObjectReplacementCharacter);
        return t.trimmed();
    };
    QCOMPARE(plain(doc), text);

    QByteArray first;
    // The exception is caught here so that a failing row reports the writer's own message.
    try {
        first = TextOutStream::toBml(&doc);
    } catch (const Stream::StreamException& e) {
        QFAIL(qPrintable(e.getMsg()));
    }
    QTextDocument back;
    Stream::DataReader in(first);
    TextInStream reader;
    TextCursor cursor(&back);
    QVERIFY2(reader.readFrom(in, cursor), qPrintable(reader.getError()));
    QCOMPARE(plain(back), text);
    // Writing the reread document must give the same bytes as the first time. The hex form makes a
    // difference readable in the test output.
    QCOMPARE(TextOutStream::toBml(&back).toHex(' '), first.toHex(' '));

    // Counted in the reread document, so a link that was lost, split or left without an address on
    // the way through bml is noticed.
    int anchors = 0;
    for (const Frag& f : fragments(back))
        if (f.format.isAnchor()) {
            anchors++;
            QVERIFY(!f.format.anchorHref().isEmpty());
        }
    QCOMPARE(anchors, links);
    // The HTML writer agrees: a link target is no link.
    TextHtmlExporter exporter(&back, true);
    QCOMPARE(exporter.toHtml(QString(), true).count(QLatin1String("<a ")), links);
    TextHtmlExporter imported(&doc, true);
    // Also checked on the document as first imported, before bml could have dropped an anchor
    // without an address.
    QVERIFY(!imported.toHtml(QString(), true).contains(QLatin1String("href=\"\"")));
}

QTEST_MAIN(TestHtmlImport)
#include "tst_htmlimport.moc"
