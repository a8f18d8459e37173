/*
 * Turns an index definition into a stream of named slots and frames, and back. Writing emits the
 * kind first and then one frame per item in list order, which is the key order. Reading is a token
 * loop that collects slots into one working item and appends it when its frame ends, so the items
 * come back in the order in which they were written.
 */
#include "IndexMeta.h"
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Udb/DatabaseException.h>
using namespace Udb;
using namespace Stream;

QByteArray IndexMeta::writeTo() const
{
    DataWriter out;
    DataCell v;
    v.setUInt8(d_kind);
    out.writeSlot(v, NameTag("kind"));
    for (const Item& i : d_items) {
        out.startFrame(NameTag("item"));
        v.setAtom(i.d_atom);
        out.writeSlot(v, NameTag("atom"));
        v.setBool(i.d_nc);
        out.writeSlot(v, NameTag("nc"));
        v.setBool(i.d_inv);
        out.writeSlot(v, NameTag("inv"));
        v.setUInt8(i.d_coll);
        out.writeSlot(v, NameTag("coll"));
        out.endFrame();
    }
    return out.getStream();
}

static bool boolOf(const DataCell& v)
{
    return v.getType() == DataCell::TypeTrue;
}

void IndexMeta::readFrom(const QByteArray& stream)
{
    static const char* s_invalid = "invalid index meta format";
    // The old contents are dropped before parsing, so a call that throws leaves what had been read
    // until then, not the former definition.
    d_kind = 0;
    d_items.clear();
    // The starting values for each frame. A frame without an nc slot gives an item with d_nc true,
    // whereas an nc slot holding anything but True sets it to false.
    const Item fresh(0, true, false, NoCollation);
    Item item = fresh;
    bool inItem = false;
    try {
        DataReader in(stream);
        DataReader::Token t = in.nextToken();
        while (t != DataReader::None) {
            switch (t) {
            case DataReader::BeginFrame:
                if (inItem || in.getName().getTag() != NameTag("item"))
                    throw DatabaseException(DatabaseException::DatabaseMeta, s_invalid);
                inItem = true;
                break;
            case DataReader::EndFrame:
                if (!inItem) throw DatabaseException(DatabaseException::DatabaseMeta, s_invalid);
                d_items.append(item);
                // Back to the defaults, so that a slot missing in the next frame does not take
                // over this item's value.
                item = fresh;
                inItem = false;
                break;
            case DataReader::Slot: {
                const NameTag name = in.getName().getTag();
                const DataCell& v = in.getValue();
                if (name == NameTag("atom"))
                    item.d_atom = v.getType() == DataCell::TypeAtom ? v.getAtom() : 0;
                else if (name == NameTag("nc"))
                    item.d_nc = boolOf(v);
                else if (name == NameTag("inv"))
                    item.d_inv = boolOf(v);
                else if (name == NameTag("coll"))
                    item.d_coll = v.getType() == DataCell::TypeUInt8 ? v.getUInt8() : 0;
                else if (name == NameTag("kind"))
                    d_kind = v.getType() == DataCell::TypeUInt8 ? v.getUInt8() : 0;
                break;
            }
            default:
                break;
            }
            t = in.nextToken();
        }
    } catch (const StreamException&) {
        throw DatabaseException(DatabaseException::DatabaseMeta, s_invalid);
    }
}
