#include "Extent.h"
#include <Udb/BtreeCursor.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/KeyCodec.h>
#include <Udb/Transaction.h>
using namespace Udb;

namespace {

// From the cursor's entry on, the first key that begins with the cell of an object's OID (1 to
// 2^32-1) whose canonical form sorts behind `after` (any, when `after` is empty); its OID or 0.
// Comparing canonical cells rather than trusting the seek keeps a walk going forward on a file
// whose key order is damaged: a seek there can land on the keys of the object it started from.
quint32 findObject(BtreeCursor& cur, const QByteArray& after = QByteArray())
{
    for (; cur.isValid(); cur.moveNext()) {
        quint64 oid = 0;
        if (KeyCodec::readOid(cur.readKey(), 0, oid) == 0 || oid == 0 || oid > 0xFFFFFFFFull) continue;
        if (!after.isEmpty() && KeyCodec::oid(oid) <= after) continue;
        return quint32(oid);
    }
    return 0;
}

} // namespace

void Extent::checkNull() const
{
    if (d_txn == nullptr) throw DatabaseException(DatabaseException::AccessRecord, "Extent::checkNull");
}

bool Extent::first()
{
    checkNull();
    Database* db = d_txn->getDb();
    BtreeCursor cur;
    cur.open(db->getStore(), db->getObjTable(), false);
    // Skips the OID counter under the Null key and the UUID entries, which sort before objects.
    cur.moveTo(QByteArray(1, char(KeyCodec::SymOid)), true);
    d_oid = findObject(cur);
    return d_oid != 0;
}

bool Extent::next()
{
    checkNull();
    if (d_oid == 0) return false;
    Database* db = d_txn->getDb();
    BtreeCursor cur;
    cur.open(db->getStore(), db->getObjTable(), false);
    if (!cur.moveTo(KeyCodec::oid(d_oid), true)) {
        d_oid = 0;
        return false;
    }
    return seekBehind(cur, d_oid);
}

bool Extent::seekAfter(quint32 oid)
{
    checkNull();
    Database* db = d_txn->getDb();
    BtreeCursor cur;
    cur.open(db->getStore(), db->getObjTable(), false);
    return seekBehind(cur, oid);
}

bool Extent::seekBehind(BtreeCursor& cur, quint32 oid)
{
    // Every key of an object is the OID cell alone or followed by an Atom cell (symbol 20), so
    // the OID cell followed by 0xFF lies behind all of them and before the next object.
    // Keys whose OID cell does not sort behind that of `oid` are stepped over, so each move lands
    // on an OID of greater cell than the last and a walk ends after at most one move per object.
    const QByteArray cell = KeyCodec::oid(oid);
    cur.moveTo(cell + char(0xFF), false);
    d_oid = findObject(cur, cell);
    return d_oid != 0;
}
