#ifndef UDB_OBJ_H
#define UDB_OBJ_H

// Udb::Obj is a light, copyable handle to one persistent object inside one transaction: the
// object's OID and the transaction, nothing more. Every read goes through the transaction (its
// buffer first, then the file); every change is buffered by the transaction, locks the object
// against other transactions and reaches the file only when the transaction commits.
//
// A handle owns nothing. It is valid as long as its transaction lives. Every operation except
// the null tests and the accessors of the handle's own data first checks the handle and throws
// DatabaseException AccessRecord "Obj::checkNull" when the OID or the transaction is null.
// Single-threaded, like the transaction.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <Stream/DataCell.h>

class QMimeData;

namespace Udb {

class Transaction;
class Database;
class Qit;
class Mit;

// CycleGuard keeps a walk along one kind of stored link (owners, or next or previous siblings)
// from running forever on damaged data whose links form a loop. Every object of the walk is
// passed to visit() in order, the start included; visit() throws DatabaseException WrongContext
// as soon as the walk comes back to an object it has already passed. It needs constant memory
// and finds a loop within twice the number of steps up to the loop's end (Brent's method), so a
// guarded walk always ends. A small value; one guard serves one walk.
//
//   CycleGuard guard;
//   for (Obj s = owner.getFirstObj(); !s.isNull(); s = s.getNext()) {
//       guard.visit(s.getOid());
//       ...
//   }
class CycleGuard
{
public:
    void visit(quint32 oid);

private:
    quint32 d_saved = 0; // 0: no object saved yet (0 names no object)
    quint64 d_power = 1;
    quint64 d_steps = 0;
};

class Obj
{
public:
    // The attributes the database keeps itself. The whole range from AttrReserved upward is
    // reserved: setValue and createObject refuse it with ReservedName.
    enum ReservedAtom : quint32 {
        AttrReserved = 0xFFFFFF80,
        AttrAggregate = 0xFFFFFF81, // OID of the owner
        AttrPrevObj = 0xFFFFFF82,   // OID of the previous sibling
        AttrNextObj = 0xFFFFFF83,   // OID of the next sibling
        AttrFirstObj = 0xFFFFFF84,  // OID of the first sub-object
        AttrLastObj = 0xFFFFFF85,   // OID of the last sub-object
        AttrObjType = 0xFFFFFF86    // Atom: the object's type
    };
    // The UUID of an object is kept under atom 0.
    static constexpr quint32 AttrUuid = 0;

    static bool isReserved(quint32 atom) { return atom >= AttrReserved; }

    Obj(quint32 oid = 0, Transaction* txn = nullptr) : d_oid(oid), d_txn(txn) {}

    quint32 getOid() const { return d_oid; }
    Transaction* getTxn() const { return d_txn; }
    Database* getDb() const;

    // True when the OID is 0; with checkType also when the object has no type (it does not
    // exist); with checkErased also when the object is erased in an uncommitted transaction.
    bool isNull(bool checkType = false, bool checkErased = false) const;
    // Throws AccessRecord "Obj::checkNull" when the OID or the transaction is null.
    void checkNull() const;

    // Equal when both OIDs are non-zero and equal and the transactions are the same.
    bool operator==(const Obj& o) const { return d_oid != 0 && d_oid == o.d_oid && d_txn == o.d_txn; }
    bool operator!=(const Obj& o) const { return !(*this == o); }
    bool operator<(const Obj& o) const { return d_oid < o.d_oid; }

    // The type attribute when it is an Atom cell, else 0.
    quint32 getType() const;
    // Stores the type (0 removes it) and posts TypeChanged (new type, old type). The value is
    // not checked against the reserved range.
    void setType(quint32 type);

    // The attribute's value: the transaction's buffered value unless stored is true, else what
    // the file holds; Null when absent. Never throws on malformed stored data (gives Null).
    Stream::DataCell getValue(quint32 atom, bool stored = false) const;
    // Buffers the value (Null removes the attribute) and posts ValueChanged. Throws ReservedName
    // for a reserved atom, RecordLocked when another transaction holds the object and
    // RecordDeleted "cannot write to deleted record" when the object is erased.
    void setValue(quint32 atom, const Stream::DataCell& value);
    void clearValue(quint32 atom);
    bool hasValue(quint32 atom) const;
    // The text of the value (DataCell::toString). A damaged value (a rich-text stream that
    // cannot be read) is logged and gives the empty text; it never throws on stored data.
    QString getString(quint32 atom, bool stripMarkup = false) const;
    // Stores the text as a Utf8 cell; an empty text clears the attribute.
    void setString(quint32 atom, const QString& text);
    // The object named by an OID value, else a null handle.
    Obj getValueAsObj(quint32 atom) const;
    // Stores the object's OID, or clears the attribute for a null handle.
    void setValueOid(quint32 atom, const Obj& obj);
    // Stores the current local time as a DateTime cell.
    void setTimeStamp(quint32 atom);
    // Adds one to a UInt32 counter (any other value counts as 0) and returns the new value. At
    // 4,294,967,295 nothing changes and 4,294,967,295 (-1) is returned.
    quint32 incCounter(quint32 atom);

    // Aggregation: the owner, the first and last sub-object, the siblings; null when absent.
    // Each is one step along a stored link; a loop over them guards itself with a CycleGuard.
    Obj getParent() const;
    Obj getFirstObj() const;
    Obj getLastObj() const;
    Obj getNext() const;
    Obj getPrev() const;
    // Moves this handle to its next sibling; false (handle unchanged) at the end.
    bool next();
    // The owners of the object, its own owner first and the root of its tree last; empty for an
    // object without owner. Throws WrongContext when the stored owner links form a loop.
    QList<Obj> getAncestors() const;

    // Takes the object out of its aggregate, then appends it to owner's sub-objects or puts it
    // before the sibling `before`. A null owner only takes it out. Throws WrongContext, before
    // anything is linked, when `before` has another owner or transaction, or when owner is
    // this object or lies below it (the aggregation tree must stay a tree), or when the stored
    // owner links above owner form a loop.
    void aggregateTo(const Obj& owner, const Obj& before = Obj());
    // Takes the object out of its aggregate; with notify posts Deaggregated. Returns the former
    // owner, or a null handle when the object had none (then nothing happens).
    Obj deaggregate(bool notify = true);
    // Creates an object of the type and aggregates it under this one (before `before`, or at
    // the end).
    Obj createAggregate(quint32 type = 0, const Obj& before = Obj());

    // Erases the object and, before it, every sub-object depth first in sibling order. Each
    // erased object posts Deaggregated (when it had an owner) and ObjectErased. The stored
    // data, UUID, queue, map and index entries go when the transaction commits. Erasing an
    // erased object does nothing. The tree is walked with a stack of its own (any depth is
    // fine) and checked whole before anything changes: when the stored links are damaged (a
    // sub-object met twice, or one whose owner is not the object that lists it) it throws
    // WrongContext and erases nothing.
    void erase();

    // Queue: appends a slot (its number is never reused) and posts QueueSlotAdded.
    Qit appendSlot(const Stream::DataCell& value);
    // The first or last committed slot; a null iterator when there is none.
    Qit getFirstSlot() const;
    Qit getLastSlot() const;
    // The slot with the number; a null iterator when nr is 0 or above the last number handed out.
    Qit getSlot(quint32 nr) const;

    // Map keyed by lists of cells: stores the value (Null removes the entry) and posts MapChanged.
    void setCell(const QList<Stream::DataCell>& key, const Stream::DataCell& value);
    // The value under the key, buffered first; Null when absent. Never throws on malformed data.
    Stream::DataCell getCell(const QList<Stream::DataCell>& key) const;
    // An iterator on the first committed map entry whose key begins with prefix; a null
    // iterator when there is none.
    Mit findCells(const QList<Stream::DataCell>& prefix = QList<Stream::DataCell>()) const;

    // Object references on the clipboard ("application/udb/object-refs") and "xoid" URLs.
    static void writeObjectRefs(QMimeData* mimeData, const QList<Obj>& objects);
    static QList<Obj> readObjectRefs(const QMimeData* mimeData, Transaction* txn);
    static bool isLocalObjectRefs(const QMimeData* mimeData, Transaction* txn);
    static QUrl objUrl(quint64 oid, const QUuid& db);
    static QUrl getObjUrl(const Obj& object, quint32 idAtom = 0, quint32 textAtom = 0);
    static void writeObjectUrls(QMimeData* mimeData, const QList<Obj>& objects, quint32 idAtom = 0,
                                quint32 textAtom = 0);

private:
    void eraseOne();

    quint32 d_oid;
    Transaction* d_txn; // not owned
};

inline size_t qHash(const Obj& o, size_t seed = 0)
{
    return ::qHash(o.getOid(), seed);
}

} // namespace Udb

#endif // UDB_OBJ_H
