#ifndef UDB_EXTENT_H
#define UDB_EXTENT_H

// Udb::Extent walks every object that the file holds (at least one stored attribute or a stored
// UUID), in the byte order of their OID cells. It reads committed data only; objects created in
// the running unit are not seen until their commit.
//
// After each move the extent stands on an object (the move returned true) or on none (OID 0,
// a null getObj()); on none next() returns false until the next first(). Each move lands on an
// object whose OID cell sorts behind the last one's, also on a file whose key order is damaged, so a
// walk from first() ends after at most one move per stored object. It refers to its
// transaction and owns nothing: each move opens a store cursor and closes it before returning,
// so it holds no cursor, never keeps its store from closing, and a move after the database
// closed throws AccessDatabase. A null extent (no transaction) throws AccessRecord
// "Extent::checkNull" on use. Single-threaded.

#include <Udb/Obj.h>

namespace Udb {

class BtreeCursor;
class Transaction;

class Extent
{
public:
    explicit Extent(Transaction* txn = nullptr) : d_txn(txn) {}

    bool isNull() const { return d_txn == nullptr; }
    // Moves to the first object; false, on no object, when the file holds none.
    bool first();
    // Moves to the next object; false, on no object, at the end or when the current object no
    // longer has stored entries.
    bool next();
    // Moves to the first object behind `oid` in key order, whether or not that object is still
    // stored, so that a walk goes on behind an object erased meanwhile; false, on no object, at
    // the end.
    bool seekAfter(quint32 oid);
    // The current object; null before first() and after the end.
    Obj getObj() const { return Obj(d_oid, d_oid ? d_txn : nullptr); }
    quint32 getOid() const { return d_oid; }

private:
    void checkNull() const;
    bool seekBehind(BtreeCursor& cur, quint32 oid);

    Transaction* d_txn; // not owned
    quint32 d_oid = 0;
};

} // namespace Udb

#endif // UDB_EXTENT_H
