#ifndef UDB_IDX_H
#define UDB_IDX_H

// Udb::Idx is a handle to one secondary index, found by its name, with a cursor position over
// its committed entries. It also defines how index keys are built from attribute values: one
// key element per item of the index definition (case folding, collation, inversion), followed,
// in a value index, by the OID cell of the object.
//
// The usual loop: seek(value); while it succeeds, use getOid(), then nextKey().
// A handle refers to its transaction and owns nothing; it opens a store cursor for each
// operation only. A null handle (no index of that name) throws AccessRecord "Idx::checkNull"
// on use. Single-threaded.

#include <QByteArray>
#include <Stream/DataCell.h>
#include <Udb/IndexMeta.h>
#include <Udb/Obj.h>

namespace Udb {

class Transaction;
class BtreeCursor;

class Idx
{
public:
    // The index with the name, or a null handle when there is none. The transaction is required.
    Idx(Transaction* txn, const QByteArray& name);

    bool isNull() const { return d_index == 0; }
    quint32 getIndex() const { return d_index; }
    const IndexMeta& getMeta() const { return d_meta; }

    // Moves to the first entry whose key begins with the key element of the index's first item
    // for value; false when there is none.
    bool seek(const Stream::DataCell& value);
    // Moves to the entry after the current one, whatever its key; false at the end.
    bool next();
    // next(), true only while the key begins with the prefix of the last seek.
    bool nextKey();
    // The OID held by the current entry; 0 when there is none.
    quint32 getOid() const;
    Obj getObj() const;
    QByteArray getCurKey() const { return d_curKey; }

    // Appends the key element of the item for value: the symbol byte and the payload, see the
    // file comment.
    static void addElement(QByteArray& out, const IndexMeta::Item& item, const Stream::DataCell& value);
    // Appends text under the collation: 0 its UTF-8, 1 with accents folded to their base letter.
    // Any other collation writes a debug message and appends nothing.
    static void collate(QByteArray& out, quint8 collation, const QString& text);

private:
    void checkNull() const;
    bool readCurrent(BtreeCursor& cur);

    Transaction* d_txn; // not owned
    quint32 d_index;
    IndexMeta d_meta;
    QByteArray d_curKey;
    QByteArray d_curValue;
    QByteArray d_prefix;
};

} // namespace Udb

#endif // UDB_IDX_H
