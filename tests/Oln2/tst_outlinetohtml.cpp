// The HTML export of an outline: a golden document of a small outline, the fragment form, titles,
// margins and numbering, and the anchors and hrefs of links and aliases.
#include "OlnTestRepo.h"
#include <Oln2/OutlineToHtml.h>
#include <QFile>
#include <QtTest>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// The golden outline: titles, sub-items, an empty item, a foreign object between items, rich text
// with links inside and outside the outline, an alias to an item of the same outline and one to an
// item of another outline, and an HTML text with a "binlink:" anchor.
struct Golden
{
    Obj oln, other, intro, sub, empty, second, alias, far, farAlias, html;
    explicit Golden(Repo& r)
    {
        other = r.outline("Elsewhere");
        far = Outline::appendItem(other, "Far item");
        oln = r.outline("Golden <Outline> & co");
        intro = Outline::appendItem(oln, "Intro");
        DataCell t;
        t.setBool(true);
        intro.setValue(OutlineItem::AttrIsTitle, t);
        intro.setString(ContentObject::AttrIdent, "ID1");
        sub = OutlineItem::createItem(intro);
        empty = OutlineItem::createItem(intro);
        oln.createAggregate(4711).setString(ContentObject::AttrText, "not an item");
        second = Outline::appendItem(oln, "Second & <more>");
        alias = OutlineItem::createItem(second);
        alias.setValueOid(OutlineItem::AttrAlias, intro);
        farAlias = Outline::appendItem(oln);
        farAlias.setValueOid(OutlineItem::AttrAlias, far);
        html = Outline::appendItem(oln);
        setText(sub, bmlText({payload(second), payload(far)}, "bold? "));
        DataCell h;
        h.setHtml(QString("<p>see <a href=\"%1\">there</a> and <a href=\"http://example.org/a/b.html\">web</a></p>")
                      .arg(Txt::binLinkToUrl(payload(sub))));
        html.setValue(ContentObject::AttrText, h);
        r.txn->commit();
    }
};

QString normalized(QString html, Repo& r)
{
    return html.replace(r.uuid().toString(QUuid::WithoutBraces), "UUID");
}

QString readGolden(const char* name)
{
    QFile f(QString(OLN_TEST_DATA "/%1").arg(name));
    if (!f.open(QIODevice::ReadOnly)) return QString("cannot read %1").arg(f.fileName());
    return QString::fromUtf8(f.readAll());
}

} // namespace

class TestOutlineToHtml : public QObject
{
    Q_OBJECT
    Paths d_paths;
    QString freshPath() { return d_paths.fresh(); }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void goldenDocument()
    {
        Repo r(freshPath());
        Golden g(r);
        OutlineToHtml exp(true, true);
        const QString html = normalized(exp.toHtml(g.oln), r);
        if (qEnvironmentVariableIsSet("OLN_WRITE_GOLDEN")) {
            QFile f(QString(OLN_TEST_DATA "/golden_export.html"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(html.toUtf8());
        }
        QCOMPARE(html, readGolden("golden_export.html"));
    }

    void fragmentOnly()
    {
        Repo r(freshPath());
        Golden g(r);
        OutlineToHtml exp(false, true);
        const QString html = exp.toHtml(g.oln, "ignored", true);
        QVERIFY(html.startsWith(
            QString("<h4 style=\"margin-left:9px\"><span class=\"label\"><a name=\"%1\">1</a>").arg(g.intro.getOid())));
        QVERIFY(!html.contains("<html>"));
        QVERIFY(!html.contains("<style"));
        QVERIFY(!html.contains("</body>"));
        QVERIFY(!html.contains("span class=\"ident\"")); // ids off
    }

    void titleIsEscaped()
    {
        Repo r(freshPath());
        Obj oln = r.outline("Plain");
        OutlineToHtml exp;
        QVERIFY(exp.toHtml(oln, "A <b>&</b>").contains("<head><title>A &lt;b&gt;&amp;&lt;/b&gt;</title>\n"));
        QVERIFY(exp.toHtml(oln).contains("<head><title>Plain</title>\n"));
        QVERIFY(exp.toHtml(Obj()).isEmpty());
    }

    void marginsAndNumbers()
    {
        Repo r(freshPath());
        Obj oln = r.outline("M");
        Outline::appendItem(oln, "a");
        Obj b = Outline::appendItem(oln, "b");
        Obj b1 = Outline::appendItem(b, "b1");
        Obj b11 = Outline::appendItem(b1, "b11");
        oln.createAggregate(4711);
        Obj c = Outline::appendItem(oln, "c");
        r.txn->commit();
        const QString html = OutlineToHtml().toHtml(oln, QString(), true);
        QVERIFY(html.contains(
            QString("<div style=\"margin-left:9px\"><span class=\"label\"><a name=\"%1\">2</a>").arg(b.getOid())));
        QVERIFY(html.contains(
            QString("<div style=\"margin-left:27px\"><span class=\"label\"><a name=\"%1\">2.1</a>").arg(b1.getOid())));
        QVERIFY(html.contains(QString("<div style=\"margin-left:45px\"><span class=\"label\"><a name=\"%1\">2.1.1</a>")
                                  .arg(b11.getOid())));
        QVERIFY(html.contains(QString("<a name=\"%1\">3</a>").arg(c.getOid())));
    }

    void linksAndAliases()
    {
        Repo r(freshPath());
        Golden g(r);
        const QString html = OutlineToHtml().toHtml(g.oln);
        const QString uuid = r.uuid().toString(QUuid::WithoutBraces);
        // a link to an item of this outline is an in-page anchor, and that anchor exists
        QVERIFY(html.contains(QString("href=\"#%1\"").arg(g.second.getOid())));
        QVERIFY(html.contains(QString("<a name=\"%1\">").arg(g.second.getOid())));
        // a link to another outline's item is its xoid URL
        QVERIFY(html.contains(QString("href=\"xoid://%1@%2\"").arg(g.far.getOid()).arg(uuid)));
        // the alias arrows: in-page for the same outline, xoid URL for another
        QVERIFY(html.contains(QString("<a href=\"#%1\">&#x21B3;</a>").arg(g.intro.getOid())));
        QVERIFY(html.contains(QString("<a href=\"xoid://%1@%2\">&#x21B3;</a>").arg(g.far.getOid()).arg(uuid)));
        // the alias's own anchor, and the empty item's anchor
        QVERIFY(html.contains(QString("<a name=\"%1\">2.1</a>").arg(g.alias.getOid())));
        QVERIFY(html.contains(QString("<a name=\"%1\">1.2</a>").arg(g.empty.getOid())));
        // a binlink in an HTML text goes to the anchor of its target
        QVERIFY(html.contains(QString("href=\"#%1\"").arg(g.sub.getOid())));
        QVERIFY(!html.contains("binlink:"));
    }

    void damagedLinksDoNotLoop()
    {
        Repo r(freshPath());
        Obj oln = r.outline("D");
        Obj a = Outline::appendItem(oln, "a");
        Obj a1 = Outline::appendItem(a, "a1");
        r.txn->commit();
        DataCell c;
        c.setOid(a.getOid());
        r.txn->setField(a1.getOid(), Obj::AttrFirstObj, c); // a1 holds its own owner
        const QString html = OutlineToHtml().toHtml(oln, QString(), true);
        QCOMPARE(html.count("<div"), 2);
        r.txn->rollback();
    }

    void wideOidIsNoObject()
    {
        Repo r(freshPath());
        Obj oln = r.outline("W");
        Obj five;
        do {
            five = Outline::appendItem(oln, "five");
        } while (five.getOid() < 5);
        five = OutlineItem::objectOf(r.txn.get(), 5);
        Obj src = Outline::appendItem(oln);
        setText(src, bmlText({OlnTest::payload(0x100000005ull, r.uuid())}, ""));
        r.txn->commit();
        const QString html = OutlineToHtml().toHtml(oln, QString(), true);
        QVERIFY(html.contains(QString("<a href=\"xoid://4294967301@%1\">&lt;null reference&gt;</a>")
                                  .arg(r.uuid().toString(QUuid::WithoutBraces))));
        QVERIFY(!html.contains("href=\"#5\""));
    }
};

QTEST_MAIN(TestOutlineToHtml)
#include "tst_outlinetohtml.moc"
