/*
 * Walks a QTextDocument from its root frame and appends HTML to one string, d_html. toHtml()
 * resets the state and starts the walk; emitFrameChildren() hands child frames to emitFrame() and
 * paragraphs to emitBlock(), and table cells lead back into emitFrameChildren(), so nesting is
 * handled by recursion. emitBlock() writes the paragraph, list and link tags and leaves the
 * fragments to emitFragment(), which chooses between text and image output. Two pieces of state
 * span blocks: d_openLists decides when list tags are opened and closed, and d_firstBlock
 * suppresses the line break before the first paragraph written.
 */
#include "TextHtmlExporter.h"

#include <Txt/LinkRendererInterface.h>
#include <Txt/TextFormats.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

namespace Txt {

namespace {

// Selects the closing tag in closeList(), so it must accept exactly the styles for which
// openingListTag() returns an ol. A style added to only one of the two would leave mismatched
// tags; roman numerals are in neither and come out as a plain ul.
bool isOrderedStyle(int style)
{
    return style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha ||
           style == QTextListFormat::ListUpperAlpha;
}

QString openingListTag(int style)
{
    switch (style) {
    case QTextListFormat::ListCircle:
        return QStringLiteral("<ul type=\"circle\">");
    case QTextListFormat::ListSquare:
        return QStringLiteral("<ul type=\"square\">");
    case QTextListFormat::ListDecimal:
        return QStringLiteral("<ol>");
    case QTextListFormat::ListLowerAlpha:
        return QStringLiteral("<ol type=\"a\">");
    case QTextListFormat::ListUpperAlpha:
        return QStringLiteral("<ol type=\"A\">");
    default:
        return QStringLiteral("<ul>");
    }
}

// Tests for at least one fragment, so a paragraph holding nothing but an image counts as having
// text.
bool hasText(const QTextBlock& block)
{
    return !block.begin().atEnd();
}

// An attribute in double quotes. Its value may come from outside (an image's name from pasted
// HTML): a double quote in it would end the value and let the rest be read as markup, so it is
// escaped, and so is "&", so that the value reads back as it is.
QString attribute(const char* name, const QString& value)
{
    QString v = value;
    // The ampersand must be replaced first; in the other order the one inside a fresh &quot; would
    // be escaped again. As it stands, a"b&c becomes a&quot;b&amp;c.
    v.replace(QLatin1Char('&'), QLatin1String("&amp;")).replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return QLatin1Char(' ') + QLatin1String(name) + QLatin1String("=\"") + v + QLatin1Char('"');
}

// Only a double quote could end an attribute value early; encoded URLs never contain one.
QString quoteSafe(QString href)
{
    return href.replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

// A fragment made of object replacement characters only, each standing for one object.
bool isObjectRun(const QString& text)
{
    // Without this test an empty string would pass through the loop untouched and count as an
    // object run.
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c != QChar::ObjectReplacementCharacter) return false;
    return true;
}

} // namespace

TextHtmlExporter::TextHtmlExporter(const QTextDocument* doc, bool paragraphMode)
    : d_doc(doc), d_paragraphMode(paragraphMode)
{
}

// Quotes stay as they are, so the result suits element content; attribute values go through
// attribute() or quoteSafe() instead.
QString TextHtmlExporter::escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString TextHtmlExporter::toHtml(const QString& encoding, bool fragmentOnly)
{
    d_html.clear();
    d_firstBlock = true;
    d_openLists.clear();
    if (!fragmentOnly) {
        if (encoding.isEmpty())
            d_html += QLatin1String("<html><body>");
        else
            d_html += QStringLiteral("<html><META http-equiv=\"Content-Type\"content=\"text/html; charset=%1\"><body>")
                          .arg(encoding);
    }
    // A null document still gives the page frame with an empty body, or an empty string when only
    // the fragment is wanted.
    if (d_doc) {
        const QTextFrame* root = d_doc->rootFrame();
        emitFrameChildren(root->begin(), root->end());
    }
    // Lists are closed after their last item with text; this only catches a list whose items
    // were not all reached by the walk.
    while (!d_openLists.isEmpty())
        closeList(d_openLists.begin().key());
    if (!fragmentOnly) d_html += QLatin1String("</body></html>");
    return d_html;
}

void TextHtmlExporter::emitFrameChildren(QTextFrame::iterator it, const QTextFrame::iterator& end)
{
    for (; !(it == end); ++it) {
        if (const QTextFrame* frame = it.currentFrame())
            emitFrame(frame);
        else if (it.currentBlock().isValid())
            emitBlock(it.currentBlock());
    }
}

void TextHtmlExporter::emitFrame(const QTextFrame* frame)
{
    QTextFrame::iterator first = frame->begin();
    // A frame is dropped when its first child is a paragraph without fragments and nothing follows
    // it. A second child, even an empty one, keeps the frame. The check comes before the table
    // cast, so it applies to tables too.
    if (!first.atEnd() && !first.currentFrame() && !hasText(first.currentBlock())) {
        QTextFrame::iterator next = first;
        ++next;
        if (next.atEnd()) return; // one empty paragraph only
    }
    if (const auto* table = qobject_cast<const QTextTable*>(frame))
        emitTable(table);
    else
        emitFrameChildren(frame->begin(), frame->end());
}

void TextHtmlExporter::emitTable(const QTextTable* table)
{
    d_html += QLatin1String("\n<table border=1 cellspacing=0 CELLPADDING=3 >");
    const int rows = table->rows();
    const int columns = table->columns();
    // Capped at the row count so that the closing thead, written after row headerRows - 1, is
    // reached whenever the opening one was written.
    const int headerRows = qMin(table->format().headerRowCount(), rows);
    if (headerRows > 0) d_html += QLatin1String("<thead>");
    for (int row = 0; row < rows; row++) {
        d_html += QLatin1String("\n<tr>");
        for (int column = 0; column < columns; column++) {
            const QTextTableCell cell = table->cellAt(row, column);
            // cellAt() returns the same cell for every grid position it covers, while row() and
            // column() name its top left corner. A cell at column 0 spanning two columns is
            // written at column 0 and skipped at column 1.
            if (cell.row() != row || cell.column() != column) continue; // covered by a spanning cell
            d_html += QLatin1String("\n<td");
            if (cell.columnSpan() > 1) d_html += attribute("colspan", QString::number(cell.columnSpan()));
            if (cell.rowSpan() > 1) d_html += attribute("rowspan", QString::number(cell.rowSpan()));
            d_html += QLatin1Char('>');
            emitFrameChildren(cell.begin(), cell.end());
            d_html += QLatin1String("</td>");
        }
        d_html += QLatin1String("</tr>");
        if (row + 1 == headerRows) d_html += QLatin1String("</thead>");
    }
    d_html += QLatin1String("</table>");
}

void TextHtmlExporter::openList(const QTextList* list)
{
    // The list is closed after its last item with text, so that empty items at either end
    // cannot leave an unopened or unclosed list behind.
    int last = -1;
    // Searching backwards finds the closing point at once. With text items at positions 10 and 14
    // and an empty one at 20, 14 is stored and emitBlock() closes the list after that block.
    for (int i = list->count() - 1; i >= 0; i--) {
        const QTextBlock item = list->item(i);
        if (hasText(item)) {
            last = item.position();
            break;
        }
    }
    d_openLists.insert(list, last);
    d_html += openingListTag(list->format().style());
}

void TextHtmlExporter::closeList(const QTextList* list)
{
    d_html += isOrderedStyle(list->format().style()) ? QLatin1String("</ol>") : QLatin1String("</ul>");
    d_openLists.remove(list);
}

void TextHtmlExporter::emitBlock(const QTextBlock& block)
{
    // Empty paragraphs leave no trace and do not clear d_firstBlock, so leading ones cause no line
    // break.
    if (!hasText(block)) return;
    d_html += QLatin1Char('\n');
    const QTextList* list = block.textList();
    if (list) {
        if (!d_openLists.contains(list)) openList(list);
        d_html += QLatin1String("<li>");
    }
    const bool pre = block.blockFormat().nonBreakableLines();
    if (pre)
        d_html += QLatin1String("<pre>");
    else if (!list) {
        // In paragraph mode each block gets its own p element; otherwise the break goes in front
        // of every block but the first, so two paragraphs a and b give a, br, b with no trailing
        // break.
        if (d_paragraphMode)
            d_html += QLatin1String("<p>");
        else if (!d_firstBlock)
            d_html += QLatin1String("<br>");
    }

    QTextBlock::iterator it = block.begin();
    while (!it.atEnd()) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        ++it;
        // An anchor whose href cannot be written as a URL (it encodes to nothing) is written as
        // plain text: an empty href would read back as an anchor that names nothing.
        const QString href = isLinkAnchor(format) ? anchorHref(format) : QString();
        if (href.isEmpty()) {
            emitFragment(fragment);
            continue;
        }
        d_html += QLatin1String("<a href=\"") + quoteSafe(href) + QLatin1String("\">");
        emitFragment(fragment);
        // A binary link may be split into several fragments, for example by a bold word. Those
        // that follow with the same id are written inside this one anchor; the loop advances the
        // shared iterator so they are not written twice. Other links get one anchor per fragment.
        if (format.hasProperty(LinkDataProperty) && format.hasProperty(LinkIdProperty)) {
            const QVariant id = format.property(LinkIdProperty);
            while (!it.atEnd() && it.fragment().charFormat().property(LinkIdProperty) == id) {
                emitFragment(it.fragment());
                ++it;
            }
        }
        d_html += QLatin1String("</a>");
    }

    if (pre)
        d_html += QLatin1String("</pre>");
    else if (!list) {
        if (d_paragraphMode) d_html += QLatin1String("</p>");
    } else
        d_html += QLatin1String("</li>");
    // The default of -1 matches no block position. The list is closed after the item's own closing
    // tag, which keeps the elements nested.
    if (list && d_openLists.value(list, -1) == block.position()) closeList(list);
    d_firstBlock = false;
}

void TextHtmlExporter::emitFragment(const QTextFragment& fragment)
{
    const QString text = fragment.text();
    const QTextCharFormat format = fragment.charFormat();
    // A single replacement character is taken as an object whatever its format says; a longer run
    // needs an object type, otherwise it is handled as text below.
    if (isObjectRun(text) && (text.size() == 1 || format.objectType() != QTextFormat::NoObject)) {
        // Adjacent equal objects may share one fragment; each character is one object.
        for (int i = 0; i < text.size(); i++)
            emitImage(format);
        return;
    }
    QString plain = text;
    // Replacement characters left in ordinary text become spaces, so the words around them stay
    // apart.
    plain.replace(QChar::ObjectReplacementCharacter, QLatin1Char(' '));
    emitFragmentText(plain, format);
}

void TextHtmlExporter::emitFragmentText(const QString& text, const QTextCharFormat& format)
{
    const bool italic = format.fontItalic();
    // Anything heavier than normal counts as bold, medium weight included.
    const bool bold = format.fontWeight() > QFont::Normal;
    const bool underline = format.fontUnderline();
    const bool strike = format.fontStrikeOut();
    const bool super = format.verticalAlignment() == QTextCharFormat::AlignSuperScript;
    const bool sub = format.verticalAlignment() == QTextCharFormat::AlignSubScript;
    const bool fixed = format.fontFixedPitch();
    // The tags are closed further down in exactly the reverse order; a new attribute has to be
    // added at the mirrored place in both lists.
    if (italic) d_html += QLatin1String("<i>");
    if (bold) d_html += QLatin1String("<b>");
    if (underline) d_html += QLatin1String("<u>");
    if (strike) d_html += QLatin1String("<del>");
    if (super) d_html += QLatin1String("<sup>");
    if (sub) d_html += QLatin1String("<sub>");
    if (fixed) d_html += QLatin1String("<code>");

    int start = 0;
    // The loop runs one step past the last character to flush the final piece. For "a\nb" the
    // piece "a" is written at i = 1 and start becomes 2; at i = 3 start is above 0, so a br
    // precedes "b".
    for (int i = 0; i <= text.size(); i++) {
        if (i == text.size() || text.at(i) == QLatin1Char('\n') || text.at(i) == QChar::LineSeparator) {
            if (start > 0) d_html += QLatin1String("<br />");
            d_html += escape(text.mid(start, i - start));
            start = i + 1;
        }
    }

    if (fixed) d_html += QLatin1String("</code>");
    if (sub) d_html += QLatin1String("</sub>");
    if (super) d_html += QLatin1String("</sup>");
    if (strike) d_html += QLatin1String("</del>");
    if (underline) d_html += QLatin1String("</u>");
    if (bold) d_html += QLatin1String("</b>");
    if (italic) d_html += QLatin1String("</i>");
}

void TextHtmlExporter::emitImage(const QTextCharFormat& format)
{
    d_html += QLatin1String("<img");
    if (format.objectType() == ImageObjectType) {
        if (format.hasProperty(ImageSizeProperty)) {
            const QVariant v = format.property(ImageSizeProperty);
            // The size may be stored as QSizeF or QSize; TextHtmlImporter stores a QSize.
            const QSizeF size = v.typeId() == QMetaType::QSizeF ? v.toSizeF() : QSizeF(v.toSize());
            d_html += attribute("width", QString::number(size.width()));
            d_html += attribute("height", QString::number(size.height()));
        }
        const QVariant v = format.property(ImageProperty);
        // Other kinds of value get neither alt nor src, only the size written above.
        if (v.typeId() == QMetaType::QImage || v.typeId() == QMetaType::QPixmap) {
            const QImage image = v.typeId() == QMetaType::QImage ? v.value<QImage>() : v.value<QPixmap>().toImage();
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            d_html += attribute("alt", QStringLiteral("<embedded image>"));
            d_html += attribute("src", QLatin1String("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
        }
    } else if (format.isImageFormat()) {
        const QTextImageFormat image = format.toImageFormat();
        d_html += attribute("src", image.name());
        // Width and height are written only when the format sets them, so an unset dimension is
        // not given a made-up value.
        if (image.hasProperty(QTextFormat::ImageWidth)) d_html += attribute("width", QString::number(image.width()));
        if (image.hasProperty(QTextFormat::ImageHeight)) d_html += attribute("height", QString::number(image.height()));
    }
    d_html += QLatin1String(" />");
}

// An empty result tells emitBlock() to write the text without an anchor. The payload property
// takes precedence over the href text.
QString TextHtmlExporter::anchorHref(const QTextCharFormat& format) const
{
    if (format.hasProperty(LinkDataProperty)) {
        const QByteArray payload = format.property(LinkDataProperty).toByteArray();
        return d_renderer ? d_renderer->linkToUrl(payload) : binLinkToUrl(payload);
    }
    const QString href = format.anchorHref();
    // A binary link can also arrive as plain href text. With a renderer it is decoded and given
    // the same kind of URL as a payload link; without one it passes through the general URL path
    // below.
    if (d_renderer && isBinLinkUrl(href)) return d_renderer->linkToUrl(binLinkFromUrl(href));
    QUrl url = QUrl::fromEncoded(href.toUtf8());
    if (d_fileLinks && url.scheme().startsWith(QLatin1String("file"), Qt::CaseInsensitive)) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        url = QUrl::fromLocalFile(QFileInfo(path).fileName());
    }
    // toEncoded() percent-encodes non-ASCII characters, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(url.toEncoded());
}

} // namespace Txt
