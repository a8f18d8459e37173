// The Markdown export of an outline: a golden document with headings by level, nested list
// entries, character formats, a code block, in-page, "xoid" and web links, and an image written
// beside the document as PNG.
#include "OlnTestRepo.h"
#include <Oln2/OutlineFiles.h>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtTest>
#include <Stream/DataWriter.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

// The slot builds one small outline holding the cases the export has to handle, commits it,
// exports it to a temporary directory and compares the result with a golden file kept in the test
// data.
class TestOutlineToMarkdown : public QObject
{
    Q_OBJECT
    Paths d_paths;
    // Receives both notes.md and the image written beside it, and is removed together with the
    // test object.
    QTemporaryDir d_out;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void goldenExport()
    {
        Repo r(d_paths.fresh());
        Obj other = r.outline("Elsewhere");
        Obj far = Outline::appendItem(other, "Far");
        Obj oln = r.outline("Notes *1*");
        DataCell on;
        on.setBool(true);
        Obj chapter = Outline::appendItem(oln, "Chapter");
        chapter.setValue(OutlineItem::AttrIsTitle, on);
        Obj section = OutlineItem::createItem(chapter);
        section.setString(ContentObject::AttrText, "Section");
        section.setValue(OutlineItem::AttrIsTitle, on);
        Obj entry = OutlineItem::createItem(section);
        Obj sub = OutlineItem::createItem(entry);
        sub.setString(ContentObject::AttrText, "a_b [c]");
        // This title hangs below two entries that are not titles, so the golden file also fixes
        // how a title inside a list comes out.
        Obj deepTitle = OutlineItem::createItem(sub);
        deepTitle.setString(ContentObject::AttrText, "title in a list");
        deepTitle.setValue(OutlineItem::AttrIsTitle, on);
        Obj code = Outline::appendItem(oln);
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        QTextCharFormat f;
        f.setFontWeight(QFont::Bold);
        cur.insertText("bold", f);
        // The separating spaces get an empty format so that the bold of one run does not carry
        // over into the next one.
        cur.insertText(" ", QTextCharFormat());
        f = QTextCharFormat();
        f.setFontItalic(true);
        cur.insertText("italic", f);
        cur.insertText(" ", QTextCharFormat());
        f = QTextCharFormat();
        f.setFontStrikeOut(true);
        cur.insertText("gone", f);
        cur.insertText(" ", QTextCharFormat());
        f = QTextCharFormat();
        f.setFontFamilies({"courier"});
        f.setFontFixedPitch(true);
        cur.insertText("x*y", f);
        cur.insertText(" see ", QTextCharFormat());
        // One link goes to an item of the exported outline and the next to an item of another
        // outline, so both kinds of internal link occur in one paragraph.
        cur.insertLink(payload(chapter), "Chapter");
        cur.insertText(", ");
        cur.insertLink(payload(far), "Far");
        cur.insertText(" and ");
        cur.insertUrl("http://example.org/", "web");
        cur.insertText(" ");
        // Unequal sides make a swapped width and height show up in the size check at the end.
        QImage img(4, 3, QImage::Format_ARGB32);
        img.fill(Qt::red);
        cur.insertImage(img);
        DataCell c;
        c.setBml(Txt::TextOutStream::toBml(&doc));
        entry.setValue(ContentObject::AttrText, c);
        {
            // A code block as the editor stores it: one "code" frame holding its lines.
            Stream::DataWriter w;
            // Frames must close in reverse order: the two endFrame calls after "code:" end "frag"
            // and "par", so "code" becomes a sibling of the paragraph inside "rtxt".
            w.startFrame(Stream::NameTag("rtxt"));
            DataCell v;
            v.setAscii("0.1");
            w.writeSlot(v, Stream::NameTag("ver"));
            w.startFrame(Stream::NameTag("par"));
            w.startFrame(Stream::NameTag("frag"));
            v.setString("code:");
            w.writeSlot(v);
            w.endFrame();
            w.endFrame();
            w.startFrame(Stream::NameTag("code"));
            v.setString("int a = *p;\r\nf(a);\r\n");
            w.writeSlot(v);
            w.endFrame();
            w.endFrame();
            DataCell bml;
            bml.setBml(w.getStream());
            code.setValue(ContentObject::AttrText, bml);
        }
        r.txn->commit();

        const QString path = d_out.filePath("notes.md");
        // Success is an empty string, and comparing instead of testing for emptiness prints the
        // returned text when the export fails.
        QCOMPARE(OutlineFiles::exportFile(oln, path), QString());
        QFile md(path);
        QVERIFY(md.open(QIODevice::ReadOnly));
        QByteArray bytes = md.readAll();
        // The UUID belongs to the repository of this run, so it is swapped for a fixed word before
        // the bytes meet the golden file.
        bytes.replace(r.uuid().toString(QUuid::WithoutBraces).toLatin1(), "UUID");
        const QString golden = QStringLiteral(OLN_TEST_DATA "/golden_export.md");
        // With this variable set the golden file is overwritten first and then compared with
        // itself, so such a run proves nothing about the text; look at the changed file before
        // keeping it. The inner scope closes the writer before the file is read again.
        if (qEnvironmentVariableIsSet("KW_WRITE_GOLDEN")) {
            QFile w(golden);
            QVERIFY(w.open(QIODevice::WriteOnly));
            w.write(bytes);
        }
        QFile g(golden);
        QVERIFY(g.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(bytes), QString::fromUtf8(g.readAll()));
        // An image that cannot be loaded has the size 0 by 0, so the size check also covers an
        // absent file.
        const QImage back(d_out.filePath("notes-1.png"), "PNG");
        QCOMPARE(back.size(), QSize(4, 3));
        QCOMPARE(back.pixelColor(1, 1), QColor(Qt::red));
    }
};

QTEST_MAIN(TestOutlineToMarkdown)
#include "tst_outlinetomarkdown.moc"
