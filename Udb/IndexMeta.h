#ifndef UDB_INDEXMETA_H
#define UDB_INDEXMETA_H

// The definition of a secondary index: its kind and the attributes that make up its key, in key
// order. Stored in the database's index table as a framed stream with tag names.

#include <QByteArray>
#include <QList>

namespace Udb {

class IndexMeta
{
public:
    enum Kind : quint8 {
        Value = 1, // several objects may share one key
        Unique = 2 // one object per key; a later object with the same key replaces the entry
    };
    enum Collation : quint8 { NoCollation = 0, AccentFolding = 1 };

    struct Item
    {
        Item(quint32 atom = 0, bool nc = true, bool inv = false, quint8 coll = NoCollation)
            : d_atom(atom), d_nc(nc), d_inv(inv), d_coll(coll)
        {
        }
        bool operator==(const Item& o) const
        {
            return d_atom == o.d_atom && d_nc == o.d_nc && d_inv == o.d_inv && d_coll == o.d_coll;
        }
        quint32 d_atom; // the attribute
        bool d_nc;      // compare text without case
        bool d_inv;     // invert the element so that it sorts in descending order
        quint8 d_coll;  // Collation
    };

    explicit IndexMeta(quint8 kind = 0) : d_kind(kind) {}
    bool operator==(const IndexMeta& o) const { return d_kind == o.d_kind && d_items == o.d_items; }

    // The stored form: a slot "kind", then one frame "item" per item with the slots "atom", "nc",
    // "inv" and "coll".
    QByteArray writeTo() const;

    // Parses a stored definition into this object. Throws DatabaseException DatabaseMeta
    // "invalid index meta format" when the stream is malformed.
    void readFrom(const QByteArray& stream);

    quint8 d_kind;
    QList<Item> d_items;
};

} // namespace Udb

#endif // UDB_INDEXMETA_H
