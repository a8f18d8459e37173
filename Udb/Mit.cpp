#include "Mit.h"
#include <Udb/BtreeCursor.h>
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
    BtreeCursor cur;
    cur.open(db->getStore(), db->getMapTable(), false);
    if (cur.moveTo(d_prefix, true)) {
        d_curKey = cur.readKey();
        d_curValue = cur.readValue();
        return true;
    }
    d_curKey.clear();
    d_curValue.clear();
    return false;
}

bool Mit::next()
{
    checkNull();
    if (d_curKey.isEmpty()) return false;
    Database* db = d_txn->getDb();
    BtreeCursor cur;
    cur.open(db->getStore(), db->getMapTable(), false);
    if (cur.moveTo(d_curKey)) cur.moveNext();
    if (cur.isValid() && cur.readKey().startsWith(d_prefix)) {
        d_curKey = cur.readKey();
        d_curValue = cur.readValue();
        return true;
    }
    d_curKey.clear();
    d_curValue.clear();
    return false;
}

QList<DataCell> Mit::getKey() const
{
    checkNull();
    QList<DataCell> key;
    if (d_curKey.isEmpty()) return key;
    quint64 oid = 0;
    const int n = KeyCodec::readOid(d_curKey, 0, oid);
    if (n == 0 || oid != d_oid) return key;
    KeyCodec::decodeList(d_curKey, n, key);
    return key;
}

DataCell Mit::getValue() const
{
    checkNull();
    return KeyCodec::decode(d_curKey.isEmpty() ? QByteArray() : d_curValue);
}
