// The main window's OPML and Markdown commands and its questions before deleting outlines that
// other items refer to, on real repositories in a temporary directory: the commands run from the
// window's own menus, their file dialogs and message boxes are answered as a user answers them,
// and results are checked after the repository is opened again.

#include "WindowTestSupport.h"
#include <Cv/DocTabWidget.h>
#include <Gui2/AutoMenu.h>
#include <Gui2/UiFunction.h>
#include <Knotweave/AppContext.h>
#include <Knotweave/Outliner.h>
#include <Knotweave/Repository.h>
#include <Knotweave/StartMessage.h>
#include <Oln2/Link.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbCtrl.h>
#include <Oln2/RefByItemMdl.h>
#include <QAbstractButton>
#include <QDockWidget>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeView>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Txt/TextCursor.h>
#include <Txt/TextOutStream.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <memory>
#include <tests/common/UdbTestSupport.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Oln;
using KwTest::command;
using KwTest::menuOf;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// Answers the modal dialogs the window opens: a file dialog with the next name of d_files typed
// into its name field (rejected when none is left), a message box with the button whose text is
// d_button (without "&"; the first button when it has none of that text). Records every box.
class Answers
{
public:
    struct Box
    {
        QString title;
        QString text;
        QStringList buttons;
    };

    Answers()
    {
        QObject::connect(&d_timer, &QTimer::timeout, [this] { answer(); });
        d_timer.start(10);
    }

    QStringList d_files;
    QString d_button = QStringLiteral("Yes");
    QList<Box> d_boxes;
    QStringList d_dialogs; // titles of the file dialogs

private:
    // Answers from a call of its own, so that a dialog the answer opens is answered too (a timer
    // does not fire again while its own handler runs).
    void answer()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || w == d_last) return;
        d_last = w;
        QTimer::singleShot(0, w, [this, w] { answer(w); });
    }
    void answer(QWidget* w)
    {
        if (QMessageBox* box = qobject_cast<QMessageBox*>(w)) {
            Box seen{box->windowTitle(), box->text(), {}};
            QAbstractButton* pick = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                seen.buttons << b->text().remove(QLatin1Char('&'));
                if (seen.buttons.last() == d_button) pick = b;
            }
            d_boxes.append(seen);
            if (pick == nullptr) pick = box->buttons().value(0);
            if (pick)
                pick->click();
            else
                box->reject();
        } else if (QFileDialog* dlg = qobject_cast<QFileDialog*>(w)) {
            d_dialogs << dlg->windowTitle();
            if (d_files.isEmpty()) {
                dlg->reject();
                return;
            }
            d_last = nullptr; // a file the dialog refuses leaves it open: answered again
            if (QLineEdit* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(d_files.takeFirst());
            static_cast<QDialog*>(dlg)->accept();
        }
    }
    QTimer d_timer;
    QPointer<QWidget> d_last; // the dialog being answered
};

void setBool(const Obj& o, quint32 atom, bool on)
{
    Stream::DataCell v;
    v.setBool(on);
    Obj(o).setValue(atom, v);
}

// Gives the item a rich text that holds a link to each target, with its back references.
void linkTo(const Obj& item, const QList<Obj>& targets)
{
    QTextDocument doc;
    Txt::TextCursor cur(&doc);
    cur.insertText(QStringLiteral("see "));
    for (const Obj& t : targets) {
        cur.insertLink(Link(t.getOid(), t.getDb()->getDbUuid(true)).writeTo(), QStringLiteral("link"));
        cur.insertText(QStringLiteral(" "));
    }
    Stream::DataCell c;
    c.setBml(Txt::TextOutStream::toBml(&doc));
    OutlineItem::updateBackRefs(item, c);
    Obj(item).setValue(ContentObject::AttrText, c);
}

// The tree below obj as "text[title,id]" entries, nested in parentheses.
QString shape(const Obj& obj)
{
    QStringList parts;
    for (const Obj& i : OutlineItem::getSubItems(obj)) {
        QString p = OutlineItem::getPlainText(i);
        QStringList marks;
        if (OutlineItem::isTitle(i)) marks << QStringLiteral("title");
        const QString alt = i.getString(ContentObject::AttrAltIdent);
        if (!alt.isEmpty()) marks << QStringLiteral("id=") + alt;
        const QString ident = i.getString(ContentObject::AttrIdent);
        if (!ident.isEmpty()) marks << QStringLiteral("ident=") + ident;
        if (!marks.isEmpty()) p += QLatin1Char('[') + marks.join(QLatin1Char(',')) + QLatin1Char(']');
        const QString subs = shape(i);
        if (!subs.isEmpty()) p += QLatin1Char('(') + subs + QLatin1Char(')');
        parts << p;
    }
    return parts.join(QLatin1Char(','));
}

#ifdef Q_OS_UNIX
// Runs the scope with the effective user "nobody" when the test runs as root (for whom no
// permission ever fails), so that a folder without write permission is one for the test too.
class AsOtherUser
{
public:
    AsOtherUser() : d_switched(geteuid() == 0 && seteuid(65534) == 0) {}
    ~AsOtherUser()
    {
        if (d_switched && seteuid(0) != 0) qFatal("cannot return to the test's own user");
    }

private:
    bool d_switched;
};
#endif

} // namespace

class TestOutlinerCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menusOfferOpmlAndMarkdown();
    void opmlRoundTripIntoSecondRepository();
    void opmlImportOfBrokenFileChangesNothing();
    void markdownExportWritesFileAndImages();
    void exportAsksBeforeReplacing();
    void readOnlyRepositoryRules();
    void deleteOutlineQuestion_data();
    void deleteOutlineQuestion();
    void deleteOutlineShowReferrers();
    void deleteOutlineAfterYesReopened();
    void deleteItemsShowReferrersInDock();

private:
    QString path(const QString& name) const { return QDir(d_dir->path()).filePath(name); }
    Outliner* openWindow(const QString& file = QStringLiteral("notes.kwdb"))
    {
        if (!d_ctx->open(StartMessage::build(path(file)))) return nullptr;
        Outliner* w = nullptr;
        for (RepositoryWindow* rw : d_ctx->getWindows())
            if (QFileInfo(rw->getRepository()->getPath()).fileName() == QFileInfo(file).fileName())
                w = qobject_cast<Outliner*>(rw);
        if (!w) return nullptr;
        w->resize(900, 600);
        w->show();
        focus(w);
        return w;
    }
    // The offscreen platform does not give the activation back after a dialog.
    static void focus(Outliner* w, QWidget* widget = nullptr)
    {
        w->activateWindow();
        QApplication::setActiveWindow(w);
        if (widget) widget->setFocus();
    }
    static Obj makeOutline(Outliner* w, const QString& name, const QStringList& items)
    {
        Repository* rep = w->getRepository();
        Obj o = Outline::createOutline(rep->getTxn(), name);
        for (const QString& t : items)
            Outline::appendItem(o, t);
        OutlineSchema::appendToRoot(rep->getRoot(), o);
        rep->getTxn()->commit();
        return o;
    }
    static Obj outlineNamed(Outliner* w, const QString& name)
    {
        for (const Obj& o : OutlineSchema::getOutlines(w->getRepository()->getRoot()))
            if (o.getString(ContentObject::AttrText, true) == name) return o;
        return Obj();
    }
    bool closeAll() { return KwTest::closeAllOutliners(d_ctx.get()); }
    // The command's state as its menu shows it: -1 missing, 0 disabled, 1 enabled.
    static int state(QMenu* menu, const QString& text)
    {
        Gui2::UiFunction* f = command(menu, text);
        if (!f) return -1;
        f->prepare();
        return f->isEnabled() ? 1 : 0;
    }
    // Runs the command of the menu as choosing it does: prepare, then execute when enabled.
    static bool run(QMenu* menu, const QString& text) { return KwTest::run(menu, text); }
    // Opens the outline in a tab with the focus in its tree (no edit open).
    OutlineUdbCtrl* openTab(Outliner* w, const Obj& outline)
    {
        OutlineUdbCtrl* c = w->openDoc(outline, true);
        if (!c) return nullptr;
        c->closeEdit();
        focus(w, c->getTree());
        return c;
    }

    QTemporaryDir d_settingsDir;
    std::unique_ptr<QTemporaryDir> d_dir;
    std::unique_ptr<AppContext> d_ctx;
    std::unique_ptr<Answers> d_answers;
};

void TestOutlinerCommands::initTestCase()
{
    QVERIFY(d_settingsDir.isValid());
    KwTest::isolateSettings(d_settingsDir.path());
}

void TestOutlinerCommands::init()
{
    d_dir.reset(new QTemporaryDir());
    QVERIFY(d_dir->isValid());
    d_ctx.reset(new AppContext());
    d_ctx->setWindowFactory([](Repository* rep) { return new Outliner(rep); });
    d_answers.reset(new Answers());
}

void TestOutlinerCommands::cleanup()
{
    QVERIFY(closeAll());
    d_answers.reset();
    d_ctx.reset();
    d_dir.reset();
}

void TestOutlinerCommands::menusOfferOpmlAndMarkdown()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Obj a = makeOutline(w, "A", {"a1"});
    w->addDock(a);
    OutlineUdbCtrl* c = openTab(w, a);
    QVERIFY(c);
    // Beside the other exports in the tab menu, with the current outline.
    QMenu* tabMenu = menuOf(w->getTabs());
    QStringList texts;
    for (QAction* act : tabMenu->actions())
        texts << act->text();
    const int at = texts.indexOf("Export HTML...");
    QVERIFY(at > 0);
    QCOMPARE(texts.mid(at - 1, 4),
             QStringList({"Export Outline...", "Export HTML...", "Export OPML...", "Export Markdown..."}));
    QCOMPARE(state(tabMenu, "Export OPML..."), 1);
    QCOMPARE(state(tabMenu, "Export Markdown..."), 1);
    // The dock's menu has them too.
    QMenu* dockMenu = menuOf(w->getDockCtrls().first()->getTree());
    QVERIFY(dockMenu);
    focus(w, w->getDockCtrls().first()->getTree());
    QCOMPARE(state(dockMenu, "Export OPML..."), 1);
    QCOMPARE(state(dockMenu, "Export Markdown..."), 1);
    // The outline list: the import beside the imports, the exports beside the exports, working on
    // the list's current outline.
    QMenu* listMenu = menuOf(w->getTraceView());
    focus(w, w->getTraceView());
    w->getTraceView()->setCurrentIndex(QModelIndex());
    QCOMPARE(state(listMenu, "Import OPML..."), 1);
    QCOMPARE(state(listMenu, "Export OPML..."), 0);
    QCOMPARE(state(listMenu, "Export Markdown..."), 0);
    w->getTraceView()->setCurrentIndex(w->getTraceMdl()->index(0, 0));
    QCOMPARE(state(listMenu, "Export OPML..."), 1);
    QCOMPARE(state(listMenu, "Export Markdown..."), 1);
    texts.clear();
    for (QAction* act : listMenu->actions())
        texts << act->text();
    QCOMPARE(texts.indexOf("Import OPML..."), texts.indexOf("Import Outline...") + 1);
    QCOMPARE(texts.indexOf("Export OPML..."), texts.indexOf("Export Outline...") + 1);
    QCOMPARE(texts.indexOf("Export Markdown..."), texts.indexOf("Export OPML...") + 1);
    // A locked outline is still exported: exporting does not write the repository.
    setBool(a, OutlineItem::AttrIsReadOnly, true);
    w->getRepository()->getTxn()->commit();
    focus(w, c->getTree());
    QCOMPARE(state(tabMenu, "Export OPML..."), 1);
    QCOMPARE(state(tabMenu, "Export Markdown..."), 1);
}

void TestOutlinerCommands::opmlRoundTripIntoSecondRepository()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    Obj a = makeOutline(w, "Plans/2027", {});
    Obj intro = Outline::appendItem(a, "Intro & <more>");
    setBool(intro, OutlineItem::AttrIsTitle, true);
    ContentObject(intro).setAltIdent("ID-1");
    intro.setString(ContentObject::AttrIdent, "I1");
    Obj sub = OutlineItem::createItem(intro);
    sub.setString(ContentObject::AttrText, "first point");
    Obj deep = OutlineItem::createItem(sub);
    deep.setString(ContentObject::AttrText, "deeper");
    Obj second = Outline::appendItem(a, "Second");
    ContentObject(second).setAltIdent("ID-2");
    w->getRepository()->getTxn()->commit();
    const QString expected = shape(a);
    QCOMPARE(expected, QString("Intro & <more>[title,id=ID-1,ident=I1](first point(deeper)),Second[id=ID-2]"));

    OutlineUdbCtrl* c = openTab(w, a);
    QVERIFY(c);
    // Typed without the extension: ".opml" is added, and "/" is no part of the proposed name.
    d_answers->d_files << path("plans");
    QVERIFY(run(menuOf(w->getTabs()), "Export OPML..."));
    QCOMPARE(d_answers->d_dialogs, QStringList("Export to OPML"));
    QVERIFY(QFileInfo::exists(path("plans.opml")));
    QVERIFY(d_answers->d_boxes.isEmpty());

    QVERIFY(closeAll());
    w = openWindow("second.kwdb");
    QVERIFY(w);
    d_answers->d_files << path("plans.opml");
    focus(w, w->getTraceView());
    QVERIFY(run(menuOf(w->getTraceView()), "Import OPML..."));
    QCOMPARE(d_answers->d_dialogs.last(), QString("Import OPML Document"));
    QVERIFY(d_answers->d_boxes.isEmpty());
    const Obj copy = outlineNamed(w, "Plans/2027");
    QVERIFY(!copy.isNull());
    QCOMPARE(shape(copy), expected);
    // The new outline is shown and the repository holds it after a restart.
    QCOMPARE(w->getTabs()->count(), 1);
    QVERIFY(!w->getRepository()->getTxn()->isDirty());
    QVERIFY(closeAll());
    w = openWindow("second.kwdb");
    QVERIFY(w);
    QCOMPARE(shape(outlineNamed(w, "Plans/2027")), expected);
}

void TestOutlinerCommands::opmlImportOfBrokenFileChangesNothing()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    makeOutline(w, "A", {"a1"});
    QFile bad(path("bad.opml"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("<?xml version=\"1.0\"?><opml version=\"2.0\"><body><outline text=\"x\"><outline");
    bad.close();
    d_answers->d_files << path("bad.opml");
    focus(w, w->getTraceView());
    QVERIFY(run(menuOf(w->getTraceView()), "Import OPML..."));
    QCOMPARE(d_answers->d_boxes.size(), 1);
    QCOMPARE(d_answers->d_boxes.first().title, QString("Import OPML Document"));
    QVERIFY(d_answers->d_boxes.first().text.startsWith("Error parsing OPML: "));
    QCOMPARE(OutlineSchema::getOutlines(w->getRepository()->getRoot()).size(), 1);
    QVERIFY(!w->getRepository()->getTxn()->isDirty());
    QCOMPARE(w->getTabs()->count(), 0);
}

void TestOutlinerCommands::markdownExportWritesFileAndImages()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    Obj a = makeOutline(w, "Notes", {});
    Obj head = Outline::appendItem(a, "Heading");
    setBool(head, OutlineItem::AttrIsTitle, true);
    Obj point = OutlineItem::createItem(head);
    {
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(Qt::red);
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        cur.insertText(QStringLiteral("picture "));
        cur.insertImage(img);
        Stream::DataCell t;
        t.setBml(Txt::TextOutStream::toBml(&doc));
        point.setValue(ContentObject::AttrText, t);
    }
    w->getRepository()->getTxn()->commit();
    QVERIFY(openTab(w, a));
    d_answers->d_files << path("notes");
    QVERIFY(run(menuOf(w->getTabs()), "Export Markdown..."));
    QCOMPARE(d_answers->d_dialogs, QStringList("Export to Markdown"));
    QVERIFY(d_answers->d_boxes.isEmpty());
    QFile md(path("notes.md"));
    QVERIFY(md.open(QIODevice::ReadOnly));
    const QString body = QString::fromUtf8(md.readAll());
    QVERIFY2(body.startsWith("# Notes\n"), qPrintable(body));
    QVERIFY2(body.contains(QString("## <a id=\"%1\"></a>Heading").arg(head.getOid())), qPrintable(body));
    QVERIFY2(body.contains("![](notes-1.png)"), qPrintable(body));
    // The image lies beside the document as a PNG file.
    QFile png(path("notes-1.png"));
    QVERIFY(png.open(QIODevice::ReadOnly));
    const QByteArray bytes = png.readAll();
    QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage back = QImage::fromData(bytes, "PNG");
    QCOMPARE(back.size(), QSize(4, 3));
    png.close();

    // An image file that is there already is not replaced unasked: answered No, nothing changes.
    QFile other(path("other-1.png"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("a picture of the user");
    other.close();
    d_answers->d_button = "No";
    d_answers->d_files << path("other");
    focus(w, w->getTabCtrl(0)->getTree());
    QVERIFY(run(menuOf(w->getTabs()), "Export Markdown..."));
    QCOMPARE(d_answers->d_boxes.size(), 1);
    QCOMPARE(d_answers->d_boxes.first().title, QString("Export to Markdown"));
    QCOMPARE(d_answers->d_boxes.first().text, QString("other-1.png already exists.\nDo you want to replace it?"));
    QVERIFY(!QFileInfo::exists(path("other.md")));
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("a picture of the user"));
    other.close();
    // Answered Yes, both are written.
    d_answers->d_button = "Yes";
    d_answers->d_files << path("other");
    focus(w, w->getTabCtrl(0)->getTree());
    QVERIFY(run(menuOf(w->getTabs()), "Export Markdown..."));
    QCOMPARE(d_answers->d_boxes.size(), 2);
    QVERIFY(QFileInfo::exists(path("other.md")));
    QCOMPARE(QImage(path("other-1.png")).size(), QSize(4, 3));
}

void TestOutlinerCommands::exportAsksBeforeReplacing()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Obj a = makeOutline(w, "A", {"a1"});
    QFile old(path("a.opml"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("keep me");
    old.close();
    QVERIFY(openTab(w, a));
    // The extension is added first, so the question is asked about the file that would go.
    d_answers->d_button = "No";
    d_answers->d_files << path("a");
    QVERIFY(run(menuOf(w->getTabs()), "Export OPML..."));
    QCOMPARE(d_answers->d_boxes.size(), 1);
    QCOMPARE(d_answers->d_boxes.first().title, QString("Export to OPML"));
    QCOMPARE(d_answers->d_boxes.first().text, QString("a.opml already exists.\nDo you want to replace it?"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("keep me"));
    old.close();
    d_answers->d_button = "Yes";
    d_answers->d_files << path("a");
    focus(w, w->getTabCtrl(0)->getTree());
    QVERIFY(run(menuOf(w->getTabs()), "Export OPML..."));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().contains("<opml"));
    old.close();
#ifdef Q_OS_UNIX
    // A folder that cannot be written: the box tells so and nothing is left behind.
    QDir(d_dir->path()).mkdir("locked");
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions enter = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(d_dir->path(), QFile::permissions(d_dir->path()) | readable | enter);
    QFile::setPermissions(path("locked"), readable | enter);
    d_answers->d_boxes.clear();
    d_answers->d_files << path("locked/a");
    focus(w, w->getTabCtrl(0)->getTree());
    {
        AsOtherUser other;
        QVERIFY(run(menuOf(w->getTabs()), "Export Markdown..."));
    }
    QCOMPARE(d_answers->d_boxes.size(), 1);
    QCOMPARE(d_answers->d_boxes.first().title, QString("Export to Markdown"));
    QCOMPARE(d_answers->d_boxes.first().text, QString("cannot open '%1' for writing").arg(path("locked/a.md")));
    QCOMPARE(QDir(path("locked")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
#endif
}

void TestOutlinerCommands::readOnlyRepositoryRules()
{
#ifndef Q_OS_UNIX
    QSKIP("needs file permissions");
#else
    QVERIFY(QDir(d_dir->path()).mkdir("ro"));
    {
        Outliner* w = openWindow("ro/notes.kwdb");
        QVERIFY(w);
        makeOutline(w, "A", {"a1"});
        QVERIFY(closeAll());
    }
    // Nobody may write beside the repository: it opens read-only. (The group bits count for the
    // other user too: it keeps the root group.)
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions enter = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(d_dir->path(), QFile::permissions(d_dir->path()) | readable | enter);
    QFile::setPermissions(path("ro"), readable | enter);
    QFile::setPermissions(path("ro/notes.kwdb"), readable);
    AsOtherUser other;
    Outliner* w = openWindow("ro/notes.kwdb");
    QVERIFY(w);
    QVERIFY(w->getRepository()->isReadOnly());
    const Obj a = outlineNamed(w, "A");
    QVERIFY(!a.isNull());
    QMenu* listMenu = menuOf(w->getTraceView());
    focus(w, w->getTraceView());
    w->getTraceView()->setCurrentIndex(w->getTraceMdl()->findOutline(a));
    QVERIFY(w->getTraceView()->currentIndex().isValid());
    // Imports write the repository; exports only read it.
    for (const char* text : {"Import OPML...", "Import Outline...", "Import HTML...", "Import Ecco..."})
        QCOMPARE(state(listMenu, text), 0);
    QCOMPARE(state(listMenu, "Export OPML..."), 1);
    QCOMPARE(state(listMenu, "Export Markdown..."), 1);
    QCOMPARE(state(listMenu, "Delete selected..."), 0);
    OutlineUdbCtrl* c = openTab(w, a);
    QVERIFY(c);
    QMenu* tabMenu = menuOf(w->getTabs());
    QCOMPARE(state(tabMenu, "Export OPML..."), 1);
    QCOMPARE(state(tabMenu, "Export Markdown..."), 1);
    QCOMPARE(state(tabMenu, "Delete Outline..."), 0);
    QVERIFY(closeAll());
#endif
}

void TestOutlinerCommands::deleteOutlineQuestion_data()
{
    // The outline "A" (items a1 with the sub-item a11, a2) is deleted from its tab; "B" has the
    // items b1, b2, b3. `links` lists "source>target" links and "source=target" aliases.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<int>("referrers");
    QTest::newRow("nothing refers to it") << QStringList() << 0;
    QTest::newRow("one link") << QStringList("b1>a1") << 1;
    QTest::newRow("several, one of them twice") << QStringList({"b1>a1", "b1>a2", "b2>a11", "b3>A"}) << 3;
    QTest::newRow("links inside the outline do not count") << QStringList({"a2>a1", "a11>A"}) << 0;
    QTest::newRow("an alias counts") << QStringList("b2=a11") << 1;
    QTest::newRow("a link and an alias") << QStringList({"b1>a2", "b3=a1"}) << 2;
}

void TestOutlinerCommands::deleteOutlineQuestion()
{
    QFETCH(QStringList, links);
    QFETCH(int, referrers);
    Outliner* w = openWindow();
    QVERIFY(w);
    Obj a = makeOutline(w, "A", {"a1", "a2"});
    Obj b = makeOutline(w, "B", {"b1", "b2", "b3"});
    QMap<QString, Obj> obj;
    obj["A"] = a;
    obj["a1"] = Outline::getItems(a).at(0);
    obj["a2"] = Outline::getItems(a).at(1);
    obj["a11"] = OutlineItem::createItem(obj["a1"]);
    obj["a11"].setString(ContentObject::AttrText, "a11");
    for (int i = 0; i < 3; i++)
        obj[QString("b%1").arg(i + 1)] = Outline::getItems(b).at(i);
    QMap<QString, QList<Obj>> targets;
    for (const QString& l : links) {
        if (l.contains('='))
            obj[l.section('=', 0, 0)].setValueOid(OutlineItem::AttrAlias, obj[l.section('=', 1)]);
        else
            targets[l.section('>', 0, 0)] << obj[l.section('>', 1)];
    }
    for (auto t = targets.constBegin(); t != targets.constEnd(); ++t)
        linkTo(obj[t.key()], t.value());
    w->getRepository()->getTxn()->commit();

    OutlineUdbCtrl* c = openTab(w, a);
    QVERIFY(c);
    d_answers->d_button = "No";
    QTest::keyClick(c->getTree(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(d_answers->d_boxes.size(), 1);
    const Answers::Box box = d_answers->d_boxes.first();
    QCOMPARE(box.title, QString("Delete Outline"));
    const QString question("Do you really want to permanently delete this outline? This cannot be undone.");
    if (referrers == 0) {
        QCOMPARE(box.text, question);
        QStringList buttons = box.buttons;
        buttons.sort();
        QCOMPARE(buttons, QStringList({"No", "Yes"}));
    } else {
        QCOMPARE(box.text, question + "\n\n" + OutlineUdbCtrl::referrerNote(referrers));
        QVERIFY(box.buttons.contains("Show Referrers"));
    }
    QVERIFY(!outlineNamed(w, "A").isNull());
    QCOMPARE(w->getTabs()->count(), 1);
}

void TestOutlinerCommands::deleteOutlineShowReferrers()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Obj a = makeOutline(w, "A", {"a1"});
    const Obj b = makeOutline(w, "B", {"b1", "b2"});
    const Obj a1 = Outline::getItems(a).first();
    const Obj b1 = Outline::getItems(b).at(0);
    Obj b2 = Outline::getItems(b).at(1);
    linkTo(b1, {a1});
    b2.setValueOid(OutlineItem::AttrAlias, a1);
    w->getRepository()->getTxn()->commit();
    OutlineUdbCtrl* c = openTab(w, a);
    QVERIFY(c);
    QDockWidget* dock = qobject_cast<QDockWidget*>(w->getRefByView()->parentWidget());
    QVERIFY(dock && !dock->isVisible());
    d_answers->d_button = "Show Referrers";
    QVERIFY(run(menuOf(w->getTabs()), "Delete Outline..."));
    QCOMPARE(d_answers->d_boxes.size(), 1);
    QVERIFY(d_answers->d_boxes.first().text.endsWith(OutlineUdbCtrl::referrerNote(2)));
    // Nothing is deleted; the dock lists the two items under their outline, the first current.
    QVERIFY(!outlineNamed(w, "A").isNull());
    QVERIFY(!w->getRepository()->getTxn()->isDirty());
    QCOMPARE(w->getTabs()->count(), 1);
    QVERIFY(dock->isVisible());
    RefByItemMdl* mdl = w->getRefByMdl();
    QCOMPARE(mdl->rowCount(), 1);
    const QModelIndex group = mdl->index(0, 0);
    QCOMPARE(mdl->getObject(group), b);
    QCOMPARE(mdl->rowCount(group), 2);
    QCOMPARE(mdl->getObject(mdl->index(0, 0, group)), b1);
    QCOMPARE(mdl->getObject(mdl->index(1, 0, group)), Obj(b2));
    QCOMPARE(w->getRefByView()->currentIndex(), mdl->index(0, 0, group));
    // Following a listed item goes to it.
    emit w->getRefByView()->doubleClicked(mdl->index(0, 0, group));
    QTRY_COMPARE(w->getTabs()->count(), 2);
    QCOMPARE(w->getTabs()->getCurrentObj(), b);
}

void TestOutlinerCommands::deleteOutlineAfterYesReopened()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Obj a = makeOutline(w, "A", {"a1"});
    const Obj b = makeOutline(w, "B", {"b1", "b2"});
    const Obj c = makeOutline(w, "C", {"c1"});
    const Obj a1 = Outline::getItems(a).first();
    linkTo(Outline::getItems(b).at(0), {a1});
    linkTo(Outline::getItems(c).at(0), {a1, Outline::getItems(b).at(1)});
    w->getRepository()->getTxn()->commit();
    // "Delete selected" with A and B: only C lies outside and refers to them.
    focus(w, w->getTraceView());
    QItemSelection sel;
    for (const Obj& o : {a, b}) {
        const QModelIndex i = w->getTraceMdl()->findOutline(o);
        sel.select(i, i);
    }
    w->getTraceView()->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    d_answers->d_button = "Yes";
    QVERIFY(run(menuOf(w->getTraceView()), "Delete selected..."));
    QCOMPARE(d_answers->d_boxes.size(), 1);
    QCOMPARE(d_answers->d_boxes.first().title, QString("Delete Outlines"));
    QCOMPARE(d_answers->d_boxes.first().text,
             QString("Do you really want to permanently delete the 2 selected outlines? This cannot be undone.") +
                 "\n\n" + OutlineUdbCtrl::referrerNote(1));
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    QCOMPARE(OutlineSchema::getOutlines(w->getRepository()->getRoot()).size(), 1);
    const Obj left = outlineNamed(w, "C");
    QVERIFY(!left.isNull());
    QCOMPARE(Outline::getItems(left).size(), 1);
    // The stored back references agree with the texts that are left.
    QVERIFY(OutlineItem::checkBackRefs(w->getRepository()->getTxn()).isEmpty());
}

void TestOutlinerCommands::deleteItemsShowReferrersInDock()
{
    Outliner* w = openWindow();
    QVERIFY(w);
    const Obj a = makeOutline(w, "A", {"a1", "a2"});
    const Obj b = makeOutline(w, "B", {"b1"});
    const Obj a1 = Outline::getItems(a).first();
    const Obj b1 = Outline::getItems(b).first();
    linkTo(b1, {a1});
    w->getRepository()->getTxn()->commit();
    OutlineUdbCtrl* c = openTab(w, a);
    QVERIFY(c);
    c->getTree()->setCurrentIndex(c->getTree()->model()->index(0, 0));
    d_answers->d_button = "Show Referrers";
    QTest::keyClick(c->getTree(), Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE(d_answers->d_boxes.size(), 1);
    QCOMPARE(d_answers->d_boxes.first().title, QString("Delete Items"));
    QCOMPARE(Outline::getItems(a).size(), 2);
    QDockWidget* dock = qobject_cast<QDockWidget*>(w->getRefByView()->parentWidget());
    QTRY_VERIFY(dock->isVisible());
    RefByItemMdl* mdl = w->getRefByMdl();
    QCOMPARE(mdl->rowCount(), 1);
    QCOMPARE(mdl->getObject(mdl->index(0, 0, mdl->index(0, 0))), b1);
    // Answered Yes, the item goes; the list drops nothing that still exists.
    d_answers->d_button = "Yes";
    focus(w, c->getTree());
    QTest::keyClick(c->getTree(), Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE(Outline::getItems(a).size(), 1);
    QVERIFY(closeAll());
    w = openWindow();
    QVERIFY(w);
    QCOMPARE(OutlineItem::getPlainText(Outline::getItems(outlineNamed(w, "A")).first()), QString("a2"));
    QVERIFY(!OutlineItem::getPlainText(Outline::getItems(outlineNamed(w, "B")).first()).isEmpty());
}

QTEST_MAIN(TestOutlinerCommands)
#include "tst_outlinercommands.moc"
