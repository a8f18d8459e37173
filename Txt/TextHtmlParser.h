#ifndef TXT_TEXTHTMLPARSER_H
#define TXT_TEXTHTMLPARSER_H

// The node tree of one HTML text, for code that walks HTML itself instead of building a document
// from it (finding the program's links in stored HTML, turning HTML into outline items).
//
// The tree is built by a real HTML5 parser, so malformed markup is repaired the way a browser
// repairs it (implied html/head/body, unclosed elements, misnested formatting). Nodes are kept in
// one list in document order; node 0 is the "html" element. Every element node carries the id of
// its tag name (see ElementId), its attributes in source order, its parent index (-1 for node 0),
// its depth and its children. Text is stored the way the rich-text layer has always seen it:
// - an element's `text` is the text directly inside it before its first child element;
// - text that follows a child element is a text-run node of its own (id Html_text, empty tag name,
//   no attributes, no children), a child of the enclosing element placed right after that child.
// Outside preformatted elements every run of HTML white space is collapsed to one blank, and runs
// made of white space only are dropped where a browser would not show them (between block
// elements, at the start or end of a block). Entities are decoded; comments are dropped.
//
// Elements are never nested deeper than MaxDepth: parse() first passes the text through
// limitNesting(), which keeps the text of deeper elements but drops their tags. Building the tree
// then stays linear in the size of the text however deeply the source nests, and the tree's depth
// is bounded.
//
// A parser is a value filled by parse(); it may be reused. It has no thread affinity.

#include <QList>
#include <QPair>
#include <QString>

namespace Txt {

class TextHtmlParser
{
public:
    // Element ids by tag name. Tags not in this table are Html_unknown and are treated as inline
    // containers.
    enum ElementId {
        Html_text = -2, // a text run (no element)
        Html_unknown = -1,
        Html_a = 0,
        Html_abbr,
        Html_acronym,
        Html_address,
        Html_b,
        Html_big,
        Html_blockquote,
        Html_body,
        Html_br,
        Html_caption,
        Html_center,
        Html_cite,
        Html_code,
        Html_dd,
        Html_del,
        Html_dfn,
        Html_div,
        Html_dl,
        Html_dt,
        Html_em,
        Html_font,
        Html_h1,
        Html_h2,
        Html_h3,
        Html_h4,
        Html_h5,
        Html_h6,
        Html_head,
        Html_hr,
        Html_html,
        Html_i,
        Html_img,
        Html_ins,
        Html_kbd,
        Html_li,
        Html_link,
        Html_meta,
        Html_nobr,
        Html_ol,
        Html_p,
        Html_pre,
        Html_q,
        Html_s,
        Html_samp,
        Html_script,
        Html_small,
        Html_span,
        Html_strike,
        Html_strong,
        Html_style,
        Html_sub,
        Html_sup,
        Html_table,
        Html_tbody,
        Html_td,
        Html_tfoot,
        Html_th,
        Html_thead,
        Html_title,
        Html_tr,
        Html_tt,
        Html_u,
        Html_ul,
        Html_var,
        Html_ElementCount
    };

    typedef QList<QPair<QString, QString>> Attributes;

    struct Node
    {
        int id = Html_unknown; // ElementId
        QString tag;           // lower-case tag name; empty for a text run
        QString text;          // see the file comment
        Attributes attributes; // lower-case names, decoded values, in source order
        int parent = -1;
        int depth = 0;
        QList<int> children; // indices into the node list, in document order
        // UTF-8 byte offsets of the element's markup in the parsed text, from the start of its
        // start tag to the end of its end tag (or where it was implicitly closed); -1 when the
        // element has no start tag of its own in the source (implied or repaired elements).
        int sourceBegin = -1;
        int sourceEnd = -1;

        bool isTextRun() const { return id == Html_text; }
    };

    TextHtmlParser() = default;

    // The deepest element nesting kept by limitNesting().
    static constexpr int MaxDepth = 512;
    // The deepest nesting of tables kept by limitNesting(): the tags of tables nested deeper, and
    // of their rows and cells, are dropped and their text stays in the enclosing cell. Laying
    // out nested tables costs time exponential in their depth, so pasted HTML could otherwise
    // freeze the view that shows it.
    static constexpr int MaxTableDepth = 6;

    // Replaces the tree by the one of limitNesting(html). A text that is empty or white space only
    // gives no nodes at all; any other text gives at least the html element. Source offsets refer
    // to the limited text, which is `html` itself unless elements nest deeper than MaxDepth.
    void parse(const QString& html);

    // `html` with the start and end tags of every element that would be nested deeper than
    // `maxDepth` removed (their content stays). Nesting is followed the way a browser closes
    // elements closely enough for this purpose: void and self-closing elements, raw-text elements
    // (script, style, ...), comments, and the implied end of p, li, dt, dd, tr, td, th and option.
    // Linear in the length of `html`; returns `html` unchanged when nothing is that deep.
    static QString limitNesting(const QString& html, int maxDepth = MaxDepth);

    int count() const { return d_nodes.size(); }
    bool isEmpty() const { return d_nodes.isEmpty(); }
    // Requires 0 <= i < count().
    const Node& at(int i) const { return d_nodes.at(i); }
    const QList<Node>& nodes() const { return d_nodes; }

    // The value of attribute `name` (lower case) of node i, or a null string when absent.
    QString attribute(int i, const QString& name) const;
    bool hasAttribute(int i, const QString& name) const;
    // The first node with the given element id at or after `from`, or -1.
    int findElement(int id, int from = 0) const;

    // The element id of a tag name (any case); Html_unknown when it is not in the table.
    static int elementId(const QString& tagName);
    // The tag name of an element id, or an empty string.
    static QString tagName(int id);

private:
    QList<Node> d_nodes;
};

} // namespace Txt

#endif // TXT_TEXTHTMLPARSER_H
