// bench_objects [items] [edits]: the object layer's cost for a repository of items and for one
// edit as a user makes it, against SQLite through SQL doing the same durable work.
//
// Object side: `items` objects (default 100,000) with three attributes each (a DateTime, an OID
// reference to one of the owners, a 200-byte text) aggregated under 1,000 owners, with a value
// index on the reference, created in one commit. Then `edits` single edits (default 1,000): one
// attribute of one random object changed and committed. Then an Extent walk over every object and
// an index seek walk (every owner's referrers).
// SQL side: the same rows in one table with an index on the reference, inserted in one
// transaction; then one row updated in its own transaction per edit; then a full scan and an
// index walk. Both sides use the default rollback journal and synchronous setting, the same page
// cache size, in the same directory.
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <Stream/DataCell.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/Extent.h>
#include <Udb/Idx.h>
#include <Udb/Obj.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <bench/common/BenchUtil.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

using namespace Udb;
using namespace Stream;

namespace {

const quint32 TypeOwner = 1000;
const quint32 TypeItem = 1001;
const quint32 AttrStamp = 1;
const quint32 AttrRef = 2;
const quint32 AttrText = 3;
const int Owners = 1000;
const int CacheSize = 10000;

using Bench::Clock;
using Bench::msSince;

QString text200(QRandomGenerator& rand)
{
    QString s;
    s.reserve(200);
    while (s.size() < 200)
        s += QStringLiteral("word%1 ").arg(rand.bounded(10000));
    return s.left(200);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures
{
    double create = 0;         // building the unit (objects side) or inserting (SQL side)
    double createUnlocked = 0; // one new object when no store transaction is open, objects side
    double commit = 0;         // the one commit of all items
    double editAvg = 0;        // one edit with its commit, mean
    double editMed = 0;
    double scan = 0;       // walk over all items
    double seek = 0;       // referrers of every owner through the index
    double scanLocked = 0; // the same walks under one BtreeStore::ReadLock
    double seekLocked = 0;
    qint64 found = 0; // entries met by the seek walk
    qint64 fileSize = 0;
};

Figures runObjects(const QString& path, int items, int edits)
{
    Figures f;
    QRandomGenerator rand(42);
    Database db;
    db.open(path);
    db.setCacheSize(CacheSize);
    IndexMeta meta(IndexMeta::Value);
    meta.d_items.append(IndexMeta::Item(AttrRef));
    db.createIndex("IdxRef", meta);
    Transaction txn(&db);
    txn.setIndividualNotify(false);

    // Every new object's OID counter write is a store transaction of its own unless one is open
    // already; the bulk build holds one, so that the build and its commit are one durable write.
    Clock::time_point t0 = Clock::now();
    Database::WriteLock* bulk = new Database::WriteLock(&db);
    std::vector<Obj> owners;
    for (int i = 0; i < Owners; i++)
        owners.push_back(txn.createObject(TypeOwner));
    std::vector<quint32> oids;
    oids.reserve(items);
    const QDateTime now = QDateTime::currentDateTime();
    DataCell stamp, ref, text;
    for (int i = 0; i < items; i++) {
        Obj o = owners[size_t(i % Owners)].createAggregate(TypeItem);
        stamp.setDateTime(now.addSecs(i));
        o.setValue(AttrStamp, stamp);
        ref.setOid(owners[rand.bounded(Owners)].getOid());
        o.setValue(AttrRef, ref);
        text.setString(text200(rand));
        o.setValue(AttrText, text);
        oids.push_back(o.getOid());
    }
    f.create = msSince(t0);
    t0 = Clock::now();
    txn.commit();
    delete bulk; // the one durable commit
    f.commit = msSince(t0);

    // The same objects created without an open store transaction: one durable write per OID.
    t0 = Clock::now();
    const int sample = 200;
    for (int i = 0; i < sample; i++) {
        Obj o = owners[size_t(i % Owners)].createAggregate(TypeItem);
        stamp.setDateTime(now);
        o.setValue(AttrStamp, stamp);
    }
    f.createUnlocked = msSince(t0) / sample;
    txn.rollback();

    std::vector<double> times;
    for (int i = 0; i < edits; i++) {
        Obj o = txn.getObject(oids[rand.bounded(items)]);
        text.setString(text200(rand));
        t0 = Clock::now();
        o.setValue(AttrText, text);
        txn.commit();
        times.push_back(msSince(t0));
    }
    double sum = 0;
    for (double t : times)
        sum += t;
    f.editAvg = edits ? sum / edits : 0;
    f.editMed = median(times);

    // Each walk twice: as it is, where every step's cursor starts a read transaction of its own,
    // and under one read lock for the whole walk.
    for (int locked = 0; locked < 2; locked++) {
        std::unique_ptr<BtreeStore::ReadLock> hold;
        if (locked) hold.reset(new BtreeStore::ReadLock(db.getStore()));
        t0 = Clock::now();
        Extent x(&txn);
        qint64 n = 0;
        for (bool ok = x.first(); ok; ok = x.next())
            n++;
        (locked ? f.scanLocked : f.scan) = msSince(t0);
        if (n != items + Owners) throw std::runtime_error("extent walk missed objects");

        t0 = Clock::now();
        Idx idx(&txn, "IdxRef");
        qint64 found = 0;
        for (const Obj& owner : owners) {
            DataCell v;
            v.setOid(owner.getOid());
            for (bool ok = idx.seek(v); ok; ok = idx.nextKey())
                found++;
        }
        (locked ? f.seekLocked : f.seek) = msSince(t0);
        if (found != items) throw std::runtime_error("index walk missed entries");
        f.found = found;
    }
    db.close();
    f.fileSize = QFileInfo(path).size();
    return f;
}

void sqlCheck(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql)
{
    sqlCheck(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    sqlCheck(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr));
    return st;
}

Figures runSql(const QString& path, int items, int edits)
{
    Figures f;
    QRandomGenerator rand(42);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr))
        throw std::runtime_error("cannot open the SQL database");
    exec(db, QString("PRAGMA cache_size=%1").arg(CacheSize).toUtf8().constData());
    exec(db, "CREATE TABLE owner(id INTEGER PRIMARY KEY, type INTEGER)");
    exec(db, "CREATE TABLE item(id INTEGER PRIMARY KEY, owner INTEGER, type INTEGER, stamp INTEGER, ref INTEGER, "
             "txt TEXT)");
    exec(db, "CREATE INDEX item_ref ON item(ref)");

    Clock::time_point t0 = Clock::now();
    exec(db, "BEGIN");
    sqlite3_stmt* own = prepare(db, "INSERT INTO owner(id, type) VALUES (?1, ?2)");
    for (int i = 1; i <= Owners; i++) {
        sqlite3_bind_int(own, 1, i);
        sqlite3_bind_int(own, 2, int(TypeOwner));
        sqlCheck(db, sqlite3_step(own));
        sqlite3_reset(own);
    }
    sqlite3_finalize(own);
    sqlite3_stmt* ins =
        prepare(db, "INSERT INTO item(id, owner, type, stamp, ref, txt) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < items; i++) {
        const QByteArray txt = text200(rand).toUtf8();
        sqlite3_bind_int(ins, 1, Owners + 1 + i);
        sqlite3_bind_int(ins, 2, 1 + i % Owners);
        sqlite3_bind_int(ins, 3, int(TypeItem));
        sqlite3_bind_int64(ins, 4, now + i * 1000);
        sqlite3_bind_int(ins, 5, 1 + int(rand.bounded(Owners)));
        sqlite3_bind_text(ins, 6, txt.constData(), int(txt.size()), SQLITE_TRANSIENT);
        sqlCheck(db, sqlite3_step(ins));
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    f.create = msSince(t0);
    t0 = Clock::now();
    exec(db, "COMMIT");
    f.commit = msSince(t0);

    std::vector<double> times;
    sqlite3_stmt* upd = prepare(db, "UPDATE item SET txt = ?1 WHERE id = ?2");
    for (int i = 0; i < edits; i++) {
        const int id = Owners + 1 + int(rand.bounded(items));
        const QByteArray txt = text200(rand).toUtf8();
        t0 = Clock::now();
        sqlite3_bind_text(upd, 1, txt.constData(), int(txt.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(upd, 2, id);
        sqlCheck(db, sqlite3_step(upd)); // its own (autocommit) transaction
        sqlite3_reset(upd);
        times.push_back(msSince(t0));
    }
    sqlite3_finalize(upd);
    double sum = 0;
    for (double t : times)
        sum += t;
    f.editAvg = edits ? sum / edits : 0;
    f.editMed = median(times);

    t0 = Clock::now();
    sqlite3_stmt* all = prepare(db, "SELECT id FROM item ORDER BY id");
    qint64 n = 0;
    while (sqlite3_step(all) == SQLITE_ROW)
        n++;
    sqlite3_finalize(all);
    f.scan = msSince(t0);
    if (n != items) throw std::runtime_error("scan missed rows");

    t0 = Clock::now();
    sqlite3_stmt* byRef = prepare(db, "SELECT id FROM item WHERE ref = ?1");
    for (int i = 1; i <= Owners; i++) {
        sqlite3_bind_int(byRef, 1, i);
        while (sqlite3_step(byRef) == SQLITE_ROW)
            f.found++;
        sqlite3_reset(byRef);
    }
    sqlite3_finalize(byRef);
    f.seek = msSince(t0);
    sqlite3_close(db);
    f.fileSize = QFileInfo(path).size();
    return f;
}

void row(const char* what, double objects, double sql)
{
    std::printf("%-40s %12.3f %12.3f %9.2f\n", what, objects, sql, sql > 0 ? objects / sql : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int edits = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_objects: no temporary directory\n");
        return 1;
    }
    std::printf("bench_objects: %d items under %d owners, %d single edits; SQLite %s on both sides\n", items, Owners,
                edits, sqlite3_libversion());
    try {
        const Figures o = runObjects(dir.filePath("objects.kwdb"), items, edits);
        const Figures s = runSql(dir.filePath("sql.db"), items, edits);
        std::printf("%-40s %12s %12s %9s\n", "ms", "objects", "SQL", "ratio");
        row("build all items (before commit)", o.create, s.create);
        row("commit all items", o.commit, s.commit);
        row("build and commit", o.create + o.commit, s.create + s.commit);
        row("one edit with its commit, mean", o.editAvg, s.editAvg);
        row("one edit with its commit, median", o.editMed, s.editMed);
        row("walk every object / row", o.scan, s.scan);
        row("seek walk of every owner's referrers", o.seek, s.seek);
        row("walk every object, one read lock", o.scanLocked, s.scan);
        row("seek walk, one read lock", o.seekLocked, s.seek);
        std::printf("%-40s %12.3f\n", "one new object outside a write lock", o.createUnlocked);
        std::printf("%-40s %12lld %12lld %9.2f\n", "file size, bytes", o.fileSize, s.fileSize,
                    double(o.fileSize) / double(s.fileSize));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_objects: %s\n", e.what());
        return 1;
    }
    return 0;
}
