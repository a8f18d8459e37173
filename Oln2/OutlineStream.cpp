/*
 * Rebuilds an outline tree from a token stream of nested "oln" frames. Once the header has been
 * recognised, readFrom() creates one object per frame and turns the slots into attribute values of
 * the innermost open frame. When the root frame has closed, a finishing stage sets homes and item
 * flags, checks rich texts and counts links. Format, stream and database errors all end as text in
 * d_error plus a null handle, while objects made up to then stay in the transaction until the
 * caller rolls back.
 */
#include "OutlineStream.h"

#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineUdbStream.h>
#include <QDebug>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>

using Stream::DataCell;
using Stream::DataReader;
using Udb::ContentObject;

namespace Oln {

namespace {

bool isTag(const DataCell& name, const char* tag)
{
    return name.getType() == DataCell::TypeTag && name.getTag() == tag;
}

bool isText(const DataCell& v, const char* text)
{
    // Three string encodings are accepted, so the header matches whichever one the writer chose. A
    // cell of another type fails instead of being converted to text.
    switch (v.getType()) {
    case DataCell::TypeLatin1:
    case DataCell::TypeAscii:
    case DataCell::TypeString:
        return v.toString() == QLatin1String(text);
    default:
        return false;
    }
}

// Thrown inside readFrom() to leave the switch and the loop in one step, and caught at its end,
// where the message becomes the error text.
struct Failure
{
    QString msg;
};

} // namespace

bool OutlineStream::isNext(DataReader& in)
{
    try {
        // The true argument peeks at the token, so a following readHeader() still finds this slot.
        return in.nextToken(true) == DataReader::Slot && isText(in.getValue(), "KnotweaveStream");
    } catch (const Stream::StreamException&) {
        return false;
    }
}

bool OutlineStream::readHeader(DataReader& in)
{
    try {
        // Each test consumes its token even when it fails. A stream with version "0.2" gives false
        // with two slots already read, so the reader is then no longer at the start.
        if (in.nextToken() != DataReader::Slot || !isText(in.getValue(), "KnotweaveStream")) return false;
        if (in.nextToken() != DataReader::Slot || !isText(in.getValue(), "0.1")) return false;
        if (in.nextToken() != DataReader::Slot || in.getValue().getType() != DataCell::TypeDateTime) return false;
    } catch (const Stream::StreamException&) {
        return false;
    }
    return true;
}

Udb::Obj OutlineStream::readFrom(DataReader& in, Udb::Transaction* txn, quint64 homeOid, bool readNext)
{
    Q_ASSERT_X(txn != nullptr, "OutlineStream::readFrom", "txn != 0");
    d_error.clear();
    if (txn == nullptr) {
        d_error = QStringLiteral("txn != 0");
        return Udb::Obj();
    }
    Udb::Obj root;
    try {
        // Without readNext the caller has just read a frame start; its name is examined.
        const DataReader::Token first = readNext ? in.nextToken() : DataReader::BeginFrame;
        // Checked before the first object is created, so a wrong start leaves the transaction as
        // it was.
        if (first != DataReader::BeginFrame || !isTag(in.getName(), "oln")) {
            d_error = QStringLiteral("expecting oln frame");
            return Udb::Obj();
        }
        // Makes an item with its creation time. The home is set here when it is known; without
        // one, the finishing stage sets it for the whole tree at once.
        auto create = [&]() {
            Udb::Obj obj = txn->createObject(OutlineItem::Type);
            ContentObject(obj).setCreatedOn();
            if (homeOid != 0) {
                DataCell h;
                h.setOid(homeOid);
                obj.setValue(OutlineItem::AttrHome, h);
            }
            return obj;
        };
        root = create();
        // The path from the root to the current frame. Its last entry receives the slots, and its
        // size is the nesting depth.
        QList<Udb::Obj> open{root};
        // Keeps a handle on each object in reading order, also after its frame has closed, for the
        // checks at the end.
        QList<Udb::Obj> all{root};
        while (!open.isEmpty()) {
            switch (in.nextToken()) {
            case DataReader::BeginFrame: {
                if (!isTag(in.getName(), "oln")) throw Failure{QStringLiteral("unexpected child frame")};
                // The root counts as one level: with 999 frames open below it the size is 1000,
                // and the next frame is refused.
                if (open.size() >= MaxDepth) throw Failure{QStringLiteral("Invalid format")};
                Udb::Obj child = create();
                child.aggregateTo(open.last());
                open.append(child);
                all.append(child);
                break;
            }
            case DataReader::Slot: {
                // The reference stays valid because nothing in this case adds to or removes from
                // the list.
                Udb::Obj& obj = open.last();
                const DataCell& name = in.getName();
                const DataCell& v = in.getValue();
                if (isTag(name, "text")) {
                    // Works together with the clearing under "ali": an alias ends up without a
                    // text of its own, whichever of the two slots comes first.
                    if (obj.getValue(OutlineItem::AttrAlias).isNull()) obj.setValue(ContentObject::AttrText, v);
                } else if (isTag(name, "titl")) {
                    obj.setValue(OutlineItem::AttrIsTitle, v);
                } else if (isTag(name, "ro")) {
                    obj.setValue(OutlineItem::AttrIsReadOnly, v);
                } else if (isTag(name, "id")) {
                    obj.setValue(ContentObject::AttrIdent, v);
                } else if (isTag(name, "aid")) {
                    obj.setValue(ContentObject::AttrAltIdent, v);
                } else if (isTag(name, "exp")) {
                    obj.setValue(OutlineItem::AttrIsExpanded, v);
                } else if (isTag(name, "ali")) {
                    // The target is named by its UUID; one that is not found makes no alias.
                    const Udb::Obj target =
                        v.getType() == DataCell::TypeUuid ? txn->getObject(v.getUuid()) : Udb::Obj();
                    // The text is cleared just when the alias is set, so an item whose target is
                    // missing keeps the text from the stream.
                    if (!target.isNull() && OutlineItem::exists(target)) {
                        DataCell oid;
                        oid.setOid(target.getOid());
                        obj.setValue(OutlineItem::AttrAlias, oid);
                        obj.clearValue(ContentObject::AttrText);
                    }
                } else {
                    // An unknown slot is logged and skipped; it does not stop the import.
                    qDebug() << "OutlineStream::readObj unexpected slot"
                             << (name.getType() == DataCell::TypeTag ? name.getTag().toString() : name.toString());
                }
                break;
            }
            case DataReader::EndFrame:
                // Closing the root's frame empties the list and ends the loop, so whatever follows
                // that frame is left unread for the caller.
                open.removeLast();
                break;
            case DataReader::None:
                // The input ran out while frames were still open. A truncated stream is refused,
                // not imported in part.
                throw Failure{QStringLiteral("unexpected end of stream")};
            }
        }
        if (homeOid != 0) {
            OutlineItem::updateHasItems(OutlineItem::objectOf(txn, homeOid));
        } else {
            // Has to wait until the tree is complete, because the home is handed down from the
            // root to the objects below it.
            root.setType(0);
            OutlineItem::setHomeRecursive(root, root);
            OutlineItem::updateHasItems(root);
        }
        // A root without a home has type 0 by now, so its text is checked here but its links are
        // not counted.
        for (const Udb::Obj& obj : all) {
            // A rich text is stored only when the reader of outline stream files would take it too,
            // so that what this reader imports also exports as a file that imports again.
            const DataCell text = obj.getValue(ContentObject::AttrText);
            if (text.getType() == DataCell::TypeBml) {
                Stream::DataWriter discard;
                // The copy is thrown away; what matters is whether copyBml() accepts the text.
                if (!OutlineUdbStream::copyBml(text, {}, discard)) throw Failure{QStringLiteral("Invalid format")};
            }
            // Count the links of the texts read, as a rebuild of the back references would.
            if (obj.getType() == OutlineItem::Type) OutlineItem::indexLinks(obj);
        }
    } catch (const Failure& f) {
        d_error = f.msg;
        return Udb::Obj();
    } catch (const Stream::StreamException& e) {
        d_error = e.getMsg();
        return Udb::Obj();
    } catch (const Udb::DatabaseException& e) {
        d_error = e.getMsg();
        return Udb::Obj();
    }
    return root;
}

} // namespace Oln
