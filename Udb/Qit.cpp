#include "Qit.h"
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/KeyCodec.h>
#include <Udb/PrefixWalk.h>
#include <Udb/Transaction.h>
using namespace Udb;
using namespace Stream;

namespace {

// The slot number of the walk's entry when it is a slot of the queue whose counter key is
// prefix (the walk stays within it), else 0: the counter entry itself and malformed keys give 0.
quint32 slotOf(const PrefixWalk& walk, const QByteArray& prefix)
{
    if (!walk.isOnEntry()) return 0;
    const QByteArray& key = walk.getKey();
    if (key.size() <= prefix.size()) return 0;
    quint32 slot = 0;
    if (KeyCodec::readId32(key, prefix.size(), slot) != key.size() - prefix.size()) return 0;
    return slot;
}

} // namespace

bool Qit::step(int how, const QByteArray& key)
{
    Database* db = d_txn->getDb();
    const QByteArray prefix = KeyCodec::oid(d_oid);
    PrefixWalk walk;
    walk.move(db->getStore(), db->getQueTable(), PrefixWalk::Move(how), key, prefix);
    const quint32 slot = slotOf(walk, prefix);
    if (slot == 0) return false;
    d_slot = slot;
    return true;
}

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
    // The counter entry (the OID cell alone) sorts first; the first slot follows it.
    return step(PrefixWalk::After, KeyCodec::oid(d_oid));
}

bool Qit::last()
{
    checkNull();
    const quint32 n = d_txn->getQueueValue(d_oid, 0).getId32();
    if (n == 0) return false;
    return step(PrefixWalk::AtOrBefore, KeyCodec::slot(d_oid, n));
}

bool Qit::next()
{
    checkNull();
    if (d_slot == 0) return first();
    // A slot that is not stored (not yet committed, or removed) has its successor all the same.
    return step(PrefixWalk::After, KeyCodec::slot(d_oid, d_slot));
}

bool Qit::prev()
{
    checkNull();
    if (d_slot == 0) return last();
    return step(PrefixWalk::Before, KeyCodec::slot(d_oid, d_slot));
}
