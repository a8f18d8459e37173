#ifndef UDB_QIT_H
#define UDB_QIT_H

// Udb::Qit is a position in one object's queue: the owner and a slot number (0 = before the
// first slot). Moving walks the committed slots in the byte order of their encoded numbers
// (numeric order below 16,384); the value of a slot is read from the transaction's buffer first.
// Made by Obj::appendSlot, getFirstSlot, getLastSlot and getSlot.
//
// A move that finds no slot returns false and leaves the slot number as it was, so the iterator
// keeps standing on its slot (or before the first one). Slot 0 reads as the Null value. The
// iterator refers to its transaction and owns nothing: each move opens a store cursor and closes
// it before returning, so it holds no cursor, never keeps its store from closing, and a move
// after the database closed throws AccessDatabase. A null iterator (no owner) throws
// AccessRecord "Qit::checkNull" on use. Single-threaded.

#include <QByteArray>
#include <Stream/DataCell.h>
#include <Udb/Obj.h>

namespace Udb {

class Transaction;

class Qit
{
public:
    Qit() : d_oid(0), d_txn(nullptr), d_slot(0) {}
    Qit(const Obj& owner, quint32 slot) : d_oid(owner.getOid()), d_txn(owner.getTxn()), d_slot(slot) {}

    bool isNull() const { return d_oid == 0 || d_txn == nullptr; }
    Obj getObj() const { return Obj(d_oid, d_txn); }
    quint32 getSlotNr() const { return d_slot; }

    // The slot's value, buffered first; Null for slot 0.
    Stream::DataCell getValue() const;
    // Buffers the value and posts QueueSlotChanged, or QueueSlotErased for Null (the slot goes
    // at commit). Requires a slot number other than 0 (AccessRecord "Qit::checkNull" otherwise).
    void setValue(const Stream::DataCell& value);
    // setValue with the Null cell.
    void erase();

    // Each returns false, leaving the slot number unchanged, when there is no such slot.
    bool first();
    bool last();
    // From slot 0, first().
    bool next();
    // From slot 0, last().
    bool prev();

private:
    void checkNull() const;
    // One PrefixWalk move (a PrefixWalk::Move) within this queue; takes the slot found.
    bool step(int how, const QByteArray& key);

    quint32 d_oid;
    Transaction* d_txn; // not owned
    quint32 d_slot;
};

} // namespace Udb

#endif // UDB_QIT_H
