/*
 * Walks one object's map entries by repeated moves of d_walk, each bounded by the encoded prefix
 * that seek() stored. seek() has to come first, and next() continues from the key of the current
 * entry.
 */
#include "Mit.h"
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/KeyCodec.h>
#include <Udb/Transaction.h>
using namespace Udb;
using namespace Stream;

void Mit::checkNull() const
{
    if (d_oid == 0 || d_txn == nullptr) throw DatabaseException(DatabaseException::AccessRecord, "Mit::checkNull");
}

bool Mit::seek(const QList<DataCell>& prefix)
{
    checkNull();
    d_prefix = Transaction::mapKey(d_oid, prefix);
    Database* db = d_txn->getDb();
    return d_walk.move(db->getStore(), db->getMapTable(), PrefixWalk::AtOrAfter, d_prefix, d_prefix);
}

bool Mit::next()
{
    checkNull();
    if (!d_walk.isOnEntry()) return false;
    Database* db = d_txn->getDb();
    const QByteArray from = d_walk.getKey();
    return d_walk.move(db->getStore(), db->getMapTable(), PrefixWalk::After, from, d_prefix);
}

QList<DataCell> Mit::getKey() const
{
    checkNull();
    QList<DataCell> key;
    if (!d_walk.isOnEntry()) return key;
    quint64 oid = 0;
    const int n = KeyCodec::readOid(d_walk.getKey(), 0, oid);
    if (n == 0 || oid != d_oid) return key;
    // n is the length of the OID cell, so decoding starts at the first cell of the caller's key. A
    // malformed rest leaves key empty.
    KeyCodec::decodeList(d_walk.getKey(), n, key);
    return key;
}

DataCell Mit::getValue() const
{
    checkNull();
    return KeyCodec::decode(d_walk.isOnEntry() ? d_walk.getValue() : QByteArray());
}
