/*
 * Walks the outline depth first and writes it through QXmlStreamWriter, with one nested element
 * per item. writeOpml() writes the head and drives the walk, writeItem() fetches an item's stored
 * fields in one go and writes them as attributes, and textForm() supplies the text. For rich text
 * textForm() runs walkBml() once for the plain form and, if that pass meets a link, a second time
 * for the escaped form. Attributes must directly follow the start of their element, so writeItem()
 * has to run before a sub-item is opened.
 */
#include "OutlineToOpml.h"

#include <Oln2/Link.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineToHtml.h>
#include <QIODevice>
#include <QXmlStreamWriter>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <cstring>

using Stream::DataCell;
using Stream::DataReader;
using Udb::ContentObject;
using Udb::Obj;

namespace Oln {

const char* const OutlineToOpml::Namespace = "urn:x-knotweave:opml";
const char* const OutlineToOpml::Prefix = "kw";

namespace {

bool isTag(const DataCell& name, const char* tag)
{
    return name.getType() == DataCell::TypeTag && name.getTag() == Stream::NameTag(tag);
}

QString escaped(const QString& s, const char* special)
{
    QString res;
    res.reserve(s.size());
    for (const QChar c : s) {
        // Only ASCII is looked up: cut down to a char, U+015B would become 0x5B, the code of an
        // opening bracket, and wrongly gain a backslash.
        if (c.unicode() < 128 && std::strchr(special, char(c.unicode())) != nullptr) res += QLatin1Char('\\');
        res += c;
    }
    return res;
}

// Text and labels share one set, since brackets in either could be taken for a link. Inside a href
// only the closing parenthesis would end it early, so the label a]b with the href #12 gives
// [a\]b](#12).
const char* const TextSpecial = "\\[]()";
const char* const HrefSpecial = "\\)";

// The runs and links of a bml text: plain runs as they are (`withLinks` false) or escaped with
// links in their form (`withLinks` true). Returns whether the text holds a link.
bool walkBml(const DataCell& bml, const Obj& outline, bool withLinks, QString& out)
{
    DataReader r(bml);
    bool hasLinks = false;
    int paragraphs = 0;
    int level = 0;
    bool inAnchor = false;
    QByteArray payload;
    QString url, label;
    for (DataReader::Token t = r.nextToken(); t != DataReader::None; t = r.nextToken()) {
        if (t == DataReader::BeginFrame) {
            ++level;
            const DataCell& name = r.getName();
            if (level == 2 && (isTag(name, "par") || isTag(name, "lst") || isTag(name, "code") ||
                               (name.getType() == DataCell::TypeTag && name.getTag().toString().startsWith('h')))) {
                // The line feed goes in front of every paragraph but the first, so it separates
                // paragraphs and does not end them.
                if (paragraphs++ > 0) out += QLatin1Char('\n');
            } else if (isTag(name, "anch")) {
                inAnchor = true;
                payload.clear();
                url.clear();
                label.clear();
            }
        } else if (t == DataReader::EndFrame) {
            if (inAnchor) {
                inAnchor = false;
                QString href = payload.isEmpty() ? url : OutlineToHtml::linkHref(payload, outline);
                if (href.isEmpty() && url.startsWith(QLatin1String("binlink:")))
                    href = OutlineToHtml::linkHref(QByteArray::fromBase64(url.mid(8).toLatin1()), outline);
                // An anchor whose href stays empty is written as its bare label and does not count
                // as a link, so it alone does not switch the text to the escaped form.
                if (withLinks && !href.isEmpty())
                    out += QStringLiteral("[%1](%2)").arg(escaped(label, TextSpecial), escaped(href, HrefSpecial));
                else
                    out += withLinks ? escaped(label, TextSpecial) : label;
                if (!href.isEmpty()) hasLinks = true;
            }
            --level;
        } else if (t == DataReader::Slot) {
            const DataCell& v = r.getValue();
            if (inAnchor) {
                if (isTag(r.getName(), "link"))
                    payload = v.getArr();
                else if (isTag(r.getName(), "url"))
                    url = QString::fromUtf8(v.getArr());
                else if (isTag(r.getName(), "text"))
                    label = v.toString();
            } else if (level == 3 && r.getName().isNull() &&
                       (v.getType() == DataCell::TypeString || v.getType() == DataCell::TypeLatin1 ||
                        v.getType() == DataCell::TypeAscii)) {
                out += withLinks ? escaped(v.toString(), TextSpecial) : v.toString();
            }
        }
    }
    return hasLinks;
}

// A string attribute as the object getters give it, without throwing on damaged stored text.
QString stringOf(const DataCell& v)
{
    // A damaged ID is treated like a missing one, so the rest of the outline can still be
    // exported.
    try {
        return v.toString(true);
    } catch (const std::exception&) {
        return QString();
    }
}

void writeItem(QXmlStreamWriter& w, const Obj& item, const Obj& outline)
{
    // The item's attributes in one walk over its stored record.
    enum { Alias, Text, IsTitle, Ident, AltIdent, CreatedOn, Count };
    // The order must match the enum above, since values is indexed by it. A new attribute needs
    // its entry at the same place in both.
    static const quint32 atoms[Count] = {OutlineItem::AttrAlias,      ContentObject::AttrText,
                                         OutlineItem::AttrIsTitle,    ContentObject::AttrIdent,
                                         ContentObject::AttrAltIdent, ContentObject::AttrCreatedOn};
    DataCell values[Count];
    item.getTxn()->getFields(item.getOid(), atoms, Count, values);

    const QString ns = QString::fromLatin1(OutlineToOpml::Namespace);
    Obj target;
    if (values[Alias].getType() == DataCell::TypeOid) {
        target = OutlineItem::objectOf(item.getTxn(), values[Alias].getOid());
        // When the target no longer exists, the item is written as an ordinary one with its own
        // stored text and without kw:alias.
        if (!OutlineItem::exists(target)) target = Obj();
    }
    const DataCell text = target.isNull() ? values[Text] : target.getValue(ContentObject::AttrText);
    bool links = false;
    w.writeAttribute(QStringLiteral("text"), OutlineToOpml::textForm(text, outline, &links));
    w.writeAttribute(ns, QStringLiteral("oid"), QString::number(item.getOid()));
    if (values[IsTitle].getType() == DataCell::TypeTrue)
        w.writeAttribute(ns, QStringLiteral("title"), QStringLiteral("true"));
    const QString ident = stringOf(values[Ident]);
    if (!ident.isEmpty()) w.writeAttribute(ns, QStringLiteral("ident"), ident);
    const QString id = stringOf(values[AltIdent]);
    if (!id.isEmpty()) w.writeAttribute(ns, QStringLiteral("id"), id);
    const QDateTime created = values[CreatedOn].getDateTime();
    // Converting to UTC first makes the string end in Z, so it names the same moment in every time
    // zone.
    if (created.isValid()) w.writeAttribute(ns, QStringLiteral("created"), created.toUTC().toString(Qt::ISODateWithMs));
    if (!target.isNull()) w.writeAttribute(ns, QStringLiteral("alias"), QString::number(target.getOid()));
    if (links) w.writeAttribute(ns, QStringLiteral("markup"), QStringLiteral("links"));
}

} // namespace

QString OutlineToOpml::textForm(const DataCell& text, const Obj& outline, bool* hasLinks)
{
    bool links = false;
    QString res;
    if (text.getType() == DataCell::TypeBml) {
        try {
            QString plain;
            // The first pass finds out whether there are links at all. A text such as f(x) without
            // any is written as it is, while next to a link it becomes f\(x\).
            links = walkBml(text, outline, false, plain);
            if (links)
                walkBml(text, outline, true, res);
            else
                res = plain;
        } catch (const std::exception&) {
            // The exception may come in the middle of the second pass, so the partial text is
            // replaced and the flag cleared. Left set, it would mark unescaped text as being in
            // the link form.
            links = false;
            res = OutlineItem::plainTextOf(text);
        }
    } else {
        res = OutlineItem::plainTextOf(text);
    }
    // Callers that don't need the flag may pass null.
    if (hasLinks) *hasLinks = links;
    return res;
}

QString OutlineToOpml::writeOpml(QIODevice* out, const Obj& outline)
{
    if (outline.isNull()) return QStringLiteral("no outline to export");
    QXmlStreamWriter w(out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    // Declared before the first element, the prefix is written on the opml element and holds for
    // the whole document. Without it the writer would make up a prefix of its own.
    w.writeNamespace(QString::fromLatin1(Namespace), QString::fromLatin1(Prefix));
    w.writeStartElement(QStringLiteral("opml"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("head"));
    w.writeTextElement(QStringLiteral("title"), OutlineItem::getPlainText(outline));
    const QString ns = QString::fromLatin1(Namespace);
    const ContentObject oln(outline);
    if (!oln.getIdent().isEmpty()) w.writeTextElement(ns, QStringLiteral("ident"), oln.getIdent());
    if (!oln.getAltIdent().isEmpty()) w.writeTextElement(ns, QStringLiteral("id"), oln.getAltIdent());
    if (oln.getCreatedOn().isValid())
        w.writeTextElement(ns, QStringLiteral("created"), oln.getCreatedOn().toUTC().toString(Qt::ISODateWithMs));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("body"));
    // Depth first with an explicit stack, so that deep outlines cannot exhaust the call stack.
    QList<QList<Obj>> stack;
    // Runs parallel to stack: each entry is the index of the next item to visit in the list at the
    // same depth.
    QList<int> pos;
    stack.append(OutlineItem::getSubItems(outline));
    pos.append(0);
    while (!stack.isEmpty()) {
        if (pos.last() >= stack.last().size()) {
            stack.removeLast();
            pos.removeLast();
            // The outermost list belongs to the body, so using it up closes no item. For an item A
            // with the sub-item B, the empty list of B closes B, the list holding B closes A, and
            // the list holding A just ends the loop.
            if (!stack.isEmpty()) w.writeEndElement(); // the item whose sub-items are done
            continue;
        }
        // The position moves on before the sub-items are pushed, because last() means their list
        // afterwards. The item is held by value, as growing the stack may move its lists in
        // memory.
        const Obj item = stack.last().at(pos.last()++);
        w.writeStartElement(QStringLiteral("outline"));
        writeItem(w, item, outline);
        // A leaf pushes its empty list too; removing that list is what writes the leaf's end
        // element.
        stack.append(OutlineItem::getSubItems(item));
        pos.append(0);
    }
    w.writeEndElement(); // body
    w.writeEndElement(); // opml
    w.writeEndDocument();
    // The writer remembers a failed write to the device, so one check after the last element
    // covers the whole document.
    if (w.hasError()) return QStringLiteral("cannot write the OPML document");
    return QString();
}

} // namespace Oln
