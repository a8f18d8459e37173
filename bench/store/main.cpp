// Benchmark of the B-tree store against SQLite through SQL. Both sides write the same B-tree: a
// WITHOUT ROWID table (k BLOB PRIMARY KEY, v BLOB) of the same amalgamation, with the same page size,
// page cache, journal and synchronous settings, in files of the same directory. Each side runs in its own
// child process so that its peak memory is its own.
//
// The sides run alternately for a number of rounds; each figure is the best of its rounds, which keeps
// the noise of a shared machine out of the comparison. Each phase is timed by the wall clock and by the
// CPU time of its process (user and system), which other load on the machine disturbs less.
//
// Usage: bench_store [count] [directory] [cache pages] [rounds]
//        (defaults: 1000000 keys, the system's temporary directory, 10000 pages as the application uses, 3)
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/DatabaseException.h>
#include <bench/common/BenchUtil.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

int CacheSize = 10000; // pages, as the application uses
const int PrefixWalks = 10000;
const int PrefixLen = 2;

struct Workload
{
    std::vector<QByteArray> keys; // 16 to 64 random bytes each, in insertion order
    std::vector<quint32> lookups; // indices into keys, random order
    std::vector<QByteArray> prefixes;
    QByteArray valueBase; // 100 bytes; entry i stores it with i in its first four bytes
};

QByteArray valueFor(const Workload& w, quint32 i)
{
    QByteArray v = w.valueBase;
    v[0] = char(i >> 24);
    v[1] = char(i >> 16);
    v[2] = char(i >> 8);
    v[3] = char(i);
    return v;
}

Workload makeWorkload(int count)
{
    Workload w;
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int> len(16, 64);
    w.keys.reserve(count);
    for (int i = 0; i < count; i++) {
        QByteArray k(len(rng), Qt::Uninitialized);
        for (int j = 0; j < k.size(); j++)
            k[j] = char(rng());
        w.keys.push_back(k);
    }
    w.lookups.resize(count);
    for (int i = 0; i < count; i++)
        w.lookups[i] = quint32(rng() % quint64(count));
    for (int i = 0; i < PrefixWalks; i++)
        w.prefixes.push_back(w.keys[rng() % quint64(count)].left(PrefixLen));
    w.valueBase = QByteArray(100, Qt::Uninitialized);
    for (int j = 0; j < 100; j++)
        w.valueBase[j] = char(rng());
    return w;
}

// What a side measured; sent from the child to the parent through a pipe.
struct Result
{
    double insertMs = 0, lookupMs = 0, walkMs = 0, prefixMs = 0;     // wall clock
    double insertCpu = 0, lookupCpu = 0, walkCpu = 0, prefixCpu = 0; // CPU time of the process (user + system)
    long long found = 0, walked = 0, prefixEntries = 0, checksum = 0;
    long maxRssKb = 0;
    long long fileBytes = 0;
    int failed = 0;
    char error[200] = {};
};

using Bench::Timer;

void runStore(const Workload& w, const QString& path, Result& r)
{
    using Udb::BtreeCursor;
    using Udb::BtreeStore;
    BtreeStore store;
    store.open(path);
    store.setCacheSize(CacheSize);
    const quint32 table = store.createTable();

    Timer t0;
    store.transBegin();
    {
        BtreeCursor cur;
        cur.open(&store, table, true);
        for (size_t i = 0; i < w.keys.size(); i++)
            cur.insert(w.keys[i], valueFor(w, quint32(i)));
    }
    store.transCommit();
    t0.stop(r.insertMs, r.insertCpu);

    BtreeCursor cur;
    cur.open(&store, table); // one read transaction for the reads, as the SQL side's BEGIN ... COMMIT
    t0 = Timer();
    for (quint32 i : w.lookups) {
        if (cur.moveTo(w.keys[i])) {
            const QByteArray v = cur.readValue();
            r.found++;
            r.checksum += quint8(v[3]);
        }
    }
    t0.stop(r.lookupMs, r.lookupCpu);

    t0 = Timer();
    if (cur.moveFirst()) {
        do {
            const QByteArray k = cur.readKey();
            const QByteArray v = cur.readValue();
            r.walked++;
            r.checksum += quint8(k[0]) + quint8(v[3]);
        } while (cur.moveNext());
    }
    t0.stop(r.walkMs, r.walkCpu);

    t0 = Timer();
    for (const QByteArray& p : w.prefixes) {
        if (cur.moveTo(p, true)) {
            do {
                const QByteArray k = cur.readKey();
                const QByteArray v = cur.readValue();
                r.prefixEntries++;
                r.checksum += quint8(k[0]) + quint8(v[3]);
            } while (cur.moveNext(p));
        }
    }
    t0.stop(r.prefixMs, r.prefixCpu);
    cur.close();
    store.close();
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

QByteArray columnBytes(sqlite3_stmt* st, int col)
{
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col));
}

// The key just after every key that begins with prefix, or empty when there is none.
QByteArray prefixEnd(QByteArray p)
{
    while (!p.isEmpty()) {
        if (quint8(p.back()) != 0xff) {
            p.back() = char(quint8(p.back()) + 1);
            return p;
        }
        p.chop(1);
    }
    return p;
}

void runSql(const Workload& w, const QString& path, Result& r)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr))
        throw std::runtime_error("cannot open");
    exec(db, QString("PRAGMA cache_size=%1").arg(CacheSize).toUtf8().constData());
    exec(db, "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");

    Timer t0;
    exec(db, "BEGIN");
    sqlite3_stmt* ins = prepare(db, "INSERT INTO t(k, v) VALUES (?1, ?2)");
    for (size_t i = 0; i < w.keys.size(); i++) {
        const QByteArray v = valueFor(w, quint32(i));
        sqlite3_bind_blob(ins, 1, w.keys[i].constData(), int(w.keys[i].size()), SQLITE_STATIC);
        sqlite3_bind_blob(ins, 2, v.constData(), int(v.size()), SQLITE_STATIC);
        sqlCheck(db, sqlite3_step(ins));
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    t0.stop(r.insertMs, r.insertCpu);

    exec(db, "BEGIN");
    sqlite3_stmt* get = prepare(db, "SELECT v FROM t WHERE k = ?1");
    t0 = Timer();
    for (quint32 i : w.lookups) {
        sqlite3_bind_blob(get, 1, w.keys[i].constData(), int(w.keys[i].size()), SQLITE_STATIC);
        if (sqlite3_step(get) == SQLITE_ROW) {
            const QByteArray v = columnBytes(get, 0);
            r.found++;
            r.checksum += quint8(v[3]);
        }
        sqlite3_reset(get);
    }
    t0.stop(r.lookupMs, r.lookupCpu);
    sqlite3_finalize(get);

    sqlite3_stmt* all = prepare(db, "SELECT k, v FROM t ORDER BY k");
    t0 = Timer();
    while (sqlite3_step(all) == SQLITE_ROW) {
        const QByteArray k = columnBytes(all, 0);
        const QByteArray v = columnBytes(all, 1);
        r.walked++;
        r.checksum += quint8(k[0]) + quint8(v[3]);
    }
    t0.stop(r.walkMs, r.walkCpu);
    sqlite3_finalize(all);

    sqlite3_stmt* range = prepare(db, "SELECT k, v FROM t WHERE k >= ?1 AND k < ?2 ORDER BY k");
    sqlite3_stmt* tail = prepare(db, "SELECT k, v FROM t WHERE k >= ?1 ORDER BY k"); // prefix of 0xff bytes only
    t0 = Timer();
    for (const QByteArray& p : w.prefixes) {
        const QByteArray end = prefixEnd(p);
        sqlite3_stmt* st = end.isEmpty() ? tail : range;
        sqlite3_bind_blob(st, 1, p.constData(), int(p.size()), SQLITE_STATIC);
        if (!end.isEmpty()) sqlite3_bind_blob(st, 2, end.constData(), int(end.size()), SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QByteArray k = columnBytes(st, 0);
            const QByteArray v = columnBytes(st, 1);
            r.prefixEntries++;
            r.checksum += quint8(k[0]) + quint8(v[3]);
        }
        sqlite3_reset(st);
    }
    t0.stop(r.prefixMs, r.prefixCpu);
    sqlite3_finalize(range);
    sqlite3_finalize(tail);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// Runs one side in a child process and collects its figures.
Result runChild(const Workload& w, const QString& path, bool store)
{
    QFile::remove(path);
    QFile::remove(path + "-journal");
    Result r;
    long peakKb = 0;
    const bool ok = Bench::runInChild(
        r,
        [&](Result& out) {
            try {
                if (store)
                    runStore(w, path, out);
                else
                    runSql(w, path, out);
            } catch (const std::exception& e) {
                out.failed = 1;
                std::snprintf(out.error, sizeof(out.error), "%s", e.what());
            }
            out.fileBytes = QFileInfo(path).size();
        },
        &peakKb);
    if (!ok) {
        r.failed = 1;
        std::snprintf(r.error, sizeof(r.error), "child died");
    }
    r.maxRssKb = peakKb;
    QFile::remove(path);
    return r;
}

// Per figure the better of two runs of one side; a failure or a different count is kept.
Result best(const Result& a, const Result& b)
{
    if (a.failed || b.failed) return a.failed ? a : b;
    Result r = a;
    r.insertMs = std::min(a.insertMs, b.insertMs);
    r.lookupMs = std::min(a.lookupMs, b.lookupMs);
    r.walkMs = std::min(a.walkMs, b.walkMs);
    r.prefixMs = std::min(a.prefixMs, b.prefixMs);
    r.insertCpu = std::min(a.insertCpu, b.insertCpu);
    r.lookupCpu = std::min(a.lookupCpu, b.lookupCpu);
    r.walkCpu = std::min(a.walkCpu, b.walkCpu);
    r.prefixCpu = std::min(a.prefixCpu, b.prefixCpu);
    r.maxRssKb = std::max(a.maxRssKb, b.maxRssKb);
    if (a.found != b.found || a.walked != b.walked || a.prefixEntries != b.prefixEntries || a.checksum != b.checksum)
        r.checksum = -1;
    return r;
}

void line(const char* what, double storeMs, double sqlMs, double storeCpu, double sqlCpu)
{
    std::printf("%-34s %10.1f %10.1f %6.2f   %10.1f %10.1f %6.2f\n", what, storeMs, sqlMs, storeMs / sqlMs, storeCpu,
                sqlCpu, storeCpu / sqlCpu);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    if (argc > 3) CacheSize = std::atoi(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    std::printf("bench_store: %d keys of 16-64 random bytes, 100-byte values; SQLite %s on both sides\n", count,
                sqlite3_libversion());
    std::printf("page size 4096, cache %d pages, rollback journal, synchronous FULL; files in %s; best of %d rounds\n",
                CacheSize, qPrintable(dir), rounds);
    const Workload w = makeWorkload(count);
    Result s, q;
    for (int round = 0; round < rounds; round++) {
        const Result rs = runChild(w, dir + "/bench_store.udb", true);
        const Result rq = runChild(w, dir + "/bench_store_sql.db", false);
        std::printf("round %d: store %.0f %.0f %.0f %.0f ms, SQL %.0f %.0f %.0f %.0f ms\n", round + 1, rs.insertMs,
                    rs.lookupMs, rs.walkMs, rs.prefixMs, rq.insertMs, rq.lookupMs, rq.walkMs, rq.prefixMs);
        std::fflush(stdout);
        s = round == 0 ? rs : best(s, rs);
        q = round == 0 ? rq : best(q, rq);
    }
    if (s.failed || q.failed) {
        std::printf("failed: store: %s / SQL: %s\n", s.error, q.error);
        return 1;
    }
    char buf[64];
    std::printf("\n%-34s %10s %10s %6s   %10s %10s %6s\n", "operation", "store ms", "SQL ms", "ratio", "store CPU",
                "SQL CPU", "ratio");
    std::snprintf(buf, sizeof(buf), "insert %d (one transaction)", count);
    line(buf, s.insertMs, q.insertMs, s.insertCpu, q.insertCpu);
    std::snprintf(buf, sizeof(buf), "%d random point lookups", count);
    line(buf, s.lookupMs, q.lookupMs, s.lookupCpu, q.lookupCpu);
    line("full ordered walk", s.walkMs, q.walkMs, s.walkCpu, q.walkCpu);
    std::snprintf(buf, sizeof(buf), "%d prefix walks (%d bytes)", PrefixWalks, PrefixLen);
    line(buf, s.prefixMs, q.prefixMs, s.prefixCpu, q.prefixCpu);
    std::printf("%-34s %10.1f %10.1f %6.2f\n", "peak RSS (MiB)", s.maxRssKb / 1024.0, q.maxRssKb / 1024.0,
                double(s.maxRssKb) / double(q.maxRssKb));
    std::printf("%-34s %10.1f %10.1f %6.2f\n", "file size (MiB)", s.fileBytes / 1048576.0, q.fileBytes / 1048576.0,
                double(s.fileBytes) / double(q.fileBytes));
    std::printf("\nchecks: found %lld / %lld, walked %lld / %lld, prefix entries %lld / %lld, checksum %s\n", s.found,
                q.found, s.walked, q.walked, s.prefixEntries, q.prefixEntries,
                s.checksum == q.checksum ? "equal" : "DIFFERENT");
    const bool same =
        s.found == q.found && s.walked == q.walked && s.prefixEntries == q.prefixEntries && s.checksum == q.checksum;
    return same ? 0 : 1;
}
