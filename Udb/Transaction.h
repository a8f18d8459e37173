#ifndef UDB_TRANSACTION_H
#define UDB_TRANSACTION_H

// Udb::Transaction is the unit of work of the object database. It buffers every change in memory
// (attributes, queue slots, map entries and newly given UUIDs), locks each object it changes
// against the other transactions of the same database, and on commit writes all buffered changes
// in one store transaction, maintains the secondary indices and reports every change.
//
// Change records (UpdateInfo) are delivered to the observers and to notify() as they are made
// (individual notification, the default), and after a successful commit every queued record is
// broadcast in order through Database::notify. A transaction has no begin: the first change
// starts a unit, commit() or rollback() ends it.
//
// If a commit fails inside its store transaction, the store transaction is rolled back, the file
// keeps its last committed state, the exception reaches the caller, and the transaction is left
// exactly as it was before commit() was called: every buffer, the queued records, the object
// locks and the erased objects are kept, so the caller may commit again or roll back.
//
// The database is not owned and is required: it must be given at construction (never null) and
// must outlive the transaction, whose destructor still rolls back through it. Destroy the
// transaction before its database. Every operation that reaches the file requires the database
// to be open (AccessDatabase "database not open" otherwise). Single-threaded.

#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QUuid>
#include <Stream/DataCell.h>
#include <Udb/Obj.h>
#include <Udb/UpdateInfo.h>
#include <functional>

namespace Udb {

class Database;
class BtreeCursor;
class IndexMeta;

class Transaction : public QObject
{
    Q_OBJECT
public:
    // (OID, atom) -> value, ordered by OID, then atom, both unsigned.
    typedef QPair<quint32, quint32> FieldKey;
    typedef QMap<FieldKey, Stream::DataCell> Changes;
    // An observer, called with the transaction and the record before notify() is emitted.
    typedef std::function<void(Transaction*, const UpdateInfo&)> Callback;

    // The database is required and must outlive the transaction.
    explicit Transaction(Database* db, QObject* parent = nullptr);
    // Rolls back whatever is still buffered.
    ~Transaction() override;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Database* getDb() const { return d_db; }

    // With true (the default) each change record is delivered to the observers and to notify()
    // as soon as it is made; with false only the commit and rollback records are.
    void setIndividualNotify(bool on) { d_individualNotify = on; }
    bool isIndividualNotify() const { return d_individualNotify; }
    void addCallback(const Callback& callback) { d_callbacks.append(callback); }

    // Creates an object with a fresh OID (used up even if the unit is rolled back). Throws
    // ReservedName for a type of the reserved range. The ObjectCreated record is only broadcast
    // after the commit, never delivered individually.
    Obj createObject(quint32 type = 0, bool withUuid = false);
    // Creates an object that gets the given UUID.
    Obj createObject(const QUuid& uuid, quint32 type = 0);
    Obj getOrCreateObject(const QUuid& uuid, quint32 type = 0);

    // A handle; nothing checks that the object exists.
    Obj getObject(quint32 oid) { return Obj(oid, this); }
    // For an OID cell its object, for a UUID cell the object with that UUID, else null.
    Obj getObject(const Stream::DataCell& cell);
    // The object with the UUID (given in this unit or stored), else null.
    Obj getObject(const QUuid& uuid);

    // Buffered value (unless stored) or stored value; Null when absent or malformed.
    Stream::DataCell getField(quint32 oid, quint32 atom, bool stored = false) const;
    // Several attributes of one object at once: values[i] becomes getField(oid, atoms[i]) for each
    // of the count atoms. What is not buffered comes from one walk over the object's stored entries
    // (one cursor and one seek) instead of one lookup per attribute.
    void getFields(quint32 oid, const quint32* atoms, int count, Stream::DataCell* values) const;
    // Locks the object and buffers the value; Null removes the attribute at commit. Throws
    // RecordLocked or RecordDeleted "cannot write to deleted record".
    void setField(quint32 oid, quint32 atom, const Stream::DataCell& value);
    // Marks the object erased; its stored data goes at commit. Throws RecordLocked, or
    // RecordDeleted when it is erased already.
    void erase(quint32 oid);
    bool isErased(quint32 oid) const;

    // Slot 0 gives the last slot number handed out as an ID32 cell; other slots their value
    // (buffered first), Null when absent.
    Stream::DataCell getQueueValue(quint32 oid, quint32 slot) const;
    // Locks the object and buffers the slot's value (Null erases the slot at commit). The slot
    // must not be 0.
    void setQueueValue(quint32 oid, quint32 slot, const Stream::DataCell& value);
    // Hands out the next slot number (stored at once, never reused) and buffers the value.
    quint32 appendQueue(quint32 oid, const Stream::DataCell& value);

    Stream::DataCell getMapValue(quint32 oid, const QList<Stream::DataCell>& key) const;
    // Locks the object and buffers the entry (Null removes it at commit).
    void setMapValue(quint32 oid, const QList<Stream::DataCell>& key, const Stream::DataCell& value);

    // Queues a record and, with individual notification, delivers it now.
    void post(const UpdateInfo& info);

    // The attribute buffer in buffer order. An erased object shows as its entry (OID, 0)
    // holding the Null cell, the first of the object's entries.
    const Changes& getChanges() const { return d_changes; }
    // The change records queued in this unit, in the order they were posted (read-only). An
    // observer that changes objects while walking them must walk a copy: its changes append.
    const QList<UpdateInfo>& getRecords() const { return d_records; }
    // True when anything is buffered or a record is queued.
    bool isDirty() const;

    // Writes the unit (see the file comment). A read-only database rolls back instead. Does
    // nothing when nothing is buffered or queued, or while a commit or rollback runs.
    void commit();
    // Drops the unit: buffers, records, locks and erase marks. OIDs and slot numbers handed out
    // stay used.
    void rollback();

    // The map buffer's key of an object's map entry: the OID cell followed by the key cells,
    // each encoded with its header.
    static QByteArray mapKey(quint32 oid, const QList<Stream::DataCell>& key);

signals:
    void notify(Udb::UpdateInfo info);

private:
    void lock(quint32 oid);
    void checkWritable(quint32 oid, bool erasing);
    void deliver(const UpdateInfo& info);
    void forgetErased();
    void releaseLocks();
    void writeUnit();
    void eraseStored(quint32 oid, BtreeCursor& obj, BtreeCursor& que, BtreeCursor& map, BtreeCursor& oix);
    void updateIndices(quint32 oid, quint32 atom, BtreeCursor& obj, bool add);
    void updateIndex(quint32 index, const IndexMeta& meta, quint32 oid, const QList<Stream::DataCell>& values,
                     bool add);
    // Every read of a stored value: the value under key on the cursor's table, or in the table
    // that the database getter names (through a cursor of its own); Null when absent or damaged.
    static Stream::DataCell readStored(BtreeCursor& cur, const QByteArray& key);
    Stream::DataCell readStored(quint32 (Database::*table)(), const QByteArray& key) const;

    Database* const d_db; // not owned; outlives the transaction
    Changes d_changes;
    QMap<FieldKey, Stream::DataCell> d_queue; // (OID, slot) -> value
    QMap<QByteArray, Stream::DataCell> d_map; // mapKey -> value
    QMap<QUuid, quint32> d_uuids;             // UUIDs given in this unit -> OID
    QList<UpdateInfo> d_records;
    QList<Callback> d_callbacks;
    QSet<quint32> d_locked;  // OIDs this transaction holds in the database's lock table
    QSet<quint32> d_created; // OIDs created in this unit: the file holds nothing of them
    bool d_individualNotify = true;
    bool d_busy = false; // a commit or rollback is in progress
};

} // namespace Udb

#endif // UDB_TRANSACTION_H
