// Inputs found by fuzzing the outline imports, each reduced to the bytes that showed the fault:
// what the program imports it exports, and what it exports it imports again.
#include "OlnTestRepo.h"
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineUdbStream.h>
#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Stream::DataReader;
using Stream::DataWriter;
using Stream::NameTag;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// The payloads of the link slots of a bml text, in order.
QList<QByteArray> linkPayloads(const DataCell& text)
{
    QList<QByteArray> out;
    DataReader in(text);
    for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken())
        if (t == DataReader::Slot && in.getName().getType() == DataCell::TypeTag && in.getName().getTag() == "link")
            out.append(in.getValue().getArr());
    return out;
}

// Every item below obj, depth first.
QList<Obj> allItems(const Obj& obj)
{
    QList<Obj> out;
    QList<Obj> todo = OutlineItem::getSubItems(obj);
    while (!todo.isEmpty()) {
        const Obj o = todo.takeFirst();
        out.append(o);
        todo = OutlineItem::getSubItems(o) + todo;
    }
    return out;
}

QByteArray exportOutline(const Obj& outline)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    const QString err = OutlineFiles::exportStream(outline, &buf);
    if (!err.isEmpty()) qWarning() << err;
    return buf.data();
}

OutlineFiles::Result importStream(Repo& r, const QByteArray& bytes)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    return OutlineFiles::importStream(&buf, r.root, QStringLiteral("again.kwdx"));
}

} // namespace

class TestImportFindings : public QObject
{
    Q_OBJECT
    Paths d_paths;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // An HTML anchor "binlink:" whose payload is no link record becomes a link slot of the item's
    // bml text; the exported outline must import again and keep those bytes.
    void undecodableLinkSurvivesExport()
    {
        Repo r(d_paths.fresh());
        r.txn->commit();
        const QByteArray html = "<p><a href=\"binlink:AQID\">item one</a> and <a href=\"BINLINK:AQ==\">two</a></p>";
        const OutlineFiles::Result first = OutlineFiles::importHtml(html, r.root, "in.html", QString());
        QVERIFY2(first.ok(), qPrintable(first.error));
        const QList<Obj> items = allItems(first.outlines.first());
        QCOMPARE(items.size(), 1);
        const QList<QByteArray> expected{QByteArray("\x01\x02\x03")}; // the second href is a plain URL
        QCOMPARE(linkPayloads(items.first().getValue(ContentObject::AttrText)), expected);

        const OutlineFiles::Result again = importStream(r, exportOutline(first.outlines.first()));
        QVERIFY2(again.ok(), qPrintable(again.error));
        const QList<Obj> copies = allItems(again.outlines.first());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(linkPayloads(copies.first().getValue(ContentObject::AttrText)), expected);
    }

    // The same in an items payload of the clipboard, next to a link that does name an item of
    // the stream: the one is kept, the other pointed at the copy.
    void undecodableLinkBesideRealOne()
    {
        Repo r(d_paths.fresh());
        const Obj o = r.outline("O");
        const Obj target = Outline::appendItem(o, "target");
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        cur.insertLink(QByteArray("\x01\x02\x03"), "odd");
        cur.insertLink(payload(target), "target");
        DataCell bml;
        bml.setBml(Txt::TextOutStream::toBml(&doc));
        Obj holder = Outline::appendItem(o);
        setText(holder, bml);
        r.txn->commit();

        DataWriter w;
        OutlineUdbStream::writeItem(w, target, true, false);
        OutlineUdbStream::writeItem(w, holder, false, false);
        const Obj dest = r.outline("Dest");
        r.txn->commit();
        DataReader in(w.getStream());
        QCOMPARE(OutlineUdbStream::readItems(in, dest), QString());
        r.txn->commit();
        const QList<Obj> copies = OutlineItem::getSubItems(dest);
        QCOMPARE(copies.size(), 2);
        const QList<QByteArray> links = linkPayloads(copies[1].getValue(ContentObject::AttrText));
        QCOMPARE(links.size(), 2);
        QCOMPARE(links[0], QByteArray("\x01\x02\x03"));
        Link l;
        QVERIFY(l.readFrom(links[1]));
        QCOMPARE(l.d_oid, quint64(copies[0].getOid()));
    }

    // A stored text ends at its first zero character; the text imports drop zero characters, so
    // that no line is cut short. Read back from the reopened file.
    void zeroCharactersDoNotCutLines_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected"); // outline name (Ecco only), then items depth first
        QTest::newRow("text") << "text" << QByteArray("n\0\0\0\tC\n\tB\0ee\n\0\t\0x", 17)
                              << QStringList{"n\tC", "Bee", "x"};
        QTest::newRow("ecco") << "ecco" << QByteArray("Wo\0rk\n\tPl\0an\n\0\t\tst\0ep\n", 22)
                              << QStringList{"Work", "Plan", "step"};
    }

    void zeroCharactersDoNotCutLines()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        const QString path = d_paths.fresh();
        {
            Repo r(path);
            r.txn->commit();
            OutlineFiles::Result res;
            if (format == "text") {
                res = OutlineFiles::importText(QString::fromLatin1(bytes), r.root, "t");
            } else {
                QBuffer in;
                in.setData(bytes);
                res = OutlineFiles::importEcco(&in, r.root);
            }
            QVERIFY2(res.ok(), qPrintable(res.error));
        }
        Repo r(path);
        const QList<Obj> outlines = OutlineSchema::getOutlines(r.root);
        QCOMPARE(outlines.size(), 1);
        QStringList got;
        if (format == "ecco") got << outlines.first().getValue(ContentObject::AttrText).toString();
        for (const Obj& item : allItems(outlines.first()))
            got << item.getValue(ContentObject::AttrText).toString();
        QCOMPARE(got, expected);
    }
};

QTEST_MAIN(TestImportFindings)
#include "tst_importfindings.moc"
