// The start request: command line, message text in both directions, the strict check of handed
// over messages, path normalisation and where the log file goes.

#include <Knotweave/AppLog.h>
#include <Knotweave/Repository.h>
#include <Knotweave/StartMessage.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Oln::Repository;
using Oln::StartMessage;

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row;
// normalizePathResolvesLinks() and logPath() have no table and run once.
class TestStartMessage : public QObject
{
    Q_OBJECT
private slots:
    void arguments_data();
    void arguments();
    void objectUrl_data();
    void objectUrl();
    void normalizeObject_data();
    void normalizeObject();
    void buildAndParse_data();
    void buildAndParse();
    void parseLenient_data();
    void parseLenient();
    void wellFormed_data();
    void wellFormed();
    void normalizePath_data();
    void normalizePath();
    void normalizePathResolvesLinks();
    void logPath();
};

void TestStartMessage::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("url");
    QTest::newRow("none") << QStringList{"kw"} << ""
                          << ""
                          << "";
    QTest::newRow("path") << QStringList{"kw", "a.kwdb"} << "a.kwdb"
                          << ""
                          << "";
    // The first argument is the program's own name and is skipped even when it looks like a
    // repository.
    QTest::newRow("program name is no path") << QStringList{"a.kwdb"} << ""
                                             << ""
                                             << "";
    QTest::newRow("last path wins") << QStringList{"kw", "a", "b"} << "b"
                                    << ""
                                    << "";
    QTest::newRow("options ignored") << QStringList{"kw", "-x", "a", "--style=foo"} << "a"
                                     << ""
                                     << "";
    QTest::newRow("oid") << QStringList{"kw", "a", "-oid:12"} << "a"
                         << "-oid:12"
                         << "";
    QTest::newRow("oid before path, last wins") << QStringList{"kw", "-oid:1", "-oid:2", "a"} << "a"
                                                << "-oid:2"
                                                << "";
    // Nothing is checked at this stage: the text is handed on as given, and normalizeObject() is
    // what turns such a request into "-oid:0".
    QTest::newRow("oid as given") << QStringList{"kw", "a", "-oid:xy"} << "a"
                                  << "-oid:xy"
                                  << "";
    const QString url = "xoid://42@4a21e972-c254-4282-bd9f-714f8e0c7865";
    // The URL goes into its own field and does not count as a path, although it has no leading
    // dash either.
    QTest::newRow("object url kept apart") << QStringList{"kw", url} << ""
                                           << "" << url;
    QTest::newRow("object url, scheme in capitals") << QStringList{"kw", "XOID://1@x"} << ""
                                                    << ""
                                                    << "XOID://1@x";
    // The URL is turned into a local path, so %20 becomes a blank.
    QTest::newRow("file url") << QStringList{"kw", "file:///home/u/My%20Notes.kwdb"} << "/home/u/My Notes.kwdb"
                              << ""
                              << "";
    // A host part names another machine. The argument is passed over and does not replace the path
    // "a" given before it.
    QTest::newRow("remote file url ignored") << QStringList{"kw", "a", "file://host/x.kwdb"} << "a"
                                             << ""
                                             << "";
}

void TestStartMessage::arguments()
{
    QFETCH(QStringList, args);
    const StartMessage::Request r = StartMessage::parseArguments(args);
    QTEST(r.path, "path");
    QTEST(r.object, "object");
    QTEST(r.url, "url");
}

void TestStartMessage::objectUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("object");
    const QString uuid = "4a21e972-c254-4282-bd9f-714f8e0c7865";
    // QUuid::toString() writes braces and small letters, so the expected text has both, whatever
    // the spelling in the URL.
    const QString braced = "{" + uuid + "}";
    QTest::newRow("plain") << "xoid://42@" + uuid << true << braced << "-oid:42";
    QTest::newRow("with query") << "xoid://7@" + uuid + "?id=A1;txt=Hello" << true << braced << "-oid:7";
    QTest::newRow("query with blanks") << "xoid://7@" + uuid + "?txt=Hello world" << true << braced << "-oid:7";
    QTest::newRow("capital scheme and host") << "XOID://7@" + uuid.toUpper() << true << braced << "-oid:7";
    // 4294967296 is 2^32, one more than a 32-bit oid can hold. The URL still counts as valid and
    // its object becomes "-oid:0".
    QTest::newRow("above 32 bits") << "xoid://4294967296@" + uuid << true << braced << "-oid:0";
    QTest::newRow("no oid") << "xoid://" + uuid << false << ""
                            << "";
    QTest::newRow("oid no number") << "xoid://x1@" + uuid << false << ""
                                   << "";
    // The oid is a proper number here, so the refusal rests on the host alone.
    QTest::newRow("host no uuid") << "xoid://42@example.org" << false << ""
                                  << "";
    QTest::newRow("other scheme") << "http://42@" + uuid << false << ""
                                  << "";
    QTest::newRow("no url") << "xoid:" << false << ""
                            << "";
}

void TestStartMessage::objectUrl()
{
    QFETCH(QString, url);
    QUuid db;
    QString object;
    QTEST(StartMessage::objectUrl(url, &db, &object), "ok");
    // A null id is shown as an empty text, so the refused rows also check that objectUrl() leaves
    // both results unset.
    QTEST(db.isNull() ? QString() : db.toString(QUuid::WithBraces), "db");
    QTEST(object, "object");
}

// A request that can't be met becomes "-oid:0" and not an empty text: it still counts as a request
// for an object, while an empty text means that none was asked for.
void TestStartMessage::normalizeObject_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("number") << "-oid:42"
                            << "-oid:42";
    // The largest 32-bit number, 2^32 - 1, is kept; the next row is one higher and yields 0.
    QTest::newRow("max 32 bits") << "-oid:4294967295"
                                 << "-oid:4294967295";
    QTest::newRow("above 32 bits") << "-oid:4294967296"
                                   << "-oid:0";
    QTest::newRow("above 64 bits") << "-oid:99999999999999999999999"
                                   << "-oid:0";
    QTest::newRow("no number") << "-oid:x1"
                               << "-oid:0";
    QTest::newRow("signed") << "-oid:-5"
                            << "-oid:0";
    QTest::newRow("blank inside") << "-oid:1 2"
                                  << "-oid:0";
    QTest::newRow("empty number") << "-oid:"
                                  << "-oid:0";
}

void TestStartMessage::normalizeObject()
{
    QFETCH(QString, object);
    QTEST(StartMessage::normalizeObject(object), "expected");
}

void TestStartMessage::buildAndParse_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("message");
    QTest::addColumn<quint64>("oid");
    QTest::newRow("bare") << "/a/b.kwdb"
                          << ""
                          << "/a/b.kwdb" << quint64(0);
    QTest::newRow("bare with oid") << "/a/b.kwdb"
                                   << "-oid:7"
                                   << "/a/b.kwdb -oid:7" << quint64(7);
    // The blank separates path and object, so a path that contains one is put in quotes;
    // parsePath() takes them off again.
    QTest::newRow("blank quoted") << "/a b/c.kwdb"
                                  << ""
                                  << "\"/a b/c.kwdb\"" << quint64(0);
    QTest::newRow("blank quoted with oid") << "/a b/c.kwdb"
                                           << "-oid:9"
                                           << "\"/a b/c.kwdb\" -oid:9" << quint64(9);
    // A path that begins with a quote gets no further quotes despite its blank. parsePath() finds
    // no closing quote and returns the whole text, so the round trip holds.
    QTest::newRow("already quoted") << "\"x y"
                                    << ""
                                    << "\"x y" << quint64(0);
    QTest::newRow("umlauts") << QString::fromUtf8("/Notizen/Bücher.kwdb") << "-oid:1"
                             << QString::fromUtf8("/Notizen/Bücher.kwdb -oid:1") << quint64(1);
    // parseOid() returns the full 64-bit value, while oidOf() gives 0 for what doesn't fit into 32
    // bits.
    QTest::newRow("64-bit oid") << "/a.kwdb"
                                << "-oid:4294967296"
                                << "/a.kwdb -oid:4294967296" << quint64(4294967296ull);
}

// Each row is checked both ways: building gives the message, and parsing the message gives back
// path and oid.
void TestStartMessage::buildAndParse()
{
    QFETCH(QString, path);
    QFETCH(QString, object);
    QFETCH(QString, message);
    QFETCH(quint64, oid);
    QCOMPARE(StartMessage::build(path, object), message);
    QCOMPARE(StartMessage::parsePath(message), path);
    QCOMPARE(StartMessage::parseOid(message), oid);
    QCOMPARE(StartMessage::oidOf(message), oid > 0xFFFFFFFFull ? 0u : quint32(oid));
    QCOMPARE(StartMessage::hasObjectRequest(message), !object.isEmpty());
}

// The parse functions make the best of malformed text; refusing it is left to isWellFormed().
// "-oid:abc" is thus still a request, with oid 0.
void TestStartMessage::parseLenient_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint64>("oid");
    QTest::addColumn<bool>("request");
    QTest::newRow("empty") << ""
                           << "" << quint64(0) << false;
    QTest::newRow("unclosed quote is the whole path") << "\"/a b -oid:3"
                                                      << "\"/a b -oid:3" << quint64(0) << false;
    QTest::newRow("oid not a number") << "/a -oid:abc"
                                      << "/a" << quint64(0) << true;
    QTest::newRow("oid text up to blank") << "/a -oid:5 more"
                                          << "/a" << quint64(5) << true;
    QTest::newRow("oid after other text") << "/a x -oid:6"
                                          << "/a" << quint64(6) << true;
    QTest::newRow("leading blank not a separator") << " /a"
                                                   << " /a" << quint64(0) << false;
    // The closing quote ends the path; the object is looked for only after it.
    QTest::newRow("oid inside quoted path ignored") << "\"/x -oid:4\""
                                                    << "/x -oid:4" << quint64(0) << false;
}

void TestStartMessage::parseLenient()
{
    QFETCH(QString, message);
    QTEST(StartMessage::parsePath(message), "path");
    QTEST(StartMessage::parseOid(message), "oid");
    QTEST(StartMessage::hasObjectRequest(message), "request");
}

// The accepted rows show the strict form: an absolute path, in quotes exactly when it holds a
// blank, then at most one "-oid:" with digits.
void TestStartMessage::wellFormed_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ok");
    QTest::newRow("bare") << "/a/b.kwdb" << true;
    QTest::newRow("bare oid") << "/a/b.kwdb -oid:12" << true;
    QTest::newRow("quoted") << "\"/a b/c.kwdb\" -oid:0" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("relative") << "a/b.kwdb" << false;
    QTest::newRow("unquoted blank") << "/a b.kwdb" << false;
    // build() would not quote this path, so the quotes mark a text that it didn't write.
    QTest::newRow("quoted without blank") << "\"/ab.kwdb\"" << false;
    QTest::newRow("unclosed quote") << "\"/a b.kwdb" << false;
    QTest::newRow("oid not digits") << "/a.kwdb -oid:abc" << false;
    QTest::newRow("oid empty") << "/a.kwdb -oid:" << false;
    QTest::newRow("other option") << "/a.kwdb -exec:ls" << false;
    QTest::newRow("two requests") << "/a.kwdb -oid:1 -oid:2" << false;
    QTest::newRow("trailing blank") << "/a.kwdb " << false;
    QTest::newRow("line feed") << "/a.kwdb\n-oid:1" << false;
    // The zero is added as a QChar because a C string would end there.
    QTest::newRow("nul") << QString("/a.kwdb") + QChar(0) << false;
    // U+202E makes the text after it display from right to left: "bdwk.txt" would appear as
    // "txt.kwdb", so a text file could pass for a repository on screen.
    QTest::newRow("bidi override") << QString("/a") + QChar(0x202e) + "bdwk.txt" << false;
    QTest::newRow("too long") << "/" + QString(40000, 'a') << false;
}

void TestStartMessage::wellFormed()
{
    QFETCH(QString, message);
    QFETCH(bool, ok);
    QString why;
    QCOMPARE(StartMessage::isWellFormed(message, &why), ok);
    // A reason is given exactly when the message is refused.
    QCOMPARE(why.isEmpty(), ok);
}

void TestStartMessage::normalizePath_data()
{
    QTest::addColumn<QString>("given");    // relative to the temporary directory
    QTest::addColumn<QString>("expected"); // relative to the temporary directory
    QTest::addColumn<bool>("create");      // the expected file exists
    QTest::newRow("extension appended") << "a"
                                        << "a.kwdb" << false;
    QTest::newRow("extension kept") << "a.kwdb"
                                    << "a.kwdb" << false;
    QTest::newRow("capital extension kept") << "A.KWDB"
                                            << "A.KWDB" << false;
    // A foreign extension is part of the name and is kept; the missing one is appended to it.
    QTest::newRow("other extension") << "a.txt"
                                     << "a.txt.kwdb" << false;
    QTest::newRow("dot segments") << "./sub/../a"
                                  << "a.kwdb" << false;
    QTest::newRow("existing file") << "./a"
                                   << "a.kwdb" << true;
}

void TestStartMessage::normalizePath()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    QFETCH(bool, create);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The temporary directory may itself be reached through a link, and normalizePath() resolves
    // links, so the expected paths are built on the resolved root.
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    QVERIFY(QDir(root).mkdir("sub"));
    if (create) {
        QFile f(root + "/" + expected);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));
    const QString got = Repository::normalizePath(given);
    // The working directory belongs to the whole process and is put back before the comparisons,
    // since a failed one leaves the function at once.
    QDir::setCurrent(saved);
    QCOMPARE(got, root + "/" + expected);
    // Normalising twice must change nothing, and an empty path must stay empty instead of becoming
    // a file in the working directory.
    QCOMPARE(Repository::normalizePath(got), got);
    QCOMPARE(Repository::normalizePath(QString()), QString());
}

void TestStartMessage::normalizePathResolvesLinks()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    QVERIFY(QDir(root).mkdir("real"));
    QVERIFY(QFile::link(root + "/real", root + "/link"));
    QFile f(root + "/real/n.kwdb");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Extension and link are both handled: "link/n" gets ".kwdb", and the linked folder gives way
    // to the real one. Two spellings of one file therefore lead to the same lock path.
    QCOMPARE(Repository::normalizePath(root + "/link/n"), root + "/real/n.kwdb");
    QCOMPARE(Repository::lockPath(root + "/real/n.kwdb"), root + "/real/n.kwdb.lock");
}

void TestStartMessage::logPath()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString exe = tmp.filePath("bin");
    const QString fallback = tmp.filePath("data/Orvandel/Knotweave");
    QVERIFY(QDir().mkpath(exe));
    QCOMPARE(Oln::AppLog::choosePath(exe, fallback), exe + "/Knotweave.log");
    // The fallback folder is made only when it is needed.
    QVERIFY(!QFileInfo::exists(fallback));
    // A log that cannot be written there (here: the name is taken by a folder) goes to the
    // fallback, which is made.
    QVERIFY(QFile::remove(exe + "/Knotweave.log"));
    // A folder under the log's name makes opening fail for root as well, who could ignore a
    // missing write permission.
    QVERIFY(QDir(exe).mkdir("Knotweave.log"));
    QCOMPARE(Oln::AppLog::choosePath(exe, fallback), fallback + "/Knotweave.log");
    QVERIFY(QFileInfo(fallback).isDir());
}

QTEST_GUILESS_MAIN(TestStartMessage)
#include "tst_startmessage.moc"
