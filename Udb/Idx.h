#ifndef UDB_IDX_H
#define UDB_IDX_H

// Udb::Idx is a handle to one secondary index, found by its name, with a cursor position over
// its committed entries. It also defines how index keys are built from attribute values: one
// key element per item of the index definition (case folding, collation, inversion), followed,
// in a value index, by the OID cell of the object.
//
// The usual loop: seek(value); while it succeeds, use getOid(), then nextKey().
//
// The handle walks what the file holds (committed entries only). After each move it stands on an
// entry (the move returned true) or on none; on none, getOid() is 0 and getCurKey() is empty,
// and next() and nextKey() return false until the next seek(). Keys are copies, valid as long as
// the handle. A handle refers to its transaction and owns nothing: it opens a store cursor for
// each move and closes it before returning, so it holds no cursor, never keeps its store from
// closing, and a move after the database closed throws AccessDatabase. A null handle (no index
// of that name) throws AccessRecord "Idx::checkNull" on use. Single-threaded.

#include <QByteArray>
#include <Stream/DataCell.h>
#include <Udb/IndexMeta.h>
#include <Udb/Obj.h>
#include <Udb/PrefixWalk.h>

namespace Udb {

class Transaction;

class Idx
{
public:
    // The index with the name, or a null handle when there is none. The transaction is required.
    Idx(Transaction* txn, const QByteArray& name);

    bool isNull() const { return d_index == 0; }
    quint32 getIndex() const { return d_index; }
    const IndexMeta& getMeta() const { return d_meta; }

    // Moves to the first entry whose key begins with the key element of the index's first item
    // for value (the prefix); false, standing on no entry, when there is none.
    bool seek(const Stream::DataCell& value);
    // Moves to the entry after the current one, whatever its key; false at the end of the index
    // and when standing on no entry.
    bool next();
    // next(), true only while the key begins with the prefix of the last seek; when it leaves
    // the prefix the handle stands on no entry.
    bool nextKey();
    // The OID held by the current entry; 0 on no entry or for a malformed value.
    quint32 getOid() const;
    // The object of getOid(); a null handle for 0.
    Obj getObj() const;
    // The current entry's key; empty on no entry.
    QByteArray getCurKey() const { return d_walk.getKey(); }

    // Appends the key element of the item for value: the symbol byte and the payload, see the
    // file comment.
    static void addElement(QByteArray& out, const IndexMeta::Item& item, const Stream::DataCell& value);
    // Appends text under the collation: 0 its UTF-8, 1 with accents folded to their base letter.
    // Any other collation writes a debug message and appends nothing.
    static void collate(QByteArray& out, quint8 collation, const QString& text);

private:
    void checkNull() const;

    Transaction* d_txn; // not owned
    quint32 d_index;
    IndexMeta d_meta;
    PrefixWalk d_walk;   // the current entry
    QByteArray d_prefix; // of the last seek
};

} // namespace Udb

#endif // UDB_IDX_H
