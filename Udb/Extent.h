#ifndef UDB_EXTENT_H
#define UDB_EXTENT_H

// Udb::Extent walks every object that the file holds (at least one stored attribute or a stored
// UUID), in the byte order of their OID cells. It reads committed data only; objects created in
// the running unit are not seen until their commit.
//
// Refers to its transaction and owns nothing; a null extent (no transaction) throws
// AccessRecord "Extent::checkNull" on use. Single-threaded.

#include <Udb/Obj.h>

namespace Udb {

class Transaction;

class Extent
{
public:
    explicit Extent(Transaction* txn = nullptr) : d_txn(txn) {}

    bool isNull() const { return d_txn == nullptr; }
    // Moves to the first object; false when the file holds none.
    bool first();
    // Moves to the next object; false at the end, or when the current object no longer has
    // stored entries.
    bool next();
    // The current object; null before first() and after the end.
    Obj getObj() const { return Obj(d_oid, d_oid ? d_txn : nullptr); }
    quint32 getOid() const { return d_oid; }

private:
    void checkNull() const;

    Transaction* d_txn; // not owned
    quint32 d_oid = 0;
};

} // namespace Udb

#endif // UDB_EXTENT_H
