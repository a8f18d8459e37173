#include "Qit.h"
#include <Udb/BtreeCursor.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/KeyCodec.h>
#include <Udb/Transaction.h>
using namespace Udb;
using namespace Stream;

namespace {

// The slot number of the cursor's entry when it is a slot of the queue whose counter key is
// prefix, else 0.
quint32 slotAt(const BtreeCursor& cur, const QByteArray& prefix)
{
    if (!cur.isValid()) return 0;
    const QByteArray key = cur.readKey();
    if (key.size() <= prefix.size() || !key.startsWith(prefix)) return 0;
    quint32 slot = 0;
    if (KeyCodec::readId32(key, prefix.size(), slot) != key.size() - prefix.size()) return 0;
    return slot;
}

} // namespace

void Qit::checkNull() const
{
    if (d_oid == 0 || d_txn == nullptr) throw DatabaseException(DatabaseException::AccessRecord, "Qit::checkNull");
}

DataCell Qit::getValue() const
{
    checkNull();
    if (d_slot == 0) {
        DataCell v;
        v.setNull();
        return v;
    }
    return d_txn->getQueueValue(d_oid, d_slot);
}

void Qit::setValue(const DataCell& value)
{
    checkNull();
    if (d_slot == 0) throw DatabaseException(DatabaseException::AccessRecord, "Qit::checkNull");
    d_txn->setQueueValue(d_oid, d_slot, value);
    const bool erased = value.isNull() || !value.isValid();
    d_txn->post(UpdateInfo(erased ? UpdateInfo::QueueSlotErased : UpdateInfo::QueueSlotChanged, d_slot, d_oid));
}

void Qit::erase()
{
    DataCell v;
    v.setNull();
    setValue(v);
}

bool Qit::first()
{
    checkNull();
    Database* db = d_txn->getDb();
    BtreeCursor cur;
    cur.open(db->getStore(), db->getQueTable(), false);
    const QByteArray prefix = KeyCodec::oid(d_oid);
    // The counter entry sorts first; the first slot follows it.
    if (cur.moveTo(prefix)) cur.moveNext();
    const quint32 slot = slotAt(cur, prefix);
    if (slot == 0) return false;
    d_slot = slot;
    return true;
}

bool Qit::last()
{
    checkNull();
    const quint32 n = d_txn->getQueueValue(d_oid, 0).getId32();
    if (n == 0) return false;
    Database* db = d_txn->getDb();
    BtreeCursor cur;
    cur.open(db->getStore(), db->getQueTable(), false);
    const QByteArray prefix = KeyCodec::oid(d_oid);
    if (!cur.moveTo(KeyCodec::slot(d_oid, n), true)) {
        if (cur.isValid())
            cur.movePrev();
        else
            cur.moveLast();
    }
    const quint32 slot = slotAt(cur, prefix);
    if (slot == 0) return false;
    d_slot = slot;
    return true;
}

bool Qit::next()
{
    checkNull();
    if (d_slot == 0) return first();
    Database* db = d_txn->getDb();
    BtreeCursor cur;
    cur.open(db->getStore(), db->getQueTable(), false);
    const QByteArray prefix = KeyCodec::oid(d_oid);
    // A slot that is not stored (not yet committed, or removed) leaves the cursor on the entry
    // after it already.
    if (cur.moveTo(KeyCodec::slot(d_oid, d_slot))) cur.moveNext();
    const quint32 slot = slotAt(cur, prefix);
    if (slot == 0) return false;
    d_slot = slot;
    return true;
}

bool Qit::prev()
{
    checkNull();
    if (d_slot == 0) return last();
    Database* db = d_txn->getDb();
    BtreeCursor cur;
    cur.open(db->getStore(), db->getQueTable(), false);
    const QByteArray prefix = KeyCodec::oid(d_oid);
    if (cur.moveTo(KeyCodec::slot(d_oid, d_slot)) || cur.isValid())
        cur.movePrev();
    else
        cur.moveLast();
    const quint32 slot = slotAt(cur, prefix);
    if (slot == 0) return false;
    d_slot = slot;
    return true;
}
