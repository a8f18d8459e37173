// bench_app [rounds] [queries]: the program's start to its first painted outline, and one word
// searched in the full-text index, in process and offscreen.
//
// Start: three repositories of 1,000, 10,000 and 100,000 items, each with one outline (shape of
// bench/common/OutlineGen.h) that is opened on start. One start is the program's own sequence
// after the application object exists: the application context (settings, styles), opening the
// repository (database, schema, root, lock file, registry entry), the main window with its docks
// (history, search with its index database, referrers) and the start outline in a tab, shown at
// the size it takes (offscreen: the window's own size hint), until the outline tree's viewport
// has painted. Peers in the same run: the bare
// outline tree (database, transaction, model, tree and delegate shown on the outline, as the
// editor benchmark opens it) and a plain QTreeView over a QStandardItemModel with the first 50
// top-level items' plain text read from the repository, both in a QMainWindow of the
// program window's size until painted.
// Best and median of `rounds` (default 5) after one start that is not counted.
//
// Search: the 100,000-item repository's index is rebuilt once, then `queries` (default 300)
// single words drawn from the generated vocabulary are searched with the search view's defaults:
// through the index (OutlineIndex::search, the engine query the view runs) and through the view
// itself (query field, doSearch, the result tree filled). The peer is a linear scan that reads
// every item's plain text under one read transaction and looks for the word (20 words). Median
// and 95th percentile.
//
// Settings and the database registry go to a temporary directory; run with
// QT_QPA_PLATFORM=offscreen (set by the program when unset).
#include <Knotweave/AppContext.h>
#include <Knotweave/Outliner.h>
#include <Knotweave/SearchView.h>
#include <Knotweave/StartMessage.h>
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineIndex.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbCtrl.h>
#include <Oln2/OutlineUdbMdl.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <bench/common/BenchUtil.h>
#include <bench/common/OutlineGen.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace Oln;

namespace {

QtMessageHandler s_previous = nullptr;
// The size the program's window took at its last start; the peers' windows take it too.
QSize s_size(1000, 700);
// When valid, the program's window is resized to it before its first paint (as a window manager
// gives a new window its place).
QSize s_resize;

// Notes the first paint of a widget.
class PaintSpy : public QObject
{
public:
    bool d_painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) d_painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until spy saw a paint (at most 20 s); false when none came.
bool waitForPaint(const PaintSpy& spy)
{
    QElapsedTimer t;
    t.start();
    while (!spy.d_painted && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return spy.d_painted;
}

struct Sample
{
    double opened = 0; // the window exists and is shown, nothing painted yet
    double painted = 0;
};

Outliner* windowOf(AppContext& ctx)
{
    return ctx.getWindows().isEmpty() ? nullptr : qobject_cast<Outliner*>(ctx.getWindows().first());
}

void closeWindows(AppContext& ctx)
{
    for (RepositoryWindow* w : ctx.getWindows())
        w->close();
    // The context deletes closed windows and their repositories on the next turns of the loop.
    for (int k = 0; k < 20; k++)
        QApplication::processEvents();
}

// One start of the program on path, until the start outline's tree has painted.
bool startProgram(const QString& path, Sample& s)
{
    Bench::Timer t;
    AppContext ctx;
    ctx.setWindowFactory([](Repository* rep) { return new Outliner(rep); });
    if (!ctx.open(StartMessage::build(path))) return false;
    Outliner* w = windowOf(ctx);
    OutlineUdbCtrl* tab = w != nullptr ? w->getTabCtrl(0) : nullptr;
    if (tab == nullptr) {
        std::printf("the window shows no start outline\n");
        return false;
    }
    if (s_resize.isValid()) w->resize(s_resize);
    s_size = w->size();
    PaintSpy spy;
    tab->getTree()->viewport()->installEventFilter(&spy);
    double cpu = 0;
    t.stop(s.opened, cpu);
    const bool ok = waitForPaint(spy);
    t.stop(s.painted, cpu);
    tab->getTree()->viewport()->removeEventFilter(&spy);
    closeWindows(ctx);
    return ok;
}

// Shows view in win at the program window's size and runs the event loop until the view has painted.
bool showUntilPainted(QMainWindow& win, QAbstractItemView* view, const Bench::Timer& t, Sample& s)
{
    win.setCentralWidget(view);
    win.resize(s_size);
    PaintSpy spy;
    view->viewport()->installEventFilter(&spy);
    win.show();
    double cpu = 0;
    t.stop(s.opened, cpu);
    const bool ok = waitForPaint(spy);
    t.stop(s.painted, cpu);
    view->viewport()->removeEventFilter(&spy);
    return ok;
}

// The repository's database with its one transaction and the outline schema, as the program
// opens it.
struct Db
{
    Udb::Database db;
    std::unique_ptr<Udb::Transaction> txn;
    explicit Db(const QString& path)
    {
        db.open(path);
        db.setCacheSize(10000);
        txn.reset(new Udb::Transaction(&db));
        OutlineSchema::setUpRepository(txn.get());
    }
    ~Db() { txn.reset(); }
};

// The bare outline tree on the repository's start outline, in a main window of the same size.
bool startTree(const QString& path, quint32 outline, Sample& s)
{
    Bench::Timer t;
    Db db(path);
    OutlineUdbMdl mdl;
    QMainWindow win;
    OutlineTree* tree = new OutlineTree(&win);
    tree->setItemDelegate(new OutlineDeleg(tree, nullptr, nullptr));
    mdl.setOutline(db.txn->getObject(outline));
    tree->setModel(&mdl);
    return showUntilPainted(win, tree, t, s);
}

// A plain QTreeView with the first 50 top-level items' plain text.
bool startPlain(const QString& path, quint32 outline, Sample& s)
{
    Bench::Timer t;
    Db db(path);
    QStandardItemModel mdl;
    // The first 50 sub-objects only, as the outline model's first batch reads them.
    Udb::Obj o = db.txn->getObject(outline).getFirstObj();
    for (int n = 0; n < 50 && !o.isNull(); o = o.getNext()) {
        if (o.getType() != OutlineItem::Type) continue;
        mdl.appendRow(new QStandardItem(OutlineItem::getPlainText(o)));
        n++;
    }
    QMainWindow win;
    QTreeView* tree = new QTreeView(&win);
    tree->setHeaderHidden(true);
    tree->setWordWrap(true);
    tree->setModel(&mdl);
    return showUntilPainted(win, tree, t, s);
}

struct Figures
{
    std::vector<double> opened, painted;
    double best() const { return *std::min_element(painted.begin(), painted.end()); }
    double median() const { return Bench::percentile(painted, 0.5); }
    double openedMedian() const { return Bench::percentile(opened, 0.5); }
};

// Every item of the outline whose plain text holds word (any case).
int scan(const Udb::Obj& parent, const QString& word)
{
    int found = 0;
    for (const Udb::Obj& o : OutlineItem::getSubItems(parent)) {
        if (OutlineItem::getPlainText(o).contains(word, Qt::CaseInsensitive)) found++;
        found += scan(o, word);
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The offscreen platform's notes on every window shown say nothing about the figures.
    s_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        if (msg.startsWith(QLatin1String("This plugin does not support"))) return;
        if (s_previous) s_previous(type, ctx, msg);
    });
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    // Nothing of the user's settings, registry, runtime directory or log is touched.
    const QString home = dir.filePath("home");
    QDir().mkpath(home + "/config");
    QDir().mkpath(home + "/data");
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", (home + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + "/data").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home + "/run").toLocal8Bit());
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + "/settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + "/settings");
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int queries = argc > 2 ? std::max(1, atoi(argv[2])) : 300;

    const int sizes[] = {1000, 10000, 100000};
    QStringList paths;
    QList<quint32> outlines;
    QRandomGenerator rand(4711);
    for (int n : sizes) {
        const QString path = dir.filePath(QString("app%1.kwdb").arg(n));
        double wall = 0, cpu = 0;
        Bench::Timer t;
        {
            Udb::Database db;
            db.open(path);
            Udb::Transaction txn(&db);
            const Udb::Obj root = OutlineSchema::setUpRepository(&txn);
            Udb::Database::WriteLock lock(&db);
            outlines.append(Bench::generateOutline(root, QString("Outline %1").arg(n), n, rand).getOid());
            txn.commit();
        }
        // The outline becomes the start outline through the window's own command.
        {
            AppContext ctx;
            ctx.setWindowFactory([](Repository* rep) { return new Outliner(rep); });
            if (!ctx.open(StartMessage::build(path))) return 1;
            Outliner* w = windowOf(ctx);
            w->openDoc(w->getRepository()->getTxn()->getObject(outlines.last()), true);
            QApplication::processEvents();
            w->onAutoStart();
            closeWindows(ctx);
        }
        t.stop(wall, cpu);
        paths.append(path);
        std::printf("bench_app: repository of %d items generated in %.0f ms\n", n, wall);
    }

    // For profiling a start alone: KW_BENCH_APP_STARTS=N starts the program N times on the largest
    // repository and stops.
    if (const int starts = qEnvironmentVariableIntValue("KW_BENCH_APP_STARTS")) {
        std::vector<double> ms;
        for (int k = 0; k < starts; k++) {
            Sample a;
            if (!startProgram(paths[2], a)) return 1;
            ms.push_back(a.painted);
        }
        std::printf("%d starts, median %.1f ms\n", starts, Bench::percentile(ms, 0.5));
        return 0;
    }
    for (int mode = 0; mode < 2; mode++) {
        s_resize = mode == 0 ? QSize() : QSize(1000, 700);
        std::printf("\nstart to the first painted outline, %s, best and median of %d rounds, ms\n",
                    mode == 0 ? "the window at the size it opens with" : "the window resized to 1000 x 700 at once",
                    rounds);
        std::printf("%9s | %8s %8s %8s | %8s %8s | %8s %8s | %7s %7s\n", "items", "program", "median", "opened", "tree",
                    "median", "plain", "median", "/tree", "/plain");
        for (int s = 0; s < 3; s++) {
            Figures prog, tree, plain;
            for (int k = -1; k < rounds; k++) {
                Sample a, b, c;
                if (!startProgram(paths[s], a) || !startTree(paths[s], outlines[s], b) ||
                    !startPlain(paths[s], outlines[s], c)) {
                    std::printf("no paint\n");
                    return 1;
                }
                if (k < 0) continue; // the first start sets up fonts, styles and the platform
                prog.opened.push_back(a.opened);
                prog.painted.push_back(a.painted);
                tree.opened.push_back(b.opened);
                tree.painted.push_back(b.painted);
                plain.opened.push_back(c.opened);
                plain.painted.push_back(c.painted);
            }
            std::printf("%9d | %8.1f %8.1f %8.1f | %8.1f %8.1f | %8.1f %8.1f | %7.2f %7.2f\n", sizes[s], prog.best(),
                        prog.median(), prog.openedMedian(), tree.best(), tree.median(), plain.best(), plain.median(),
                        prog.median() / tree.median(), prog.median() / plain.median());
        }

        if (mode == 0) std::printf("the program's window opens at %d x %d\n", s_size.width(), s_size.height());
    }

    // The word search in the 100,000-item repository.
    AppContext ctx;
    ctx.setWindowFactory([](Repository* rep) { return new Outliner(rep); });
    if (!ctx.open(StartMessage::build(paths[2]))) return 1;
    Outliner* w = windowOf(ctx);
    SearchView2* view = w->getSearchView();
    OutlineIndex* index = view->getIndex();
    if (index == nullptr) {
        std::printf("no index: %s\n", qPrintable(view->getIndexError()));
        return 1;
    }
    double rebuildMs = 0, cpu = 0;
    {
        Bench::Timer t;
        index->rebuild();
        t.stop(rebuildMs, cpu);
    }
    std::printf("\nindex rebuild over 100,000 items: %.0f ms\n", rebuildMs);
    QRandomGenerator wordRand(815);
    QStringList words;
    while (words.size() < queries) {
        const QString word = Bench::generatedWord(wordRand);
        QStringList terms = OutlineIndex::splitQuery(word);
        if (OutlineIndex::checkTerms(terms, view->getFullMatch()->isChecked()).isEmpty() && !terms.isEmpty())
            words.append(word);
    }
    std::vector<double> engine, viewMs, scanMs;
    double hitItems = 0;
    for (const QString& word : words) {
        QStringList terms = OutlineIndex::splitQuery(word);
        const bool fullMatch = view->getFullMatch()->isChecked();
        OutlineIndex::checkTerms(terms, fullMatch);
        double wall = 0;
        Bench::Timer t;
        const Fts::IndexEngine::Hits hits =
            index->search(terms, view->getDocAnd()->isChecked(), view->getItemAnd()->isChecked(), fullMatch);
        t.stop(wall, cpu);
        engine.push_back(wall);
        for (const Fts::IndexEngine::Hit& h : hits)
            hitItems += h.d_items.size();
        view->getQuery()->setText(word);
        Bench::Timer tv;
        view->doSearch();
        tv.stop(wall, cpu);
        viewMs.push_back(wall);
    }
    const Udb::Obj big = w->getRepository()->getTxn()->getObject(outlines[2]);
    double scanHits = 0;
    for (int k = 0; k < 20; k++) {
        double wall = 0;
        Bench::Timer t;
        // One read transaction over the walk, as the index rebuild holds.
        const Udb::BtreeStore::ReadLock hold(w->getRepository()->getDb()->getStore());
        scanHits += scan(big, words[k]);
        t.stop(wall, cpu);
        scanMs.push_back(wall);
    }
    std::printf("one word, %d queries (%.0f hit items on average; the scan's substring match %.0f)\n", queries,
                hitItems / queries, scanHits / 20);
    std::printf("%28s | %8s %8s\n", "ms", "median", "p95");
    std::printf("%28s | %8.2f %8.2f\n", "index (engine query)", Bench::percentile(engine, 0.5),
                Bench::percentile(engine, 0.95));
    std::printf("%28s | %8.2f %8.2f\n", "search view (doSearch)", Bench::percentile(viewMs, 0.5),
                Bench::percentile(viewMs, 0.95));
    std::printf("%28s | %8.2f %8.2f\n", "linear scan of item texts", Bench::percentile(scanMs, 0.5),
                Bench::percentile(scanMs, 0.95));
    std::printf("ratio index / scan (medians): %.4f, view / scan: %.4f\n",
                Bench::percentile(engine, 0.5) / Bench::percentile(scanMs, 0.5),
                Bench::percentile(viewMs, 0.5) / Bench::percentile(scanMs, 0.5));
    closeWindows(ctx);
    return 0;
}
