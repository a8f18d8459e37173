// Test helper: writes into a store file until it is killed, and checks what a killed writer left.
// Usage:
//   udb_crash_writer FILE TABLE COUNT hold|commit
//     "hold":   inserts COUNT entries, prints "ready" and waits without committing;
//     "commit": inserts COUNT entries, prints "ready", commits, prints "done" and waits.
//   udb_crash_writer objects FILE
//     commits units of the object layer one after the other (objects with indexed names and a text,
//     queue slots, a map entry, a counter on the root) and prints "committed K" after unit K.
//   udb_crash_writer check FILE K
//     checks that units 1..K are stored whole, unit K+1 whole or not at all, none after it; prints what
//     it found; exit code 0 when all holds, 1 otherwise.
// A small page cache makes the transactions spill pages into the file before they commit.
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Extent.h>
#include <Udb/Idx.h>
#include <Udb/IndexMeta.h>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QUuid>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const quint32 TypeItem = 100;
const quint32 AttrName = 10;
const quint32 AttrText = 11;
const quint32 AttrLast = 12;
const int ObjectsPerUnit = 20;
const int SlotsPerUnit = 3;
const QUuid RootUuid("{5b0e7d4c-3f8a-4b9e-9d62-1c7a0f2e8b31}");

Stream::DataCell str(const QString& s)
{
    Stream::DataCell c;
    c.setString(s);
    return c;
}

Stream::DataCell num(quint32 v)
{
    Stream::DataCell c;
    c.setUInt32(v);
    return c;
}

QString nameOf(int unit, int i)
{
    return QString("u%1-%2").arg(unit).arg(i);
}

void openDatabase(Udb::Database& db, const QString& path)
{
    db.open(path);
    db.setCacheSize(20);
    if (db.findIndex("IdxName") == 0) {
        Udb::IndexMeta meta(Udb::IndexMeta::Value);
        meta.d_items << Udb::IndexMeta::Item(AttrName);
        db.createIndex("IdxName", meta);
    }
}

int writeObjects(const QString& path)
{
    Udb::Database db;
    openDatabase(db, path);
    Udb::Transaction txn(&db);
    Udb::Obj root = txn.getOrCreateObject(RootUuid, TypeItem);
    txn.commit();
    const QString text(3000, QChar('t'));
    for (quint32 unit = 1;; unit++) {
        for (int i = 0; i < ObjectsPerUnit; i++) {
            Udb::Obj o = root.createAggregate(TypeItem);
            o.setValue(AttrName, str(nameOf(unit, i)));
            o.setValue(AttrText, str(text));
        }
        for (int i = 0; i < SlotsPerUnit; i++)
            root.appendSlot(num(unit));
        root.setCell({str("unit"), num(unit)}, num(unit));
        root.setValue(AttrLast, num(unit));
        txn.commit();
        std::printf("committed %u\n", unit);
        std::fflush(stdout);
    }
}

int check(const QString& path, int reported)
{
    Udb::Database db;
    db.open(path);
    Udb::Transaction txn(&db);
    Udb::Obj root = txn.getObject(RootUuid);
    if (root.isNull()) {
        std::printf("no root object\n");
        return reported == 0 ? 0 : 1;
    }
    // What each unit left: objects by name, their index entries, queue slots, map entry.
    QHash<int, int> objects, indexed, queued;
    int maxUnit = 0;
    Udb::Extent ext(&txn);
    for (bool ok = ext.first(); ok; ok = ext.next()) {
        const QString name = ext.getObj().getValue(AttrName).toString();
        if (!name.startsWith('u')) continue;
        const int unit = name.mid(1).section('-', 0, 0).toInt();
        objects[unit]++;
        maxUnit = qMax(maxUnit, unit);
    }
    Udb::Idx idx(&txn, "IdxName");
    for (int unit = 1; unit <= maxUnit + 1; unit++)
        for (int i = 0; i < ObjectsPerUnit; i++)
            if (idx.seek(str(nameOf(unit, i))) && idx.getObj().getValue(AttrName).toString() == nameOf(unit, i))
                indexed[unit]++;
    Udb::Qit q(root, 0);
    for (bool ok = q.first(); ok; ok = q.next())
        queued[int(q.getValue().getUInt32())]++;
    const int last = int(root.getValue(AttrLast).getUInt32());
    bool good = true;
    for (int unit = 1; unit <= qMax(maxUnit, last) + 1; unit++) {
        const bool mapped = root.getCell({str("unit"), num(unit)}).getUInt32() == quint32(unit);
        const bool whole = objects.value(unit) == ObjectsPerUnit && indexed.value(unit) == ObjectsPerUnit &&
                           queued.value(unit) == SlotsPerUnit && mapped && last >= unit;
        const bool none =
            objects.value(unit) == 0 && indexed.value(unit) == 0 && queued.value(unit) == 0 && !mapped && last < unit;
        const bool allowed = unit <= reported ? whole : unit == reported + 1 ? (whole || none) : none;
        if (!allowed) {
            good = false;
            std::printf("unit %d: %d objects, %d indexed, %d queued, map %d, counter %d (reported %d)\n", unit,
                        objects.value(unit), indexed.value(unit), queued.value(unit), int(mapped), last, reported);
        }
    }
    std::printf("%s: units 1..%d stored, %d reported\n", good ? "ok" : "BROKEN", last, reported);
    return good ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        if (argc == 3 && std::strcmp(argv[1], "objects") == 0) return writeObjects(QString::fromLocal8Bit(argv[2]));
        if (argc == 4 && std::strcmp(argv[1], "check") == 0)
            return check(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    } catch (const Udb::DatabaseException& e) {
        std::fprintf(stderr, "udb_crash_writer: %s\n", e.what());
        return 1;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: udb_crash_writer FILE TABLE COUNT hold|commit | objects FILE | check FILE K\n");
        return 2;
    }
    const bool commit = std::strcmp(argv[4], "commit") == 0;
    try {
        Udb::BtreeStore store;
        store.open(QString::fromLocal8Bit(argv[1]));
        store.setCacheSize(20);
        store.transBegin();
        Udb::BtreeCursor cur;
        cur.open(&store, QByteArray(argv[2]).toUInt(), true);
        const int count = QByteArray(argv[3]).toInt();
        for (int i = 0; i < count; i++)
            cur.insert("new" + QByteArray::number(i), QByteArray(2000, char('a' + i % 26)));
        cur.close();
        std::printf("ready\n");
        std::fflush(stdout);
        if (commit) {
            store.transCommit();
            std::printf("done\n");
            std::fflush(stdout);
        }
        for (;;)
            pause();
    } catch (const Udb::DatabaseException& e) {
        std::fprintf(stderr, "udb_crash_writer: %s\n", e.what());
        return 1;
    }
}
