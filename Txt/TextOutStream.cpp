#include "TextOutStream.h"
#include "TextFormats.h"
#include "TextHtmlExporter.h"
#include <QImage>
#include <QPicture>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QUrl>
#include <Stream/DataCell.h>
#include <Stream/DataWriter.h>
#include <Txt/LinkRendererInterface.h>

using Stream::DataCell;
using Stream::DataWriter;
using Stream::NameTag;

namespace Txt {

namespace {

// A text cell ends at its first zero character, so a U+0000 in the document cannot be stored:
// it is left out, and the text after it is kept.
QString storable(const QString& text)
{
    if (!text.contains(QChar(0))) return text;
    QString out = text;
    out.remove(QChar(0));
    return out;
}

quint8 charFlags(const QTextCharFormat& f)
{
    quint8 flags = 0;
    if (f.fontItalic()) flags |= Italic;
    if (f.fontWeight() == QFont::Bold) flags |= Bold;
    if (f.fontUnderline()) flags |= Underline;
    if (f.fontStrikeOut()) flags |= Strike;
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) flags |= Superscript;
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) flags |= Subscript;
    if (f.fontFixedPitch()) flags |= Fixed;
    return flags;
}

// An href as URL cell bytes: its encoded form (encodedUrl()), which reads back as the same href;
// a non-ASCII href that is no URL as it is, which the URL cell refuses.
QByteArray encodedHref(const QString& href)
{
    bool isUrl = false;
    const QByteArray encoded = encodedUrl(href, &isUrl);
    if (isUrl) return encoded;
    const QByteArray utf8 = href.toUtf8();
    return utf8.size() == href.size() ? encoded : utf8;
}

void writeFrag(DataWriter& out, quint8 flags, const QString& text)
{
    out.startFrame(NameTag("frag"));
    if (flags != 0) {
        DataCell c;
        c.setUInt8(flags);
        out.writeSlot(c);
    }
    DataCell t;
    t.setString(storable(text));
    out.writeSlot(t);
    out.endFrame();
}

// Text runs of one paragraph on their way to "frag" frames. Neighbouring runs whose formats differ
// only in what the stream does not keep become one frame, as they are one run when read back.
class TextRuns
{
public:
    explicit TextRuns(DataWriter& out) : d_out(out) {}
    ~TextRuns() { flush(); }
    void add(const QTextCharFormat& f, const QString& text)
    {
        const quint8 flags = charFlags(f);
        if (d_open && flags != d_flags) flush();
        d_text += text;
        d_flags = flags;
        d_open = true;
    }
    void flush()
    {
        if (d_open) writeFrag(d_out, d_flags, d_text);
        d_open = false;
        d_text.clear();
    }

private:
    DataWriter& d_out;
    QString d_text;
    quint8 d_flags = 0;
    bool d_open = false;
};

void writeImage(DataWriter& out, const QTextCharFormat& f)
{
    // Objects of other kinds (the toolkit's images by name, link icons outside a link) carry
    // nothing the stream can keep; an empty "img" would read back as nothing.
    if (f.objectType() != ImageObjectType) return;
    out.startFrame(NameTag("img"));
    {
        if (f.hasProperty(ImageSizeProperty)) {
            const QSize size = f.property(ImageSizeProperty).toSize();
            DataCell c;
            c.setUInt16(quint16(qBound(0, size.width(), 0xffff)));
            out.writeSlot(c, NameTag("w"));
            c.setUInt16(quint16(qBound(0, size.height(), 0xffff)));
            out.writeSlot(c, NameTag("h"));
        }
        const QVariant v = f.property(ImageProperty);
        DataCell c;
        if (v.metaType() == QMetaType::fromType<QImage>())
            c.setImage(v.value<QImage>());
        else if (v.metaType() == QMetaType::fromType<QPixmap>())
            c.setImage(v.value<QPixmap>().toImage());
        else if (v.metaType() == QMetaType::fromType<QPicture>())
            c.setPicture(v.value<QPicture>());
        out.writeSlot(c); // an Invalid cell writes nothing
    }
    out.endFrame();
}

void writeFragments(DataWriter& out, const QTextBlock& block)
{
    QList<QTextFragment> frags;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid()) frags.append(it.fragment());

    TextRuns runs(out);
    for (int i = 0; i < frags.size(); i++) {
        const QTextCharFormat f = frags[i].charFormat();
        const QString text = frags[i].text();
        if (isLinkAnchor(f)) {
            runs.flush();
            out.startFrame(NameTag("anch"));
            DataCell c;
            if (f.hasProperty(LinkDataProperty)) {
                c.setLob(f.property(LinkDataProperty).toByteArray());
                out.writeSlot(c, NameTag("link"));
            } else {
                c.setUrl(encodedHref(f.anchorHref())); // throws for a non-ASCII href that is no URL
                out.writeSlot(c, NameTag("url"));
            }
            QString visible = text;
            if (f.hasProperty(LinkIdProperty)) {
                const QVariant id = f.property(LinkIdProperty);
                while (i + 1 < frags.size()) {
                    const QTextCharFormat nf = frags[i + 1].charFormat();
                    if (!nf.hasProperty(LinkIdProperty) || nf.property(LinkIdProperty) != id) break;
                    visible += frags[++i].text();
                }
            } else if (!f.hasProperty(LinkDataProperty)) {
                // A URL link whose text changes format is still one link: the stream keeps no
                // format inside a link, and the parts would read back as one.
                while (i + 1 < frags.size()) {
                    const QTextCharFormat nf = frags[i + 1].charFormat();
                    if (!isLinkAnchor(nf) || nf.hasProperty(LinkDataProperty) || nf.hasProperty(LinkIdProperty) ||
                        nf.anchorHref() != f.anchorHref())
                        break;
                    visible += frags[++i].text();
                }
            }
            c.setString(storable(visible), true);
            out.writeSlot(c, NameTag("text"));
            out.endFrame();
        } else if (text.size() == 1 && text.at(0) == QChar::ObjectReplacementCharacter) {
            if (f.objectType() == ImageObjectType) {
                runs.flush();
                writeImage(out, f);
            }
        } else if (f.objectType() != 0 && text.contains(QChar::ObjectReplacementCharacter)) {
            // Equal objects inserted one after the other share one fragment: one "img" each.
            int start = 0;
            for (int k = 0; k <= text.size(); k++) {
                if (k < text.size() && text.at(k) != QChar::ObjectReplacementCharacter) continue;
                if (k > start) runs.add(f, text.mid(start, k - start));
                if (k < text.size() && f.objectType() == ImageObjectType) {
                    runs.flush();
                    writeImage(out, f);
                }
                start = k + 1;
            }
        } else
            runs.add(f, text);
    }
}

const char* paragraphFrame(const QTextBlock& block)
{
    static const char* const names[] = {"par", "h1", "h2", "h3", "h4", "h5", "h6"};
    const int style = block.blockFormat().intProperty(StyleProperty);
    return style >= Heading1 && style <= Heading6 ? names[style] : names[0];
}

void writeList(DataWriter& out, const QTextFrame* frame)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        const QTextBlock b = it.currentBlock();
        if (!b.isValid()) continue; // frames nested in a list are not written
        out.startFrame(NameTag("lst"));
        int style = 0;
        if (const QTextList* list = b.textList()) {
            const int s = list->format().style();
            if (s <= QTextListFormat::ListDisc && s >= QTextListFormat::ListUpperAlpha) style = -s;
        }
        DataCell c;
        c.setUInt8(quint8(style));
        out.writeSlot(c, NameTag("ls"));
        c.setUInt8(quint8(qBound(0, b.blockFormat().indent(), 0xff)));
        out.writeSlot(c, NameTag("il"));
        writeFragments(out, b);
        out.endFrame();
    }
}

void writeCode(DataWriter& out, const QTextFrame* frame)
{
    out.startFrame(NameTag("code"));
    QString text;
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        const QTextBlock b = it.currentBlock();
        if (b.isValid()) text += b.text() + QLatin1String("\r\n");
    }
    DataCell c;
    c.setString(storable(text));
    out.writeSlot(c);
    out.endFrame();
}

} // namespace

void TextOutStream::writeTo(DataWriter& out, const QTextDocument* doc)
{
    if (doc == nullptr) return;
    out.startFrame(NameTag("rtxt"));
    DataCell ver;
    ver.setAscii("0.1");
    out.writeSlot(ver, NameTag("ver"));
    const QTextFrame* root = doc->rootFrame();
    for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame* frame = it.currentFrame()) {
            const int kind = frame->frameFormat().intProperty(FrameKindProperty);
            if (kind == ListFrame)
                writeList(out, frame);
            else if (kind == CodeFrame)
                writeCode(out, frame);
            // tables and frames of other kinds do not travel in the stream
        } else {
            const QTextBlock b = it.currentBlock();
            out.startFrame(NameTag(paragraphFrame(b)));
            writeFragments(out, b);
            out.endFrame();
        }
    }
    out.endFrame();
}

QByteArray TextOutStream::toBml(const QTextDocument* doc)
{
    DataWriter out;
    writeTo(out, doc);
    return out.getStream();
}

bool TextOutStream::toHtml(Stream::DataReader& in, QTextStream& out, bool fragmentOnly)
{
    return bmlToHtml(in, out, fragmentOnly);
}

static bool hasRichFrame(const QTextFrame* frame)
{
    const QList<QTextFrame*> children = frame->childFrames();
    for (const QTextFrame* child : children)
        if (child->frameFormat().hasProperty(FrameKindProperty) || hasRichFrame(child)) return true;
    return false;
}

bool TextOutStream::hasRichContent(const QTextDocument* doc)
{
    if (doc == nullptr) return false;
    if (hasRichFrame(doc->rootFrame())) return true;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        if (bf.hasProperty(StyleProperty) || bf.hasProperty(FrameKindProperty)) return true;
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (isLinkAnchor(f) || f.hasProperty(LinkDataProperty) || f.hasProperty(ParentListProperty) ||
                f.hasProperty(ImageSizeProperty) || f.hasProperty(ImageProperty) || charFlags(f) != 0)
                return true;
        }
    }
    return false;
}

} // namespace Txt
