#include "TextHtmlImporter.h"

#include <Txt/ImageGlyph.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextHtmlParser.h>

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

namespace Txt {

namespace {

const char s_startMarker[] = "<!--StartFragment-->";
const char s_endMarker[] = "<!--EndFragment-->";
const char s_richTextMeta[] = "<meta name=\"qrichtext\" content=\"1\" />";
// The href of the stand-in that marks where a rendered binary link goes; followed by its number.
const char s_slotScheme[] = "kw-binlink-slot:";

// The image of a "data:" URL: "data:image/<format>;base64,<data>"; a null image otherwise.
QImage decodeDataImage(const QString& src)
{
    const int semicolon = src.indexOf(QLatin1Char(';'), 5);
    if (semicolon < 0) return QImage();
    const QString mediaType = src.mid(5, semicolon - 5);
    if (!mediaType.startsWith(QLatin1String("image/"))) return QImage();
    if (src.mid(semicolon + 1, 7) != QLatin1String("base64,")) return QImage();
    const QByteArray bytes = QByteArray::fromBase64(src.mid(semicolon + 8).toLatin1());
    QImage image;
    image.loadFromData(bytes, mediaType.mid(6).toLatin1().constData());
    return image;
}

// The toolkit gives the text of code, tt, kbd, samp and pre this family.
bool isToolkitMonospace(const QTextCharFormat& f)
{
    return f.fontFamilies().toStringList() == QStringList(QStringLiteral("monospace"));
}

struct Item
{
    enum Kind { Image, Link, Fixed } kind;
    int pos;
    int length;
    QTextCharFormat format;
};

} // namespace

TextHtmlImporter::TextHtmlImporter(QTextDocument* doc, const QString& html, ImportMode mode,
                                   const QTextDocument* resourceProvider)
    : d_doc(doc), d_resourceProvider(resourceProvider), d_html(html), d_mode(mode), d_cursor(doc)
{
}

TextHtmlImporter::TextHtmlImporter(const QTextCursor& cursor, const QString& html,
                                   const QTextDocument* resourceProvider)
    : d_doc(cursor.document())
    , d_resourceProvider(resourceProvider)
    , d_html(html)
    , d_mode(ImportToFragment)
    , d_cursor(cursor)
{
}

QString TextHtmlImporter::extractFragment(const QString& html)
{
    const int start = html.indexOf(QLatin1String(s_startMarker));
    if (start < 0) return html;
    const int end = html.indexOf(QLatin1String(s_endMarker));
    QString part = start < end ? html.mid(start, end - start) : html.mid(start);
    if (html.contains(QLatin1String(s_richTextMeta))) part.prepend(QLatin1String(s_richTextMeta));
    return part;
}

QString TextHtmlImporter::prepareBinaryLinks(const QString& html)
{
    // Each "binlink:" anchor is replaced in the source by a stand-in anchor with one character,
    // which survives the toolkit's import and marks where the rendered link goes. White space at
    // either end of the anchor's content stays outside, so neighbouring words stay apart.
    TextHtmlParser parser;
    parser.parse(html);
    const QByteArray utf8 = html.toUtf8();
    QByteArray out;
    int copied = 0;
    for (int i = 0; i < parser.count(); i++) {
        const TextHtmlParser::Node& node = parser.at(i);
        if (node.id != TextHtmlParser::Html_a || node.sourceBegin < copied || node.sourceEnd > utf8.size()) continue;
        const QString href = parser.attribute(i, QStringLiteral("href"));
        if (!href.startsWith(QLatin1String("binlink:"), Qt::CaseInsensitive)) continue;
        PendingLink link;
        link.payload = QByteArray::fromBase64(href.mid(8).toLatin1());
        link.text = node.text.simplified();
        const QString lastText = node.children.isEmpty() ? node.text : parser.at(node.children.last()).text;
        const bool spaceBefore = node.text.startsWith(QLatin1Char(' '));
        const bool spaceAfter = lastText.endsWith(QLatin1Char(' '));

        out += utf8.mid(copied, node.sourceBegin - copied);
        if (spaceBefore) out += ' ';
        out += "<a href=\"";
        out += s_slotScheme;
        out += QByteArray::number(d_links.size());
        out += "\">X</a>";
        if (spaceAfter) out += ' ';
        copied = node.sourceEnd;
        d_links.append(link);
    }
    if (d_links.isEmpty()) return html;
    out += utf8.mid(copied);
    return QString::fromUtf8(out);
}

void TextHtmlImporter::import()
{
    if (!d_doc) return;
    d_links.clear();
    // Deeply nested markup makes the toolkit's HTML reader slow down with the square of the depth.
    QString html = TextHtmlParser::limitNesting(extractFragment(d_html));
    if (d_renderer) html = prepareBinaryLinks(html);
    // The toolkit's reader knows "s" and "u" but not "del" and "ins", which this program's own
    // HTML (and much other HTML) uses for strike-out and underline: a style sheet gives them their
    // look.
    html.prepend(QLatin1String("<style>del{text-decoration:line-through}ins{text-decoration:underline}</style>"));

    if (d_mode == ImportToDocument) {
        d_doc->setHtml(html);
        d_cursor = QTextCursor(d_doc);
        d_cursor.movePosition(QTextCursor::End);
        const bool images = convert(0, d_cursor.position());
        d_doc->clearUndoRedoStacks();
        if (images) installImageGlyph(0, d_cursor.position());
        return;
    }
    const QTextDocumentFragment fragment = QTextDocumentFragment::fromHtml(html, d_resourceProvider);
    d_cursor.beginEditBlock();
    d_cursor.removeSelectedText();
    const int from = d_cursor.position();
    d_cursor.insertFragment(fragment);
    const bool images = convert(from, d_cursor.position());
    d_cursor.endEditBlock();
    // Only now: a document layout created inside an open edit block lays out frames whose layout
    // data does not exist yet, which the toolkit does not survive.
    if (images) installImageGlyph(from, d_cursor.position());
}

void TextHtmlImporter::installImageGlyph(int from, int to)
{
    ImageGlyph::install(d_doc);
    // A layout that existed before measured the new images without their handler.
    if (to > from) d_doc->markContentsDirty(from, to - from);
}

bool TextHtmlImporter::convert(int from, int to)
{
    QList<Item> items;
    for (QTextBlock block = d_doc->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() <= from || fragment.position() >= to) continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && format.toImageFormat().name().startsWith(QLatin1String("data:"))) {
                for (int i = 0; i < fragment.length(); i++)
                    items.append({Item::Image, fragment.position() + i, 1, format});
            } else if (d_renderer && format.isAnchor() && format.anchorHref().startsWith(QLatin1String(s_slotScheme))) {
                items.append({Item::Link, fragment.position(), fragment.length(), format});
            } else if (isToolkitMonospace(format)) {
                items.append({Item::Fixed, fragment.position(), fragment.length(), format});
            }
        }
    }
    if (items.isEmpty()) return false;

    // In document order; a rendered link changes the length of the text, which moves the items
    // after it by the same amount.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.pos < b.pos; });
    bool hasImages = false;
    int shift = 0;
    for (const Item& item : qAsConst(items)) {
        QTextCursor c(d_doc);
        c.setPosition(item.pos + shift);
        c.setPosition(item.pos + shift + item.length, QTextCursor::KeepAnchor);
        if (item.kind == Item::Fixed) {
            QTextCharFormat f;
            f.setFontFamilies(QStringList{QStringLiteral("Courier New"), QStringLiteral("courier")});
            f.setFontFixedPitch(true);
            c.mergeCharFormat(f);
        } else if (item.kind == Item::Image) {
            const QTextImageFormat image = item.format.toImageFormat();
            QTextCharFormat f = item.format;
            // The object index goes too: the layout takes an object of zero width (a null image) for a
            // floating frame and looks that index up as one, which names an unrelated frame (laying out
            // a table as a float of itself). setCharFormat() keeps object indices, so the character is
            // replaced instead.
            for (int p : {int(QTextFormat::ObjectIndex), int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
                          int(QTextFormat::ImageHeight), int(QTextFormat::ImageTitle), int(QTextFormat::ImageAltText),
                          int(QTextFormat::ImageQuality)})
                f.clearProperty(p);
            f.setObjectType(ImageObjectType);
            f.setProperty(ImageProperty, decodeDataImage(image.name()));
            if (image.hasProperty(QTextFormat::ImageWidth) && image.hasProperty(QTextFormat::ImageHeight))
                f.setProperty(ImageSizeProperty, QSize(qRound(image.width()), qRound(image.height())));
            c.insertText(QString(QChar::ObjectReplacementCharacter), f);
            hasImages = true;
        } else {
            const int number = item.format.anchorHref().mid(int(sizeof(s_slotScheme)) - 1).toInt();
            if (number < 0 || number >= d_links.size()) continue;
            const int before = d_doc->characterCount();
            c.removeSelectedText();
            const PendingLink& link = d_links.at(number);
            TextCursor tc(c);
            if (!d_renderer->renderLink(tc, link.payload)) tc.insertUrl(d_renderer->linkToUrl(link.payload), link.text);
            shift += d_doc->characterCount() - before;
        }
    }
    return hasImages;
}

} // namespace Txt
