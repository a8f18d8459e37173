/*
 * Builds an outline from OPML in two passes. read walks the XML tokens once, creates an item for
 * each outline element under the item on top of the stack, and puts items with an alias or link
 * markup on a pending list. That list is worked off after the last token, because a reference may
 * point forward to an element that has not been read yet; linkFormToBml then turns marked-up text
 * into rich text. Both steps find their targets in the map from file OIDs to new items. Every
 * failure returns a null handle with d_error set.
 */
#include "OpmlToOutline.h"

#include <Oln2/Link.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineToOpml.h>
#include <Oln2/OutlineUdbStream.h>
#include <QHash>
#include <QIODevice>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <Stream/DataCell.h>
#include <Txt/TextCursor.h>
#include <Txt/TextOutStream.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <vector>

using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace Oln {

namespace {

// What the second pass needs to finish one item, whose text is withheld until then. An alias of 0
// means the item is no alias.
struct Pending
{
    Obj item;
    QString text;      // the link form, when `markup`
    quint64 alias = 0; // the target's OID in the file
    bool markup = false;
};

// Builds the bml text of a text in the link form, links resolved through `map`.
DataCell linkFormToBml(const QString& form, const QHash<quint64, Obj>& map, const QUuid& db)
{
    // The text is built in a scratch document and serialised at the end. Plain characters gather
    // in run until a link or the end of the text forces a flush.
    QTextDocument doc;
    Txt::TextCursor cur(&doc);
    QString run;
    const auto flush = [&]() {
        // Line feeds become paragraph breaks. Two in a row leave an empty line in the list, which
        // adds a paragraph but no text.
        const QStringList lines = run.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); i++) {
            if (i > 0) cur.insertParagraph();
            if (!lines[i].isEmpty()) cur.insertText(lines[i]);
        }
        run.clear();
    };
    const int n = form.size();
    int i = 0;
    // Reads up to the unescaped `end`, unescaping; false when the text ends first.
    const auto readUntil = [&](QChar end, QString& out) {
        while (i < n) {
            const QChar c = form.at(i++);
            // A backslash makes the next character literal, so an escaped bracket does not end the
            // label. As the very last character it has nothing to escape and is kept as itself.
            if (c == QLatin1Char('\\') && i < n)
                out += form.at(i++);
            else if (c == end)
                return true;
            else
                out += c;
        }
        return false;
    };
    while (i < n) {
        const QChar c = form.at(i);
        // Tested before the bracket below, so that an escaped bracket does not open a link.
        if (c == QLatin1Char('\\') && i + 1 < n) {
            run += form.at(i + 1);
            i += 2;
            continue;
        }
        if (c != QLatin1Char('[')) {
            run += c;
            ++i;
            continue;
        }
        // The position of the bracket is kept so that an unfinished link can be taken back as
        // text. For "[Plan](#12)" the label becomes "Plan", the href "#12", and i ends up behind
        // the closing parenthesis.
        const int start = i++;
        QString label, href;
        if (!readUntil(QLatin1Char(']'), label) || i >= n || form.at(i) != QLatin1Char('(') ||
            (++i, !readUntil(QLatin1Char(')'), href))) {
            run += form.mid(start); // not a link: the rest is text as it stands
            // Stopping here keeps the scan linear: trying again behind each bracket could run to
            // the end of the text every time.
            break;
        }
        // The text in front of the link has to go in first, or it would land behind it.
        flush();
        if (href.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const quint64 oid = href.mid(1).toULongLong(&ok);
            // A number that does not parse is treated like an OID missing from the file: only the
            // label is inserted.
            const auto it = ok ? map.constFind(oid) : map.constEnd();
            // The link is written anew with the new item's OID and this repository's UUID, since
            // the OID in the file only identifies an element there.
            if (it != map.constEnd())
                cur.insertLink(Link(it.value().getOid(), db).writeTo(), label);
            else
                cur.insertText(label);
        } else {
            cur.insertUrl(href, label);
        }
    }
    flush();
    DataCell c;
    c.setBml(Txt::TextOutStream::toBml(&doc));
    return c;
}

} // namespace

bool OpmlToOutline::looksLikeOpml(const QByteArray& head)
{
    QXmlStreamReader x(head);
    while (!x.atEnd()) {
        const QXmlStreamReader::TokenType t = x.readNext();
        // The first element decides. If the head is cut off before it, the reader runs into an
        // error or the end, and the answer is false.
        if (t == QXmlStreamReader::StartElement) return x.name() == QLatin1String("opml");
        if (t == QXmlStreamReader::Invalid) return false;
    }
    return false;
}

Obj OpmlToOutline::read(QIODevice* in, Udb::Transaction* txn, const QString& name)
{
    d_error.clear();
    const QString ns = QString::fromLatin1(OutlineToOpml::Namespace);
    QXmlStreamReader x(in);
    Obj outline;
    std::vector<Obj> stack;
    // Items made by one import share one creation time (unless the file gives theirs).
    DataCell now;
    now.setDateTime(QDateTime::currentDateTime());
    QHash<quint64, Obj> map; // kw:oid in the file -> new item
    std::vector<Pending> pending;
    bool seenRoot = false, inHead = false, inBody = false, seenBody = false;
    int skipped = 0; // depth inside elements that are not read
    while (!x.atEnd()) {
        const QXmlStreamReader::TokenType t = x.readNext();
        if (t == QXmlStreamReader::DTD) {
            // The document type comes before the root element, so nothing has been created yet
            // when this fails.
            if (!x.entityDeclarations().isEmpty()) {
                d_error = QStringLiteral("the document declares entities, which are not accepted");
                return Obj();
            }
        } else if (t == QXmlStreamReader::StartElement) {
            if (!seenRoot) {
                seenRoot = true;
                if (x.name() != QLatin1String("opml") || !x.namespaceUri().isEmpty()) {
                    d_error = QStringLiteral("not an OPML document (the root element is '%1')").arg(x.name());
                    return Obj();
                }
                outline = Outline::createOutline(txn, name);
                // The outline stays at the bottom of the stack while reading, so a size of 1 means
                // that no item is open.
                stack.push_back(outline);
                continue;
            }
            // Inside an element that is not read, each start tag adds one and each end tag takes
            // one away; reading resumes at 0.
            if (skipped > 0) {
                ++skipped;
                continue;
            }
            if (stack.size() == 1 && !inHead && !inBody) {
                if (x.name() == QLatin1String("head"))
                    inHead = true;
                else if (x.name() == QLatin1String("body"))
                    inBody = seenBody = true;
                else
                    skipped = 1;
                continue;
            }
            if (inHead) {
                if (x.name() == QLatin1String("title")) {
                    // readElementText also consumes the end tag, so the EndElement branch does not
                    // see it and inHead stays set for the next head element.
                    const QString title = x.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
                    if (!title.isEmpty()) outline.setString(ContentObject::AttrText, title);
                } else if (x.namespaceUri() == ns && x.name() == QLatin1String("ident")) {
                    const QString ident = x.readElementText(QXmlStreamReader::SkipChildElements);
                    if (!ident.isEmpty()) outline.setString(ContentObject::AttrIdent, ident);
                } else if (x.namespaceUri() == ns && x.name() == QLatin1String("id")) {
                    const QString id = x.readElementText(QXmlStreamReader::SkipChildElements);
                    if (!id.isEmpty()) ContentObject(outline).setAltIdent(id);
                } else if (x.namespaceUri() == ns && x.name() == QLatin1String("created")) {
                    const QDateTime created = QDateTime::fromString(
                        x.readElementText(QXmlStreamReader::SkipChildElements), Qt::ISODateWithMs);
                    if (created.isValid()) ContentObject(outline).setCreatedOn(created.toLocalTime());
                } else {
                    skipped = 1;
                }
                continue;
            }
            if (!inBody || x.name() != QLatin1String("outline")) {
                skipped = 1;
                continue;
            }
            // The stack holds the outline and the open items, so its size is the level of the item
            // about to be made. If the limit were 10, level 9 would pass and level 10 would be
            // refused.
            if (int(stack.size()) >= OutlineUdbStream::MaxDepth) {
                d_error = QStringLiteral("line %1: items nest deeper than %2 levels")
                              .arg(x.lineNumber())
                              .arg(OutlineUdbStream::MaxDepth - 1);
                return Obj();
            }
            const QXmlStreamAttributes a = x.attributes();
            Obj item = OutlineItem::createImportedItem(txn, outline.getOid(), &now);
            item.aggregateTo(stack.back());
            // From here until its end tag pops it, this item is the parent of the elements nested
            // in it.
            stack.push_back(item);
            QString text = a.value(QLatin1String("text")).toString();
            const QString note = a.value(QLatin1String("_note")).toString();
            if (!note.isEmpty()) text = text.isEmpty() ? note : text + QLatin1Char('\n') + note;
            if (a.value(ns, QLatin1String("title")) == QLatin1String("true")) {
                DataCell on;
                on.setBool(true);
                item.setValue(OutlineItem::AttrIsTitle, on);
            }
            ContentObject co(item);
            const QString ident = a.value(ns, QLatin1String("ident")).toString();
            if (!ident.isEmpty()) item.setString(ContentObject::AttrIdent, ident);
            const QString id = a.value(ns, QLatin1String("id")).toString();
            if (!id.isEmpty()) co.setAltIdent(id);
            const QDateTime created =
                QDateTime::fromString(a.value(ns, QLatin1String("created")).toString(), Qt::ISODateWithMs);
            if (created.isValid()) co.setCreatedOn(created.toLocalTime());
            bool ok = false;
            const quint64 oid = a.value(ns, QLatin1String("oid")).toULongLong(&ok);
            // Recorded for every item with an OID, as a later element may refer to it. If the file
            // repeats an OID, the later item replaces the earlier one in the map.
            if (ok && oid != 0) map.insert(oid, item);
            Pending p;
            p.item = item;
            // A missing or unreadable number converts to 0, which stands for no alias.
            p.alias = a.value(ns, QLatin1String("alias")).toULongLong();
            p.markup = a.value(ns, QLatin1String("markup")) == QLatin1String("links");
            // These items wait for the second pass; the others get their text at once.
            if (p.alias != 0 || p.markup) {
                p.text = text;
                pending.push_back(p);
            } else if (!text.isEmpty()) {
                item.setString(ContentObject::AttrText, text);
            }
        } else if (t == QXmlStreamReader::EndElement) {
            // The order follows the nesting: skipped elements close first, then items, and head or
            // body only when no item is open.
            if (skipped > 0) {
                --skipped;
            } else if (stack.size() > 1) {
                stack.pop_back();
            } else if (inHead) {
                inHead = false;
            } else if (inBody) {
                inBody = false;
            }
        }
    }
    // atEnd is also true after a parse error, so this test tells malformed XML from a finished
    // document.
    if (x.hasError()) {
        d_error =
            QStringLiteral("line %1, column %2: %3").arg(x.lineNumber()).arg(x.columnNumber()).arg(x.errorString());
        return Obj();
    }
    if (!seenRoot) {
        d_error = QStringLiteral("not an OPML document (no root element)");
        return Obj();
    }
    if (!seenBody) {
        d_error = QStringLiteral("not an OPML document (no body)");
        return Obj();
    }
    // Aliases and links point at the copies once every item exists.
    const QUuid db = OutlineItem::getRepoUuid(txn->getDb());
    for (const Pending& p : pending) {
        const auto target = p.alias != 0 ? map.constFind(p.alias) : map.constEnd();
        // A resolved alias gets the reference and no text of its own. One whose target is not in
        // the file falls through and becomes an ordinary item with the text it carried.
        if (target != map.constEnd() && OutlineItem::isItem(target.value())) {
            Obj(p.item).setValueOid(OutlineItem::AttrAlias, target.value());
            continue;
        }
        if (p.markup) {
            const DataCell bml = linkFormToBml(p.text, map, db);
            OutlineItem::updateBackRefs(p.item, bml);
            Obj(p.item).setValue(ContentObject::AttrText, bml);
        } else if (!p.text.isEmpty()) {
            Obj(p.item).setString(ContentObject::AttrText, p.text);
        }
    }
    OutlineItem::updateHasItems(outline);
    return outline;
}

} // namespace Oln
