/*
 * Walks the outline depth first and streams each item as it is met, either as a heading or as a
 * list entry. write() keeps a stack of items still to be written, each with the heading level and
 * list depth its parent left for it. textOf() turns an item's stored rich text into Markdown by
 * reading its token stream with a few flags, and formatted() shapes the single runs. d_oln must be
 * set before textOf() is called, because link targets are judged against it. Image files are
 * written during the walk; a failure is kept in d_error while the export goes on.
 */
#include "OutlineToMarkdown.h"

#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineToHtml.h>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Udb/ContentObject.h>

using Stream::DataCell;
using Stream::DataReader;
using Udb::Obj;

namespace Oln {

namespace {

bool isTag(const DataCell& name, const char* tag)
{
    return name.getType() == DataCell::TypeTag && name.getTag() == Stream::NameTag(tag);
}

bool isString(const DataCell& v)
{
    return v.getType() == DataCell::TypeString || v.getType() == DataCell::TypeLatin1 ||
           v.getType() == DataCell::TypeAscii;
}

// Plain text with the characters Markdown reads as markup escaped.
QString escaped(const QString& s)
{
    QString res;
    for (const QChar c : s) {
        // The backslash is itself in the set, so a_b becomes a\_b and a\b becomes a\\b, and both
        // read back unchanged.
        if (QStringLiteral("\\`*_[]()#<>~|!").contains(c)) res += QLatin1Char('\\');
        res += c;
    }
    return res;
}

// Bit 0x40 wins over the other bits and leaves the text unescaped, because Markdown reads no
// escapes inside a code span. The rest wrap from the inside out, so f = 0x03 turns x into ***x***.
// An empty run gets no marks, as bare marks would show up as text.
QString formatted(const QString& text, quint8 f)
{
    if (text.isEmpty()) return text;
    if (f & 0x40) return QStringLiteral("`%1`").arg(text);
    QString s = escaped(text);
    if (f & 0x08) s = QStringLiteral("~~%1~~").arg(s);
    if (f & 0x02) s = QStringLiteral("**%1**").arg(s);
    if (f & 0x01) s = QStringLiteral("*%1*").arg(s);
    return s;
}

} // namespace

OutlineToMarkdown::OutlineToMarkdown(const QString& imageDir, const QString& imageBase)
    : d_imageDir(imageDir), d_imageBase(imageBase)
{
}

// For an alias the target's text is taken instead of the item's own. The indent follows each line
// break, so that later paragraphs stay inside the list entry; headings pass an empty one.
QString OutlineToMarkdown::textOf(const Obj& item, const QString& indent)
{
    const Obj target = OutlineItem::getAlias(item);
    const DataCell text = (target.isNull() ? item : target).getValue(Udb::ContentObject::AttrText);
    if (text.getType() != DataCell::TypeBml)
        return escaped(OutlineItem::plainTextOf(text)).replace('\n', "\n" + indent);
    QString out;
    DataReader r(text);
    int level = 0, paragraphs = 0;
    bool anchor = false, frag = false, img = false;
    quint8 f = 0;
    QString href, label;
    for (DataReader::Token t = r.nextToken(); t != DataReader::None; t = r.nextToken()) {
        const DataCell& name = r.getName();
        if (t == DataReader::BeginFrame) {
            ++level;
            if (level == 2) {
                if (paragraphs++ > 0) out += QLatin1Char('\n') + indent;
                if (isTag(name, "code")) out += QStringLiteral("\n") + indent + QStringLiteral("```\n");
            } else if (isTag(name, "anch")) {
                anchor = true;
                href.clear();
                label.clear();
            } else if (isTag(name, "frag")) {
                frag = true;
                // A run without a format slot must not inherit the bits of the run before it.
                f = 0;
            } else if (isTag(name, "img")) {
                img = true;
            }
        } else if (t == DataReader::EndFrame) {
            if (anchor) {
                // Href and label arrive in separate slots, so the link can only be put together
                // when the frame ends. Without a href just the label is written.
                out += href.isEmpty() ? escaped(label) : QStringLiteral("[%1](%2)").arg(escaped(label), href);
                anchor = false;
            }
            frag = img = false;
            --level;
        } else if (t == DataReader::Slot) {
            const DataCell& v = r.getValue();
            if (anchor) {
                if (isTag(name, "link"))
                    href = OutlineToHtml::linkHref(v.getArr(), d_oln);
                else if (isTag(name, "url"))
                    href = QString::fromUtf8(v.getArr());
                else if (isTag(name, "text"))
                    label = v.toString();
            } else if (frag) {
                if (v.getType() == DataCell::TypeUInt8)
                    f = quint8(v.getUInt8());
                else if (isString(v))
                    out += formatted(v.toString(), f);
            } else if (img && v.getType() == DataCell::TypeImg) {
                // The counter runs on from item to item, so with the base doc the images are named
                // doc-1.png, doc-2.png and so on.
                const QString file = QStringLiteral("%1-%2.png").arg(d_imageBase).arg(++d_images);
                QFile png(QDir(d_imageDir).filePath(file));
                if (!png.open(QIODevice::WriteOnly) || png.write(v.getArr()) != v.getArr().size())
                    d_error = QStringLiteral("cannot write the image '%1'").arg(png.fileName());
                out += QStringLiteral("![](%1)").arg(file);
            } else if (level == 2 && isString(v)) { // the text of a code block
                QString code = v.toString();
                code.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                // A line break is added before the closing fence anyway, so one final line feed is
                // dropped to avoid an empty line there.
                if (code.endsWith(QLatin1Char('\n'))) code.chop(1);
                out += indent + code.replace(QLatin1String("\n"), QLatin1String("\n") + indent) + QLatin1Char('\n') +
                       indent + QStringLiteral("```\n") + indent;
            }
        }
    }
    return out;
}

// The text without white space at line ends and without trailing empty lines.
static QString tidy(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        int n = l.size();
        while (n > 0 && l.at(n - 1) == QLatin1Char(' '))
            --n;
        l.truncate(n);
    }
    while (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

QString OutlineToMarkdown::write(QTextStream& out, const Obj& outline)
{
    if (outline.isNull()) return QStringLiteral("no outline to export");
    d_oln = outline;
    d_error.clear();
    out << "# " << escaped(OutlineItem::getPlainText(outline)) << "\n\n";
    struct Pending
    {
        Obj item;
        int heading; // the heading level of a title here; 0 inside a list
        int list;    // the list depth
    };
    QList<Pending> stack;
    const QList<Obj> top = OutlineItem::getSubItems(outline);
    // Items are taken from the end of the stack, so they are pushed in reverse to come out in
    // outline order.
    for (int i = top.size() - 1; i >= 0; i--)
        stack.append(Pending{top[i], 2, 0});
    bool inList = false;
    while (!stack.isEmpty()) {
        const Pending p = stack.takeLast();
        const QString anchor = QStringLiteral("<a id=\"%1\"></a>").arg(p.item.getOid());
        // These defaults serve a list entry: heading 0 keeps titles below it from becoming
        // headings, and its sub-items nest one level deeper.
        int heading = 0, list = p.list + 1;
        if (p.heading > 0 && OutlineItem::isTitle(p.item)) {
            if (inList) out << "\n";
            inList = false;
            out << QString(qMin(p.heading, 6), QLatin1Char('#')) << " " << anchor << tidy(textOf(p.item, QString()))
                << "\n\n";
            heading = p.heading + 1;
            list = 0;
        } else {
            // Further lines align with the text behind the dash: at list depth 1 the dash stands
            // after two spaces and they start after four.
            const QString indent(p.list * 2 + 2, QLatin1Char(' '));
            out << QString(p.list * 2, QLatin1Char(' ')) << "- " << anchor << tidy(textOf(p.item, indent)) << "\n";
            inList = true;
        }
        const QList<Obj> subs = OutlineItem::getSubItems(p.item);
        for (int i = subs.size() - 1; i >= 0; i--)
            stack.append(Pending{subs[i], heading, list});
    }
    return d_error;
}

} // namespace Oln
