// udbdump as a user runs it: a sample repository is written and shown; anything that is not a
// repository is refused with a message and exit code 1, and is left as it was.
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestUdbDump : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;

    struct Run
    {
        int code;
        QString out;
        QString err;
    };
    Run run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(UDBDUMP_PATH), args);
        if (!p.waitForFinished(60000)) return {-1, {}, {}};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // Runs SQLite's own program on path with script on its standard input; its output, trimmed.
    static QString sql(const QString& path, const QString& script)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
        p.write(script.toUtf8());
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) return QStringLiteral("sqlite3 did not finish");
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }
    static QByteArray digest(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(d_dir.isValid());
        qputenv("XDG_CONFIG_HOME", d_dir.filePath("config").toUtf8());
    }

    void sampleIsWrittenAndShown()
    {
        const QString path = d_dir.filePath("sample.kwdb");
        const Run r = run({QStringLiteral("--sample"), path});
        QCOMPARE(r.code, 0);
        for (const char* expected :
             {"application id: 0x55646231", "dbFormat\"=UUID:{6d20986b-36ed-4571-ad5e-26734ccfb542}", "== objTable",
              "Utf8:\"Groceries\"", "Utf8:\"A field guide to garden birds\"",
              "Latin1:\"OutlineItem\"  =>  Atom:0x20002", "== index \"IdxItemTitle\"",
              "bytes:\")groceries\\x18\\x02\"  =>  OID:2", "OID:1 | Utf8:\"last opened\"  =>  OID:4"})
            QVERIFY2(r.out.contains(QLatin1String(expected)), expected);

        // Dumping again only reads.
        const QByteArray before = digest(path);
        const Run again = run({path});
        QCOMPARE(again.code, 0);
        QCOMPARE(digest(path), before);
    }

    void walModeFile()
    {
        // A repository that SQLite's own program switched to write-ahead-log mode.
        const QString path = d_dir.filePath("wal.kwdb");
        QCOMPARE(run({QStringLiteral("--sample"), path}).code, 0);
        QCOMPARE(sql(path, "PRAGMA journal_mode=WAL"), QString("wal"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(20).mid(18, 2), QByteArray("\x02\x02", 2)); // the header says so
        f.close();
        QVERIFY(!QFile::exists(path + "-wal"));

        // Dumped, it is read without anything created beside it.
        const QByteArray before = digest(path);
        const Run r = run({path});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QLatin1String("Utf8:\"Groceries\"")));
        QCOMPARE(r.err, QString());
        QCOMPARE(digest(path), before);
        QVERIFY(!QFile::exists(path + "-wal"));
        QVERIFY(!QFile::exists(path + "-shm"));

        // A log that holds a committed change not yet in the file (its writer was killed): the change
        // is shown, and the index SQLite needs to read it is left and reported.
        const QString saved = d_dir.filePath("saved-wal");
        QCOMPARE(sql(path, QString("INSERT INTO udb_2 VALUES (x'fefefe', x'fefefe');\n.shell cp '%1-wal' '%2'\n")
                               .arg(path, saved)),
                 QString());
        QVERIFY(QFile::copy(saved, path + "-wal"));
        const QByteArray beforeLog = digest(path), log = digest(path + "-wal");
        const Run withLog = run({path});
        QCOMPARE(withLog.code, 0);
        QVERIFY(withLog.out.contains(QLatin1String("hex:fefefe")));
        QVERIFY(QFile::exists(path + "-shm"));
        QVERIFY2(withLog.err.contains(QLatin1String("wal.kwdb-shm was created by SQLite")), qPrintable(withLog.err));
        QCOMPARE(digest(path), beforeLog);
        QCOMPARE(digest(path + "-wal"), log);
    }

    void foreignFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("text file") << QByteArray("just some words\n") << QString("not a readable Udb repository");
        QTest::newRow("truncated header")
            << QByteArray("SQLite format 3\0\x10", 18) << QString("not a readable Udb repository");
    }
    void foreignFilesAreRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = d_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const QByteArray before = digest(path);
        const Run r = run({path});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(digest(path), before);
    }

    void missingFile()
    {
        const Run r = run({d_dir.filePath("none.kwdb")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QLatin1String("no such file")));
        QVERIFY(!QFile::exists(d_dir.filePath("none.kwdb")));
    }
};

QTEST_GUILESS_MAIN(TestUdbDump)
#include "tst_udbdump.moc"
