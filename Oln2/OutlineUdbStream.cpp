#include "OutlineUdbStream.h"

#include <Oln2/Link.h>
#include <Oln2/OutlineItem.h>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextHtmlParser.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>

using Stream::DataCell;
using Stream::DataReader;
using Stream::DataWriter;
using Stream::NameTag;
using Udb::ContentObject;

namespace Oln {

namespace {

bool isTag(const DataCell& name, const char* tag)
{
    return name.getType() == DataCell::TypeTag && name.getTag() == tag;
}

QString nameText(const DataCell& name)
{
    if (name.getType() == DataCell::TypeTag) return name.getTag().toString();
    if (name.isNull() || !name.isValid()) return QString();
    return name.toString();
}

// What the frame of one object and the walk over the tree need from it, read in one pass over
// the object's stored entries.
class ItemRecord
{
public:
    enum Field { Title, ReadOnly, Expanded, Ident, AltIdent, Alias, Text, Type, First, Next, Count };

    void read(const Udb::Obj& obj)
    {
        const quint32 atoms[Count] = {OutlineItem::AttrIsTitle,    OutlineItem::AttrIsReadOnly,
                                      OutlineItem::AttrIsExpanded, ContentObject::AttrIdent,
                                      ContentObject::AttrAltIdent, OutlineItem::AttrAlias,
                                      ContentObject::AttrText,     Udb::Obj::AttrObjType,
                                      Udb::Obj::AttrFirstObj,      Udb::Obj::AttrNextObj};
        obj.checkNull();
        obj.getTxn()->getFields(obj.getOid(), atoms, Count, d_values);
    }
    const DataCell& value(Field f) const { return d_values[f]; }
    quint32 type() const { return d_values[Type].getAtom(); }
    // The object an aggregation link names, null when there is none.
    Udb::Obj link(Field f, Udb::Transaction* txn) const
    {
        const DataCell& v = d_values[f];
        if (v.getType() != DataCell::TypeOid || v.getOid() == 0) return Udb::Obj();
        return Udb::Obj(quint32(v.getOid()), txn);
    }

private:
    DataCell d_values[Count];
};

void writeFrameHead(DataWriter& out, const Udb::Obj& item, const ItemRecord& rec, bool withDbId)
{
    out.startFrame(NameTag("oln"));
    if (withDbId) {
        DataCell db;
        db.setUuid(OutlineItem::getRepoUuid(item.getDb()));
        out.writeSlot(db, NameTag("dbid"));
    }
    DataCell oid;
    oid.setOid(item.getOid());
    out.writeSlot(oid, NameTag("oid"));
    const struct
    {
        ItemRecord::Field field;
        const char* name;
    } flags[] = {{ItemRecord::Title, "titl"},
                 {ItemRecord::ReadOnly, "ro"},
                 {ItemRecord::Expanded, "exp"},
                 {ItemRecord::Ident, "id"},
                 {ItemRecord::AltIdent, "aid"}};
    for (const auto& f : flags) {
        const DataCell& v = rec.value(f.field);
        if (!v.isNull()) out.writeSlot(v, NameTag(f.name));
    }
    const DataCell& ali = rec.value(ItemRecord::Alias);
    if (ali.getType() == DataCell::TypeOid) {
        const Udb::Obj target = OutlineItem::objectOf(item.getTxn(), ali.getOid());
        if (OutlineItem::exists(target)) {
            DataCell a;
            a.setOid(target.getOid());
            out.writeSlot(a, NameTag("ali"));
            const DataCell text = target.getValue(ContentObject::AttrText);
            if (!text.isNull()) out.writeSlot(text, NameTag("text"), true);
            return;
        }
    }
    const DataCell& text = rec.value(ItemRecord::Text);
    if (!text.isNull()) out.writeSlot(text, NameTag("text"), true);
}

// The frame of item, whose record is read, and with recursive the frames of its sub-items inside
// it (objects of other types are skipped). Every object is read once.
void writeTree(DataWriter& out, const Udb::Obj& item, const ItemRecord& rec, bool withDbId, bool recursive)
{
    writeFrameHead(out, item, rec, withDbId);
    if (recursive) {
        Udb::Transaction* txn = item.getTxn();
        // One entry per open frame: the next of its sub-objects to look at.
        QList<Udb::Obj> open;
        open.append(rec.link(ItemRecord::First, txn));
        ItemRecord sub;
        while (!open.isEmpty()) {
            const Udb::Obj child = open.last();
            if (child.isNull()) {
                out.endFrame();
                open.removeLast();
                continue;
            }
            sub.read(child);
            open.last() = sub.link(ItemRecord::Next, txn);
            if (sub.type() != OutlineItem::Type) continue;
            writeFrameHead(out, child, sub, false);
            open.append(sub.link(ItemRecord::First, txn));
        }
        return; // the loop ended the item's own frame with its last entry
    }
    out.endFrame();
}

// The state of one reading: what the stream's old OIDs became.
class ItemReader
{
public:
    explicit ItemReader(Udb::Transaction* txn) : d_txn(txn), d_ownDb(OutlineItem::getRepoUuid(txn->getDb()))
    {
        // Every item of one reading is created now: one time for all of them.
        d_now.setDateTime(QDateTime::currentDateTime());
    }

    // Reads the frame whose start was just read, and all frames nested in it.
    void readObj(DataReader& in, const Udb::Obj& parent, const Udb::Obj& before, quint64 home)
    {
        DataCell homeCell;
        if (home != 0) homeCell.setOid(home);
        QList<Open> open;
        open.append(Open{create(parent, before, homeCell)});
        while (!open.isEmpty()) {
            switch (in.nextToken()) {
            case DataReader::BeginFrame: {
                if (!isTag(in.getName(), "oln"))
                    throw OutlineUdbStream::Exception(QStringLiteral("unexpected child frame ") +
                                                      nameText(in.getName()));
                if (open.size() >= OutlineUdbStream::MaxDepth)
                    throw OutlineUdbStream::Exception(QStringLiteral("Invalid format"));
                open.append(Open{create(open.last().obj, Udb::Obj(), homeCell)});
                break;
            }
            case DataReader::Slot:
                readSlot(open.last(), in.getName(), in.getValue());
                break;
            case DataReader::EndFrame: {
                Open done = open.takeLast();
                finish(done);
                break;
            }
            case DataReader::None:
                throw OutlineUdbStream::Exception(QStringLiteral("unexpected end of stream"));
            }
        }
    }

    // Points aliases and links at the copies, then counts the links of each rich text as it is
    // finally stored (nothing of them is counted before); false when a text cannot be read.
    bool resolve()
    {
        for (Udb::Obj& obj : d_pending) {
            resolveAlias(obj);
            const DataCell text = obj.getValue(ContentObject::AttrText);
            if (text.getType() == DataCell::TypeBml) {
                if (!resolveBml(obj, text)) return false;
            } else if (text.getType() == DataCell::TypeHtml) {
                resolveHtml(obj, text);
            } else {
                continue;
            }
            OutlineItem::indexLinks(obj);
        }
        return true;
    }

private:
    // An item whose frame is open, with what its slots gave so far that its end needs.
    struct Open
    {
        Udb::Obj obj;
        DataCell alias;                               // the last "ali" value; Invalid when none came
        DataCell::DataType text = DataCell::TypeNull; // the type of the last "text" value
    };

    Udb::Obj create(const Udb::Obj& parent, const Udb::Obj& before, const DataCell& home)
    {
        Udb::Obj obj = d_txn->createObject(OutlineItem::Type);
        obj.aggregateTo(parent, before);
        obj.setValue(ContentObject::AttrCreatedOn, d_now);
        if (home.isValid()) obj.setValue(OutlineItem::AttrHome, home);
        return obj;
    }

    void readSlot(Open& open, const DataCell& name, const DataCell& value)
    {
        Udb::Obj& obj = open.obj;
        if (name.getType() == DataCell::TypeTag) {
            const NameTag tag = name.getTag();
            if (tag == "dbid") {
                if (value.getType() == DataCell::TypeUuid) d_streamDb = value.getUuid();
                return;
            }
            if (tag == "oid") {
                const quint64 old = value.getOid();
                if (old == 0) return;
                if (d_map.contains(old)) throw OutlineUdbStream::Exception(QStringLiteral("object ID is not unique"));
                d_map.insert(old, obj);
                return;
            }
            const struct
            {
                const char* name;
                quint32 atom;
            } attrs[] = {{"text", ContentObject::AttrText},    {"titl", OutlineItem::AttrIsTitle},
                         {"ro", OutlineItem::AttrIsReadOnly},  {"id", ContentObject::AttrIdent},
                         {"aid", ContentObject::AttrAltIdent}, {"exp", OutlineItem::AttrIsExpanded},
                         {"ali", OutlineItem::AttrAlias}};
            for (const auto& a : attrs)
                if (tag == a.name) {
                    obj.setValue(a.atom, value);
                    if (a.atom == OutlineItem::AttrAlias)
                        open.alias = value;
                    else if (a.atom == ContentObject::AttrText)
                        open.text = value.getType();
                    return;
                }
        }
        qDebug() << "OutlineUdbStream::readObj unexpected slot" << nameText(name);
    }

    // The frame of an item has ended: the alias cell is settled as far as it can be now. Items with
    // an alias of the stream or a rich text wait for resolve(), which also counts their links.
    void finish(Open& open)
    {
        Udb::Obj& obj = open.obj;
        const DataCell& ali = open.alias;
        bool pending = false;
        if (ali.getType() == DataCell::TypeUuid) {
            const Udb::Obj target = d_txn->getObject(ali.getUuid());
            if (!target.isNull() && OutlineItem::exists(target)) {
                DataCell oid;
                oid.setOid(target.getOid());
                obj.setValue(OutlineItem::AttrAlias, oid);
                obj.clearValue(ContentObject::AttrText);
                open.text = DataCell::TypeNull;
            } else {
                obj.clearValue(OutlineItem::AttrAlias);
            }
        } else if (ali.getType() == DataCell::TypeOid) {
            // An old OID of the stream, resolved once all frames are read.
            DataCell old;
            old.setUInt64(ali.getOid());
            obj.setValue(OutlineItem::AttrAlias, old);
            pending = true;
        } else if (ali.isValid() && !ali.isNull()) {
            obj.clearValue(OutlineItem::AttrAlias);
        }
        // Only rich texts hold links.
        if (open.text == DataCell::TypeBml || open.text == DataCell::TypeHtml) pending = true;
        if (pending) d_pending.append(obj);
    }

    void resolveAlias(Udb::Obj& obj)
    {
        const DataCell ali = obj.getValue(OutlineItem::AttrAlias);
        if (ali.getType() != DataCell::TypeUInt64) return;
        const quint64 old = ali.getUInt64();
        quint32 target = 0;
        const auto it = d_map.constFind(old);
        if (it != d_map.constEnd()) {
            target = it.value().getOid();
        } else if (!d_streamDb.isNull() && d_streamDb == d_ownDb) {
            const Udb::Obj here = OutlineItem::objectOf(d_txn, old);
            if (OutlineItem::exists(here)) target = here.getOid();
        }
        if (target == 0) {
            obj.clearValue(OutlineItem::AttrAlias);
            return;
        }
        DataCell oid;
        oid.setOid(target);
        obj.setValue(OutlineItem::AttrAlias, oid);
        // An alias has no text of its own; the copy of the target's text goes (its links were
        // never counted).
        obj.clearValue(ContentObject::AttrText);
    }

    // The payload pointed at the copy of its target, when the stream holds the target.
    bool remap(Link& link) const
    {
        if (!link.d_db.isNull() && link.d_db != d_streamDb) return false;
        const auto it = d_map.constFind(link.d_oid);
        if (it == d_map.constEnd()) return false;
        link.d_oid = it.value().getOid();
        link.d_db = d_ownDb;
        return true;
    }

    bool resolveBml(Udb::Obj& obj, const DataCell& text)
    {
        bool changed = false;
        DataWriter out;
        const bool ok = OutlineUdbStream::copyBml(
            text,
            [&](DataCell& value) {
                // A payload that is not a link record (pasted as a "binlink:" href, say) names
                // nothing here and is kept as it is.
                Link link;
                if (link.readFrom(value.getArr()) && remap(link)) {
                    value.setLob(link.writeTo());
                    changed = true;
                }
            },
            out);
        if (!ok) return false;
        if (!changed) return true;
        DataCell bml;
        bml.setBml(out.getStream());
        obj.setValue(ContentObject::AttrText, bml);
        return true;
    }

    // Links in HTML texts travel as "binlink:" hrefs; those that name objects of the stream are
    // rewritten like the links of bml texts.
    void resolveHtml(Udb::Obj& obj, const DataCell& text)
    {
        QString html = text.getStr();
        if (!html.contains(QLatin1String("binlink:"))) return;
        Txt::TextHtmlParser doc;
        doc.parse(html);
        QHash<QString, QString> rewrite;
        for (int i = 0; i < doc.count(); i++) {
            if (doc.at(i).id != Txt::TextHtmlParser::Html_a) continue;
            const QString href = doc.attribute(i, QStringLiteral("href"));
            if (!href.startsWith(QLatin1String("binlink:")) || rewrite.contains(href)) continue;
            Link link;
            if (link.readFrom(Txt::binLinkFromUrl(href)) && remap(link))
                rewrite.insert(href, Txt::binLinkToUrl(link.writeTo()));
        }
        if (rewrite.isEmpty()) return;
        for (auto it = rewrite.constBegin(); it != rewrite.constEnd(); ++it)
            html.replace(it.key(), it.value());
        DataCell cell;
        cell.setHtml(html);
        obj.setValue(ContentObject::AttrText, cell);
    }

    Udb::Transaction* d_txn; // not owned
    QUuid d_ownDb;
    QUuid d_streamDb;
    QHash<quint64, Udb::Obj> d_map; // old OID -> new object
    QList<Udb::Obj> d_pending;      // objects with an alias or links to resolve, in stream order
    DataCell d_now;                 // the creation time of every item made
};

// The next token as a slot value; false when the next token is not a slot.
bool nextSlot(DataReader& in, DataCell& value)
{
    if (in.nextToken() != DataReader::Slot) return false;
    value = in.getValue();
    return true;
}

} // namespace

bool OutlineUdbStream::copyBml(const DataCell& text, const std::function<void(DataCell&)>& onLink,
                               DataWriter& out)
{
    DataReader in(text);
    for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken()) {
        const DataCell& name = in.getName();
        switch (t) {
        case DataReader::BeginFrame:
            if (name.getType() != DataCell::TypeTag) return false;
            out.startFrame(name.getTag());
            break;
        case DataReader::EndFrame:
            out.endFrame();
            break;
        case DataReader::Slot: {
            DataCell value = in.getValue();
            if (name.getType() == DataCell::TypeTag) {
                if (name.getTag() == "link" && onLink) onLink(value);
                out.writeSlot(value, name.getTag());
            } else if (name.isNull()) {
                out.writeSlot(value);
            } else {
                return false;
            }
            break;
        }
        case DataReader::None:
            break;
        }
    }
    return in.getLevel() == 0;
}

void OutlineUdbStream::writeItem(DataWriter& out, const Udb::Obj& item, bool withDbId, bool recursive)
{
    if (item.isNull()) return;
    ItemRecord rec;
    rec.read(item);
    writeTree(out, item, rec, withDbId, recursive);
}

void OutlineUdbStream::writeOutline(DataWriter& out, const Udb::Obj& outline, bool withHeader)
{
    if (outline.isNull()) return;
    if (withHeader) {
        DataCell c;
        c.setTag(NameTag("olns"));
        out.writeSlot(c);
        c.setUInt32(Magic);
        out.writeSlot(c);
        c.setUInt16(Version);
        out.writeSlot(c);
        c.setDateTime(QDateTime::currentDateTime());
        out.writeSlot(c);
        out.writeSlot(outline.getValue(ContentObject::AttrText));
        out.writeSlot(outline.getValue(ContentObject::AttrIdent));
        out.writeSlot(outline.getValue(ContentObject::AttrAltIdent));
        out.writeSlot(outline.getValue(ContentObject::AttrCreatedOn));
        out.writeSlot(outline.getValue(ContentObject::AttrModifiedOn));
    }
    bool first = true;
    ItemRecord rec;
    Udb::Obj item = outline.getFirstObj();
    while (!item.isNull()) {
        rec.read(item);
        const Udb::Obj next = rec.link(ItemRecord::Next, item.getTxn());
        if (rec.type() == OutlineItem::Type) {
            writeTree(out, item, rec, first, true);
            first = false;
        }
        item = next;
    }
}

QString OutlineUdbStream::readOutline(DataReader& in, const Udb::Obj& outlineObj, bool withHeader)
{
    Udb::Obj outline(outlineObj);
    try {
        if (withHeader) {
            const QString notStream = QStringLiteral("Not a Outline stream");
            const QString invalid = QStringLiteral("Invalid format");
            DataCell v;
            if (!nextSlot(in, v) || v.getType() != DataCell::TypeTag || v.getTag() != "olns") return notStream;
            if (!nextSlot(in, v) || v.getType() != DataCell::TypeUInt32 || v.getUInt32() != Magic) return notStream;
            if (!nextSlot(in, v) || v.getType() != DataCell::TypeUInt16 || v.getUInt16() != Version)
                return QStringLiteral("Wrong version");
            if (!nextSlot(in, v) || v.getType() != DataCell::TypeDateTime) return invalid; // export time
            DataCell text, ident, altIdent, created, modified;
            if (!nextSlot(in, text) || !nextSlot(in, ident) || !nextSlot(in, altIdent)) return invalid;
            // An outline without a creation time is exported with the Null cell here.
            if (!nextSlot(in, created) ||
                (created.getType() != DataCell::TypeDateTime && created.getType() != DataCell::TypeNull))
                return invalid;
            if (!nextSlot(in, modified)) return invalid;
            if (modified.getType() != DataCell::TypeDateTime) modified = created;
            outline.setValue(ContentObject::AttrText, text);
            outline.setValue(ContentObject::AttrIdent, ident);
            outline.setValue(ContentObject::AttrAltIdent, altIdent);
            outline.setValue(ContentObject::AttrModifiedOn, modified);
        }
    } catch (const Stream::StreamException& e) {
        return e.getMsg();
    } catch (const Udb::DatabaseException& e) {
        return e.getMsg();
    }
    return readItems(in, outline, Udb::Obj());
}

QString OutlineUdbStream::readItems(DataReader& in, const Udb::Obj& parent, const Udb::Obj& before)
{
    try {
        parent.checkNull();
        Udb::Transaction* txn = parent.getTxn();
        const bool parentIsItem = parent.getType() == OutlineItem::Type;
        const quint64 home = parentIsItem ? parent.getValue(OutlineItem::AttrHome).getOid() : parent.getOid();
        ItemReader reader(txn);
        DataReader::Token t = in.nextToken();
        while (t == DataReader::BeginFrame) {
            if (!isTag(in.getName(), "oln")) return QStringLiteral("Invalid format");
            reader.readObj(in, parent, before, home);
            t = in.nextToken();
        }
        if (t != DataReader::None) return QStringLiteral("Invalid format");
        if (!in.atEnd()) return QStringLiteral("unexpected end of stream"); // cut inside a token
        if (!reader.resolve()) return QStringLiteral("Invalid references or format");
        if (!parentIsItem) OutlineItem::updateHasItems(parent);
    } catch (const Exception& e) {
        return e.getMsg();
    } catch (const Stream::StreamException& e) {
        return e.getMsg();
    } catch (const Udb::DatabaseException& e) {
        return e.getMsg();
    }
    return QString();
}

} // namespace Oln
