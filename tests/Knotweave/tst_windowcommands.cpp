// The main window's configuration, import and export commands, run through its menus on a real
// repository in a temporary directory with their dialogs answered as a user would: the fonts are
// stored and applied, the back references are rebuilt on request, HTML and Ecco files come in and
// stay after a restart, an existing export target is replaced only when the user says so, a failed
// export write is reported and leaves no file behind, and a read-only repository offers no command
// that writes.

#include "AppTestSupport.h"
#include "WindowTestSupport.h"
#include <Cv/DocTabWidget.h>
#include <Knotweave/SearchView.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineMdl.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbCtrl.h>
#include <Oln2/RefByItemMdl.h>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFontDatabase>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Txt/Styles.h>
#include <Udb/Database.h>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <tests/Oln2/OlnTestRepo.h>
#include <tests/common/UdbTestSupport.h>

using namespace Oln;
using namespace KwTest;

namespace {

// A file that cannot be opened reads as empty, so callers that compare with known bytes notice a
// missing file too.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// "kind|title|text" of everything the answerer saw.
QStringList seen(const ModalAnswerer& a)
{
    // Tests that only care which dialog came up cut the text off with section('|', 0, 1), which
    // keeps kind and title.
    QStringList out;
    for (const ModalAnswerer::Seen& s : a.d_seen)
        out << s.kind + QLatin1Char('|') + s.title + QLatin1Char('|') + s.text;
    return out;
}

// A family of the font database other than `not`, for a choice that differs from the current one.
QString otherFamily(const QString& notThis)
{
    // Private families belong to the system and are not meant to be offered to users. With one
    // usable family the current one is returned, and then only the size tells the two fonts apart.
    for (const QString& f : QFontDatabase::families())
        if (f != notThis && !QFontDatabase::isPrivateFamily(f)) return f;
    return notThis;
}

// Limits the size of files this process writes while it lives; a write beyond it fails (EFBIG)
// instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal is ignored before the limit is lowered, since its default action would end
        // the process at the first write beyond it.
        d_oldSignal = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &d_old);
        rlimit lim = d_old;
        // Only the soft limit is lowered. A process without privileges could not raise a lowered
        // hard limit again, and the destructor would fail to restore it.
        lim.rlim_cur = bytes;
        d_ok = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        // Reverse order of the constructor: the limit is lifted while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &d_old);
        signal(SIGXFSZ, d_oldSignal);
    }
    bool isOk() const { return d_ok; }

private:
    rlimit d_old{};
    void (*d_oldSignal)(int) = nullptr;
    bool d_ok = false;
};

// Receives the URLs the desktop services would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public slots:
    // QDesktopServices calls the handler by its method name, so this has to be a slot, and its
    // name must match the text given to setUrlHandler().
    void open(const QUrl& url) { d_urls << url; }

public:
    QList<QUrl> d_urls;
};

} // namespace

// Each test gets its own directory, context and answerer from init() and loses them in cleanup().
// Only d_settingsDir serves the whole run, so a setting that a test leaves behind reaches the next
// one.
class TestWindowCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void outlineFont();
    void applicationFont();
    void updateIndicesRebuildsBackRefs();
    void importHtmlThroughMenu();
    void importEccoThroughMenu();
    void exportAsksBeforeReplacing_data();
    void exportAsksBeforeReplacing();
    void exportWriteFailure_data();
    void exportWriteFailure();
    void readOnlyRepositoryOffersNoWrite();
    void typedOutlineKeepsStructureAndFormat();
    void deleteWhileEditing_data();
    void deleteWhileEditing();
    void deleteSelectedRemovesMissingEntries();
    void fileLinksFollowTheSetting();
    void pastedReferenceBecomesFollowableLink();
    void linksSurviveExportAndImport();
    void oidLinkStaysInItsWindow();
    void proposedExportNameIsAFileName_data();
    void proposedExportNameIsAFileName();

private:
    QString path(const QString& name) const { return QDir(d_dir->path()).filePath(name); }
    // After closeAll() a second call with the same name stands for a restart: the outlines then
    // come from the file. The context d_ctx lives on unless the test replaces it.
    Outliner* openWindow(const QString& name = QStringLiteral("notes.kwdb"))
    {
        return openOutliner(d_ctx.get(), path(name));
    }
    bool closeAll() { return closeAllOutliners(d_ctx.get()); }
    // Gives the window the activation and the tree the focus, as a user's click does.
    static void focus(Outliner* w, QWidget* widget)
    {
        w->activateWindow();
        // activateWindow() only asks the window system, while setActiveWindow() takes effect at
        // once; setFocus() gives a widget the keyboard only in the active window.
        QApplication::setActiveWindow(w);
        widget->setFocus();
    }
    // Taken before and after a command, this list shows a temporary, partial or backup file left
    // in the directory.
    QStringList dirEntries() const
    {
        return QDir(d_dir->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir d_settingsDir;
    std::unique_ptr<QTemporaryDir> d_dir;
    std::unique_ptr<AppContext> d_ctx;
    std::unique_ptr<ModalAnswerer> d_answerer;
};

void TestWindowCommands::initTestCase()
{
    QVERIFY(d_settingsDir.isValid());
    // Must come before the first AppContext, which init() makes, so that the tests work on
    // settings of their own and not on the user's.
    KwTest::isolateSettings(d_settingsDir.path());
}

void TestWindowCommands::init()
{
    d_dir.reset(new QTemporaryDir());
    QVERIFY(d_dir->isValid());
    d_ctx.reset(new AppContext());
    // The context is told here how to make a window, before openOutliner() asks it for one.
    d_ctx->setWindowFactory([](Repository* rep) { return new Outliner(rep); });
    d_answerer.reset(new ModalAnswerer());
}

void TestWindowCommands::cleanup()
{
    // Windows go first, while the answerer can still answer a dialog that closing brings up. Then
    // the context goes, and last the directory with the repository files.
    closeAll();
    d_answerer.reset();
    // The stored fonts would otherwise be applied in the next test, as the settings outlive the
    // context. The guard is for a test that ended with no context, as outlineFont() can between
    // its two.
    if (d_ctx) {
        d_ctx->getSettings()->remove(QStringLiteral("Outliner/Font"));
        d_ctx->getSettings()->remove(QStringLiteral("App/Font"));
    }
    d_ctx.reset();
    d_dir.reset();
}

void TestWindowCommands::outlineFont()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const QFont before = Txt::Styles::inst()->getFont(0);
    // The new size always differs from the current one, so a command that does nothing can't pass
    // by chance.
    const int size = before.pointSize() == 14 ? 16 : 14;
    const QString family = otherFamily(before.family());
    QMenu* menu = menuOf(w->getTraceView());

    // Cancelled: nothing changes.
    QVERIFY(run(menu, "Select Outline Font..."));
    // No font has been given to the answerer yet, which makes it cancel the dialog.
    QCOMPARE(seen(*d_answerer).value(0).section('|', 0, 1), QString("font|Select Outline Font - Knotweave"));
    QCOMPARE(Txt::Styles::inst()->getFont(0).pointSize(), before.pointSize());
    QVERIFY(!d_ctx->getSettings()->contains("Outliner/Font"));

    // Chosen: family and size go into the style table and the settings, the rest of the font stays.
    QFont chosen(family, size);
    // Italic is set only to show that it is not taken over.
    chosen.setItalic(true);
    d_answerer->d_font = chosen;
    QVERIFY(run(menu, "Select Outline Font..."));
    QCOMPARE(d_answerer->d_seen.size(), 2);
    QFont shown;
    // For a font dialog the recorded text is the font it opened with, in the form that
    // QFont::fromString() reads.
    QVERIFY(shown.fromString(d_answerer->d_seen.at(1).text));
    QCOMPARE(shown.pointSize(), before.pointSize()); // the dialog starts on the current font
    QCOMPARE(Txt::Styles::inst()->getFont(0).family(), family);
    QCOMPARE(Txt::Styles::inst()->getFont(0).pointSize(), size);
    QVERIFY(!Txt::Styles::inst()->getFont(0).italic());
    const QFont stored = d_ctx->getSettings()->value("Outliner/Font").value<QFont>();
    QCOMPARE(stored.family(), family);
    QCOMPARE(stored.pointSize(), size);

    // A new start applies the stored font.
    QVERIFY(closeAll());
    d_ctx.reset();
    // The old style table must be gone or no longer hold the new size; otherwise the checks below
    // would pass without the settings being read.
    QVERIFY(Txt::Styles::inst() == nullptr || Txt::Styles::inst()->getFont(0).pointSize() != size);
    d_ctx.reset(new AppContext());
    d_ctx->setWindowFactory([](Repository* rep) { return new Outliner(rep); });
    QCOMPARE(d_ctx->getStyles()->getFont(0).family(), family);
    QCOMPARE(d_ctx->getStyles()->getFont(0).pointSize(), size);
}

void TestWindowCommands::applicationFont()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const QFont before = QApplication::font();
    const int size = before.pointSize() == 15 ? 17 : 15;
    const QString family = otherFamily(before.family());
    QFont chosen(family, size);
    chosen.setBold(true);
    d_answerer->d_font = chosen;
    focus(w, w->getTraceView());
    QVERIFY(run(menuOf(w->getTabs()), "Select Application Font..."));
    const QFont now = QApplication::font();
    const QFont stored = d_ctx->getSettings()->value("App/Font").value<QFont>();
    // The application font is global. It is put back before the comparisons, because a failed one
    // leaves the function and later tests would run with the changed font.
    QApplication::setFont(before);
    QCOMPARE(seen(*d_answerer).value(0).section('|', 0, 1), QString("font|Select Application Font - Knotweave"));
    QCOMPARE(now.family(), family);
    QCOMPARE(now.pointSize(), size);
    QVERIFY(!now.bold()); // only family and size are taken
    QCOMPARE(stored.family(), family);
    QCOMPARE(stored.pointSize(), size);
    // The next start applies it.
    d_ctx->applyAppFont();
    // The font was back at its earlier value, so what is read here can only come from the
    // settings.
    const QFont restarted = QApplication::font();
    QApplication::setFont(before);
    QCOMPARE(restarted.family(), family);
    QCOMPARE(restarted.pointSize(), size);
}

void TestWindowCommands::updateIndicesRebuildsBackRefs()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    Udb::Transaction* txn = w->getRepository()->getTxn();
    const Udb::Obj target = makeOutline(w, "Target", QStringList() << "goal");
    const Udb::Obj goal = Outline::getItems(target).first();
    const Udb::Obj source = makeOutline(w, "Source", QStringList() << "");
    const Udb::Obj src = Outline::getItems(source).first();
    // A link written while the counts were not kept: the map misses it.
    OutlineItem::setBackRefsEnabled(false);
    OlnTest::setText(src, OlnTest::bmlText({OlnTest::payload(goal)}));
    txn->commit();
    // The switch is static and works for the whole program, so it is turned on again before the
    // first check that could end the test.
    OutlineItem::setBackRefsEnabled(true);
    // checkBackRefs() lists the differences between the stored links and the map; an empty list
    // means that they agree.
    QVERIFY(!OutlineItem::checkBackRefs(txn).isEmpty());
    QVERIFY(OutlineItem::getReferrers(goal).isEmpty());

    // An item is being edited when the command runs; its text is stored with the rebuild.
    const Udb::Obj notes = makeOutline(w, "Notes", QStringList());
    // Opened this way an outline without items starts with a first one in edit, which the wait
    // below relies on.
    OutlineUdbCtrl* c = w->openDoc(notes, false, true);
    QVERIFY(c);
    focus(w, c->getTree());
    QTRY_VERIFY(c->getDeleg()->isEditing());
    QTest::keyClicks(c->getTree(), "typed before");

    QMenu* menu = menuOf(w->getTabs());
    d_answerer->d_buttons = {QMessageBox::No};
    QVERIFY(run(menu, "Update Indices..."));
    QCOMPARE(
        seen(*d_answerer),
        QStringList() << "box|Update Back Reference Index - Knotweave|This operation can take some Time. Do you want "
                         "to continue?");
    QVERIFY(!OutlineItem::checkBackRefs(txn).isEmpty());

    d_answerer->d_buttons = {QMessageBox::Yes};
    QVERIFY(run(menu, "Update Indices..."));
    // One box for each run: the second one finished without a further message.
    QCOMPARE(d_answerer->d_seen.size(), 2);
    QVERIFY(OutlineItem::checkBackRefs(txn).isEmpty());
    QCOMPARE(OutlineItem::getReferrers(goal), QList<Udb::Obj>() << src);
    // Rebuilt map and typed text are committed, not left in an open transaction.
    QVERIFY(!txn->isDirty());
    // "Referenced by" lists the source.
    w->getRefByMdl()->setObj(goal);
    QCOMPARE(w->getRefByMdl()->rowCount(), 1);

    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    // An Obj belongs to one transaction, so after the restart the target is addressed through its
    // oid in the new one.
    QCOMPARE(OutlineItem::getReferrers(Udb::Obj(goal.getOid(), w->getRepository()->getTxn())).size(), 1);
    QCOMPARE(itemTexts(w, "Notes"), QStringList() << "typed before");
}

void TestWindowCommands::importHtmlThroughMenu()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    // The byte 0xf6 is "ö" in ISO 8859-1 and would be invalid as UTF-8, so the heading comes out
    // right only if the charset in the meta element is honoured. The expected text below spells it
    // as UTF-8, 0xc3 0xb6.
    QVERIFY(writeFile(path("trip.notes.html"), "<html><head><meta charset=\"iso-8859-1\"></head><body>"
                                               "<h1>K\xf6ln</h1><p>Dom</p><ul><li>Rhein</li></ul></body></html>"));
    QVERIFY(writeFile(path("empty.html"), ""));
    QMenu* menu = menuOf(w->getTraceView());
    focus(w, w->getTraceView());

    // A file that builds nothing is refused and leaves the repository as it was.
    d_answerer->d_fileAnswer = path("empty.html");
    QVERIFY(run(menu, "Import HTML..."));
    QCOMPARE(seen(*d_answerer), QStringList() << "dialog|Import HTML Document|HTML files (*.html *.htm)"
                                              << "box|Import HTML Document|Error parsing HTML: HTML stream has no "
                                                 "contents!");
    QVERIFY(OutlineSchema::getOutlines(w->getRepository()->getRoot()).isEmpty());
    // A refused import must leave nothing open: no uncommitted change, and no busy cursor from the
    // command's work.
    QVERIFY(!w->getRepository()->getTxn()->isDirty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Clearing the record lets the next comparison cover the second import alone.
    d_answerer->d_seen.clear();
    d_answerer->d_fileAnswer = path("trip.notes.html");
    focus(w, w->getTraceView());
    QVERIFY(run(menu, "Import HTML..."));
    QCOMPARE(seen(*d_answerer), QStringList() << "dialog|Import HTML Document|HTML files (*.html *.htm)");
    QCOMPARE(w->getLastDir(), QFileInfo(d_dir->path()).absoluteFilePath());
    // Named after the file without its last extension, opened in a tab, current in the list.
    const QStringList items = QStringList() << QString::fromUtf8("K\xc3\xb6ln") << "Dom"
                                            << "Rhein";
    QCOMPARE(itemTexts(w, "trip.notes"), items);
    QCOMPARE(w->getTabs()->count(), 1);
    QCOMPARE(w->getTabs()->getCurrentObj(), findOutline(w, "trip.notes"));
    QCOMPARE(w->getTraceMdl()->getOutline(w->getTraceView()->currentIndex()), findOutline(w, "trip.notes"));
    QVERIFY(findOutline(w, "trip.notes").getValue(OutlineFiles::AttrValid).getType() == Stream::DataCell::TypeDateTime);

    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    QCOMPARE(itemTexts(w, "trip.notes"), items);
    // Still one outline after the restart: the refused empty file left no trace.
    QCOMPARE(OutlineSchema::getOutlines(w->getRepository()->getRoot()).size(), 1);
}

void TestWindowCommands::importEccoThroughMenu()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    makeOutline(w, "Before", QStringList() << "b");
    // A line without a tab starts an outline, and each tab nests an item one level deeper. The
    // date at the end of the heading is cut off and kept as a value, and "FINITO" ends the
    // reading, so "Nicht mehr" creates nothing. The text is ISO 8859-1.
    QVERIFY(writeFile(path("export.txt"), "Reise nach K\xf6ln 3.4.07 14:30\n"
                                          "\tTag eins\n"
                                          "\t\tDom\n"
                                          "\tTag zwei\n"
                                          "Einkauf\n"
                                          "\tBrot\n"
                                          "FINITO\n"
                                          "Nicht mehr\n"));
    // The first line is indented with no heading above it; "Liste" after it would do as a heading,
    // yet the whole file is refused.
    QVERIFY(writeFile(path("indented.txt"), "\tkein Kopf\nListe\n"));
    QMenu* menu = menuOf(w->getTraceView());

    // A file that fails leaves the repository as it was.
    d_answerer->d_fileAnswer = path("indented.txt");
    focus(w, w->getTraceView());
    QVERIFY(run(menu, "Import Ecco..."));
    QCOMPARE(seen(*d_answerer).value(0), QString("dialog|Import Ecco File|Ecco files (*.txt)"));
    QCOMPARE(seen(*d_answerer).value(1),
             QString("box|Import Ecco File|Error parsing file: line 1 is indented, but no outline line comes "
                     "before it"));
    QCOMPARE(OutlineSchema::getOutlines(w->getRepository()->getRoot()).size(), 1);
    QVERIFY(!w->getRepository()->getTxn()->isDirty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    d_answerer->d_seen.clear();
    d_answerer->d_fileAnswer = path("export.txt");
    focus(w, w->getTraceView());
    QVERIFY(run(menu, "Import Ecco..."));
    QCOMPARE(seen(*d_answerer), QStringList() << "dialog|Import Ecco File|Ecco files (*.txt)");
    QCOMPARE(w->getTabs()->count(), 0); // no tab opens
    QVERIFY(!w->getRepository()->getTxn()->isDirty());

    // Used on the live window and again after the restart, so both must show the same outlines,
    // locks and dates.
    auto check = [](Outliner* win) {
        const QList<Udb::Obj> outlines = OutlineSchema::getOutlines(win->getRepository()->getRoot());
        QStringList names;
        for (const Udb::Obj& o : outlines)
            names << o.getString(Udb::ContentObject::AttrText, true);
        // Oldest entry first: the file's outlines after the earlier one, in the file's order.
        QCOMPARE(names, QStringList() << "Before" << QString::fromUtf8("Reise nach K\xc3\xb6ln") << "Einkauf");
        // The helper lists nested items in reading order, so "Dom", one level below "Tag eins",
        // stands between the two days.
        QCOMPARE(itemTexts(win, QString::fromUtf8("Reise nach K\xc3\xb6ln")), QStringList() << "Tag eins"
                                                                                            << "Dom"
                                                                                            << "Tag zwei");
        QCOMPARE(itemTexts(win, "Einkauf"), QStringList() << "Brot");
        const Udb::Obj reise = outlines.at(1);
        // Imported outlines are locked against editing; the one made by hand isn't.
        QVERIFY(OutlineItem::isReadOnly(reise));
        QVERIFY(OutlineItem::isReadOnly(outlines.at(2)));
        QVERIFY(!OutlineItem::isReadOnly(outlines.at(0)));
        // The day comes first and the year 07 is read as 2007: "3.4.07 14:30" is 3 April 2007.
        QCOMPARE(reise.getValue(OutlineFiles::AttrValid).getDateTime(), QDateTime(QDate(2007, 4, 3), QTime(14, 30)));
    };
    check(w);
    // A failed comparison inside check() only returned from the lambda, so the test has to stop
    // here itself.
    if (QTest::currentTestFailed()) return;
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    check(w);
}

void TestWindowCommands::exportAsksBeforeReplacing_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("typed");
    // The name lacks its extension, so the question has to be asked for the completed name:
    // "plans" is free, but "plans.kwdx" exists.
    QTest::newRow("outline stream, typed without the extension") << "Export Outline..."
                                                                 << "Export Outline Stream"
                                                                 << "kwdx"
                                                                 << "plans";
    QTest::newRow("HTML, typed without the extension") << "Export HTML..."
                                                       << "Export to HTML"
                                                       << "html"
                                                       << "plans";
    QTest::newRow("HTML, typed with it") << "Export HTML..."
                                         << "Export to HTML"
                                         << "html"
                                         << "plans.html";
}

void TestWindowCommands::exportAsksBeforeReplacing()
{
    QFETCH(QString, entry);
    QFETCH(QString, title);
    QFETCH(QString, suffix);
    QFETCH(QString, typed);
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "Plans",
                                   QStringList() << "alpha"
                                                 << "beta");
    OutlineUdbCtrl* c = w->openDoc(a, true);
    const QString target = path("plans." + suffix);
    // The size is given because the text holds a zero byte. 32 characters, the line feed, the
    // zero, 0xff and the literal's own closing zero make 36.
    const QByteArray old("the old file, kept byte for byte\n\0\xff", 36);
    QVERIFY(writeFile(target, old));
    const QStringList before = dirEntries();

    // No: the old file stays as it was, and nothing else is written beside it.
    d_answerer->d_fileAnswer = path(typed);
    d_answerer->d_buttons = {QMessageBox::No};
    focus(w, c->getTree());
    QVERIFY(run(menuOf(w->getTabs()), entry));
    QCOMPARE(seen(*d_answerer).value(1),
             QString("box|%1|plans.%2 already exists.\nDo you want to replace it?").arg(title, suffix));
    // File dialog and question only; after "No" the command stops without a further box.
    QCOMPARE(d_answerer->d_seen.size(), 2);
    QCOMPARE(readAll(target), old);
    QCOMPARE(dirEntries(), before);

    // Yes: replaced by the export.
    d_answerer->d_seen.clear();
    d_answerer->d_buttons = {QMessageBox::Yes};
    focus(w, c->getTree());
    QVERIFY(run(menuOf(w->getTabs()), entry));
    QCOMPARE(d_answerer->d_seen.size(), 2);
    const QByteArray now = readAll(target);
    QVERIFY(now != old);
    if (suffix == "html") {
        QVERIFY(now.contains("alpha") && now.contains("beta"));
    } else {
        // The stream reads back as the outline.
        QFile in(target);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // The stream is read into the same repository, where it makes a second outline beside the
        // original; its item count is compared.
        const OutlineFiles::Result r = OutlineFiles::importStream(&in, w->getRepository()->getRoot(), "plans.kwdx");
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(Outline::getItems(r.outlines.value(0)).size(), 2);
    }
    // The directory holds the same names as before: replacing left no backup or temporary file.
    QCOMPARE(dirEntries(), before);
}

void TestWindowCommands::exportWriteFailure_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("how");
    for (const QString& how : {QStringLiteral("disk full"), QStringLiteral("target is a folder")}) {
        QTest::addRow("outline stream, %s", qPrintable(how)) << "Export Outline..."
                                                             << "Export Outline Stream"
                                                             << "kwdx" << how;
        QTest::addRow("HTML, %s", qPrintable(how)) << "Export HTML..."
                                                   << "Export to HTML"
                                                   << "html" << how;
    }
}

void TestWindowCommands::exportWriteFailure()
{
    QFETCH(QString, entry);
    QFETCH(QString, title);
    QFETCH(QString, suffix);
    QFETCH(QString, how);
    Outliner* w = openWindow();
    QVERIFY(w);
    // Large enough that its export cannot stay in a write buffer.
    QStringList texts;
    // Item numbers of one, two and three digits give 7, 8 and 9 characters per copy: (10*7 + 90*8
    // + 300*9) * 12 = 41,880 characters, about ten times the limit of 4096 bytes set below.
    for (int i = 0; i < 400; i++)
        texts << QString("item %1 ").arg(i).repeated(12);
    const Udb::Obj a = makeOutline(w, "Big", texts);
    OutlineUdbCtrl* c = w->openDoc(a, true);
    const QString target = path("big." + suffix);
    const QByteArray old("an earlier export\n");
    if (how == "disk full")
        QVERIFY(writeFile(target, old));
    else
        QVERIFY(QDir(d_dir->path()).mkdir("big." + suffix));
    const QStringList before = dirEntries();

    d_answerer->d_fileAnswer = path("big");
    d_answerer->d_buttons = {QMessageBox::Yes}; // replace the earlier file, then the error box
    focus(w, c->getTree());
    {
        // The limit holds for each file this process writes, so for the repository too. The block
        // ends it right after the command, and a QVERIFY that returns early lifts it as well.
        std::unique_ptr<FileSizeLimit> limit;
        if (how == "disk full") {
            limit.reset(new FileSizeLimit(4096));
            QVERIFY(limit->isOk());
        }
        QVERIFY(run(menuOf(w->getTabs()), entry));
    }
    const QStringList boxes = seen(*d_answerer).filter(QRegularExpression("^box\\|"));
    QVERIFY2(!boxes.isEmpty(), qPrintable(seen(*d_answerer).join("\n")));
    // A question about replacing may come first, so the error is the last box.
    const QString error = boxes.last();
    // Only the start is compared, as the two kinds of failure need not be worded alike.
    QVERIFY2(error.startsWith(QString("box|%1|cannot ").arg(title)), qPrintable(error));
    // Nothing counted as done: the earlier file (or the folder) is as it was, no partial file
    // or temporary file is left beside it.
    if (how == "disk full")
        QCOMPARE(readAll(target), old);
    else
        QVERIFY(QFileInfo(target).isDir());
    QCOMPARE(dirEntries(), before);
}

void TestWindowCommands::readOnlyRepositoryOffersNoWrite()
{
    {
        Outliner* w = openWindow();
        QVERIFY(w);
        makeOutline(w, "Docked", QStringList() << "d1");
        makeOutline(w, "Open",
                    QStringList() << "o1"
                                  << "o2");
        // Dock and search index are set up while the repository can still be written, so the
        // read-only window below has both to show.
        w->addDock(findOutline(w, "Docked"));
        w->saveDocks();
        QVERIFY(w->getSearchView()->getIndex());
        QVERIFY(w->getSearchView()->rebuildIndex());
        QVERIFY(closeAll());
    }
    // Made here and not through d_ctx, so the test opens the file read-only itself. The repository
    // is declared before the window: on an early return the window, which uses it, goes first.
    std::unique_ptr<Repository> rep(new Repository());
    QVERIFY(rep->open(path("notes.kwdb"), false, true));
    QVERIFY(rep->isReadOnly());
    // Kept to show at the end that not one byte of the file changed in the session.
    const QByteArray fileBefore = readAll(path("notes.kwdb"));
    std::unique_ptr<Outliner> w(new Outliner(rep.get()));
    w->resize(900, 600);
    w->show();
    QCOMPARE(w->getDockCtrls().size(), 1);
    OutlineUdbCtrl* c = w->openDoc(findOutline(w.get(), "Open"), true);
    QVERIFY(c);
    focus(w.get(), c->getTree());
    // With a current item the item commands have something to work on, so a disabled entry can't
    // be put down to a missing item.
    QVERIFY(c->getTree()->currentIndex().isValid());
    // The older outline, which could otherwise move to the top.
    const QModelIndex docked = w->getTraceMdl()->findOutline(findOutline(w.get(), "Docked"));
    // In row 0 "Move to top" would have nothing to do, and its being disabled would prove nothing.
    QVERIFY(docked.isValid() && docked.row() > 0);
    w->getTraceView()->setCurrentIndex(docked);
    // The selection does the same for "Delete selected...", which could otherwise be off for lack
    // of a row.
    w->getTraceView()->selectionModel()->select(w->getTraceView()->currentIndex(), QItemSelectionModel::Select);

    // Every entry that writes to the repository, per menu, with the focus where the menu works.
    const QStringList outlineWrites = QStringList() << "New Outline..."
                                                    << "Delete Outline..."
                                                    << "Add next"
                                                    << "Add right"
                                                    << "Add left"
                                                    << "Add TOC..."
                                                    << "Remove..."
                                                    << "Set Title"
                                                    << "Set Readonly"
                                                    << "Indent"
                                                    << "Unindent"
                                                    << "Move up"
                                                    << "Move down"
                                                    << "Bold"
                                                    << "Underline"
                                                    << "Italic"
                                                    << "Strikeout"
                                                    << "Fixed"
                                                    << "Superscript"
                                                    << "Subscript"
                                                    << "Insert Timestamp"
                                                    << "Insert Date"
                                                    << "Strip Whitespace"
                                                    << "Edit Link..."
                                                    << "Cut"
                                                    << "Paste"
                                                    << "Paste Special"
                                                    << "Set Outline Properties..."
                                                    << "Outline locked"
                                                    << "Open on Start"
                                                    << "Update Indices...";
    const QStringList listWrites = QStringList() << "New Outline"
                                                 << "Move to top"
                                                 << "Delete selected..."
                                                 << "Set Properties..."
                                                 << "Import HTML..."
                                                 << "Import Ecco..."
                                                 << "Import Outline..."
                                                 << "Update Indices...";
    // What still works: reading, copying, exporting, showing.
    const QStringList outlineReads = QStringList() << "Copy"
                                                   << "Copy Document Ref."
                                                   << "Expand all"
                                                   << "Show in History"
                                                   << "Export Outline..."
                                                   << "Export HTML..."
                                                   << "Select Outline Font..."
                                                   << "About Knotweave...";

    // One menu with the widget that must have the focus, the entries that have to be off and those
    // that have to stay usable.
    struct Place
    {
        QString name;
        QMenu* menu;
        QWidget* focus;
        QStringList writes;
        QStringList reads;
    };
    const QList<Place> places = {
        {"tab", menuOf(w->getTabs()), c->getTree(), outlineWrites, outlineReads},
        {"dock", menuOf(w->getDockCtrls().first()->getTree()), w->getDockCtrls().first()->getTree(), outlineWrites,
         outlineReads},
        {"list", menuOf(w->getTraceView()), w->getTraceView(), listWrites,
         QStringList() << "Show Outline"
                       << "Copy Document Ref."
                       << "Export HTML..."},
        {"search", w->getSearchView()->getMenu(), w->getSearchView()->getTree(),
         QStringList() << "Rebuild Index..."
                       << "Update Indices...",
         QStringList() << "Expand All"},
    };
    for (const Place& p : places) {
        QVERIFY2(p.menu, qPrintable(p.name));
        // The state of an entry can depend on the focus widget, so the focus is set anew for each
        // menu.
        focus(w.get(), p.focus);
        for (const QString& entry : p.writes) {
            // Asked for first, so a renamed entry is reported as missing instead of counting as
            // disabled.
            QVERIFY2(command(p.menu, entry), qPrintable(p.name + ": no " + entry));
            QVERIFY2(!isEnabled(p.menu, entry), qPrintable(p.name + ": " + entry + " is enabled"));
        }
        for (const QString& entry : p.reads)
            QVERIFY2(isEnabled(p.menu, entry), qPrintable(p.name + ": " + entry + " is disabled"));
    }

    // Keys that would write do nothing: typing does not start an edit, Return adds no item.
    focus(w.get(), c->getTree());
    QTest::keyClicks(c->getTree(), "xyz");
    QTest::keyClick(c->getTree(), Qt::Key_Return);
    // In a writable outline Tab would indent the item, as typedOutlineKeepsStructureAndFormat()
    // shows.
    QTest::keyClick(c->getTree(), Qt::Key_Tab);
    QVERIFY(!c->getDeleg()->isEditing());
    QCOMPARE(itemTexts(w.get(), "Open"), QStringList() << "o1"
                                                       << "o2");
    QVERIFY(!rep->getTxn()->isDirty());
    // Window and repository are closed before the file is compared, so a write during closing
    // would show up too.
    w->close();
    w.reset();
    rep.reset();
    QCOMPARE(readAll(path("notes.kwdb")), fileBefore);
    // No dialog came up at all: refused keys and closing the window stay silent.
    QCOMPARE(seen(*d_answerer), QStringList());
}

void TestWindowCommands::typedOutlineKeepsStructureAndFormat()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj plan = makeOutline(w, "Plan", QStringList());
    OutlineUdbCtrl* c = w->openDoc(plan, false, true);
    QVERIFY(c);
    focus(w, c->getTree());
    QTRY_VERIFY(c->getDeleg()->isEditing());
    OutlineTree* tree = c->getTree();
    QTest::keyClicks(tree, "one");
    // Ctrl+B in the middle of the text turns bold on for what is typed next, so "one" before it
    // stays plain.
    QTest::keyClick(tree, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(tree, " loud");
    QTest::keyClick(tree, Qt::Key_Return); // the next item, opened for typing
    QTRY_VERIFY(c->getDeleg()->isEditing());
    QTest::keyClicks(tree, "two");
    QTest::keyClick(tree, Qt::Key_Return);
    QTRY_VERIFY(c->getDeleg()->isEditing());
    QTest::keyClicks(tree, "three");
    QTest::keyClick(tree, Qt::Key_Tab); // under "two"
    // outlineToText() gives the title first and one tab per level: "three" has two tabs as a child
    // of "two".
    QTRY_COMPARE(OutlineItem::outlineToText(plan), QString("Plan\n\tone loud\n\ttwo\n\t\tthree\n"));
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the key event is built the
    // same way.
    QTest::keyClick(tree, Qt::Key_Backtab, Qt::ShiftModifier); // back to the top level
    QTRY_COMPARE(OutlineItem::outlineToText(plan), QString("Plan\n\tone loud\n\ttwo\n\tthree\n"));
    QTest::keyClick(tree, Qt::Key_Tab);
    QTRY_VERIFY(c->getDeleg()->isEditing());
    // Ctrl+Q while typing.
    QTest::keyClick(tree, Qt::Key_Q, Qt::ControlModifier);
    // Ctrl+Q closes the window, which is deleted some time later, so the test waits for that and
    // gets a new window before it uses w again. The item "three" was still in edit when the key
    // came.
    QVERIFY(waitDeleted(QList<QPointer<QObject>>() << w));

    w = openWindow();
    QVERIFY(w);
    const Udb::Obj o = findOutline(w, "Plan");
    QVERIFY(!o.isNull());
    QCOMPARE(OutlineItem::outlineToText(o), QString("Plan\n\tone loud\n\ttwo\n\t\tthree\n"));
    const Udb::Obj one = OutlineItem::getSubItems(o).value(0);
    QBuffer html;
    QVERIFY(html.open(QIODevice::WriteOnly));
    // exportHtml() returns the error text, which is empty on success.
    QCOMPARE(OutlineFiles::exportHtml(o, &html, "Plan"), QString());
    // The blank typed after Ctrl+B may end up inside or outside the bold part; either is accepted.
    QVERIFY2(html.data().contains("<b> loud</b>") || html.data().contains("<b>loud</b>"), html.data().constData());
    // Formatted text is stored as BML, not as a plain string, so the bold part survives the
    // restart.
    QVERIFY(one.getValue(Udb::ContentObject::AttrText).getType() == Stream::DataCell::TypeBml);
}

void TestWindowCommands::deleteWhileEditing_data()
{
    QTest::addColumn<bool>("docked");
    QTest::newRow("Delete Outline from its tab") << false;
    QTest::newRow("Delete selected while its dock edits") << true;
}

void TestWindowCommands::deleteWhileEditing()
{
    QFETCH(bool, docked);
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A", QStringList());
    const Udb::Obj b = makeOutline(w, "B", QStringList() << "b1");
    OutlineUdbCtrl* c = nullptr;
    if (docked) {
        w->addDock(a);
        w->saveDocks();
        c = w->getDockCtrls().first();
        focus(w, c->getTree());
        // The docked outline has no items, so the first one is added here to get an edit; a tab
        // does this through openDoc().
        c->addFirstItem();
    } else {
        c = w->openDoc(a, false, true);
        focus(w, c->getTree());
    }
    QTRY_VERIFY(c->getDeleg()->isEditing());
    // This text is still in the editor when the outline is deleted. Closing the editor must not
    // try to write it into an object that is gone, which would show as an error box.
    QTest::keyClicks(c->getTree(), "doomed text");
    d_answerer->d_buttons = {QMessageBox::Yes};
    if (docked) {
        const QModelIndex row = w->getTraceMdl()->findOutline(a);
        QVERIFY(row.isValid());
        w->getTraceView()->setCurrentIndex(row);
        // The list command works on selected rows, so the row must be selected as well as current.
        w->getTraceView()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        QVERIFY(run(menuOf(w->getTraceView()), "Delete selected..."));
        QCOMPARE(seen(*d_answerer).value(0).section('|', 0, 1), QString("box|Delete Outlines"));
    } else {
        QTest::keyClick(c->getTree(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(d_answerer->d_seen.size(), 1);
        QCOMPARE(seen(*d_answerer).value(0).section('|', 0, 1), QString("box|Delete Outline"));
    }
    // Either view of the deleted outline, tab or dock, has to go. One condition serves both rows,
    // as each opens just one of them.
    QTRY_VERIFY(w->getTabs()->count() == 0 && w->getDockCtrls().isEmpty());
    QCOMPARE(d_answerer->d_seen.size(), 1); // no error box
    QVERIFY(findOutline(w, "A").isNull());
    QVERIFY(!w->getRepository()->getTxn()->isDirty());
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    QCOMPARE(OutlineSchema::getOutlines(w->getRepository()->getRoot()).size(), 1);
    QCOMPARE(itemTexts(w, "B"), QStringList() << "b1");
    // The dock was saved before the deletion and must not come back.
    QVERIFY(w->getDockCtrls().isEmpty());
    Q_UNUSED(b);
}

void TestWindowCommands::deleteSelectedRemovesMissingEntries()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    makeOutline(w, "Kept", QStringList() << "k");
    Udb::Obj gone = makeOutline(w, "Gone", QStringList() << "g");
    // The object goes, its entry in the outline list stays.
    gone.erase();
    w->getRepository()->getTxn()->commit();
    // Erasing the object alone leaves its row in the list, shown as "<deleted>". That is the state
    // which the command has to clean up.
    QCOMPARE(w->getTraceMdl()->rowCount(), 2);
    const QModelIndex missing = w->getTraceMdl()->index(0, 0); // the newest entry
    QCOMPARE(missing.data().toString(), QString("<deleted>"));
    focus(w, w->getTraceView());
    w->getTraceView()->setCurrentIndex(missing);
    w->getTraceView()->selectionModel()->select(missing, QItemSelectionModel::ClearAndSelect);
    d_answerer->d_buttons = {QMessageBox::Yes};
    QVERIFY(run(menuOf(w->getTraceView()), "Delete selected..."));
    QTRY_COMPARE(w->getTraceMdl()->rowCount(), 1);
    // Only the end is compared, because the row may show more than the title.
    QCOMPARE(w->getTraceMdl()->index(0, 0).data().toString().endsWith("Kept"), true);
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    w->getTraceMdl()->findOutline(findOutline(w, "Kept"));
    QCOMPARE(w->getTraceMdl()->rowCount(), 1);
}

void TestWindowCommands::fileLinksFollowTheSetting()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // Takes the handler away at whatever point the test returns. It is declared after the catcher
    // and so destroyed before it, which keeps the handler from referring to a dead object.
    struct Unset
    {
        ~Unset() { QDesktopServices::unsetUrlHandler("file"); }
    } unset;
    QVERIFY(writeFile(path("readme.txt"), "x"));
    // The setting replaces the start of a path: "/nowhere/Docs/readme.txt" becomes "readme.txt" in
    // the test directory, even when the link is written "/NOWHERE/docs/readme.txt".
    d_ctx->getSettings()->setValue("Outliner/FileLinkFrom", "/nowhere/Docs");
    d_ctx->getSettings()->setValue("Outliner/FileLinkTo", d_dir->path());
    // Rewritten (in any letter case) to the folder of the setting, then opened.
    w->onFollowUrl(QUrl::fromLocalFile("/NOWHERE/docs/readme.txt"));
    QCOMPARE(catcher.d_urls, QList<QUrl>() << QUrl::fromLocalFile(path("readme.txt")));
    // A missing file is reported and nothing is opened.
    w->onFollowUrl(QUrl::fromLocalFile("/nowhere/docs/missing.txt"));
    QTRY_COMPARE(d_answerer->d_seen.size(), 1);
    // The message names the path after the rewriting, not the one in the link.
    QCOMPARE(seen(*d_answerer).value(0),
             QString("box|Open URL - Knotweave|File not found: %1").arg(path("missing.txt")));
    QCOMPARE(catcher.d_urls.size(), 1);
    // cleanup() removes only the font keys, so these two go here; the settings are shared by the
    // tests that follow.
    d_ctx->getSettings()->remove("Outliner/FileLinkFrom");
    d_ctx->getSettings()->remove("Outliner/FileLinkTo");
}

void TestWindowCommands::pastedReferenceBecomesFollowableLink()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "A", QStringList() << "see ");
    const Udb::Obj b = makeOutline(w, "B",
                                   QStringList() << "first"
                                                 << "target");
    const Udb::Obj a1 = Outline::getItems(a).first();
    const Udb::Obj target = Outline::getItems(b).at(1);
    // Ctrl+C on the target row in its tab.
    OutlineUdbCtrl* cb = w->openDoc(b, true);
    QVERIFY(cb->gotoItem(target.getOid()));
    // With no edit open, Ctrl+C works on the row and puts a reference to the object on the
    // clipboard.
    cb->closeEdit();
    focus(w, cb->getTree());
    QTest::keyClick(cb->getTree(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QApplication::clipboard()->mimeData()->hasFormat("application/udb/object-refs"));
    // Ctrl+V at the end of the text of an item in the other tab.
    OutlineUdbCtrl* ca = w->openDoc(a, true);
    QVERIFY(ca->gotoItem(a1.getOid()));
    QTRY_VERIFY(ca->getDeleg()->isEditing());
    focus(w, ca->getTree());
    QTest::keyClick(ca->getTree(), Qt::Key_End);
    QTest::keyClick(ca->getTree(), Qt::Key_V, Qt::ControlModifier);
    // Closing the edit stores the text, and with it the new link enters the back references
    // checked next.
    QVERIFY(ca->closeEdit());
    QCOMPARE(OutlineItem::getReferrers(target), QList<Udb::Obj>() << a1);
    QCOMPARE(OutlineItem::getBackRefCount(w->getRepository()->getTxn(), target.getOid(), a1.getOid()), 1);
    // "Referenced by" lists the source for the target.
    w->showObject(target);
    QTRY_COMPARE(w->getRefByMdl()->getObj(), target);
    QCOMPARE(RefByItemMdl::collect(target).value(0).entries.value(0).item, a1);
    // "Follow Link" with the cursor on the link goes to the target's tab and row.
    w->showObject(a1);
    QTRY_VERIFY(ca->getDeleg()->isEditing());
    focus(w, ca->getTree());
    // End puts the cursor behind the link that closes the text; one step left brings it onto the
    // link, where "Follow Link" looks for it.
    QTest::keyClick(ca->getTree(), Qt::Key_End);
    QTest::keyClick(ca->getTree(), Qt::Key_Left);
    QVERIFY(run(menuOf(w->getTabs()), "Follow Link"));
    QTRY_COMPARE(w->getTabs()->currentIndex(), w->getTabs()->findDoc(b));
    QCOMPARE(quint32(cb->getTree()->currentIndex().data(OutlineMdl::OidRole).toULongLong()), target.getOid());
    // Kept after a restart.
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    QCOMPARE(OutlineItem::getReferrers(Udb::Obj(target.getOid(), w->getRepository()->getTxn())).size(), 1);
}

void TestWindowCommands::linksSurviveExportAndImport()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Udb::Obj a = makeOutline(w, "Linked",
                                   QStringList() << ""
                                                 << "goal");
    const Udb::Obj src = Outline::getItems(a).at(0);
    const Udb::Obj goal = Outline::getItems(a).at(1);
    // Source and target lie in the same outline, so the exported stream holds both ends of the
    // link.
    OlnTest::setText(src, OlnTest::bmlText({OlnTest::payload(goal)}));
    w->getRepository()->getTxn()->commit();
    QCOMPARE(OutlineItem::getReferrers(goal), QList<Udb::Obj>() << src);
    OutlineUdbCtrl* c = w->openDoc(a, true);
    focus(w, c->getTree());
    d_answerer->d_fileAnswer = path("linked");
    QVERIFY(run(menuOf(w->getTabs()), "Export Outline..."));
    QVERIFY(QFileInfo::exists(path("linked.kwdx")));
    QVERIFY(closeAll());

    // Another repository: the oids of the first mean nothing here, so the import has to point the
    // link at the new copy of its target.
    w = openWindow("second.kwdb");
    QVERIFY(w);
    d_answerer->d_fileAnswer = path("linked.kwdx");
    focus(w, w->getTraceView());
    QVERIFY(run(menuOf(w->getTraceView()), "Import Outline..."));
    const Udb::Obj imported = findOutline(w, "Linked");
    QVERIFY(!imported.isNull());
    const QList<Udb::Obj> items = Outline::getItems(imported);
    QCOMPARE(items.size(), 2);
    // The link points at the imported copy of its target, in this repository.
    QCOMPARE(OutlineItem::getReferrers(items.at(1)), QList<Udb::Obj>() << items.at(0));
    QVERIFY(OutlineItem::checkBackRefs(w->getRepository()->getTxn()).isEmpty());
    QVERIFY(closeAll());
    w = openWindow("second.kwdb");
    QVERIFY(w);
    const QList<Udb::Obj> again = Outline::getItems(findOutline(w, "Linked"));
    QCOMPARE(OutlineItem::getReferrers(again.value(1)), QList<Udb::Obj>() << again.value(0));
}

void TestWindowCommands::oidLinkStaysInItsWindow()
{
    Outliner* first = openWindow();
    QVERIFY(first);
    const Udb::Obj a = makeOutline(first, "A", QStringList() << "a1");
    const Udb::Obj a1 = Outline::getItems(a).first();
    // The second window registers last for "oid" URLs from outside.
    Outliner* second = openWindow("second.kwdb");
    QVERIFY(second && second != first);
    // The URL carries a bare oid and no repository, so which window handles it decides what is
    // shown.
    const QUrl url(QString("oid:%1").arg(a1.getOid()));
    // A link in the first window's text is shown by the first window.
    first->onFollowUrl(url);
    QCOMPARE(first->getTabs()->count(), 1);
    QCOMPARE(first->getTabs()->getCurrentObj(), a);
    QCOMPARE(second->getTabs()->count(), 0);
    // From outside, the window that registered last answers, not the first one.
    first->getTabs()->setCurrentIndex(0);
    // The tab is closed to start again from an empty window; a document opened in it later would
    // show in the count.
    first->getTabs()->onCloseDoc();
    QTRY_COMPARE(first->getTabs()->count(), 0);
    // QDesktopServices keeps one handler for a scheme, and a later registration replaces the
    // earlier one, so the first window is not asked for this URL.
    QVERIFY(QDesktopServices::openUrl(url));
    QCOMPARE(first->getTabs()->count(), 0);
}

void TestWindowCommands::proposedExportNameIsAFileName_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("HTML") << "Export HTML...";
    QTest::newRow("outline stream") << "Export Outline...";
}

void TestWindowCommands::proposedExportNameIsAFileName()
{
    QFETCH(QString, entry);
    Outliner* w = openWindow();
    QVERIFY(w);
    // The title holds characters that file systems refuse or treat as separators: / : " < | > * ?
    // \. They are dropped and the blank left at the end is trimmed, which gives "Plans2027 draft
    // ab".
    const Udb::Obj a = makeOutline(w, "Plans/2027: \"draft\" <a|b> *?\\", QStringList() << "x");
    OutlineUdbCtrl* c = w->openDoc(a, true);
    focus(w, c->getTree());
    w->setLastDir(d_dir->path());
    const QStringList before = dirEntries();
    QVERIFY(run(menuOf(w->getTabs()), entry)); // the dialog is cancelled
    // With no file answer given the dialog was cancelled, and the command ended without a further
    // box.
    QCOMPARE(d_answerer->d_seen.size(), 1);
    QCOMPARE(d_answerer->d_seen.first().proposed, QString("Plans2027 draft ab"));
    QCOMPARE(dirEntries(), before);
}

// QTEST_MAIN creates a QApplication here, which the windows, menus and fonts need.
QTEST_MAIN(TestWindowCommands)
#include "tst_windowcommands.moc"
