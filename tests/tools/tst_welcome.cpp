// The welcome repository of the main job, made as the main job makes it (scripts/sample/welcome.sh
// with the built kwtool): it opens, holds the welcome outline with its titles, formatted text,
// links that reach their targets in the same repository (with back references) and an alias; an
// existing repository is never replaced, and a creation that fails leaves no file behind.
#include "WelcomeSample.h"
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <Stream/DataReader.h>
#include <Txt/TextInStream.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

using Udb::Obj;

class TestWelcome : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    int d_n = 0;

    struct Run
    {
        int code;
        QString out;
        QString err;
    };
    Run welcome(const QString& repo, const QString& sample = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", d_dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", d_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", d_dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", d_dir.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KWTOOL", QStringLiteral(KWTOOL_PATH));
        if (sample.isEmpty())
            env.remove("KW_WELCOME_SAMPLE");
        else
            env.insert("KW_WELCOME_SAMPLE", sample);
        p.setProcessEnvironment(env);
        p.start("bash", {QStringLiteral(KW_WELCOME_SCRIPT), repo});
        if (!p.waitForFinished(120000)) return {-1, {}, {}};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // A repository path in a folder that does not exist yet, as ~/Knotweave on a first start.
    QString fresh() { return d_dir.filePath(QString("home%1/Knotweave/Notes.kwdb").arg(++d_n)); }
    static QByteArray digest(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QByteArray("missing");
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Every item below obj, depth first.
    static QList<Obj> allItems(const Obj& obj)
    {
        QList<Obj> out;
        for (const Obj& sub : Oln::OutlineItem::getSubItems(obj)) {
            out.append(sub);
            out.append(allItems(sub));
        }
        return out;
    }
    // The character formats that occur in an item's rich text, as KwSample::Run flags.
    static int formatsOf(const Obj& item)
    {
        const Stream::DataCell text = item.getValue(Udb::ContentObject::AttrText);
        if (text.getType() != Stream::DataCell::TypeBml) return 0;
        QTextDocument doc;
        Txt::TextInStream reader;
        Txt::TextCursor cur(&doc);
        Stream::DataReader in(text);
        if (!reader.readFrom(in, cur, false)) return -1;
        int found = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                Txt::TextCursor at(&doc);
                at.setPosition(f.position() + 1); // the format of the character before the cursor
                using R = KwSample::Run;
                if (at.isBold()) found |= R::Bold;
                if (at.isItalic()) found |= R::Italic;
                if (at.isUnderline()) found |= R::Underline;
                if (at.isStrikeOut()) found |= R::Strike;
                if (at.isSuper()) found |= R::Super;
                if (at.isSub()) found |= R::Sub;
                if (at.isFixed()) found |= R::Fixed;
            }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(d_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        Oln::OutlineItem::setBackRefsEnabled(true); // as the program runs: referrers are listed
        for (const char* d : {"home", "config", "data", "runtime"})
            QDir(d_dir.path()).mkdir(d);
        QFile(d_dir.filePath("runtime")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The committed welcome outline is the one built here.
    void sampleFileIsCurrent()
    {
        const QByteArray built = KwSample::welcome();
        QCOMPARE(KwSample::committedSample(QStringLiteral(KW_WELCOME_SAMPLE_PATH), built).toHex(), built.toHex());
    }

    void createsTheWelcomeRepository()
    {
        const QString repo = fresh();
        const Run r = welcome(repo);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const quint32 oid = r.out.trimmed().toUInt();
        QVERIFY2(oid != 0, qPrintable(r.out));

        Udb::Database db;
        db.open(repo, true);
        Udb::Transaction txn(&db);
        Oln::OutlineSchema::init(&db);
        const QList<Obj> outlines = Oln::OutlineSchema::getOutlines(Oln::OutlineSchema::getRoot(&txn, false));
        QCOMPARE(outlines.size(), 1);
        const Obj outline = outlines.first();
        QCOMPARE(outline.getOid(), oid);
        QCOMPARE(Oln::OutlineItem::objectTitle(outline), QString("START Welcome to Knotweave"));

        const QList<Obj> items = allItems(outline);
        QCOMPARE(items.size(), 16);
        QStringList titles;
        for (const Obj& i : items)
            if (Oln::OutlineItem::isTitle(i)) titles << Oln::OutlineItem::getPlainText(i);
        QCOMPARE(titles, QStringList({"Welcome to Knotweave", "Writing", "Links and aliases", "Finding things"}));

        // The links point at titles of this outline, in this repository, and are counted there.
        const QUuid uuid = Oln::OutlineItem::getRepoUuid(&db);
        QStringList linked;
        int formats = 0;
        for (const Obj& i : items) {
            const QMap<quint64, int> links =
                Oln::OutlineItem::countLinks(i.getValue(Udb::ContentObject::AttrText), uuid);
            for (auto it = links.begin(); it != links.end(); ++it) {
                const Obj target = Oln::OutlineItem::objectOf(&txn, it.key());
                QVERIFY(Oln::OutlineItem::exists(target));
                QCOMPARE(Oln::OutlineItem::getHome(target), outline);
                linked << Oln::OutlineItem::getPlainText(target);
                QVERIFY(Oln::OutlineItem::getReferrers(target).contains(i));
            }
            formats |= formatsOf(i);
        }
        QCOMPARE(linked, QStringList({"Writing", "Finding things"}));
        using R = KwSample::Run;
        QCOMPARE(formats, R::Bold | R::Italic | R::Underline | R::Strike | R::Super | R::Sub | R::Fixed);

        // One alias, standing for the Return tip of the same outline.
        QList<Obj> aliases;
        for (const Obj& i : items)
            if (!Oln::OutlineItem::getAlias(i).isNull()) aliases << i;
        QCOMPARE(aliases.size(), 1);
        const Obj target = Oln::OutlineItem::getAlias(aliases.first());
        QCOMPARE(Oln::OutlineItem::getHome(target), outline);
        QVERIFY(Oln::OutlineItem::getPlainText(target).startsWith(QLatin1String("Return adds the next item")));
        QVERIFY(Oln::OutlineItem::getAliases(target).contains(aliases.first()));
    }

    void leavesAnExistingRepositoryAlone()
    {
        const QString repo = fresh();
        QCOMPARE(welcome(repo).code, 0);
        const QByteArray before = digest(repo);
        const Run again = welcome(repo);
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QLatin1String("exists already")), qPrintable(again.err));
        QVERIFY(again.out.isEmpty());
        QCOMPARE(digest(repo), before);
    }

    // A welcome outline that does not import leaves neither a repository nor an index behind.
    void failedCreationLeavesNothing()
    {
        const QString bad = d_dir.filePath("bad.kwdx");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(KwSample::welcome().left(60));
        f.close();
        const QString repo = fresh();
        const Run r = welcome(repo, bad);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("could not import")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(repo));
        QVERIFY(!QFile::exists(repo + ".index"));
        // The next attempt starts afresh and succeeds.
        QCOMPARE(welcome(repo).code, 0);
    }
};

QTEST_MAIN(TestWelcome)
#include "tst_welcome.moc"
