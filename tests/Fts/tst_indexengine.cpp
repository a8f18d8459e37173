// The full-text index engine on a real repository and a real index database: counts per
// document and item through inserts, edits, moves and erasures; prefix, full-match and joker
// queries; stop words; visibility of uncommitted changes; AND and OR over documents and items;
// queries against counts taken straight from the texts; and an incremental index compared with
// one rebuilt from scratch.
#include <Fts/GermanStemmer.h>
#include <Fts/GermanStopper.h>
#include <Fts/IndexEngine.h>
#include <Fts/LetterOrNumberTok.h>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/Extent.h>
#include <Udb/Git.h>
#include <Udb/Global.h>
#include <Udb/Obj.h>
#include <Udb/StoreTxn.h>
#include <Udb/Transaction.h>
#include <climits>
#include <memory>
#include <stdexcept>

using namespace Fts;
using Stream::DataCell;

namespace {

// A small outline schema of the test's own.
const quint32 TypeOutline = 1000;
const quint32 TypeItem = 1001;
const quint32 AttrText = 2000;
// A second indexed attribute beside AttrText: configure() registers both, so an edit of either one
// changes the postings.
const quint32 AttrIdent = 2001;
// Holds the OID of the item's outline. It is not registered as an indexed attribute; it only
// decides under which document an item's words are counted.
const quint32 AttrHome = 2002;

// Items belong to the outline named by their home attribute; everything else is its own document.
quint64 documentOfItem(const Udb::Obj& o, bool stored)
{
    // Returning 0 tells the engine that the object is its own document, so an outline's text lands
    // in a document entry without an item.
    if (o.getType() != TypeItem) return 0;
    // The flag is handed through to getValue(), so the same hook can name the home before and
    // after a change. movedItemTakesItsCountsAlong() depends on it: the counts must leave the old
    // home and arrive at the new one.
    return o.getValue(AttrHome, stored).getOid();
}

// Wraps an object's OID in the cell type that documentOfItem() unpacks again with getOid(). Both
// sides must agree on it, or items would be filed under the wrong document.
DataCell oidCell(const Udb::Obj& o)
{
    DataCell c;
    c.setOid(o.getOid());
    return c;
}

// Two kinds of entry share this map. For a document 5 with an item 6 that holds "Katze" twice,
// "katz 5" -> 2 is the document entry and "katz 5 6" -> 2 the item entry. Stems replace term
// numbers, so indexes that numbered their terms differently can still be compared.
typedef QMap<QString, int> Postings; // "stem doc [item]" -> frequency

// Inverts the dictionary, which maps a stem to its term number. The result is keyed by number, so
// values() lists the stems in the order of their numbers and not alphabetically;
// htmlMarkupIsNotIndexed() compares that order.
QMap<quint32, QString> termNames(Udb::Global* dict)
{
    QMap<quint32, QString> names;
    Udb::Git it = dict->find(QByteArray());
    // The loop below reads a key before it first advances, so an empty dictionary has to leave
    // here.
    if (it.isNull()) return names;
    do {
        const QByteArray k = it.getKey();
        if (k.endsWith(char(0x07))) continue; // reversed entry
        quint32 n = 0;
        Stream::decodeVarUInt32(it.getValue().constData(), it.getValue().size(), n);
        names.insert(n, QString::fromUtf8(k));
    } while (it.next());
    return names;
}

// The committed postings with the term numbers replaced by their stems.
Postings dump(const IndexEngine& e, QMap<quint32, QString>* names = nullptr)
{
    // Walks the postings table from its first key and takes each key apart. It reads the tables
    // directly and not through find(), so a test can see entries that a query would not show, such
    // as leftovers of an erased item.
    const QMap<quint32, QString> terms = termNames(e.getDictionary());
    if (names) *names = terms;
    Postings res;
    Udb::Git it = e.getPostings()->find(QByteArray());
    if (it.isNull()) return res;
    do {
        const QByteArray k = it.getKey();
        quint32 term = 0;
        quint64 doc = 0, item = 0;
        // A key is the term number, the document OID and, in item entries, the item OID, each in a
        // variable-length encoding. The decoder returns the bytes it used, so n and then n + m are
        // the offsets of the next part.
        int n = Stream::decodeVarUInt32(k.constData(), k.size(), term);
        int m = Stream::decodeVarUInt64(k.constData() + n, k.size() - n, doc);
        // A posting whose term is missing from the dictionary appears as "#7 12" for term 7, so it
        // fails a comparison visibly instead of merging with others under an empty name.
        QString key = terms.value(term, QStringLiteral("#%1").arg(term)) + QStringLiteral(" %1").arg(doc);
        // Bytes left after the document mark an item entry; a document entry ends here, and its
        // key keeps the short form.
        if (n + m < k.size()) {
            Stream::decodeVarUInt64(k.constData() + n + m, k.size() - n - m, item);
            key += QStringLiteral(" %1").arg(item);
        }
        quint32 f = 0;
        Stream::decodeVarUInt32(it.getValue().constData(), it.getValue().size(), f);
        res.insert(key, int(f));
    } while (it.next());
    return res;
}

// Writes hits as "doc:total[item:count,...]" separated by blanks, for example "5:4[6:1,7:2]".
// Nothing is sorted here, so comparing two such strings also checks the order of documents and
// items. An empty result becomes an empty string, and a document without matching items ends in
// "[]".
QString fmt(const IndexEngine::Hits& hits)
{
    QStringList out;
    for (const IndexEngine::Hit& h : hits) {
        QStringList items;
        for (const IndexEngine::ItemHit& i : h.d_items)
            items << QStringLiteral("%1:%2").arg(i.d_item).arg(i.d_count);
        out << QStringLiteral("%1:%2[%3]").arg(h.d_doc).arg(h.d_total).arg(items.join(QLatin1Char(',')));
    }
    return out.join(QLatin1Char(' '));
}

// Gives an engine the same analysis chain and attributes wherever a test needs one. Two indexes
// can be compared only if both were configured alike. The tokenizer, stemmer and stopper get the
// engine as parent and are deleted with it.
void configure(IndexEngine& e)
{
    e.setTokenizer(new LetterOrNumberTok(&e));
    e.setStemmer(new GermanStemmer(&e));
    e.setStopper(new GermanStopper(&e));
    e.addAttribute(AttrText);
    e.addAttribute(AttrIdent);
    e.setDocMode(true);
}

// A repository, an index database beside it and an engine that follows the repository.
struct Fixture
{
    // Declared first and therefore destroyed last, after both databases inside the directory have
    // been closed.
    QTemporaryDir dir;
    Udb::Database repo;
    std::unique_ptr<Udb::Transaction> txn;
    Udb::Database idx;
    std::unique_ptr<Udb::Transaction> itxn;
    std::unique_ptr<IndexEngine> engine;

    // The repository and its transaction must exist before openIndex(), because the engine built
    // there takes the repository's transaction as its second argument.
    Fixture()
    {
        repo.open(dir.filePath(QStringLiteral("repo.kwdb")));
        txn.reset(new Udb::Transaction(&repo));
        openIndex(IndexEngine::indexPath(dir.filePath(QStringLiteral("repo.kwdb"))));
    }
    // The engine stands on both transactions, and each transaction on its database, so they are
    // released in that order; the databases follow as members.
    ~Fixture()
    {
        engine.reset();
        itxn.reset();
        txn.reset();
    }
    // Opens (or opens again) the index database and an engine on it.
    void openIndex(const QString& path)
    {
        // Taken down from the top: the engine uses the root object of the index transaction, and
        // that transaction points at the database about to be closed. On the first call both
        // pointers are still empty and the database is not open.
        engine.reset();
        itxn.reset();
        if (idx.isOpen()) idx.close();
        idx.open(path);
        idx.setCacheSize(10000);
        itxn.reset(new Udb::Transaction(&idx));
        // The root comes from the index's transaction, the second argument is the repository's.
        // These being two different transactions is what makes isSeparate() true here, and the
        // engine then follows the commits of the second.
        engine.reset(new IndexEngine(IndexEngine::getOrCreateRoot(itxn.get()), txn.get()));
        configure(*engine);
    }
    // An empty index ignores the repository's commits: a rebuild of nothing starts it.
    void start()
    {
        // Tests call this before they create objects, so the rebuild finds nothing and takes its
        // special branch for an empty index. From then on each commit of the repository is indexed
        // as it happens.
        engine->clear();
        rebuild(*engine, txn.get());
    }
    // Static, with engine and transaction passed in, so that it can also fill an index that does
    // not belong to the fixture: incrementalEqualsRebuild() fills a second one from the same
    // repository. Clearing first matters because indexing adds to existing counts.
    static void rebuild(IndexEngine& e, Udb::Transaction* t)
    {
        e.clear();
        Udb::Extent ext(t);
        for (bool ok = ext.first(); ok; ok = ext.next())
            e.indexObject(ext.getObj(), false);
        e.commit(true);
        if (e.isEmpty()) { // nothing to index: count one term number as used so that commits are followed
            // A handle to the index's root object. The value set through it becomes part of the
            // index with the second commit, after which the index no longer counts as empty.
            Udb::Obj root = e.getRoot();
            DataCell one;
            one.setUInt32(1);
            root.setValue(IndexEngine::AttrTermCount, one);
            e.commit(true);
        }
    }
    // Creates an outline in the open transaction without committing it. With no text the attribute
    // stays unset, and the outline then adds no postings of its own, which keeps the expected
    // numbers of entries in the tests simple.
    Udb::Obj outline(const QString& text = QString())
    {
        Udb::Obj o = txn->createObject(TypeOutline);
        if (!text.isEmpty()) o.setString(AttrText, text);
        return o;
    }
    // Ties the item to its outline twice: as an aggregate, which getParent() follows, and by the
    // home attribute, which documentOfItem() reads. Code that moves an item has to change both.
    // The item reaches the index with the caller's next commit, provided the engine is following.
    Udb::Obj item(Udb::Obj outline, const QString& text)
    {
        Udb::Obj i = outline.createAggregate(TypeItem);
        i.setValue(AttrHome, oidCell(outline));
        if (!text.isEmpty()) i.setString(AttrText, text);
        return i;
    }
    Postings postings() { return dump(*engine); }
    // Builds a key in exactly the form dump() produces. Without an item it names the document
    // entry, "katz 5"; with one, the item entry, "katz 5 6".
    QString key(const QString& stem, const Udb::Obj& doc, const Udb::Obj& item = Udb::Obj())
    {
        QString k = stem + QStringLiteral(" %1").arg(doc.getOid());
        if (!item.isNull()) k += QStringLiteral(" %1").arg(item.getOid());
        return k;
    }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase() before the
// others, and calls a slot once per row of its _data() slot. Each test opens databases in a
// temporary directory of its own, so tests do not see each other's data; what they share is the
// document hook, which is set once.
class TestIndexEngine : public QObject
{
    Q_OBJECT
private slots:
    // Test mode moves the standard paths away from the user's own settings. The hook is static and
    // so applies to every engine made later, including those that tests build without the fixture.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        IndexEngine::setDocumentHook(&documentOfItem);
    }

    // Opens the same file twice. The first block makes root and tables, and its end closes the
    // database. Neither pass calls commit on the transaction, so the second one passes only if
    // creating the root and opening the engine have stored their work themselves.
    void openCreatesTablesOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.index"));
        quint32 t1 = 0, t2 = 0;
        {
            Udb::Database db;
            db.open(path);
            Udb::Transaction t(&db);
            IndexEngine e(IndexEngine::getOrCreateRoot(&t), &t);
            QVERIFY(e.isOpen());
            QVERIFY(e.isEmpty());
            // Index and repository share one transaction here, in contrast to the fixture, where
            // each has its own.
            QVERIFY(!e.isSeparate());
            t1 = e.getRoot().getValue(IndexEngine::AttrTermTable, true).getId32();
            t2 = e.getRoot().getValue(IndexEngine::AttrPostTable, true).getId32();
            QVERIFY(t1 != 0 && t2 != 0 && t1 != t2);
            QCOMPARE(e.getRoot().getValue(IndexEngine::AttrTermTable, true).getType(), DataCell::TypeId32);
        }
        Udb::Database db;
        db.open(path);
        Udb::Transaction t(&db);
        // Uses getObject() and not getOrCreateRoot(), since the latter would hide a lost root by
        // making a new one.
        Udb::Obj root = t.getObject(IndexEngine::rootUuid());
        QVERIFY(!root.isNull());
        IndexEngine e(root, &t);
        QVERIFY(e.isOpen());
        // The same table numbers as before prove that reopening uses the existing tables instead
        // of creating another pair.
        QCOMPARE(e.getDictionary()->getTable(), t1);
        QCOMPARE(e.getPostings()->getTable(), t2);
    }

    // The first block creates the root alone, without an engine, so the file has a root but no
    // term or posting tables. Opened read-only, the engine cannot add them; it has to stay closed,
    // and queries and commits have to cope with that.
    void readOnlyWithoutTablesStaysUnopened()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ro.index"));
        {
            Udb::Database db;
            db.open(path);
            Udb::Transaction t(&db);
            IndexEngine::getOrCreateRoot(&t);
        }
        Udb::Database db;
        db.open(path, true);
        Udb::Transaction t(&db);
        Udb::Obj root = t.getObject(IndexEngine::rootUuid());
        QVERIFY(!root.isNull());
        IndexEngine e(root, &t);
        configure(e);
        QVERIFY(!e.isOpen());
        QVERIFY(e.find(QStringLiteral("katze"), true).isEmpty());
        e.commit(true); // does nothing, throws nothing
    }

    // The root is made to name the database's own object table as both index tables. An engine
    // that accepted this would write terms and postings among the objects, so it has to stay
    // closed.
    void refusesTablesOfTheDatabase()
    {
        QTemporaryDir dir;
        Udb::Database db;
        db.open(dir.filePath(QStringLiteral("own.index")));
        Udb::Transaction t(&db);
        Udb::Obj root = IndexEngine::getOrCreateRoot(&t);
        DataCell c;
        c.setId32(db.getObjTable());
        root.setValue(IndexEngine::AttrTermTable, c);
        root.setValue(IndexEngine::AttrPostTable, c);
        // Stores the two table numbers before the engine is constructed and looks them up.
        t.commit();
        IndexEngine e(root, &t);
        QVERIFY(!e.isOpen());
    }

    // Follows a word from text to posting and back to nothing. "Katzen jagen katzen." gives katz
    // twice and jag once; the outline itself has no text, so its document entries equal the
    // item's.
    void katzenTwiceThenErase()
    {
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        Udb::Obj i = f.item(o, QStringLiteral("Katzen jagen katzen."));
        f.txn->commit();
        Postings p = f.postings();
        QCOMPARE(p.value(f.key(QStringLiteral("katz"), o)), 2);
        QCOMPARE(p.value(f.key(QStringLiteral("katz"), o, i)), 2);
        QCOMPARE(p.value(f.key(QStringLiteral("jag"), o, i)), 1);
        // Two stems, each with a document entry and an item entry.
        QCOMPARE(p.size(), 4);
        QCOMPARE(fmt(f.engine->find(QStringLiteral("katzen"), false)),
                 QStringLiteral("%1:2[%2:2]").arg(o.getOid()).arg(i.getOid()));

        // Erasing takes the counts back to zero, and an entry that reaches zero has to disappear
        // rather than stay with the value 0.
        i.erase();
        f.txn->commit();
        p = f.postings();
        QVERIFY2(p.isEmpty(), qPrintable(QStringList(p.keys()).join(QLatin1Char(','))));
        QVERIFY(f.engine->find(QStringLiteral("katzen"), false).isEmpty());
    }

    // An edit has to take back the old text and add the new one. From "Hund Hund Katze" to "Katze
    // Maus", hund drops from 2 to 0 and loses both entries, katz stays at 1 and maus arrives with
    // 1.
    void editMovesCounts()
    {
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        Udb::Obj i = f.item(o, QStringLiteral("Hund Hund Katze"));
        f.txn->commit();
        i.setString(AttrText, QStringLiteral("Katze Maus"));
        f.txn->commit();
        const Postings p = f.postings();
        QVERIFY(!p.contains(f.key(QStringLiteral("hund"), o)));
        QVERIFY(!p.contains(f.key(QStringLiteral("hund"), o, i)));
        QCOMPARE(p.value(f.key(QStringLiteral("katz"), o)), 1);
        QCOMPARE(p.value(f.key(QStringLiteral("katz"), o, i)), 1);
        QCOMPARE(p.value(f.key(QStringLiteral("maus"), o, i)), 1);
        // Two remaining stems, katz and maus, with two entries each.
        QCOMPARE(p.size(), 4);
        // The term stays in the dictionary; it only has no postings any more.
        QVERIFY(termNames(f.engine->getDictionary()).values().contains(QStringLiteral("hund")));
    }

    // Document entries add up over the outline and its items: 1 from the outline's own text, 1
    // from the first item and 2 from the second make 4. The item counts therefore need not add up
    // to the total.
    void itemsOfOneOutlineShareTheDocumentEntry()
    {
        Fixture f;
        f.start();
        Udb::Obj o = f.outline(QStringLiteral("Garten"));
        Udb::Obj a = f.item(o, QStringLiteral("Der Garten blüht"));
        Udb::Obj b = f.item(o, QStringLiteral("Garten und Garten"));
        f.txn->commit();
        const Postings p = f.postings();
        // The outline is its own document: its text counts in the document entry only.
        QCOMPARE(p.value(f.key(QStringLiteral("gart"), o)), 4);
        QCOMPARE(p.value(f.key(QStringLiteral("gart"), o, a)), 1);
        QCOMPARE(p.value(f.key(QStringLiteral("gart"), o, b)), 2);
        QVERIFY(!p.contains(f.key(QStringLiteral("gart"), o, o)));
        QCOMPARE(fmt(f.engine->find(QStringLiteral("garten"), false)),
                 QStringLiteral("%1:4[%2:1,%3:2]").arg(o.getOid()).arg(a.getOid()).arg(b.getOid()));
    }

    // Checks both ends: the stop words are absent from the dictionary, and asking for one finds
    // nothing. The query for "brücke" at the end shows that the text as such was indexed.
    void stopWordsAreNeverIndexed()
    {
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        f.item(o, QStringLiteral("Über die Brücke und für dich, daß es gelingt"));
        f.txn->commit();
        const QMap<quint32, QString> terms = termNames(f.engine->getDictionary());
        for (const char* w : {"über", "die", "und", "für", "dich", "daß", "es"}) {
            QVERIFY2(!terms.values().contains(QString::fromUtf8(w)), w);
            QVERIFY(f.engine
                        ->search({QString::fromUtf8(w)}, IndexEngine::DocAnd, IndexEngine::ItemAnd,
                                 IndexEngine::WithJoker, IndexEngine::PrefixMatch)
                        .isEmpty());
        }
        QVERIFY(!f.engine->find(QStringLiteral("brücke"), false).isEmpty());
    }

    // The item is created without text and then given an HTML cell, so the terms can come from the
    // markup value alone. Tag names, the style attribute and the entity must not turn into terms,
    // and the entity must still separate the two words.
    void htmlMarkupIsNotIndexed()
    {
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        Udb::Obj i = f.item(o, QString());
        DataCell html;
        html.setHtml(QStringLiteral("<p style=\"color:red\"><b>Katzen</b>&amp;Hunde</p>"));
        i.setValue(AttrText, html);
        f.txn->commit();
        const QMap<quint32, QString> terms = termNames(f.engine->getDictionary());
        // The stems come in the order of their numbers, so this also fixes that katz, first in the
        // text, was numbered before hund.
        QCOMPARE(QStringList(terms.values()), QStringList({QStringLiteral("katz"), QStringLiteral("hund")}));
    }

    // Two items hold "Baum" once each, so the document starts at 2. One unit of work then edits
    // one of them, sets a second attribute and erases it. The right result is 2 - 1 = 1: what
    // counts is the text that was indexed, not the "Baum Wald" set in between.
    void erasedObjectRemovedOnce()
    {
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        Udb::Obj a = f.item(o, QStringLiteral("Baum"));
        Udb::Obj b = f.item(o, QStringLiteral("Baum"));
        f.txn->commit();
        QCOMPARE(f.postings().value(f.key(QStringLiteral("baum"), o)), 2);
        // More entries of the erased object in the same unit: its text is still removed once.
        a.setString(AttrText, QStringLiteral("Baum Wald"));
        a.setString(AttrIdent, QStringLiteral("B1"));
        a.erase();
        f.txn->commit();
        const Postings p = f.postings();
        QCOMPARE(p.value(f.key(QStringLiteral("baum"), o)), 1);
        QCOMPARE(p.value(f.key(QStringLiteral("baum"), o, b)), 1);
        // The document entry and the entry of the surviving item. Anything more would be a trace
        // of wald or of the identifier, which were never committed on a living object.
        QCOMPARE(p.size(), 2);
    }

    // The indexed text has no change of its own here, so the engine must notice the new home by
    // itself, take the word from the first outline's document and add it to the second's.
    void movedItemTakesItsCountsAlong()
    {
        Fixture f;
        f.start();
        Udb::Obj o1 = f.outline();
        Udb::Obj o2 = f.outline();
        Udb::Obj i = f.item(o1, QStringLiteral("Wald"));
        f.txn->commit();
        // Only the home changes; the text stays.
        i.aggregateTo(o2);
        // The move has two halves: the aggregate's new parent and the attribute that the document
        // hook reads.
        i.setValue(AttrHome, oidCell(o2));
        f.txn->commit();
        const Postings p = f.postings();
        QCOMPARE(p.value(f.key(QStringLiteral("wald"), o2)), 1);
        QCOMPARE(p.value(f.key(QStringLiteral("wald"), o2, i)), 1);
        // One document entry and one item entry, both under the new outline; nothing remains under
        // the old one.
        QCOMPARE(p.size(), 2);
    }

    // Queries read the committed tables, not what the engine has gathered since. Both a full and a
    // prefix query are tried, because each must ignore the pending word.
    void uncommittedIndexChangesAreInvisible()
    {
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        Udb::Obj i = f.item(o, QStringLiteral("Leuchtturm"));
        // Indexed by hand, not through the repository's commit.
        f.engine->indexObject(i, false);
        QVERIFY(f.engine->find(QStringLiteral("leuchtturm"), false).isEmpty());
        QVERIFY(f.engine->find(QStringLiteral("leucht"), true).isEmpty());
        f.engine->commit(true);
        QCOMPARE(fmt(f.engine->find(QStringLiteral("leuchtturm"), false)),
                 QStringLiteral("%1:1[%2:1]").arg(o.getOid()).arg(i.getOid()));
        // The item was indexed by hand, so the repository is not committed; a commit would hand
        // the same item to the engine again.
        f.txn->rollback();
    }

    // Leaves out start() on purpose. An index that was never filled would look complete if it
    // began with whatever commit came next, so it ignores commits until a rebuild has covered the
    // existing objects.
    void emptySeparateIndexIgnoresCommits()
    {
        Fixture f;
        QVERIFY(f.engine->isSeparate());
        QVERIFY(f.engine->isEmpty());
        Udb::Obj o = f.outline();
        f.item(o, QStringLiteral("Katze"));
        f.txn->commit();
        QVERIFY(f.engine->isEmpty());
        QVERIFY(f.postings().isEmpty());
        // A rebuild fills it; later commits are followed.
        Fixture::rebuild(*f.engine, f.txn.get());
        QVERIFY(!f.engine->isEmpty());
        QCOMPARE(f.engine->find(QStringLiteral("katze"), false).size(), 1);
        f.item(o, QStringLiteral("Maus"));
        f.txn->commit();
        QCOMPARE(f.engine->find(QStringLiteral("maus"), false).size(), 1);
        // Clearing takes effect at once, without a commit: the checks below find postings and
        // dictionary already empty.
        f.engine->clear();
        QVERIFY(f.engine->isEmpty());
        QVERIFY(f.postings().isEmpty());
        QVERIFY(termNames(f.engine->getDictionary()).isEmpty());
    }

    // A trailing joker inverts the default instead of always meaning a prefix: "haus*" is a full
    // match when prefix is the default and a prefix match when it is not, while "!" asks for a
    // full match. Haus, Hausen and Häuser share one stem, so a full match still finds three texts.
    // The expected lists are sorted by character code: capitals before small letters, "Hau" before
    // "Häu".
    void query_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("prefixDefault");
        QTest::addColumn<QString>("expected"); // texts of the items found, sorted
        QTest::newRow("prefix") << "haus" << true << "Hausaufgabe,Hausboot,Hausen,Häuser,haus";
        QTest::newRow("full match by !") << "haus!" << true << "Hausen,Häuser,haus";
        QTest::newRow("joker turns prefix off") << "haus*" << true << "Hausen,Häuser,haus";
        QTest::newRow("full by default") << "haus" << false << "Hausen,Häuser,haus";
        QTest::newRow("joker turns prefix on") << "haus*" << false << "Hausaufgabe,Hausboot,Hausen,Häuser,haus";
        QTest::newRow("Haus finds Häuser") << "Haus" << false << "Hausen,Häuser,haus";
        QTest::newRow("umlaut query finds the plain word") << "häuser" << false << "Hausen,Häuser,haus";
        QTest::newRow("ß query") << "straße" << false << "Strasse,Straßen";
        QTest::newRow("ss query") << "strasse" << false << "Strasse,Straßen";
        QTest::newRow("stemmed query") << "hausaufgaben" << false << "Hausaufgabe";
        QTest::newRow("upper case") << "HAUSBOOT" << false << "Hausboot";
        QTest::newRow("unknown") << "schloss" << true << "";
        QTest::newRow("joker alone") << "*" << true << "";
    }
    // Each text becomes an item of one outline, so a query yields at most one document and the
    // interesting part is its item list. The OIDs are mapped back to texts to make the expectation
    // readable.
    void query()
    {
        QFETCH(QString, term);
        QFETCH(bool, prefixDefault);
        QFETCH(QString, expected);
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        QMap<quint64, QString> texts;
        for (const char* t : {"haus", "Hausen", "Hausaufgabe", "Hausboot", "Häuser", "Straßen", "Strasse"}) {
            Udb::Obj i = f.item(o, QString::fromUtf8(t));
            texts.insert(i.getOid(), QString::fromUtf8(t));
        }
        f.txn->commit();
        QStringList found;
        for (const IndexEngine::Hit& h :
             f.engine->search({term}, IndexEngine::DocAnd, IndexEngine::ItemAnd, IndexEngine::WithJoker, prefixDefault))
            for (const IndexEngine::ItemHit& i : h.d_items)
                found << texts.value(i.d_item);
        // Sorting makes the result independent of the OID order. Repeated items are kept, so an
        // item reported twice would fail the comparison.
        found.sort();
        QCOMPARE(found.join(QLatin1Char(',')), expected);
    }

    // Texts whose case folding is not a plain one-to-one step over ASCII: umlauts and sharp s, the
    // dotted capital I, digraphs with a title-case form, the Greek final sigma, and stop words
    // that must be recognised in capitals.
    void termsFollowTheTokenizer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii cases") << "HAUS Haus haus hAUS 42X abc123";
        QTest::newRow("umlauts and sharp s") << "ÄRZTE Ärzte Straße STRASSE GRÖSSE größe";
        QTest::newRow("dotted capital I") << "İstanbul İ i̇";
        QTest::newRow("title case digraphs") << "ǅemal ǄEMAL ǆemal";
        QTest::newRow("greek and cyrillic") << "ΟΔΟΣ Οδός МОСКВА Москва";
        QTest::newRow("stop words in capitals") << "DIE Die ÜBER Über und";
    }
    // The expectation is computed by running tokenizer, stopper and stemmer separately, in the
    // order the engine has to use: the stop word test sees the token, and stemming comes after it.
    void termsFollowTheTokenizer()
    {
        // The engine reads LetterOrNumberTok's runs itself; its terms must be the tokenizer's,
        // stop-filtered and stemmed, in a rebuild as in an edit.
        QFETCH(QString, text);
        LetterOrNumberTok tok;
        GermanStopper stopper;
        GermanStemmer stemmer;
        QSet<QString> expected;
        tok.setText(text);
        for (QString t = tok.nextToken(); !t.isEmpty(); t = tok.nextToken())
            if (!stopper.isStopWord(t)) expected.insert(stemmer.stem(t));
        // Both passes first index the item through the repository's commit. In one of them the
        // index is then cleared and filled again, so a difference between the two ways of indexing
        // shows up against the same expected set.
        for (bool rebuild : {true, false}) {
            Fixture f;
            f.start();
            Udb::Obj o = f.outline();
            f.item(o, text);
            f.txn->commit();
            if (rebuild) Fixture::rebuild(*f.engine, f.txn.get());
            const QStringList terms = termNames(f.engine->getDictionary()).values();
            QCOMPARE(QSet<QString>(terms.begin(), terms.end()), expected);
        }
    }

    // In UTF-8 the first characters are E4 B8 AD and E4 B9 8D. They share the byte E4, so code
    // that treated the bytes as Latin-1 and folded ä would damage both words. Each query must find
    // its own item and not the other.
    void otherScriptsKeepTheirTerms()
    {
        // The UTF-8 lead byte of U+4E2D is ä in Latin-1; the two words must not share a term.
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        Udb::Obj a = f.item(o, QStringLiteral("中文"));
        Udb::Obj b = f.item(o, QStringLiteral("乍文"));
        f.txn->commit();
        QCOMPARE(fmt(f.engine->find(QStringLiteral("中文"), false)),
                 QStringLiteral("%1:1[%2:1]").arg(o.getOid()).arg(a.getOid()));
        QCOMPARE(fmt(f.engine->find(QStringLiteral("乍文"), false)),
                 QStringLiteral("%1:1[%2:1]").arg(o.getOid()).arg(b.getOid()));
        const QStringList terms = termNames(f.engine->getDictionary()).values();
        QCOMPARE(QSet<QString>(terms.begin(), terms.end()),
                 QSet<QString>({QStringLiteral("中文"), QStringLiteral("乍文")}));
    }

    // The first row leaves the attribute out altogether; its number is a filler that the test does
    // not use. An older and a newer format are both reasons for a rebuild, since neither can be
    // read with the current rules.
    void formatVersion_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<quint32>("format");
        QTest::newRow("no format attribute") << false << 0u;
        QTest::newRow("first format") << true << 1u;
        QTest::newRow("unknown later format") << true << IndexEngine::CurrentFormat + 1;
    }
    // Builds a working index, changes its recorded format, and opens it again. Only the recorded
    // number differs, so needsRebuild() must be judging by the attribute and not by the contents.
    void formatVersion()
    {
        QFETCH(bool, present);
        QFETCH(quint32, format);
        Fixture f;
        // A new index is of the current format and needs nothing.
        QCOMPARE(f.engine->getRoot().getValue(IndexEngine::AttrFormat, true).getUInt32(), IndexEngine::CurrentFormat);
        QVERIFY(!f.engine->needsRebuild());
        f.start();
        f.item(f.outline(), QStringLiteral("Häuser"));
        f.txn->commit();
        QVERIFY(!f.engine->needsRebuild());

        // The same index as an older program left it.
        Udb::Obj root = f.engine->getRoot();
        if (present) {
            DataCell c;
            c.setUInt32(format);
            root.setValue(IndexEngine::AttrFormat, c);
        } else {
            root.clearValue(IndexEngine::AttrFormat);
        }
        // Commits through the index's own transaction, since the root object lives there and not
        // in the repository.
        f.itxn->commit();
        // A fresh engine reads the format from the file, as it would at the next start of a
        // program.
        f.openIndex(IndexEngine::indexPath(f.dir.filePath(QStringLiteral("repo.kwdb"))));
        QVERIFY(!f.engine->isEmpty());
        QVERIFY(f.engine->needsRebuild());

        // The rebuild has to write the current format as well as the postings, or the index would
        // ask for a rebuild forever.
        Fixture::rebuild(*f.engine, f.txn.get());
        QVERIFY(!f.engine->needsRebuild());
        QCOMPARE(f.engine->getRoot().getValue(IndexEngine::AttrFormat, true).getUInt32(), IndexEngine::CurrentFormat);
        QCOMPARE(f.engine->find(QStringLiteral("haus"), false).size(), 1);
        // An empty index is offered a rebuild by isEmpty, whatever its format.
        Udb::Obj(f.engine->getRoot()).clearValue(IndexEngine::AttrFormat);
        f.engine->clear();
        QVERIFY(f.engine->isEmpty());
        QVERIFY(!f.engine->needsRebuild());
    }

    // A failed index commit must not stop the repository's commit, but the gap has to be
    // remembered. The test follows the mark through its whole life: first known to the engine
    // while the file is locked, then stored with the next successful commit, read back after
    // reopening, and finally removed by a rebuild.
    void missedCommitNeedsRebuild()
    {
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        f.item(o, QStringLiteral("Katze"));
        f.txn->commit();
        QVERIFY(!f.engine->needsRebuild());
        const QString indexFile = IndexEngine::indexPath(f.dir.filePath(QStringLiteral("repo.kwdb")));
        // Declared outside the block because the check after the rebuild needs its OID again.
        Udb::Obj hund;
        {
            // A second connection reads the index file: the index cannot commit meanwhile.
            Udb::Database other;
            other.open(indexFile, true);
            // Held until the end of the block. It locks the index file only; the repository is a
            // different file and can commit as usual.
            const Udb::BtreeStore::ReadLock hold(other.getStore());
            hund = f.item(o, QStringLiteral("Hund"));
            // Qt Test fails a test whose announced message does not appear, so these two lines
            // also check that both warnings are given.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^IndexEngine: the index could not record"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Transaction: receiver failed on record"));
            f.txn->commit();
            QVERIFY(!f.txn->isDirty()); // the repository's commit went through
            // The file could not take the mark, so at this point the engine answers from what it
            // remembers itself.
            QVERIFY(f.engine->needsRebuild());
            QVERIFY(f.engine->find(QStringLiteral("hund"), false).isEmpty());
        }
        // The next commit is indexed and carries the mark into the file.
        f.item(o, QStringLiteral("Maus"));
        f.txn->commit();
        QCOMPARE(f.engine->find(QStringLiteral("maus"), false).size(), 1);
        QVERIFY(f.engine->find(QStringLiteral("hund"), false).isEmpty());
        // Reopening discards the engine and what it remembered; the mark found next was read from
        // the file.
        f.openIndex(indexFile);
        QVERIFY(f.engine->needsRebuild());
        QCOMPARE(f.engine->getRoot().getValue(IndexEngine::AttrMissed, true).getType(), DataCell::TypeTrue);

        Fixture::rebuild(*f.engine, f.txn.get());
        QVERIFY(!f.engine->needsRebuild());
        QCOMPARE(fmt(f.engine->find(QStringLiteral("hund"), false)),
                 QStringLiteral("%1:1[%2:1]").arg(o.getOid()).arg(hund.getOid()));
        f.openIndex(indexFile);
        QVERIFY(!f.engine->needsRebuild());
    }

    // The counterpart to the locked file above: the index can be written, so the stored mark is
    // checked straight after the failed commit, with no later commit in between.
    void missedCommitMarkedAtOnceWhenTheFileAllows()
    {
        // A failure that leaves the file writable (here: a tokenizer that throws) is recorded in
        // the same moment.
        struct Failing : LetterOrNumberTok
        {
            // LetterOrNumberTok's runs are normally read by the engine itself. This override is
            // reached only if the engine still asks a derived tokenizer through the virtual call,
            // and the test relies on that.
            QString nextToken() override { throw std::runtime_error("tokenizer failed"); }
        };
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        f.item(o, QStringLiteral("Katze"));
        f.txn->commit();
        auto* failing = new Failing;
        // The derived class does not inherit the constructor that takes a parent, so ownership is
        // passed to the engine afterwards.
        failing->setParent(f.engine.get());
        f.engine->setTokenizer(failing);
        f.item(o, QStringLiteral("Hund"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Transaction: receiver failed on record"));
        // Returns normally: the tokenizer's exception is caught on the way and reported as the
        // warning announced above.
        f.txn->commit();
        QVERIFY(f.engine->needsRebuild());
        QCOMPARE(f.engine->getRoot().getValue(IndexEngine::AttrMissed, true).getType(), DataCell::TypeTrue);
    }

    // Patterns the index cannot answer without reversed entries, or at all with two jokers. The
    // messages quote the pattern and are compared word for word.
    void jokerErrors_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("message");
        QTest::newRow("two jokers") << "a*b*c"
                                    << "IndexEngine::findWithJoker: only one joker supported: \"a*b*c\"";
        QTest::newRow("leading joker")
            << "*haus"
            << "IndexEngine::findWildcard: not using reverse index; only trailing wildcard supported: \"*haus\"";
        QTest::newRow("inner joker")
            << "ha*us"
            << "IndexEngine::findWildcard: not using reverse index; only trailing wildcard supported: \"ha*us\"";
    }
    // The text contains words the patterns could be taken to match, so an empty result means the
    // pattern was refused and not that nothing was there.
    void jokerErrors()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, message);
        Fixture f;
        f.start();
        f.item(f.outline(), QStringLiteral("Haus Hausboot"));
        f.txn->commit();
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
        QVERIFY(f.engine->findWithJoker(pattern, true, true).isEmpty());
    }

    // Reversed entries let a leading joker be answered as a prefix search over words spelled
    // backwards. "*haus" becomes a search from "suah", which Rathaus and Haus share.
    void reverseIndexAnswersLeadingJoker()
    {
        Fixture f;
        // Set before anything is indexed, because the reversed entries are written along with the
        // terms.
        f.engine->setReverse(true);
        f.start();
        Udb::Obj o = f.outline();
        Udb::Obj a = f.item(o, QStringLiteral("Rathaus"));
        Udb::Obj b = f.item(o, QStringLiteral("Haus"));
        Udb::Obj c = f.item(o, QStringLiteral("Hausboot"));
        f.txn->commit();
        auto items = [](const IndexEngine::Hits& hits) {
            QList<quint64> res;
            for (const IndexEngine::Hit& h : hits)
                for (const IndexEngine::ItemHit& i : h.d_items)
                    res << i.d_item;
            return res;
        };
        // Words ending in haus; reversed entries never answer a forward query.
        QCOMPARE(items(f.engine->findWithJoker(QStringLiteral("*haus"), true, false)),
                 QList<quint64>({a.getOid(), b.getOid()}));
        // With prefix as the default the joker turns it off, just as with a trailing joker, and
        // Haus is the one exact match left.
        QCOMPARE(items(f.engine->findWithJoker(QStringLiteral("*haus"), true, true)), QList<quint64>({b.getOid()}));
        // Both Rathaus and Haus have a reversed entry beginning with "s". Finding them here would
        // mean the forward search had strayed into those entries.
        QCOMPARE(items(f.engine->find(QStringLiteral("s"), true)), QList<quint64>());
        QCOMPARE(items(f.engine->find(QStringLiteral("haus"), true)), QList<quint64>({b.getOid(), c.getOid()}));
    }

    // Puts the document's count at the largest qint32 by hand and then adds one more occurrence.
    // The document entry has to stay at that limit instead of wrapping to a negative number, while
    // the item entry goes on normally from 1 to 2.
    void frequencyStaysInRange()
    {
        Fixture f;
        f.start();
        Udb::Obj o = f.outline();
        Udb::Obj i = f.item(o, QStringLiteral("Sturm"));
        f.txn->commit();
        const QMap<quint32, QString> names = termNames(f.engine->getDictionary());
        const quint32 term = names.key(QStringLiteral("sturm"));
        // Term and document without an item: the key of the document entry, encoded the way dump()
        // decodes it.
        QByteArray key = Stream::encodeVarUInt32(term) + Stream::encodeVarUInt64(o.getOid());
        f.engine->getPostings()->setValue(key, Stream::encodeVarUInt32(INT_MAX));
        f.engine->getPostings()->commit();
        QTest::ignoreMessage(QtDebugMsg, "IndexEngine::index: frequency out of qint32 range");
        // Adds a single term directly, past tokenizer and attributes, so exactly one occurrence
        // meets the full counter.
        f.engine->index(QStringLiteral("sturm"), i, false);
        f.engine->commit(true);
        const Postings p = f.postings();
        QCOMPARE(p.value(f.key(QStringLiteral("sturm"), o)), INT_MAX);
        QCOMPARE(p.value(f.key(QStringLiteral("sturm"), o, i)), 2);
        // value(0) yields a default hit if nothing is found, so a missing result fails the
        // comparison and does not crash the test.
        QCOMPARE(f.engine->find(QStringLiteral("sturm"), false).value(0).d_total, INT_MAX);
    }

    // An engine without a tokenizer reports the fact and indexes nothing, not even a dictionary
    // entry, and commits and queries on it still work.
    void processWithoutTokenizer()
    {
        Fixture f;
        f.start();
        f.engine->setTokenizer(nullptr);
        Udb::Obj o = f.outline();
        Udb::Obj i = f.item(o, QStringLiteral("Katze"));
        QTest::ignoreMessage(QtDebugMsg, "IndexEngine::process: no Tokenizer set");
        DataCell v;
        v.setString(QStringLiteral("Katze"));
        f.engine->process(v, i, false);
        f.engine->commit(true);
        QVERIFY(f.postings().isEmpty());
        QVERIFY(termNames(f.engine->getDictionary()).isEmpty());
        QVERIFY(f.engine->find(QStringLiteral("katze"), false).isEmpty());
        // Drops the item uncommitted, since a commit would send it through the same engine, which
        // still has no tokenizer.
        f.txn->rollback();
    }

    // Totals add up over the terms and are not reduced when items drop out. For apfel and birne in
    // o1 that is 2 + 1 = 3, while the item AND keeps a with 1 + 1 = 2 and drops b, which lacks
    // birne.
    void search_data()
    {
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<bool>("docAnd");
        QTest::addColumn<bool>("itemAnd");
        QTest::addColumn<QString>("expected"); // "doc:total[item:count,...]" with o1/o2/a/b/c for the OIDs
        // o1: a "Apfel Birne", b "Apfel"; o2: c "Birne Birne", o2 itself "Kirsche"
        QTest::newRow("one term") << QStringList{"apfel"} << true << true << "o1:2[a:1,b:1]";
        QTest::newRow("doc and, item and") << QStringList{"apfel", "birne"} << true << true << "o1:3[a:2]";
        QTest::newRow("doc and, item or") << QStringList{"apfel", "birne"} << true << false << "o1:3[a:2,b:1]";
        // The item AND applies among the terms that occur in the document. In o2 only birne
        // occurs, so c stays although it has no apfel.
        QTest::newRow("doc or, item and") << QStringList{"apfel", "birne"} << false << true << "o1:3[a:2] o2:2[c:2]";
        QTest::newRow("doc or, item or") << QStringList{"apfel", "birne"} << false << false
                                         << "o1:3[a:2,b:1] o2:2[c:2]";
        // The document holds both words, birne twice in c and kirsche in its own text, hence 2 + 1
        // = 3. No item has both, and the document is still reported, with an empty list.
        QTest::newRow("document kept without common item")
            << QStringList{"birne", "kirsche"} << true << true << "o2:3[]";
        QTest::newRow("and with unknown term") << QStringList{"apfel", "pflaume"} << true << true << "";
        QTest::newRow("or with unknown term") << QStringList{"pflaume", "kirsche"} << false << true << "o2:1[]";
        QTest::newRow("no terms") << QStringList{} << true << true << "";
    }
    // The OIDs are known only at run time, so the expected string is written with names that are
    // replaced before comparing. Item names are matched together with their colon.
    void search()
    {
        QFETCH(QStringList, terms);
        QFETCH(bool, docAnd);
        QFETCH(bool, itemAnd);
        QFETCH(QString, expected);
        Fixture f;
        f.start();
        Udb::Obj o1 = f.outline();
        Udb::Obj o2 = f.outline(QStringLiteral("Kirsche"));
        Udb::Obj a = f.item(o1, QStringLiteral("Apfel Birne"));
        Udb::Obj b = f.item(o1, QStringLiteral("Apfel"));
        Udb::Obj c = f.item(o2, QStringLiteral("Birne Birne"));
        f.txn->commit();
        QString exp = expected;
        exp.replace(QStringLiteral("o1"), QString::number(o1.getOid()))
            .replace(QStringLiteral("o2"), QString::number(o2.getOid()))
            .replace(QStringLiteral("a:"), QString::number(a.getOid()) + QLatin1Char(':'))
            .replace(QStringLiteral("b:"), QString::number(b.getOid()) + QLatin1Char(':'))
            .replace(QStringLiteral("c:"), QString::number(c.getOid()) + QLatin1Char(':'));
        QCOMPARE(fmt(f.engine->search(terms, docAnd, itemAnd, IndexEngine::WithJoker, IndexEngine::FullMatch)), exp);
    }

    // Compares the combined search with the slow way of asking for each term alone and
    // intersecting the full results. The generator has a fixed seed, so a failure can be repeated.
    void andSearchEqualsPlainIntersection()
    {
        // Enough documents with skewed word frequencies that an AND search skips and seeks.
        Fixture f;
        f.start();
        QRandomGenerator rnd(7);
        const QStringList words = {"Wasser", "Feuer",  "Erde", "Luft", "Stein", "Holz",
                                   "Eisen",  "Kupfer", "Sand", "Glas", "Lehm",  "Kalk"};
        for (int o = 0; o < 150; ++o) {
            Udb::Obj outline = f.outline(rnd.bounded(4) ? QString() : words[rnd.bounded(words.size())]);
            // The upper bound is exclusive, so an outline has one to four items. The other
            // two-argument calls of bounded() work the same way.
            const int n = rnd.bounded(1, 5);
            for (int i = 0; i < n; ++i) {
                QStringList t;
                // Each word takes the smaller of two draws. Of twelve words the first then has a
                // chance of 23 in 144 and the last of 1 in 144, which gives the search both long
                // and short posting lists to combine.
                for (int k = rnd.bounded(1, 5); k > 0; --k)
                    t << words[qMin(rnd.bounded(words.size()), rnd.bounded(words.size()))]; // low indices common
                f.item(outline, t.join(QLatin1Char(' ')));
            }
        }
        f.txn->commit();
        int nonEmpty = 0;
        for (int q = 0; q < 200; ++q) {
            QStringList terms;
            for (int k = rnd.bounded(2, 4); k > 0; --k) {
                QString w = words[rnd.bounded(words.size())].toLower();
                // About one term in four becomes a two-letter prefix such as "wa*"; since full
                // match is the default in both calls below, the joker turns prefix matching on.
                if (rnd.bounded(4) == 0) w = w.left(2) + QLatin1Char('*');
                terms << w;
            }
            for (bool itemAnd : {true, false}) {
                // Starts from the first term's hits and narrows them term by term, with the same
                // item mode the search is given.
                IndexEngine::Hits expected = f.engine->findWithJoker(terms[0], itemAnd, false);
                for (int k = 1; k < terms.size(); ++k)
                    expected =
                        IndexEngine::intersect(expected, f.engine->findWithJoker(terms[k], itemAnd, false), itemAnd);
                const IndexEngine::Hits got = f.engine->search(terms, IndexEngine::DocAnd, itemAnd,
                                                               IndexEngine::WithJoker, IndexEngine::FullMatch);
                QCOMPARE(fmt(got), fmt(expected));
                nonEmpty += !got.isEmpty();
            }
        }
        // Guards against a test that compares empty strings with each other: of the 400 searches
        // more than 100 must have found something.
        QVERIFY(nonEmpty > 100);
    }

    // Three documents with three items each, so there is a neighbour on either side. Growing the
    // middle list is the risky case: written in place, the new element would land on the first
    // item of the next document.
    void hitItemListsAreIndependent()
    {
        // The item lists of one result share storage: changing, growing or dropping one must
        // leave every other list (and a copy of the result) as it was, also after the engine is
        // gone.
        Fixture f;
        f.start();
        QList<Udb::Obj> outlines;
        for (int o = 0; o < 3; ++o) {
            outlines << f.outline();
            for (int i = 0; i < 3; ++i)
                f.item(outlines.last(), QStringLiteral("Baum Wald"));
        }
        f.txn->commit();
        IndexEngine::Hits hits = f.engine->find(QStringLiteral("baum"), false);
        QCOMPARE(hits.size(), 3);
        const QString before = fmt(hits);
        const IndexEngine::Hits copy = hits;
        // From here on the hits may not depend on anything the engine owned.
        f.engine.reset();
        hits[0].d_items[1].d_count = 99;
        hits[1].d_items.append(IndexEngine::ItemHit{7, 7});
        hits[2].d_items.removeFirst();
        hits[2].d_items.prepend(IndexEngine::ItemHit{1, 1});
        QCOMPARE(fmt(copy), before);
        IndexEngine::Hits expected = copy;
        // Builds this list anew from its elements, so the expected value does not rest on the
        // storage that is being tested.
        expected[0].d_items = QList<IndexEngine::ItemHit>(copy[0].d_items.begin(), copy[0].d_items.end());
        expected[0].d_items[1].d_count = 99;
        QCOMPARE(fmt({hits[0]}), fmt({expected[0]}));
        QCOMPARE(hits[1].d_items.size(), 4);
        QCOMPARE(hits[1].d_items.first().d_item, copy[1].d_items.first().d_item);
        QCOMPARE(hits[1].d_items.last().d_item, quint64(7));
        // Three items, one removed and one put in front: the size is as before, but the first item
        // is the new one and the second is still the copy's second.
        QCOMPARE(hits[2].d_items.size(), 3);
        QCOMPARE(hits[2].d_items.first().d_item, quint64(1));
        QCOMPARE(hits[2].d_items[1].d_item, copy[2].d_items[1].d_item);
        // The last holder of the storage may grow it in place without touching freed ranges.
        IndexEngine::Hits only = copy;
        hits = IndexEngine::Hits();
        IndexEngine::Hit last = only.takeLast();
        only = IndexEngine::Hits();
        for (int k = 0; k < 20; ++k)
            last.d_items.append(IndexEngine::ItemHit{quint64(100 + k), k});
        QCOMPARE(last.d_items.size(), 23);
        QCOMPARE(last.d_items[3].d_item, quint64(100));
        // 3 + 20 = 23 items are separated by 22 commas.
        QCOMPARE(fmt({last}).count(QLatin1Char(',')), 22);
    }

    // Several fixed seeds, each a row of its own, so that a failure names the repository that
    // caused it.
    void andSearchMatchesTheTexts_data()
    {
        QTest::addColumn<int>("seed");
        for (int seed : {1, 2, 3, 17, 4711, 65537})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    // Needs no second answer from the engine, unlike andSearchEqualsPlainIntersection(), so it
    // would also notice a mistake that the single queries and the search have in common.
    void andSearchMatchesTheTexts()
    {
        // search() with AND of documents against counts taken straight from the texts: outlines
        // of few and of many items, words of very different frequency (so that walks step over
        // documents and seek past long runs), documents and items on both sides of OID 16384
        // (where key order and numeric order part), repeated words, words of several terms.
        QFETCH(int, seed);
        Fixture f;
        f.start();
        QRandomGenerator rnd{quint32(seed)};
        // One store transaction spares a file sync for every new object's OID.
        Udb::StoreTxn load(f.repo.getStore());
        const QStringList words = {"Wasser", "Feuer", "Erde", "Luft", "Stein", "Holz", "Eisen", "Kupfer",
                                   "Sand",   "Glas",  "Lehm", "Kalk", "Ton",   "Salz", "Zinn",  "Blei"};
        for (int o = 0; o < 70; ++o) {
            // Halfway through, OIDs are used up to just short of 16384. The outlines and items
            // created next then run across that number, and one outline may even have items on
            // both sides.
            if (o == 35)
                while (f.repo.getNextOid(true) < 16370) {}
            Udb::Obj outline = f.outline(rnd.bounded(3) ? QString() : words[rnd.bounded(words.size())]);
            // About one outline in four gets 10 to 29 items, the others up to three. The long ones
            // make runs of item entries worth seeking past.
            for (int i = rnd.bounded(4) == 0 ? rnd.bounded(10, 30) : rnd.bounded(0, 4); i > 0; --i) {
                QStringList t;
                // The smallest of three draws out of sixteen: the first word comes up with a
                // chance of 721 in 4096, the last with 1 in 4096.
                for (int k = rnd.bounded(1, 6); k > 0; --k)
                    t << words[qMin(qMin(rnd.bounded(words.size()), rnd.bounded(words.size())),
                                    rnd.bounded(words.size()))];
                f.item(outline, t.join(QLatin1Char(' ')));
            }
        }
        f.txn->commit();
        // Ends the enclosing store transaction, after the repository's own commit has put its
        // objects into it.
        load.commit();
        QVERIFY(f.repo.getNextOid(false) > 16384);

        // Per stem: document -> (total, item -> count), straight from the texts.
        typedef QMap<quint64, QPair<qint64, QMap<quint64, qint64>>> Counts;
        QMap<QString, Counts> byStem;
        LetterOrNumberTok tok;
        GermanStemmer stemmer;
        Udb::Extent ext(f.txn.get());
        for (bool ok = ext.first(); ok; ok = ext.next()) {
            const Udb::Obj o = ext.getObj();
            // Repeats the rule of documentOfItem() by hand, so that the expectation does not go
            // through the hook.
            const quint64 doc = o.getType() == TypeItem ? o.getValue(AttrHome).getOid() : o.getOid();
            tok.setText(o.getString(AttrText));
            for (QString t = tok.nextToken(); !t.isEmpty(); t = tok.nextToken()) {
                // No stop words are filtered here, in contrast to findMatchesCountsOverTheTexts().
                // The word list must therefore stay free of them, or the expected counts would be
                // higher than the indexed ones.
                Counts& c = byStem[stemmer.stem(t)];
                c[doc].first++;
                // A word in an outline's own text counts for the document's total and for no item.
                if (doc != o.getOid()) c[doc].second[o.getOid()]++;
            }
        }
        // A word's counts: its stem's, or with a trailing joker (a prefix here) every stem's that
        // begins with it, summed.
        auto countsOf = [&](const QString& word) {
            const bool prefix = word.endsWith(QLatin1Char('*'));
            const QString stem = stemmer.stem(prefix ? word.chopped(1) : word);
            Counts sum;
            for (auto it = byStem.constBegin(); it != byStem.constEnd(); ++it) {
                // Skips the stems that do not fit: for "w*" those not beginning with "w", for a
                // whole word those not equal to its stem.
                if (prefix ? !it.key().startsWith(stem) : it.key() != stem) continue;
                for (auto d = it->constBegin(); d != it->constEnd(); ++d) {
                    sum[d.key()].first += d->first;
                    for (auto i = d->second.constBegin(); i != d->second.constEnd(); ++i)
                        sum[d.key()].second[i.key()] += i.value();
                }
            }
            return sum;
        };
        int nonEmpty = 0, seeking = 0;
        for (int q = 0; q < 150; ++q) {
            QStringList terms;
            for (int k = rnd.bounded(2, 5); k > 0; --k) {
                QString w = words[rnd.bounded(words.size())].toLower();
                if (rnd.bounded(8) == 0) w = w.left(1) + QLatin1Char('*');
                // Sometimes a term is asked for twice. It then counts as two terms, so its
                // occurrences enter the total and the item counts twice, and the expectation below
                // does the same.
                if (!terms.isEmpty() && rnd.bounded(10) == 0) w = terms.first();
                terms << w;
            }
            QList<Counts> each;
            for (const QString& t : terms)
                each << countsOf(t);
            for (bool itemAnd : {true, false}) {
                QStringList exp;
                // With AND of documents a match must contain the first term, so that term's
                // documents are enough as candidates. The map yields them in numeric order, the
                // order the search has to deliver.
                for (auto d = each[0].constBegin(); d != each[0].constEnd(); ++d) {
                    qint64 total = 0;
                    bool inAll = true;
                    QMap<quint64, QPair<int, qint64>> items; // item -> (words found in, count)
                    for (const Counts& c : each) {
                        const auto it = c.constFind(d.key());
                        if (it == c.constEnd()) {
                            inAll = false;
                            break;
                        }
                        total += it->first;
                        for (auto i = it->second.constBegin(); i != it->second.constEnd(); ++i) {
                            items[i.key()].first++;
                            items[i.key()].second += i.value();
                        }
                    }
                    if (!inAll) continue;
                    QStringList list;
                    // With the item AND an item stays if it was found for as many terms as were
                    // asked; otherwise one term is enough.
                    for (auto i = items.constBegin(); i != items.constEnd(); ++i)
                        if (!itemAnd || i->first == each.size())
                            list << QStringLiteral("%1:%2").arg(i.key()).arg(i->second);
                    exp << QStringLiteral("%1:%2[%3]").arg(d.key()).arg(total).arg(list.join(QLatin1Char(',')));
                }
                const IndexEngine::Hits got = f.engine->search(terms, IndexEngine::DocAnd, itemAnd,
                                                               IndexEngine::WithJoker, IndexEngine::FullMatch);
                QCOMPARE(fmt(got), exp.join(QLatin1Char(' ')));
                nonEmpty += !got.isEmpty();
            }
            // Counts the queries whose first term is in more than 20 documents and whose last is
            // in fewer than 8, where stepping through the long list entry by entry would be
            // wasteful.
            seeking += each[0].size() > 20 && each.last().size() < 8;
        }
        QVERIFY(nonEmpty > 60);
        // If the random texts ever stopped producing such uneven queries, the seeking would go
        // untested; this makes that visible.
        QVERIFY(seeking > 3);
    }

    // Covers single queries, prefix and full, as the test above covers combined ones. The words
    // are close relatives, such as Haus, Hausen and Hausboot, so a prefix has several stems to sum
    // up.
    void findMatchesCountsOverTheTexts()
    {
        // find() against counts taken straight from the texts, with documents and items of OIDs
        // on both sides of 16384, where key order and numeric order part.
        Fixture f;
        f.start();
        QRandomGenerator rnd(99);
        const QStringList words = {"Haus", "Hausen", "Hausboot", "Häuser", "Hund", "Hunde",
                                   "Hase", "Hasen",  "Hand",     "Hände",  "und",  "x"};
        QList<Udb::Obj> outlines;
        for (int o = 0; o < 40; ++o) {
            if (o == 20) {
                // Used up without objects; one store transaction spares a file sync per OID.
                Udb::StoreTxn st(f.repo.getStore());
                // Goes beyond 16384 in one jump: the first 20 outlines and their items lie below,
                // the rest above.
                while (f.repo.getNextOid(true) < 16390) {}
                st.commit();
            }
            Udb::Obj outline = f.outline(rnd.bounded(3) ? QString() : words[rnd.bounded(words.size())]);
            for (int i = rnd.bounded(0, 4); i > 0; --i) {
                QStringList t;
                for (int k = rnd.bounded(1, 6); k > 0; --k)
                    t << words[rnd.bounded(words.size())];
                f.item(outline, t.join(QLatin1Char(' ')));
            }
        }
        f.txn->commit();
        QVERIFY(f.repo.getNextOid(false) > 16384);

        LetterOrNumberTok tok;
        GermanStemmer stemmer;
        GermanStopper stopper;
        for (const QString& query : {"ha", "haus", "häus", "hund", "h", "x", "und", "hase"}) {
            for (bool prefix : {true, false}) {
                QMap<quint64, QPair<int, QMap<quint64, int>>> expected; // doc -> total, item -> count
                Udb::Extent ext(f.txn.get());
                for (bool ok = ext.first(); ok; ok = ext.next()) {
                    const Udb::Obj o = ext.getObj();
                    const quint64 doc = o.getType() == TypeItem ? o.getValue(AttrHome).getOid() : o.getOid();
                    tok.setText(o.getString(AttrText));
                    for (QString t = tok.nextToken(); !t.isEmpty(); t = tok.nextToken()) {
                        // The list contains "und", which the index leaves out. The query "und" has
                        // to come back empty for the same reason.
                        if (stopper.isStopWord(t)) continue;
                        const QString stem = stemmer.stem(t);
                        const QString q = stemmer.stem(query);
                        // The query is stemmed like the text, so "häus" and "haus" are compared in
                        // the same form. In prefix mode each fitting stem adds to the same
                        // document.
                        if (prefix ? !stem.startsWith(q) : stem != q) continue;
                        expected[doc].first++;
                        if (doc != o.getOid()) expected[doc].second[o.getOid()]++;
                    }
                }
                QStringList exp;
                for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
                    QStringList items;
                    for (auto i = it->second.constBegin(); i != it->second.constEnd(); ++i)
                        items << QStringLiteral("%1:%2").arg(i.key()).arg(i.value());
                    exp << QStringLiteral("%1:%2[%3]").arg(it.key()).arg(it->first).arg(items.join(QLatin1Char(',')));
                }
                QCOMPARE(fmt(f.engine->find(query, prefix)), exp.join(QLatin1Char(' ')));
            }
        }
    }

    // Checks the list operations alone, without an index, on hits in ascending order of documents
    // and items.
    void combineHitLists()
    {
        auto hit = [](quint64 doc, int total, QList<QPair<quint64, int>> items) {
            IndexEngine::Hit h;
            h.d_doc = doc;
            h.d_total = total;
            for (auto& i : items)
                h.d_items.append(IndexEngine::ItemHit{i.first, i.second});
            return h;
        };
        const IndexEngine::Hits a = {hit(3, 5, {{10, 2}, {12, 3}}), hit(200, 1, {{300, 1}}), hit(20000, INT_MAX, {})};
        const IndexEngine::Hits b = {hit(1, 1, {{2, 1}}), hit(3, 4, {{12, 1}, {13, 3}}), hit(20000, 7, {})};
        // Document 3 is in both lists: 5 + 4 = 9, and its common item 12 has 3 + 1 = 4. In
        // document 20000 the sum would exceed the range of int and stays at 2147483647.
        QCOMPARE(fmt(IndexEngine::intersect(a, b, true)), QStringLiteral("3:9[12:4] 20000:2147483647[]"));
        QCOMPARE(fmt(IndexEngine::intersect(a, b, false)), QStringLiteral("3:9[10:2,12:4,13:3] 20000:2147483647[]"));
        // Item AND in a union cuts the lists of a document found on both sides, here 3, down to
        // the common items. Documents 1 and 200 come from one side and keep theirs.
        QCOMPARE(fmt(IndexEngine::unite(a, b, true)),
                 QStringLiteral("1:1[2:1] 3:9[12:4] 200:1[300:1] 20000:2147483647[]"));
        QCOMPARE(fmt(IndexEngine::unite(a, b, false)),
                 QStringLiteral("1:1[2:1] 3:9[10:2,12:4,13:3] 200:1[300:1] 20000:2147483647[]"));
    }

    // The word is handed to index() directly and the objects are merely addressed by OID; the test
    // creates none of them and no text is read.
    void documentOrderIsNumeric()
    {
        // As keys, OIDs of 16384 and above sort before smaller ones of fewer bytes; results do not.
        Fixture f;
        f.start();
        const QList<quint64> oids = {20000, 5, 300, 16384, 127};
        for (quint64 oid : oids)
            f.engine->index(QStringLiteral("eiche"), f.txn->getObject(quint32(oid)), false);
        f.engine->commit(true);
        QList<quint64> docs;
        for (const IndexEngine::Hit& h : f.engine->find(QStringLiteral("eiche"), false))
            docs << h.d_doc;
        // Sorted by value, although 16384 and 20000 come earlier in the table than 300.
        QCOMPARE(docs, QList<quint64>({5, 127, 300, 16384, 20000}));
    }

    // Leaves out start(), so the still empty index ignores the large first commit and the rebuild
    // does all of that work in one go. Each call of the generator is part of the input: adding,
    // removing or moving one changes the texts and with them the expected hash.
    void indexFileBytes()
    {
        // The bytes of an index file for a fixed input: a rebuild, then edits followed by the
        // engine. Any change in what is written, or in which order, changes them.
        Fixture f;
        QRandomGenerator rnd(1234);
        const QStringList words = {"Katze",   "Katzen", "Hund", "Häuser", "Haus",   "Straße",
                                   "größer",  "und",    "die",  "Brücke", "Wasser", "Feuer",
                                   "Lichter", "laufen", "中文", "москва", "42x",    "Zeitungen"};
        auto text = [&] {
            QStringList t;
            // One to eleven words, about a third of them with a number from 0 to 399 attached,
            // which makes for many different terms.
            for (int n = rnd.bounded(1, 12); n > 0; --n) {
                QString w = words[rnd.bounded(words.size())];
                if (rnd.bounded(3) == 0) w += QString::number(rnd.bounded(400));
                t << w;
            }
            return t.join(QLatin1Char(' '));
        };
        {
            // OIDs on both sides of 16384, where key order and numeric order part.
            Udb::StoreTxn st(f.repo.getStore());
            QList<Udb::Obj> items;
            // 60 outlines with 40 items each, 2460 objects, enough for tables of many pages.
            for (int o = 0; o < 60; ++o) {
                if (o == 30)
                    while (f.repo.getNextOid(true) < 16390) {}
                Udb::Obj outline = f.outline(text());
                for (int i = 0; i < 40; ++i)
                    items << f.item(outline, text());
            }
            f.txn->commit();
            st.commit();
        }
        Fixture::rebuild(*f.engine, f.txn.get());
        Udb::Extent ext(f.txn.get());
        QList<Udb::Obj> all;
        for (bool ok = ext.first(); ok; ok = ext.next())
            all << ext.getObj();
        // Twenty small commits on top of the rebuilt index. The rounds 4, 9, 14 and 19 also erase
        // an object, which is taken out of the list so that later rounds do not pick it.
        for (int k = 0; k < 20; ++k) {
            all[rnd.bounded(all.size())].setString(AttrText, text());
            if (k % 5 == 4) all.takeAt(rnd.bounded(all.size())).erase();
            f.txn->commit();
        }
        const QString path = IndexEngine::indexPath(f.dir.filePath(QStringLiteral("repo.kwdb")));
        // Engine, transaction and database are closed in this order before the file is read, so
        // that the bytes are those of a finished file.
        f.engine.reset();
        f.itxn.reset();
        f.idx.close();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() > 40000);
        // A hash tells that the bytes differ but not where. After an intended change of format or
        // input, the new value has to be entered here.
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                 QByteArray("05976b2323ef674004ce8f1ecb5d190d346af82b8df94411d3fd5c8a3d2472a7"));
    }

    // Rebuilds the same repository twice, first with the default bound and then with a very small
    // one, and compares the postings by stem.
    void boundedRebuildEqualsOneInMemory()
    {
        // A rebuild that writes parts of itself gives the index of one that keeps everything,
        // and the file says it is incomplete until the final commit.
        Fixture f;
        QRandomGenerator rnd(5);
        const QStringList words = {"Katze", "Hund", "Häuser", "Haus", "Wasser", "Feuer", "Erde", "und"};
        for (int o = 0; o < 10; ++o) {
            Udb::Obj outline = f.outline(words[rnd.bounded(words.size())]);
            for (int i = 0; i < 20; ++i) {
                QStringList t;
                for (int k = rnd.bounded(1, 8); k > 0; --k)
                    t << words[rnd.bounded(words.size())] + QString::number(rnd.bounded(30));
                f.item(outline, t.join(QLatin1Char(' ')));
            }
        }
        f.txn->commit();
        Fixture::rebuild(*f.engine, f.txn.get());
        const Postings whole = dump(*f.engine);
        // Makes sure the index is far larger than the bound of 40 set next, so that the second
        // rebuild has to write in parts.
        QVERIFY(whole.size() > 500);

        f.engine->setRebuildBound(40);
        f.engine->clear();
        // Written out instead of calling Fixture::rebuild(), because the test has to look at the
        // stored root in the middle of the walk.
        Udb::Extent ext(f.txn.get());
        int n = 0;
        bool markedOnTheWay = false;
        for (bool ok = ext.first(); ok; ok = ext.next()) {
            f.engine->indexObject(ext.getObj(), false);
            // At the hundredth of 210 objects a part must already be in the file, together with
            // the mark that says it is incomplete.
            if (++n == 100)
                markedOnTheWay =
                    f.engine->getRoot().getValue(IndexEngine::AttrMissed, true).getType() == DataCell::TypeTrue;
        }
        f.engine->commit(true);
        QVERIFY(markedOnTheWay);
        // The final commit has to take the mark away again, or a good index would ask to be
        // rebuilt.
        QVERIFY(!f.engine->needsRebuild());
        QCOMPARE(dump(*f.engine), whole);
        // Later commits are followed as after any rebuild.
        f.item(f.outline(), QStringLiteral("Leuchtturm Katze0"));
        f.txn->commit();
        QCOMPARE(f.engine->find(QStringLiteral("leuchtturm"), false).size(), 1);
    }

    // Applies a long random series of changes, committing now and then, and four times compares
    // the index that followed them with one built from scratch. Errors that creep in slowly, such
    // as a count not taken back after an edit, show up as a difference.
    void incrementalEqualsRebuild()
    {
        Fixture f;
        f.start();
        QRandomGenerator rnd(20261220);
        const QStringList words = {"Katze",  "Katzen", "Hund",  "Hunde",   "Maus", "Haus",   "Häuser", "hausen",
                                   "Garten", "Gärten", "und",   "die",     "für",  "Straße", "Baum",   "Bäume",
                                   "laufen", "lief",   "Licht", "Lichter", "x",    "42",     "abc123", "it's",
                                   "Wasser", "Feuer",  "Erde",  "Luft",    "über", "Brücke"};
        auto text = [&] {
            QStringList t;
            // Zero to six words, so objects with no text and edits that empty a text occur too.
            const int n = rnd.bounded(0, 7);
            for (int i = 0; i < n; ++i)
                t << words[rnd.bounded(words.size())];
            return t.join(QLatin1Char(' '));
        };
        QList<Udb::Obj> outlines;
        QList<Udb::Obj> items;
        for (int i = 0; i < 3; ++i)
            outlines << f.outline(text());
        f.txn->commit();

        QTemporaryDir dir;
        int checks = 0;
        for (int step = 0; step < 400; ++step) {
            // Out of 100: 35 create an item, 35 edit one, 12 erase, 8 move, 5 edit an outline, 2
            // replace an outline and 3 roll back. Without items a new one is made, since the next
            // branches need one to pick.
            const int op = rnd.bounded(100);
            if (op < 35 || items.isEmpty()) {
                items << f.item(outlines[rnd.bounded(outlines.size())], text());
            } else if (op < 70) {
                Udb::Obj i = items[rnd.bounded(items.size())];
                // One edit in four goes to the second indexed attribute, so words of an object can
                // come from two places and be changed separately.
                i.setString(rnd.bounded(4) ? AttrText : AttrIdent, text());
            } else if (op < 82) {
                items.takeAt(rnd.bounded(items.size())).erase();
            } else if (op < 90) {
                Udb::Obj i = items[rnd.bounded(items.size())];
                Udb::Obj o = outlines[rnd.bounded(outlines.size())];
                i.aggregateTo(o);
                i.setValue(AttrHome, oidCell(o));
            } else if (op < 95) {
                outlines[rnd.bounded(outlines.size())].setString(AttrText, text());
            } else if (op < 97 && outlines.size() > 1) {
                Udb::Obj o = outlines.takeAt(rnd.bounded(outlines.size()));
                // The items go with their outline, so their handles are dropped first, while
                // getParent() can still be asked. Counting down keeps the remaining indexes valid
                // as elements are removed.
                for (int k = items.size() - 1; k >= 0; --k)
                    if (items[k].getParent() == o) items.removeAt(k);
                o.erase();
                // Keeps three outlines available for the following steps.
                outlines << f.outline(text());
            } else {
                // Back to the last commit: objects created since are gone, erased ones are back.
                f.txn->rollback();
                // The old handles may name objects that the rollback has undone, and miss others
                // that it brought back, so both lists are read again from the repository.
                items.clear();
                outlines.clear();
                Udb::Extent ext(f.txn.get());
                for (bool ok = ext.first(); ok; ok = ext.next()) {
                    if (ext.getObj().getType() == TypeItem) items << ext.getObj();
                    if (ext.getObj().getType() == TypeOutline) outlines << ext.getObj();
                }
                while (outlines.size() < 3)
                    outlines << f.outline(text());
            }
            // Commits after about a third of the steps. In between, several changes gather in one
            // unit, including several to the same object.
            if (rnd.bounded(3) == 0 || step == 399) f.txn->commit();
            if (step % 100 == 99) {
                // Both indexes must describe the same state, so pending changes are committed
                // before the comparison, at steps 99, 199, 299 and 399.
                f.txn->commit();
                Udb::Database db;
                db.open(dir.filePath(QStringLiteral("rebuild%1.index").arg(step)));
                Udb::Transaction t(&db);
                // No repository transaction is given, so this engine follows no commits; its
                // contents come from the rebuild below alone.
                IndexEngine e(IndexEngine::getOrCreateRoot(&t), nullptr);
                configure(e);
                Fixture::rebuild(e, f.txn.get());
                QMap<quint32, QString> incTerms, newTerms;
                const Postings inc = dump(*f.engine, &incTerms);
                const Postings fresh = dump(e, &newTerms);
                QVERIFY(!fresh.isEmpty());
                QCOMPARE(inc, fresh);
                // Same terms with postings; the incremental dictionary also keeps terms that
                // lost all their occurrences.
                QSet<QString> used;
                // The stem is the part of the key before the first blank.
                for (const QString& k : inc.keys())
                    used.insert(k.section(QLatin1Char(' '), 0, 0));
                const QStringList freshTerms = newTerms.values();
                // A rebuilt dictionary starts empty and so holds exactly the stems in use.
                QCOMPARE(used, QSet<QString>(freshTerms.begin(), freshTerms.end()));
                for (const QString& t : newTerms)
                    QVERIFY(incTerms.values().contains(t));
                ++checks;
            }
        }
        // Confirms that the comparison ran at each of its four points.
        QCOMPARE(checks, 4);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The generated moc code is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIndexEngine)
#include "tst_indexengine.moc"
