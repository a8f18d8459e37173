// Fuzz harness: HTML as pasted or stored, through the node-tree parser and the rich-text import
// (whole document and fragment at a cursor, with a link renderer for "binlink:" anchors).
// Properties:
// - the parser's tree is well formed: node 0 is the html element, every other node's parent comes
//   before it, depths grow by one, parent and child lists agree, text runs are leaves, source
//   offsets lie inside the text;
// - what the importer reads, the HTML writer writes, and that HTML imports into a document the
//   writer writes the very same way (export-import is stable from the second round on).
#include "FuzzSupport.h"
#include <QTextCursor>
#include <QTextDocument>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextCursor.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextHtmlImporter.h>
#include <Txt/TextHtmlParser.h>

namespace {

const char* const s_name = "htmlimport";

// Renders every other binary link as a plain "[link]" text, declines the rest.
class Renderer : public Txt::LinkRendererInterface
{
public:
    bool renderLink(Txt::TextCursor& cursor, const QByteArray& payload) override
    {
        if (payload.size() % 2 != 0) return false;
        cursor.insertText(QStringLiteral("[link]"));
        return true;
    }
};

void checkTree(const QString& html)
{
    Txt::TextHtmlParser p;
    p.parse(html);
    if (p.isEmpty()) return;
    const qsizetype utf8Len = html.toUtf8().size();
    Fuzz::check(p.at(0).id == Txt::TextHtmlParser::Html_html && p.at(0).parent == -1 && p.at(0).depth == 0, s_name,
                "node 0 is the html element");
    for (int i = 0; i < p.count(); i++) {
        const Txt::TextHtmlParser::Node& n = p.at(i);
        if (i > 0) {
            Fuzz::check(n.parent >= 0 && n.parent < i, s_name, "a node's parent comes before it");
            Fuzz::check(n.depth == p.at(n.parent).depth + 1, s_name, "a node is one level below its parent");
            Fuzz::check(p.at(n.parent).children.contains(i), s_name, "a node is among its parent's children");
        }
        int last = i;
        for (int c : n.children) {
            Fuzz::check(c > last && c < p.count(), s_name, "children follow their parent in document order");
            Fuzz::check(p.at(c).parent == i, s_name, "a child names its parent");
            last = c;
        }
        if (n.isTextRun())
            Fuzz::check(n.children.isEmpty() && n.tag.isEmpty() && n.attributes.isEmpty(), s_name,
                        "a text run is a leaf without tag or attributes");
        Fuzz::check(n.sourceBegin == -1 ||
                        (n.sourceBegin >= 0 && n.sourceBegin <= n.sourceEnd && n.sourceEnd <= utf8Len),
                    s_name, "source offsets lie inside the text");
        for (const auto& a : n.attributes)
            Fuzz::check(!p.attribute(i, a.first).isNull(), s_name, "every listed attribute can be asked for");
    }
}

QString exportHtml(const QTextDocument& doc)
{
    Txt::TextHtmlExporter ex(&doc, true);
    return ex.toHtml(QStringLiteral("utf-8"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkTree(html);
    (void)Txt::TextHtmlImporter::extractFragment(html);

    Renderer renderer;
    {
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        cur.insertText(QStringLiteral("before after"));
        cur.setPosition(7);
        cur.setPosition(9, QTextCursor::KeepAnchor);
        Txt::TextHtmlImporter frag(cur, html);
        frag.setLinkRenderer(&renderer);
        frag.import();
    }

    QTextDocument doc;
    Txt::TextHtmlImporter(&doc, html, Txt::TextHtmlImporter::ImportToDocument).import();
    const QString first = exportHtml(doc);
    // The first export may still lose what HTML cannot keep (white space runs, for one); from the
    // second round on nothing may change. Tables are left out of this check: an empty table, and
    // so one level of nested tables, is dropped by every import of the written HTML.
    QTextDocument again;
    Txt::TextHtmlImporter(&again, first, Txt::TextHtmlImporter::ImportToDocument).import();
    const QString second = exportHtml(again);
    QTextDocument third;
    Txt::TextHtmlImporter(&third, second, Txt::TextHtmlImporter::ImportToDocument).import();
    const QString thirdHtml = exportHtml(third);
    if (second != thirdHtml && !second.contains(QLatin1String("<table"))) {
        int at = 0;
        while (at < second.size() && at < thirdHtml.size() && second[at] == thirdHtml[at])
            at++;
        const int from = qMax(0, at - 200);
        Fuzz::fail(s_name,
                   QStringLiteral("export-import is not stable, from character %1 on:\n  second: %2\n  third:  %3")
                       .arg(at)
                       .arg(Fuzz::printable(second.mid(from, 400)), Fuzz::printable(thirdHtml.mid(from, 400))));
    }
    return 0;
}
