// bench_editor [rounds] [edits]: opening an outline in the program's tree (Oln::OutlineTree with
// Oln::OutlineDeleg over Oln::OutlineUdbMdl) at 1,000, 10,000 and 100,000 items, against a
// QTreeView over a QStandardItemModel that holds the same items fully loaded, in the same run;
// and one edit's write-back, commit and re-index in the 100,000-item outline.
//
// One repository holds the three outlines, generated in one commit: a tenth of the items at the
// top level, each with nine sub-items; the first five top-level items are expanded; texts of 3 to
// 12 generated words, every tenth one formatted (bml with a bold word). Opening is timed from
// setOutline (peer: from reading the first item) until the first rows are painted into an image
// (the viewport's grab()), with an 800 x 600 tree, best and median of `rounds` (default 3), with
// the median CPU time of the process beside it (less disturbed by other load on the machine). Memory is the
// growth of the resident set from before opening until after painting (glibc's free memory given
// back before each measurement).
//
// The edit: the item is opened with editIndex, five characters are typed with key events, and
// closeEdit is timed (the bml write of the document, setData, updateBackRefs, the commit, the
// full-text engine re-indexing the item's old and new text in the pre-commit hook and the index
// database's own commit). The same edits are timed without the index as the peer. Median of
// `edits` (default 30) edits on different items. Run with QT_QPA_PLATFORM=offscreen.
#include <Oln2/Outline.h>
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineIndex.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbMdl.h>
#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <bench/common/BenchUtil.h>
#include <bench/common/OutlineGen.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace Oln;

namespace {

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

// The resident set of this process now, in KiB.
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

struct Open
{
    double loadMs = 0; // until the first rows are loaded, before painting
    double ms = 1e30;
    double cpu = 1e30;
    long rss = 0;
    int rows = 0;
};

// The program's tree: lazy loading, rows drawn by the delegate. With `shown`, the tree and its
// model exist and are shown before the clock starts, and only the outline is set (a window
// switching outlines); else the clock also covers creating and showing the tree.
Open openTree(const Udb::Obj& oln, bool shown)
{
    Open res;
    malloc_trim(0);
    long before = rssKb();
    Bench::Timer t0;
    auto mdl = std::make_unique<OutlineUdbMdl>();
    auto tree = std::make_unique<OutlineTree>();
    tree->setItemDelegate(new OutlineDeleg(tree.get(), nullptr, nullptr));
    tree->resize(800, 600);
    if (shown) {
        tree->setModel(mdl.get());
        tree->show();
        QApplication::processEvents();
        malloc_trim(0);
        before = rssKb();
    }
    Bench::Timer t;
    if (!shown) t = t0;
    mdl->setOutline(oln);
    if (!shown) {
        tree->setModel(mdl.get());
        tree->show();
    }
    // The view fetches the first batch from its own timer, as in the program.
    for (int k = 0; k < 10000 && mdl->rowCount() == 0; k++)
        QApplication::processEvents();
    double cpu = 0;
    t.stop(res.loadMs, cpu);
    const QImage img = tree->viewport()->grab().toImage();
    t.stop(res.ms, res.cpu);
    res.rss = rssKb() - before;
    res.rows = mdl->rowCount();
    if (img.isNull()) res.ms = -1;
    tree.reset();
    mdl.reset();
    return res;
}

void fill(QStandardItem* parent, const Udb::Obj& obj, QTreeView* view, QList<QStandardItem*>& expand)
{
    for (const Udb::Obj& o : OutlineItem::getSubItems(obj)) {
        QStandardItem* it = new QStandardItem(OutlineItem::getPlainText(o));
        parent->appendRow(it);
        if (OutlineItem::isExpanded(o)) expand.append(it);
        fill(it, o, view, expand);
    }
}

// The peer: every item read into a QStandardItemModel, shown in a plain QTreeView.
Open openPeer(const Udb::Obj& oln)
{
    Open res;
    malloc_trim(0);
    const long before = rssKb();
    Bench::Timer t;
    auto mdl = std::make_unique<QStandardItemModel>();
    auto tree = std::make_unique<QTreeView>();
    tree->setHeaderHidden(true);
    tree->setWordWrap(true);
    tree->resize(800, 600);
    QList<QStandardItem*> expand;
    fill(mdl->invisibleRootItem(), oln, tree.get(), expand);
    tree->setModel(mdl.get());
    for (QStandardItem* it : expand)
        tree->expand(it->index());
    tree->show();
    QApplication::processEvents();
    const QImage img = tree->viewport()->grab().toImage();
    t.stop(res.ms, res.cpu);
    res.rss = rssKb() - before;
    res.rows = mdl->rowCount();
    if (img.isNull()) res.ms = -1;
    tree.reset();
    mdl.reset();
    return res;
}

// Median milliseconds of closeEdit after typing into `edits` different top-level items.
double timeEdits(const Udb::Obj& oln, int edits, int offset, std::vector<double>* all = nullptr)
{
    auto mdl = std::make_unique<OutlineUdbMdl>();
    auto tree = std::make_unique<OutlineTree>();
    OutlineDeleg* deleg = new OutlineDeleg(tree.get(), nullptr, nullptr);
    tree->setItemDelegate(deleg);
    tree->resize(800, 600);
    mdl->setOutline(oln);
    tree->setModel(mdl.get());
    tree->show();
    QApplication::processEvents();
    std::vector<double> samples;
    for (int e = 0; e < edits; e++) {
        const QModelIndex idx = mdl->index(offset + e, 0);
        tree->editIndex(idx);
        QTest::keyClicks(tree.get(), QStringLiteral("wort "));
        double wall = 0, cpu = 0;
        Bench::Timer t;
        tree->closeEdit();
        t.stop(wall, cpu);
        if (deleg->isEditing()) {
            std::printf("edit %d was not stored: %s\n", e, qPrintable(deleg->lastError()));
            return -1;
        }
        samples.push_back(wall);
    }
    if (all) *all = samples;
    return Bench::percentile(samples, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int edits = argc > 2 ? std::max(1, atoi(argv[2])) : 30;
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString path = dir.filePath("editor.kwdb");

    const int sizes[] = {1000, 10000, 100000};
    QList<quint32> outlines;
    {
        Repo r(path);
        QRandomGenerator rand(4711);
        double wall = 0, cpu = 0;
        Bench::Timer t;
        {
            // One store transaction for the whole generation, as bulk imports do.
            Udb::Database::WriteLock lock(&r.db);
            for (int n : sizes)
                outlines.append(Bench::generateOutline(r.root, QStringLiteral("Outline %1").arg(n), n, rand).getOid());
            r.txn->commit();
        }
        t.stop(wall, cpu);
        std::printf("bench_editor: generated 1,000 + 10,000 + 100,000 items in one commit: %.0f ms\n", wall);
    }

    Repo r(path);
    // Fonts, styles and the platform's first window are set up once, outside the figures.
    openTree(r.txn->getObject(outlines[0]), false);
    openPeer(r.txn->getObject(outlines[0]));
    // For profiling the opening alone: KW_BENCH_EDITOR_OPENS=N opens the largest outline N times
    // in a new tree (or, with KW_BENCH_EDITOR_SHOWN=1, in a shown one) and stops.
    if (const int opens = qEnvironmentVariableIntValue("KW_BENCH_EDITOR_OPENS")) {
        const bool shown = qEnvironmentVariableIntValue("KW_BENCH_EDITOR_SHOWN") != 0;
        std::vector<double> ms;
        for (int k = 0; k < opens; k++)
            ms.push_back(openTree(r.txn->getObject(outlines[2]), shown).ms);
        std::printf("%d openings, median %.1f ms\n", opens, Bench::percentile(ms, 0.5));
        return 0;
    }
    std::printf("\nopen and paint the first rows (800 x 600), best of %d\n", rounds);
    std::printf("%9s | %10s %9s %5s | %10s %9s %5s | %10s %9s %6s | %8s %8s\n", "items", "new tree", "KiB", "rows",
                "shown tree", "KiB", "rows", "peer ms", "KiB", "rows", "ms ratio", "mem rat.");
    double first = 0, last = 0;
    for (int s = 0; s < 3; s++) {
        const Udb::Obj oln = r.txn->getObject(outlines[s]);
        Open cold, warm, peer;
        std::vector<double> coldMs, warmMs, coldCpu, warmCpu;
        for (int k = 0; k < rounds; k++) {
            const Open a = openTree(oln, false);
            const Open w = openTree(oln, true);
            const Open b = openPeer(oln);
            coldMs.push_back(a.ms);
            warmMs.push_back(w.ms);
            coldCpu.push_back(a.cpu);
            warmCpu.push_back(w.cpu);
            if (a.ms < cold.ms) cold = a;
            if (w.ms < warm.ms) warm = w;
            if (b.ms < peer.ms) peer = b;
        }
        if (s == 0) first = Bench::percentile(warmMs, 0.5);
        last = Bench::percentile(warmMs, 0.5);
        std::printf("%9d | %10.1f %9ld %5d | %10.1f %9ld %5d | %10.1f %9ld %6d | %8.3f %8.3f\n", sizes[s], cold.ms,
                    cold.rss, cold.rows, warm.ms, warm.rss, warm.rows, peer.ms, peer.rss, peer.rows, cold.ms / peer.ms,
                    peer.rss > 0 ? double(cold.rss) / double(peer.rss) : 0.0);
        std::printf("%9s   median of %d: new tree %.1f ms (CPU %.1f ms), shown tree %.1f ms (CPU %.1f ms)\n", "",
                    rounds, Bench::percentile(coldMs, 0.5), Bench::percentile(coldCpu, 0.5),
                    Bench::percentile(warmMs, 0.5), Bench::percentile(warmCpu, 0.5));
        std::printf("%9s   rows loaded after %.1f ms (new tree), %.1f ms (shown tree)\n", "", cold.loadMs, warm.loadMs);
    }
    std::printf("shown tree, median time at 100,000 / at 1,000 items: %.2f\n", last / first);

    const Udb::Obj big = r.txn->getObject(outlines[2]);
    std::printf("\none edit in the 100,000-item outline: closeEdit (bml write, setData, back references, commit)\n");
    const double plain = timeEdits(big, edits, 0);
    double rebuildWall = 0, rebuildCpu = 0;
    double indexed = 0;
    {
        OutlineIndex index(r.txn.get());
        Bench::Timer t;
        index.rebuild();
        t.stop(rebuildWall, rebuildCpu);
        indexed = timeEdits(big, edits, edits);
    }
    std::printf("index rebuild over the repository (111,000 items): %.0f ms\n", rebuildWall);
    std::printf("median of %d edits: without index %.2f ms, with the full-text index %.2f ms (ratio %.2f)\n", edits,
                plain, indexed, plain > 0 ? indexed / plain : 0.0);
    return 0;
}
