// Index keys (case folding, collations, inversion), index maintenance by commits, and the iterators
// Idx, Extent, Mit, Qit, Global and Git, including their null checks.
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Extent.h>
#include <Udb/Git.h>
#include <Udb/Global.h>
#include <Udb/Idx.h>
#include <Udb/KeyCodec.h>
#include <Udb/Mit.h>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <functional>
#include <tests/common/UdbTestSupport.h>

using namespace Udb;
using namespace Stream;
using namespace KwTest;

namespace {

// Plain numbers stand in for atoms here; the tests use them without presetting names in the
// directory.
const quint32 AttrName = 10;
const quint32 AttrRank = 11;
const quint32 TypeItem = 100;

// Returns the key bytes of a single value under the given item settings, without a database or an
// index.
QByteArray element(const DataCell& v, bool nc, bool inv, quint8 coll)
{
    QByteArray out;
    Idx::addElement(out, IndexMeta::Item(1, nc, inv, coll), v);
    return out;
}

} // namespace

// Tests how values become index keys and what commits and iterators do with them. Each test starts
// with an empty file, opened through d_repo, and works with the database and transaction that
// d_repo owns. Changes are made on objects or a Global and become visible to the iterators after a
// commit, so the usual pattern is change, commit, walk. Expected orders follow the bytes of the
// keys, which differ from numeric order for some OIDs.
class TestIndices : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir d_dir;
    Repo d_repo;
    Database* d_db = nullptr;     // not owned: d_repo's
    Transaction* d_txn = nullptr; // not owned: d_repo's
    QString path() const { return d_dir.filePath("i.kwdb"); }
    // Both pointers are fetched again after opening, because they refer to what d_repo owns.
    // init() uses this for a new file, globalBufferAndIterator to read back its own file.
    void reopen()
    {
        d_repo.open(path());
        d_db = d_repo.db();
        d_txn = d_repo.txn();
    }
    // Makes the next object get the OID `last` + 1.
    void setLastOid(quint64 last)
    {
        BtreeCursor cur;
        cur.open(d_db->getStore(), d_db->getObjTable(), true);
        // The key of one zero byte in the object table holds the last OID given out. Writing it
        // directly lets a test reach large OIDs without creating thousands of objects.
        cur.insert(QByteArray(1, '\0'), oidCell(last).writeCell());
    }
    // The OIDs an index seek walk yields for value.
    QList<quint32> walk(const QByteArray& name, const DataCell& value)
    {
        QList<quint32> out;
        Idx idx(d_txn, name);
        // seek() finds the first match and nextKey() stays within the matches, so the list ends
        // where the prefix ends. A new Idx is made for each walk.
        for (bool ok = idx.seek(value); ok; ok = idx.nextKey())
            out.append(idx.getOid());
        return out;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before each test. The file of the previous test is removed before opening, so OIDs and
    // tables start from nothing; on the first run there is no file and the failed removal does not
    // matter.
    void init()
    {
        QFile::remove(path());
        reopen();
    }
    // Runs after each test and closes the file before the next init() removes it. The two pointers
    // are cleared because what they point to belongs to the closed d_repo.
    void cleanup()
    {
        d_repo.close();
        d_txn = nullptr;
        d_db = nullptr;
    }

    // Each row gives a value, the item settings and the expected key bytes: a type tag, then the
    // content. Where "inv" is set, the content is inverted but the tag stays.
    void keyElement_data()
    {
        QTest::addColumn<DataCell>("value");
        QTest::addColumn<bool>("nc");
        QTest::addColumn<bool>("inv");
        QTest::addColumn<int>("coll");
        QTest::addColumn<QByteArray>("bytes");
        DataCell oid;
        oid.setOid(300);
        DataCell latin;
        latin.setLatin1("\xC9t\xE9");
        DataCell ascii;
        ascii.setAscii("AbC");
        DataCell t;
        t.setBool(true);
        DataCell f;
        f.setBool(false);
        DataCell n;
        n.setNull();
        DataCell atom;
        atom.setAtom(0x01020304);
        // Both steps apply in this row: the capital is lower-cased and the accent is removed,
        // giving a plain "a". The literal is split after \x29, because a hex escape would also
        // swallow the "a" that follows.
        QTest::newRow("utf8 A-umlaut, nc, accent folding")
            << text(QString::fromUtf8("\xC3\x84pfel")) << true << false << 1
            << QByteArray("\x29"
                          "apfel");
        QTest::newRow("utf8 case kept without nc") << text("AbC") << false << false << 0
                                                   << QByteArray("\x29"
                                                                 "AbC");
        QTest::newRow("utf8 no collation keeps accents")
            << text(QString::fromUtf8("\xC3\xA9")) << false << false << 0 << QByteArray("\x29\xC3\xA9");
        QTest::newRow("fi ligature folds to fi") << text(QString::fromUtf8("\xEF\xAC\x81")) << false << false << 1
                                                 << QByteArray("\x29"
                                                               "fi");
        // U+00DF has no decomposition but belongs to Latin-1, so it is kept and written as its two
        // UTF-8 bytes. The next row shows the other case.
        QTest::newRow("sharp s stays, as UTF-8")
            << text(QString::fromUtf8("\xC3\x9F")) << false << false << 1 << QByteArray("\x29\xC3\x9F");
        // The euro sign becomes a zero byte, so the result is 29 61 00 62. The length 4 is given
        // explicitly, because a constructor that looks for the end of the string would stop at
        // that zero.
        QTest::newRow("outside Latin-1 without decomposition is one zero byte")
            << text(QString::fromUtf8("a\xE2\x82\xAC"
                                      "b"))
            << false << false << 1
            << QByteArray("\x29"
                          "a\0b",
                          4);
        // The key has the tag 29 of UTF-8 text, not one of its own, so Latin-1 and UTF-8 values
        // share one order within an index.
        QTest::newRow("latin1 sorts as text") << latin << true << false << 1
                                              << QByteArray("\x29"
                                                            "ete");
        QTest::newRow("ascii lower-cased, not collated") << ascii << true << false << 1
                                                         << QByteArray("\x29"
                                                                       "abc");
        // Compare with the next row: 300 is 2 * 128 + 44, which gives 82 2c. Inverting each
        // content byte turns 82 into 7d and 2c into d3, so larger values sort first while the tag
        // 18 is unchanged.
        QTest::newRow("oid 300 inverted") << oid << false << true << 0 << QByteArray::fromHex("187dd3");
        QTest::newRow("oid 300") << oid << false << false << 0 << QByteArray::fromHex("18822c");
        // The letter "a" is 61, and its inverse is 9e.
        QTest::newRow("text inverted") << text("a") << false << true << 0 << QByteArray::fromHex("299e");
        QTest::newRow("int32") << int32(-2) << false << false << 0 << QByteArray::fromHex("03fffffffe");
        QTest::newRow("atom") << atom << false << false << 0 << QByteArray::fromHex("1401020304");
        // Null and the two booleans have a second byte after the tag, so their elements are two
        // bytes long.
        QTest::newRow("null") << n << false << false << 0 << QByteArray::fromHex("0000");
        QTest::newRow("true") << t << false << false << 0 << QByteArray::fromHex("0101");
        QTest::newRow("false") << f << false << false << 0 << QByteArray::fromHex("0200");
    }
    void keyElement()
    {
        QFETCH(DataCell, value);
        QFETCH(bool, nc);
        QFETCH(bool, inv);
        QFETCH(int, coll);
        QFETCH(QByteArray, bytes);
        // Compared as hex text, so that zero bytes and non-printing bytes can be read in a failure
        // message.
        QCOMPARE(element(value, nc, inv, quint8(coll)).toHex(), bytes.toHex());
    }

    void unknownCollation()
    {
        // The message has to be announced before the call that prints it; the test also fails if
        // it does not appear.
        QTest::ignoreMessage(QtDebugMsg, "Idx::collate: unknown Collation");
        // With a collation number that is not known, the text is dropped and the tag alone
        // remains.
        QCOMPARE(element(text("abc"), false, false, 7), QByteArray("\x29"));
    }

    // Follows a value index through insertion, change and removal. Objects with the same text each
    // keep an entry of their own.
    void valueIndexHoldsEveryObject()
    {
        IndexMeta meta(IndexMeta::Value);
        // The default item ignores case, which is why "SAME" below finds both "Same" and "same".
        meta.d_items.append(IndexMeta::Item(AttrName));
        d_db->createIndex("IdxName", meta);
        QList<Obj> objs;
        for (int i = 0; i < 3; i++)
            objs.append(d_txn->createObject(TypeItem));
        objs[0].setString(AttrName, "Same");
        objs[1].setString(AttrName, "same");
        objs[2].setString(AttrName, "other");
        QVERIFY(walk("IdxName", text("same")).isEmpty()); // only committed entries are seen
        d_txn->commit();
        // Both objects have the same folded text, so their OIDs decide the order.
        QCOMPARE(walk("IdxName", text("SAME")), (QList<quint32>{objs[0].getOid(), objs[1].getOid()}));
        // A prefix of the text finds the longer texts too.
        QCOMPARE(walk("IdxName", text("oth")), (QList<quint32>{objs[2].getOid()}));
        QVERIFY(walk("IdxName", text("x")).isEmpty());
        // Changing the value moves the entry; clearing removes it.
        objs[0].setString(AttrName, "other");
        objs[1].clearValue(AttrName);
        // One commit handles both changes: the old entry of the first object has to go as the new
        // one is added, and the cleared one leaves no entry.
        d_txn->commit();
        QVERIFY(walk("IdxName", text("same")).isEmpty());
        QCOMPARE(walk("IdxName", text("other")), (QList<quint32>{objs[0].getOid(), objs[2].getOid()}));
        // next() goes on past the prefix, nextKey() does not.
        Idx idx(d_txn, "IdxName");
        QVERIFY(idx.seek(text("other")));
        QVERIFY(idx.next());
        QVERIFY(!idx.next());
        // Behind the last entry getOid() gives 0, and another next() simply fails again without
        // throwing.
        QCOMPARE(idx.getOid(), 0u);
        QVERIFY(!idx.next());
    }

    void valueIndexOrderFollowsOidBytes()
    {
        // Objects that share a value follow the byte order of their OID cells, which is not the
        // numeric order from 16,384 on: 1 (01) < 16,384 (81 80 00) < 2,097,152 (81 80 80 00)
        // < 300 (82 2c) < 16,383 (ff 7f).
        IndexMeta meta(IndexMeta::Value);
        meta.d_items.append(IndexMeta::Item(AttrRank));
        d_db->createIndex("IdxRank", meta);
        // Each round sets the last OID and creates the object after it, which gives 1, 300, 16,383
        // and 2,097,152. The order of creation differs from the expected order on purpose.
        for (quint64 last : {0ull, 299ull, 16382ull, 2097151ull}) {
            setLastOid(last);
            d_txn->createObject(TypeItem).setValue(AttrRank, int32(1));
            // The counter already stands at 16,383 here, so a second object gets 16,384, the first
            // OID with a three-byte cell.
            if (last == 16382) d_txn->createObject(TypeItem).setValue(AttrRank, int32(1)); // 16,384
        }
        d_txn->commit();
        // The rank is 1 throughout, so the OID cells alone decide the order.
        QCOMPARE(walk("IdxRank", int32(1)), (QList<quint32>{1, 16384, 2097152, 300, 16383}));
    }

    // A unique index has one entry per value. A second object with the same value is not refused;
    // its commit takes the entry over.
    void uniqueIndexKeepsTheLastCommitted()
    {
        IndexMeta meta(IndexMeta::Unique);
        meta.d_items.append(IndexMeta::Item(AttrName));
        d_db->createIndex("IdxUnique", meta);
        Obj a = d_txn->createObject(TypeItem);
        a.setString(AttrName, "key");
        d_txn->commit();
        Obj b = d_txn->createObject(TypeItem);
        b.setString(AttrName, "key");
        d_txn->commit();
        QCOMPARE(walk("IdxUnique", text("key")), (QList<quint32>{b.getOid()}));
        // a's old value does not remove b's entry.
        a.setString(AttrName, "moved");
        d_txn->commit();
        // Changing the first object means removing its old key, but the entry there names the
        // second object by now and has to stay.
        QCOMPARE(walk("IdxUnique", text("key")), (QList<quint32>{b.getOid()}));
        QCOMPARE(walk("IdxUnique", text("moved")), (QList<quint32>{a.getOid()}));
        // The owner of an entry takes it away with its value.
        b.clearValue(AttrName);
        d_txn->commit();
        // The first object does not come back under "key", as its own value has changed in the
        // meantime.
        QVERIFY(walk("IdxUnique", text("key")).isEmpty());
    }

    // Combines a text that ignores case and accents with a rank stored inverted, so that equal
    // names come with the highest rank first.
    void compositeAndDescendingIndex()
    {
        IndexMeta meta(IndexMeta::Value);
        meta.d_items.append(IndexMeta::Item(AttrName, true, false, IndexMeta::AccentFolding));
        meta.d_items.append(IndexMeta::Item(AttrRank, false, true));
        d_db->createIndex("IdxComposite", meta);
        QList<Obj> objs;
        // The ranks 1, 3 and 2 go to the objects 0, 1 and 2, so descending order is 1, 2, 0.
        for (int rank : {1, 3, 2}) {
            Obj o = d_txn->createObject(TypeItem);
            o.setString(AttrName, QString::fromUtf8("Caf\xC3\xA9"));
            o.setValue(AttrRank, int32(rank));
            objs.append(o);
        }
        d_txn->commit();
        // The highest rank first; found without the accent.
        QCOMPARE(walk("IdxComposite", text("cafe")),
                 (QList<quint32>{objs[1].getOid(), objs[2].getOid(), objs[0].getOid()}));
        // Changing both covered attributes in one unit leaves exactly one entry.
        objs[0].setString(AttrName, "tea");
        objs[0].setValue(AttrRank, int32(9));
        // The old key was made of the old name and the old rank together. Both have to be taken
        // from the stored state to find and remove it.
        d_txn->commit();
        QCOMPARE(walk("IdxComposite", text("tea")), (QList<quint32>{objs[0].getOid()}));
        QCOMPARE(walk("IdxComposite", text("cafe")).size(), 2);
        // Erasing removes the entry once, whichever covered attributes are buffered.
        objs[1].setValue(AttrRank, int32(5));
        // The object has a buffered rank 5 when it is erased, but its entry in the index was made
        // with rank 3.
        objs[1].erase();
        d_txn->commit();
        QCOMPARE(walk("IdxComposite", text("cafe")), (QList<quint32>{objs[2].getOid()}));
        BtreeCursor cur;
        // Counts the entries directly in the table, since a leftover under an unexpected key would
        // not show up in the walks. Two remain: "tea" for the first object and "cafe" for the
        // third.
        cur.open(d_db->getStore(), d_db->findIndex("IdxComposite"));
        int entries = 0;
        for (bool ok = cur.moveFirst(); ok; ok = cur.moveNext())
            entries++;
        QCOMPARE(entries, 2);
    }

    void nullIdx()
    {
        // An unknown index name gives a null Idx and no exception; the exception comes with the
        // first use.
        Idx idx(d_txn, "NoSuchIndex");
        QVERIFY(idx.isNull());
        // The element type is spelled out because each lambda has a type of its own and a list
        // cannot be deduced from them.
        for (const std::function<void()>& f : std::initializer_list<std::function<void()>>{
                 [&] { idx.seek(int32(1)); }, [&] { idx.next(); }, [&] { idx.nextKey(); }, [&] { idx.getOid(); }}) {
            const auto e = thrown(f);
            QCOMPARE(e.first, int(DatabaseException::AccessRecord));
            QCOMPARE(e.second, QString("Idx::checkNull"));
        }
    }

    // Walks over stored objects, starting with an empty database, where first() fails and getObj()
    // is null.
    void extent()
    {
        Extent x(d_txn);
        QVERIFY(!x.first());
        QVERIFY(x.getObj().isNull());
        QList<quint32> oids;
        for (int i = 0; i < 4; i++) {
            // The object with i == 1 has type 0 and gets no value, so it is left out of the
            // expected list. The one with i == 2 passes true as the second argument and must
            // appear like the others.
            Obj o = d_txn->createObject(i == 1 ? 0 : TypeItem, i == 2);
            if (i == 3) o.setValue(AttrName, text("x"));
            if (i != 1) oids.append(o.getOid());
        }
        Obj uncommitted;
        d_txn->commit();
        // Created after the commit, so the walk below must not show this object.
        uncommitted = d_txn->createObject(TypeItem);
        QList<quint32> seen;
        for (bool ok = x.first(); ok; ok = x.next())
            seen.append(x.getObj().getOid());
        QCOMPARE(seen, oids); // the object without any value is not stored at all
        QVERIFY(x.getObj().isNull());
        QVERIFY(!x.next());
        // An Extent without a transaction throws on use, naming its own check.
        const auto e = thrown([] { Extent().first(); });
        QCOMPARE(e.second, QString("Extent::checkNull"));
        QCOMPARE(thrown([] { Extent().next(); }).first, int(DatabaseException::AccessRecord));
    }

    void extentGoesOnBehindAnErasedObject()
    {
        // OIDs on both sides of the one-byte boundary: key order is the byte order of the cells.
        QList<quint32> oids;
        // In a fresh file these are the OIDs 1 to 140. Up to 127 the cell content is one byte;
        // from 128 on (81 00) it is two.
        for (int i = 0; i < 140; i++) {
            Obj o = d_txn->createObject(TypeItem);
            oids.append(o.getOid());
        }
        d_txn->commit();
        Extent x(d_txn);
        QVERIFY(x.first());
        QList<quint32> seen;
        bool erased = false;
        // The walk continues from an OID and not from the cursor's position, so it still works
        // when the object with that OID has just been erased.
        for (bool ok = true; ok; ok = x.seekAfter(x.getOid())) {
            seen.append(x.getOid());
            if (!erased && x.getOid() == oids.at(20)) {
                // The object the walk stands on goes.
                Obj(x.getOid(), d_txn).erase();
                d_txn->commit();
                erased = true;
                // Tries next() on a copy, so that the failure does not disturb the walk itself.
                QVERIFY(!Extent(x).next()); // next() stops here
            }
        }
        QVERIFY(erased);
        QList<quint32> expected = oids;
        // Sorts by the encoded OID, the order in which the table holds the objects. The erased one
        // stays in the list because the walk had visited it before it went.
        std::sort(expected.begin(), expected.end(),
                  [](quint32 a, quint32 b) { return KeyCodec::oid(a) < KeyCodec::oid(b); });
        QCOMPARE(seen, expected);
        // Nothing follows the last object, and the Extent is left without a current one.
        QVERIFY(!x.seekAfter(expected.last()));
        QVERIFY(x.getObj().isNull());
        QCOMPARE(thrown([] { Extent().seekAfter(1); }).second, QString("Extent::checkNull"));
    }

    // Each case uses a default-constructed iterator of its own. Comparing code and text shows that
    // the check of that very class was the one to throw.
    void iteratorsCheckNull()
    {
        const QList<QPair<QString, std::function<void()>>> cases = {
            {"Mit::checkNull", [] { Mit().seek(); }},
            {"Mit::checkNull", [] { Mit().next(); }},
            {"Mit::checkNull", [] { Mit().getKey(); }},
            {"Qit::checkNull", [] { Qit().first(); }},
            {"Qit::checkNull", [] { Qit().last(); }},
            {"Qit::checkNull", [] { Qit().next(); }},
            {"Qit::checkNull", [] { Qit().prev(); }},
            {"Qit::checkNull", [] { Qit().getValue(); }},
            {"Qit::checkNull", [] { Qit().setValue(DataCell()); }},
            {"Qit::checkNull", [] { Qit().erase(); }},
            {"Git::checkNull", [] { Git().seek(QByteArray()); }},
            {"Git::checkNull", [] { Git().first(); }},
            {"Git::checkNull", [] { Git().next(); }},
            {"Git::checkNull", [] { Git().getKey(); }},
            {"Git::checkNull", [] { Git().getValue(); }},
        };
        for (const auto& c : cases) {
            const auto e = thrown(c.second);
            QCOMPARE(e.first, int(DatabaseException::AccessRecord));
            QCOMPARE(e.second, c.first);
        }
    }

    // A Global gives direct access to a table, so it must not accept one that the database uses
    // for its own records.
    void globalRefusesTheDatabasesOwnTables()
    {
        IndexMeta meta(IndexMeta::Value);
        meta.d_items.append(IndexMeta::Item(AttrName));
        const quint32 index = d_db->createIndex("IdxName", meta);
        Global g(d_db);
        // The getters create tables that do not exist yet, so each of these numbers belongs to a
        // table by the time the loop tests it.
        const quint32 own[] = {d_db->getObjTable(),
                               d_db->getDirTable(),
                               d_db->getIdxTable(),
                               d_db->getQueTable(),
                               d_db->getMapTable(),
                               d_db->getOixTable(),
                               index,
                               d_db->getStore()->getMetaTable(),
                               1};
        for (quint32 t : own) {
            QVERIFY2(!g.setTable(t), qPrintable(QString::number(t)));
            // A refused number is not kept; the Global still has no table.
            QCOMPARE(g.getTable(), 0u);
        }
        // Without a table, reading, writing, committing, clearing and searching all throw
        // OidOutOfRange.
        const auto e = thrown([&] { g.getValue("k"); });
        QCOMPARE(e.first, int(DatabaseException::OidOutOfRange));
        QCOMPARE(e.second, QString());
        QCOMPARE(thrown([&] { g.setValue("k", "v"); }).first, int(DatabaseException::OidOutOfRange));
        QCOMPARE(thrown([&] { g.commit(); }).first, int(DatabaseException::OidOutOfRange));
        QCOMPARE(thrown([&] { g.clear(); }).first, int(DatabaseException::OidOutOfRange));
        QCOMPARE(thrown([&] { g.find("k"); }).first, int(DatabaseException::OidOutOfRange));
        const quint32 mine = g.createTable();
        QVERIFY(mine != 0);
        Global h(d_db);
        // A table made by one Global is accepted by another, so the refusals above are about the
        // particular tables.
        QVERIFY(h.setTable(mine));
    }

    // Separates what Global buffers from what Git sees: getValue() includes uncommitted changes,
    // while find() needs a commit.
    void globalBufferAndIterator()
    {
        Global g(d_db);
        const quint32 table = g.createTable();
        g.setValue("ab", "1");
        g.setValue("abc", "2");
        g.setValue("b", "3");
        g.setValue("empty", "");
        QCOMPARE(g.getValue("abc"), QByteArray("2"));
        QVERIFY(g.find("ab").isNull()); // the iterator reads the table only
        g.commit();
        Git it = g.find("ab");
        QVERIFY(!it.isNull());
        QCOMPARE(it.getKey(), QByteArray("ab"));
        QCOMPARE(it.getValue(), QByteArray("1"));
        // The iterator keeps to the prefix "ab": it goes on to "abc" and stops before "b".
        QVERIFY(it.next());
        QCOMPARE(it.getKey(), QByteArray("abc"));
        QVERIFY(!it.next());
        // At the end the key is empty; first() then returns to the start of the same prefix.
        QVERIFY(it.getKey().isEmpty());
        QVERIFY(it.first());
        QCOMPARE(it.getKey(), QByteArray("ab"));
        // An empty prefix covers the whole table. find() already stands on the first entry, hence
        // the loop that reads before it moves on.
        Git all = g.find(QByteArray());
        QStringList keys;
        do
            keys.append(QString::fromLatin1(all.getKey()));
        while (all.next());
        QCOMPARE(keys, (QStringList{"ab", "abc", "b", "empty"}));
        QVERIFY(g.find("abx").isNull());
        // A null array removes; an empty one is a value.
        g.setValue("ab", QByteArray());
        // The buffered removal already hides the stored value, before the commit takes it out of
        // the table.
        QVERIFY(g.getValue("ab").isEmpty());
        g.commit();
        QCOMPARE(g.find("a").getKey(), QByteArray("abc"));
        reopen();
        Global again(d_db);
        QVERIFY(again.setTable(table));
        QCOMPARE(again.getValue("b"), QByteArray("3"));
        QVERIFY(again.getValue("ab").isEmpty());
        // This value is still buffered when clear() runs. The checks below show that clear() drops
        // the buffer together with the table's content.
        again.setValue("c", "4");
        again.clear();
        QVERIFY(again.find(QByteArray()).isNull());
        QVERIFY(again.getValue("c").isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestIndices)
#include "tst_indices.moc"
