#include "TextInStream.h"
#include "BmlParser.h"
#include "LinkRendererInterface.h"
#include "Styles.h"
#include "TextCursor.h"
#include "TextFormats.h"
#include <QImage>
#include <QPicture>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/ImageGlyph.h>

using Stream::DataCell;
using Stream::DataReader;
using Stream::NameTag;

namespace Txt {

namespace {

// Moves the cursor behind the code frame it stands in, into the paragraph that follows it.
bool leaveCode(QTextCursor& cur)
{
    for (QTextFrame* f = cur.currentFrame(); f; f = f->parentFrame()) {
        if (f->frameFormat().intProperty(FrameKindProperty) == CodeFrame) {
            cur.setPosition(f->lastPosition() + 1);
            return true;
        }
    }
    return false;
}

void setFlags(TextCursor& cur, quint8 flags)
{
    cur.setItalic(false);
    cur.setBold(false);
    cur.setUnderline(false);
    cur.setStrikeOut(false);
    cur.setSuper(false);
    cur.setSub(false);
    cur.setFixed(false);
    if (flags & Italic) cur.setItalic(true);
    if (flags & Bold) cur.setBold(true);
    if (flags & Underline) cur.setUnderline(true);
    if (flags & Strike) cur.setStrikeOut(true);
    if (flags & Superscript) cur.setSuper(true);
    if (flags & Subscript) cur.setSub(true);
    if (flags & Fixed) cur.setFixed(true);
}

} // namespace

TextInStream::TextInStream(Styles* styles, LinkRendererInterface* renderer)
    : d_styles(styles ? styles : Styles::inst()), d_renderer(renderer)
{
}

namespace {

// Builds the document from the parsed stream at the cursor.
class DocumentSink : public BmlParser::Sink
{
public:
    DocumentSink(TextCursor& cur, Styles* styles, LinkRendererInterface* renderer, bool insert)
        : d_cur(cur), d_styles(styles), d_renderer(renderer), d_insert(insert), d_first(insert)
    {
    }
    ~DocumentSink() override
    {
        if (d_editing) d_cur.endEditBlock();
    }

    bool imagesRead() const { return d_imagesRead; }

    void start() override
    {
        d_cur.beginEditBlock();
        d_editing = true;
    }

    void beginParagraph(int heading) override
    {
        const bool leftCode = leaveOwnCode();
        bool continuing = false;
        if (leftCode)
            ; // the paragraph after the code block is the one to fill
        else if (d_cur.isInList())
            d_cur.leaveList();
        else if (!d_first)
            d_cur.insertParagraph(false);
        else
            continuing = true;
        // A pasted stream continues the paragraph at the cursor without restyling it.
        if (heading > 0 && !continuing) d_cur.setParagraphStyle(heading);
        d_first = false;
    }

    void beginListItem() override
    {
        leaveOwnCode();
        if (d_cur.isInList())
            d_cur.insertParagraph(false);
        else
            d_cur.createList(QTextListFormat::ListDisc);
        d_first = false;
        d_itemIndent = d_cur.blockFormat().indent();
    }

    // An item's level is taken from the indent it began with, so that of several "il" slots of
    // one item the last one counts and the item is never more than one level deeper than the one
    // before it, just as when it is written back with its single slot.
    bool setIndentLevel(int level) override
    {
        if (d_cur.isInList() && d_cur.blockFormat().indent() != d_itemIndent) {
            QTextBlockFormat bf = d_cur.blockFormat();
            bf.setIndent(d_itemIndent);
            d_cur.setBlockFormat(bf);
        }
        return d_cur.setIndentLevel(level);
    }
    void setListStyle(int style) override { d_cur.setListStyle(-style); }
    void endParagraph() override {}

    void beginCode() override
    {
        leaveOwnCode();
        if (d_cur.isInList()) {
            d_cur.leaveList();
            d_codeBlock = false;
        } else {
            d_cur.createCodeBlock();
            d_codeBlock = true;
        }
        d_first = false;
    }

    void code(const QString& codeText) override
    {
        // Every code line is written with a line end; the last one closes the block and does not
        // start another line.
        QString text = codeText;
        if (text.endsWith(QLatin1String("\r\n")))
            text.chop(2);
        else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        d_cur.insertText(text);
        d_inOwnCode = d_codeBlock;
    }

    void text(const QString& text, quint8 flags) override
    {
        setFlags(d_cur, flags);
        d_cur.insertText(text);
    }

    void image(const DataCell& cell, int width, int height) override
    {
        const int w = width < 0 ? 0 : width;
        const int h = height < 0 ? 0 : height;
        if (cell.getType() == DataCell::TypeImg)
            d_cur.insertImageObject(cell.getImage(), w, h);
        else
            d_cur.insertImageObject(QVariant::fromValue(cell.getPicture()), w, h);
        d_imagesRead = true;
    }

    void anchor(const QByteArray& url, const QByteArray& linkBytes, const QString& text) override
    {
        QByteArray link = linkBytes;
        if (link.isEmpty() && isBinLinkUrl(url)) link = binLinkFromUrl(url);
        if (!link.isEmpty()) {
            if (d_renderer == nullptr)
                d_cur.insertUrl(binLinkToUrl(link), text);
            else if (!d_renderer->renderLink(d_cur, link))
                d_cur.insertUrl(d_renderer->linkToUrl(link), text);
        } else
            d_cur.insertUrl(QString::fromLatin1(encodedUrl(QString::fromLatin1(url))), text);
    }

    void finish() override
    {
        if (d_insert) return;
        // Drop the empty paragraph the document started with.
        QTextCursor del(d_cur.document());
        if (del.block().length() == 1 && del.block().next().isValid()) {
            TextCursor d(del, d_styles);
            d.deleteChar(false);
        }
    }

private:
    // Moves behind the code block this read created, when the cursor stands in it.
    bool leaveOwnCode()
    {
        const bool left = d_inOwnCode && leaveCode(d_cur);
        d_inOwnCode = false;
        return left;
    }

    TextCursor& d_cur;
    Styles* d_styles;                  // not owned
    LinkRendererInterface* d_renderer; // not owned, may be null
    const bool d_insert;
    bool d_first;             // the next paragraph continues the one at the cursor
    bool d_inOwnCode = false; // the cursor stands in a code block this read created
    bool d_codeBlock = false; // the current "code" frame has a code block to go into
    bool d_editing = false;
    bool d_imagesRead = false;
    int d_itemIndent = 0; // the indent the current list item began with
};

} // namespace

bool TextInStream::readFrom(DataReader& in, TextCursor& cursor, bool insert)
{
    d_error.clear();
    TextCursor cur(cursor, d_styles);
    bool images = false;
    if (cur.isNull()) {
        // Nothing to read into: the stream is still checked.
        class NullSink : public BmlParser::Sink
        {
            void beginParagraph(int) override {}
            void beginListItem() override {}
            bool setIndentLevel(int) override { return true; }
            void setListStyle(int) override {}
            void endParagraph() override {}
            void beginCode() override {}
            void code(const QString&) override {}
            void text(const QString&, quint8) override {}
            void image(const DataCell&, int, int) override {}
            void anchor(const QByteArray&, const QByteArray&, const QString&) override {}
        } sink;
        BmlParser parser(sink);
        parser.setMaxChars(d_maxChars);
        d_error = parser.parse(in);
    } else {
        DocumentSink sink(cur, d_styles, d_renderer, insert);
        BmlParser parser(sink);
        parser.setMaxChars(d_maxChars);
        d_error = parser.parse(in);
        images = sink.imagesRead();
    }
    // Registered once at the end, so that the read itself does not lay out every insertion.
    if (images) ImageGlyph::install(cur.document());
    static_cast<QTextCursor&>(cursor) = cur;
    return d_error.isEmpty();
}

} // namespace Txt
