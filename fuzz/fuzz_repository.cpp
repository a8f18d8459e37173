// Fuzz harness: a repository file. The input is the whole file, usually a mutation of the small
// valid repository of the seed corpus. It is opened read-only and walked: the header and meta
// record, every entry of every table (copies and views), every object with its attributes, owner,
// sub-objects, queue and map, every index from the values it covers, and the extent. Then, in the
// transaction only (never committed), each of the first objects is erased, and moved under another
// one, which walks the owner chains and sub-object trees as stored.
//
// Properties, beyond the sanitizers:
// - damage surfaces as DatabaseException only; no other exception leaves the database layer;
// - a cursor's views give the bytes of its copies, and a walk by runs the entries of one by steps;
// - the object layer reads each stored attribute as the value the raw table holds;
// - every value read writes back and reads again as the same cell.
// The harness's own walks are bounded, so an endless walk can only be the library's.
#include "FuzzSupport.h"
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <Stream/DataCell.h>
#include <Stream/StreamException.h>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Extent.h>
#include <Udb/Idx.h>
#include <Udb/IndexMeta.h>
#include <Udb/KeyCodec.h>
#include <Udb/Mit.h>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>

using Stream::DataCell;
using Udb::DatabaseException;

namespace {

const char* const s_name = "repository";
const int s_maxEntries = 20000; // entries walked per table
const int s_maxObjects = 300;   // objects walked
const int s_maxSteps = 2000;    // steps along one chain of siblings, slots or map entries
const int s_maxChanged = 16;    // objects erased, and moved, in the transaction

QString s_path; // the file the input is written to

// Runs `step`; a DatabaseException is the expected answer to damage and ends only this step.
template <typename F>
void guarded(F step)
{
    try {
        step();
    } catch (const DatabaseException&) {
    }
}

void checkWriteBack(const DataCell& v)
{
    if (!v.isValid()) return;
    const QByteArray bytes = v.writeCell();
    DataCell again;
    const int n = again.readCell(bytes.constData(), bytes.size());
    Fuzz::check(n == bytes.size() && again == v, s_name, "a value read from the file writes back and reads the same");
}

void walkTable(Udb::BtreeStore* store, quint32 table)
{
    Udb::BtreeCursor cur;
    cur.open(store, table, false);
    int n = 0;
    for (bool ok = cur.moveFirst(); ok && n < s_maxEntries; ok = cur.moveNext(), n++) {
        const QByteArray key = cur.readKey();
        const QByteArray value = cur.readValue();
        Fuzz::check(cur.keyView() == QByteArrayView(key), s_name, "keyView gives the bytes of readKey");
        Fuzz::check(cur.valueView() == QByteArrayView(value), s_name, "valueView gives the bytes of readValue");
    }
    n = 0;
    for (bool ok = cur.moveLast(); ok && n < s_maxEntries; ok = cur.movePrev(), n++)
        (void)cur.keyView();
    // The same entries a page at a time, as a cursor stepping one by one reads them.
    Udb::BtreeCursor ref;
    ref.open(store, table, false);
    if (!cur.moveFirst() || !ref.moveFirst()) return;
    Udb::BtreeCursor::Entry run[32];
    for (n = 0; n < s_maxEntries;) {
        const int got = cur.nextRun(QByteArray(), run, 32);
        Fuzz::check(got >= 0 && got <= 32, s_name, "a run gives at most what was asked");
        if (got == 0) {
            Fuzz::check(!ref.moveNext(), s_name, "a walk by runs ends where the one by steps ends");
            return;
        }
        for (int i = 0; i < got; i++, n++)
            Fuzz::check(ref.moveNext() && ref.keyView() == run[i].key && ref.valueView() == run[i].value, s_name,
                        "a walk by runs gives the entries of the walk by steps");
    }
}

// The OIDs and attribute atoms of the object table, as its keys give them.
QMap<quint32, QList<quint32>> objectAtoms(Udb::BtreeStore* store, quint32 objTable)
{
    QMap<quint32, QList<quint32>> res;
    Udb::BtreeCursor cur;
    cur.open(store, objTable, false);
    int n = 0;
    for (bool ok = cur.moveFirst(); ok && n < s_maxEntries; ok = cur.moveNext(), n++) {
        const QByteArray key = cur.readKey();
        quint64 oid = 0;
        const int len = Udb::KeyCodec::readOid(key, 0, oid);
        if (len == 0 || oid == 0 || oid > 0xFFFFFFFFull) continue;
        if (!res.contains(quint32(oid)) && res.size() >= s_maxObjects) continue;
        quint32 atom = 0;
        if (key.size() == len)
            res[quint32(oid)].append(Udb::Obj::AttrUuid);
        else if (Udb::KeyCodec::readAtom(key, len, atom) == 5 && key.size() == len + 5)
            res[quint32(oid)].append(atom);
        if (key.size() == len + 5) {
            const DataCell raw = Udb::KeyCodec::decode(cur.readValue());
            checkWriteBack(raw);
        }
    }
    return res;
}

void walkObject(Udb::Transaction& txn, quint32 oid, const QList<quint32>& atoms, Udb::BtreeStore* store,
                quint32 objTable)
{
    Udb::Obj o = txn.getObject(oid);
    guarded([&] { (void)o.isNull(true, true); });
    guarded([&] { (void)o.getType(); });
    for (quint32 atom : atoms) {
        guarded([&] {
            const DataCell v = o.getValue(atom, true);
            checkWriteBack(v);
            Udb::BtreeCursor cur;
            cur.open(store, objTable, false);
            if (atom != Udb::Obj::AttrUuid && cur.moveTo(Udb::KeyCodec::field(oid, atom)))
                Fuzz::check(v == Udb::KeyCodec::decode(cur.readValue()), s_name,
                            "the object layer reads an attribute as the table holds it");
            (void)o.getValue(atom, false);
            (void)o.getValueAsObj(atom);
        });
        guarded([&] { (void)o.getString(atom, false); });
        guarded([&] { (void)o.getString(atom, true); });
    }
    guarded([&] {
        Udb::Obj sub = o.getFirstObj();
        for (int i = 0; i < s_maxSteps && !sub.isNull(); i++) {
            (void)sub.getPrev();
            sub = sub.getNext();
        }
        (void)o.getLastObj();
        (void)o.getParent();
    });
    guarded([&] {
        Udb::Qit q = o.getFirstSlot();
        for (int i = 0; i < s_maxSteps && !q.isNull(); i++) {
            checkWriteBack(q.getValue());
            if (!q.next()) break;
        }
        (void)o.getLastSlot();
    });
    guarded([&] {
        Udb::Mit m = o.findCells();
        for (int i = 0; i < s_maxSteps && !m.isNull(); i++) {
            for (const DataCell& k : m.getKey())
                checkWriteBack(k);
            checkWriteBack(m.getValue());
            if (!m.next()) break;
        }
    });
}

void walkIndexes(Udb::Database& db, Udb::Transaction& txn, const QMap<quint32, QList<quint32>>& objects)
{
    Udb::BtreeStore* store = db.getStore();
    const quint32 idxTable = db.getIdxTable();
    Udb::BtreeCursor cur;
    cur.open(store, idxTable, false);
    QList<QByteArray> names;
    int n = 0;
    for (bool ok = cur.moveFirst(); ok && n < s_maxEntries; ok = cur.moveNext(), n++) {
        // The harness reads the raw keys itself: readCell throws on a damaged cell by contract,
        // and such a key names no index.
        DataCell k;
        try {
            if (k.readCell(cur.readKey()) && k.getType() == DataCell::TypeLatin1) names << k.getArr();
        } catch (const Stream::StreamException&) {
        }
    }
    cur.close();
    for (const QByteArray& name : names) {
        guarded([&] {
            Udb::Idx idx(&txn, name);
            if (idx.isNull() || idx.getMeta().d_items.isEmpty()) return;
            const quint32 atom = idx.getMeta().d_items.first().d_atom;
            int seeks = 0;
            for (auto it = objects.constBegin(); it != objects.constEnd() && seeks < 20; ++it) {
                if (!it.value().contains(atom)) continue;
                seeks++;
                if (!idx.seek(txn.getObject(it.key()).getValue(atom, true))) continue;
                for (int i = 0; i < s_maxSteps; i++) {
                    (void)idx.getOid();
                    (void)idx.getObj();
                    if (!idx.next()) break;
                }
            }
        });
    }
}

void walk(Udb::Database& db)
{
    Udb::BtreeStore* store = db.getStore();
    guarded([&] { (void)store->getHeader(); });
    guarded([&] { (void)store->getMeta(QByteArray(1, '\0')); });
    guarded([&] { (void)db.getDbUuid(false); });
    QList<Udb::BtreeStore::Table> tables;
    guarded([&] { tables = store->getTables(); });
    for (const Udb::BtreeStore::Table& t : tables)
        guarded([&] { walkTable(store, t.root); });
    guarded([&] { walkTable(store, store->getMetaTable()); });
    for (quint32 (Udb::Database::*get)() : {&Udb::Database::getDirTable, &Udb::Database::getQueTable,
                                            &Udb::Database::getMapTable, &Udb::Database::getOixTable})
        guarded([&] { walkTable(store, (db.*get)()); });

    quint32 objTable = 0;
    guarded([&] { objTable = db.getObjTable(); });
    if (objTable == 0) return;
    QMap<quint32, QList<quint32>> objects;
    guarded([&] { objects = objectAtoms(store, objTable); });

    Udb::Transaction txn(&db);
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it)
        walkObject(txn, it.key(), it.value(), store, objTable);
    guarded([&] { walkIndexes(db, txn, objects); });
    guarded([&] {
        Udb::Extent ex(&txn);
        int i = 0;
        for (bool ok = ex.first(); ok && i < s_maxEntries; ok = ex.next(), i++)
            (void)ex.getObj();
    });

    // Changes in the transaction only, each undone before the next: each walks the stored
    // sub-object tree or owner chain.
    const QList<quint32> oids = objects.keys();
    for (int i = 0; i < oids.size() && i < s_maxChanged; i++) {
        guarded([&] { txn.getObject(oids[i]).erase(); });
        guarded([&] { txn.rollback(); });
    }
    for (int i = 0; i < oids.size() && i < s_maxChanged; i++) {
        Udb::Obj o = txn.getObject(oids[i]);
        const Udb::Obj other = txn.getObject(oids[(i + 1) % oids.size()]);
        guarded([&] { o.aggregateTo(other); });
        guarded([&] { (void)o.createAggregate(0); });
        guarded([&] { txn.rollback(); });
    }
    guarded([&] { txn.rollback(); });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::initApplication();
    // Memory-backed where the system has it: every input is written as a file.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir* dir = new QTemporaryDir(base + QStringLiteral("/kw-fuzz-repo-XXXXXX"));
    s_path = dir->path() + QStringLiteral("/input.kwdb");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(s_path + QLatin1String(suffix));
    {
        QFile f(s_path);
        if (!f.open(QIODevice::WriteOnly)) Fuzz::fail(s_name, QStringLiteral("cannot write the input file"));
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    Udb::Database db;
    try {
        db.open(s_path, true);
    } catch (const DatabaseException&) {
        return 0;
    }
    walk(db);
    guarded([&] { db.close(); });
    return 0;
}
