#include "Extent.h"
#include <Udb/BtreeCursor.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/KeyCodec.h>
#include <Udb/Transaction.h>
using namespace Udb;

namespace {

// From the cursor's entry on, the first key that begins with an OID cell; its OID or 0.
quint32 findObject(BtreeCursor& cur)
{
    while (cur.isValid()) {
        quint64 oid = 0;
        if (KeyCodec::readOid(cur.readKey(), 0, oid) > 0 && oid != 0) return quint32(oid);
        cur.moveNext();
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
    cur.moveTo(KeyCodec::oid(oid) + char(0xFF), false);
    d_oid = findObject(cur);
    return d_oid != 0;
}
