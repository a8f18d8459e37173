// kwtool as a user runs it, on real files: a repository is made, the sample outline imported,
// shown, searched, exported and imported again, checked; and every refusal (a missing file, a file
// that is no repository, a locked repository, a bad import, usage errors) leaves the files as
// they were, with its exit code.
#include "KwSample.h"
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <QCryptographicHash>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

// Runs the built command-line program in child processes and judges it by exit code, printed text
// and the files it leaves on disk. The helpers give each test its own paths in one temporary
// directory, and digests taken before and after a command show whether a file was touched. Ids for
// later commands are cut out of earlier output: the first tab-separated field of import, or the
// braces in show. The tests share no repository, only the directory and the name counter, but
// initTestCase() must first create the folders that the child's environment names.
// checkFindsDifferences() alone opens a repository in this process, to plant errors for the
// program to find.
class TestKwTool : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    // Raised before each use by fresh(), so the names run f1, f2 and so on and do not repeat
    // within a run.
    int d_n = 0;

    struct Run
    {
        // -1 stands for a process that did not start, crashed or ran out of time, so it cannot
        // pass for the 0, 1 or 2 the tests expect.
        int code;
        QString out;
        QString err;
    };
    // Blocks until the program ends. Each call is a new process, so one command sees of an earlier
    // one only what that left on disk.
    Run kw(const QStringList& args)
    {
        QProcess p;
        // The inherited environment keeps the search paths the program may need to start. The home
        // and XDG folders are then redirected, so that lookups through them land in d_dir and not
        // in the settings of whoever runs the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", d_dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", d_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", d_dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", d_dir.filePath("runtime"));
        // Lets Qt start without a display, as on a build machine.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KWTOOL_PATH), args);
        // Two minutes at most. On this return p is destroyed, and QProcess kills a child that is
        // still running.
        if (!p.waitForFinished(120000)) return {-1, {}, {}};
        // exitCode() means something only after a normal exit. Both streams are read after the
        // end, so they are complete.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // An unreadable file gives a word that no 32-byte hash equals, so a file that vanished differs
    // from its former digest. Two digests of an absent path are equal, however, so tests about
    // absence ask QFile::exists().
    static QByteArray digest(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QByteArray("missing");
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Gives a path only and creates nothing, which `new` relies on because it refuses an existing
    // file. The suffix matters too, since import and export are mostly called here without naming
    // a format.
    QString fresh(const QString& suffix = ".kwdb") { return d_dir.filePath(QString("f%1%2").arg(++d_n).arg(suffix)); }
    // The file is closed when f goes out of scope, so the bytes are on disk before the caller
    // starts the program.
    QString writeFile(const QByteArray& bytes, const QString& suffix)
    {
        const QString path = fresh(suffix);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QString sampleFile() { return writeFile(KwSample::tour(), ".kwdx"); }
    // A new repository with the sample imported; the OID of the outline.
    QString repoWithSample(QString& oid)
    {
        // An empty result means that new or import failed. Callers test for it first, because oid
        // is then of no use.
        const QString repo = fresh();
        if (kw({"new", repo}).code != 0) return QString();
        const Run r = kw({"import", repo, sampleFile()});
        // Import prints the OID, a tab and the title, so the text before the first tab is the OID:
        // "17\tTOUR Knotweave tour" gives "17".
        oid = r.out.section(QLatin1Char('\t'), 0, 0);
        return r.code == 0 ? repo : QString();
    }
    // The OID printed in braces on the line of `show` that contains text.
    static QString oidOnLine(const QString& show, const QString& text)
    {
        // The first matching line counts. Taking the part after the last "{" keeps braces in the
        // item's own text from being mistaken for the OID: "1.3.1 Some {x} text  {17}" gives "17".
        for (const QString& line : show.split(QLatin1Char('\n')))
            if (line.contains(text)) return line.section(QLatin1Char('{'), -1).section(QLatin1Char('}'), 0, 0);
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(d_dir.isValid());
        // Affects this process only; the children are steered by the environment set in kw().
        QStandardPaths::setTestModeEnabled(true);
        // These names must match the paths in kw().
        for (const char* d : {"home", "config", "data", "runtime"})
            QDir(d_dir.path()).mkdir(d);
        // The XDG rules want the runtime folder open to its owner alone, and Qt prints a warning
        // to standard error when it is not.
        QFile(d_dir.filePath("runtime")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The committed sample of the main-job script is the one built here.
    void sampleFileIsCurrent()
    {
        const QByteArray built = KwSample::tour();
        // Equal hex means equal bytes, and a mismatch prints as plain digits instead of binary
        // data.
        QCOMPARE(KwSample::committedSample(QStringLiteral(KW_SAMPLE_PATH), built).toHex(), built.toHex());
    }

    void help()
    {
        Run r = kw({"--help"});
        QCOMPARE(r.code, 0);
        // The blanks around the name match its column in the command list, not the same word
        // inside a sentence. A failure names the missing command.
        for (const char* c : {"new", "list", "show", "import", "export", "refs", "search", "reindex", "check"})
            QVERIFY2(r.out.contains(QString("  %1 ").arg(c)), c);
        r = kw({"import", "--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith(QLatin1String("Usage: kwtool import REPO FILE")));
        QVERIFY(r.out.contains(QLatin1String("--format ecco")));
        // The expected text is exactly 24 characters long, so this is a prefix test that shows
        // both strings when it fails.
        QCOMPARE(kw({"help", "check"}).out.left(24), QString("Usage: kwtool check REPO"));
        r = kw({"reindex", "--help"});
        QVERIFY(r.out.startsWith(QLatin1String("Usage: kwtool reindex REPO [--language NAME]")));
        // A dot does not match a line break, so both names must stand on the one "Languages:"
        // line, english before german.
        QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("\nLanguages: .*english.*german"))),
                 qPrintable(r.out));
    }

    // No row needs a repository. A missing file gives code 1 in refusedFiles(), so code 2 for
    // these rows shows that the arguments are judged before the file is looked for.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("missing argument") << QStringList{"show", "x.kwdb"};
        QTest::newRow("too many") << QStringList{"list", "a", "b"};
        QTest::newRow("bad OID") << QStringList{"show", "x.kwdb", "abc"};
        // This is 2^32 + 5. Cut to 32 bits it would become 5, a plausible OID, so it has to be
        // refused and not wrapped.
        QTest::newRow("OID beyond 32 bits") << QStringList{"show", "x.kwdb", "4294967301"};
        QTest::newRow("unknown option") << QStringList{"list", "x.kwdb", "--fast"};
        QTest::newRow("unknown format") << QStringList{"import", "x.kwdb", "y", "--format", "doc"};
        QTest::newRow("export suffix") << QStringList{"export", "x.kwdb", "5", "out.pdf"};
        QTest::newRow("bad query") << QStringList{"search", "x.kwdb", "a*b"};
        QTest::newRow("unknown language") << QStringList{"reindex", "x.kwdb", "--language", "klingon"};
        QTest::newRow("language without a name") << QStringList{"reindex", "x.kwdb", "--language"};
        QTest::newRow("reindex with two files") << QStringList{"reindex", "x.kwdb", "y.kwdb"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = kw(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.startsWith(QLatin1String("kwtool: ")));
        // The path is relative and the child inherits the working directory, so this looks where
        // the program would have created the file. A stray x.kwdb there would fail every row.
        QVERIFY(!QFile::exists("x.kwdb"));
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("list") << "list";
        QTest::newRow("check") << "check";
        QTest::newRow("reindex") << "reindex";
        QTest::newRow("import") << "import";
    }

    // Neither a missing file nor one that is no repository is created or changed.
    void refusedFiles()
    {
        QFETCH(QString, command);
        const QString sample = sampleFile();
        // Import is the only one of these commands that needs a second file. That file is a good
        // sample, so a refusal can only be about the repository.
        auto args = [&](const QString& repo) {
            return command == QLatin1String("import") ? QStringList{command, repo, sample} : QStringList{command, repo};
        };
        const QString missing = fresh();
        Run r = kw(args(missing));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("no such file")), qPrintable(r.err));
        // Opening a database often creates it on demand; a mistyped path must not leave an empty
        // file behind.
        QVERIFY(!QFile::exists(missing));

        // The empty file is a case of its own: SQLite takes a file of length zero for a new, empty
        // database, so opening it would not fail by itself.
        for (const QByteArray& bytes : {QByteArray("just some text\n"), QByteArray()}) {
            const QString other = writeFile(bytes, ".kwdb");
            const QByteArray before = digest(other);
            r = kw(args(other));
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QLatin1String("is not a Knotweave repository")), qPrintable(r.err));
            QCOMPARE(digest(other), before);
        }
    }

    void newRefusesAnExistingFile()
    {
        const QString repo = fresh();
        QCOMPARE(kw({"new", repo}).code, 0);
        const QByteArray before = digest(repo);
        const Run r = kw({"new", repo});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QLatin1String("exists already")));
        QCOMPARE(digest(repo), before);
    }

    void lockedRepository()
    {
        QString oid;
        const QString repo = repoWithSample(oid);
        QVERIFY(!repo.isEmpty());
        // The test plays the other writer. The name must be the one the program locks, the
        // repository path plus ".lock", and the 0 makes tryLock() give up at once instead of
        // waiting.
        QLockFile lock(repo + ".lock");
        QVERIFY(lock.tryLock(0));
        const QByteArray before = digest(repo);
        Run r = kw({"import", repo, sampleFile()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("is locked by another writer")), qPrintable(r.err));
        QCOMPARE(digest(repo), before);
        // Readers are not held up by a writer.
        r = kw({"list", repo});
        QCOMPARE(r.code, 0);
        lock.unlock();
        // The same import now succeeds, so the lock alone was the reason for the refusal.
        QCOMPARE(kw({"import", repo, sampleFile()}).code, 0);
    }

    void endToEnd()
    {
        QString oid;
        const QString repo = repoWithSample(oid);
        QVERIFY(!repo.isEmpty());
        Run r = kw({"list", repo});
        QCOMPARE(r.code, 0);
        // The whole output is compared, so an extra outline would fail here as well.
        QCOMPARE(r.out.trimmed(), QString("%1\tTOUR Knotweave tour\t9").arg(oid));

        r = kw({"show", repo, oid});
        QCOMPARE(r.code, 0);
        const QString show = r.out;
        QVERIFY2(show.contains(QLatin1String("\n1 = Knotweave  {")), qPrintable(show));
        // The line break and indent pin the depth, two blanks a level: "1" has none, "1.2" two and
        // "1.2.2" four.
        QVERIFY(show.contains(QLatin1String("\n  1.2 = Links and aliases")));
        // The links render with the target's paragraph number and text.
        QVERIFY2(show.contains(QLatin1String("like the repository note 1.3.1 Everything lives")), qPrintable(show));
        QVERIFY(show.contains(QLatin1String("or the search note 1.4 Search: a German")));
        QVERIFY2(show.contains(QLatin1String("    1.2.2 -> Everything lives in one repository file")),
                 qPrintable(show));
        // The four blanks matter. The text of 1.2.1 quotes "1.3.1 Everything" after a single blank
        // and comes earlier, so without them its OID would be returned.
        const QString target = oidOnLine(show, "    1.3.1 Everything");
        QVERIFY(!target.isEmpty());

        r = kw({"refs", repo, target});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QLatin1String("TOUR Knotweave tour  {")), qPrintable(r.out));
        // The target is reached in two ways, by the link in the text of 1.2.1 and by an alias, and
        // refs has to list both.
        QVERIFY(r.out.contains(QLatin1String("  1.2.1: A link shows")));
        QVERIFY(r.out.contains(QLatin1String("(alias)")));

        // The escapes are the UTF-8 bytes of a-umlaut, so the query does not depend on the
        // encoding of this source. It also proves that arguments beyond ASCII arrive intact.
        r = kw({"search", repo, QString::fromUtf8("eintr\xc3\xa4ge")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QLatin1String("  1.4 Search: a German")), qPrintable(r.out + r.err));
        // No reindex has run yet, so the index came about without being asked for.
        QVERIFY(QFile::exists(repo + ".index"));
        r = kw({"search", repo, "repository", "--and"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QLatin1String("  1.3.1 Everything")), qPrintable(r.out));
        r = kw({"search", repo, "repository!", "--full-match"});
        QCOMPARE(r.code, 2); // "!" belongs to prefix searches only

        r = kw({"reindex", repo});
        QCOMPARE(r.code, 0);
        // Progress goes to standard error, which keeps standard output for the result.
        QVERIFY2(r.err.contains(QLatin1String("100%")), qPrintable(r.err));

        const QString html = fresh(".html");
        QCOMPARE(kw({"export", repo, oid, html}).code, 0);
        QFile h(html);
        QVERIFY(h.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(h.readAll());
        QVERIFY(page.contains(QLatin1String("<title>Knotweave tour</title>")));
        QVERIFY(page.contains(QLatin1String("Everything lives in one repository file")));

        // Out as .kwdx and into another repository; the copy has the same shape.
        const QString kwdx = fresh(".kwdx");
        QCOMPARE(kw({"export", repo, oid, kwdx}).code, 0);
        const QString other = fresh();
        QCOMPARE(kw({"new", other}).code, 0);
        r = kw({"import", other, kwdx});
        QCOMPARE(r.code, 0);
        const QString copy = r.out.section(QLatin1Char('\t'), 0, 0);
        // OIDs differ between repositories, so they are cut out in each form show prints: "{17}",
        // "(alias of 17)", "(outline 17)" and "(item 17)". Numbering, indent and text remain to be
        // compared. The argument is taken by value because replace() changes it in place.
        auto shape = [](QString s) {
            s.replace(QRegularExpression(QStringLiteral("\\{\\d+\\}|\\(alias of \\d+\\)|\\((outline|item) \\d+\\)")),
                      QString());
            return s;
        };
        QCOMPARE(shape(kw({"show", other, copy}).out), shape(show));

        QCOMPARE(kw({"check", repo}).out, QString("ok\n"));
        QCOMPARE(kw({"check", other}).code, 0);
    }

    // The index in another language: stems and stop words follow it, search reports and uses the
    // language the index was built in, and a later reindex without --language keeps it.
    void reindexLanguage_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("german by default: query is not queries") << QStringList{} << "german"
                                                                 << "query" << false;
        // English stemming brings both forms to one stem, which German rules do not.
        QTest::newRow("english: query finds queries") << QStringList{"--language", "english"} << "english"
                                                      << "query" << true;
        // "allen" is a common German word form and is left out of a German index. To the English
        // index in the next row it is a word like any other.
        QTest::newRow("german drops its stop words") << QStringList{"--language", "german"} << "german"
                                                     << "allen" << false;
        // The capital is deliberate: the name is accepted in any case but reported in lower case.
        QTest::newRow("english keeps every word") << QStringList{"--language", "English"} << "english"
                                                  << "allen" << true;
    }
    void reindexLanguage()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, language);
        QFETCH(QString, query);
        QFETCH(bool, found);
        QString oid;
        const QString repo = repoWithSample(oid);
        QVERIFY(!repo.isEmpty());
        Run r = kw(QStringList{"reindex", repo} + options);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QString("(%1)").arg(language)), qPrintable(r.out));
        // Round one tests the index built with the row's options, round two the one rebuilt
        // without them at the end of round one. Both must answer alike.
        for (int round = 0; round < 2; ++round) {
            r = kw({"search", repo, query, "--full-match"});
            // A search without hits is still a success, as the rows with found set to false show.
            QCOMPARE(r.code, 0);
            QVERIFY2(r.err.contains(QString("index language: %1\n").arg(language)), qPrintable(r.err));
            QCOMPARE(r.out.contains(QLatin1String("  1.4 Search: a German")), found);
            // The text's own word is found in every language.
            r = kw({"search", repo, "Stichwortsuche", "--full-match"});
            QVERIFY2(r.out.contains(QLatin1String("  1.4 Search: a German")), qPrintable(r.out + r.err));
            // Rebuilt without a language: the index keeps its own.
            r = kw({"reindex", repo});
            QCOMPARE(r.code, 0);
            QVERIFY2(r.out.contains(QString("(%1)").arg(language)), qPrintable(r.out));
        }
    }

    void importFormats()
    {
        const QString repo = fresh();
        QCOMPARE(kw({"new", repo}).code, 0);
        // Tabs set the depth: Alpha is 1, Beta 1.1, Gamma 1.1.1 and Delta 2.
        const QString text = writeFile("Alpha\n\tBeta\n\t\tGamma\nDelta\n", ".txt");
        Run r = kw({"import", repo, text});
        QCOMPARE(r.code, 0);
        const QString tree = kw({"show", repo, r.out.section('\t', 0, 0)}).out;
        QVERIFY2(tree.contains(QLatin1String("\n    1.1.1 Gamma  {")), qPrintable(tree));
        // Four items and the line of the outline itself.
        QCOMPARE(tree.count(QLatin1Char('\n')), 5);
        const QString html =
            writeFile("<html><head><title>Web</title></head><body><h1>A</h1><p>b</p></body></html>", ".html");
        r = kw({"import", repo, html});
        QCOMPARE(r.code, 0);
        // The title comes from the head of the page, not from its first heading "A".
        QVERIFY(r.out.contains(QLatin1String("\tWeb")));
        const QString ecco = writeFile("Diary 3.4.98 10:00\n\tentry\nNotes\n", ".txt");
        // By its suffix this file would be read as plain indented text like the first one; the
        // option overrides that.
        r = kw({"import", repo, ecco, "--format", "ecco"});
        QCOMPARE(r.code, 0);
        // Each top-level entry becomes an outline of its own, Diary and Notes. The date and time
        // are no longer part of the first title.
        QCOMPARE(r.out.count(QLatin1Char('\n')), 2);
        QVERIFY(r.out.contains(QLatin1String("\tDiary\n")));
        r = kw({"list", repo});
        QCOMPARE(r.out.count(QLatin1Char('\n')), 4); // text, HTML and two Ecco outlines
        QCOMPARE(kw({"check", repo}).code, 0);
    }

    // The sample outline out as OPML and into another repository keeps its shape; a broken OPML
    // file is refused and changes nothing.
    void opmlExportImport()
    {
        QString oid;
        const QString repo = repoWithSample(oid);
        QVERIFY(!repo.isEmpty());
        const QString opml = fresh(".opml");
        Run r = kw({"export", repo, oid, opml});
        QCOMPARE(r.code, 0);
        QFile f(opml);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.contains("<opml xmlns:kw=\"urn:x-knotweave:opml\" version=\"2.0\">"));
        QVERIFY(bytes.contains("<title>Knotweave tour</title>"));
        const QString other = fresh();
        QCOMPARE(kw({"new", other}).code, 0);
        r = kw({"import", other, opml});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.endsWith(QLatin1String("\tTOUR Knotweave tour\n")), qPrintable(r.out));
        const QString copy = r.out.section(QLatin1Char('\t'), 0, 0);
        // Keeps the first word of each line, so "  1.2 = Links and aliases" becomes "1.2". Looser
        // than shape() in endToEnd(): texts and OIDs may differ, but the number and order of lines
        // may not.
        const auto lines = [](const QString& s) {
            QStringList res;
            for (const QString& l : s.split(QLatin1Char('\n')))
                res << l.trimmed().section(QLatin1Char(' '), 0, 0);
            return res;
        };
        const QString was = kw({"show", repo, oid}).out;
        const QString is = kw({"show", other, copy}).out;
        QCOMPARE(lines(is), lines(was)); // the same paragraph numbers: the same tree
        QCOMPARE(kw({"check", other}).code, 0);

        const QString listed = kw({"list", other}).out;
        // Half of the file lacks the closing tags, so it is not well-formed XML.
        const QString broken = writeFile(bytes.left(bytes.size() / 2), ".opml");
        r = kw({"import", other, broken});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("Error parsing OPML: ")), qPrintable(r.err));
        QCOMPARE(kw({"list", other}).out, listed);
        r = kw({"import", other, opml, "--format", "opml"});
        QCOMPARE(r.code, 0);

        // Markdown goes out by its extension as well.
        const QString md = fresh(".md");
        QCOMPARE(kw({"export", repo, oid, md}).code, 0);
        QFile m(md);
        QVERIFY(m.open(QIODevice::ReadOnly));
        const QByteArray doc = m.readAll();
        QVERIFY2(doc.startsWith("# Knotweave tour\n\n## <a id=\""), doc.left(80));
        QVERIFY(doc.contains("## <a id="));
    }

    void badImportsChangeNothing()
    {
        QString oid;
        const QString repo = repoWithSample(oid);
        QVERIFY(!repo.isEmpty());
        const QString listed = kw({"list", repo}).out;
        const QByteArray sample = KwSample::tour();
        // The half file breaks off after a good beginning, when part of the outline may already
        // have been read; the others fail near the start. In each case the list must show no
        // partial outline.
        for (const QByteArray& bad :
             {sample.left(sample.size() / 2), QByteArray("olns but not really"), sample.left(40)}) {
            const QString file = writeFile(bad, ".kwdx");
            const Run r = kw({"import", repo, file});
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QLatin1String("Error parsing file: ")), qPrintable(r.err));
            QCOMPARE(kw({"list", repo}).out, listed);
        }
        // fresh() creates nothing, so here the input is missing while the repository is good.
        const Run missing = kw({"import", repo, fresh(".kwdx")});
        QCOMPARE(missing.code, 1);
        QVERIFY(missing.err.contains(QLatin1String("no such file")));
        QCOMPARE(kw({"check", repo}).code, 0);
    }

    // A back-reference count that differs from the texts is found, named, and makes check fail.
    void checkFindsDifferences()
    {
        QString oid;
        const QString repo = repoWithSample(oid);
        QVERIFY(!repo.isEmpty());
        {
            Udb::Database db;
            db.open(repo);
            Udb::Transaction txn(&db);
            Oln::OutlineSchema::init(&db);
            Udb::Obj refs = Oln::OutlineItem::getBackRefObj(&txn, true);
            Stream::DataCell a, b, n;
            a.setOid(1);
            b.setOid(2);
            n.setUInt16(3);
            // The cell is keyed by target and then source, and holds the count. Check therefore
            // reports it as 1 <- 2 with 3 counted, while no text holds such a link.
            refs.setCell({a, b}, n);
            // An item that names the root object as its home.
            Udb::Obj item = Oln::OutlineItem::getSubItems(txn.getObject(oid.toUInt())).first();
            Stream::DataCell home;
            home.setOid(1);
            item.setValue(Oln::OutlineItem::AttrHome, home);
            // Until the commit the planted errors are not in the repository for another process to
            // find.
            txn.commit();
        }
        // Taken after the errors are planted, so the last comparison shows that check reports them
        // without repairing anything.
        const QByteArray before = digest(repo);
        const Run r = kw({"check", repo});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QLatin1String("back reference 1 <- 2: 3 counted, 0 links in the text")),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(QString("lies in outline %1 but has home 1").arg(oid)), qPrintable(r.out));
        // Exactly the two planted errors; the rest of the sample must raise none.
        QVERIFY(r.out.contains(QLatin1String("2 differences found")));
        QCOMPARE(digest(repo), before);
    }
};

// Supplies main(), which creates the application object and runs the private slots. The generated
// file has to be included after it because the Q_OBJECT class is defined in this source and not in
// a header.
QTEST_MAIN(TestKwTool)
#include "tst_kwtool.moc"
