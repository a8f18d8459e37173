// The HTML writers: the document exporter in its two modes and the bml stream translation.

#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextFormats.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextOutStream.h>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

#include <functional>

using namespace Txt;

namespace {

// Checks three ways to HTML against exact expected strings: TextHtmlExporter on a QTextDocument,
// bmlToHtml on a bml stream, and a document that goes through TextOutStream first and then through
// bmlToHtml. For the exporter, small builder functions fill a fresh document and the rows choose
// the paragraph mode and the link renderer, so one document can serve several rows. For the
// streams, Bml writes frames and slots in a chain, including ones that the translation must
// refuse. Both sides use the same test image, and its expected encoding is worked out at run time.
class HexRenderer : public LinkRendererInterface
{
public:
    // Gives a result that can't be mistaken for the exporter's own binlink form: the bytes 01 02
    // ff become #0102ff.
    QString linkToUrl(const QByteArray& payload) override { return QLatin1String("#") + payload.toHex(); }
};

// Passed to insertText where text must not inherit the format of the link before it, since a
// cursor goes on with its current format when none is given.
QTextCharFormat plain()
{
    return QTextCharFormat();
}

// The anchor has no href; its target is the payload property alone, which the exporter turns into
// a binlink address or hands to the renderer. The callers pass string literals, which end at the
// first zero byte, so a payload with a zero in it would need an explicit length.
QTextCharFormat binaryLink(const QByteArray& payload, int id)
{
    QTextCharFormat f;
    f.setAnchor(true);
    f.setProperty(LinkDataProperty, payload);
    f.setProperty(LinkIdProperty, id);
    return f;
}

// The underline is a property of the text, so it shows up in the exporter's result as a u element
// inside the anchor.
QTextCharFormat urlLink(const QString& href)
{
    QTextCharFormat f;
    f.setAnchor(true);
    f.setAnchorHref(href);
    f.setFontUnderline(true);
    return f;
}

QImage testImage()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(200, 10, 30));
    return image;
}

QString pngBase64(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// Starts a new paragraph first, so the text before the cursor stays out of the list, then makes
// that paragraph the first item. The cursor ends in the last item; text meant to follow outside
// the list needs a new block with a plain QTextBlockFormat. An empty string makes an empty item.
void insertList(QTextCursor& c, QTextListFormat::Style style, const QStringList& items)
{
    QTextListFormat lf;
    lf.setStyle(style);
    c.insertBlock();
    QTextList* list = c.createList(lf);
    for (int i = 0; i < items.size(); i++) {
        if (i > 0) {
            c.insertBlock();
            list->add(c.block());
        }
        c.insertText(items.at(i));
    }
}

typedef std::function<void(QTextDocument&)> Builder;

// Documents of the exporter cases, by row name. A fresh document has one empty paragraph; builders
// that start with a paragraph of text write into it.
QMap<QString, Builder> builders()
{
    QMap<QString, Builder> b;
    b["two paragraphs"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("a");
        c.insertBlock();
        c.insertText("b");
    };
    // The second insertBlock leaves the middle paragraph without text; the rows expect no trace of
    // it in either mode.
    b["empty paragraph between"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("a");
        c.insertBlock();
        c.insertBlock();
        c.insertText("b");
    };
    b["bold italic"] = [](QTextDocument& d) {
        QTextCharFormat f;
        f.setFontItalic(true);
        f.setFontWeight(QFont::Bold);
        QTextCursor(&d).insertText("x", f);
    };
    b["all attributes"] = [](QTextDocument& d) {
        QTextCharFormat f;
        f.setFontItalic(true);
        f.setFontWeight(QFont::Bold);
        f.setFontUnderline(true);
        f.setFontStrikeOut(true);
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        f.setFontFixedPitch(true);
        QTextCursor c(&d);
        c.insertText("x", f);
        QTextCharFormat s;
        s.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        c.insertText("2", s);
        QTextCharFormat w;
        w.setFontWeight(QFont::DemiBold);
        c.insertText("y", w);
    };
    b["line separator and escaping"] = [](QTextDocument& d) {
        // Line separators break the line inside one paragraph, so each becomes a br and no second
        // p starts.
        QTextCursor(&d).insertText(QString("a<b>&c") + QChar::LineSeparator + QChar::LineSeparator + "d");
    };
    b["url link"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("see ");
        c.insertText("here", urlLink("http://example.com/a b?x=1"));
        c.insertText(" now", plain());
    };
    b["binary link"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        QTextCharFormat prefix = binaryLink("\x01\x02\xff", 17);
        // "Pre" and " text" differ in weight but share payload and id, so they are two fragments
        // of one link and must end up in one a element. The third run has another payload and id
        // and starts its own.
        prefix.setFontWeight(QFont::Bold);
        c.insertText("Pre", prefix);
        c.insertText(" text", binaryLink("\x01\x02\xff", 17));
        c.insertText("next", binaryLink("\x05", 18));
    };
    // The payload sits in an ordinary href here. With a renderer set, the exporter has to decode
    // it again: 07 08 is written as binlink:Bwg= in the href and reaches the result as #0708.
    b["binlink href"] = [](QTextDocument& d) { QTextCursor(&d).insertText("old", urlLink(binLinkToUrl("\x07\x08"))); };
    b["file link"] = [](QTextDocument& d) {
        QTextCursor(&d).insertText("doc", urlLink("file:///home/u/docs/report%201.txt"));
    };
    b["decimal list"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("intro");
        insertList(c, QTextListFormat::ListDecimal, {"a", "b", "c"});
        // The plain block format takes the new paragraph out of the list; insertBlock without one
        // would carry the list membership on.
        c.insertBlock(QTextBlockFormat());
        c.insertText("after");
    };
    b["list styles"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("0");
        insertList(c, QTextListFormat::ListCircle, {"c"});
        insertList(c, QTextListFormat::ListSquare, {"s"});
        insertList(c, QTextListFormat::ListLowerAlpha, {"la"});
        insertList(c, QTextListFormat::ListUpperAlpha, {"ua"});
        insertList(c, QTextListFormat::ListDisc, {"d"});
    };
    b["empty list items at both ends"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("0");
        insertList(c, QTextListFormat::ListDecimal, {"", "b", ""});
    };
    // Makes the list directly in the document's first paragraph; insertList would leave an empty
    // paragraph ahead of it.
    b["list first"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        QTextListFormat lf;
        lf.setStyle(QTextListFormat::ListDisc);
        c.createList(lf);
        c.insertText("a");
        c.insertBlock(QTextBlockFormat());
        c.insertText("b");
    };
    b["table with header"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        QTextTableFormat tf;
        tf.setHeaderRowCount(1);
        QTextTable* t = c.insertTable(2, 2, tf);
        t->cellAt(0, 0).firstCursorPosition().insertText("a");
        t->cellAt(0, 1).firstCursorPosition().insertText("b");
        t->cellAt(1, 0).firstCursorPosition().insertText("c");
        t->cellAt(1, 1).firstCursorPosition().insertText("d");
    };
    b["table with spans"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        QTextTable* t = c.insertTable(2, 3);
        // mergeCells takes row, column, row count and column count: the first call joins the two
        // left cells of the top row, the second joins the right column over both rows. The lower
        // row then has two cells of its own, of which just the first gets text, hence the empty td
        // at the end of the expected string.
        t->mergeCells(0, 0, 1, 2);
        t->mergeCells(0, 2, 2, 1);
        t->cellAt(0, 0).firstCursorPosition().insertText("wide");
        t->cellAt(0, 2).firstCursorPosition().insertText("tall");
        t->cellAt(1, 0).firstCursorPosition().insertText("x");
    };
    // A table with no text at all is expected to vanish, tags included.
    b["empty table"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("a");
        c.insertTable(1, 1);
    };
    b["embedded image"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("i");
        QTextCharFormat f;
        f.setObjectType(ImageObjectType);
        f.setProperty(ImageProperty, testImage());
        f.setProperty(ImageSizeProperty, QSize(20, 10));
        // The image lives in the format of this one placeholder character. The second one has a
        // format without a size, so it becomes a fragment of its own and gets no width and height.
        c.insertText(QString(QChar::ObjectReplacementCharacter), f);
        QTextCharFormat g;
        g.setObjectType(ImageObjectType);
        g.setProperty(ImageProperty, testImage());
        c.insertText(QString(QChar::ObjectReplacementCharacter), g);
    };
    b["named image"] = [](QTextDocument& d) {
        QTextImageFormat f;
        f.setName("pics/a.png");
        f.setWidth(7.5);
        QTextCursor(&d).insertImage(f);
    };
    b["code paragraph"] = [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("a");
        QTextBlockFormat bf;
        bf.setNonBreakableLines(true);
        c.insertBlock(bf);
        c.insertText("x < y");
    };
    return b;
}

// Writes bml streams for the translation cases: "rtxt" with its version is open from the start.
class Bml
{
public:
    // Opens the rtxt frame, which stays open until bytes() closes it, and writes the version into
    // it ahead of all content. Passing 0.2 gives a stream that bmlToHtml has to refuse.
    Bml(const char* version = "0.1")
    {
        d_w.startFrame(Stream::NameTag("rtxt"));
        Stream::DataCell v;
        v.setAscii(version);
        d_w.writeSlot(v, Stream::NameTag("ver"));
    }
    // Each begin needs its own end in the chain, since bytes() closes the rtxt frame and no other.
    Bml& begin(const char* name)
    {
        d_w.startFrame(Stream::NameTag(name));
        return *this;
    }
    Bml& end()
    {
        d_w.endFrame();
        return *this;
    }
    Bml& text(const QString& t, const char* name = "")
    {
        Stream::DataCell c;
        c.setString(t);
        d_w.writeSlot(c, Stream::NameTag(name));
        return *this;
    }
    Bml& byte(quint8 v, const char* name = "")
    {
        Stream::DataCell c;
        c.setUInt8(v);
        d_w.writeSlot(c, Stream::NameTag(name));
        return *this;
    }
    // Writes two 16-bit slots, w and h. Inside img they count only when they come ahead of the
    // image; after it they are ignored without an error.
    Bml& size(quint16 w, quint16 h)
    {
        Stream::DataCell c;
        c.setUInt16(w);
        d_w.writeSlot(c, Stream::NameTag("w"));
        c.setUInt16(h);
        d_w.writeSlot(c, Stream::NameTag("h"));
        return *this;
    }
    Bml& image()
    {
        Stream::DataCell c;
        c.setImage(testImage());
        d_w.writeSlot(c);
        return *this;
    }
    // The flags go in ahead of the text because a format byte applies to the text slots after it.
    // Zero writes no byte at all.
    Bml& frag(const QString& t, quint8 flags = 0)
    {
        begin("frag");
        if (flags) byte(flags);
        return text(t).end();
    }
    // The slot name also picks the cell type: url gets a URL cell, and anything else a binary one.
    // An empty text writes no text slot, which must give an a element with nothing in it.
    Bml& anchor(const char* slot, const QByteArray& target, const QString& t)
    {
        begin("anch");
        Stream::DataCell c;
        if (qstrcmp(slot, "url") == 0)
            c.setUrl(target);
        else
            c.setLob(target);
        d_w.writeSlot(c, Stream::NameTag(slot));
        if (!t.isEmpty()) text(t, "text");
        return end();
    }
    // Closes the rtxt frame, so it is the last call on a Bml and is made once. The bytes are
    // returned by value and outlive the temporary object that the chains are built on.
    QByteArray bytes()
    {
        d_w.endFrame();
        return d_w.getStream();
    }

private:
    Stream::DataWriter d_w;
};

} // namespace

class tst_HtmlExport : public QObject
{
    Q_OBJECT
private slots:
    void exporter_data();
    void exporter();
    void page_data();
    void page();
    void fileLinks();
    void equalImagesInOneFragment();
    void streamTranslation_data();
    void streamTranslation();
    void streamTranslationPage();
    void documentThroughStream();
};

// A row name is the name of a document in builders(), then the mode in brackets and, if used, the
// renderer. In br mode an ordinary paragraph gets a br in front of it unless it is the first text;
// lists and pre blocks get none.
void tst_HtmlExport::exporter_data()
{
    QTest::addColumn<bool>("paragraphMode");
    QTest::addColumn<bool>("renderer");
    QTest::addColumn<QString>("html");

    QTest::newRow("two paragraphs [p]") << true << false << "\n<p>a</p>\n<p>b</p>";
    QTest::newRow("two paragraphs [br]") << false << false << "\na\n<br>b";
    QTest::newRow("empty paragraph between [p]") << true << false << "\n<p>a</p>\n<p>b</p>";
    QTest::newRow("empty paragraph between [br]") << false << false << "\na\n<br>b";
    QTest::newRow("bold italic [p]") << true << false << "\n<p><i><b>x</b></i></p>";
    QTest::newRow("all attributes [br]")
        << false << false << "\n<i><b><u><del><sup><code>x</code></sup></del></u></b></i><sub>2</sub><b>y</b>";
    QTest::newRow("line separator and escaping [p]") << true << false << "\n<p>a&lt;b&gt;&amp;c<br /><br />d</p>";
    QTest::newRow("url link [p]") << true << false
                                  << "\n<p>see <a href=\"http://example.com/a%20b?x=1\"><u>here</u></a> now</p>";
    QTest::newRow("binary link [br]")
        << false << false << "\n<a href=\"binlink:AQL/\"><b>Pre</b> text</a><a href=\"binlink:BQ==\">next</a>";
    QTest::newRow("binary link [br] [renderer]")
        << false << true << "\n<a href=\"#0102ff\"><b>Pre</b> text</a><a href=\"#05\">next</a>";
    QTest::newRow("binlink href [br]") << false << false << "\n<a href=\"binlink:Bwg=\"><u>old</u></a>";
    QTest::newRow("binlink href [br] [renderer]") << false << true << "\n<a href=\"#0708\"><u>old</u></a>";
    QTest::newRow("file link [br]") << false << false
                                    << "\n<a href=\"file:///home/u/docs/report%201.txt\"><u>doc</u></a>";
    QTest::newRow("decimal list [p]") << true << false
                                      << "\n<p>intro</p>\n<ol><li>a</li>\n<li>b</li>\n<li>c</li></ol>\n<p>after</p>";
    QTest::newRow("decimal list [br]") << false << false
                                       << "\nintro\n<ol><li>a</li>\n<li>b</li>\n<li>c</li></ol>\n<br>after";
    QTest::newRow("list styles [br]") << false << false
                                      << "\n0\n<ul type=\"circle\"><li>c</li></ul>\n<ul type=\"square\"><li>s</li></ul>"
                                         "\n<ol type=\"a\"><li>la</li></ol>\n<ol type=\"A\"><li>ua</li></ol>"
                                         "\n<ul><li>d</li></ul>";
    // The empty first and last items leave no li, so one item is left of three.
    QTest::newRow("empty list items at both ends [p]") << true << false << "\n<p>0</p>\n<ol><li>b</li></ol>";
    QTest::newRow("list first [br]") << false << false << "\n<ul><li>a</li></ul>\n<br>b";
    // The br before b, c and d shows that the cells count as paragraphs of one document: just a,
    // the first text, goes without.
    QTest::newRow("table with header [br]")
        << false << false
        << "\n<table border=1 cellspacing=0 CELLPADDING=3 ><thead>\n<tr>\n<td>\na</td>\n<td>\n<br>b</td></tr></thead>"
           "\n<tr>\n<td>\n<br>c</td>\n<td>\n<br>d</td></tr></table>";
    QTest::newRow("table with header [p]")
        << true << false
        << "\n<table border=1 cellspacing=0 CELLPADDING=3 ><thead>\n<tr>\n<td>\n<p>a</p></td>\n<td>\n<p>b</p></td></tr>"
           "</thead>\n<tr>\n<td>\n<p>c</p></td>\n<td>\n<p>d</p></td></tr></table>";
    QTest::newRow("table with spans [p]")
        << true << false
        << "\n<table border=1 cellspacing=0 CELLPADDING=3 >\n<tr>\n<td colspan=\"2\">\n<p>wide</p></td>"
           "\n<td rowspan=\"2\">\n<p>tall</p></td></tr>\n<tr>\n<td>\n<p>x</p></td>\n<td></td></tr></table>";
    QTest::newRow("empty table [p]") << true << false << "\n<p>a</p>";
    const QString data = pngBase64(testImage());
    QTest::newRow("embedded image [p]") << true << false
                                        << "\n<p>i<img width=\"20\" height=\"10\" alt=\"<embedded image>\" "
                                           "src=\"data:image/png;base64," +
                                               data +
                                               "\" /><img alt=\"<embedded image>\" src=\"data:image/png;base64," +
                                               data + "\" /></p>";
    QTest::newRow("named image [p]") << true << false << "\n<p><img src=\"pics/a.png\" width=\"7.5\" /></p>";
    QTest::newRow("code paragraph [p]") << true << false << "\n<p>a</p>\n<pre>x &lt; y</pre>";
    QTest::newRow("code paragraph [br]") << false << false << "\na\n<pre>x &lt; y</pre>";
}

void tst_HtmlExport::exporter()
{
    QFETCH(bool, paragraphMode);
    QFETCH(bool, renderer);
    QFETCH(QString, html);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // Cuts at the first " [", so "binary link [br] [renderer]" finds the document "binary link".
    const Builder build = builders().value(tag.left(tag.indexOf(QLatin1String(" ["))));
    // value() gives an empty function for an unknown name, and calling that would throw.
    QVERIFY2(build, "no document for this row");
    QTextDocument doc;
    build(doc);
    HexRenderer hex;
    TextHtmlExporter exporter(&doc, paragraphMode);
    if (renderer) exporter.setLinkRenderer(&hex);
    // The second argument asks for the content alone, without the html and body tags that page()
    // checks.
    QCOMPARE(exporter.toHtml(QString(), true), html);
}

void tst_HtmlExport::page_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("html");
    QTest::newRow("no encoding") << QString() << "<html><body>\n<p>a</p></body></html>";
    QTest::newRow("utf-8") << "utf-8"
                           << "<html><META http-equiv=\"Content-Type\"content=\"text/html; charset=utf-8\"><body>"
                              "\n<p>a</p></body></html>";
}

void tst_HtmlExport::page()
{
    QFETCH(QString, encoding);
    QFETCH(QString, html);
    QTextDocument doc;
    QTextCursor(&doc).insertText("a");
    TextHtmlExporter exporter(&doc, true);
    QCOMPARE(exporter.toHtml(encoding), html);
    // A fresh document still has one empty paragraph, which must add nothing between the body
    // tags.
    QTextDocument empty;
    TextHtmlExporter emptyExporter(&empty, true);
    QCOMPARE(emptyExporter.toHtml(QString()), QString("<html><body></body></html>"));
}

// With file links on, a file address keeps just its last part: the folders home/u/docs are cut and
// file:report%201.txt is left. The web link in the same document has a path too and must stay
// whole.
void tst_HtmlExport::fileLinks()
{
    QTextDocument doc;
    builders().value("file link")(doc);
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    c.insertText(" web", urlLink("http://example.com/x/y.html"));
    TextHtmlExporter exporter(&doc, false);
    exporter.setFileLinks(true);
    QCOMPARE(exporter.toHtml(QString(), true), QString("\n<a href=\"file:report%201.txt\"><u>doc</u></a>"
                                                       "<a href=\"http://example.com/x/y.html\"><u> web</u></a>"));
}

// Two placeholders with equal formats share one fragment, so the exporter has to write an image
// for each character, not for each fragment.
void tst_HtmlExport::equalImagesInOneFragment()
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat f;
    f.setObjectType(ImageObjectType);
    f.setProperty(ImageProperty, testImage());
    c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    QCOMPARE(doc.begin().begin().fragment().length(), 2); // the toolkit joins them
    TextHtmlExporter exporter(&doc, false);
    const QString img = "<img alt=\"<embedded image>\" src=\"data:image/png;base64," + pngBase64(testImage()) + "\" />";
    QCOMPARE(exporter.toHtml(QString(), true), "\n" + img + img);
}

// Rows that succeed expect the whole body. Rows that fail expect the output up to the point of the
// error, then the message, then the closing tags of what was still open, as with the li and ul
// around "unknown list style".
void tst_HtmlExport::streamTranslation_data()
{
    QTest::addColumn<QByteArray>("bml");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("html");

    const QString data = pngBase64(testImage());
    QTest::newRow("empty stream") << QByteArray() << true << "";
    QTest::newRow("empty text") << Bml().bytes() << true << "";
    // Unlike the document exporter, the translation keeps an empty paragraph, as an empty p
    // element.
    QTest::newRow("paragraphs")
        << Bml().begin("par").frag("a").frag("b<&", Italic | Bold).end().begin("par").end().bytes() << true
        << "<p>a<em><strong>b&lt;&amp;</strong></em></p><p></p>";
    QTest::newRow("all flags") << Bml().begin("par").frag("x", 0x7f).end().bytes() << true
                               << "<p><em><strong><ins><del><sup><sub><code>x</code></sub></sup></del></ins></strong>"
                                  "</em></p>";
    // One format byte holds for both texts of its frame, each wrapped on its own; the next frame
    // starts plain again.
    QTest::newRow("format byte per frag")
        << Bml().begin("par").begin("frag").byte(Bold).text("a").text("b").end().frag("c").end().bytes() << true
        << "<p><strong>a</strong><strong>b</strong>c</p>";
    // Neighboring lst frames share one ul. A paragraph closes it, and the list at the end of the
    // stream is closed too.
    QTest::newRow("lists closed") << Bml()
                                         .begin("lst")
                                         .byte(4, "ls")
                                         .byte(0, "il")
                                         .frag("a")
                                         .end()
                                         .begin("lst")
                                         .byte(1, "il")
                                         .frag("b")
                                         .end()
                                         .begin("par")
                                         .frag("c")
                                         .end()
                                         .begin("lst")
                                         .frag("d")
                                         .end()
                                         .bytes()
                                  << true << "<ul><li>a</li><li>b</li></ul><p>c</p><ul><li>d</li></ul>";
    QTest::newRow("image with size") << Bml().begin("par").begin("img").size(20, 10).image().end().end().bytes() << true
                                     << "<p><img width=20 height=10 alt=\"<embedded image>\" "
                                        "src=\"data:image/png;base64," +
                                            data + "\"></p>";
    QTest::newRow("size after image") << Bml().begin("par").begin("img").image().size(20, 10).end().end().bytes()
                                      << true
                                      << "<p><img alt=\"<embedded image>\" src=\"data:image/png;base64," + data +
                                             "\"></p>";
    // The URL comes out as it was encoded, while the binary target 01 02 becomes base64, AQI=. The
    // anchor without text still gives its a element.
    QTest::newRow("anchors") << Bml()
                                    .begin("par")
                                    .anchor("url", "http://example.com/a%20b", "a&b")
                                    .anchor("link", QByteArray("\x01\x02", 2), "x")
                                    .anchor("url", "http://e.org/", QString())
                                    .frag("after")
                                    .end()
                                    .bytes()
                             << true
                             << "<p><a href=\"http://example.com/a%20b\">a&amp;b</a><a href=\"binlink:AQI=\">x</a>"
                                "<a href=\"http://e.org/\"></a>after</p>";
    // The CR LF pairs become single newlines and the last one is dropped, so the pre ends right
    // after y.
    QTest::newRow("code frame") << Bml().begin("par").frag("a").end().begin("code").text("x<\r\ny\r\n").end().bytes()
                                << true << "<p>a</p><pre>x&lt;\ny</pre>";
    // A heading closes an open list just as a paragraph does, even when the heading is empty.
    QTest::newRow("heading frame")
        << Bml().begin("h1").frag("a").end().begin("lst").frag("b").end().begin("h6").end().bytes() << true
        << "<h1>a</h1><ul><li>b</li></ul><h6></h6>";
    QTest::newRow("unknown top frame") << Bml().begin("h7").frag("a").end().bytes() << false
                                       << "ERROR: expecting frame 'par' or 'lst'";
    QTest::newRow("unknown list style") << Bml().begin("lst").byte(7, "ls").frag("a").end().bytes() << false
                                        << "<ul><li>ERROR: unknown list style</li></ul>";
    QTest::newRow("bad list slot") << Bml().begin("lst").byte(1, "xx").end().bytes() << false
                                   << "<ul><li>ERROR: expecting slot 'il' or 'ls'</li></ul>";
    QTest::newRow("slot in paragraph") << Bml().begin("par").text("a").end().bytes() << false
                                       << "<p>ERROR: invalid token</p>";
    QTest::newRow("slot at top") << Bml().text("a").bytes() << false << "ERROR: expecting frame";
    QTest::newRow("unknown content frame") << Bml().begin("par").begin("xx").end().end().bytes() << false
                                           << "<p>ERROR: expecting frame 'frag', 'img' or 'anch'</p>";
    QTest::newRow("named frag slot") << Bml().begin("par").begin("frag").text("a", "t").end().end().bytes() << false
                                     << "<p>ERROR: expecting 'frag' slots or end</p>";
    QTest::newRow("frag value") << Bml().begin("par").begin("frag").size(1, 2).end().end().bytes() << false
                                << "<p>ERROR: expecting 'frag' slots or end</p>";
    QTest::newRow("bad image slot") << Bml().begin("par").begin("img").text("a").end().end().bytes() << false
                                    << "<p>ERROR: invalid slot</p>";
    QTest::newRow("bad anchor slot") << Bml().begin("par").begin("anch").text("a", "x").end().end().bytes() << false
                                     << "<p>ERROR: invalid slot</p>";
    QTest::newRow("version") << Bml("0.2").bytes() << false << "ERROR: invalid stream version";
    // This stream and the next two are given as raw bytes, because Bml can only open with an rtxt
    // frame. The explicit length keeps zero bytes that would otherwise end the literal.
    QTest::newRow("not rtxt") << QByteArray("\x6e\x74par\0\x70", 8) << false << "ERROR: invalid frame type";
    QTest::newRow("no frame") << QByteArray("\x00", 1) << false << "ERROR: expecting frame 'rtxt'";
    QTest::newRow("invalid symbol") << QByteArray("\x6e\x74rtxt\x7f", 7) << false << "ERROR: invalid type";
}

void tst_HtmlExport::streamTranslation()
{
    QFETCH(QByteArray, bml);
    QFETCH(bool, ok);
    QFETCH(QString, html);
    Stream::DataReader in(bml);
    QString out;
    QTextStream stream(&out);
    QCOMPARE(bmlToHtml(in, stream, true), ok);
    // QTextStream buffers, so out may be incomplete until the flush.
    stream.flush();
    // The row is picked by its name, so renaming it without changing this string would send it to
    // the exact comparison below.
    if (QByteArray(QTest::currentDataTag()) == "invalid symbol")
        QVERIFY2(out.startsWith("ERROR: "), qPrintable(out)); // the reader's own message
    else
        QCOMPARE(out, html);
}

// Without the third argument the html and body tags are added, for an empty stream as well.
void tst_HtmlExport::streamTranslationPage()
{
    for (const QByteArray& bml : {QByteArray(), Bml().begin("par").frag("a").end().bytes()}) {
        Stream::DataReader in(bml);
        QString out;
        QTextStream stream(&out);
        QVERIFY(bmlToHtml(in, stream));
        stream.flush();
        QCOMPARE(out,
                 bml.isEmpty() ? QString("<html><body></body></html>") : QString("<html><body><p>a</p></body></html>"));
    }
    // The style slot comes after the item's text, so the a is already written when the error is
    // found. The message follows it, and li, ul, body and html are still closed.
    Stream::DataReader in(Bml().begin("lst").frag("a").byte(9, "ls").end().bytes());
    QString out;
    QTextStream stream(&out);
    QVERIFY(!bmlToHtml(in, stream));
    stream.flush();
    QCOMPARE(out, QString("<html><body><ul><li>aERROR: unknown list style</li></ul></body></html>"));
}

// Uses the stream that TextOutStream writes rather than one built by Bml, so writer and
// translation must agree on frames and slots. The elements differ from the exporter's: bold gives
// strong, and the underline of urlLink doesn't show up.
void tst_HtmlExport::documentThroughStream()
{
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText("a ");
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText("b", bold);
    c.insertBlock();
    c.insertText("go", urlLink("http://example.com/"));
    c.insertText(" x", binaryLink("\x01", 5));
    Stream::DataReader in(TextOutStream::toBml(&doc));
    QString out;
    QTextStream stream(&out);
    QVERIFY(bmlToHtml(in, stream, true));
    stream.flush();
    QCOMPARE(out, QString("<p>a <strong>b</strong></p><p><a href=\"http://example.com/\">go</a>"
                          "<a href=\"binlink:AQ==\"> x</a></p>"));
}

QTEST_MAIN(tst_HtmlExport)
#include "tst_htmlexport.moc"
