/*
 * Converts a parsed HTML tree into outline items by walking it once in document order. parse()
 * creates the root object and seeds the stacks, convert() drives the walk, and processNode()
 * decides for each node whether it becomes one item with its whole subtree, is skipped, or has its
 * children visited in turn. The last entry of d_parents is the object that receives the next item;
 * headings and lists push onto it, and d_headings and d_floor say how far a later heading may pop
 * it. Item contents are built separately, as a bml stream by ParagraphWriter or as HTML by
 * nodeToHtml(). The stacks, the transaction and the home are valid only while parse() runs, so the
 * private methods that create items depend on it.
 */
#include "HtmlToOutline.h"

#include <Oln2/OutlineItem.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QUrl>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextHtmlParser.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>

using Stream::DataCell;
using Stream::NameTag;
using Txt::TextHtmlParser;

namespace Oln {

namespace {

// Decides whether a div is a container or a single paragraph; processNode() asks this for the
// direct children of the div only.
bool isBlock(int id)
{
    switch (id) {
    case TextHtmlParser::Html_h1:
    case TextHtmlParser::Html_h2:
    case TextHtmlParser::Html_h3:
    case TextHtmlParser::Html_h4:
    case TextHtmlParser::Html_h5:
    case TextHtmlParser::Html_h6:
    case TextHtmlParser::Html_p:
    case TextHtmlParser::Html_ul:
    case TextHtmlParser::Html_ol:
    case TextHtmlParser::Html_pre:
    case TextHtmlParser::Html_div:
    case TextHtmlParser::Html_dl:
    case TextHtmlParser::Html_dt:
    case TextHtmlParser::Html_dd:
    case TextHtmlParser::Html_table:
        return true;
    default:
        return false;
    }
}

// Elements that HTML never closes; writing an end tag for them would make a second element.
bool isVoid(const QString& tag)
{
    static const char* const names[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    for (const char* n : names)
        if (tag == QLatin1String(n)) return true;
    return false;
}

QString escapeAttribute(const QString& s)
{
    // Quotes are replaced after the general escaping, because the ampersand of their entity would
    // otherwise be escaped a second time.
    QString out = Txt::TextHtmlExporter::escape(s);
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

bool isWrittenAttribute(const QString& name)
{
    static const char* const names[] = {"valign", "align", "style", "size", "class", "lang", "height", "width"};
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

// Character format bits of the bml stream.
enum FormatBit : quint8 {
    // The values are written into stored texts, so changing one would change how existing streams
    // read. They combine by OR: bold italic is 0x03.
    Italic = 0x01,
    Bold = 0x02,
    Underline = 0x04,
    Strike = 0x08,
    Super = 0x10,
    Sub = 0x20,
    Fixed = 0x40
};

// Adds the element's bit to the format inherited from its ancestors. Superscript and subscript
// exclude each other and the inner one wins: bold subscript 0x22 inside a sup element becomes
// 0x12. Elements without a bit pass the format on unchanged.
quint8 applyFormat(quint8 f, int id)
{
    switch (id) {
    case TextHtmlParser::Html_em:
    case TextHtmlParser::Html_i:
    case TextHtmlParser::Html_cite:
    case TextHtmlParser::Html_var:
    case TextHtmlParser::Html_dfn:
        return f | Italic;
    case TextHtmlParser::Html_strong:
    case TextHtmlParser::Html_b:
        return f | Bold;
    case TextHtmlParser::Html_u:
        return f | Underline;
    case TextHtmlParser::Html_s:
        return f | Strike;
    case TextHtmlParser::Html_sup:
        return quint8((f & ~Sub) | Super);
    case TextHtmlParser::Html_sub:
        return quint8((f & ~Super) | Sub);
    case TextHtmlParser::Html_code:
    case TextHtmlParser::Html_tt:
    case TextHtmlParser::Html_kbd:
    case TextHtmlParser::Html_samp:
        return f | Fixed;
    default:
        return f;
    }
}

// Returns 0 for a side that is missing, not positive or not a plain number, which callers treat as
// not given. "300" gives 300, "50%" gives 0 and "9000" gives 4096.
int clampSide(const QString& value)
{
    bool ok = false;
    const int v = value.trimmed().toInt(&ok);
    if (!ok || v <= 0) return 0;
    return qMin(v, int(HtmlToOutline::MaxImageSide));
}

// Writes the runs, images and anchors of one paragraph.
class ParagraphWriter
{
public:
    // Opens the stream and its one paragraph.
    explicit ParagraphWriter(Stream::DataWriter& out) : d_out(out)
    {
        // The two frames opened here stay open for the runs, images and anchors that follow, so
        // finish() must be called exactly once, after the last of them.
        d_out.startFrame(NameTag("rtxt"));
        DataCell ver;
        ver.setAscii("0.1");
        d_out.writeSlot(ver, NameTag("ver"));
        d_out.startFrame(NameTag("par"));
    }

    // Closes the paragraph and the stream; the stream's bytes.
    QByteArray finish()
    {
        d_out.endFrame();
        d_out.endFrame();
        return d_out.getStream();
    }

    // Writes one run as a fragment, with the format first and only when it is not plain. White
    // space is removed at the start of the paragraph, until something has been written: the runs "
    // ", " Hello" and " world" give "Hello" and " world". Later blanks stay because they separate
    // words across runs.
    void text(QString run, quint8 format)
    {
        run.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!d_started) {
            qsizetype i = 0;
            while (i < run.size() && run.at(i).isSpace())
                i++;
            run.remove(0, i);
        }
        if (run.isEmpty()) return;
        d_started = true;
        d_out.startFrame(NameTag("frag"));
        if (format != 0) {
            DataCell f;
            f.setUInt8(format);
            d_out.writeSlot(f);
        }
        DataCell t;
        t.setString(run);
        d_out.writeSlot(t);
        d_out.endFrame();
    }

    void image(const QImage& img)
    {
        // An image counts as content, so a blank in the run after it is kept.
        d_started = true;
        d_out.startFrame(NameTag("img"));
        DataCell c;
        c.setImage(img);
        d_out.writeSlot(c);
        d_out.endFrame();
    }

    void anchor(const QString& href, const QString& text)
    {
        d_started = true;
        d_out.startFrame(NameTag("anch"));
        DataCell target;
        // A binary link is stored as its decoded bytes in the "link" slot; any other target goes
        // as an encoded URL into the "url" slot. An anchor has one or the other.
        if (Txt::isBinLinkUrl(href)) {
            target.setLob(Txt::binLinkFromUrl(href));
            d_out.writeSlot(target, NameTag("link"));
        } else {
            target.setUrl(HtmlToOutline::encodeHref(href));
            d_out.writeSlot(target, NameTag("url"));
        }
        DataCell t;
        t.setString(text);
        d_out.writeSlot(t, NameTag("text"));
        d_out.endFrame();
    }

private:
    Stream::DataWriter& d_out;
    bool d_started = false;
};

} // namespace

QByteArray HtmlToOutline::encodeHref(const QString& href)
{
    const QString trimmed = href.trimmed();
    const QUrl url(trimmed, QUrl::TolerantMode);
    QByteArray enc = url.isValid() ? url.toEncoded() : QByteArray();
    // Used when QUrl rejects the string or encodes it to nothing, so that the target is kept in
    // some form. The percent sign is among the characters left alone, so escapes already present
    // are not encoded twice.
    if (enc.isEmpty() && !trimmed.isEmpty()) enc = QUrl::toPercentEncoding(trimmed, "!#$&'()*+,/:;=?@[]~%");
    return enc;
}

// Also serves as the emptiness test for headings and paragraphs. The image marker makes a
// paragraph that holds just a picture count as not empty. Since parts are joined by blanks, a word
// split over two runs, "foo" and "bar", comes out as "foo bar".
QString HtmlToOutline::plainText(const TextHtmlParser& doc, int node)
{
    QStringList parts;
    QList<int> todo{node};
    while (!todo.isEmpty()) {
        const int i = todo.takeLast();
        const TextHtmlParser::Node& n = doc.at(i);
        if (n.id == TextHtmlParser::Html_img) parts.append(QStringLiteral("<img>"));
        const QString t = n.text.simplified();
        if (!t.isEmpty()) parts.append(t);
        // Children are pushed last to first, so that the stack hands them out in document order.
        for (int k = n.children.size() - 1; k >= 0; k--)
            todo.append(n.children.at(k));
    }
    return parts.join(QLatin1Char(' '));
}

QString HtmlToOutline::nodeToHtml(const TextHtmlParser& doc, int node)
{
    QString out;
    // Each entry is a node to open (closing false) or one to close.
    struct Step
    {
        int node;
        bool closing;
    };
    QList<Step> todo{{node, false}};
    while (!todo.isEmpty()) {
        const Step s = todo.takeLast();
        const TextHtmlParser::Node& n = doc.at(s.node);
        // Nodes that fail this test contribute only their text and children; a font element
        // thereby loses its formatting but not its content.
        const bool tags = !n.isTextRun() && n.id != TextHtmlParser::Html_font && !n.tag.isEmpty();
        if (s.closing) {
            if (tags && !isVoid(n.tag)) out += QStringLiteral("</%1>").arg(n.tag);
            continue;
        }
        if (tags) {
            out += QLatin1Char('<') + n.tag;
            for (const auto& a : n.attributes)
                if (isWrittenAttribute(a.first))
                    out += QStringLiteral(" %1=\"%2\"").arg(a.first, escapeAttribute(a.second));
            out += QLatin1Char('>');
        }
        out += Txt::TextHtmlExporter::escape(n.text);
        // The closing step lies below the children on the stack, so the end tag is written only
        // after the whole subtree.
        todo.append({s.node, true});
        for (int k = n.children.size() - 1; k >= 0; k--)
            todo.append({n.children.at(k), false});
    }
    return out;
}

QImage HtmlToOutline::placeholderImage()
{
    // Widget styles exist only under a QApplication; with a plain core or GUI application the cast
    // gives null and the drawn image is used.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::style()) {
        const QPixmap pm = QApplication::style()->standardPixmap(QStyle::SP_FileIcon);
        if (!pm.isNull()) return pm.toImage();
    }
    // Without a widget style: a framed sheet with a cross.
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::darkGray);
    // The outline covers one pixel more than the given width and height, so 15 reaches the last
    // row and column of the 16 pixel sheet.
    p.drawRect(0, 0, 15, 15);
    p.drawLine(3, 3, 12, 12);
    p.drawLine(12, 3, 3, 12);
    return img;
}

QImage HtmlToOutline::loadImage(const QString& src) const
{
    if (src.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        // For "data:image/png;base64,AAAA" the type is "image/png" and the tail "base64,AAAA",
        // whose first 7 characters are cut off to leave the payload. Data without the base64 mark
        // directly after the type gives a null image.
        const QString rest = src.mid(5);
        const qsizetype semi = rest.indexOf(QLatin1Char(';'));
        if (semi < 0) return QImage();
        const QString type = rest.left(semi).trimmed();
        if (!type.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) return QImage();
        const QString tail = rest.mid(semi + 1);
        if (!tail.startsWith(QLatin1String("base64,"), Qt::CaseInsensitive)) return QImage();
        const QByteArray bytes = QByteArray::fromBase64(tail.mid(7).toLatin1());
        QImage img = QImage::fromData(bytes);
        // The first attempt recognises the format from the bytes themselves; the second names it
        // from the type, such as "png".
        if (img.isNull()) img = QImage::fromData(bytes, type.mid(6).toLatin1().constData());
        return img;
    }
    QString path;
    if (src.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        path = QUrl(src).toLocalFile();
    } else {
        const QUrl url(src);
        // A scheme of one letter is taken as a Windows drive, so "C:/a.png" goes on as a path.
        if (!url.scheme().isEmpty() && url.scheme().size() > 1) return QImage(); // another scheme: not loaded
        // An src is written as a URL, so "my%20pic.png" must be decoded to name the file "my
        // pic.png".
        path = QUrl::fromPercentEncoding(src.toUtf8());
    }
    if (path.isEmpty()) return QImage();
    if (QFileInfo(path).isRelative()) path = QDir(d_baseDir.isEmpty() ? QDir::currentPath() : d_baseDir).filePath(path);
    return QImage(path);
}

// Flattens the subtree into one paragraph. Each stack entry carries the format collected on the
// way down to its node, so nested elements add up and a sibling is not affected. Text runs, images
// and links with a target end a branch; other elements except line breaks write their own text and
// pass their format to their children.
QByteArray HtmlToOutline::paragraphToBml(const TextHtmlParser& doc, int node) const
{
    Stream::DataWriter out;
    ParagraphWriter par(out);
    const TextHtmlParser::Node& top = doc.at(node);
    par.text(top.text, 0);
    struct Step
    {
        int node;
        quint8 format;
    };
    QList<Step> todo;
    for (int k = top.children.size() - 1; k >= 0; k--)
        todo.append({top.children.at(k), 0});
    while (!todo.isEmpty()) {
        const Step s = todo.takeLast();
        const TextHtmlParser::Node& n = doc.at(s.node);
        if (n.isTextRun()) {
            par.text(n.text, s.format);
            continue;
        }
        if (n.id == TextHtmlParser::Html_img) {
            QImage img = loadImage(doc.attribute(s.node, QStringLiteral("src")));
            if (img.isNull()) img = placeholderImage();
            const int w = clampSide(doc.attribute(s.node, QStringLiteral("width")));
            const int h = clampSide(doc.attribute(s.node, QStringLiteral("height")));
            // With both sides given the image is fitted into that box and keeps its proportions:
            // 200 x 100 in a box of 100 x 100 becomes 100 x 50. A single side is ignored. Without
            // a full box only the upper limit applies, so 6000 x 3000 becomes 4096 x 2048.
            if (w > 0 && h > 0)
                img = img.scaled(QSize(w, h), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            else if (img.width() > MaxImageSide || img.height() > MaxImageSide)
                img = img.scaled(QSize(MaxImageSide, MaxImageSide), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            par.image(img);
            continue;
        }
        if (n.id == TextHtmlParser::Html_br) continue;
        if (n.id == TextHtmlParser::Html_a) {
            const QString href = doc.attribute(s.node, QStringLiteral("href"));
            // A link with a target becomes one anchor with plain text: formats inside it are
            // dropped and its children are not visited. An a element without href is handled like
            // any other inline element.
            if (!href.isEmpty()) {
                par.anchor(href, plainText(doc, s.node));
                continue;
            }
        }
        const quint8 f = applyFormat(s.format, n.id);
        par.text(n.text, f);
        for (int k = n.children.size() - 1; k >= 0; k--)
            todo.append({n.children.at(k), f});
    }
    return par.finish();
}

QByteArray HtmlToOutline::textToBml(const QString& text) const
{
    Stream::DataWriter out;
    ParagraphWriter par(out);
    par.text(text, 0);
    return par.finish();
}

// Creates an item as the last child of the current parent. d_parents must not be empty, which
// holds because parse() puts the root there and headings and lists never remove it.
Udb::Obj HtmlToOutline::newItem()
{
    Udb::Obj item = OutlineItem::createImportedItem(d_txn, d_home);
    item.clearValue(OutlineItem::AttrIsExpanded);
    item.aggregateTo(d_parents.last());
    return item;
}

// Every item text is set through this method, so that the back references are updated along with
// it.
void HtmlToOutline::setText(Udb::Obj& item, const DataCell& text)
{
    OutlineItem::updateBackRefs(item, text);
    item.setValue(Udb::ContentObject::AttrText, text);
}

// Closes the open headings of the same or a deeper level, then opens the new one as parent of what
// follows. With h1 and h2 open, d_parents is root, H1, H2; another h2 cuts it back to root, H1 and
// becomes a child of H1. A skipped level needs no filler: an h3 after an h1 goes directly below
// it. A heading without text is dropped and closes nothing.
void HtmlToOutline::addHeading(const TextHtmlParser& doc, int node, int level)
{
    const QString text = plainText(doc, node);
    if (text.isEmpty()) return;
    // Entries below d_floor belong outside the current list, and entry 0 is the root; neither may
    // be removed.
    while (d_headings.size() > qMax(1, d_floor) && d_headings.last().level >= level) {
        d_parents.resize(d_headings.last().parentDepth);
        d_headings.removeLast();
    }
    Udb::Obj item = newItem();
    // The depth is taken before the item is pushed, so that closing the heading later removes the
    // item and everything above it.
    d_headings.append({level, int(d_parents.size())});
    d_parents.append(item);
    DataCell yes;
    yes.setBool(true);
    item.setValue(OutlineItem::AttrIsTitle, yes);
    DataCell t;
    t.setString(text);
    setText(item, t);
}

void HtmlToOutline::addParagraph(const TextHtmlParser& doc, int node)
{
    if (plainText(doc, node).isEmpty()) return;
    Udb::Obj item = newItem();
    DataCell bml;
    bml.setBml(paragraphToBml(doc, node));
    setText(item, bml);
}

void HtmlToOutline::addParagraphText(const QString& text)
{
    // The simplified text serves only as a test; the item gets the text with its inner spacing.
    if (text.simplified().isEmpty()) return;
    Udb::Obj item = newItem();
    DataCell bml;
    bml.setBml(textToBml(text));
    setText(item, bml);
}

void HtmlToOutline::addHtmlItem(const TextHtmlParser& doc, int node)
{
    Udb::Obj item = newItem();
    DataCell html;
    html.setHtml(nodeToHtml(doc, node));
    setText(item, html);
}

// Either deals with the whole subtree and returns, or pushes a Walk entry so that convert() visits
// the children. It never calls itself, which keeps the call depth constant for deeply nested
// documents.
void HtmlToOutline::processNode(const TextHtmlParser& doc, int node)
{
    const TextHtmlParser::Node& n = doc.at(node);
    switch (n.id) {
    case TextHtmlParser::Html_text:
        addParagraphText(n.text);
        return;
    // These are left out together with everything below them. Rows and cells inside a table do not
    // get here, because the table is taken as a whole, and parse() has already looked up the
    // title.
    case TextHtmlParser::Html_address:
    case TextHtmlParser::Html_hr:
    case TextHtmlParser::Html_tr:
    case TextHtmlParser::Html_td:
    case TextHtmlParser::Html_th:
    case TextHtmlParser::Html_thead:
    case TextHtmlParser::Html_tbody:
    case TextHtmlParser::Html_tfoot:
    case TextHtmlParser::Html_caption:
    case TextHtmlParser::Html_title:
        return;
    case TextHtmlParser::Html_h1:
    case TextHtmlParser::Html_h2:
    case TextHtmlParser::Html_h3:
    case TextHtmlParser::Html_h4:
    case TextHtmlParser::Html_h5:
    case TextHtmlParser::Html_h6:
        // Relies on the ids of h1 to h6 being consecutive: h3 gives level 3.
        addHeading(doc, node, n.id - TextHtmlParser::Html_h1 + 1);
        return;
    case TextHtmlParser::Html_ul:
    case TextHtmlParser::Html_ol: {
        if (!doc.attribute(node, QStringLiteral("type")).isEmpty()) {
            addHtmlItem(doc, node);
            return;
        }
        // The list is a scope: its entries nest under the item before it, and whatever it opens
        // (headings included) is closed again when it ends.
        d_walk.append({node, 0, int(d_parents.size()), int(d_headings.size()), d_floor});
        // When the current parent has no child yet, there is no item to nest under and the entries
        // go directly below the parent.
        const Udb::Obj last = d_parents.last().getLastObj();
        if (!last.isNull()) d_parents.append(last);
        // With 3 headings open the floor becomes 3, so an h1 inside the list cannot close any of
        // them; a second h1 in the list closes only the first one there.
        d_floor = d_headings.size();
        addParagraphText(n.text);
        return;
    }
    case TextHtmlParser::Html_pre:
    case TextHtmlParser::Html_table:
        addHtmlItem(doc, node);
        return;
    case TextHtmlParser::Html_div: {
        bool block = false;
        for (int c : n.children)
            if (isBlock(doc.at(c).id)) {
                block = true;
                break;
            }
        // A div without block children is one paragraph; a single block child is enough to have
        // its children processed one by one.
        if (!block) {
            addParagraph(doc, node);
            return;
        }
        break;
    }
    case TextHtmlParser::Html_a:
    case TextHtmlParser::Html_p:
    case TextHtmlParser::Html_li:
    case TextHtmlParser::Html_span:
    case TextHtmlParser::Html_dt:
    case TextHtmlParser::Html_dd:
        addParagraph(doc, node);
        return;
    default:
        break;
    }
    // Any other element: its own text is loose text, then its children are processed.
    d_walk.append({node, 0, -1, 0, 0});
    addParagraphText(n.text);
}

// Runs the walk from node 0 until no entry is left. The last entry is the innermost element being
// visited; its children are handled one at a time, and an entry pushed by a child is finished
// before the next sibling.
void HtmlToOutline::convert(const TextHtmlParser& doc)
{
    d_walk.clear();
    processNode(doc, 0);
    while (!d_walk.isEmpty()) {
        Walk& w = d_walk.last();
        const TextHtmlParser::Node& n = doc.at(w.node);
        if (w.next < n.children.size()) {
            const int child = n.children.at(w.next++);
            processNode(doc, child); // may append to d_walk; w is not used after this
            continue;
        }
        // Copied because removing the entry ends the life of what w refers to.
        const Walk done = w;
        d_walk.removeLast();
        if (done.parents >= 0) {
            // Both stacks can only have grown since the list began, as d_floor protected the outer
            // headings, so this just cuts off what the list added.
            d_parents.resize(done.parents);
            d_headings.resize(done.headings);
            d_floor = done.floor;
        }
    }
}

Udb::Obj HtmlToOutline::parse(const QString& html, Udb::Transaction* txn, quint32 homeOid)
{
    Q_ASSERT_X(txn != nullptr, "HtmlToOutline::parse", "txn != 0");
    d_error.clear();
    TextHtmlParser doc;
    doc.parse(html);
    // Tested before anything is created, so an empty document leaves the transaction untouched.
    if (doc.isEmpty()) {
        d_error = QStringLiteral("HTML stream has no contents!");
        return Udb::Obj();
    }
    d_txn = txn;
    Udb::Obj root;
    try {
        if (homeOid != 0) {
            root = txn->createObject(OutlineItem::Type);
            DataCell home;
            home.setOid(homeOid);
            root.setValue(OutlineItem::AttrHome, home);
            DataCell yes;
            yes.setBool(true);
            root.setValue(OutlineItem::AttrIsTitle, yes);
        } else {
            root = txn->createObject(0);
        }
        Udb::ContentObject(root).setCreatedOn();
        // Without a given home the root itself is the home of the new items, so it has to exist
        // before the first of them is created.
        d_home = homeOid != 0 ? homeOid : root.getOid();
        const int title = doc.findElement(TextHtmlParser::Html_title);
        if (title >= 0) {
            const QString t = plainText(doc, title);
            if (!t.isEmpty()) root.setString(Udb::ContentObject::AttrText, t);
        }
        d_parents = {root};
        // The root entry has level 0, lower than any heading, so it ends every closing loop and
        // the stack is never empty.
        d_headings = {{0, 0}};
        d_floor = 1;
        convert(doc);
        // The given outline has gained items, so its mark is brought up to date once the
        // conversion is complete.
        if (homeOid != 0) OutlineItem::updateHasItems(txn->getObject(homeOid));
    } catch (const Udb::DatabaseException& e) {
        // Nothing is rolled back here, and objects created so far remain in the transaction. A
        // root that is not null is therefore no proof of success; the caller has to look at
        // getError().
        d_error = e.getMsg();
    } catch (const Stream::StreamException& e) {
        d_error = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        d_error = QString::fromUtf8(e.what());
    }
    // Drops the object handles and the transaction pointer, so that a converter kept for reuse
    // does not hold on to this transaction.
    d_parents.clear();
    d_headings.clear();
    d_walk.clear();
    d_txn = nullptr;
    return root;
}

} // namespace Oln
