/*
 * Turns HTML text into a flat list of nodes in document order by running it through the Gumbo
 * parser and copying its tree. parse() first lets limitNesting() take out the tags of elements
 * nested too deeply, then hands the UTF-8 form to Gumbo, and TreeBuilder walks the result
 * recursively, appending each element before its children. The nodes refer to each other by list
 * index, so growth of the list does not invalidate the links. limitNesting() works on the raw text
 * with its own light tag scanner and a stack of open elements, independently of Gumbo. The
 * remaining methods are lookups in the finished list or in the tag name table.
 */
#include "TextHtmlParser.h"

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

// Built on the first call from s_tagNames, so the hash and tagName() cannot disagree; an element's
// id is its index in that array.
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

// The no-break space is not in this set, so blanks written as &nbsp; survive collapsing and count
// as visible text.
bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\f');
}

// Each run of white space becomes one blank, also at the start and end: "a \n\t b" gives "a b" and
// "  a" gives " a". Nothing is trimmed here; flushRun() decides whether a lone blank is kept.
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

// True for an empty string as well, which parse() relies on to give no nodes for empty input.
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

// Gumbo knows a fixed set of tags; for others the name has to be cut out of the source text.
// gumbo_tag_from_original_text() narrows the piece in place, so it works on a copy and the element
// keeps its original tag.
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
    // The shortest end tag is "</", the name and one more character: for p that is 1 + 3 = 4
    // bytes, "</p>". The character after the name is checked below so that p does not match
    // "</pre>".
    if (!piece.data || piece.length < size_t(tag.size()) + 3) return false;
    const QString text = QString::fromUtf8(piece.data, int(piece.length));
    if (!text.startsWith(QLatin1String("</")) || text.mid(2, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
        return false;
    const QChar after = text.at(2 + tag.size());
    return after == QLatin1Char('>') || after == QLatin1Char('/') || isHtmlSpace(after);
}

// Copies a Gumbo tree into the node list it is given by reference. Nodes are addressed by index
// throughout, because an append can move the list's storage and leave references into it dangling.
class TreeBuilder
{
public:
    explicit TreeBuilder(QList<TextHtmlParser::Node>& nodes) : d_nodes(nodes) {}

    // Appends the element, then its children in order, recursing once per nesting level. `pre`
    // says that an ancestor preserves white space, and it is passed on to all descendants.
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
        // Elements that Gumbo implied, cloned or rebuilt have no start tag of their own, so their
        // offsets stay -1. For the others end_pos is where the end tag begins, so the tag's length
        // is added, but only if that tag really belongs to this element.
        if (el.original_tag.length > 0 && !(gn->parse_flags & repaired)) {
            node.sourceBegin = int(el.start_pos.offset);
            node.sourceEnd = int(el.end_pos.offset);
            if (isOwnEndTag(el.original_end_tag, node.tag)) node.sourceEnd += int(el.original_end_tag.length);
            // When the recorded end lies before the beginning, the range is cut down to the start
            // tag alone.
            if (node.sourceEnd < node.sourceBegin) node.sourceEnd = node.sourceBegin + int(el.original_tag.length);
        }
        for (unsigned i = 0; i < el.attributes.length; i++) {
            const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
            const QString name = QString::fromUtf8(attr->name).toLower();
            const QString value = QString::fromUtf8(attr->value);
            // Only a diagnostic: the attribute is stored unchanged even if the color is not
            // recognized.
            if ((name == QLatin1String("color") || name == QLatin1String("bgcolor")) && !value.isEmpty() &&
                !QColor::isValidColor(value))
                qDebug("TextHtmlParser::applyAttributes: Unknown color name '%s'", value.toUtf8().constData());
            node.attributes.append(qMakePair(name, value));
        }
        // The index is taken before the append and stays valid while descendants are added. It
        // also goes into the parent's child list now, before any of this element's own children
        // exist.
        const int self = d_nodes.size();
        d_nodes.append(node);
        if (parent >= 0) d_nodes[parent].children.append(self);

        // Some of these tags have no ElementId, so the comparison is by name.
        const bool childPre = pre || node.tag == QLatin1String("pre") || node.tag == QLatin1String("textarea") ||
                              node.tag == QLatin1String("listing") || node.tag == QLatin1String("xmp") ||
                              node.tag == QLatin1String("plaintext");
        // Neighboring text pieces are gathered and flushed only when an element or the end of the
        // parent is reached. A comment does not end the run, so "a <!-- x --> b" is collapsed as
        // one text, "a b".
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
                // The run is flushed before the child is added, so it lands in front of it in
                // document order; the child's id tells flushRun() whether a blank next to it would
                // show.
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
        // A lone blank in a block element is kept only between two inline neighbors: in a p, the
        // one in "<b>a</b> <i>b</i>" stays, while the one between two li elements goes. Inside an
        // inline parent it always stays.
        if (!pre && isWhiteSpaceOnly(text) && !isInline(p.id)) {
            const bool prevInline = !p.children.isEmpty() && isInline(d_nodes.at(p.children.last()).id);
            const bool nextInline = next != TextHtmlParser::Html_ElementCount && isInline(next);
            if (!prevInline || !nextInline) return;
        }
        // Text before the first child belongs to the element itself, later text gets its own node.
        // "<p>a<b>b</b>c</p>" gives p the text "a", b the text "b", and a text run "c" as the
        // second child of p.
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
        // Looked up again by index, since the append above may have moved the list and invalidated
        // `p`.
        d_nodes[parent].children.append(self);
    }

    QList<TextHtmlParser::Node>& d_nodes;
};

} // namespace

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Colon and hyphen are included so that prefixed and custom names such as "o:p" are read as a
// whole.
bool isNameChar(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
           c == QLatin1Char(':') || c == QLatin1Char('_');
}

// Compares exactly, so `name` must already be lower case; limitNesting() lowers each tag name
// before asking.
bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

// These have no content and no end tag. Pushing them on the stack would make a long row of br
// elements look like deep nesting.
bool isVoidElement(const QString& name)
{
    return isOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta", "param",
                          "source", "track", "wbr", "basefont", "bgsound", "frame", "isindex"});
}

// Markup inside these is plain text, so the scanner jumps to their end tag rather than counting
// what looks like tags.
bool isRawTextElement(const QString& name)
{
    return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"});
}

// Block elements whose start tag ends an open p.
bool closesParagraph(const QString& name)
{
    return isOneOf(name,
                   {"address", "article", "aside", "blockquote", "center", "div",     "dl",    "fieldset", "footer",
                    "form",    "h1",      "h2",    "h3",         "h4",     "h5",      "h6",    "header",   "hr",
                    "menu",    "nav",     "ol",    "p",          "pre",    "section", "table", "ul"});
}

// Elements whose start tag ends an open element of the same group: 0 for none, else the group.
int impliedEndGroup(const QString& name)
{
    if (name == QLatin1String("li")) return 1;
    if (name == QLatin1String("dt") || name == QLatin1String("dd")) return 2;
    if (name == QLatin1String("td") || name == QLatin1String("th")) return 3;
    if (name == QLatin1String("tr")) return 4;
    if (name == QLatin1String("option")) return 5;
    return 0;
}

// The elements that stop the search for an open element of `group`.
bool endsSearch(int group, const QString& name)
{
    // The limits keep a new element from ending one outside its own list or table. In
    // "<ul><li>a<ul><li>b" the second li stops at the inner ul, so the outer li stays open.
    switch (group) {
    case 1:
        return isOneOf(name, {"ul", "ol", "menu", "table"});
    case 2:
        return isOneOf(name, {"dl", "table"});
    case 3:
        return isOneOf(name, {"tr", "table"});
    case 4:
        return name == QLatin1String("table");
    default:
        return name == QLatin1String("select");
    }
}

bool isTablePart(const QString& name)
{
    return isOneOf(name, {"table", "tr", "td", "th", "thead", "tbody", "tfoot", "caption", "colgroup"});
}

// An entry of the stack in limitNesting(). Elements whose tags are removed are entered too, so
// that their end tags can be recognized and removed as well.
struct OpenElement
{
    QString name;
    bool dropped; // its tags are removed from the output
};

// How far down the stack an end tag or an implied end looks for its element; bounds the cost of
// a tag in badly nested text.
const int SearchWindow = 64;

} // namespace

// With maxDepth 2, "<b><i><u>x</u></i></b>" becomes "<b><i>x</i></b>": u finds two open elements,
// so its start tag is dropped and it is pushed as dropped, and "</u>" then matches that entry and
// is dropped too.
QString TextHtmlParser::limitNesting(const QString& html, int maxDepth)
{
    const int n = int(html.size());
    const QChar* s = html.constData();
    QList<OpenElement> stack;
    QString out;
    int copied = 0; // html[0, copied) is in `out` or dropped
    // Appends the text between the previous removal and `from`, then skips to `to`. Calls must
    // therefore come in ascending order without overlap. The output buffer is reserved only once
    // something is really removed.
    auto drop = [&](int from, int to) {
        if (out.isEmpty()) out.reserve(n);
        out.append(s + copied, from - copied);
        copied = to;
    };
    auto popTo = [&](int index) {
        while (stack.size() > index)
            stack.removeLast();
    };

    int i = 0;
    while (i < n) {
        while (i < n && s[i] != QLatin1Char('<'))
            i++;
        if (i + 1 >= n) break;
        const int lt = i;
        i++;
        if (s[i] == QLatin1Char('!') || s[i] == QLatin1Char('?')) {
            // A comment ends at "-->", not at the first '>', so that tags inside it are not
            // counted. Without an end the rest of the text is skipped.
            const bool comment = i + 2 < n && s[i + 1] == QLatin1Char('-') && s[i + 2] == QLatin1Char('-');
            const int e =
                comment ? int(html.indexOf(QLatin1String("-->"), i + 3)) : int(html.indexOf(QLatin1Char('>'), i));
            i = e < 0 ? n : e + (comment ? 3 : 1);
            continue;
        }
        const bool isEnd = s[i] == QLatin1Char('/');
        if (isEnd) i++;
        // A '<' not followed by a letter, as in "a < b", is ordinary text and stays in the output.
        if (i >= n || !isAsciiLetter(s[i])) continue;
        const int nameStart = i;
        while (i < n && isNameChar(s[i]))
            i++;
        const QString name = html.mid(nameStart, i - nameStart).toLower();
        // The rest of the tag; a quote opens a value only after '='.
        bool afterEquals = false;
        while (i < n && s[i] != QLatin1Char('>')) {
            const QChar ch = s[i];
            if (afterEquals && (ch == QLatin1Char('"') || ch == QLatin1Char('\''))) {
                // Jumps over the quoted value so that a '>' in it, as in title="x>y", does not end
                // the tag. An unclosed quote runs to the end of the text.
                const int close = int(html.indexOf(ch, i + 1));
                i = close < 0 ? n : close + 1;
                afterEquals = false;
                continue;
            }
            // White space after '=' leaves the flag set, so that in title = "x" the quote still
            // opens a value.
            if (ch == QLatin1Char('='))
                afterEquals = true;
            else if (!isHtmlSpace(ch))
                afterEquals = false;
            i++;
        }
        const bool selfClosing = i > lt && i < n && s[i - 1] == QLatin1Char('/');
        const int tagEnd = qMin(i + 1, n);
        i = tagEnd;

        if (isEnd) {
            const int last = int(stack.size()) - 1;
            // The nearest open element of that name is closed together with everything opened
            // inside it. An end tag with no match within the window changes nothing and stays in
            // the output.
            for (int k = last; k >= 0 && k > last - SearchWindow; k--) {
                if (stack.at(k).name != name) continue;
                if (stack.at(k).dropped) drop(lt, tagEnd);
                popTo(k);
                break;
            }
            continue;
        }
        if (isRawTextElement(name)) {
            const int e = int(html.indexOf(QLatin1String("</") + name, tagEnd, Qt::CaseInsensitive));
            // Scanning goes on at the end tag itself. Raw-text elements are not pushed, so that
            // tag normally finds no entry and is simply passed over.
            i = e < 0 ? n : e;
            if (stack.size() >= maxDepth) {
                // Dropped with its content: raw text would otherwise show as text.
                const int close = e < 0 ? -1 : int(html.indexOf(QLatin1Char('>'), e));
                drop(lt, close < 0 ? n : close + 1);
                i = copied;
            }
            continue;
        }
        if (isVoidElement(name) || selfClosing) continue;
        // Without this, a long list written as "<li>a<li>b<li>c" would seem to nest one level
        // deeper with each item and lose its tags at the limit.
        if (const int group = impliedEndGroup(name)) {
            const int last = int(stack.size()) - 1;
            for (int k = last; k >= 0 && k > last - SearchWindow; k--) {
                if (endsSearch(group, stack.at(k).name)) break;
                if (impliedEndGroup(stack.at(k).name) == group) {
                    popTo(k);
                    break;
                }
            }
        }
        // Only a p on top of the stack is ended. A dropped p stays, so that its later "</p>" is
        // still matched and removed; an HTML parser makes an empty paragraph out of a stray
        // "</p>".
        if (closesParagraph(name) && !stack.isEmpty() && stack.last().name == QLatin1String("p") &&
            !stack.last().dropped)
            stack.removeLast();
        // Dropped elements count in the stack size, so whatever is opened inside one that exceeded
        // maxDepth is dropped as well.
        bool tooDeep = stack.size() >= maxDepth;
        if (!tooDeep && isTablePart(name)) {
            // A table beyond MaxTableDepth loses its tags, and so do its rows and cells.
            int tables = 0;
            // Describes the nearest enclosing table; it stays false when no table is open, so a
            // stray row or cell keeps its tags.
            bool innermostDropped = false, seen = false;
            for (int k = int(stack.size()) - 1; k >= 0; k--) {
                if (stack.at(k).name != QLatin1String("table")) continue;
                if (!seen) innermostDropped = stack.at(k).dropped;
                seen = true;
                if (!stack.at(k).dropped) tables++;
            }
            // With MaxTableDepth 6, a seventh nested table finds six kept ones around it and is
            // dropped. Its tr and td then see a dropped innermost table and go too, while their
            // text remains in the cell of the sixth.
            tooDeep = name == QLatin1String("table") ? tables >= MaxTableDepth : innermostDropped;
        }
        stack.append({name, tooDeep});
        if (tooDeep) drop(lt, tagEnd);
    }
    // Every removal moves `copied` past at least one tag, so zero means that nothing was dropped
    // and the input can be returned without copying.
    if (copied == 0) return html;
    out.append(s + copied, n - copied);
    return out;
}

// The previous tree is cleared first, so the parser is also empty after white space only or when
// Gumbo gives no output.
void TextHtmlParser::parse(const QString& source)
{
    d_nodes.clear();
    if (isWhiteSpaceOnly(source)) return;
    const QString html = limitNesting(source);
    // Gumbo's tree points into this buffer for the original tags, so it must live until the tree
    // has been copied. The nodes' source offsets are byte positions in it, not QString indexes.
    const QByteArray utf8 = html.toUtf8();
    // Parse errors are not used; recording them copies the open-element stack for each one.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    if (!output) return;
    if (output->root && output->root->type == GUMBO_NODE_ELEMENT) {
        TreeBuilder builder(d_nodes);
        builder.addElement(output->root, -1, 0, false);
    }
    // The nodes hold their own copies of names, values and text, so Gumbo's tree can be released
    // here.
    gumbo_destroy_output(&options, output);
}

// Names are stored in lower case and compared exactly, so a `name` with capitals finds nothing.
// The index must be valid.
QString TextHtmlParser::attribute(int i, const QString& name) const
{
    for (const auto& a : d_nodes.at(i).attributes)
        if (a.first == name) return a.second;
    return QString();
}

// Tells an attribute that is present with an empty value from one that is absent, which a test of
// attribute() with isEmpty() cannot do.
bool TextHtmlParser::hasAttribute(int i, const QString& name) const
{
    for (const auto& a : d_nodes.at(i).attributes)
        if (a.first == name) return true;
    return false;
}

// Scans the list in document order across all levels, not just one element's children. To go
// through all matches, call it again with the last result plus one. A negative `from` starts at
// the first node.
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

// Html_text and Html_unknown are negative and so give an empty string, like any id past the table.
QString TextHtmlParser::tagName(int id)
{
    if (id < 0 || id >= Html_ElementCount) return QString();
    return QString::fromLatin1(s_tagNames[id]);
}

} // namespace Txt
