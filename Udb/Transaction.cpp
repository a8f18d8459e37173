/*
 * Collects the writes of one unit of work in memory and puts them into the B-tree store together
 * at commit. Field, queue and map writes first take the object's lock, then land in sorted
 * buffers, while reads ask the buffers before the file. Committing tells the observers, writes the
 * buffers in one store transaction, then releases the locks, empties the buffers and passes the
 * collected records to the database's receivers; rolling back only drops what was buffered. The
 * locks and the erased marks live in the database object, so the transactions of one database see
 * each other's. Queue numbers are the exception to the buffering: appending stores the raised
 * counter at once.
 */
#include "Transaction.h"
#include <QVarLengthArray>
#include <QtDebug>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Idx.h>
#include <Udb/IndexMeta.h>
#include <Udb/KeyCodec.h>
#include <Udb/StoreTxn.h>
using namespace Udb;
using namespace Stream;

namespace {

DataCell nullCell()
{
    DataCell c;
    c.setNull();
    return c;
}

// An Invalid cell is never written; it stands for "nothing", like Null.
DataCell normalized(const DataCell& v)
{
    return v.isValid() ? v : nullCell();
}

// Every key of the cursor's table that begins with prefix.
QList<QByteArray> keysWithPrefix(BtreeCursor& cur, const QByteArray& prefix)
{
    QList<QByteArray> keys;
    if (cur.moveTo(prefix, true)) {
        do
            keys.append(cur.readKey());
        while (cur.moveNext(prefix));
    }
    return keys;
}

// Looks each key up afresh, so it does not depend on where a removal leaves the cursor, and a key
// already gone is passed over. Callers complete the list first, so no walk runs over a table that
// is being changed.
void removeKeys(BtreeCursor& cur, const QList<QByteArray>& keys)
{
    for (const QByteArray& k : keys) {
        if (cur.moveTo(k)) cur.remove();
    }
}

} // namespace

Transaction::Transaction(Database* db, QObject* parent) : QObject(parent), d_db(db)
{
    Q_ASSERT_X(db != nullptr, "Transaction::Transaction", "db != 0");
}

Transaction::~Transaction()
{
    // Unfinished work is dropped, with the observers told as in any rollback. An exception leaving
    // a destructor would end the program, hence the catch-all.
    try {
        rollback();
    } catch (...) {
    }
}

bool Transaction::isDirty() const
{
    // The records count as well: an object created without type and UUID buffers no field and
    // shows only by its ObjectCreated record, which commit still has to deliver.
    return !d_changes.isEmpty() || !d_queue.isEmpty() || !d_map.isEmpty() || !d_records.isEmpty();
}

// Takes the exclusive lock of an object without waiting: a lock held by another transaction throws
// RecordLocked at once, and one already held by this transaction is left as it is. Locks stay
// until the unit is committed or rolled back.
void Transaction::lock(quint32 oid)
{
    auto it = d_db->d_locks.constFind(oid);
    if (it == d_db->d_locks.constEnd()) {
        d_db->d_locks.insert(oid, this);
        d_locked.insert(oid);
    } else if (it.value() != this)
        throw DatabaseException(DatabaseException::RecordLocked);
}

void Transaction::checkWritable(quint32 oid, bool erasing)
{
    d_db->checkOpen();
    // The lock comes before the erased test, so an object that another transaction is erasing
    // reports RecordLocked; RecordDeleted then means an erasure pending in this transaction.
    lock(oid);
    if (d_db->d_erased.contains(oid)) {
        if (erasing) throw DatabaseException(DatabaseException::RecordDeleted);
        throw DatabaseException(DatabaseException::RecordDeleted, "cannot write to deleted record");
    }
}

Obj Transaction::createObject(quint32 type, bool withUuid)
{
    d_db->checkOpen();
    const quint32 oid = quint32(d_db->getNextOid(true));
    // Until the unit ends, this mark lets field reads answer from the buffer alone. No lock is
    // taken here; the first write to the object through checkWritable does that.
    d_created.insert(oid);
    if (type != 0) {
        if (Obj::isReserved(type)) throw DatabaseException(DatabaseException::ReservedName);
        DataCell t;
        t.setAtom(type);
        d_changes.insert(FieldKey(oid, Obj::AttrObjType), t);
    }
    if (withUuid) {
        const QUuid uuid = QUuid::createUuid();
        DataCell u;
        u.setUuid(uuid);
        d_changes.insert(FieldKey(oid, Obj::AttrUuid), u);
        d_uuids.insert(uuid, oid);
    }
    // Appended directly and not through post, so observers do not hear of it at once even with
    // d_individualNotify set; the database's receivers get it at commit.
    d_records.append(UpdateInfo(UpdateInfo::ObjectCreated, oid, type));
    return Obj(oid, this);
}

Obj Transaction::createObject(const QUuid& uuid, quint32 type)
{
    // Passing false keeps a random UUID from being made beside the given one. Whether uuid already
    // names an object is not looked up here; getOrCreateObject does that first.
    Obj o = createObject(type, false);
    DataCell u;
    u.setUuid(uuid);
    d_changes.insert(FieldKey(o.getOid(), Obj::AttrUuid), u);
    d_uuids.insert(uuid, o.getOid());
    return o;
}

// The type matters only when the object is created; an object found under the UUID keeps the type
// it has.
Obj Transaction::getOrCreateObject(const QUuid& uuid, quint32 type)
{
    Obj o = getObject(uuid);
    if (o.isNull()) o = createObject(uuid, type);
    return o;
}

Obj Transaction::getObject(const DataCell& cell)
{
    // The OID is cut to 32 bits, so 4,294,967,297 would arrive as 1. Callers with cells from
    // outside check the range first, as readObjectRefs does.
    if (cell.getType() == DataCell::TypeOid) return getObject(quint32(cell.getOid()));
    if (cell.getType() == DataCell::TypeUuid) return getObject(cell.getUuid());
    return Obj();
}

Obj Transaction::getObject(const QUuid& uuid)
{
    // UUIDs given in this unit are not in the file before commit, so they are looked up here
    // first. Otherwise the object table's reverse entry, from UUID cell to OID cell, gives the
    // object. Pending erasures are not considered: such an object is still found.
    auto it = d_uuids.constFind(uuid);
    if (it != d_uuids.constEnd()) return Obj(it.value(), this);
    DataCell u;
    u.setUuid(uuid);
    const DataCell v = readStored(&Database::getObjTable, u.writeCell());
    if (v.getType() != DataCell::TypeOid || v.getOid() == 0) return Obj();
    return Obj(quint32(v.getOid()), this);
}

// With stored set, the buffer is bypassed and the committed value is read, which lets a PreCommit
// observer compare old and new. Without it, a buffered Null is an answer too: it hides the stored
// value that commit will remove.
DataCell Transaction::getField(quint32 oid, quint32 atom, bool stored) const
{
    if (!stored) {
        auto it = d_changes.constFind(FieldKey(oid, atom));
        if (it != d_changes.constEnd()) return it.value();
    }
    if (!stored && d_created.contains(oid)) return nullCell(); // a fresh OID: nothing of it is stored
    return readStored(&Database::getObjTable, KeyCodec::field(oid, atom));
}

// Gives for each atom what getField gives with stored false, but reads the file in a single pass
// over the object's entries. The array values must have room for count cells; those found neither
// in the buffer nor in the file end up Null.
void Transaction::getFields(quint32 oid, const quint32* atoms, int count, DataCell* values) const
{
    QVarLengthArray<bool, 16> stored(count); // values[i] is still to be read from the file
    int left = 0;
    for (int i = 0; i < count; i++) {
        auto it = d_changes.constFind(FieldKey(oid, atoms[i]));
        stored[i] = it == d_changes.constEnd();
        if (stored[i]) {
            values[i] = nullCell();
            left++;
        } else
            values[i] = it.value();
    }
    if (left == 0 || d_created.contains(oid)) return; // a fresh OID: nothing of it is stored
    d_db->checkOpen();
    BtreeCursor cur;
    cur.open(d_db->getStore(), d_db->getObjTable(), false);
    const QByteArray prefix = KeyCodec::oid(oid);
    if (!cur.moveTo(prefix, true)) return;
    // The object's entries: the UUID under the OID cell alone, then OID cell ‖ Atom cell in atom order.
    QByteArrayView key = cur.keyView();
    QByteArrayView value = cur.valueView();
    do {
        quint32 atom = 0;
        bool known = key.size() == prefix.size(); // the UUID entry, atom 0
        if (!known && key.size() == prefix.size() + 5 && quint8(key[prefix.size()]) == KeyCodec::SymAtom) {
            // The atom's four bytes follow the symbol byte, highest first: 00 00 01 02 gives 258.
            const uchar* p = reinterpret_cast<const uchar*>(key.data()) + prefix.size() + 1;
            atom = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
            known = true;
        }
        // In a do-while loop, continue goes on to the condition, so the cursor still advances past
        // a key of another shape.
        if (!known) continue;
        // No break on a match: an atom asked for twice is filled in both places. Since left counts
        // places and not atoms, the walk stops once the last one is filled.
        for (int i = 0; i < count; i++) {
            if (!stored[i] || atoms[i] != atom) continue;
            // fromRawData wraps the bytes without copying them, so the decoding has to happen
            // before nextInPrefix moves the views on.
            values[i] = KeyCodec::decode(QByteArray::fromRawData(value.data(), value.size()));
            stored[i] = false;
            left--;
        }
    } while (left > 0 && cur.nextInPrefix(prefix, key, value));
}

// A later value for the same field replaces the earlier one, and Null means that commit removes
// the entry. No record is made here; that is left to post.
void Transaction::setField(quint32 oid, quint32 atom, const DataCell& value)
{
    checkWritable(oid, false);
    d_changes.insert(FieldKey(oid, atom), normalized(value));
}

void Transaction::erase(quint32 oid)
{
    checkWritable(oid, true);
    d_db->d_erased.insert(oid);
    // This Null change makes writeUnit meet the object even when nothing else of it was changed,
    // and the erased mark then tells it to remove everything stored. Until commit the object's
    // other fields can still be read.
    d_changes.insert(FieldKey(oid, Obj::AttrUuid), nullCell());
}

bool Transaction::isErased(quint32 oid) const
{
    // The set belongs to the database, so an erasure pending in another transaction counts too.
    return d_db->d_erased.contains(oid);
}

DataCell Transaction::getQueueValue(quint32 oid, quint32 slot) const
{
    // Slot 0 is the counter of the queue. It is not buffered, since setQueueValue refuses it, and
    // so is read straight from the file.
    if (slot != 0) {
        auto it = d_queue.constFind(FieldKey(oid, slot));
        if (it != d_queue.constEnd()) return it.value();
    }
    return readStored(&Database::getQueTable, KeyCodec::slot(oid, slot));
}

void Transaction::setQueueValue(quint32 oid, quint32 slot, const DataCell& value)
{
    Q_ASSERT_X(slot != 0, "Transaction::setQueueValue", "slot != 0");
    if (slot == 0) throw DatabaseException(DatabaseException::AccessRecord, "Qit::checkNull");
    checkWritable(oid, false);
    d_queue.insert(FieldKey(oid, slot), normalized(value));
}

// Takes the next number from the stored counter and stores the raised counter in a store
// transaction of its own, while the value waits in the buffer for commit. With the counter at 7
// the new slot is 8; a rollback drops the value but leaves the counter at 8, so the next append
// gets 9 and the queue has a gap.
quint32 Transaction::appendQueue(quint32 oid, const DataCell& value)
{
    checkWritable(oid, false);
    quint32 slot = getQueueValue(oid, 0).getId32();
    // Slots buffered in this unit count too (they exceed the stored number only in a read-only
    // database, where the number cannot be stored).
    auto it = d_queue.lowerBound(FieldKey(oid + 1, 0));
    // The entry before the first key of a greater OID is this queue's highest buffered slot, if it
    // has one. With (5,3), (5,9) and (6,1) buffered and oid 5, the search stops at (6,1) and one
    // step back gives slot 9.
    if (it != d_queue.constBegin()) {
        --it;
        if (it.key().first == oid && it.key().second > slot) slot = it.key().second;
    }
    // One more would wrap to 0, the counter's own number.
    if (slot == 0xFFFFFFFFu) throw DatabaseException(DatabaseException::AccessRecord, "Qit::checkNull");
    slot++;
    if (!d_db->isReadOnly()) {
        BtreeStore* store = d_db->getStore();
        const quint32 table = d_db->getQueTable();
        StoreTxn txn(store);
        {
            // The inner block closes the cursor before the store transaction commits.
            BtreeCursor cur;
            cur.open(store, table, true);
            cur.insert(KeyCodec::oid(oid), KeyCodec::id32(slot));
        }
        txn.commit();
    }
    // Reached only when storing the counter did not throw, so a failed append leaves the buffer as
    // it was.
    d_queue.insert(FieldKey(oid, slot), normalized(value));
    return slot;
}

QByteArray Transaction::mapKey(quint32 oid, const QList<DataCell>& key)
{
    // The owner's OID cell comes first, so all map entries of an object share one prefix, by which
    // eraseStored finds them. Cells left out below leave no trace: a list with an invalid cell
    // names the same entry as the list without it.
    QByteArray out = KeyCodec::oid(oid);
    for (const DataCell& c : key) {
        if (!c.isValid()) continue; // nothing to encode, as a stream writer leaves it out
        try {
            out.append(c.writeCell());
        } catch (const std::exception&) {
            // structural cells have no encoding of their own; they cannot be part of a key
        }
    }
    return out;
}

DataCell Transaction::getMapValue(quint32 oid, const QList<DataCell>& key) const
{
    // Buffer and file use the same encoded key, so one encoding serves both lookups.
    const QByteArray k = mapKey(oid, key);
    auto it = d_map.constFind(k);
    if (it != d_map.constEnd()) return it.value();
    return readStored(&Database::getMapTable, k);
}

void Transaction::setMapValue(quint32 oid, const QList<DataCell>& key, const DataCell& value)
{
    checkWritable(oid, false);
    d_map.insert(mapKey(oid, key), normalized(value));
}

void Transaction::post(const UpdateInfo& info)
{
    // The record is kept for commit even when it is delivered at once: the immediate delivery
    // reaches this transaction's observers, the later one the database's receivers. A rollback
    // discards the kept records.
    d_records.append(info);
    if (d_individualNotify) deliver(info);
}

void Transaction::deliver(const UpdateInfo& info)
{
    // The loop runs over a copy, so a callback may add or remove callbacks; the change shows from
    // the next delivery on. Failures are caught for each callback separately, so one of them
    // neither keeps the record from the others nor stops a commit halfway.
    const QList<Callback> callbacks = d_callbacks;
    for (const Callback& cb : callbacks) {
        try {
            cb(this, info);
        } catch (const std::exception& e) {
            qWarning() << "Transaction: observer failed on record" << info.d_kind << e.what();
        } catch (...) {
            qWarning() << "Transaction: observer failed on record" << info.d_kind;
        }
    }
    try {
        emit notify(info);
    } catch (const std::exception& e) {
        qWarning() << "Transaction: receiver failed on record" << info.d_kind << e.what();
    } catch (...) {
        qWarning() << "Transaction: receiver failed on record" << info.d_kind;
    }
}

// Has to run before releaseLocks, which empties the set of OIDs walked here.
void Transaction::forgetErased()
{
    // An object is erased only by the transaction that holds its lock.
    for (quint32 oid : std::as_const(d_locked))
        d_db->d_erased.remove(oid);
}

void Transaction::releaseLocks()
{
    for (quint32 oid : std::as_const(d_locked)) {
        auto it = d_db->d_locks.find(oid);
        if (it != d_db->d_locks.end() && it.value() == this) d_db->d_locks.erase(it);
    }
    d_locked.clear();
}

void Transaction::commit()
{
    // The busy flag turns a commit or rollback called by an observer during delivery into a no-op.
    if (d_busy || !isDirty()) return;
    d_db->checkOpen();
    if (d_db->isReadOnly()) {
        rollback();
        return;
    }
    d_busy = true;
    // Receivers see the stored (old) and the buffered (new) values; whatever they change here
    // belongs to this commit, because the buffers are walked only afterwards.
    deliver(UpdateInfo(UpdateInfo::PreCommit));
    // When writing fails, the buffers, locks and erased marks all stay, so the caller can commit
    // again or roll back.
    try {
        writeUnit();
    } catch (...) {
        d_busy = false;
        throw;
    }
    // The file holds the unit now; only bookkeeping and notification are left.
    forgetErased();
    releaseLocks();
    // Emptied before anyone is notified, so receivers read the committed values from the file, and
    // whatever they write belongs to the next unit.
    d_changes.clear();
    d_queue.clear();
    d_map.clear();
    d_uuids.clear();
    d_created.clear();
    QList<UpdateInfo> records;
    // Swapped out so that a record posted by a receiver starts the next unit's list and does not
    // change the one being walked.
    records.swap(d_records);
    for (const UpdateInfo& info : std::as_const(records)) {
        try {
            emit d_db->notify(info);
        } catch (const std::exception& e) {
            qWarning() << "Transaction: database receiver failed on record" << info.d_kind << e.what();
        } catch (...) {
            qWarning() << "Transaction: database receiver failed on record" << info.d_kind;
        }
    }
    deliver(UpdateInfo(UpdateInfo::Commit));
    d_busy = false;
}

DataCell Transaction::readStored(BtreeCursor& cur, const QByteArray& key)
{
    // A missing key reads as Null. That matches writing, where a Null removes the entry and is not
    // stored.
    if (!cur.moveTo(key)) return nullCell();
    return KeyCodec::decode(cur.readValue());
}

DataCell Transaction::readStored(quint32 (Database::*table)(), const QByteArray& key) const
{
    // The table comes as a getter so that it is asked for only after the database has proved to be
    // open.
    d_db->checkOpen();
    BtreeCursor cur;
    cur.open(d_db->getStore(), (d_db->*table)(), false);
    return readStored(cur, key);
}

void Transaction::updateIndex(quint32 index, const IndexMeta& meta, quint32 oid, const QList<DataCell>& values,
                              bool add)
{
    bool any = false;
    for (const DataCell& v : values) {
        if (!v.isNull()) {
            any = true;
            break;
        }
    }
    // An object whose indexed attributes are all Null has no entry in the index, so there is
    // nothing to add or remove.
    if (!any) return;
    QByteArray key;
    for (int i = 0; i < meta.d_items.size(); i++)
        Idx::addElement(key, meta.d_items[i], values[i]);
    // A Value index ends its keys with the OID, so objects with equal values get separate entries.
    // A Unique index has one entry per combination of values; on removal its value is compared
    // first, so that an entry naming another object stays.
    if (meta.d_kind == IndexMeta::Value) KeyCodec::appendOid(key, oid);
    const QByteArray oidCell = KeyCodec::oid(oid);
    BtreeCursor cur;
    cur.open(d_db->getStore(), index, true);
    if (add)
        cur.insert(key, oidCell);
    else if (cur.moveTo(key) && (meta.d_kind == IndexMeta::Value || cur.readValue() == oidCell))
        cur.remove();
}

// Called on both sides of a field change: with add false to remove the entry built from stored
// values, with add true to insert the one built from buffered values where there are such. Take an
// index over atoms 10 and 20 going from (1,2) to (3,4): the pass for 10 removes (1,2) and inserts
// (3,4); the pass for 20 finds no (3,2) to remove and inserts (3,4) again.
void Transaction::updateIndices(quint32 oid, quint32 atom, BtreeCursor& obj, bool add)
{
    const QList<quint32> indices = d_db->getIndexes(atom);
    for (quint32 index : indices) {
        IndexMeta meta;
        if (!d_db->getIndexMeta(index, meta)) continue;
        if (meta.d_kind != IndexMeta::Value && meta.d_kind != IndexMeta::Unique) continue;
        QList<DataCell> values;
        for (const IndexMeta::Item& item : std::as_const(meta.d_items)) {
            if (add) {
                auto it = d_changes.constFind(FieldKey(oid, item.d_atom));
                if (it != d_changes.constEnd()) {
                    values.append(it.value());
                    continue;
                }
            }
            values.append(readStored(obj, KeyCodec::field(oid, item.d_atom)));
        }
        updateIndex(index, meta, oid, values, add);
    }
}

// Removes everything the file holds of an object. The attributes are read before any removal,
// because the index keys can only be built from their stored values; buffered changes play no
// part, as they never reached an index.
void Transaction::eraseStored(quint32 oid, BtreeCursor& obj, BtreeCursor& que, BtreeCursor& map, BtreeCursor& oix)
{
    const QByteArray prefix = KeyCodec::oid(oid);
    QList<QByteArray> keys;
    QMap<quint32, DataCell> values; // the stored attributes
    QByteArray uuid;
    if (obj.moveTo(prefix, true)) {
        do {
            const QByteArray k = obj.readKey();
            keys.append(k);
            quint32 atom = 0;
            // The entry under the OID cell alone holds the encoded UUID, which is itself the key
            // of the reverse entry removed below.
            if (k.size() == prefix.size())
                uuid = obj.readValue();
            else if (k.size() == prefix.size() + 5 && KeyCodec::readAtom(k, prefix.size(), atom))
                values.insert(atom, KeyCodec::decode(obj.readValue()));
        } while (obj.moveNext(prefix));
    }
    // Each index loses the object's entry once, however many of its attributes it covers.
    QSet<quint32> indices;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        for (quint32 index : d_db->getIndexes(it.key()))
            indices.insert(index);
    }
    for (quint32 index : std::as_const(indices)) {
        IndexMeta meta;
        if (!d_db->getIndexMeta(index, meta)) continue;
        if (meta.d_kind != IndexMeta::Value && meta.d_kind != IndexMeta::Unique) continue;
        QList<DataCell> vals;
        for (const IndexMeta::Item& item : std::as_const(meta.d_items))
            vals.append(values.value(item.d_atom, nullCell()));
        updateIndex(index, meta, oid, vals, false);
    }
    // The reverse UUID entry goes only when it still names this object.
    if (!uuid.isEmpty() && obj.moveTo(uuid) && obj.readValue() == prefix) obj.remove();
    removeKeys(obj, keys);
    removeKeys(que, keysWithPrefix(que, prefix));
    removeKeys(map, keysWithPrefix(map, prefix));
    removeKeys(oix, keysWithPrefix(oix, prefix));
}

// Writes the buffers within one store transaction, so an exception on the way undoes the whole
// unit in the file. The changes go first because their walk finds the erased objects, whose map
// and queue entries the later loops must skip.
void Transaction::writeUnit()
{
    BtreeStore* store = d_db->getStore();
    // The system tables exist before the unit's store transaction begins.
    const quint32 objTable = d_db->getObjTable();
    const quint32 queTable = d_db->getQueTable();
    const quint32 mapTable = d_db->getMapTable();
    const quint32 oixTable = d_db->getOixTable();
    StoreTxn txn(store);
    {
        BtreeCursor obj, que, map, oix;
        obj.open(store, objTable, true);
        // The other tables are written only by erasures and by buffered slots and map entries.
        bool anyErased = false;
        // Each erasure has buffered a change under AttrUuid, so only those keys need a look; the
        // erased mark tells an erasure from a newly given UUID. eraseStored needs all four cursors
        // open.
        for (auto it = d_changes.constBegin(); it != d_changes.constEnd() && !anyErased; ++it)
            anyErased = it.key().second == Obj::AttrUuid && d_db->d_erased.contains(it.key().first);
        if (anyErased || !d_queue.isEmpty()) que.open(store, queTable, true);
        if (anyErased || !d_map.isEmpty()) map.open(store, mapTable, true);
        if (anyErased) oix.open(store, oixTable, true);

        QSet<quint32> erased;  // objects erased by this unit
        QByteArray key, bytes; // one entry's key and value, their buffers reused for the next
        quint32 cur = 0;
        bool curErased = false;
        for (auto it = d_changes.constBegin(); it != d_changes.constEnd(); ++it) {
            const quint32 oid = it.key().first;
            const quint32 atom = it.key().second;
            // The buffer is sorted by OID, so an object's changes are adjacent and its stored
            // entries are erased once, at the first of them. The second test covers a first OID
            // equal to the initial value of cur.
            if (oid != cur || it == d_changes.constBegin()) {
                cur = oid;
                curErased = d_db->d_erased.contains(oid);
                if (curErased) {
                    eraseStored(oid, obj, que, map, oix);
                    erased.insert(oid);
                }
            }
            if (curErased) continue;
            const DataCell& value = it.value();
            if (atom != Obj::AttrUuid) {
                const bool indexed = !d_db->getIndexes(atom).isEmpty();
                // Must precede the write below: the old index key is built from the stored field,
                // which is then gone.
                if (indexed) updateIndices(oid, atom, obj, false);
                key.truncate(0);
                KeyCodec::appendOid(key, oid);
                KeyCodec::appendAtom(key, atom); // as KeyCodec::field for an atom that is not 0
                if (value.isNull()) {
                    if (obj.moveTo(key)) obj.remove();
                } else {
                    bytes.truncate(0);
                    value.appendCell(bytes);
                    obj.insert(key, bytes);
                }
                if (indexed) updateIndices(oid, atom, obj, true);
            } else if (value.getType() == DataCell::TypeUuid) {
                const QByteArray oidKey = KeyCodec::oid(oid);
                // When an object gets another UUID, the reverse entry of the old one goes first,
                // or the old UUID would still lead to the object. The old value is copied out
                // because the same cursor then moves to it.
                if (obj.moveTo(oidKey)) {
                    const QByteArray old = obj.readValue();
                    if (!old.isEmpty() && obj.moveTo(old) && obj.readValue() == oidKey) obj.remove();
                }
                const QByteArray uuidKey = value.writeCell();
                obj.insert(oidKey, uuidKey);
                obj.insert(uuidKey, oidKey);
            }
        }
        for (auto it = d_map.constBegin(); it != d_map.constEnd(); ++it) {
            quint64 oid = 0;
            // The buffered key starts with its owner's OID cell. Entries of an erased object are
            // skipped, or they would reappear after eraseStored removed them.
            KeyCodec::readOid(it.key(), 0, oid);
            if (erased.contains(quint32(oid))) continue;
            if (it.value().isNull()) {
                if (map.moveTo(it.key())) map.remove();
            } else
                map.insert(it.key(), it.value().writeCell(false, true));
        }
        for (auto it = d_queue.constBegin(); it != d_queue.constEnd(); ++it) {
            if (erased.contains(it.key().first)) continue;
            const QByteArray key = KeyCodec::slot(it.key().first, it.key().second);
            if (it.value().isNull()) {
                // Only the slot's entry goes; the counter stays, so the number is not handed out
                // again.
                if (que.moveTo(key)) que.remove();
            } else
                que.insert(key, it.value().writeCell(false, true));
        }
    } // the cursors close before the store transaction ends
    txn.commit();
}

// The buffered changes have not reached the file, so dropping the buffers is enough; queue
// counters already raised stay raised. PreRollback is delivered while the buffers are still full,
// and what its receivers write is dropped with them. Rollback follows once they are empty.
void Transaction::rollback()
{
    if (d_busy || !isDirty()) return;
    d_busy = true;
    deliver(UpdateInfo(UpdateInfo::PreRollback));
    forgetErased();
    releaseLocks();
    d_changes.clear();
    d_queue.clear();
    d_map.clear();
    d_uuids.clear();
    d_created.clear();
    d_records.clear();
    deliver(UpdateInfo(UpdateInfo::Rollback));
    d_busy = false;
}
