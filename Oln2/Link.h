#ifndef OLN_LINK_H
#define OLN_LINK_H

// Link is the payload of a link embedded in an item's text: the target object (its OID and the
// UUID of the repository that holds it) and how the link shows its target. On the wire it is a
// framed stream of one frame "link" with the tag-named slots "oid", "db", "icon", "id", "name",
// "elid", "home", "panr", "subn", in this order. Inside a bml stream it travels as the BLOB slot
// "link" of an "anch" frame; in HTML as a "binlink:" href.
//
// A plain value. The two default attribute sets (for links to items and to other objects) are
// process-wide; GUI thread only.

#include <QByteArray>
#include <QUuid>

namespace Oln {

class Link
{
public:
    Link() = default;
    Link(quint64 oid, const QUuid& db) : d_oid(oid), d_db(db) {}

    // Decodes a payload into this record. The first token must open the frame "link", else the
    // payload is invalid (false). The record starts with name and subn true and everything else
    // false or 0; slots are matched by name, unknown ones skipped, and reading stops at the first
    // token that is not a slot. Never throws.
    bool readFrom(const QByteArray& payload);
    // The payload of this record.
    QByteArray writeTo() const;

    // The default set for new links to an item (isItem) or to any other object; setDefault
    // replaces it (the oid and db are kept in it but not used).
    static const Link& getDefault(bool isItem);
    static void setDefault(bool isItem, const Link& link);

    bool operator==(const Link& o) const;

    quint64 d_oid = 0; // the target
    QUuid d_db;        // the repository that holds the target
    bool d_icon = false;
    bool d_id = false;
    bool d_name = true;
    bool d_home = false;
    bool d_panr = false;
    bool d_subn = true;
    quint8 d_elid = 0; // elide the composed text to this many characters; 0 = show all
};

} // namespace Oln

#endif // OLN_LINK_H
