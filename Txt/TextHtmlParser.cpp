#include "TextHtmlParser.h"
#include "HtmlNestingLimit.h"

#include <QColor>
#include <QDebug>
#include <QHash>

#include <gumbo.h>

namespace Txt {

namespace {

// Must follow the order of TextHtmlParser::ElementId.
const char* const s_tagNames[TextHtmlParser::Html_ElementCount] = {
    "a",      "abbr",  "acronym", "address", "b",      "big",   "blockquote", "body", "br",    "caption", "center",
    "cite",   "code",  "dd",      "del",     "dfn",    "div",   "dl",         "dt",   "em",    "font",    "h1",
    "h2",     "h3",    "h4",      "h5",      "h6",     "head",  "hr",         "html", "i",     "img",     "ins",
    "kbd",    "li",    "link",    "meta",    "nobr",   "ol",    "p",          "pre",  "q",     "s",       "samp",
    "script", "small", "span",    "strike",  "strong", "style", "sub",        "sup",  "table", "tbody",   "td",
    "tfoot",  "th",    "thead",   "title",   "tr",     "tt",    "u",          "ul",   "var"};

const QHash<QString, int>& tagTable()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        for (int i = 0; i < TextHtmlParser::Html_ElementCount; i++)
            t.insert(QString::fromLatin1(s_tagNames[i]), i);
        return t;
    }();
    return table;
}

bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\f');
}

QString collapseWhiteSpace(const QString& s)
{
    QString out;
    out.reserve(s.size());
    bool inSpace = false;
    for (const QChar c : s) {
        if (isHtmlSpace(c)) {
            if (!inSpace) out += QLatin1Char(' ');
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
    return out;
}

bool isWhiteSpaceOnly(const QString& s)
{
    for (const QChar c : s)
        if (!isHtmlSpace(c)) return false;
    return true;
}

// Elements that flow inside a line; white space next to them is visible.
bool isInline(int id)
{
    switch (id) {
    case TextHtmlParser::Html_text:
    case TextHtmlParser::Html_unknown:
    case TextHtmlParser::Html_a:
    case TextHtmlParser::Html_abbr:
    case TextHtmlParser::Html_acronym:
    case TextHtmlParser::Html_b:
    case TextHtmlParser::Html_big:
    case TextHtmlParser::Html_cite:
    case TextHtmlParser::Html_code:
    case TextHtmlParser::Html_del:
    case TextHtmlParser::Html_dfn:
    case TextHtmlParser::Html_em:
    case TextHtmlParser::Html_font:
    case TextHtmlParser::Html_i:
    case TextHtmlParser::Html_img:
    case TextHtmlParser::Html_ins:
    case TextHtmlParser::Html_kbd:
    case TextHtmlParser::Html_nobr:
    case TextHtmlParser::Html_q:
    case TextHtmlParser::Html_s:
    case TextHtmlParser::Html_samp:
    case TextHtmlParser::Html_small:
    case TextHtmlParser::Html_span:
    case TextHtmlParser::Html_strike:
    case TextHtmlParser::Html_strong:
    case TextHtmlParser::Html_sub:
    case TextHtmlParser::Html_sup:
    case TextHtmlParser::Html_tt:
    case TextHtmlParser::Html_u:
    case TextHtmlParser::Html_var:
        return true;
    default:
        return false;
    }
}

QString gumboTagName(const GumboElement& el)
{
    if (el.tag != GUMBO_TAG_UNKNOWN) return QString::fromUtf8(gumbo_normalized_tagname(el.tag));
    GumboStringPiece piece = el.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, int(piece.length)).toLower();
}

// True when `piece` is the end tag of `tag`; an element closed by another element's end tag
// records that tag, which does not belong to it.
bool isOwnEndTag(const GumboStringPiece& piece, const QString& tag)
{
    if (!piece.data || piece.length < size_t(tag.size()) + 3) return false;
    const QString text = QString::fromUtf8(piece.data, int(piece.length));
    if (!text.startsWith(QLatin1String("</")) || text.mid(2, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
        return false;
    const QChar after = text.at(2 + tag.size());
    return after == QLatin1Char('>') || after == QLatin1Char('/') || isHtmlSpace(after);
}

class TreeBuilder
{
public:
    explicit TreeBuilder(QList<TextHtmlParser::Node>& nodes) : d_nodes(nodes) {}

    void addElement(const GumboNode* gn, int parent, int depth, bool pre)
    {
        const GumboElement& el = gn->v.element;
        TextHtmlParser::Node node;
        node.tag = gumboTagName(el);
        node.id = TextHtmlParser::elementId(node.tag);
        node.parent = parent;
        node.depth = depth;
        const unsigned repaired = GUMBO_INSERTION_BY_PARSER | GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                  GUMBO_INSERTION_ADOPTION_AGENCY_CLONED | GUMBO_INSERTION_FROM_IMAGE;
        if (el.original_tag.length > 0 && !(gn->parse_flags & repaired)) {
            node.sourceBegin = int(el.start_pos.offset);
            node.sourceEnd = int(el.end_pos.offset);
            if (isOwnEndTag(el.original_end_tag, node.tag)) node.sourceEnd += int(el.original_end_tag.length);
            if (node.sourceEnd < node.sourceBegin) node.sourceEnd = node.sourceBegin + int(el.original_tag.length);
        }
        for (unsigned i = 0; i < el.attributes.length; i++) {
            const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
            const QString name = QString::fromUtf8(attr->name).toLower();
            const QString value = QString::fromUtf8(attr->value);
            if ((name == QLatin1String("color") || name == QLatin1String("bgcolor")) && !value.isEmpty() &&
                !QColor::isValidColor(value))
                qDebug("TextHtmlParser::applyAttributes: Unknown color name '%s'", value.toUtf8().constData());
            node.attributes.append(qMakePair(name, value));
        }
        const int self = d_nodes.size();
        d_nodes.append(node);
        if (parent >= 0) d_nodes[parent].children.append(self);

        const bool childPre = pre || node.tag == QLatin1String("pre") || node.tag == QLatin1String("textarea") ||
                              node.tag == QLatin1String("listing") || node.tag == QLatin1String("xmp") ||
                              node.tag == QLatin1String("plaintext");
        QString run;
        bool hasRun = false;
        for (unsigned i = 0; i < el.children.length; i++) {
            const auto* child = static_cast<const GumboNode*>(el.children.data[i]);
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                run += QString::fromUtf8(child->v.text.text);
                hasRun = true;
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                if (hasRun) flushRun(self, run, childPre, elementIdOf(child));
                run.clear();
                hasRun = false;
                addElement(child, self, depth + 1, childPre);
                break;
            }
            default: // comments, documents
                break;
            }
        }
        if (hasRun) flushRun(self, run, childPre, TextHtmlParser::Html_ElementCount);
    }

private:
    static int elementIdOf(const GumboNode* gn) { return TextHtmlParser::elementId(gumboTagName(gn->v.element)); }

    // `next` is the id of the element that follows the run, Html_ElementCount when none does.
    void flushRun(int parent, const QString& raw, bool pre, int next)
    {
        QString text = pre ? raw : collapseWhiteSpace(raw);
        if (text.isEmpty()) return;
        TextHtmlParser::Node& p = d_nodes[parent];
        if (!pre && isWhiteSpaceOnly(text) && !isInline(p.id)) {
            const bool prevInline = !p.children.isEmpty() && isInline(d_nodes.at(p.children.last()).id);
            const bool nextInline = next != TextHtmlParser::Html_ElementCount && isInline(next);
            if (!prevInline || !nextInline) return;
        }
        if (p.children.isEmpty()) {
            p.text += text;
            return;
        }
        TextHtmlParser::Node run;
        run.id = TextHtmlParser::Html_text;
        run.text = text;
        run.parent = parent;
        run.depth = p.depth + 1;
        const int self = d_nodes.size();
        d_nodes.append(run);
        d_nodes[parent].children.append(self);
    }

    QList<TextHtmlParser::Node>& d_nodes;
};

} // namespace

void TextHtmlParser::parse(const QString& html)
{
    d_nodes.clear();
    if (isWhiteSpaceOnly(html)) return;
    QByteArray utf8 = html.toUtf8();
    HtmlNestingLimit::apply(utf8);
    // Parse errors are not used; recording them copies the open-element stack for each one.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    if (!output) return;
    if (output->root && output->root->type == GUMBO_NODE_ELEMENT) {
        TreeBuilder builder(d_nodes);
        builder.addElement(output->root, -1, 0, false);
    }
    gumbo_destroy_output(&options, output);
}

QString TextHtmlParser::attribute(int i, const QString& name) const
{
    for (const auto& a : d_nodes.at(i).attributes)
        if (a.first == name) return a.second;
    return QString();
}

bool TextHtmlParser::hasAttribute(int i, const QString& name) const
{
    for (const auto& a : d_nodes.at(i).attributes)
        if (a.first == name) return true;
    return false;
}

int TextHtmlParser::findElement(int id, int from) const
{
    for (int i = qMax(0, from); i < d_nodes.size(); i++)
        if (d_nodes.at(i).id == id) return i;
    return -1;
}

int TextHtmlParser::elementId(const QString& tagName)
{
    return tagTable().value(tagName.toLower(), Html_unknown);
}

QString TextHtmlParser::tagName(int id)
{
    if (id < 0 || id >= Html_ElementCount) return QString();
    return QString::fromLatin1(s_tagNames[id]);
}

} // namespace Txt
