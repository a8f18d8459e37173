// bench_fts: the full-text index engine against SQLite FTS5 (unicode61) and Xapian (German
// stemmer) on the same corpus in one run: full rebuild, the extra cost of a single-item edit
// commit, and query latency for one word, a prefix and three words with AND.
//
//   bench/fts/prepare.sh [DIR]          # once: installs the peers and renders the corpus
//   bench_fts [DIR/corpus.txt] [WORKDIR]
//
// The corpus is the German manual pages of Debian's manpages-de package: one outline per page
// (its text is the page name), one item per paragraph.
// Xapian uses the word "slots", which Qt defines as a macro: it comes first.
#include <xapian.h>

#include <Fts/GermanStemmer.h>
#include <Fts/GermanStopper.h>
#include <Fts/IndexEngine.h>
#include <Fts/LetterOrNumberTok.h>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/Extent.h>
#include <Udb/Global.h>
#include <Udb/Obj.h>
#include <Udb/StoreTxn.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sqlite3.h>

namespace {

const quint32 TypeOutline = 1000;
const quint32 TypeItem = 1001;
const quint32 AttrText = 2000;
const quint32 AttrIdent = 2001;
const quint32 AttrHome = 2002;

const int Edits = 100;
const int Queries = 300;

typedef std::chrono::steady_clock Clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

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

qint64 pathSize(const QString& path)
{
    QFileInfo fi(path);
    if (fi.isFile()) return fi.size();
    qint64 sum = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        sum += QFileInfo(it.next()).size();
    return sum;
}

struct Latency
{
    double meanUs = 0, medianUs = 0, p95Us = 0;
    qint64 rows = 0;
};

template <typename F>
Latency measure(const QList<QStringList>& queries, F run)
{
    for (const QStringList& q : queries)
        run(q); // warm
    std::vector<double> us;
    Latency l;
    for (const QStringList& q : queries) {
        const auto t0 = Clock::now();
        l.rows += run(q);
        us.push_back(secondsSince(t0) * 1e6);
    }
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    l.meanUs = sum / us.size();
    l.medianUs = us[us.size() / 2];
    l.p95Us = us[size_t(us.size() * 0.95)];
    return l;
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        exit(1);
    }
}

QByteArray ftsTerm(const QString& w)
{
    return "\"" + w.toUtf8() + "\"";
}

// The corpus's own words: letters only, at least four of them, no stop words.
QStringList corpusWords(const QList<QString>& paragraph, const Fts::GermanStopper& stopper)
{
    Fts::LetterOrNumberTok tok;
    tok.setText(paragraph.join(QLatin1Char(' ')));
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

void row(const char* name, double ours, double fts5, double xapian, const char* unit, bool lowerIsBetter = true)
{
    Q_UNUSED(lowerIsBetter);
    printf("  %-34s %12.1f %12.1f %12.1f %-6s  %6.2f  %6.2f\n", name, ours, fts5, xapian, unit, ours / fts5,
           ours / xapian);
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

    const Corpus corpus = load(corpusPath);
    int itemCount = 0;
    for (const auto& p : corpus.paragraphs)
        itemCount += p.size();
    printf("corpus: %d pages, %d paragraphs, %.1f MB of text (%s)\n", corpus.pages, itemCount, corpus.bytes / 1e6,
           qPrintable(corpusPath));
    printf("work directory: %s\n", qPrintable(work));

    // The repository: outlines with their items.
    Udb::Database repo;
    const QString repoPath = work + QStringLiteral("/corpus.kwdb");
    repo.open(repoPath);
    repo.setCacheSize(10000);
    Udb::Transaction txn(&repo);
    QList<Item> items;
    auto t0 = Clock::now();
    // Every new object stores the next OID at once; one store transaction around the load spares
    // a file sync per object.
    Udb::StoreTxn load(repo.getStore());
    for (int p = 0; p < corpus.pages; ++p) {
        Udb::Obj outline = txn.createObject(TypeOutline);
        outline.setString(AttrText, corpus.outlineNames[p]);
        Stream::DataCell home;
        home.setOid(outline.getOid());
        for (const QString& para : corpus.paragraphs[p]) {
            Udb::Obj item = outline.createAggregate(TypeItem);
            item.setValue(AttrHome, home);
            item.setString(AttrText, para);
            items.append(Item{item.getOid(), para});
        }
        if (p % 50 == 49) txn.commit();
    }
    txn.commit();
    load.commit();
    printf("repository: %d objects written in %.2f s, %.1f MB\n", corpus.pages + itemCount, secondsSince(t0),
           pathSize(repoPath) / 1e6);

    // Edits: append one corpus word to a random item; the same sequence for every engine.
    Fts::GermanStopper stopper;
    QRandomGenerator rnd(4711);
    QStringList vocabulary;
    for (int i = 0; i < 2000; ++i) {
        const QStringList w = corpusWords(corpus.paragraphs[rnd.bounded(corpus.pages)], stopper);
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

    // Knotweave's engine: full rebuild from the repository.
    Udb::Database idxDb;
    const QString idxPath = Fts::IndexEngine::indexPath(repoPath);
    idxDb.open(idxPath);
    idxDb.setCacheSize(10000);
    Udb::Transaction idxTxn(&idxDb);
    Fts::IndexEngine::setDocumentHook(&documentOfItem);
    Fts::IndexEngine engine(Fts::IndexEngine::getOrCreateRoot(&idxTxn), &txn);
    engine.setTokenizer(new Fts::LetterOrNumberTok(&engine));
    engine.setStemmer(new Fts::GermanStemmer(&engine));
    engine.setStopper(new Fts::GermanStopper(&engine));
    engine.addAttribute(AttrText);
    engine.addAttribute(AttrIdent);
    engine.setDocMode(true);

    // The rebuild as a caller runs it: clear, index every object of the extent, commit. With
    // holdRead a Udb::BtreeStore::ReadLock of the repository is held over the walk, so that all
    // reads share one read transaction of the store instead of locking the file for each one.
    struct Rebuild
    {
        double walk, gather, total;
    };
    auto rebuild = [&](bool holdRead) {
        std::optional<Udb::BtreeStore::ReadLock> hold;
        if (holdRead) hold.emplace(repo.getStore());
        Rebuild r;
        auto t = Clock::now();
        {
            Udb::Extent ext(&txn);
            qint64 chars = 0;
            for (bool ok = ext.first(); ok; ok = ext.next()) {
                const Udb::Obj o = ext.getObj();
                chars += o.getValue(AttrText).toString().size() + o.getValue(AttrIdent).toString().size();
            }
            Q_UNUSED(chars);
        }
        r.walk = secondsSince(t);
        t = Clock::now();
        engine.clear();
        {
            Udb::Extent ext(&txn);
            for (bool ok = ext.first(); ok; ok = ext.next())
                engine.indexObject(ext.getObj(), false);
        }
        r.gather = secondsSince(t);
        engine.commit(true);
        r.total = secondsSince(t);
        return r;
    };
    const Rebuild plain = rebuild(false);
    const Rebuild held = rebuild(true);
    const double oursRebuild = held.total;
    const double oursGather = held.gather;
    const double walkOnly = held.walk;
    const double oursSize = pathSize(idxPath);
    if (qEnvironmentVariable("KW_BENCH_FTS_STAGE") == QLatin1String("rebuild")) { // for profiling
        printf("rebuild: %.2f s (%.2f s reading and indexing), %.1f MB\n", oursRebuild, oursGather, oursSize / 1e6);
        return 0;
    }
    const double editWithIndex = repoEdits(makeEdits(Edits));
    const double oursEdit = editWithIndex - editPlain;

    // Queries drawn from the corpus.
    QList<QStringList> oneWord, prefix, threeWords;
    while (oneWord.size() < Queries || prefix.size() < Queries || threeWords.size() < Queries) {
        const int p = rnd.bounded(corpus.pages);
        if (corpus.paragraphs[p].isEmpty()) continue;
        const QStringList w = corpusWords({corpus.paragraphs[p][rnd.bounded(corpus.paragraphs[p].size())]}, stopper);
        if (w.isEmpty()) continue;
        if (oneWord.size() < Queries) oneWord.append({w[rnd.bounded(w.size())]});
        if (prefix.size() < Queries) prefix.append({w[rnd.bounded(w.size())].left(4)});
        QStringList distinct = QStringList(QSet<QString>(w.begin(), w.end()).values());
        distinct.sort();
        if (threeWords.size() < Queries && distinct.size() >= 3) {
            QStringList q;
            while (q.size() < 3) {
                const QString x = distinct[rnd.bounded(distinct.size())];
                if (!q.contains(x)) q << x;
            }
            threeWords.append(q);
        }
    }

    auto oursQuery = [&](bool prefixDefault) {
        return [&engine, prefixDefault](const QStringList& q) {
            qint64 n = 0;
            for (const Fts::IndexEngine::Hit& h : engine.search(q, Fts::IndexEngine::DocAnd, Fts::IndexEngine::ItemAnd,
                                                                Fts::IndexEngine::WithJoker, prefixDefault))
                n += h.d_items.isEmpty() ? 1 : h.d_items.size();
            return n;
        };
    };
    // The bare walk over the postings of the one-word queries, for the share of the store in a
    // query: the cursor's steps and the copies of keys and values, nothing else.
    auto rawScan = [&]() {
        Fts::GermanStemmer stem;
        QList<QByteArray> prefixes;
        for (const QStringList& q : oneWord) {
            const QByteArray v = engine.getDictionary()->getValue(stem.stem(q[0]).toUtf8());
            if (!v.isEmpty()) prefixes << v;
        }
        const auto t = Clock::now();
        qint64 n = 0, bytes = 0;
        for (const QByteArray& pk : prefixes) {
            Udb::BtreeCursor cur;
            cur.open(idxDb.getStore(), engine.getPostings()->getTable(), false);
            for (bool ok = cur.moveTo(pk, true); ok; ok = cur.moveNext(pk)) {
                bytes += cur.readKey().size() + cur.readValue().size();
                ++n;
            }
        }
        const double sec = secondsSince(t);
        Q_UNUSED(bytes); // read so that the copies are made
        return qMakePair(sec * 1e6 / qMax(1, int(prefixes.size())), sec * 1e9 / qMax(qint64(1), n));
    };
    if (qEnvironmentVariable("KW_BENCH_FTS_STAGE") == QLatin1String("queries")) { // for profiling
        QList<QPair<double, QString>> slow;
        for (const QStringList& q : threeWords) {
            const auto t = Clock::now();
            const auto hits = engine.search(q, Fts::IndexEngine::DocAnd, Fts::IndexEngine::ItemAnd,
                                            Fts::IndexEngine::WithJoker, Fts::IndexEngine::FullMatch);
            const double us = secondsSince(t) * 1e6;
            QString d = q.join(QLatin1Char(' ')) + QStringLiteral(" ->");
            for (const QString& w : q) {
                int n = 0;
                for (const auto& h : engine.find(w, false))
                    n += 1 + h.d_items.size();
                d += QStringLiteral(" %1").arg(n);
            }
            slow.append(qMakePair(us, d + QStringLiteral(" = %1 hits").arg(hits.size())));
        }
        std::sort(slow.begin(), slow.end());
        for (int i = slow.size() - 5; i < slow.size(); ++i)
            printf("slow: %.0f us %s\n", slow[i].first, qPrintable(slow[i].second));
        for (int i = 0; i < 5; ++i) {
            const Latency a = measure(oneWord, oursQuery(false)), b = measure(prefix, oursQuery(true)),
                          c = measure(threeWords, oursQuery(false));
            const auto raw = rawScan();
            printf("queries: one word %.1f us, prefix %.1f us, three words %.1f us; walk alone %.1f us, %.0f ns "
                   "per entry\n",
                   a.meanUs, b.meanUs, c.meanUs, raw.first, raw.second);
        }
        return 0;
    }

    // SQLite FTS5, contentless (the index only, as ours), one row per item or outline.
    const QList<Edit> peerEdits = makeEdits(Edits);
    sqlite3* lite = nullptr;
    const QByteArray litePath = (work + QStringLiteral("/fts5.db")).toUtf8();
    check(sqlite3_open(litePath.constData(), &lite), lite, "open");
    check(sqlite3_exec(lite, "CREATE VIRTUAL TABLE ft USING fts5(body, content='', tokenize='unicode61')", nullptr,
                       nullptr, nullptr),
          lite, "create");
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(lite, "INSERT INTO ft(rowid, body) VALUES(?, ?)", -1, &ins, nullptr), lite, "prepare");
    sqlite3_stmt* del = nullptr;
    check(sqlite3_prepare_v2(lite, "INSERT INTO ft(ft, rowid, body) VALUES('delete', ?, ?)", -1, &del, nullptr), lite,
          "prepare");
    auto liteInsert = [&](sqlite3_stmt* st, qint64 rowid, const QString& text) {
        const QByteArray u = text.toUtf8();
        sqlite3_bind_int64(st, 1, rowid);
        sqlite3_bind_text(st, 2, u.constData(), u.size(), SQLITE_TRANSIENT);
        check(sqlite3_step(st), lite, "insert");
        sqlite3_reset(st);
    };
    // The peers index the texts as they stand in the repository now.
    QList<QPair<qint64, QString>> docs;
    {
        Udb::Extent ext(&txn);
        for (bool ok = ext.first(); ok; ok = ext.next())
            docs.append(qMakePair(qint64(ext.getOid()), ext.getObj().getString(AttrText)));
    }
    t0 = Clock::now();
    sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& d : docs)
        liteInsert(ins, d.first, d.second);
    check(sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr), lite, "commit");
    const double liteRebuild = secondsSince(t0);
    const double liteSize = pathSize(QString::fromUtf8(litePath));
    t0 = Clock::now();
    for (const Edit& e : peerEdits) {
        sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
        liteInsert(del, items[e.item].oid, e.oldText);
        liteInsert(ins, items[e.item].oid, e.newText);
        check(sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr), lite, "commit");
    }
    const double liteEdit = secondsSince(t0) / peerEdits.size();

    // Xapian with the German stemmer and the same stop words, stems only, no positions.
    const std::string xapPath = (work + QStringLiteral("/xapian")).toStdString();
    Xapian::WritableDatabase xap(xapPath, Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::SimpleStopper xapStopper;
    for (const QString& w : stopper.words())
        xapStopper.add(w.toStdString());
    Xapian::TermGenerator tg;
    tg.set_stemmer(Xapian::Stem("german"));
    tg.set_stemming_strategy(Xapian::TermGenerator::STEM_ALL);
    tg.set_stopper(&xapStopper);
    tg.set_stopper_strategy(Xapian::TermGenerator::STOP_ALL);
    auto xapIndex = [&](qint64 id, const QString& text) {
        Xapian::Document doc;
        tg.set_document(doc);
        tg.index_text_without_positions(text.toStdString());
        xap.replace_document(Xapian::docid(id), doc);
    };
    t0 = Clock::now();
    for (const auto& d : docs)
        xapIndex(d.first, d.second);
    xap.commit();
    const double xapRebuild = secondsSince(t0);
    const double xapSize = pathSize(QString::fromStdString(xapPath));
    t0 = Clock::now();
    for (const Edit& e : peerEdits) {
        xapIndex(items[e.item].oid, e.newText);
        xap.commit();
    }
    const double xapEdit = secondsSince(t0) / peerEdits.size();
    // The repository gets the peers' edits too, so that every engine answers the same texts.
    for (const Edit& e : peerEdits)
        txn.getObject(items[e.item].oid).setString(AttrText, e.newText);
    txn.commit();

    sqlite3_stmt* match = nullptr;
    check(sqlite3_prepare_v2(lite, "SELECT rowid FROM ft WHERE ft MATCH ?", -1, &match, nullptr), lite, "prepare");
    auto liteQuery = [&](bool isPrefix) {
        return [&, isPrefix](const QStringList& q) {
            QList<QByteArray> parts;
            for (const QString& w : q)
                parts << ftsTerm(w) + (isPrefix ? "*" : "");
            const QByteArray expr = parts.join(" AND ");
            sqlite3_bind_text(match, 1, expr.constData(), expr.size(), SQLITE_TRANSIENT);
            qint64 n = 0;
            while (sqlite3_step(match) == SQLITE_ROW)
                ++n;
            sqlite3_reset(match);
            return n;
        };
    };
    Xapian::Database xr(xapPath);
    Xapian::Stem xstem("german");
    auto xapQuery = [&](bool isPrefix) {
        return [&, isPrefix](const QStringList& q) {
            std::vector<Xapian::Query> parts;
            for (const QString& w : q) {
                const std::string s = w.toLower().toStdString();
                parts.push_back(isPrefix ? Xapian::Query(Xapian::Query::OP_WILDCARD, s) : Xapian::Query(xstem(s)));
            }
            Xapian::Enquire enq(xr);
            enq.set_weighting_scheme(Xapian::BoolWeight());
            enq.set_query(Xapian::Query(Xapian::Query::OP_AND, parts.begin(), parts.end()));
            const Xapian::MSet m = enq.get_mset(0, xr.get_doccount());
            qint64 n = 0;
            for (auto it = m.begin(); it != m.end(); ++it)
                ++n;
            return n;
        };
    };
    const Latency o1 = measure(oneWord, oursQuery(false)), l1 = measure(oneWord, liteQuery(false)),
                  x1 = measure(oneWord, xapQuery(false));
    const Latency o2 = measure(prefix, oursQuery(true)), l2 = measure(prefix, liteQuery(true)),
                  x2 = measure(prefix, xapQuery(true));
    const Latency o3 = measure(threeWords, oursQuery(false)), l3 = measure(threeWords, liteQuery(false)),
                  x3 = measure(threeWords, xapQuery(false));

    const int indexed = docs.size();
    printf("\n  %-34s %12s %12s %12s %-6s  %6s  %6s\n", "", "Knotweave", "FTS5", "Xapian", "", "/FTS5", "/Xapian");
    row("rebuild", oursRebuild, liteRebuild, xapRebuild, "s");
    row("rebuild throughput", indexed / oursRebuild, indexed / liteRebuild, indexed / xapRebuild, "obj/s");
    row("index size", oursSize / 1e6, liteSize / 1e6, xapSize / 1e6, "MB");
    row("index cost of one edit commit", oursEdit * 1e3, liteEdit * 1e3, xapEdit * 1e3, "ms");
    row("one word, mean", o1.meanUs, l1.meanUs, x1.meanUs, "us");
    row("one word, median", o1.medianUs, l1.medianUs, x1.medianUs, "us");
    row("one word, p95", o1.p95Us, l1.p95Us, x1.p95Us, "us");
    row("prefix (4 letters), mean", o2.meanUs, l2.meanUs, x2.meanUs, "us");
    row("prefix (4 letters), median", o2.medianUs, l2.medianUs, x2.medianUs, "us");
    row("prefix (4 letters), p95", o2.p95Us, l2.p95Us, x2.p95Us, "us");
    row("three words AND, mean", o3.meanUs, l3.meanUs, x3.meanUs, "us");
    row("three words AND, median", o3.medianUs, l3.medianUs, x3.medianUs, "us");
    row("three words AND, p95", o3.p95Us, l3.p95Us, x3.p95Us, "us");
    printf("\n  rows returned (items, or documents without items), summed over %d queries each:\n", Queries);
    printf("  %-34s %12lld %12lld %12lld\n", "one word", o1.rows, l1.rows, x1.rows);
    printf("  %-34s %12lld %12lld %12lld\n", "prefix", o2.rows, l2.rows, x2.rows);
    printf("  %-34s %12lld %12lld %12lld\n", "three words AND", o3.rows, l3.rows, x3.rows);
    printf("\n  Knotweave rebuild: %.2f s reading and indexing, %.2f s writing the tables; reading the texts "
           "alone: %.2f s\n",
           oursGather, oursRebuild - oursGather, walkOnly);
    printf("  Knotweave rebuild locking the repository file for every read: %.2f s (%.2f s reading the "
           "texts alone)\n",
           plain.total, plain.walk);
    const auto raw = rawScan();
    printf("  walking the postings of the one-word queries alone: %.1f us per query, %.0f ns per entry\n", raw.first,
           raw.second);
    printf("  edit commit of the repository alone: %.2f ms, with the index: %.2f ms\n", editPlain * 1e3,
           editWithIndex * 1e3);

    sqlite3_finalize(match);
    sqlite3_finalize(ins);
    sqlite3_finalize(del);
    sqlite3_close(lite);
    return 0;
}
