// bench_fts: the full-text index engine against SQLite FTS5 (unicode61) and Xapian (German
// stemmer) on the same corpus in one run: a cold full rebuild, the extra cost of a single-item
// edit commit, and query latency for one word, a prefix and three words with AND.
//
//   bench/fts/prepare.sh [DIR]          # once: installs what the benchmark needs, renders the corpus
//   bench_fts [DIR/corpus.txt] [WORKDIR]
//
// The corpus is the German manual pages of Debian's manpages-de package: one outline per page
// (its text is the page name), one item per paragraph.
//
// Fairness: every engine indexes the texts it reads from the repository within its timed
// rebuild (one read lock of the repository over the walk), into a fresh file. FTS5 is the
// SQLite 3.53.2 amalgamation the project compiles, built once more with FTS5 enabled, with the
// same page cache as the index (10000 pages). Query batches of the engines run alternately in
// several rounds; median and p95 are taken over all rounds.
//
// KW_BENCH_FTS_SCALE=N (for example 1000000) instead indexes a repository of N items made of
// the corpus's paragraphs repeated with varied words, in a child process: rebuild time, peak
// memory, index size and one-word query latency.
// KW_BENCH_FTS_STAGE=rebuild stops after Knotweave's rebuild (printing the index file's
// SHA-256), =queries runs only Knotweave's queries, for profiling (with a digest of every hit;
// KW_BENCH_FTS_KIND=one, prefix or and runs one kind, KW_BENCH_FTS_LOOPS=N its passes;
// KW_BENCH_FTS_SLOWEST=N lists the N slowest three-word queries instead).
// Xapian uses the word "slots", which Qt defines as a macro: it comes first.
#include <xapian.h>

#include <Fts/GermanStemmer.h>
#include <Fts/GermanStopper.h>
#include <Fts/IndexEngine.h>
#include <Fts/LetterOrNumberTok.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/Extent.h>
#include <Udb/Global.h>
#include <Udb/Obj.h>
#include <Udb/StoreTxn.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <bench/common/BenchUtil.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <sqlite3.h>

using Bench::Clock;
using Bench::secondsSince;
using Fts::IndexEngine;

namespace {

const quint32 TypeOutline = 1000;
const quint32 TypeItem = 1001;
const quint32 AttrText = 2000;
const quint32 AttrIdent = 2001;
const quint32 AttrHome = 2002;

const int Edits = 100;
const int Queries = 300;
const int Rounds = 5;
const int CachePages = 10000;

quint64 documentOfItem(const Udb::Obj& o, bool stored)
{
    if (o.getType() != TypeItem) return 0;
    return o.getValue(AttrHome, stored).getOid();
}

struct Item
{
    quint32 oid;
    QString text;
};

struct Corpus
{
    int pages = 0;
    qint64 bytes = 0;
    QList<QString> outlineNames;
    QList<QList<QString>> paragraphs; // per page
};

Corpus load(const QString& path)
{
    Corpus c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "cannot read %s; run bench/fts/prepare.sh first\n", qPrintable(path));
        exit(1);
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('\f'))) {
            c.outlineNames.append(line.mid(1));
            c.paragraphs.append(QList<QString>());
            ++c.pages;
        } else if (!c.paragraphs.isEmpty()) {
            c.paragraphs.last().append(line);
            c.bytes += line.toUtf8().size();
        }
    }
    return c;
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        exit(1);
    }
}

void exec(sqlite3* db, const char* sql)
{
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// The corpus's own words: letters only, at least four of them, no stop words.
QStringList corpusWords(const QString& paragraph, const Fts::GermanStopper& stopper)
{
    Fts::LetterOrNumberTok tok;
    tok.setText(paragraph);
    QStringList words;
    for (QString t = tok.nextToken(); !t.isEmpty(); t = tok.nextToken()) {
        if (t.size() < 4 || stopper.isStopWord(t)) continue;
        bool letters = true;
        for (QChar ch : t)
            letters = letters && ch.isLetter();
        if (letters) words << t;
    }
    return words;
}

// The repository: outlines with their items. With repeat > 1 every paragraph appears that many
// times, each copy with some of its words varied (a number appended), so that the vocabulary
// grows with the corpus as real text does.
struct Repository
{
    Udb::Database db;
    std::unique_ptr<Udb::Transaction> txn;
    QList<Item> items;
    QString path;
};

void fillRepository(Repository& r, const Corpus& corpus, int maxItems, int repeat)
{
    r.db.open(r.path);
    r.db.setCacheSize(CachePages);
    r.txn.reset(new Udb::Transaction(&r.db));
    QRandomGenerator rnd(99);
    // Every new object stores the next OID at once; one store transaction around the load spares
    // a file sync per object.
    Udb::StoreTxn load(r.db.getStore());
    int n = 0;
    for (int copy = 0; copy < repeat && n < maxItems; ++copy) {
        for (int p = 0; p < corpus.pages && n < maxItems; ++p) {
            Udb::Obj outline = r.txn->createObject(TypeOutline);
            outline.setString(AttrText, corpus.outlineNames[p]);
            Stream::DataCell home;
            home.setOid(outline.getOid());
            for (const QString& para : corpus.paragraphs[p]) {
                if (n++ >= maxItems) break;
                QString text = para;
                if (copy > 0) {
                    QStringList w = para.split(QLatin1Char(' '));
                    for (int k = 0; k < w.size(); ++k)
                        if (rnd.bounded(8) == 0) w[k] += QString::number(rnd.bounded(1, 200) * repeat + copy);
                    text = w.join(QLatin1Char(' '));
                }
                Udb::Obj item = outline.createAggregate(TypeItem);
                item.setValue(AttrHome, home);
                item.setString(AttrText, text);
                if (repeat == 1) r.items.append(Item{item.getOid(), text});
            }
            if (p % 50 == 49) r.txn->commit();
        }
    }
    r.txn->commit();
    load.commit();
}

// The texts of every object of the repository, read under one read lock, as every engine's
// rebuild reads them: fn(oid, text) per object.
void walkTexts(Repository& r, const std::function<void(qint64, const QString&)>& fn)
{
    const Udb::BtreeStore::ReadLock hold(r.db.getStore());
    Udb::Extent ext(r.txn.get());
    for (bool ok = ext.first(); ok; ok = ext.next()) {
        const Udb::Obj o = ext.getObj();
        const QString ident = o.getString(AttrIdent);
        const QString text = o.getString(AttrText);
        fn(qint64(ext.getOid()), ident.isEmpty() ? text : text + QLatin1Char(' ') + ident);
    }
}

// Knotweave's index in a file of its own.
struct Ours
{
    Udb::Database db;
    std::unique_ptr<Udb::Transaction> txn;
    std::unique_ptr<IndexEngine> engine;
    QString path;

    void open(const QString& file, Udb::Transaction* watched)
    {
        path = file;
        QFile::remove(path);
        db.open(path);
        db.setCacheSize(CachePages);
        txn.reset(new Udb::Transaction(&db));
        engine.reset(new IndexEngine(IndexEngine::getOrCreateRoot(txn.get()), watched));
        engine->setTokenizer(new Fts::LetterOrNumberTok(engine.get()));
        engine->setStemmer(new Fts::GermanStemmer(engine.get()));
        engine->setStopper(new Fts::GermanStopper(engine.get()));
        engine->addAttribute(AttrText);
        engine->addAttribute(AttrIdent);
        engine->setDocMode(true);
    }
    void close()
    {
        engine.reset();
        txn.reset();
        db.close();
    }
};

// The rebuild as a caller runs it: clear, index every object of the extent, commit. With
// holdRead one read lock of the repository is held over the walk, so that all reads share one
// read transaction of the store instead of locking the file for each one.
struct RebuildTime
{
    double gather = 0, total = 0;
};

RebuildTime rebuild(Ours& ours, Repository& repo, bool holdRead)
{
    std::unique_ptr<Udb::BtreeStore::ReadLock> hold;
    if (holdRead) hold.reset(new Udb::BtreeStore::ReadLock(repo.db.getStore()));
    RebuildTime r;
    const auto t = Clock::now();
    ours.engine->clear();
    {
        Udb::Extent ext(repo.txn.get());
        for (bool ok = ext.first(); ok; ok = ext.next())
            ours.engine->indexObject(ext.getObj(), false);
    }
    r.gather = secondsSince(t);
    ours.engine->commit(true);
    r.total = secondsSince(t);
    return r;
}

qint64 countEntries(Udb::Database& db, quint32 table)
{
    const Udb::BtreeStore::ReadLock hold(db.getStore());
    Udb::BtreeCursor cur;
    cur.open(db.getStore(), table, false);
    qint64 n = 0;
    for (bool ok = cur.moveTo(QByteArray(), true); ok; ok = cur.moveNext(QByteArray()))
        ++n;
    return n;
}

QByteArray fileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

qint64 oursQuery(IndexEngine& engine, const QStringList& q, bool prefix)
{
    qint64 n = 0;
    const IndexEngine::Hits hits = engine.search(q, IndexEngine::DocAnd, IndexEngine::ItemAnd, IndexEngine::WithJoker,
                                                 prefix ? IndexEngine::PrefixMatch : IndexEngine::FullMatch);
    for (const IndexEngine::Hit& h : hits)
        n += h.d_items.isEmpty() ? 1 : h.d_items.size();
    return n;
}

// SQLite FTS5, contentless (the index only, as ours), one row per item or outline.
struct Fts5
{
    sqlite3* db = nullptr;
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* match = nullptr;
    QString path;

    void open(const QString& file, const char* detail)
    {
        path = file;
        QFile::remove(path);
        check(sqlite3_open(path.toUtf8().constData(), &db), db, "open");
        exec(db, qPrintable(QStringLiteral("PRAGMA cache_size=%1").arg(CachePages)));
        exec(db, qPrintable(QStringLiteral("CREATE VIRTUAL TABLE ft USING fts5(body, content='', "
                                           "tokenize='unicode61', detail=%1)")
                                .arg(QLatin1String(detail))));
        check(sqlite3_prepare_v2(db, "INSERT INTO ft(rowid, body) VALUES(?, ?)", -1, &ins, nullptr), db, "prepare");
        check(sqlite3_prepare_v2(db, "INSERT INTO ft(ft, rowid, body) VALUES('delete', ?, ?)", -1, &del, nullptr), db,
              "prepare");
        check(sqlite3_prepare_v2(db, "SELECT rowid FROM ft WHERE ft MATCH ?", -1, &match, nullptr), db, "prepare");
    }
    void put(sqlite3_stmt* st, qint64 rowid, const QString& text)
    {
        const QByteArray u = text.toUtf8();
        sqlite3_bind_int64(st, 1, rowid);
        sqlite3_bind_text(st, 2, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(st), db, "insert");
        sqlite3_reset(st);
    }
    double rebuild(Repository& repo)
    {
        const auto t = Clock::now();
        exec(db, "BEGIN");
        walkTexts(repo, [&](qint64 oid, const QString& text) { put(ins, oid, text); });
        exec(db, "COMMIT");
        return secondsSince(t);
    }
    double optimize()
    {
        const auto t = Clock::now();
        exec(db, "INSERT INTO ft(ft) VALUES('optimize')");
        return secondsSince(t);
    }
    qint64 query(const QStringList& q, bool prefix)
    {
        QList<QByteArray> parts;
        for (const QString& w : q)
            parts << "\"" + w.toUtf8() + "\"" + (prefix ? "*" : "");
        const QByteArray expr = parts.join(" AND ");
        sqlite3_bind_text(match, 1, expr.constData(), int(expr.size()), SQLITE_TRANSIENT);
        qint64 n = 0;
        while (sqlite3_step(match) == SQLITE_ROW)
            ++n;
        sqlite3_reset(match);
        return n;
    }
    void close()
    {
        sqlite3_finalize(match);
        sqlite3_finalize(ins);
        sqlite3_finalize(del);
        sqlite3_close(db);
        db = nullptr;
    }
};

// Xapian with the German stemmer and the same stop words, stems only, no positions.
struct Xap
{
    std::string path;
    std::unique_ptr<Xapian::WritableDatabase> db;
    Xapian::SimpleStopper stopper;
    Xapian::TermGenerator tg;
    std::unique_ptr<Xapian::Database> reader;
    Xapian::Stem stem{"german"};

    void open(const std::string& dir, const Fts::GermanStopper& words)
    {
        path = dir;
        db.reset(new Xapian::WritableDatabase(path, Xapian::DB_CREATE_OR_OVERWRITE));
        for (const QString& w : words.words())
            stopper.add(w.toStdString());
        tg.set_stemmer(Xapian::Stem("german"));
        tg.set_stemming_strategy(Xapian::TermGenerator::STEM_ALL);
        tg.set_stopper(&stopper);
        tg.set_stopper_strategy(Xapian::TermGenerator::STOP_ALL);
    }
    void put(qint64 id, const QString& text)
    {
        Xapian::Document doc;
        tg.set_document(doc);
        tg.index_text_without_positions(text.toStdString());
        db->replace_document(Xapian::docid(id), doc);
    }
    double rebuild(Repository& repo)
    {
        const auto t = Clock::now();
        walkTexts(repo, [&](qint64 oid, const QString& text) { put(oid, text); });
        db->commit();
        return secondsSince(t);
    }
    qint64 query(const QStringList& q, bool prefix)
    {
        if (!reader) reader.reset(new Xapian::Database(path));
        std::vector<Xapian::Query> parts;
        for (const QString& w : q) {
            const std::string s = w.toLower().toStdString();
            parts.push_back(prefix ? Xapian::Query(Xapian::Query::OP_WILDCARD, s) : Xapian::Query(stem(s)));
        }
        Xapian::Enquire enq(*reader);
        enq.set_weighting_scheme(Xapian::BoolWeight());
        enq.set_query(Xapian::Query(Xapian::Query::OP_AND, parts.begin(), parts.end()));
        const Xapian::MSet m = enq.get_mset(0, reader->get_doccount());
        qint64 n = 0;
        for (auto it = m.begin(); it != m.end(); ++it)
            ++n;
        return n;
    }
};

// Query latencies of one engine and one kind of query over all rounds.
struct Latency
{
    std::vector<double> us;
    qint64 rows = 0; // of the first round
    double median() const { return Bench::percentile(us, 0.5); }
    double p95() const { return Bench::percentile(us, 0.95); }
    double mean() const
    {
        double s = 0;
        for (double v : us)
            s += v;
        return us.empty() ? 0 : s / double(us.size());
    }
};

typedef std::function<qint64(const QStringList&)> QueryFn;

// Runs the batches of all engines alternately, `rounds` times, the starting engine rotating;
// one warm-up batch of each engine first.
std::vector<Latency> interleaved(const QList<QStringList>& queries, const std::vector<QueryFn>& engines, int rounds)
{
    std::vector<Latency> res(engines.size());
    for (const QueryFn& run : engines)
        for (const QStringList& q : queries)
            run(q);
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < engines.size(); ++k) {
            const size_t e = (k + size_t(round)) % engines.size();
            for (const QStringList& q : queries) {
                const auto t0 = Clock::now();
                const qint64 n = engines[e](q);
                res[e].us.push_back(secondsSince(t0) * 1e6);
                if (round == 0) res[e].rows += n;
            }
        }
    }
    return res;
}

struct Workloads
{
    QList<QStringList> oneWord, prefix, threeWords;
};

Workloads makeQueries(const Corpus& corpus, const Fts::GermanStopper& stopper, QRandomGenerator& rnd)
{
    Workloads w;
    while (w.oneWord.size() < Queries || w.prefix.size() < Queries || w.threeWords.size() < Queries) {
        const int p = rnd.bounded(corpus.pages);
        if (corpus.paragraphs[p].isEmpty()) continue;
        const QStringList words = corpusWords(corpus.paragraphs[p][rnd.bounded(corpus.paragraphs[p].size())], stopper);
        if (words.isEmpty()) continue;
        if (w.oneWord.size() < Queries) w.oneWord.append({words[rnd.bounded(words.size())]});
        if (w.prefix.size() < Queries) w.prefix.append({words[rnd.bounded(words.size())].left(4)});
        QStringList distinct = QStringList(QSet<QString>(words.begin(), words.end()).values());
        distinct.sort();
        if (w.threeWords.size() < Queries && distinct.size() >= 3) {
            QStringList q;
            while (q.size() < 3) {
                const QString x = distinct[rnd.bounded(distinct.size())];
                if (!q.contains(x)) q << x;
            }
            w.threeWords.append(q);
        }
    }
    return w;
}

void row(const char* name, const std::vector<double>& v, const char* unit)
{
    printf("  %-34s", name);
    for (double x : v)
        printf(" %12.1f", x);
    printf(" %-6s", unit);
    for (size_t k = 1; k < v.size(); ++k)
        printf(" %7.2f", v[0] / v[k]);
    printf("\n");
}

// The second corpus size: N items, Knotweave only, in a child process for its own peak memory.
int runScale(const Corpus& corpus, const QString& work, int items)
{
    struct Result
    {
        double load = 0, rebuild = 0, p50 = 0, p95 = 0, mean = 0;
        qint64 objects = 0, indexBytes = 0, postings = 0, terms = 0, rows = 0;
        long peakBeforeKb = 0;
    } r;
    long peakKb = 0;
    const bool ok = Bench::runInChild(
        r,
        [&](Result& out) {
            Repository repo;
            repo.path = work + QStringLiteral("/scale.kwdb");
            const int repeat = qMax(1, items / 51000 + 1);
            auto t = Clock::now();
            fillRepository(repo, corpus, items, repeat);
            out.load = secondsSince(t);
            out.peakBeforeKb = Bench::peakRssKb();
            Ours ours;
            IndexEngine::setDocumentHook(&documentOfItem);
            ours.open(IndexEngine::indexPath(repo.path), repo.txn.get());
            out.rebuild = rebuild(ours, repo, true).total;
            out.indexBytes = Bench::pathSize(ours.path);
            out.postings = countEntries(ours.db, ours.engine->getPostings()->getTable());
            out.terms = countEntries(ours.db, ours.engine->getDictionary()->getTable());
            Fts::GermanStopper stopper;
            QRandomGenerator rnd(4711);
            const Workloads w = makeQueries(corpus, stopper, rnd);
            const std::vector<Latency> l = interleaved(
                w.oneWord, {[&](const QStringList& q) { return oursQuery(*ours.engine, q, false); }}, Rounds);
            out.p50 = l[0].median();
            out.p95 = l[0].p95();
            out.mean = l[0].mean();
            out.rows = l[0].rows;
            {
                const Udb::BtreeStore::ReadLock hold(repo.db.getStore());
                Udb::Extent ext(repo.txn.get());
                for (bool more = ext.first(); more; more = ext.next())
                    ++out.objects;
            }
            ours.close();
        },
        &peakKb);
    if (!ok) {
        printf("scale run failed\n");
        return 1;
    }
    printf("scale: %lld objects (%d items asked), repository loaded in %.1f s\n", r.objects, items, r.load);
    printf("  rebuild %.1f s (%.0f objects/s), index %.1f MB, %lld postings, %lld terms\n", r.rebuild,
           r.objects / r.rebuild, r.indexBytes / 1e6, r.postings, r.terms);
    printf("  peak memory %.0f MB (%.0f MB before the rebuild)\n", peakKb / 1024.0, r.peakBeforeKb / 1024.0);
    printf("  one word over %d rounds of %d queries: median %.0f us, p95 %.0f us, mean %.0f us, rows %lld\n", Rounds,
           Queries, r.p50, r.p95, r.mean, r.rows);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString corpusPath = argc > 1
                                   ? QString::fromLocal8Bit(argv[1])
                                   : qEnvironmentVariable("KW_BENCH_FTS_DIR", QStringLiteral("/tmp/kw-bench-fts")) +
                                         QStringLiteral("/corpus.txt");
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench_fts-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench_fts-XXXXXX"));
    const QString work = tmp.path();
    const QString stage = qEnvironmentVariable("KW_BENCH_FTS_STAGE");

    const Corpus corpus = load(corpusPath);
    int itemCount = 0;
    for (const auto& p : corpus.paragraphs)
        itemCount += p.size();
    printf("corpus: %d pages, %d paragraphs, %.1f MB of text (%s)\n", corpus.pages, itemCount, corpus.bytes / 1e6,
           qPrintable(corpusPath));
    printf("work directory: %s; SQLite %s (FTS5 and the store)\n", qPrintable(work), sqlite3_libversion());
    const int scale = qEnvironmentVariableIntValue("KW_BENCH_FTS_SCALE");
    if (scale > 0) return runScale(corpus, work, scale);

    Repository repo;
    repo.path = work + QStringLiteral("/corpus.kwdb");
    auto t0 = Clock::now();
    fillRepository(repo, corpus, INT_MAX, 1);
    printf("repository: %d objects written in %.2f s, %.1f MB\n", corpus.pages + itemCount, secondsSince(t0),
           Bench::pathSize(repo.path) / 1e6);
    Udb::Transaction& txn = *repo.txn;
    QList<Item>& items = repo.items;

    // Edits: append one corpus word to a random item; the same sequence for every engine.
    Fts::GermanStopper stopper;
    QRandomGenerator rnd(4711);
    QStringList vocabulary;
    for (int i = 0; i < 2000; ++i) {
        const int p = rnd.bounded(corpus.pages);
        const QStringList w = corpusWords(corpus.paragraphs[p].join(QLatin1Char(' ')), stopper);
        if (!w.isEmpty()) vocabulary << w[rnd.bounded(w.size())];
    }
    struct Edit
    {
        int item;
        QString oldText;
        QString newText;
    };
    auto makeEdits = [&](int n) {
        QList<Edit> edits;
        for (int i = 0; i < n; ++i) {
            const int k = rnd.bounded(items.size());
            Edit e{k, items[k].text, items[k].text + QLatin1Char(' ') + vocabulary[rnd.bounded(vocabulary.size())]};
            items[k].text = e.newText;
            edits.append(e);
        }
        return edits;
    };
    auto repoEdits = [&](const QList<Edit>& edits) {
        const auto t = Clock::now();
        for (const Edit& e : edits) {
            txn.getObject(items[e.item].oid).setString(AttrText, e.newText);
            txn.commit();
        }
        return secondsSince(t) / edits.size();
    };
    const double editPlain = repoEdits(makeEdits(Edits));

    // Knotweave: the first rebuild into a fresh index file.
    IndexEngine::setDocumentHook(&documentOfItem);
    Ours ours;
    ours.open(IndexEngine::indexPath(repo.path), &txn);
    const RebuildTime held = rebuild(ours, repo, true);
    const double oursSize = Bench::pathSize(ours.path);
    const qint64 postings = countEntries(ours.db, ours.engine->getPostings()->getTable());
    const qint64 terms = countEntries(ours.db, ours.engine->getDictionary()->getTable());
    printf("Knotweave index: %lld postings, %lld terms, %.1f MB\n", postings, terms, oursSize / 1e6);
    if (stage == QLatin1String("rebuild")) {
        ours.close();
        printf("rebuild: %.2f s (%.2f s reading and indexing), %.1f MB, SHA-256 %s\n", held.total, held.gather,
               oursSize / 1e6, fileSha256(ours.path).constData());
        return 0;
    }
    const double editWithIndex = repoEdits(makeEdits(Edits));
    const double oursEdit = editWithIndex - editPlain;

    QRandomGenerator qrnd(815);
    const Workloads w = makeQueries(corpus, stopper, qrnd);
    if (stage == QLatin1String("queries")) { // for profiling
        // A digest of every hit (document, total, items and counts) of each kind, so that two
        // builds can be shown to answer alike; KW_BENCH_FTS_KIND=one, prefix or and runs one kind.
        auto digest = [&](const QList<QStringList>& queries, bool prefix) {
            QCryptographicHash h(QCryptographicHash::Sha256);
            for (const QStringList& q : queries) {
                for (const IndexEngine::Hit& hit :
                     ours.engine->search(q, IndexEngine::DocAnd, IndexEngine::ItemAnd, IndexEngine::WithJoker,
                                         prefix ? IndexEngine::PrefixMatch : IndexEngine::FullMatch)) {
                    h.addData(QByteArray::number(hit.d_doc) + ':' + QByteArray::number(hit.d_total) + '[');
                    for (const IndexEngine::ItemHit& i : hit.d_items)
                        h.addData(QByteArray::number(i.d_item) + ':' + QByteArray::number(i.d_count) + ',');
                    h.addData("]");
                }
                h.addData("\n");
            }
            return h.result().toHex().left(16);
        };
        printf("result digests: one word %s, prefix %s, three words %s\n", digest(w.oneWord, false).constData(),
               digest(w.prefix, true).constData(), digest(w.threeWords, false).constData());
        if (const int slowest = qEnvironmentVariableIntValue("KW_BENCH_FTS_SLOWEST")) {
            // The slowest three-word queries (best of 5 runs each) with each term's documents and
            // items and the result's.
            struct Q
            {
                double us;
                QString text;
            };
            std::vector<Q> qs;
            for (const QStringList& q : w.threeWords) {
                double best = 1e18;
                for (int r = 0; r < 5; ++r) {
                    const auto t0 = Clock::now();
                    oursQuery(*ours.engine, q, false);
                    best = std::min(best, secondsSince(t0) * 1e6);
                }
                QString d;
                for (const QString& t : q) {
                    const IndexEngine::Hits h = ours.engine->find(t, false);
                    qint64 items = 0;
                    for (const auto& x : h)
                        items += x.d_items.size();
                    d += QStringLiteral(" %1(%2d,%3i)").arg(t).arg(h.size()).arg(items);
                }
                const IndexEngine::Hits r = ours.engine->search(q, true, true, true, false);
                qint64 items = 0;
                for (const auto& x : r)
                    items += x.d_items.size();
                d += QStringLiteral(" => %1d,%2i").arg(r.size()).arg(items);
                qs.push_back({best, d});
            }
            std::sort(qs.begin(), qs.end(), [](const Q& a, const Q& b) { return a.us > b.us; });
            for (size_t i = 0; i < qs.size() && i < size_t(slowest); ++i)
                printf("%8.0f us %s\n", qs[i].us, qPrintable(qs[i].text));
            printf("median %8.0f us %s\n", qs[qs.size() / 2].us, qPrintable(qs[qs.size() / 2].text));
            return 0;
        }
        const QString kind = qEnvironmentVariable("KW_BENCH_FTS_KIND");
        const std::vector<QueryFn> one = {[&](const QStringList& q) { return oursQuery(*ours.engine, q, false); }};
        const std::vector<QueryFn> pre = {[&](const QStringList& q) { return oursQuery(*ours.engine, q, true); }};
        const int loops = qMax(1, qEnvironmentVariableIntValue("KW_BENCH_FTS_LOOPS"));
        for (int i = 0; i < (qEnvironmentVariableIsSet("KW_BENCH_FTS_LOOPS") ? loops : 3); ++i) {
            Latency a, b, c;
            if (kind.isEmpty() || kind == QLatin1String("one")) a = interleaved(w.oneWord, one, Rounds)[0];
            if (kind.isEmpty() || kind == QLatin1String("prefix")) b = interleaved(w.prefix, pre, Rounds)[0];
            if (kind.isEmpty() || kind == QLatin1String("and")) c = interleaved(w.threeWords, one, Rounds)[0];
            printf("queries (median / p95 us): one word %.1f / %.1f, prefix %.1f / %.1f, three words %.1f / %.1f\n",
                   a.median(), a.p95(), b.median(), b.p95(), c.median(), c.p95());
        }
        return 0;
    }

    // The peers, each rebuilt from the repository's texts into a fresh file; then the same edits.
    const QList<Edit> peerEdits = makeEdits(Edits);
    Fts5 full, none;
    full.open(work + QStringLiteral("/fts5-full.db"), "full");
    none.open(work + QStringLiteral("/fts5-none.db"), "none");
    const double fullRebuild = full.rebuild(repo);
    const double fullSize = Bench::pathSize(full.path);
    const double noneRebuild = none.rebuild(repo);
    const double noneSize = Bench::pathSize(none.path);
    t0 = Clock::now();
    for (const Edit& e : peerEdits) {
        exec(full.db, "BEGIN");
        full.put(full.del, items[e.item].oid, e.oldText);
        full.put(full.ins, items[e.item].oid, e.newText);
        exec(full.db, "COMMIT");
    }
    const double fullEdit = secondsSince(t0) / peerEdits.size();
    for (const Edit& e : peerEdits) {
        exec(none.db, "BEGIN");
        none.put(none.del, items[e.item].oid, e.oldText);
        none.put(none.ins, items[e.item].oid, e.newText);
        exec(none.db, "COMMIT");
    }
    Fts5 opt; // detail=none after optimize: one b-tree segment
    opt.open(work + QStringLiteral("/fts5-opt.db"), "none");
    opt.rebuild(repo);
    const double optTime = opt.optimize();
    const double optSize = Bench::pathSize(opt.path);

    Xap xap;
    xap.open((work + QStringLiteral("/xapian")).toStdString(), stopper);
    const double xapRebuild = xap.rebuild(repo);
    const double xapSize = Bench::pathSize(QString::fromStdString(xap.path));
    t0 = Clock::now();
    for (const Edit& e : peerEdits) {
        xap.put(items[e.item].oid, e.newText);
        xap.db->commit();
    }
    const double xapEdit = secondsSince(t0) / peerEdits.size();
    // The repository gets the peers' edits too, so that every engine answers the same texts.
    for (const Edit& e : peerEdits)
        txn.getObject(items[e.item].oid).setString(AttrText, e.newText);
    txn.commit();
    for (const Edit& e : peerEdits) {
        exec(opt.db, "BEGIN");
        opt.put(opt.del, items[e.item].oid, e.oldText);
        opt.put(opt.ins, items[e.item].oid, e.newText);
        exec(opt.db, "COMMIT");
    }
    opt.optimize();

    auto engines = [&](bool prefix) {
        return std::vector<QueryFn>{[&, prefix](const QStringList& q) { return oursQuery(*ours.engine, q, prefix); },
                                    [&, prefix](const QStringList& q) { return full.query(q, prefix); },
                                    [&, prefix](const QStringList& q) { return none.query(q, prefix); },
                                    [&, prefix](const QStringList& q) { return opt.query(q, prefix); },
                                    [&, prefix](const QStringList& q) { return xap.query(q, prefix); }};
    };
    const std::vector<Latency> l1 = interleaved(w.oneWord, engines(false), Rounds);
    const std::vector<Latency> l2 = interleaved(w.prefix, engines(true), Rounds);
    const std::vector<Latency> l3 = interleaved(w.threeWords, engines(false), Rounds);

    const int indexed = corpus.pages + itemCount;
    printf("\nAll engines index the texts they read from the repository (one read lock over the walk) into a fresh "
           "file;\nqueries: %d rounds of %d queries per kind, the engines' batches alternating; ratio = Knotweave / "
           "peer.\n",
           Rounds, Queries);
    printf("\n  %-34s %12s %12s %12s %12s %12s %-6s %7s %7s %7s %7s\n", "", "Knotweave", "FTS5", "FTS5 none",
           "none+optim.", "Xapian", "", "/FTS5", "/none", "/optim", "/Xapian");
    row("rebuild", {held.total, fullRebuild, noneRebuild, noneRebuild + optTime, xapRebuild}, "s");
    row("rebuild throughput",
        {indexed / held.total, indexed / fullRebuild, indexed / noneRebuild, indexed / (noneRebuild + optTime),
         indexed / xapRebuild},
        "obj/s");
    row("index size", {oursSize / 1e6, fullSize / 1e6, noneSize / 1e6, optSize / 1e6, xapSize / 1e6}, "MB");
    printf("  %-34s %12.2f %12.2f %12s %12s %12.2f %-6s %7.2f %7s %7s %7.2f\n", "index cost of one edit commit",
           oursEdit * 1e3, fullEdit * 1e3, "", "", xapEdit * 1e3, "ms", oursEdit / fullEdit, "", "",
           oursEdit / xapEdit);
    auto latencyRows = [&](const char* name, const std::vector<Latency>& l) {
        std::vector<double> med, p95;
        for (const Latency& x : l) {
            med.push_back(x.median());
            p95.push_back(x.p95());
        }
        row(qPrintable(QStringLiteral("%1, median").arg(QLatin1String(name))), med, "us");
        row(qPrintable(QStringLiteral("%1, p95").arg(QLatin1String(name))), p95, "us");
    };
    latencyRows("one word", l1);
    latencyRows("prefix (4 letters)", l2);
    latencyRows("three words AND", l3);
    printf("\n  rows returned (items, or documents without items), summed over %d queries each:\n", Queries);
    auto rows = [&](const char* name, const std::vector<Latency>& l) {
        printf("  %-34s", name);
        for (const Latency& x : l)
            printf(" %12lld", x.rows);
        printf("\n");
    };
    rows("one word", l1);
    rows("prefix", l2);
    rows("three words AND", l3);
    printf("\n  Knotweave rebuild: %.2f s reading and indexing, %.2f s writing the tables\n", held.gather,
           held.total - held.gather);
    printf("  edit commit of the repository alone: %.2f ms, with the index: %.2f ms\n", editPlain * 1e3,
           editWithIndex * 1e3);
    printf("  FTS5 optimize of the detail=none index: %.2f s\n", optTime);

    // Without one read lock over the walk every read locks the repository file: a second cold
    // rebuild into another fresh file, for comparison.
    Ours unlocked;
    unlocked.open(work + QStringLiteral("/unlocked.index"), nullptr);
    const RebuildTime plain = rebuild(unlocked, repo, false);
    printf("  Knotweave rebuild locking the repository file for every read: %.2f s\n", plain.total);
    unlocked.close();

    full.close();
    none.close();
    opt.close();
    ours.close();
    return 0;
}
