/*
 * Turns an outline into one HTML document, or into bare blocks when a fragment is asked for.
 * writeHtml() sets the outline and clears the record of written items, then passes each top-level
 * item to writeItems(), which walks the subtree and has writeItem() make one block per item.
 * Whatever format a text is stored in, writeFragment() loads it into a QTextDocument and exports
 * it from there, so a single exporter shapes the output. Links within the outline become "#OID"
 * anchors matching the names that writeItem() gives its blocks.
 */
#include "OutlineToHtml.h"
#include "Link.h"
#include "LinkRenderer.h"
#include "OutlineItem.h"
#include <QStringConverter>
#include <QTextDocument>
#include <QTextStream>
#include <Stream/DataReader.h>
#include <Txt/TextCursor.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextHtmlImporter.h>
#include <Txt/TextInStream.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace Oln {

const char* const OutlineToHtml::s_styleBlock =
    "<style type=\"text/css\" media=\"screen, projection, print\">\n"
    "body{font-family:Arial,sans-serif;font-size:small;orphans:2;widows:2;}\n"
    "h1,h2,h3,h4{background-color:#F5F5F5;padding:0.3em;page-break-after:avoid;margin:0;border-style:solid;"
    "border-color:white #F5F5F5 #F5F5F5 #F5F5F5;border-width:thin;}\n"
    "span.label{position:absolute;top:auto;left:0;margin-top:0.2em;font-size:smaller;color:darkblue; }\n"
    "span.ident{background-color:aliceblue;font-weight:bold;padding:0 0.2em 0 0.2em;}\n"
    "a[href^=\"#\"]{text-decoration:none;font-weight:normal;color:darkblue;background-color:#F5F5F5;}\n"
    "div{border-style:none solid solid solid;border-width:thin;border-color:#F5F5F5;margin:0;padding:0.3em;}\n"
    "ol,ul{margin:0;}\n"
    "</style>";

namespace {

// The hrefs of the links in an exported text: in-page anchors for items of the exported outline,
// "xoid" URLs for everything else. It never renders a link itself.
class ExportLinks : public Txt::LinkRendererInterface
{
public:
    ExportLinks(const Obj& outline) : d_oln(outline) {}
    bool renderLink(Txt::TextCursor&, const QByteArray&) override { return false; }
    QString linkToUrl(const QByteArray& payload) override
    {
        // An empty result means that the payload could not be read as a link; the base class then
        // makes the URL.
        const QString href = OutlineToHtml::linkHref(payload, d_oln);
        return href.isEmpty() ? Txt::LinkRendererInterface::linkToUrl(payload) : href;
    }

private:
    Obj d_oln;
};

bool hasText(const DataCell& c)
{
    return c.isValid() && !c.isNull();
}

} // namespace

QString OutlineToHtml::linkHref(const QByteArray& payload, const Obj& outline)
{
    Link link;
    if (!link.readFrom(payload)) return QString();
    Udb::Transaction* txn = outline.getTxn();
    // An OID identifies an object just within its own repository, so the repository is compared
    // before the lookup. Otherwise a link to object 57 elsewhere could turn into "#57" here.
    if (link.d_db == OutlineItem::getRepoUuid(txn->getDb())) {
        const Obj target = OutlineItem::objectOf(txn, link.d_oid);
        // An item of another outline has no anchor in this document, so such a link falls through
        // to the URL below, even within the same repository.
        if (OutlineItem::isItem(target) && OutlineItem::getHome(target) == outline)
            return QString("#%1").arg(target.getOid());
    }
    return Obj::objUrl(link.d_oid, link.d_db).toString();
}

OutlineToHtml::OutlineToHtml(bool showIds, bool fileLinks) : d_showIds(showIds), d_fileLinks(fileLinks) {}

void OutlineToHtml::writeHtml(QTextStream& out, const Obj& outline, const QString& title, bool fragmentOnly)
{
    if (outline.isNull()) return;
    d_oln = outline;
    // The record spans one export. Without clearing it, a second export with the same object would
    // leave out the items written before.
    d_written.clear();
    // Has to agree with the charset named in the META element below.
    out.setEncoding(QStringConverter::Utf8);
    if (!fragmentOnly) {
        out << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">"
            << "\n";
        out << "<html><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
            << "\n";
        // Without a given title, the outline's own text serves, reduced to plain text because a
        // title element cannot hold markup.
        const QString t = title.isEmpty() ? OutlineItem::getPlainText(outline) : title;
        out << "<head><title>" << Txt::TextHtmlExporter::escape(t) << "</title>"
            << "\n";
        out << s_styleBlock << "\n";
        out << "</head><body>"
            << "\n";
    }
    // The outline object itself gets no block; numbering starts with its children at "1" and level
    // 0.
    const QList<Obj> items = OutlineItem::getSubItems(outline);
    for (int i = 0; i < items.size(); i++)
        writeItems(out, items[i], QString::number(i + 1), 0);
    if (!fragmentOnly) out << "</body></html>";
}

QString OutlineToHtml::toHtml(const Obj& outline, const QString& title, bool fragmentOnly)
{
    QString res;
    QTextStream out(&res);
    writeHtml(out, outline, title, fragmentOnly);
    out.flush();
    return res;
}

void OutlineToHtml::writeItems(QTextStream& out, const Obj& item, const QString& number, int level)
{
    // Depth first without recursion, so that deeply nested outlines cannot exhaust the stack.
    struct Pending
    {
        Obj item;
        QString number;
        int level;
    };
    QList<Pending> stack;
    stack.append(Pending{item, number, level});
    while (!stack.isEmpty()) {
        const Pending p = stack.takeLast();
        if (d_written.contains(p.item.getOid())) continue; // damaged links must not loop
        // Marked before the children are queued, so an item that turns up again among its own
        // descendants is skipped there.
        d_written.insert(p.item.getOid());
        writeItem(out, p.item, p.number, p.level);
        const QList<Obj> subs = OutlineItem::getSubItems(p.item);
        // Pushed last to first, because the stack hands out the newest entry first. For item "2"
        // with three children, "2.3", "2.2" and "2.1" go on, "2.1" comes off next, and its whole
        // subtree is written before "2.2".
        for (int i = subs.size() - 1; i >= 0; i--)
            stack.append(Pending{subs[i], QString("%1.%2").arg(p.number).arg(i + 1), p.level + 1});
    }
}

void OutlineToHtml::writeItem(QTextStream& out, const Obj& item, const QString& number, int level)
{
    // Taken from the item itself, also for an alias, so an alias can be a heading although its
    // text comes from the target.
    const bool title = OutlineItem::isTitle(item);
    DataCell text;
    QString ident;
    QString aliasHref;
    const Obj target = OutlineItem::getAlias(item);
    const DataCell targetText = target.isNull() ? DataCell() : target.getValue(ContentObject::AttrText);
    // An alias shows the text and identifier of its target. If the target is gone or has no text,
    // the item's own values are used and no arrow link is written.
    if (hasText(targetText)) {
        text = targetText;
        if (d_showIds) ident = OutlineItem::getAltIdentOrIdent(target);
        aliasHref = hrefOf(target);
    } else {
        text = item.getValue(ContentObject::AttrText);
        if (d_showIds) ident = OutlineItem::getAltIdentOrIdent(item);
    }
    // Every item gets its block and its anchor, also without text, so that "#OID" links to it
    // always find their place.
    const char* tag = title ? "h4" : "div";
    // Nesting is shown by the margin alone, since the blocks follow one another and are not
    // nested: level 0 gives 9px, level 2 gives 45px.
    out << QString("<%1 style=\"margin-left:%2px\">").arg(tag).arg(level * 18 + 9);
    out << "<span class=\"label\">";
    out << QString("<a name=\"%1\">%2</a>").arg(item.getOid()).arg(number);
    out << "</span>";
    // An item without text passes an empty cell, which leaves the document blank but still writes
    // the identifier and the arrow.
    writeFragment(out, hasText(text) ? text : DataCell(), ident, aliasHref);
    out << "</" << tag << ">"
        << "\n";
}

void OutlineToHtml::writeFragment(QTextStream& out, const DataCell& text, const QString& ident,
                                  const QString& aliasHref)
{
    QTextDocument doc;
    // Used while a text is loaded into the document; the hrefs in the output come from ExportLinks
    // further down.
    LinkRenderer renderer(d_oln.getTxn());
    if (text.getType() == DataCell::TypeHtml) {
        Txt::TextHtmlImporter imp(&doc, text.getStr(), Txt::TextHtmlImporter::ImportToFragment);
        imp.setLinkRenderer(&renderer);
        imp.import();
    } else if (text.getType() == DataCell::TypeBml) {
        Txt::TextCursor cur(&doc);
        Txt::TextInStream in(nullptr, &renderer);
        // Reading fills the document step by step through the cursor, so an exception leaves the
        // part already inserted in place.
        try {
            Stream::DataReader r(text);
            in.readFrom(r, cur, false);
        } catch (const std::exception&) {
            // a damaged text exports what could be read of it
        }
    } else if (hasText(text)) {
        // Taken literally: a "<" in the text is a character here, not markup.
        doc.setPlainText(text.toString());
    }
    QString identSpan;
    if (!ident.isEmpty())
        identSpan = QString("<span class=\"ident\">%1</span>").arg(Txt::TextHtmlExporter::escape(ident));
    Txt::TextHtmlExporter exp(&doc, false);
    exp.setFileLinks(d_fileLinks);
    ExportLinks links(d_oln);
    exp.setLinkRenderer(&links);
    const QString fragment = exp.toHtml(QString(), true);
    // The href may be a full URL, so it is escaped for use in an attribute. The arrow goes first,
    // before the identifier and the text.
    if (!aliasHref.isEmpty()) out << QString("<a href=\"%1\">&#x21B3;</a>").arg(aliasHref.toHtmlEscaped());
    out << identSpan << fragment;
}

QString OutlineToHtml::hrefOf(const Obj& target) const
{
    // The same choice as in linkHref(), but for an object already at hand, so there is no payload
    // to read and no repository to compare.
    if (OutlineItem::isItem(target) && OutlineItem::getHome(target) == d_oln)
        return QString("#%1").arg(target.getOid());
    return Obj::getObjUrl(target).toString();
}

} // namespace Oln
