// The application context and the repository in one process, with MyApp as the application
// object and a test main window: opening, routing requests to the window of a repository,
// refusals (a file that is no repository, a lock held elsewhere, an object request for a missing
// file), closing, "xoid" URLs, fonts, and the exception boxes of MyApp::notify with the rollback
// that comes first.

#include "AppTestSupport.h"
#include <Cv/DocTabWidget.h>
#include <Knotweave/AppContext.h>
#include <Knotweave/AppMain.h>
#include <Knotweave/MyApp.h>
#include <Knotweave/StartMessage.h>
#include <Oln2/OutlineSchema.h>
#include <QDesktopServices>
#include <QLockFile>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>
#include <Txt/Styles.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>
#include <stdexcept>
#include <tests/common/UdbTestSupport.h>

using KwTest::ModalAnswerer;
using KwTest::TestWindow;
using Oln::AppContext;
using Oln::Repository;
using Oln::StartMessage;

namespace {

// Throws from its event handler, as a failing command does.
class Thrower : public QObject
{
public:
    // Selects the exception: "db" and "std" name one each; any other value, also an empty one,
    // ends in the int.
    QByteArray d_kind;
    bool event(QEvent* e) override
    {
        // Ordinary events keep their normal handling; a QEvent::User sent by the test is what sets
        // off the exception.
        if (e->type() != QEvent::User) return QObject::event(e);
        if (d_kind == "db") throw Udb::DatabaseException(Udb::DatabaseException::RecordLocked, "held");
        if (d_kind == "std") throw std::runtime_error("bad thing");
        // An int does not derive from std::exception, so only a catch-all handler can stop it.
        throw 7;
    }
};

// Gives an empty array both for an empty file and for one that cannot be opened. That lets a test
// poll for a file that another program has yet to write.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs init() and cleanup() around each test, and around each row of a test with a _data()
// function, so a row starts with a new folder, a new context and no windows. The settings
// directory is the exception: it serves the whole run, and a test that stores a setting has to
// remove it again.
class TestAppContext : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void namesAndStyle();
    void openCreatesRepository();
    void samePathOneWindow_data();
    void samePathOneWindow();
    void twoRepositoriesTwoWindows();
    void notARepository();
    void failureKeepsOtherWindows();
    void lockHeldElsewhere();
    void objectRequestNeverCreates();
    void objectRequests_data();
    void objectRequests();
    void closeDeletesNextTurn();
    void handedOverMessagesChecked_data();
    void handedOverMessagesChecked();
    void xoidShownHere();
    void xoidElsewhereStartsRegisteredProgram();
    void exceptionRollsBackThenShowsBox_data();
    void exceptionRollsBackThenShowsBox();
    void outlinerFont();
    void appFont();
    void windowIcon();
    void typeIcons_data();
    void typeIcons();

private:
    // Gives the name below the temporary directory as that directory is spelled, without resolving
    // links. Tests use it for requests, and canonical() for the path the repository is expected to
    // report.
    QString path(const QString& name) const { return QDir(d_dir->path()).filePath(name); }
    QString canonical(const QString& name) const
    {
        // Only the directory is resolved and the name is appended as text, because
        // canonicalFilePath() returns an empty string for a file that does not exist yet.
        return QFileInfo(d_dir->path()).canonicalFilePath() + QLatin1Char('/') + name;
    }
    // Closes every window and waits until the windows and their repositories are deleted.
    bool closeAll()
    {
        // Collected before closing, because the context drops a window from its list at the close
        // while the window and its repository live on until a later turn of the event loop. Each
        // QPointer turns null when its object is deleted.
        QList<QPointer<QObject>> gone;
        for (Oln::RepositoryWindow* w : d_ctx->getWindows())
            gone << w << w->getRepository();
        QApplication::closeAllWindows();
        QDeadlineTimer deadline(10000);
        while (std::any_of(gone.begin(), gone.end(), [](const QPointer<QObject>& o) { return !o.isNull(); })) {
            if (deadline.hasExpired()) return false;
            // qWait() runs the event loop, which the postponed deletion needs; a plain sleep here
            // would run into the deadline.
            QTest::qWait(10);
        }
        return d_ctx->getWindows().isEmpty();
    }
    // Windows are numbered in the order they were opened. An index out of range gives null. The
    // cast holds because the factory set in init() makes nothing but TestWindow objects.
    TestWindow* window(int i) const { return static_cast<TestWindow*>(d_ctx->getWindows().value(i)); }

    // Lives as long as the test object, so stored settings survive the replacement of d_ctx;
    // outlinerFont() depends on that.
    QTemporaryDir d_settingsDir;
    std::unique_ptr<QTemporaryDir> d_dir;
    std::unique_ptr<AppContext> d_ctx;
    std::unique_ptr<ModalAnswerer> d_answerer;
};

void TestAppContext::initTestCase()
{
    QVERIFY(d_settingsDir.isValid());
    // Has to come before the first AppContext, since a context reads stored settings, such as the
    // outliner font, when it is constructed.
    KwTest::isolateSettings(d_settingsDir.path());
}

void TestAppContext::init()
{
    d_dir.reset(new QTemporaryDir());
    QVERIFY(d_dir->isValid());
    d_answerer.reset(new ModalAnswerer());
    d_ctx.reset(new AppContext());
    // Set before a test can open anything, so that each window is a TestWindow that records the
    // requested objects in d_shown.
    d_ctx->setWindowFactory([](Repository* rep) { return new TestWindow(rep); });
}

void TestAppContext::cleanup()
{
    // The context goes first, while the answerer can still close a box and the files are still
    // there. The directory goes last because its destructor deletes the files.
    d_ctx.reset();
    d_answerer.reset();
    d_dir.reset();
}

void TestAppContext::namesAndStyle()
{
    QCOMPARE(AppContext::inst(), d_ctx.get());
    QCOMPARE(QCoreApplication::organizationName(), QString("Orvandel"));
    QCOMPARE(QCoreApplication::applicationName(), QString("Knotweave"));
    QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
    QCOMPARE(Txt::Styles::inst(), d_ctx->getStyles());
    // The context's settings are filed under a different organization name than the one the
    // application object carries.
    QCOMPARE(d_ctx->getSettings()->organizationName(), QString("Knotweave"));
    // Ends the context early to see what remains without it; the reset in cleanup() then finds an
    // empty pointer and does nothing.
    d_ctx.reset();
    QCOMPARE(AppContext::inst(), nullptr);
    QVERIFY(Txt::Styles::inst() != nullptr); // a default table again, not a dangling one
}

void TestAppContext::openCreatesRepository()
{
    // The name is given without an extension; the checks below expect the repository under
    // notes.kwdb, with its lock file beside it.
    QVERIFY(d_ctx->open(StartMessage::build(path("notes"))));
    QCOMPARE(d_ctx->getWindows().size(), 1);
    Repository* rep = window(0)->getRepository();
    QCOMPARE(rep->getPath(), canonical("notes.kwdb"));
    QVERIFY(QFileInfo::exists(canonical("notes.kwdb")));
    QVERIFY(QFileInfo::exists(canonical("notes.kwdb.lock")));
    // A request that names no object still reaches the window, as object 0.
    QCOMPARE(window(0)->d_shown, QList<quint32>{0});
    QVERIFY(!rep->getRoot().isNull());
    // The root must be the object stored under the schema's fixed UUID, so that a later opening
    // finds the same one.
    QCOMPARE(rep->getTxn()->getObject(Oln::OutlineSchema::s_rootUuid).getOid(), rep->getRoot().getOid());
    QVERIFY(!rep->getTxn()->isIndividualNotify());
    QCOMPARE(Cv::DocTabWidget::titleAttr(), Udb::ContentObject::AttrText);
    QVERIFY(rep->getDb()->findIndex("IdxItemAlias") != 0);
    // Recorded in the registry, so that object URLs of this repository reach it.
    QSettings registry("Orvandel", "UdbDatabaseRegistry");
    // toString() keeps the braces, so the registry group is named {uuid}. Links carry the UUID
    // without braces, see xoidShownHere().
    const QString uuid = rep->getDb()->getDbUuid(false).toString();
    QCOMPARE(registry.value(uuid + "/Db").toString(), canonical("notes.kwdb"));
    QCOMPARE(registry.value(uuid + "/App").toString(), QCoreApplication::applicationFilePath());
}

void TestAppContext::samePathOneWindow_data()
{
    QTest::addColumn<QString>("second"); // relative to the temporary directory
    QTest::newRow("same") << "a.kwdb";
    QTest::newRow("without extension") << "a";
    QTest::newRow("dot") << "./a.kwdb";
    QTest::newRow("dot dot") << "x/../a";
}

void TestAppContext::samePathOneWindow()
{
    QFETCH(QString, second);
    // The folder x must exist for x/../a to be a path that the file system can follow too.
    QVERIFY(QDir(d_dir->path()).mkdir("x"));
    QVERIFY(d_ctx->open(StartMessage::build(path("a.kwdb"))));
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(d_dir->path()));
    // The second request is relative, so it is resolved against the working folder, which is the
    // temporary directory at this point.
    const bool ok = d_ctx->open(StartMessage::build(second, "-oid:5"));
    // Restored before the result is checked: a failed QVERIFY returns at once and would leave the
    // later tests in a folder that cleanup() deletes.
    QDir::setCurrent(saved);
    QVERIFY(ok);
    QCOMPARE(d_ctx->getWindows().size(), 1);
    // The 0 comes from the first opening and the 5 from the second request, so the same window
    // received both.
    QCOMPARE(window(0)->d_shown, (QList<quint32>{0, 5}));
}

void TestAppContext::twoRepositoriesTwoWindows()
{
    QVERIFY(d_ctx->open(StartMessage::build(path("a"))));
    // An object request creates nothing; the open window keeps the program going.
    QVERIFY(d_ctx->open(StartMessage::build(path("b b"), "-oid:3")));
    // The result of open() does not tell that this request failed, as it is true while a window is
    // open; the reason has to be read from getOpenError().
    QCOMPARE(d_ctx->getOpenError(), Repository::Missing);
    QCOMPARE(d_ctx->getWindows().size(), 1);
    QVERIFY(d_ctx->open(StartMessage::build(path("b b"))));
    QCOMPARE(d_ctx->getWindows().size(), 2);
    QCOMPARE(window(1)->getRepository()->getPath(), canonical("b b.kwdb"));
    // The lookup takes the path with or without the extension, as a request does.
    QCOMPARE(d_ctx->findWindow(path("a")), window(0));
    QCOMPARE(d_ctx->findWindow(path("b b.kwdb")), window(1));
}

void TestAppContext::notARepository()
{
    const QString file = path("text.kwdb");
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes += "This is a plain text file, not a repository.\n";
    {
        // The block closes the file, and so flushes it, before the context tries to open it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // False here because no window is open; compare failureKeepsOtherWindows(), where a failed
    // request returns true.
    QVERIFY(!d_ctx->open(StartMessage::build(file)));
    QCOMPARE(d_ctx->getOpenError(), Repository::OpenFailed);
    QVERIFY(d_ctx->getWindows().isEmpty());
    QCOMPARE(d_answerer->d_seen.size(), 1);
    QCOMPARE(d_answerer->d_seen[0].title, QString("Create/Open Repository"));
    QVERIFY2(d_answerer->d_seen[0].text.startsWith("Error <"), qPrintable(d_answerer->d_seen[0].text));
    // A refused file must keep its exact bytes, and the attempt must not leave a lock file behind.
    QCOMPARE(readAll(file), bytes);
    QVERIFY(!QFileInfo::exists(file + ".lock"));
}

void TestAppContext::failureKeepsOtherWindows()
{
    QVERIFY(d_ctx->open(StartMessage::build(path("good"))));
    QVERIFY(d_ctx->open(StartMessage::build(path("gone.kwdb"), "-oid:1"))); // fails, but a window is open
    QCOMPARE(d_ctx->getOpenError(), Repository::Missing);
    // The failed request neither closed the good window nor added one of its own.
    QCOMPARE(d_ctx->getWindows().size(), 1);
}

void TestAppContext::lockHeldElsewhere()
{
    const QString file = canonical("held.kwdb");
    QVERIFY(d_ctx->open(StartMessage::build(file)));
    QVERIFY(closeAll()); // the file exists now, the context lets go of it
    const QByteArray before = readAll(file);
    // A second QLockFile on the same name plays the other process. tryLock(0) does not wait, so it
    // also proves that closeAll() has freed the lock.
    QLockFile other(file + ".lock");
    QVERIFY(other.tryLock(0));
    QVERIFY(!d_ctx->open(StartMessage::build(file)));
    // Locked is reported apart from OpenFailed, because the file itself is fine and can be opened
    // once the holder lets go.
    QCOMPARE(d_ctx->getOpenError(), Repository::Locked);
    QCOMPARE(d_answerer->d_seen.size(), 1);
    QVERIFY2(d_answerer->d_seen[0].text.contains("is open in another process"), qPrintable(d_answerer->d_seen[0].text));
    QCOMPARE(readAll(file), before);
    // Released, the file opens again.
    other.unlock();
    QVERIFY(d_ctx->open(StartMessage::build(file)));
}

void TestAppContext::objectRequestNeverCreates()
{
    // With no window open the same kind of failure makes open() return false, unlike in
    // twoRepositoriesTwoWindows().
    QVERIFY(!d_ctx->open(StartMessage::build(path("missing"), "-oid:5")));
    QCOMPARE(d_ctx->getOpenError(), Repository::Missing);
    QVERIFY(!QFileInfo::exists(path("missing.kwdb")));
    QVERIFY(!QFileInfo::exists(path("missing.kwdb.lock")));
    QCOMPARE(d_answerer->d_seen.size(), 1);
    QCOMPARE(d_answerer->d_seen[0].title, QString("Create/Open Repository"));
    // An empty request names no file at all; nothing is made in the working folder.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(d_dir->path()));
    const bool opened = d_ctx->open(QString());
    // Put back before the checks, which return from the test when they fail.
    QDir::setCurrent(saved);
    QVERIFY(!opened);
    // Hidden files are listed as well, so that a file with a leading dot would be noticed. The
    // list also covers the first request of this test.
    QCOMPARE(QDir(d_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestAppContext::objectRequests_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<quint32>("shown");
    QTest::newRow("number") << "-oid:17" << 17u;
    // The largest value a quint32 holds, 2^32 - 1, must arrive unchanged.
    QTest::newRow("largest") << "-oid:4294967295" << 4294967295u;
    // 4294967313 is 2^32 + 17. Cut to 32 bits it would be 17 and open the wrong object, so the
    // expected value is 0, as for text that is no number.
    QTest::newRow("above 32 bits") << "-oid:4294967313" << 0u;
    QTest::newRow("no number") << "-oid:abc" << 0u;
}

void TestAppContext::objectRequests()
{
    QFETCH(QString, object);
    QFETCH(quint32, shown);
    QVERIFY(d_ctx->open(StartMessage::build(path("r"))));
    QVERIFY(d_ctx->open(StartMessage::build(path("r"), object)));
    // The first 0 belongs to the opening without an object; the second entry is the request under
    // test.
    QCOMPARE(window(0)->d_shown, (QList<quint32>{0, shown}));
}

void TestAppContext::closeDeletesNextTurn()
{
    QVERIFY(d_ctx->open(StartMessage::build(path("c"))));
    // QPointers, because the test has to observe the moment at which both objects are deleted.
    QPointer<TestWindow> w = window(0);
    QPointer<Repository> rep = w->getRepository();
    QVERIFY(w->close());
    QVERIFY(d_ctx->getWindows().isEmpty());
    QVERIFY(w && rep); // deleted on the next turn of the event loop, not inside the close
    // Runs the event loop until both are gone, which a direct check could not achieve.
    QTRY_VERIFY(w.isNull() && rep.isNull());
    QLockFile lock(canonical("c.kwdb.lock"));
    QVERIFY(lock.tryLock(0)); // released with the repository
    // Must be given back before the next open(), which would otherwise be refused as in
    // lockHeldElsewhere().
    lock.unlock();
    QVERIFY(d_ctx->open(StartMessage::build(path("c"))));
    QCOMPARE(d_ctx->getWindows().size(), 1);
}

void TestAppContext::handedOverMessagesChecked_data()
{
    QTest::addColumn<QString>("message"); // %1: the temporary directory
    QTest::addColumn<bool>("opens");
    QTest::newRow("well formed") << "%1/h.kwdb -oid:2" << true;
    QTest::newRow("relative") << "h.kwdb" << false;
    // A message handed over is held to a stricter form than a request made here: objectRequests()
    // has a request whose object is no number shown as 0, while this one opens nothing.
    QTest::newRow("oid no number") << "%1/h.kwdb -oid:x" << false;
    QTest::newRow("extra option") << "%1/h.kwdb -oid:2 -x" << false;
    QTest::newRow("line break") << "%1/h.kwdb\n-oid:2" << false;
}

void TestAppContext::handedOverMessagesChecked()
{
    QFETCH(QString, message);
    QFETCH(bool, opens);
    // An object request never creates, so the file must be there for the good message to open.
    QVERIFY(d_ctx->open(StartMessage::build(path("h"))));
    // With the first window gone, the count below tells whether the message itself opened one.
    QVERIFY(closeAll());
    // Works on a copy, as replace() changes the string in place. The canonical directory makes the
    // path absolute, which the message needs.
    d_ctx->onOpen(QString(message).replace("%1", QFileInfo(d_dir->path()).canonicalFilePath()));
    QCOMPARE(d_ctx->getWindows().size(), opens ? 1 : 0);
    // The list holds just 2, without a leading 0: a window opened for an object is asked for that
    // object directly.
    if (opens) QCOMPARE(window(0)->d_shown, QList<quint32>{2});
    // Refusals are silent. No box may appear for a message the user of this window did not send.
    QVERIFY(d_answerer->d_seen.isEmpty());
}

void TestAppContext::xoidShownHere()
{
    QVERIFY(d_ctx->open(StartMessage::build(path("x1"))));
    QVERIFY(d_ctx->open(StartMessage::build(path("x2"))));
    // The second window is the target, so a link that simply went to the first one would fail the
    // test.
    const QUuid uuid = window(1)->getRepository()->getDb()->getDbUuid(false);
    QVERIFY(!uuid.isNull());
    // The UUID is the host part of the link and the object number the user part; braces are not
    // allowed in a host.
    const QString host = uuid.toString(QUuid::WithoutBraces);
    QVERIFY(QDesktopServices::openUrl(QUrl("xoid://12@" + host)));
    // 4294967297 is 2^32 + 1. It must show object 0, not object 1, which is what its lower 32 bits
    // would give.
    QVERIFY(QDesktopServices::openUrl(QUrl("xoid://4294967297@" + host)));
    // Checked without waiting, so the links must have been dealt with before openUrl() returned.
    QCOMPARE(window(1)->d_shown, (QList<quint32>{0, 12, 0}));
    QCOMPARE(window(0)->d_shown, QList<quint32>{0});
}

void TestAppContext::xoidElsewhereStartsRegisteredProgram()
{
    // The registered program of a repository that is not open here: a script that writes its
    // arguments down.
    const QString marker = path("ran.txt");
    const QString script = path("app.sh");
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script appends, so a second run would add a second line and the comparison at the
        // end would fail. echo joins the arguments with single spaces.
        f.write(QString("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(marker).toUtf8());
    }
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QUuid remote = QUuid::createUuid();
    {
        // The block ends the QSettings object, which writes its values, before the link is looked
        // up.
        QSettings registry("Orvandel", "UdbDatabaseRegistry");
        registry.setValue(remote.toString() + "/Db", "/elsewhere/r.kwdb");
        registry.setValue(remote.toString() + "/App", script);
    }
    QVERIFY(d_ctx->open(StartMessage::build(path("here"))));
    const QString local = window(0)->getRepository()->getDb()->getDbUuid(false).toString(QUuid::WithoutBraces);
    // The link to the repository open here comes first; had it started a program as well, the
    // marker file would show it.
    QVERIFY(QDesktopServices::openUrl(QUrl("xoid://3@" + local)));
    QVERIFY(QDesktopServices::openUrl(QUrl("xoid://9@" + remote.toString(QUuid::WithoutBraces))));
    // The script runs as a process of its own, so the test waits for the line break that ends its
    // output rather than for the file to appear.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(marker).contains('\n'), 20000);
    // Only the other repository's program ran, with its file and the object request.
    QCOMPARE(readAll(marker), QByteArray("/elsewhere/r.kwdb -oid:9\n"));
    QCOMPARE(window(0)->d_shown, (QList<quint32>{0, 3}));
}

void TestAppContext::exceptionRollsBackThenShowsBox_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("text");
    // The text for a database exception holds the name of its error code in brackets, then its
    // message.
    QTest::newRow("database") << QByteArray("db") << "Database Error: [RecordLocked] held";
    QTest::newRow("standard") << QByteArray("std") << "Generic Error: bad thing";
    // A thrown int carries no message, so a fixed text takes its place.
    QTest::newRow("other") << QByteArray("other") << "Generic Error: unexpected internal exception";
}

void TestAppContext::exceptionRollsBackThenShowsBox()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, text);
    QVERIFY(d_ctx->open(StartMessage::build(path("e"))));
    Repository* rep = window(0)->getRepository();
    Udb::Transaction* txn = rep->getTxn();
    const quint32 atom = 0x1234;
    // A command that changed an object and then failed.
    Udb::Obj half = txn->createObject();
    half.setValue(atom, KwTest::text("half done"));
    // Makes sure there is a change to roll back; without it the check for a clean transaction
    // below would prove nothing.
    QVERIFY(txn->isDirty());
    Thrower t;
    t.d_kind = kind;
    QEvent ev(QEvent::User);
    // sendEvent() passes through the notify() of the application object, where the exception must
    // end. The event then counts as not handled, hence false.
    QVERIFY(!QCoreApplication::sendEvent(&t, &ev));
    QCOMPARE(d_answerer->d_seen.size(), 1);
    QCOMPARE(d_answerer->d_seen[0].title, QString("Error"));
    QCOMPARE(d_answerer->d_seen[0].text, text);
    QVERIFY(!txn->isDirty());
    // The next, unrelated commit writes only its own change.
    Udb::Obj other = txn->createObject();
    other.setValue(atom, KwTest::text("mine"));
    txn->commit();
    // Had the half-done change stayed in the transaction, the commit for the other object would
    // have written it too.
    QCOMPARE(txn->getField(half.getOid(), atom, true).getType(), Stream::DataCell::TypeNull);
    QCOMPARE(txn->getField(other.getOid(), atom, true).toString(), QString("mine"));
    // The window is still there.
    QCOMPARE(d_ctx->getWindows().size(), 1);
}

void TestAppContext::outlinerFont()
{
    QFont font(QFont().family(), 15);
    d_ctx->setOutlinerFont(font);
    // Setting the font has two effects, checked in turn: it is stored, and the current style table
    // uses it at once.
    QCOMPARE(d_ctx->getSettings()->value("Outliner/Font").value<QFont>().pointSize(), 15);
    QCOMPARE(Txt::Styles::inst()->getFont(0).pointSize(), 15);
    // A new context starts with the stored font.
    d_ctx.reset();
    // Shows that the size is not left over in the style table, so the 15 found below must come
    // from the settings.
    QVERIFY(Txt::Styles::inst()->getFont(0).pointSize() != 15);
    d_ctx.reset(new AppContext());
    QCOMPARE(d_ctx->getStyles()->getFont(0).pointSize(), 15);
    // The settings directory is shared by the whole run, so the font would otherwise reach the
    // contexts of later tests.
    d_ctx->getSettings()->remove("Outliner/Font");
}

void TestAppContext::appFont()
{
    const QFont before = QApplication::font();
    d_ctx->applyAppFont(); // nothing stored: nothing changes
    QCOMPARE(QApplication::font(), before);
    QFont stored(before.family(), 19);
    // Bold is set to have an attribute that must not be taken over.
    stored.setBold(true);
    d_ctx->getSettings()->setValue("App/Font", stored);
    d_ctx->applyAppFont();
    const QFont now = QApplication::font();
    // The font belongs to the whole application, so it is put back before the checks; a failing
    // one would leave 19 points to the tests that follow.
    QApplication::setFont(before);
    d_ctx->getSettings()->remove("App/Font");
    QCOMPARE(now.pointSize(), 19);
    QCOMPARE(now.family(), before.family());
    QVERIFY(!now.bold()); // only family and point size are taken
}

void TestAppContext::windowIcon()
{
    const QIcon icon = Oln::appIcon();
    // Compares lists, so the order from small to large counts as well as the sizes.
    QCOMPARE(icon.availableSizes(),
             (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(128, 128)}));
    for (const QSize& size : icon.availableSizes()) {
        // A fixed pixel format, so that the alpha values can be read the same way for each size.
        const QImage img = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(img.size(), size);
        // Opaque in the middle, transparent in the rounded corner.
        QCOMPARE(qAlpha(img.pixel(size.width() / 2, size.height() / 2)), 255);
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    }
}

void TestAppContext::typeIcons_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("outline") << QStringLiteral(":/Knotweave/Images/outline.png");
    QTest::newRow("item") << QStringLiteral(":/Knotweave/Images/outline_item.png");
}

// The icons the window registers for outlines and items are in the program's resources.
void TestAppContext::typeIcons()
{
    QFETCH(QString, path);
    Oln::appIcon(); // makes sure the program's resources are registered
    const QImage img = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // A missing resource gives a null image of size 0 x 0. It fails here, before a pixel outside
    // the image is read.
    QCOMPARE(img.size(), QSize(16, 16));
    QCOMPARE(qAlpha(img.pixel(8, 8)), 255);
}

int main(int argc, char** argv)
{
    // The single-instance lock and socket go to a runtime directory of the test's own.
    QTemporaryDir runtime;
    // Without a directory of its own the test would use the user's runtime directory, so it does
    // not run at all.
    if (!runtime.isValid()) return 1;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the application object exists, so that nothing can look up the old value first.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // The test needs MyApp itself, whose notify() is under test, so the usual QTEST_MAIN does not
    // fit. Locals are destroyed in reverse order: the test object before the application, the
    // runtime directory last.
    MyApp app(argc, argv);
    TestAppContext t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_appcontext.moc"
