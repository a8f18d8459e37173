#ifndef UDB_MIT_H
#define UDB_MIT_H

// Udb::Mit walks the committed entries of one object's map whose keys begin with a list of
// cells, in the byte order of the encoded keys. Made by Obj::findCells. The value of the current
// entry is read with Obj::getCell(getKey()), which also sees the transaction's buffer.
//
// After each move the iterator stands on an entry within the prefix (the move returned true) or
// on none; on none getKey() is empty, getValue() is Null and next() returns false until the next
// seek(). Keys and values are copies, valid as long as the iterator. It refers to its
// transaction and owns nothing: each move opens a store cursor and closes it before returning,
// so it holds no cursor, never keeps its store from closing, and a move after the database
// closed throws AccessDatabase. Reading malformed keys never throws. A null iterator (no owner)
// throws AccessRecord "Mit::checkNull" on use. Single-threaded.

#include <QByteArray>
#include <QList>
#include <Stream/DataCell.h>
#include <Udb/Obj.h>
#include <Udb/PrefixWalk.h>

namespace Udb {

class Transaction;

class Mit
{
public:
    Mit() : d_oid(0), d_txn(nullptr) {}
    explicit Mit(const Obj& owner) : d_oid(owner.getOid()), d_txn(owner.getTxn()) {}

    bool isNull() const { return d_oid == 0 || d_txn == nullptr; }
    Obj getObj() const { return Obj(d_oid, d_txn); }

    // Moves to the first entry whose key begins with the prefix cells; false, on no entry, when
    // there is none.
    bool seek(const QList<Stream::DataCell>& prefix = QList<Stream::DataCell>());
    // Moves to the next entry; true while it begins with the prefix, else it stands on no entry.
    bool next();
    // The current entry's key cells after the owner's OID; empty when the iterator stands
    // outside the prefix or the key is malformed.
    QList<Stream::DataCell> getKey() const;
    // The stored value of the current entry; Null outside the prefix or when malformed.
    Stream::DataCell getValue() const;

private:
    void checkNull() const;

    quint32 d_oid;
    Transaction* d_txn;  // not owned
    PrefixWalk d_walk;   // the current entry
    QByteArray d_prefix; // the owner's OID cell and the prefix cells
};

} // namespace Udb

#endif // UDB_MIT_H
