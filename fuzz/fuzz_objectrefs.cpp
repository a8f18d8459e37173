// Fuzz harness: object references from mime data ("application/udb/object-refs"), read against a
// small database of this process. Properties:
// - reading never faults and yields only objects that exist;
// - the objects read, written again with writeObjectRefs, read back as the same list;
// - data that yields objects is recognised as local by isLocalObjectRefs.
#include "FuzzSupport.h"
#include <QMimeData>
#include <QTemporaryDir>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Obj.h>
#include <Udb/Transaction.h>

namespace {

const char* const s_name = "objectrefs";
const char* const s_mime = "application/udb/object-refs";

Udb::Database* s_db = nullptr;     // owned for the process
Udb::Transaction* s_txn = nullptr; // owned for the process
QByteArray s_uuid;                 // the database's UUID in its 16-byte form

// A database of seven objects, one of them erased and one erased in the pending transaction, so
// that references name existing, erased and never created objects.
void makeDatabase()
{
    static QTemporaryDir* dir = new QTemporaryDir();
    s_db = new Udb::Database();
    s_db->open(dir->path() + QStringLiteral("/refs.kwdb"));
    s_uuid = s_db->getDbUuid(true).toRfc4122();
    s_txn = new Udb::Transaction(s_db);
    QList<Udb::Obj> objs;
    for (int i = 0; i < 7; i++)
        objs << s_txn->createObject(131073 + quint32(i % 2), i == 0);
    objs[2].aggregateTo(objs[1]);
    s_txn->commit();
    objs[3].erase();
    s_txn->commit();
    objs[4].erase(); // erased in the transaction the harness reads with, never committed
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::initApplication();
    makeDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = Fuzz::bytesOf(data, size);
    bytes.replace(Fuzz::seedDbUuidBytes(), s_uuid);
    QMimeData mime;
    mime.setData(QString::fromLatin1(s_mime), bytes);

    QList<Udb::Obj> refs;
    bool local = false;
    try {
        refs = Udb::Obj::readObjectRefs(&mime, s_txn);
        local = Udb::Obj::isLocalObjectRefs(&mime, s_txn);
    } catch (const Udb::DatabaseException& e) {
        Fuzz::fail(
            s_name,
            QStringLiteral("reading references throws DatabaseException %1: %2").arg(e.getCode()).arg(e.getMsg()));
    }
    if (refs.isEmpty()) return 0;
    Fuzz::check(local, s_name, "references that yield objects are local");
    for (const Udb::Obj& o : refs)
        Fuzz::check(!o.isNull(true, true) && o.getTxn() == s_txn, s_name, "references yield only live objects");

    QMimeData again;
    Udb::Obj::writeObjectRefs(&again, refs);
    Udb::Obj::writeObjectUrls(&again, refs);
    const QList<Udb::Obj> back = Udb::Obj::readObjectRefs(&again, s_txn);
    if (back != refs)
        Fuzz::fail(s_name, QStringLiteral("%1 references written back read as %2").arg(refs.size()).arg(back.size()));
    return 0;
}
