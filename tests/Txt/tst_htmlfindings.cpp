// Inputs found by fuzzing the HTML export and import, each with the bytes that showed the fault:
// from the second round on, exporting and importing again changes nothing.
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>
#include <Txt/TextCursor.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextHtmlImporter.h>

namespace {

QString exportHtml(const QTextDocument& doc)
{
    Txt::TextHtmlExporter ex(&doc, true);
    return ex.toHtml(QStringLiteral("utf-8"));
}

QString roundTrip(const QString& html)
{
    QTextDocument doc;
    Txt::TextHtmlImporter(&doc, html, Txt::TextHtmlImporter::ImportToDocument).import();
    return exportHtml(doc);
}

// The names of the document's images, in order.
QStringList imageNames(const QTextDocument& doc)
{
    QStringList names;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

} // namespace

class TestHtmlFindings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // An anchor whose href is no URL (control or replaced characters in it) was written with an
    // empty href; that read back as an anchor naming nothing, which the next export left out, so
    // the third round differed from the second.
    void unwritableHrefIsStable_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("control character in href") << QByteArray::fromHex(
            "3c68746d6c3e3c72000000dd686522636f6e74747400000000702d65717569763d22436f6e74672f78223e3c753e6865"
            "7265753c2f3e3c612f3e20616e64203c6120687265663d1862696e6c696e6b6f3a41514900223e6974656d3c2f613e3c"
            "2f703e3c2f49622764793e3c2f68746d6c3e");
        QTest::newRow("replacement characters in href") << QByteArray::fromHex(
            "9797979797973c68746d6c3e3c683e6265666f72653c212d676d656e746d646d3c4d703e3c623e78c4d53d3e3c2b6b3e"
            "3c636f64653e203c753e0100603c623e50626f6c3c62642f3e203c4554417065223e3c64642f69736f64793e693e693e"
            "69ef73696465203c6120687265663d22687474703a2f2f6578612d706c9bd19086672f223e000000000000003d223222"
            "2f3e3c2f786561643e3c626f64793e6265973c687400000000000000016d97970c0000006c00");
    }

    void unwritableHrefIsStable()
    {
        QFETCH(QByteArray, input);
        const QString second = roundTrip(roundTrip(QString::fromUtf8(input)));
        QCOMPARE(roundTrip(second), second);
        QVERIFY(!second.contains(QLatin1String("href=\"\"")));
    }

    // The same with a document built by the cursor: the text of such an anchor is kept, without
    // an anchor around it.
    void unwritableHrefKeepsText()
    {
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        cur.insertText(QStringLiteral("see "));
        cur.insertUrl(QStringLiteral("\x18binlinko:AQI"), QStringLiteral("item"));
        const QString html = exportHtml(doc);
        QVERIFY2(!html.contains(QLatin1String("<a ")), qPrintable(html));
        QVERIFY2(html.contains(QLatin1String("item")), qPrintable(html));
        QCOMPARE(roundTrip(roundTrip(html)), roundTrip(html));
    }

    // An image name from pasted HTML that holds a double quote: written unescaped, it ended the
    // src attribute, and the rest of the name was read back as markup.
    void imageNameStaysInItsAttribute_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("found") << QByteArray::fromHex(
            "3c703e696d61676520cc969298207372633d9c8b363e3c696d67207372633d9c8b363e696d616765203c696d67207372"
            "633d278b992d38223e3c626f64793e0a3c703e3c623e783c7461626c6f67207372623d9c8b992d60223e7474702d6571"
            "75636f64653e3cce693e36756469000000000000007e693e2f3c733e75bf45ee743c2f626f64793e3c64646464646464"
            "6464643c626f64793e0a3c703e72633d9c8b992d38223e3c626f64793e0a3c703e3c623e78");
        QTest::newRow("made") << QByteArray("<p>a<img src='x\"><b>bold</b><a href=\"http://e/\">l</a><s>y'>b</p>");
    }

    void imageNameStaysInItsAttribute()
    {
        QFETCH(QByteArray, input);
        const QString html = QString::fromUtf8(input);
        QTextDocument doc;
        Txt::TextHtmlImporter(&doc, html, Txt::TextHtmlImporter::ImportToDocument).import();
        const QStringList names = imageNames(doc);
        QVERIFY(!names.isEmpty());
        const QString written = exportHtml(doc);
        QTextDocument again;
        Txt::TextHtmlImporter(&again, written, Txt::TextHtmlImporter::ImportToDocument).import();
        QCOMPARE(imageNames(again), names);
        QCOMPARE(again.toPlainText(), doc.toPlainText());
        QCOMPARE(roundTrip(written), written);
    }
};

QTEST_MAIN(TestHtmlFindings)
#include "tst_htmlfindings.moc"
