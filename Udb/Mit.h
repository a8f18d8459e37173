#ifndef UDB_MIT_H
#define UDB_MIT_H

// Udb::Mit walks the committed entries of one object's map whose keys begin with a list of
// cells, in the byte order of the encoded keys. Made by Obj::findCells. The value of the current
// entry is read with Obj::getCell(getKey()), which also sees the transaction's buffer.
//
// Refers to its transaction and owns nothing; reading malformed keys never throws. A null
// iterator (no owner) throws AccessRecord "Mit::checkNull" on use. Single-threaded.

#include <QByteArray>
#include <QList>
#include <Stream/DataCell.h>
#include <Udb/Obj.h>

namespace Udb {

class Transaction;

class Mit
{
public:
    Mit() : d_oid(0), d_txn(nullptr) {}
    explicit Mit(const Obj& owner) : d_oid(owner.getOid()), d_txn(owner.getTxn()) {}

    bool isNull() const { return d_oid == 0 || d_txn == nullptr; }
    Obj getObj() const { return Obj(d_oid, d_txn); }

    // Moves to the first entry whose key begins with the prefix cells; false when there is none.
    bool seek(const QList<Stream::DataCell>& prefix = QList<Stream::DataCell>());
    // Moves to the next entry; true while it begins with the prefix.
    bool next();
    // The current entry's key cells after the owner's OID; empty when the iterator stands
    // outside the prefix or the key is malformed.
    QList<Stream::DataCell> getKey() const;
    // The stored value of the current entry; Null outside the prefix or when malformed.
    Stream::DataCell getValue() const;

private:
    void checkNull() const;

    quint32 d_oid;
    Transaction* d_txn; // not owned
    QByteArray d_curKey;
    QByteArray d_curValue;
    QByteArray d_prefix;
};

} // namespace Udb

#endif // UDB_MIT_H
