// The search language: libstemmer's stemmers by name, the fallback for names it does not know,
// stop words for German only, and an index engine kept in a language: its record in the root
// object (none for German, so that German files stay as they were), the rebuild it asks for when
// the language changes, and the answers it gives in the stored language until then.
#include <Fts/GermanStemmer.h>
#include <Fts/GermanStopper.h>
#include <Fts/IndexEngine.h>
#include <Fts/LetterOrNumberTok.h>
#include <Fts/SearchLanguage.h>
#include <Fts/SnowballStemmer.h>
#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/Database.h>
#include <Udb/Extent.h>
#include <Udb/Transaction.h>
#include <memory>

using namespace Fts;
using Stream::DataCell;

namespace {

// The type given to each note the tests create. The numbers have no meaning outside this file;
// what matters is that AttrText, under which the notes store their text, is the same attribute
// that open() registers with the engine.
const quint32 TypeNote = 1000;
const quint32 AttrText = 2000;

// A repository of notes (each its own document) and its index file; the engine is opened on the
// index file by open(), configured either through the language or with German helpers set by
// hand, as the engine was configured before it knew languages.
struct Fixture
{
    // Members are destroyed in reverse order of declaration, so the directory must stay first: it
    // is removed only after the databases inside it are gone. For the same reason txn, which
    // points at repo, is declared after it.
    QTemporaryDir dir;
    Udb::Database repo;
    std::unique_ptr<Udb::Transaction> txn;
    std::unique_ptr<Udb::Database> idx;
    std::unique_ptr<Udb::Transaction> itxn;
    std::unique_ptr<IndexEngine> engine;

    // The notes are committed before any engine exists, so an engine opened later starts without
    // them and learns of them only through rebuild().
    explicit Fixture(const QStringList& texts)
    {
        repo.open(dir.filePath(QStringLiteral("repo.kwdb")));
        txn.reset(new Udb::Transaction(&repo));
        for (const QString& t : texts)
            txn->createObject(TypeNote).setString(AttrText, t);
        txn->commit();
    }
    ~Fixture() { close(); }
    QString indexPath(const QString& name = QStringLiteral("repo.kwdb.index")) const { return dir.filePath(name); }
    // Takes the index side down from the user to the used: the engine holds both transactions, and
    // itxn points at idx. Resetting an empty pointer does nothing, so this may run before the
    // first open() and any number of times after. The repository and txn stay open, which lets a
    // test reopen the index over the same notes.
    void close()
    {
        engine.reset();
        itxn.reset();
        idx.reset();
    }
    // Opens the engine in the language (empty: the one the index records); "byhand" sets the
    // German helpers by hand instead.
    void open(const QString& language, const QString& file = QStringLiteral("repo.kwdb.index"))
    {
        // Has to come before idx is replaced, otherwise the old database would be deleted under a
        // live transaction and engine. It also means that one fixture has at most one index file
        // open at a time.
        close();
        idx.reset(new Udb::Database());
        idx->open(indexPath(file));
        itxn.reset(new Udb::Transaction(idx.get()));
        // The engine works across two databases: its root object lives in the index file and is
        // created on first use, while the objects it indexes are read through the repository's
        // transaction.
        engine.reset(new IndexEngine(IndexEngine::getOrCreateRoot(itxn.get()), txn.get()));
        // The helpers get the engine as their QObject parent, so they are deleted with it and need
        // no member here.
        engine->setTokenizer(new LetterOrNumberTok(engine.get()));
        // This word is a switch of the fixture and is not passed on to setLanguage(), so the
        // engine is left without any language request.
        if (language == QLatin1String("byhand")) {
            engine->setStemmer(new GermanStemmer(engine.get()));
            engine->setStopper(new GermanStopper(engine.get()));
        } else {
            engine->setLanguage(language);
        }
        engine->addAttribute(AttrText);
    }
    // Needs an open engine. The old terms are cleared first, then every object in the repository
    // is walked, so notes that a test added after the constructor are included. The index is
    // marked complete only after the walk, and the commit comes last so that the terms and the
    // mark are written together.
    void rebuild()
    {
        engine->clear();
        Udb::Extent e(txn.get());
        for (bool ok = e.first(); ok; ok = e.next())
            engine->indexObject(e.getObj(), false);
        engine->setComplete(true);
        engine->commit(true);
    }
    // The word goes through the engine's own query path, so the answer depends on its current
    // stemmer and stopper: in a German index "haus" matches a note with "Häuser", and "und"
    // matches nothing.
    bool finds(const QString& word) const { return !engine->find(word, false).isEmpty(); }
    // Reads the raw cell from the root object instead of asking the engine, because
    // getStoredLanguage() answers "german" when nothing is recorded. Only the cell's type tells
    // these apart: TypeNull for no record, TypeString for a name.
    DataCell record() const { return engine->getRoot().getValue(IndexEngine::AttrLanguage, true); }
    // Closes the index first so that the file is read after the database has let go of it. The
    // engine is therefore gone afterwards, and a test must call open() before using it again. The
    // result is empty if the file cannot be opened.
    QByteArray fileHash(const QString& file)
    {
        close();
        QFile f(indexPath(file));
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
    }
};

} // namespace

// The first tests call the SearchLanguage functions alone; from indexInLanguage() on, each test
// drives a real engine through a Fixture, mostly as open(), rebuild(), query, then open() again to
// see what the file itself remembers. Qt Test runs a slot once for each row of the slot with the
// same name plus "_data", and each run builds its own Fixture, so no index carries over between
// rows.
class TestSearchLanguage : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the other slots and points the standard paths at test locations, so that
    // the user's own settings and data are not touched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void stem_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("expected");
        QTest::newRow("english running") << "english"
                                         << "running"
                                         << "run";
        QTest::newRow("english runs") << "english"
                                      << "runs"
                                      << "run";
        // Stems are index terms and need not be words: "queries" and "query" only have to meet,
        // here in "queri".
        QTest::newRow("english queries") << "english"
                                         << "queries"
                                         << "queri";
        QTest::newRow("english query") << "english"
                                       << "query"
                                       << "queri";
        // The counterpart of the first row: the German rules leave the English ending alone, so
        // this row would fail if the English stemmer were used whatever the name.
        QTest::newRow("german keeps running") << "german"
                                              << "running"
                                              << "running";
        QTest::newRow("german häuser") << "german" << QString::fromUtf8("häuser") << "haus";
        QTest::newRow("french chanter") << "french"
                                        << "chanter"
                                        << "chant";
        QTest::newRow("spanish corriendo") << "spanish"
                                           << "corriendo"
                                           << "corr";
        QTest::newRow("russian книги") << "russian" << QString::fromUtf8("книги") << QString::fromUtf8("книг");
        QTest::newRow("russian книга") << "russian" << QString::fromUtf8("книга") << QString::fromUtf8("книг");
    }
    void stem()
    {
        QFETCH(QString, language);
        QFETCH(QString, word);
        QFETCH(QString, expected);
        // Owns the stemmer through the parent link checked below, so nothing is deleted by hand;
        // the stemmer is valid only while this object lives.
        QObject owner;
        Stemmer* stemmer = SearchLanguage::createStemmer(language, &owner);
        QCOMPARE(stemmer->parent(), &owner);
        QCOMPARE(stemmer->stem(word), expected);
    }

    void everyListedLanguageStems()
    {
        const QStringList all = SearchLanguage::available();
        QVERIFY(all.contains(QStringLiteral("german")));
        QVERIFY(all.contains(QStringLiteral("english")));
        for (const QString& language : all) {
            QVERIFY2(SearchLanguage::isKnown(language), qPrintable(language));
            // Built directly and not through createStemmer(), so that isValid() speaks for this
            // very name and no fallback to German can hide one that does not work.
            SnowballStemmer stemmer(language);
            QVERIFY2(stemmer.isValid(), qPrintable(language));
            QCOMPARE(stemmer.getLanguage(), language);
        }
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("warns");
        // A missing name is a normal case and gives German silently, unlike the unknown names
        // below, which give German with a warning.
        QTest::newRow("absent") << QString() << "german" << false;
        QTest::newRow("english") << "english"
                                 << "english" << false;
        QTest::newRow("case and blanks") << " English "
                                         << "english" << false;
        QTest::newRow("porter") << "porter"
                                << "porter" << false;
        QTest::newRow("unknown") << "klingon"
                                 << "german" << true;
        // libstemmer itself accepts short codes as aliases, but resolve() takes only full names,
        // so "en" ends as German and not as English.
        QTest::newRow("a code, not a name") << "en"
                                            << "german" << true;
    }
    void resolve()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(bool, warns);
        // Both expectations must be set before resolve() is called. ignoreMessage() also fails the
        // test if the warning does not come, and the pattern "." turns any other warning into a
        // failure, so each row checks the warning as well as the result. The name is escaped
        // because it becomes part of a regular expression.
        if (warns)
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("^Search language \"%1\" is not known").arg(QRegularExpression::escape(name))));
        else
            QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QCOMPARE(SearchLanguage::resolve(name), expected);
    }

    void stopWords_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("hasList");
        QTest::newRow("german") << "german" << true;
        QTest::newRow("english") << "english" << false;
        QTest::newRow("dutch") << "dutch" << false;
    }
    void stopWords()
    {
        QFETCH(QString, language);
        QFETCH(bool, hasList);
        QObject owner;
        Stopper* stopper = SearchLanguage::createStopper(language, &owner);
        // A language without a list gives a null pointer, not an empty stopper, so callers have to
        // test for it.
        QCOMPARE(stopper != nullptr, hasList);
        if (stopper) {
            QVERIFY(stopper->isStopWord(QStringLiteral("und")));
            QVERIFY(!stopper->isStopWord(QStringLiteral("the")));
        }
    }

    // What a query finds in an index kept in the language.
    void indexInLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        // Both words are reduced to "run", once when the note is indexed and once when the query
        // is read; that is how they meet.
        QTest::newRow("english: runs finds running") << "english"
                                                     << "running"
                                                     << "runs" << true;
        QTest::newRow("english: running finds runs") << "english"
                                                     << "runs"
                                                     << "running" << true;
        // "running" stays whole under the German rules, so the stem of "runs" cannot match it.
        QTest::newRow("german: runs misses running") << "german"
                                                     << "running"
                                                     << "runs" << false;
        QTest::newRow("german: haus finds Häuser") << "german" << QString::fromUtf8("Häuser") << "haus" << true;
        QTest::newRow("english: haus misses Häuser") << "english" << QString::fromUtf8("Häuser") << "haus" << false;
        // The text must not end in a stop word of its language, because indexInLanguage() also
        // expects the last word of every text to be found. Here "Hund" fills that place.
        QTest::newRow("german drops its stop words") << "german"
                                                     << "und Hund"
                                                     << "und" << false;
        QTest::newRow("english has no stop words") << "english"
                                                   << "und the Hund"
                                                   << "und" << true;
        QTest::newRow("english indexes the") << "english"
                                             << "the dog"
                                             << "the" << true;
    }
    void indexInLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(bool, found);
        Fixture f({text});
        f.open(language);
        f.rebuild();
        QCOMPARE(f.finds(query), found);
        // Guards the rows that expect no match: without it they would also pass on an index that
        // holds nothing.
        QVERIFY(f.finds(text.section(QLatin1Char(' '), -1))); // the text's last word itself
        // The same after opening the file again with the language it records.
        f.open(QString());
        // Holds for German too, although its index has no record: the missing record is read as
        // "german".
        QCOMPARE(f.engine->getLanguage(), language);
        QVERIFY(!f.engine->needsRebuild());
        QCOMPARE(f.finds(query), found);
    }

    void germanIsDefaultAndUnrecorded_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("recordType");
        QTest::newRow("not set") << "byhand"
                                 << "german" << int(DataCell::TypeNull);
        QTest::newRow("empty: the index's own, none yet") << ""
                                                          << "german" << int(DataCell::TypeNull);
        QTest::newRow("german") << "german"
                                << "german" << int(DataCell::TypeNull);
        QTest::newRow("english") << "english"
                                 << "english" << int(DataCell::TypeString);
    }
    void germanIsDefaultAndUnrecorded()
    {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QFETCH(int, recordType);
        Fixture f({QStringLiteral("Katzen laufen")});
        f.open(language);
        f.rebuild();
        QCOMPARE(f.engine->getLanguage(), expected);
        QCOMPARE(f.engine->getStoredLanguage(), expected);
        QCOMPARE(int(f.record().getType()), recordType);
        // Only a string cell has a name to compare; for the null rows the type check above is the
        // whole test.
        if (recordType == DataCell::TypeString) QCOMPARE(f.record().getStr(), expected);
        QVERIFY(!f.engine->needsRebuild());
    }

    // A German index built through the language has the bytes of one built with the German
    // helpers set by hand, as every index was built before languages were known.
    void germanIndexBytesUnchanged()
    {
        // The texts mix stop words, umlauts, ß, digits and other scripts, so a difference in
        // cutting, stopping or stemming would have a chance to show in the bytes.
        Fixture f({QStringLiteral("Katzen und Hunde"), QString::fromUtf8("Die Häuser am See"),
                   QString::fromUtf8("größer, Straße, 中文, москва 42x")});
        f.open(QStringLiteral("byhand"), QStringLiteral("german.index"));
        f.rebuild();
        const QByteArray byHand = f.fileHash(QStringLiteral("german.index"));
        // The second build has to start from a new file under the same name. Rebuilding inside the
        // old one would compare files with different histories, since a cleared database need not
        // have the bytes of a fresh one.
        QVERIFY(QFile::remove(f.indexPath(QStringLiteral("german.index"))));
        f.open(QStringLiteral("german"), QStringLiteral("german.index"));
        f.rebuild();
        QCOMPARE(f.fileHash(QStringLiteral("german.index")), byHand);
        // Through English and back to German the record is gone again.
        f.open(QStringLiteral("english"), QStringLiteral("back.index"));
        f.rebuild();
        QCOMPARE(f.record().getStr(), QStringLiteral("english"));
        f.open(QStringLiteral("german"), QStringLiteral("back.index"));
        // The terms in the file are still English at this point. Opening in German only raises the
        // request; the record goes away with the rebuild.
        QVERIFY(f.engine->needsRebuild());
        f.rebuild();
        QCOMPARE(f.record().getType(), DataCell::TypeNull);
        QVERIFY(!f.engine->needsRebuild());
    }

    // An index written before languages were known (no record) reads as German; a language
    // other than the stored one asks for a rebuild, and until it the index answers as before.
    void languageChange_data()
    {
        QTest::addColumn<QString>("built");  // "byhand": the German helpers set by hand, no record
        QTest::addColumn<QString>("wanted"); // empty: the index's own
        QTest::addColumn<bool>("needsRebuild");
        QTest::newRow("old index, kept as it is") << "byhand"
                                                  << "" << false;
        QTest::newRow("old index, german wanted") << "byhand"
                                                  << "german" << false;
        QTest::newRow("old index, english wanted") << "byhand"
                                                   << "english" << true;
        QTest::newRow("english index, kept") << "english"
                                             << "" << false;
        QTest::newRow("english index, english wanted") << "english"
                                                       << "english" << false;
        QTest::newRow("english index, german wanted") << "english"
                                                      << "german" << true;
        QTest::newRow("english index, french wanted") << "english"
                                                      << "french" << true;
    }
    void languageChange()
    {
        QFETCH(QString, built);
        QFETCH(QString, wanted);
        QFETCH(bool, needsRebuild);
        Fixture f({QString::fromUtf8("Häuser"), QStringLiteral("running")});
        f.open(built);
        f.rebuild();
        // An index built by hand has no record and so counts as German; the other rows are stored
        // under the name they were built with.
        const QString stored = built == QLatin1String("byhand") ? QStringLiteral("german") : built;
        // Taken before the language changes, as the baseline that the answers after reopening must
        // equal. For an English index haus is false and runs is true, for a German one it is the
        // other way round.
        const bool haus = f.finds(QStringLiteral("haus")), runs = f.finds(QStringLiteral("runs"));
        QCOMPARE(haus, stored == QLatin1String("german"));

        f.open(wanted);
        QCOMPARE(f.engine->getStoredLanguage(), stored);
        // getLanguage() tells what is wanted and getStoredLanguage() what the terms were made
        // with. In the row "english index, french wanted" they are "french" and "english", and
        // that difference is what needsRebuild() reports.
        QCOMPARE(f.engine->getLanguage(), wanted.isEmpty() ? stored : wanted);
        QCOMPARE(f.engine->needsRebuild(), needsRebuild);
        // Queries are stemmed as the stored terms were.
        QCOMPARE(f.finds(QStringLiteral("haus")), haus);
        QCOMPARE(f.finds(QStringLiteral("runs")), runs);
        // Commits are indexed in the stored language too.
        f.txn->createObject(TypeNote).setString(AttrText, QString::fromUtf8("Mäuse"));
        // No indexObject() call follows: the engine opened on txn picks the note up from this
        // commit. "Mäuse" becomes "maus" only under the German stemmer, so the query below shows
        // which stemmer handled it.
        f.txn->commit();
        QCOMPARE(f.finds(QStringLiteral("maus")), stored == QLatin1String("german"));

        f.rebuild();
        QVERIFY(!f.engine->needsRebuild());
        QCOMPARE(f.engine->getStoredLanguage(), f.engine->getLanguage());
        // After the rebuild the wanted language decides, where the stored one did before. With
        // French wanted, both this check and the next expect no match.
        QCOMPARE(f.finds(QStringLiteral("runs")), f.engine->getLanguage() == QLatin1String("english"));
        QCOMPARE(f.finds(QStringLiteral("maus")), f.engine->getLanguage() == QLatin1String("german"));
        // Opens without naming a language, so the answer comes from what the rebuild left in the
        // file.
        f.open(QString());
        QVERIFY(!f.engine->needsRebuild());
    }

    void emptyIndexTakesTheLanguageAtOnce()
    {
        Fixture f({QStringLiteral("running")});
        f.open(QStringLiteral("english"));
        // rebuild() is left out on purpose. The repository has a note but the index has no terms,
        // so nothing is in the wrong language and the engine can switch without asking for a
        // rebuild.
        QVERIFY(f.engine->isEmpty());
        QVERIFY(!f.engine->needsRebuild());
        QCOMPARE(f.engine->getStoredLanguage(), QStringLiteral("english")); // buffered for the next commit
        QCOMPARE(f.engine->getStemmer()->stem(QStringLiteral("running")), QStringLiteral("run"));
        QCOMPARE(f.engine->getStopper(), nullptr);
        // Until this commit the new language is known to the engine only; the record is read from
        // the root object afterwards.
        f.engine->commit(true);
        QCOMPARE(f.record().getStr(), QStringLiteral("english"));
    }

    void unknownLanguageFallsBackToGerman()
    {
        Fixture f({QString::fromUtf8("Häuser")});
        // Must be registered before open(), because the name is resolved, and the warning given,
        // inside setLanguage().
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Search language \"klingon\"")));
        f.open(QStringLiteral("klingon"));
        QCOMPARE(f.engine->getLanguage(), QStringLiteral("german"));
        f.rebuild();
        QVERIFY(f.finds(QStringLiteral("haus")));
        // The fallback is kept as plain German, which has no record; the unknown name does not
        // reach the file.
        QCOMPARE(f.record().getType(), DataCell::TypeNull);
        QVERIFY(f.engine->getStopper() != nullptr);
    }

    void unknownStoredLanguageNeedsRebuild()
    {
        // An index whose record names a language this library cannot stem.
        Fixture f({QString::fromUtf8("Häuser")});
        f.open(QStringLiteral("english"));
        f.rebuild();
        DataCell name;
        name.setString(QStringLiteral("klingon"));
        // Writes the name past the engine, straight into the root object, because setLanguage()
        // would turn it into "german" first.
        Udb::Obj(f.engine->getRoot()).setValue(IndexEngine::AttrLanguage, name);
        // open() closes the index before it opens it again, so the planted record has to be
        // committed to be there for the new engine.
        f.itxn->commit();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Search language \"klingon\"")));
        f.open(QString());
        QCOMPARE(f.engine->getLanguage(), QStringLiteral("german"));
        // The engine now works in German, but the record does not say German and the terms were
        // made by the English stemmer, so the index cannot be taken as current.
        QVERIFY(f.engine->needsRebuild());
        // Even with an unusable record the engine has a stemmer, so it can be queried before the
        // rebuild.
        QVERIFY(f.engine->getStemmer() != nullptr);
        f.rebuild();
        QVERIFY(!f.engine->needsRebuild());
        QVERIFY(f.finds(QStringLiteral("haus")));
    }
};

// Makes a main() with a QCoreApplication, so the tests need no display. The .moc file has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSearchLanguage)
#include "tst_searchlanguage.moc"
