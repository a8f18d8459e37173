// I/O errors injected into the full-text index's commit: for every write or sync the commit makes, in
// turn, that operation fails with an I/O error or a full disk. The error must reach the caller as a
// DatabaseException, the index file must hold exactly its last committed state and pass SQLite's
// integrity check, the index transaction must roll back, and the engine must go on indexing.
#include <Fts/GermanStemmer.h>
#include <Fts/GermanStopper.h>
#include <Fts/IndexEngine.h>
#include <Fts/LetterOrNumberTok.h>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeShim.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Obj.h>
#include <Udb/Transaction.h>
#include <memory>
#include <tests/common/ShimFault.h>
#include <tests/common/UdbTestSupport.h>

#ifndef UDB_SHIM_FAULTS
#error "this test needs the shim built with its fault-injecting file-system layer (UdbSqliteShimFaults)"
#endif

using namespace Fts;

namespace {

const quint32 TypeItem = 1001;
const quint32 AttrText = 2000;
const int MaxOperations = 2000;

// The documents a word is found in.
QList<quint64> docsOf(const IndexEngine& e, const QString& word)
{
    QList<quint64> docs;
    for (const IndexEngine::Hit& h : e.find(word, false))
        docs.append(h.d_doc);
    return docs;
}

// The documents a word is found in, each with its total count.
QList<QPair<quint64, int>> countsOf(const IndexEngine& e, const QString& word)
{
    QList<QPair<quint64, int>> counts;
    for (const IndexEngine::Hit& h : e.find(word, false))
        counts.append(qMakePair(h.d_doc, h.d_total));
    return counts;
}

// A repository, its index file and an engine over both, opened on existing files.
struct Fixture
{
    Udb::Database repo;
    std::unique_ptr<Udb::Transaction> txn;
    Udb::Database idx;
    std::unique_ptr<Udb::Transaction> itxn;
    std::unique_ptr<IndexEngine> engine;

    explicit Fixture(const QString& path)
    {
        repo.open(path);
        txn = std::make_unique<Udb::Transaction>(&repo);
        idx.open(IndexEngine::indexPath(path));
        idx.setCacheSize(8); // small, so that a large commit spills pages before it ends
        itxn = std::make_unique<Udb::Transaction>(&idx);
        engine = std::make_unique<IndexEngine>(IndexEngine::getOrCreateRoot(itxn.get()), txn.get());
        engine->setTokenizer(new LetterOrNumberTok(engine.get()));
        engine->setStemmer(new GermanStemmer(engine.get()));
        engine->setStopper(new GermanStopper(engine.get()));
        engine->addAttribute(AttrText);
    }
    ~Fixture()
    {
        engine.reset();
        itxn.reset();
        txn.reset();
    }
    Udb::Obj item(const QString& text)
    {
        Udb::Obj o = txn->createObject(TypeItem);
        o.setString(AttrText, text);
        return o;
    }
};

} // namespace

class TestIndexCommitFaults : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    QString d_base;
    quint64 d_dog = 0;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(d_dir.isValid());
        qputenv("XDG_CONFIG_HOME", d_dir.filePath("config").toUtf8());
        QVERIFY2(!QStandardPaths::findExecutable("sqlite3").isEmpty(), "the sqlite3 program is missing");
        QCOMPARE(udbShimFaultInstall(), int(UdbShimOk));
        // The committed state every attempt starts from: one indexed item.
        d_base = d_dir.filePath("base.kwdb");
        Fixture f(d_base);
        Udb::Obj dog = f.item("Der Hund bellt");
        f.txn->commit();
        f.engine->indexObject(dog, false);
        f.engine->commit(true);
        d_dog = dog.getOid();
        QCOMPARE(docsOf(*f.engine, "hund"), QList<quint64>{d_dog});
    }

    void indexCommit_data()
    {
        QTest::addColumn<int>("kinds");
        QTest::addColumn<int>("rc");
        QTest::addColumn<bool>("persist");
        const int any = UdbShimFaultWrite | UdbShimFaultSync | UdbShimFaultTruncate;
        QTest::newRow("write, I/O error") << int(UdbShimFaultWrite) << int(UdbShimIoErr) << false;
        QTest::newRow("write, disk full, and every later one") << int(UdbShimFaultWrite) << int(UdbShimFull) << true;
        QTest::newRow("sync, I/O error") << int(UdbShimFaultSync) << int(UdbShimIoErr) << false;
        QTest::newRow("any, I/O error, and every later one") << any << int(UdbShimIoErr) << true;
    }

    void indexCommit()
    {
        QFETCH(int, kinds);
        QFETCH(int, rc);
        QFETCH(bool, persist);
        const QString path = d_dir.filePath("work.kwdb");
        const QString indexPath = IndexEngine::indexPath(path);
        bool committed = false;
        int failures = 0;
        for (int n = 1; n <= MaxOperations && !committed; n++) {
            for (const QString& p : {path, indexPath, indexPath + "-journal"})
                QFile::remove(p);
            QVERIFY(QFile::copy(d_base, path));
            QVERIFY(QFile::copy(IndexEngine::indexPath(d_base), indexPath));
            KwTest::StoreContent before, after;
            {
                Fixture f(path);
                // Many new words and documents, so that the commit writes many pages.
                QList<Udb::Obj> items;
                for (int i = 0; i < 40; i++) {
                    QString text = QString("Katze Maus Vogel%1").arg(i);
                    for (int w = 0; w < 40; w++)
                        text += QString(" wort%1x%2").arg(i).arg(w);
                    items << f.item(text);
                }
                f.txn->commit(); // the repository is not under test; its index is
                before = KwTest::contentOf(f.idx.getStore());
                // The repository's commit indexed the items; indexing them once more below
                // doubles their counts only if that commit succeeds.
                const QList<QPair<quint64, int>> katzeBefore = countsOf(*f.engine, "katze");
                QCOMPARE(katzeBefore.size(), items.size());
                for (const Udb::Obj& o : std::as_const(items))
                    f.engine->indexObject(o, false);
                int code = -1;
                {
                    KwTest::ShimFault fault(n, kinds, rc, persist);
                    try {
                        f.engine->commit(true);
                        committed = true;
                    } catch (const Udb::DatabaseException& e) {
                        code = e.getCode();
                    }
                    if (!committed)
                        QVERIFY2(udbShimFaultFired() > 0, qPrintable(QString("commit %1 failed by itself").arg(n)));
                }
                if (!committed) {
                    failures++;
                    QVERIFY(code >= 0);
                    QCOMPARE(f.idx.getStore()->getTransLevel(), 0);
                    f.itxn->rollback();
                    // Queries answer from the last committed index.
                    QCOMPARE(KwTest::contentOf(f.idx.getStore()), before);
                    QCOMPARE(docsOf(*f.engine, "hund"), QList<quint64>{d_dog});
                    // The failed commit's changes are dropped, not shown to queries or written
                    // later, and the index says it needs a rebuild.
                    QCOMPARE(countsOf(*f.engine, "katze"), katzeBefore);
                    QVERIFY(f.engine->needsRebuild());
                    // The engine goes on: a later change is indexed and committed.
                    Udb::Obj later = f.item("Ein Pferd");
                    f.txn->commit();
                    f.engine->indexObject(later, false);
                    f.engine->commit(true);
                    QCOMPARE(docsOf(*f.engine, "pferd"), QList<quint64>{later.getOid()});
                    QCOMPARE(countsOf(*f.engine, "katze"), katzeBefore);
                    QVERIFY(f.engine->needsRebuild());
                } else {
                    QCOMPARE(docsOf(*f.engine, "katze").size(), items.size());
                }
                QCOMPARE(docsOf(*f.engine, "hund"), QList<quint64>{d_dog});
                after = KwTest::contentOf(f.idx.getStore());
                QVERIFY(after != before);
            }
            {
                Udb::Database idx;
                idx.open(indexPath);
                QCOMPARE(KwTest::contentOf(idx.getStore()), after);
            }
            QCOMPARE(KwTest::integrityCheck(indexPath), QString("ok"));
        }
        QVERIFY2(committed, "the index commit never succeeded");
        QVERIFY2(failures > 0, "no operation of the index commit was ever failed");
        qInfo("%d failed attempts before the index commit went through", failures);
    }
};

QTEST_GUILESS_MAIN(TestIndexCommitFaults)
#include "tst_indexcommitfaults.moc"
