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
              "Utf8:\"Groceries\"", "Latin1:\"OutlineItem\"  =>  Atom:0x20002", "== index \"IdxItemTitle\"",
              "bytes:\")groceries\\x18\\x02\"  =>  OID:2", "OID:1 | Utf8:\"last opened\"  =>  OID:4"})
            QVERIFY2(r.out.contains(QLatin1String(expected)), expected);

        // Dumping again only reads.
        const QByteArray before = digest(path);
        const Run again = run({path});
        QCOMPARE(again.code, 0);
        QCOMPARE(digest(path), before);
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
