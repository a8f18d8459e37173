// bench_outline [items] [rounds]: the outline stream (".kwdx", OutlineFiles::exportStream and
// importStream) against the same outline as OPML (OutlineFiles::exportOpml and importOpml, on
// Qt's XML stream classes), in the same run: both sides are the code the program and kwtool run.
//
// One outline of `items` items (default 100,000) is generated in a fresh repository in one
// commit: depth up to 6, texts of 3 to 12 generated German-looking words, 5 % of the items with a
// text holding a binary link to another item, 1 % aliases of other items. It is then exported
// both ways to files (time, size) and each file is imported into its own fresh repository in a
// forked child (its own peak memory). Exports and imports run `rounds` times (default 3), the two
// sides alternating with the first side changing each round; each figure is the median of its
// rounds. Both exports read under one read lock. Both imports create the items inside one
// Udb::Database::WriteLock and commit once with the same objects (type, owner, home, text, alias,
// links as bml texts pointing at the new copies with their back references), so the two import
// paths do comparable work. OPML carries plain texts with links in its own link form. Run with
// QT_QPA_PLATFORM=offscreen.
#include <Oln2/Link.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>
#include <Stream/DataCell.h>
#include <Txt/TextCursor.h>
#include <Txt/TextOutStream.h>
#include <Udb/BtreeStore.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <bench/common/BenchUtil.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace Oln;
using Stream::DataCell;

namespace {

const int MaxDepth = 6;
const QString LinkLabel = QStringLiteral("Verweis");

// One repository opened the way the program opens it.
struct Repo
{
    Udb::Database db;
    std::unique_ptr<Udb::Transaction> txn;
    Udb::Obj root;
    explicit Repo(const QString& path)
    {
        db.open(path);
        txn.reset(new Udb::Transaction(&db));
        root = OutlineSchema::setUpRepository(txn.get());
    }
    ~Repo() { txn.reset(); }
};

// German-looking words from syllables, deterministic for one seed.
class Words
{
public:
    explicit Words(quint32 seed) : d_rand(seed) {}
    QString word()
    {
        static const char* const syl[] = {"ver",    "ge",   "schaft", "ung", "keit", "ein",  "stra", "ß",    "ber",
                                          "lich",   "über", "mä",     "zen", "tür",  "hoh",  "sch",  "wald", "rat",
                                          "sprach", "lö",   "berg",   "kun", "de",   "frei", "heit", "an",   "hof"};
        const int n = sizeof(syl) / sizeof(syl[0]);
        QString w;
        const int parts = 1 + d_rand.bounded(4);
        for (int i = 0; i < parts; ++i)
            w += QString::fromUtf8(syl[d_rand.bounded(n)]);
        return w;
    }
    QString sentence()
    {
        const int count = 3 + d_rand.bounded(10);
        QString s;
        for (int i = 0; i < count; ++i) {
            QString w = word();
            if (i == 0 || d_rand.bounded(3) == 0) w[0] = w[0].toUpper();
            if (i) s += QLatin1Char(' ');
            s += w;
        }
        return s;
    }
    int bounded(int n) { return d_rand.bounded(n); }

private:
    QRandomGenerator d_rand;
};

// A bml text: the plain text, a blank, then one binary link to the target.
DataCell linkedText(const QString& text, quint64 target, const QUuid& db)
{
    QTextDocument doc;
    Txt::TextCursor cur(&doc);
    cur.insertText(text + QLatin1Char(' '));
    cur.insertLink(Link(target, db).writeTo(), LinkLabel);
    DataCell c;
    c.setBml(Txt::TextOutStream::toBml(&doc));
    return c;
}

// Stores the text the way the editor does: link counts first, then the text.
void setText(Udb::Obj item, const DataCell& text)
{
    OutlineItem::updateBackRefs(item, text);
    item.setValue(Udb::ContentObject::AttrText, text);
}

struct Generated
{
    int items = 0;
    int links = 0;
    int aliases = 0;
};

// The outline "Gliederung" of `count` items, committed once.
Udb::Obj generate(Repo& r, int count, Generated& g)
{
    Words words(4711);
    const QUuid dbUuid = r.db.getDbUuid(true);
    Udb::Database::WriteLock lock(&r.db);
    Udb::Obj outline = Outline::createOutline(r.txn.get(), QStringLiteral("Gliederung"));
    OutlineSchema::appendToRoot(r.root, outline);
    std::vector<Udb::Obj> stack{outline}; // stack[d] is the open owner at depth d
    std::vector<quint64> plain;           // items that are no alias: link and alias targets
    plain.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Go one deeper, stay, or climb back some levels.
        const int depth = int(stack.size()) - 1;
        const int step = words.bounded(10);
        if (step < 3 && depth < MaxDepth && i > 0) {
            // the last item of the level opens a new level (already on the stack)
        } else if (step < 7) {
            if (depth > 0) stack.pop_back();
        } else {
            const int up = 1 + words.bounded(3);
            for (int k = 0; k < up && stack.size() > 2; ++k)
                stack.pop_back();
            if (stack.size() > 1) stack.pop_back();
        }
        Udb::Obj item = OutlineItem::createItem(stack.back());
        const int kind = words.bounded(100);
        if (kind == 0 && !plain.empty()) {
            DataCell ali;
            ali.setOid(plain[words.bounded(int(plain.size()))]);
            item.setValue(OutlineItem::AttrAlias, ali);
            ++g.aliases;
        } else if (kind < 6 && !plain.empty()) {
            setText(item, linkedText(words.sentence(), plain[words.bounded(int(plain.size()))], dbUuid));
            plain.push_back(item.getOid());
            ++g.links;
        } else {
            item.setString(Udb::ContentObject::AttrText, words.sentence());
            plain.push_back(item.getOid());
        }
        stack.push_back(item);
        ++g.items;
    }
    r.txn->commit();
    return outline;
}

// ---- OPML ----

// The engine's OPML export (what kwtool and the window run) into the file.
bool exportOpml(const Udb::Obj& outline, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const QString err = OutlineFiles::exportOpml(outline, &f);
    if (!err.isEmpty()) std::fprintf(stderr, "OPML export: %s\n", qPrintable(err));
    return err.isEmpty() && f.error() == QFileDevice::NoError;
}

// The engine's OPML import of the file as a new outline in one write lock and one commit.
// Returns the number of items made, -1 on failure (rolled back).
int importOpml(Repo& r, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const OutlineFiles::Result res = OutlineFiles::importOpml(&f, r.root, path);
    if (!res.ok()) {
        std::fprintf(stderr, "OPML import: %s\n", qPrintable(res.error));
        return -1;
    }
    return Outline::countItems(res.outlines.value(0));
}

// ---- timing ----

struct Phase
{
    double wallMs = 0;
    double cpuMs = 0;
    int items = 0; // items found in the new outline; -1 on failure
    int aliases = 0;
    int referrers = 0; // back-reference map entries (link sources) found
    double commitMs = 0;
};

// Counts the items, aliases and link sources below obj.
void countBelow(const Udb::Obj& obj, Phase& p)
{
    for (const Udb::Obj& sub : OutlineItem::getSubItems(obj)) {
        ++p.items;
        if (sub.getValue(OutlineItem::AttrAlias).getType() == DataCell::TypeOid) ++p.aliases;
        countBelow(sub, p);
    }
}

void countReferrers(Repo& r, const Udb::Obj& outline, Phase& p)
{
    // Every link source of this outline appears as a referrer of its target.
    std::vector<Udb::Obj> todo{outline};
    while (!todo.empty()) {
        const Udb::Obj o = todo.back();
        todo.pop_back();
        for (const Udb::Obj& sub : OutlineItem::getSubItems(o)) {
            p.referrers += OutlineItem::getReferrers(sub).size();
            todo.push_back(sub);
        }
    }
    Q_UNUSED(r);
}

template <typename F>
Phase runImportChild(const QString& repoPath, F&& body, long& peakKb)
{
    Phase result;
    result.items = -1;
    const bool ok = Bench::runInChild(
        result,
        [&](Phase& out) {
            Repo r(repoPath);
            Bench::Timer t;
            Udb::Obj outline = body(r);
            t.stop(out.wallMs, out.cpuMs);
            out.items = -1;
            if (outline.isNull()) return;
            out.items = 0;
            countBelow(outline, out);
            countReferrers(r, outline, out);
        },
        &peakKb);
    if (!ok) result.items = -1;
    return result;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString kwdx = dir.filePath("outline.kwdx");
    const QString opml = dir.filePath("outline.opml");

    // Generation and both exports run in the parent; its repository stays open for them.
    Generated g;
    double genWall = 0, genCpu = 0;
    std::unique_ptr<Repo> srcRepo(new Repo(dir.filePath("source.kwdb")));
    Repo& src = *srcRepo;
    Bench::Timer tg;
    Udb::Obj outline = generate(src, count, g);
    tg.stop(genWall, genCpu);
    std::printf("bench_outline: %d items (%d with a link, %d aliases), depth up to %d\n", g.items, g.links, g.aliases,
                MaxDepth);
    std::printf("generate in one commit: %.0f ms wall, %.0f ms CPU, %.0f items/s\n", genWall, genCpu,
                g.items / (genWall / 1000.0));

    // The two sides alternate in every round (the first side changes each round), so that a change
    // of the machine's load falls on both alike; each figure is the median of its rounds.
    std::vector<double> kwW, kwC, opW, opC;
    for (int round = 0; round < rounds; round++) {
        for (int side = 0; side < 2; side++) {
            const bool stream = (side == 0) == (round % 2 == 0);
            double wall = 0, cpu = 0;
            if (stream) {
                QFile f(kwdx);
                if (!f.open(QIODevice::WriteOnly)) return 1;
                Bench::Timer t;
                const QString err = OutlineFiles::exportStream(outline, &f);
                f.close();
                t.stop(wall, cpu);
                if (!err.isEmpty()) {
                    std::fprintf(stderr, "kwdx export: %s\n", qPrintable(err));
                    return 1;
                }
                kwW.push_back(wall);
                kwC.push_back(cpu);
            } else {
                Bench::Timer t;
                if (!exportOpml(outline, opml)) {
                    std::fprintf(stderr, "OPML export failed\n");
                    return 1;
                }
                t.stop(wall, cpu);
                opW.push_back(wall);
                opC.push_back(cpu);
            }
        }
    }
    const qint64 kwSize = Bench::pathSize(kwdx);
    const qint64 opSize = Bench::pathSize(opml);

    Phase expected;
    expected.items = 0;
    countBelow(outline, expected);
    countReferrers(src, outline, expected);
    // The imports run in children forked from here: the source repository is closed first and
    // freed memory handed back, so that the children start small.
    const long parentPeakKb = Bench::peakRssKb();
    outline = Udb::Obj();
    srcRepo.reset();
    malloc_trim(0);

    long kwPeak = 0, opPeak = 0;
    std::vector<Phase> kwIn, opIn;
    qint64 kwRepo = 0, opRepo = 0;
    for (int round = 0; round < rounds; round++) {
        for (int side = 0; side < 2; side++) {
            const bool stream = (side == 0) == (round % 2 == 0);
            long peak = 0;
            const QString repo = dir.filePath(QStringLiteral("%1-%2.kwdb").arg(stream ? "kwdx" : "opml").arg(round));
            if (stream) {
                kwIn.push_back(runImportChild(
                    repo,
                    [&](Repo& r) {
                        QFile f(kwdx);
                        if (!f.open(QIODevice::ReadOnly)) return Udb::Obj();
                        const OutlineFiles::Result res = OutlineFiles::importStream(&f, r.root, kwdx);
                        if (!res.ok()) {
                            std::fprintf(stderr, "kwdx import: %s\n", qPrintable(res.error));
                            return Udb::Obj();
                        }
                        return res.outlines.value(0);
                    },
                    peak));
                kwPeak = std::max(kwPeak, peak);
                kwRepo = Bench::pathSize(repo);
            } else {
                opIn.push_back(runImportChild(
                    repo,
                    [&](Repo& r) {
                        if (importOpml(r, opml) < 0) return Udb::Obj();
                        return OutlineSchema::getOutlines(r.root).value(0);
                    },
                    peak));
                opPeak = std::max(opPeak, peak);
                opRepo = Bench::pathSize(repo);
            }
            QFile::remove(repo);
        }
    }
    bool same = true;
    for (const std::vector<Phase>* side : {&kwIn, &opIn}) {
        for (const Phase& p : *side)
            same =
                same && p.items == expected.items && p.aliases == expected.aliases && p.referrers == expected.referrers;
    }
    const Phase& ki = kwIn.back();
    const Phase& oi = opIn.back();
    auto wallOf = [](const std::vector<Phase>& v) {
        std::vector<double> out;
        for (const Phase& p : v)
            out.push_back(p.wallMs);
        return out;
    };
    auto cpuOf = [](const std::vector<Phase>& v) {
        std::vector<double> out;
        for (const Phase& p : v)
            out.push_back(p.cpuMs);
        return out;
    };
    const double kwWall = median(kwW), kwCpu = median(kwC), opWall = median(opW), opCpu = median(opC);
    const double kwInWall = median(wallOf(kwIn)), kwInCpu = median(cpuOf(kwIn));
    const double opInWall = median(wallOf(opIn)), opInCpu = median(cpuOf(opIn));

    std::printf("source: %d items, %d aliases, %d referrer entries\n", expected.items, expected.aliases,
                expected.referrers);
    std::printf("kwdx import: %d items, %d aliases, %d referrer entries\n", ki.items, ki.aliases, ki.referrers);
    std::printf("OPML import: %d items, %d aliases, %d referrer entries\n", oi.items, oi.aliases, oi.referrers);

    std::printf("\nmedians of %d rounds, the sides alternating\n", rounds);
    std::printf("%-34s %14s %14s %8s\n", "", "kwdx", "OPML", "kwdx/OPML");
    std::printf("%-34s %11.0f ms %11.0f ms %8.2f\n", "export, wall", kwWall, opWall, ratio(kwWall, opWall));
    std::printf("%-34s %11.0f ms %11.0f ms %8.2f\n", "export, CPU", kwCpu, opCpu, ratio(kwCpu, opCpu));
    std::printf("%-34s %14lld %14lld %8.2f\n", "file size, bytes", (long long)kwSize, (long long)opSize,
                ratio(kwSize, opSize));
    std::printf("%-34s %11.0f ms %11.0f ms %8.2f\n", "import (one write lock), wall", kwInWall, opInWall,
                ratio(kwInWall, opInWall));
    std::printf("%-34s %11.0f ms %11.0f ms %8.2f\n", "import, CPU", kwInCpu, opInCpu, ratio(kwInCpu, opInCpu));
    const double kwRate = kwInWall > 0 ? ki.items / (kwInWall / 1000.0) : 0;
    const double opRate = opInWall > 0 ? oi.items / (opInWall / 1000.0) : 0;
    std::printf("%-34s %14.0f %14.0f %8.2f\n", "bulk import rate, items/s (wall)", kwRate, opRate,
                ratio(kwRate, opRate));
    std::printf("%-34s %10.1f MiB %10.1f MiB %8.2f\n", "peak RSS of the import process", kwPeak / 1024.0,
                opPeak / 1024.0, ratio(kwPeak, opPeak));
    std::printf("%-34s %14lld %14lld %8.2f\n", "repository after import, bytes", (long long)kwRepo, (long long)opRepo,
                ratio(kwRepo, opRepo));
    std::printf("peak RSS of the parent (generation, exports): %.1f MiB\n", parentPeakKb / 1024.0);
    std::printf("rounds, kwdx/OPML wall (CPU): export");
    for (int i = 0; i < rounds; i++)
        std::printf(" %.2f (%.2f)", ratio(kwW[i], opW[i]), ratio(kwC[i], opC[i]));
    std::printf("; import");
    for (int i = 0; i < rounds; i++)
        std::printf(" %.2f (%.2f)", ratio(kwIn[i].wallMs, opIn[i].wallMs), ratio(kwIn[i].cpuMs, opIn[i].cpuMs));
    std::printf("\n");

    if (!same) std::printf("MISMATCH: an import did not rebuild the outline\n");
    return same ? 0 : 2;
}
