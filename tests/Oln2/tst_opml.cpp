// OPML export and import of outlines: a golden document of a small outline, a round trip that
// keeps tree, titles, IDs, creation times, aliases and links, OPML of other programs with notes
// and deep nesting, and refused input (not well-formed, not OPML, entity declarations, too deep)
// that leaves the repository as it was.
#include "OlnTestRepo.h"
#include <Oln2/OpmlToOutline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineToOpml.h>
#include <Oln2/OutlineUdbStream.h>
#include <QBuffer>
#include <QFile>
#include <QtTest>
#include <Udb/Extent.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

const QDateTime s_created(QDate(2024, 5, 17), QTime(9, 30, 15, 250), Qt::UTC);

void setTitle(Obj item)
{
    DataCell t;
    t.setBool(true);
    item.setValue(OutlineItem::AttrIsTitle, t);
}

// The golden outline: a title with a custom ID and sub-items, texts with characters XML and the
// link form must escape, a rich text with links to an item of the same outline, to an item of
// another outline and to a web page, an empty item, an alias, and a foreign object between items.
struct Golden
{
    Obj oln, other, far, intro, sub, empty, second, alias;
    explicit Golden(Repo& r)
    {
        other = r.outline("Elsewhere");
        far = Outline::appendItem(other, "Far item");
        oln = r.outline("Golden <Outline> & \"co\"");
        intro = Outline::appendItem(oln, "Intro");
        setTitle(intro);
        ContentObject(intro).setAltIdent("ID-1");
        sub = OutlineItem::createItem(intro);
        empty = OutlineItem::createItem(intro);
        oln.createAggregate(4711).setString(ContentObject::AttrText, "not an item");
        second = Outline::appendItem(oln, "Second & <more> [literal] (x) \\ end");
        alias = OutlineItem::createItem(second);
        alias.setValueOid(OutlineItem::AttrAlias, intro);
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        cur.insertText("see [this] ");
        cur.insertLink(payload(second), "Second");
        cur.insertText(", ");
        cur.insertLink(payload(far), "Far");
        cur.insertText(" and ");
        cur.insertUrl("http://example.org/a(b)", "web");
        cur.insertParagraph();
        cur.insertText("second paragraph");
        DataCell c;
        c.setBml(Txt::TextOutStream::toBml(&doc));
        OutlineItem::updateBackRefs(sub, c);
        sub.setValue(ContentObject::AttrText, c);
        ContentObject(oln).setAltIdent("GOLD");
        oln.setString(ContentObject::AttrIdent, "G1");
        second.setString(ContentObject::AttrIdent, "S&2");
        for (Obj o : {oln, intro, sub, empty, second, alias})
            ContentObject(o).setCreatedOn(s_created);
        r.txn->commit();
    }
};

QByteArray exportOpml(const Obj& outline)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    const QString err = OutlineFiles::exportOpml(outline, &buf);
    return err.isEmpty() ? buf.data() : QByteArray("error: ") + err.toUtf8();
}

OutlineFiles::Result importOpml(Repo& r, const QByteArray& bytes, const QString& name = "in.opml")
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    return OutlineFiles::importOpml(&buf, r.root, name);
}

int countObjects(Udb::Transaction* txn)
{
    Udb::Extent e(txn);
    int n = 0;
    if (e.first()) {
        do {
            ++n;
        } while (e.next());
    }
    return n;
}

QByteArray nested(int depth, const QByteArray& head = QByteArray())
{
    QByteArray x = "<?xml version=\"1.0\"?>\n" + head + "<opml version=\"2.0\"><body>";
    for (int i = 0; i < depth; i++)
        x += "<outline text=\"level " + QByteArray::number(i + 1) + "\">";
    for (int i = 0; i < depth; i++)
        x += "</outline>";
    return x + "</body></opml>\n";
}

// The items below obj in document order with their depths.
void flatten(const Obj& obj, int depth, QList<QPair<Obj, int>>& out)
{
    for (const Obj& sub : OutlineItem::getSubItems(obj)) {
        out.append({sub, depth});
        flatten(sub, depth + 1, out);
    }
}

} // namespace

class TestOpml : public QObject
{
    Q_OBJECT
    Paths d_paths;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        OutlineItem::setBackRefsEnabled(true);
    }

    // The export of the golden outline, byte for byte (the repository UUID of the "xoid" link
    // replaced by "UUID").
    void goldenExport()
    {
        Repo r(d_paths.fresh());
        Golden g(r);
        QByteArray opml = exportOpml(g.oln);
        opml.replace(r.uuid().toString(QUuid::WithoutBraces).toLatin1(), "UUID");
        const QString path = QStringLiteral(OLN_TEST_DATA "/golden_export.opml");
        if (qEnvironmentVariableIsSet("KW_WRITE_GOLDEN")) {
            QFile w(path);
            QVERIFY(w.open(QIODevice::WriteOnly));
            w.write(opml);
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(opml), QString::fromUtf8(f.readAll()));
    }

    // Out and into another repository: the same tree, texts, titles, IDs, creation times; the
    // alias and the link to the same outline point at the copies, with their back references;
    // the link elsewhere and the hyperlink keep their URLs. A second export of the copy is the
    // first one with the OIDs of the copy.
    void roundTrip()
    {
        Repo a(d_paths.fresh());
        Golden g(a);
        const QByteArray first = exportOpml(g.oln);
        Repo b(d_paths.fresh());
        b.outline("spacer"); // the copies get other OIDs than the originals
        b.txn->commit();
        const OutlineFiles::Result res = importOpml(b, first);
        QVERIFY2(res.ok(), qPrintable(res.error));
        QCOMPARE(res.outlines.size(), 1);
        const Obj copy = res.outlines.first();
        QCOMPARE(OutlineItem::getPlainText(copy), OutlineItem::getPlainText(g.oln));
        QCOMPARE(ContentObject(copy).getAltIdent(), QString("GOLD"));
        QCOMPARE(ContentObject(copy).getIdent(), QString("G1"));
        QCOMPARE(ContentObject(copy).getCreatedOn(), s_created);
        QList<QPair<Obj, int>> was, is;
        flatten(g.oln, 0, was);
        flatten(copy, 0, is);
        QCOMPARE(is.size(), was.size());
        QHash<quint32, Obj> copyOf;
        for (int i = 0; i < was.size(); i++)
            copyOf.insert(was[i].first.getOid(), is[i].first);
        for (int i = 0; i < was.size(); i++) {
            const Obj o = was[i].first, c = is[i].first;
            QCOMPARE(is[i].second, was[i].second);
            QCOMPARE(OutlineItem::isTitle(c), OutlineItem::isTitle(o));
            QCOMPARE(ContentObject(c).getAltIdent(), ContentObject(o).getAltIdent());
            QCOMPARE(ContentObject(c).getIdent(), ContentObject(o).getIdent());
            QCOMPARE(ContentObject(c).getCreatedOn(), ContentObject(o).getCreatedOn());
            QCOMPARE(OutlineItem::getHome(c), copy);
            QCOMPARE(OutlineItem::getPlainText(c), OutlineItem::getPlainText(o));
            const Obj target = OutlineItem::getAlias(o);
            QCOMPARE(OutlineItem::getAlias(c).getOid(), target.isNull() ? 0u : copyOf.value(target.getOid()).getOid());
        }
        const Obj subCopy = copyOf.value(g.sub.getOid());
        QCOMPARE(subCopy.getValue(ContentObject::AttrText).getType(), DataCell::TypeBml);
        const QMap<quint64, int> links = OutlineItem::countLinks(subCopy.getValue(ContentObject::AttrText), b.uuid());
        QCOMPARE(links.keys(), QList<quint64>{copyOf.value(g.second.getOid()).getOid()});
        b.txn->commit();
        QCOMPARE(OutlineItem::getReferrers(copyOf.value(g.second.getOid())), QList<Obj>{subCopy});

        QByteArray second = exportOpml(copy);
        QByteArray expected = first;
        for (int i = was.size() - 1; i >= 0; i--)
            expected.replace("kw:oid=\"" + QByteArray::number(was[i].first.getOid()) + "\"",
                             "kw:oid=\"@" + QByteArray::number(is[i].first.getOid()) + "\"");
        expected.replace("kw:alias=\"" + QByteArray::number(g.intro.getOid()) + "\"",
                         "kw:alias=\"" + QByteArray::number(copyOf.value(g.intro.getOid()).getOid()) + "\"");
        expected.replace("](#" + QByteArray::number(g.second.getOid()) + ")",
                         "](#" + QByteArray::number(copyOf.value(g.second.getOid()).getOid()) + ")");
        expected.replace("kw:oid=\"@", "kw:oid=\"");
        // The link to the other outline came back as a hyperlink to its "xoid" URL: same form.
        QCOMPARE(QString::fromUtf8(second), QString::fromUtf8(expected));
    }

    // OPML as other programs write it: notes, deep nesting, unknown elements and attributes,
    // entity references of XML itself; no program attributes, so texts are taken as they stand.
    void foreignOpml()
    {
        Repo r(d_paths.fresh());
        const QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!-- written by hand -->\n"
                             "<opml version=\"1.0\">\n"
                             "  <head><title>Hand &amp; made</title><expansionState>1,2</expansionState></head>\n"
                             "  <body>\n"
                             "    <outline text=\"Text only [a](#1)\" type=\"link\" url=\"http://x.org\"/>\n"
                             "    <outline _note=\"Note only\"/>\n"
                             "    <outline text=\"Both\" _note=\"the note&#10;on two lines\">\n"
                             "      <outline text=\"a\"><outline text=\"b\"><outline text=\"c\"><outline text=\"d\">"
                             "<outline text=\"e\"><outline text=\"f\"/></outline></outline></outline></outline>"
                             "</outline>\n"
                             "      <outline text=\"&lt;after&gt;\" _note=\"\"/>\n"
                             "    </outline>\n"
                             "    <outline/>\n"
                             "  </body>\n"
                             "</opml>\n";
        const OutlineFiles::Result res = importOpml(r, x, "hand.opml");
        QVERIFY2(res.ok(), qPrintable(res.error));
        const Obj oln = res.outlines.first();
        QCOMPARE(OutlineItem::getPlainText(oln), QString("Hand & made"));
        QVERIFY(!oln.getValue(OutlineFiles::AttrValid).isNull());
        QCOMPARE(OutlineSchema::getOutlines(r.root).size(), 1);
        QList<QPair<Obj, int>> items;
        flatten(oln, 0, items);
        QStringList got;
        for (const auto& p : items)
            got << QString("%1%2").arg(QString(p.second, QLatin1Char('\t')), OutlineItem::getPlainText(p.first));
        const QStringList expected{"Text only [a](#1)",
                                   "Note only",
                                   "Both\nthe note\non two lines",
                                   "\ta",
                                   "\t\tb",
                                   "\t\t\tc",
                                   "\t\t\t\td",
                                   "\t\t\t\t\te",
                                   "\t\t\t\t\t\tf",
                                   "\t<after>",
                                   ""};
        QCOMPARE(got, expected);
        for (const auto& p : items) {
            QCOMPARE(OutlineItem::getHome(p.first), oln);
            QVERIFY(OutlineItem::isExpanded(p.first));
            QVERIFY(ContentObject(p.first).getCreatedOn().isValid());
        }
        QVERIFY(!oln.getValue(OutlineItem::AttrHasItems).isNull());

        // Nesting as deep as the outline stream allows is read, also without a title (named
        // after the file).
        const OutlineFiles::Result deep = importOpml(r, nested(OutlineUdbStream::MaxDepth - 1), "deep.opml");
        QVERIFY2(deep.ok(), qPrintable(deep.error));
        QCOMPARE(OutlineItem::getPlainText(deep.outlines.first()), QString("deep"));
        QCOMPARE(Outline::countItems(deep.outlines.first()), OutlineUdbStream::MaxDepth - 1);
    }

    void refusedInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QByteArray() << "Error parsing OPML: line 1";
        QTest::newRow("text") << QByteArray("just some text\n") << "Error parsing OPML: line";
        QTest::newRow("unclosed") << QByteArray("<opml><body><outline text=\"a\"><outline text=\"b\"></body>")
                                  << "Error parsing OPML: line";
        QTest::newRow("truncated") << QByteArray("<opml><body><outline text=\"a\"/><outline te")
                                   << "Error parsing OPML: line";
        QTest::newRow("html") << QByteArray("<html><body><p>x</p></body></html>")
                              << "not an OPML document (the root element is 'html')";
        QTest::newRow("no body") << QByteArray("<opml><head><title>t</title></head></opml>")
                                 << "not an OPML document (no body)";
        QTest::newRow("entities") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE opml [\n"
                                                "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaa\">\n"
                                                "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                                                "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
                                                "<opml><body><outline text=\"&c;\"/></body></opml>")
                                  << "declares entities";
        QTest::newRow("external") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE opml [\n"
                                                "<!ENTITY x SYSTEM \"file:///etc/passwd\">\n]>\n"
                                                "<opml><body><outline text=\"&x;\"/></body></opml>")
                                  << "declares entities";
        QTest::newRow("too deep") << nested(OutlineUdbStream::MaxDepth) << "nest deeper than";
    }

    // A refused document leaves nothing behind: no outline, no object, also after a later commit
    // and after reopening the file.
    void refusedInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        const QString path = d_paths.fresh();
        int before = 0;
        {
            Repo r(path);
            Outline::appendItem(r.outline("kept"), "item");
            r.txn->commit();
            before = countObjects(r.txn.get());
            const OutlineFiles::Result res = importOpml(r, input);
            QVERIFY(!res.ok());
            QVERIFY2(res.error.contains(error), qPrintable(res.error));
            QVERIFY(res.outlines.isEmpty());
            r.txn->commit();
        }
        Repo again(path);
        QCOMPARE(countObjects(again.txn.get()), before);
        QCOMPARE(OutlineSchema::getOutlines(again.root).size(), 1);
    }

    // The format is found from the name and from the bytes.
    void guessFormat()
    {
        QCOMPARE(OutlineFiles::guessFormat("a.opml", QByteArray("x")), OutlineFiles::Opml);
        QCOMPARE(OutlineFiles::guessFormat("a.xml", QByteArray("<?xml version=\"1.0\"?>\n<opml version=\"2.0\">")),
                 OutlineFiles::Opml);
        QCOMPARE(OutlineFiles::guessFormat("a.xml", QByteArray("<?xml version=\"1.0\"?>\n<html>")), OutlineFiles::Text);
        QCOMPARE(OutlineFiles::formatFromName("OPML"), OutlineFiles::Opml);
    }
};

QTEST_MAIN(TestOpml)
#include "tst_opml.moc"
