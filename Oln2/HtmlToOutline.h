#ifndef OLN_HTMLTOOUTLINE_H
#define OLN_HTMLTOOUTLINE_H

// HtmlToOutline turns an HTML document into a tree of outline items: headings become title items
// that hold what follows them, paragraphs, list entries and other text blocks become items with
// rich text (a bml stream), list entries nest under the item before their list, and tables,
// preformatted blocks and lists with a type attribute become single items that keep their HTML.
// Images come from "file:" URLs, relative paths (against the base directory) and "data:" URLs;
// an image that cannot be loaded is shown as a placeholder.
//
// Every walk over the node tree keeps its own stack, so a document nested arbitrarily deep is
// converted without deep recursion.
//
// The converter only creates objects in the given transaction; the caller aggregates or turns the
// root into an outline, and commits or rolls back. A converter may be reused; it keeps the base
// directory and the last error text. GUI thread only (images are loaded through the toolkit).

#include <QString>
#include <Udb/Obj.h>

namespace Udb {
class Transaction;
}
namespace Txt {
class TextHtmlParser;
}

namespace Oln {

class HtmlToOutline
{
public:
    // The largest width or height an imported image gets, in pixels.
    static const int MaxImageSide = 4096;

    HtmlToOutline() = default;

    // Converts `html`. With a home (homeOid not 0) the result is a title item whose home and that of
    // every new item is the outline `homeOid`; without one it is an object of type 0 that the
    // caller makes an outline, and the home of every new item is that object. A document without
    // any node gives a null handle and the error "HTML stream has no contents!". An exception during
    // the conversion ends it: its message becomes the error text and the root built so far is
    // returned.
    Udb::Obj parse(const QString& html, Udb::Transaction* txn, quint32 homeOid = 0);
    QString getError() const { return d_error; }

    // Relative image paths are resolved against this directory (default: the working directory).
    void setBaseDir(const QString& dir) { d_baseDir = dir; }
    QString getBaseDir() const { return d_baseDir; }

    // The node written as HTML: its tag with the attributes valign, align, style, size, class, lang,
    // height and width, its escaped text and its children; text runs and font elements write only
    // their content.
    static QString nodeToHtml(const Txt::TextHtmlParser& doc, int node);
    // The plain text of the node and everything below it: "<img>" for each image and every text
    // simplified, the non-empty parts joined by single blanks.
    static QString plainText(const Txt::TextHtmlParser& doc, int node);
    // The bml stream of the paragraph item made of the node.
    QByteArray paragraphToBml(const Txt::TextHtmlParser& doc, int node) const;
    // The image of an img element's src: decoded from a "data:" URL or loaded from a file; a
    // null image when neither works.
    QImage loadImage(const QString& src) const;
    // The image that stands for one that cannot be loaded.
    static QImage placeholderImage();
    // The href as the ASCII bytes of a URL cell; non-ASCII characters are percent-encoded.
    static QByteArray encodeHref(const QString& href);

private:
    struct Heading
    {
        int level;       // 0 for the root entry
        int parentDepth; // size of the parent stack before the heading's item was pushed
    };

    void convert(const Txt::TextHtmlParser& doc);
    // Handles one node; a node whose children are to be processed is pushed on `walk`.
    void processNode(const Txt::TextHtmlParser& doc, int node);
    void addHeading(const Txt::TextHtmlParser& doc, int node, int level);
    void addParagraph(const Txt::TextHtmlParser& doc, int node);
    void addParagraphText(const QString& text);
    void addHtmlItem(const Txt::TextHtmlParser& doc, int node);
    Udb::Obj newItem();
    void setText(Udb::Obj& item, const Stream::DataCell& text);
    QByteArray textToBml(const QString& text) const;

    struct Walk
    {
        int node;
        int next;     // the next child to process
        int parents;  // parent stack size to restore at the end, -1 for none
        int headings; // heading stack size to restore
        int floor;    // heading floor to restore
    };

    QString d_error;
    QString d_baseDir;
    Udb::Transaction* d_txn = nullptr; // not owned; set during parse()
    quint32 d_home = 0;
    QList<Udb::Obj> d_parents;
    QList<Heading> d_headings;
    int d_floor = 1; // headings below this entry belong to an enclosing list and are not closed
    QList<Walk> d_walk;
};

} // namespace Oln

#endif // OLN_HTMLTOOUTLINE_H
