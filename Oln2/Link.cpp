/*
 * Converts a link record to and from its framed byte stream and keeps the two process-wide default
 * records. writeTo and readFrom must agree on the slot names: a slot renamed in one alone is
 * skipped as unknown, and its field keeps the starting value. Because readFrom matches slots by
 * tag, it accepts them in any order. The defaults are built by makeDefault at static
 * initialisation and change afterwards only through setDefault.
 */
#include "Link.h"
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>

using Stream::DataCell;
using Stream::DataReader;
using Stream::DataWriter;
using Stream::NameTag;

namespace Oln {

namespace {

// Links to items start with paragraph number and text, elided to 50 characters; links to other
// objects start with icon, ident and the whole text, since 0 turns eliding off.
Link makeDefault(bool isItem)
{
    Link l;
    l.d_icon = !isItem;
    l.d_id = !isItem;
    l.d_name = true;
    l.d_home = false;
    l.d_panr = isItem;
    l.d_subn = true;
    l.d_elid = isItem ? 50 : 0;
    return l;
}

Link s_itemDefault = makeDefault(true);
Link s_otherDefault = makeDefault(false);

DataCell boolCell(bool on)
{
    DataCell c;
    c.setBool(on);
    return c;
}

bool isName(const DataCell& name, const char* tag)
{
    // The type is tested before the tag is read, so a slot whose name is not a tag matches nothing
    // and is skipped.
    return name.getType() == DataCell::TypeTag && name.getTag() == NameTag(tag);
}

} // namespace

bool Link::readFrom(const QByteArray& payload)
{
    *this = Link();
    // Lets the handler tell a payload that is no link at all (false) from one that broke off
    // later, which keeps the slots read so far.
    bool started = false;
    try {
        DataReader in(payload);
        if (in.nextToken() != DataReader::BeginFrame || !isName(in.getName(), "link")) return false;
        started = true;
        while (in.nextToken() == DataReader::Slot) {
            const DataCell& n = in.getName();
            const DataCell& v = in.getValue();
            if (isName(n, "oid"))
                d_oid = v.getOid();
            else if (isName(n, "db"))
                d_db = v.getUuid();
            else if (isName(n, "icon"))
                d_icon = v.getBool();
            else if (isName(n, "id"))
                d_id = v.getBool();
            else if (isName(n, "name"))
                d_name = v.getBool();
            else if (isName(n, "elid"))
                d_elid = v.getUInt8();
            else if (isName(n, "home"))
                d_home = v.getBool();
            else if (isName(n, "panr"))
                d_panr = v.getBool();
            else if (isName(n, "subn"))
                d_subn = v.getBool();
        }
    } catch (const Stream::StreamException&) {
        // a payload garbled after its frame began ends like any other token that is not a slot
        return started;
    }
    return true;
}

QByteArray Link::writeTo() const
{
    DataWriter out;
    out.startFrame(NameTag("link"));
    // One cell serves the OID, UUID and elision slots in turn, so each value must be written
    // before the next one is set.
    DataCell c;
    c.setOid(d_oid);
    out.writeSlot(c, NameTag("oid"));
    c.setUuid(d_db);
    out.writeSlot(c, NameTag("db"));
    out.writeSlot(boolCell(d_icon), NameTag("icon"));
    out.writeSlot(boolCell(d_id), NameTag("id"));
    out.writeSlot(boolCell(d_name), NameTag("name"));
    c.setUInt8(d_elid);
    out.writeSlot(c, NameTag("elid"));
    out.writeSlot(boolCell(d_home), NameTag("home"));
    out.writeSlot(boolCell(d_panr), NameTag("panr"));
    out.writeSlot(boolCell(d_subn), NameTag("subn"));
    out.endFrame();
    return out.getStream();
}

const Link& Link::getDefault(bool isItem)
{
    return isItem ? s_itemDefault : s_otherDefault;
}

void Link::setDefault(bool isItem, const Link& link)
{
    (isItem ? s_itemDefault : s_otherDefault) = link;
}

bool Link::operator==(const Link& o) const
{
    return d_oid == o.d_oid && d_db == o.d_db && d_icon == o.d_icon && d_id == o.d_id && d_name == o.d_name &&
           d_home == o.d_home && d_panr == o.d_panr && d_subn == o.d_subn && d_elid == o.d_elid;
}

} // namespace Oln
