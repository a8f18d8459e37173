// The text clipboard payload, the image and link-icon glyphs and the "binlink:" form.

#include <Stream/DataReader.h>
#include <Txt/ImageGlyph.h>
#include <Txt/LinkIcon.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextInStream.h>
#include <Txt/TextMimeData.h>
#include <Txt/TextOutStream.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPixmap>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtTest>

using namespace Txt;

namespace {

// Fills the document with the sample that the format tests below share. Its plain text is "plain
// bold <&> site", a line break and "second", so "bold" runs from position 6 to 10; changing a
// string here shifts those positions and the expected texts.
void buildRich(QTextDocument& doc)
{
    TextCursor c(&doc);
    c.insertText("plain ");
    c.setBold(true);
    c.insertText("bold");
    c.setBold(false);
    c.insertText(" <&> ");
    c.insertUrl("http://example.org/", "site");
    c.insertParagraph();
    c.setItalic(true);
    c.insertText("second");
}

} // namespace

class MimeDataTest : public QObject
{
    Q_OBJECT
private slots:
    void emptyFragmentOffersNothing();
    void formats();
    void plainText();
    void html();
    void bmlReadsBackEqual();
    void bmlOfSelection();
    void imageGlyph();
    void linkIcon();
    void binLinkForm();
};

void MimeDataTest::emptyFragmentOffersNothing()
{
    QTextDocument doc;
    QTextCursor c(&doc);
    // A cursor on a new document has no selection, so this fragment is empty. The payload then
    // lists no formats, and a direct request for a known type returns no bytes.
    TextMimeData mime(c.selection());
    QVERIFY(mime.formats().isEmpty());
    QVERIFY(!mime.hasFormat("text/plain"));
    QVERIFY(mime.data("application/richtext/bml").isEmpty());
    QVERIFY(mime.text().isEmpty());
}

void MimeDataTest::formats()
{
    QTextDocument doc;
    buildRich(doc);
    TextMimeData mime{QTextDocumentFragment(&doc)};
    QCOMPARE(mime.formats(), QStringList({"text/plain", "text/html", "application/richtext/bml"}));
    QVERIFY(mime.hasFormat(TextMimeData::BmlMimeType));
    // The second argument leaves the BML form out; the other two keep their places in the list.
    TextMimeData noBml{QTextDocumentFragment(&doc), true};
    QCOMPARE(noBml.formats(), QStringList({"text/plain", "text/html"}));
    QVERIFY(noBml.data("application/richtext/bml").isEmpty());
}

void MimeDataTest::plainText()
{
    QTextDocument doc;
    buildRich(doc);
    TextMimeData mime{QTextDocumentFragment(&doc)};
    QCOMPARE(mime.text(), QString("plain bold <&> site\nsecond"));
}

void MimeDataTest::html()
{
    QTextDocument doc;
    buildRich(doc);
    TextMimeData mime{QTextDocumentFragment(&doc)};
    const QString html = QString::fromUtf8(mime.data("text/html"));
    QVERIFY2(html.startsWith("<html><body>"), qPrintable(html));
    QVERIFY(html.endsWith("</body></html>"));
    QVERIFY(html.contains("<p>"));
    QVERIFY(html.contains("<b>bold</b>"));
    QVERIFY(html.contains("&lt;&amp;&gt;"));
    QVERIFY(html.contains("<a href=\"http://example.org/\">"));
    QVERIFY(mime.hasHtml());
}

void MimeDataTest::bmlReadsBackEqual()
{
    QTextDocument doc;
    buildRich(doc);
    {
        TextCursor c(&doc);
        c.movePosition(QTextCursor::End);
        c.insertImage(QImage(3, 3, QImage::Format_ARGB32), 3, 3);
        c.createCodeBlock();
        c.insertText("x = 1");
    }
    TextMimeData mime{QTextDocumentFragment(&doc)};
    const QByteArray bml = mime.data("application/richtext/bml");
    QCOMPARE(bml, TextOutStream::toBml(&doc));
    QTextDocument back;
    Stream::DataReader in(bml);
    TextCursor c(&back);
    TextInStream reader;
    QVERIFY2(reader.readFrom(in, c, false), qPrintable(reader.getError()));
    QCOMPARE(back.toPlainText(), doc.toPlainText());
    // Plain text can't show lost formatting, so the document that was read back is written out
    // once more and its bytes are compared with the first output.
    QCOMPARE(TextOutStream::toBml(&back), bml);
}

void MimeDataTest::bmlOfSelection()
{
    QTextDocument doc;
    buildRich(doc);
    TextCursor c(&doc);
    // The first call sets both anchor and position. KeepAnchor then moves only the position, which
    // selects the characters at 6 to 9.
    c.setPosition(6);
    c.setPosition(10, QTextCursor::KeepAnchor); // "bold"
    TextMimeData mime(c.selection());
    QCOMPARE(mime.text(), QString("bold"));
    QTextDocument back;
    Stream::DataReader in(mime.data("application/richtext/bml"));
    TextCursor b(&back);
    QVERIFY(TextInStream().readFrom(in, b, false));
    QCOMPARE(back.toPlainText(), QString("bold"));
    b.setPosition(2);
    QVERIFY(b.isBold());
}

void MimeDataTest::imageGlyph()
{
    ImageGlyph glyph;
    QTextDocument doc;
    QTextCharFormat f;
    f.setObjectType(ImageObjectType);
    f.setProperty(ImageProperty, QImage(7, 5, QImage::Format_ARGB32));
    f.setProperty(ImageSizeProperty, QSize(70, 50)); // not consulted
    QCOMPARE(glyph.intrinsicSize(&doc, 0, f), QSizeF(7, 5));
    f.setProperty(ImageProperty, QPixmap(4, 6));
    QCOMPARE(glyph.intrinsicSize(&doc, 0, f), QSizeF(4, 6));
    QPicture pic;
    {
        // The painter has its own scope because its destructor ends the recording, which must
        // happen before the picture is stored in the format.
        QPainter p(&pic);
        p.drawRect(0, 0, 5, 5);
    }
    f.setProperty(ImageProperty, QVariant::fromValue(pic));
    // A picture is neither an image nor a pixmap, and gets the same (-1, -1) as a format without
    // the property.
    QCOMPARE(glyph.intrinsicSize(&doc, 0, f), QSizeF(-1, -1));
    f.clearProperty(ImageProperty);
    QCOMPARE(glyph.intrinsicSize(&doc, 0, f), QSizeF(-1, -1));

    // Drawing puts the image at the rectangle's top-left corner in its own size.
    QImage red(2, 2, QImage::Format_ARGB32);
    red.fill(Qt::red);
    f.setProperty(ImageProperty, red);
    QImage canvas(10, 10, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        glyph.drawObject(&p, QRectF(3, 4, 8, 8), &doc, 0, f);
    }
    QCOMPARE(canvas.pixelColor(3, 4), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(4, 5), QColor(Qt::red));
    // The 2 by 2 image covers x 3 to 4 and y 4 to 5. Pixel (5, 6) is still inside the 8 by 8
    // rectangle, so white there shows that the image was not stretched to fill it.
    QCOMPARE(canvas.pixelColor(5, 6), QColor(Qt::white));
}

void MimeDataTest::linkIcon()
{
    LinkIcon icon;
    QTextDocument doc;
    QTextCharFormat f;
    QFont font("Arial");
    font.setPointSize(20);
    f.setFont(font);
    f.setObjectType(LinkIconObjectType);
    const QFontMetricsF fm(font);
    QCOMPARE(icon.intrinsicSize(&doc, 0, f), QSizeF(fm.height(), fm.height() - fm.descent() - 1));

    // A small pixmap is drawn centred at its own size.
    QTemporaryDir dir;
    QImage green(4, 4, QImage::Format_ARGB32);
    green.fill(Qt::green);
    // The property holds a file path, so the icon must be on disk while drawObject runs. The
    // temporary directory is removed when dir is destroyed at the end of the slot.
    const QString path = dir.filePath("icon.png");
    QVERIFY(green.save(path));
    f.setProperty(LinkIconProperty, path);
    QImage canvas(20, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    const QRectF rect(0, 0, 16, 16 - fm.descent() - 1);
    {
        QPainter p(&canvas);
        icon.drawObject(&p, rect, &doc, 0, f);
    }
    QCOMPARE(canvas.pixelColor(8, 8), QColor(Qt::green));
    QCOMPARE(canvas.pixelColor(1, 1), QColor(Qt::white));

    // One handler per document layout.
    LinkIcon::install(&doc);
    LinkIcon::install(&doc);
    // findChildren searches the whole tree below the document, so a second handler would be
    // counted whether the document or its layout owned it.
    QCOMPARE(doc.findChildren<LinkIcon*>().size(), 1);
}

void MimeDataTest::binLinkForm()
{
    // The length is passed because the first byte is zero, which would otherwise end the string at
    // once. The eight bytes form two groups of three and one of two, hence the single equals sign
    // that pads the encoded form.
    const QByteArray payload("\x00\xff\x10 item", 8);
    const QString url = binLinkToUrl(payload);
    QCOMPARE(url, QString("binlink:AP8QIGl0ZW0="));
    QVERIFY(isBinLinkUrl(url));
    // The prefix test is case sensitive.
    QVERIFY(!isBinLinkUrl(QString("BINLINK:AA==")));
    QCOMPARE(binLinkFromUrl(url), payload);
    QVERIFY(binLinkFromUrl(QString("http://x/")).isEmpty());
    // The base class works without a subclass: it encodes payloads in the same form and returns
    // false from renderLink.
    LinkRendererInterface fallback;
    QCOMPARE(fallback.linkToUrl(payload), url);
    QTextDocument doc;
    TextCursor c(&doc);
    QVERIFY(!fallback.renderLink(c, payload));
}

QTEST_MAIN(MimeDataTest)
#include "tst_mimedata.moc"
