#include "TextInStream.h"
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

bool isTag(const DataCell& name, const char* tag)
{
    return name.getType() == DataCell::TypeTag && name.getTag() == NameTag(tag);
}

// 1..6 for the frames "h1" .. "h6", 0 otherwise.
int headingLevel(const DataCell& name)
{
    static const char* const names[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
    for (int i = 0; i < 6; i++)
        if (isTag(name, names[i])) return i + 1;
    return 0;
}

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

// The href of a URL anchor from the bytes of a URL cell, in encoded (ASCII) form.
QString encodedHref(const QByteArray& bytes)
{
    const QUrl u = QUrl::fromEncoded(bytes);
    if (u.isValid()) return QString::fromLatin1(u.toEncoded());
    QByteArray res;
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        if (c < 0x21 || c >= 0x7f)
            res += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
        else
            res += ch;
    }
    return QString::fromLatin1(res);
}

struct EditBlock
{
    explicit EditBlock(QTextCursor& c) : cur(c) { cur.beginEditBlock(); }
    ~EditBlock() { cur.endEditBlock(); }
    QTextCursor& cur;
};

} // namespace

TextInStream::TextInStream(Styles* styles, LinkRendererInterface* renderer)
    : d_styles(styles ? styles : Styles::inst()), d_renderer(renderer)
{
}

bool TextInStream::fail(const char* msg)
{
    d_error = QString::fromLatin1(msg);
    return false;
}

bool TextInStream::readFrom(DataReader& in, TextCursor& cursor, bool insert)
{
    d_error.clear();
    d_imagesRead = false;
    TextCursor cur(cursor, d_styles);
    bool ok = false;
    try {
        ok = read(in, cur, insert);
    } catch (const Stream::StreamException& e) {
        d_error = e.getMsg();
        if (d_error.isEmpty()) d_error = QStringLiteral("stream error %1").arg(e.getCode());
        ok = false;
    }
    // Registered once at the end, so that the read itself does not lay out every insertion.
    if (d_imagesRead) ImageGlyph::install(cur.document());
    static_cast<QTextCursor&>(cursor) = cur;
    return ok;
}

bool TextInStream::read(DataReader& in, TextCursor& cur, bool insert)
{
    DataReader::Token t = in.nextToken();
    if (t == DataReader::None) return true;
    if (t != DataReader::BeginFrame) return fail("expecting frame 'rtxt'");
    if (!isTag(in.getName(), "rtxt")) return fail("invalid frame type");
    t = in.nextToken();
    if (t != DataReader::Slot) return fail("expecting slot 'ver'");
    if (!isTag(in.getName(), "ver")) return fail("invalid slot");
    if (in.getValue().getType() != DataCell::TypeAscii || in.getValue().getArr() != "0.1")
        return fail("invalid stream version");

    if (cur.isNull()) return true;
    EditBlock edit(cur);

    enum State { Top, Paragraph, List, Fragment, Image, Anchor, Code };
    State state = Top;
    State ret = Top;
    bool first = insert;
    bool inOwnCode = false; // the cursor stands in a code block this read created
    bool codeBlock = false; // the current "code" frame has a code block to go into
    quint8 flags = 0;
    qint64 budget = d_maxChars; // characters this read may still insert
    auto spend = [&budget](qint64 n) { return (budget -= n) >= 0; };
    int width = -1, height = -1;
    QByteArray url, link;
    QString text;

    while ((t = in.nextToken()) != DataReader::None) {
        const DataCell& name = in.getName();
        const DataCell& value = in.getValue();
        switch (state) {
        case Top:
            if (t == DataReader::BeginFrame) {
                if (!spend(1)) return fail("document too large"); // the paragraph break
                const int level = headingLevel(name);
                const bool leftCode = inOwnCode && leaveCode(cur);
                inOwnCode = false;
                if (isTag(name, "par") || level > 0) {
                    bool continuing = false;
                    if (leftCode)
                        ; // the paragraph after the code block is the one to fill
                    else if (cur.isInList())
                        cur.leaveList();
                    else if (!first)
                        cur.insertParagraph(false);
                    else
                        continuing = true;
                    // A pasted stream continues the paragraph at the cursor without restyling it.
                    if (level > 0 && !continuing) cur.setParagraphStyle(level);
                    state = ret = Paragraph;
                } else if (isTag(name, "code")) {
                    if (cur.isInList()) {
                        cur.leaveList();
                        codeBlock = false;
                    } else {
                        cur.createCodeBlock();
                        codeBlock = true;
                    }
                    text.clear();
                    state = Code;
                } else if (isTag(name, "lst")) {
                    if (cur.isInList())
                        cur.insertParagraph(false);
                    else
                        cur.createList(QTextListFormat::ListDisc);
                    state = ret = List;
                } else
                    return fail("expecting frame 'par' or 'lst'");
                first = false;
            } else if (t == DataReader::Slot)
                return fail("expecting frame");
            // an end frame closes "rtxt": stay
            break;
        case Paragraph:
        case List:
            if (t == DataReader::BeginFrame) {
                if (isTag(name, "frag")) {
                    flags = 0;
                    state = Fragment;
                } else if (isTag(name, "img")) {
                    width = height = -1;
                    state = Image;
                } else if (isTag(name, "anch")) {
                    url.clear();
                    link.clear();
                    text.clear();
                    state = Anchor;
                } else
                    return fail("expecting frame 'frag', 'img' or 'anch'");
            } else if (t == DataReader::EndFrame)
                state = Top;
            else if (state == Paragraph)
                return fail("invalid token");
            else if (isTag(name, "il")) {
                if (!cur.setIndentLevel(value.getUInt8())) return fail("invalid indentation level");
            } else if (isTag(name, "ls")) {
                const int style = value.getUInt8();
                if (style > 6) return fail("unknown list style");
                if (style > 0) cur.setListStyle(-style);
            } else
                return fail("expecting slot 'il' or 'ls'");
            break;
        case Fragment:
            if (t == DataReader::Slot) {
                if (!name.isNull()) return fail("expecting 'frag' slots or end");
                if (value.getType() == DataCell::TypeUInt8)
                    flags = value.getUInt8();
                else if (value.getType() == DataCell::TypeString) {
                    if (!spend(value.getStr().size())) return fail("document too large");
                    setFlags(cur, flags);
                    cur.insertText(value.getStr());
                } else
                    return fail("expecting format or text slot");
            } else if (t == DataReader::EndFrame)
                state = ret;
            else
                return fail("expecting 'frag' slots or end");
            break;
        case Image:
            if (t == DataReader::Slot) {
                const bool sized = width >= 0 && height >= 0;
                if (name.isNull() && (value.getType() == DataCell::TypeImg || value.getType() == DataCell::TypePic) &&
                    !spend(1))
                    return fail("document too large");
                if (name.isNull() && value.getType() == DataCell::TypeImg) {
                    cur.insertImageObject(value.getImage(), sized ? width : 0, sized ? height : 0);
                    d_imagesRead = true;
                } else if (name.isNull() && value.getType() == DataCell::TypePic) {
                    cur.insertImageObject(QVariant::fromValue(value.getPicture()), sized ? width : 0,
                                          sized ? height : 0);
                    d_imagesRead = true;
                } else if (isTag(name, "w"))
                    width = value.getUInt16();
                else if (isTag(name, "h"))
                    height = value.getUInt16();
                else
                    return fail("invalid slot");
            } else if (t == DataReader::EndFrame)
                state = ret;
            else
                return fail("invalid token");
            break;
        case Anchor:
            if (t == DataReader::Slot) {
                if (isTag(name, "url"))
                    url = value.getArr();
                else if (isTag(name, "link"))
                    link = value.getArr();
                else if (isTag(name, "text"))
                    text = value.toString();
                else
                    return fail("invalid slot");
            } else if (t == DataReader::EndFrame) {
                if (!spend(qMax<qint64>(text.size(), 1) + url.size())) return fail("document too large");
                if (link.isEmpty() && isBinLinkUrl(url)) link = binLinkFromUrl(url);
                if (!link.isEmpty()) {
                    if (d_renderer == nullptr)
                        cur.insertUrl(binLinkToUrl(link), text);
                    else if (!d_renderer->renderLink(cur, link))
                        cur.insertUrl(d_renderer->linkToUrl(link), text);
                } else
                    cur.insertUrl(encodedHref(url), text);
                state = ret;
            } else
                return fail("invalid token");
            break;
        case Code:
            if (t == DataReader::Slot) {
                if (!name.isNull()) return fail("invalid slot");
                if (!spend(value.getStr().size())) return fail("document too large");
                text += value.getStr();
            } else if (t == DataReader::EndFrame) {
                // Every code line is written with a line end; the last one closes the block and
                // does not start another line.
                if (text.endsWith(QLatin1String("\r\n")))
                    text.chop(2);
                else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
                    text.chop(1);
                cur.insertText(text);
                inOwnCode = codeBlock;
                state = Top;
            } else
                return fail("invalid token");
            break;
        }
    }

    if (!insert) {
        // Drop the empty paragraph the document started with.
        QTextCursor del(cur.document());
        if (del.block().length() == 1 && del.block().next().isValid()) {
            TextCursor d(del, d_styles);
            d.deleteChar(false);
        }
    }
    return true;
}

} // namespace Txt
