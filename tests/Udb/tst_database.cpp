// Database layer: meta record format, OIDs, atom directory, index definitions, UUID and registry.
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Stream/DataWriter.h>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <tests/common/UdbTestSupport.h>

using namespace Udb;
using namespace Stream;
using namespace KwTest;

// QTest::addColumn and QFETCH carry their values through Qt's metatype system, so the enum has to
// be registered before badMetaRecord_data can use it as a column type.
Q_DECLARE_METATYPE(Udb::DatabaseException::Code)

namespace {

// The code of "the object identifiers are used up", which has no name.
const int s_oidsUsedUp = 21;

// Builds a name as it stands in the meta record: the tag byte 115, a length byte that counts the
// closing zero, the characters, then the zero. "dbFormat" has 8 characters, so its length byte is
// 9. One byte holds the length, which is enough for the short names used here.
QByteArray textSlot(const char* name)
{
    QByteArray b;
    b.append(char(115));
    b.append(char(qstrlen(name) + 1));
    b.append(name);
    // Appending a C string stops before its terminator, so the zero that the length byte already
    // counts is added by hand.
    b.append('\0');
    return b;
}

// Builds an Int32 cell by hand, so that the expected bytes do not depend on the writer under test.
// The tag 0x03 is followed by four bytes, the most significant first: 300 (0x12C) gives 03 00 00
// 01 2c.
QByteArray int32Cell(quint32 v)
{
    QByteArray b(1, char(0x03));
    for (int s = 24; s >= 0; s -= 8)
        b.append(char((v >> s) & 0xFF));
    return b;
}

// Builds a UUID cell: two leading bytes, the second being 0x10 for the 16 bytes that toRfc4122()
// delivers. The default is the format the database itself writes; badMetaRecord_data passes a
// different UUID to get a well-formed but foreign record.
QByteArray formatCell(const QUuid& u = Database::s_dbFormat)
{
    return QByteArray::fromHex("1710") + u.toRfc4122();
}

// Writes a raw meta record into a fresh store file.
void writeRawMeta(const QString& path, const QByteArray& rec)
{
    BtreeStore store;
    store.open(path, false);
    // The record lives under the key of one zero byte, the same key newFileMetaRecord reads back.
    // The store goes out of scope right after this, before a Database opens the file.
    store.setMeta(QByteArray(1, '\0'), rec);
}

// Opens the file with a Database of its own and turns the integer code of the resulting exception
// back into the enum, so that it compares directly with the data column.
DatabaseException::Code openCode(const QString& path)
{
    Database db;
    return DatabaseException::Code(thrown([&] { db.open(path); }).first);
}

} // namespace

// Tests the database against real files in a temporary directory. Most tests open a fresh file,
// act through Database, and then either open it again to see what was stored or look at the raw
// bytes through BtreeStore and BtreeCursor. Damaged states are produced by writing records
// directly, below the Database interface. The tests share the directory and a file counter, and
// the settings are redirected once before the first test runs.
class TestDatabase : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    // Raised before each use, so the first file is db1.kwdb and no two calls of freshPath() return
    // the same name.
    int d_n = 0;
    QString freshPath() { return d_dir.filePath(QString("db%1.kwdb").arg(++d_n)); }

private slots:
    // Runs once before the other slots, because registry and runAppPassesArgumentsVerbatim write
    // through QSettings.
    void initTestCase() { isolateSettings(d_dir.path()); }

    // Pins the exact bytes of the meta record and the moment it is written: opening leaves it
    // empty, and the first request for a table creates it.
    void newFileMetaRecord()
    {
        const QString path = freshPath();
        Database db;
        db.open(path);
        QVERIFY(db.getStore()->getMeta(QByteArray(1, '\0')).isEmpty());
        const quint32 obj = db.getObjTable();
        QVERIFY(obj != 0);
        // The slot order is part of the comparison: objTable first, the other tables next,
        // dbFormat last.
        QByteArray expected = textSlot("objTable") + int32Cell(obj);
        // Tables nobody has asked for yet are still listed, with the number 0.
        for (const char* n : {"dirTable", "idxTable", "queTable", "mapTable", "oixTable"})
            expected += textSlot(n) + int32Cell(0);
        expected += textSlot("dbFormat") + formatCell();
        QCOMPARE(db.getStore()->getMeta(QByteArray(1, '\0')), expected);

        // Reopening finds the same table; asking again creates nothing new.
        db.close();
        db.open(path);
        QCOMPARE(db.getObjTable(), obj);
        const quint32 dir = db.getDirTable();
        QVERIFY(dir != 0 && dir != obj);
        // Closing in between makes sure the second answer comes from the file and not from a
        // number kept in memory.
        db.close();
        db.open(path);
        QCOMPARE(db.getDirTable(), dir);
    }

    // The rows fall into two groups. A record that can be read but lacks the right format UUID
    // gives DatabaseFormat; a byte stream that is not a plain sequence of slots gives
    // DatabaseMeta.
    void badMetaRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<DatabaseException::Code>("code");
        // This record is well formed throughout and differs from a good one in the UUID value, so
        // the comparison of the UUID is what has to refuse it.
        QTest::newRow("foreign format") << textSlot("objTable") + int32Cell(3) + textSlot("dbFormat") +
                                               formatCell(QUuid("{00000000-1111-2222-3333-444444444444}"))
                                        << DatabaseException::DatabaseFormat;
        QTest::newRow("format not a uuid") << textSlot("dbFormat") + int32Cell(1) << DatabaseException::DatabaseFormat;
        QTest::newRow("no format slot") << textSlot("objTable") + int32Cell(3) << DatabaseException::DatabaseFormat;
        // 6e opens a frame and 70 closes it, as in the index definitions further down; a meta
        // record consists of slots without frames.
        QTest::newRow("frame in record") << QByteArray::fromHex("6e70") << DatabaseException::DatabaseMeta;
        QTest::newRow("unknown symbol") << QByteArray::fromHex("21") << DatabaseException::DatabaseMeta;
    }
    // Runs once per row. The record is written through BtreeStore before the Database sees the
    // file, so the check happens while opening.
    void badMetaRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(DatabaseException::Code, code);
        const QString path = freshPath();
        writeRawMeta(path, record);
        QCOMPARE(openCode(path), code);
    }

    void unknownSlotsIgnored()
    {
        const QString path = freshPath();
        // The unknown slot comes first, so reading has to step over its value to reach objTable
        // and dbFormat. The objTable slot holds a single zero byte where an Int32 cell belongs.
        writeRawMeta(path, textSlot("future") + int32Cell(9) + textSlot("objTable") + QByteArray(1, '\0') +
                               textSlot("dbFormat") + formatCell());
        Database db;
        db.open(path);
        // A table slot that is not an Int32 counts as 0: the table is made anew.
        QVERIFY(db.getObjTable() != 0);
    }

    // The argument decides whether the OID is used up. After 1 and 2 are taken, asking twice with
    // false gives 3 both times, and the following call with true still gets 3.
    void nextOid()
    {
        Database db;
        db.open(freshPath());
        QCOMPARE(db.getNextOid(true), quint64(1));
        QCOMPARE(db.getNextOid(true), quint64(2));
        QCOMPARE(db.getNextOid(false), quint64(3));
        QCOMPARE(db.getNextOid(false), quint64(3));
        QCOMPARE(db.getNextOid(true), quint64(3));
    }

    // Checks the upper end of the OID range by moving the stored counter close to it instead of
    // counting up to it.
    void oidLimit()
    {
        Database db;
        db.open(freshPath());
        {
            DataCell v;
            v.setOid(0xFFFFFFFDull);
            BtreeCursor cur;
            cur.open(db.getStore(), db.getObjTable(), true);
            // In the object table the key of one zero byte holds the last OID given out, stored as
            // an OID cell. The cursor ends with this block, before getNextOid works on the same
            // table.
            cur.insert(QByteArray(1, '\0'), v.writeCell());
        }
        // With 0xFFFFFFFD as the last OID, one more can be handed out. The call after that throws,
        // so 0xFFFFFFFF is not given to an object.
        QCOMPARE(db.getNextOid(true), quint64(0xFFFFFFFEull));
        QCOMPARE(thrown([&] { db.getNextOid(true); }), dbError(s_oidsUsedUp));
    }

    // Works on a copy, because the repair writes to the file and the test data has to stay damaged
    // for the next run.
    void damagedUuidRecord()
    {
        // The stored database UUID of this file is damaged.
        const QString path = copyTestFile(QFINDTESTDATA("data/meta-record-terminate.kwdb"), d_dir.path());
        QVERIFY(!path.isEmpty());
        QUuid made;
        {
            Database db;
            db.open(path);
            // A damaged UUID reads like a missing one: asking without permission to create gives a
            // null UUID and no exception.
            QVERIFY(db.getDbUuid(false).isNull());
            // With true a new UUID replaces the damaged record. The repeated call and the reopened
            // file below must both return this same UUID, which shows that it was stored.
            made = db.getDbUuid(true);
            QVERIFY(!made.isNull());
            QCOMPARE(db.getDbUuid(true), made);
        }
        Database db;
        db.open(path);
        QCOMPARE(db.getDbUuid(false), made);
    }

    // The first row is a valid cell of the wrong type, the second consists of the bytes 7f 7f.
    // Both must lead to the same recovery.
    void damagedOidCounter_data()
    {
        QTest::addColumn<QByteArray>("counter");
        QTest::newRow("not an OID cell") << int32Cell(3);
        QTest::newRow("undecodable bytes") << QByteArray::fromHex("7f7f");
    }
    void damagedOidCounter()
    {
        // OIDs 5, 300 and 16,384 are in use (16,384 sorts before 300 as bytes); the counter is
        // damaged. Counting goes on above the highest of them.
        QFETCH(QByteArray, counter);
        Database db;
        db.open(freshPath());
        DataCell oid;
        // Inserts an entry whose key starts with the owner's OID cell, followed by whatever that
        // table puts behind it. The value is the same dummy for each entry, as the recovery is
        // about the OIDs in the keys.
        const auto put = [&](quint32 table, quint64 owner, const QByteArray& rest) {
            oid.setOid(owner);
            BtreeCursor cur;
            cur.open(db.getStore(), table, true);
            cur.insert(oid.writeCell() + rest, int32Cell(1));
        };
        // The three OIDs are spread over the object, queue and map tables, so looking into one
        // table is not enough. Taking the last key by byte order is not enough either: 16,384 is
        // 81 80 00 and 300 is 82 2c.
        put(db.getObjTable(), 5, QByteArray::fromHex("1400000007"));
        put(db.getQueTable(), 16384, QByteArray::fromHex("1901"));
        put(db.getMapTable(), 300, int32Cell(1));
        {
            BtreeCursor cur;
            cur.open(db.getStore(), db.getObjTable(), true);
            cur.insert(QByteArray(1, '\0'), counter);
        }
        // The highest OID in use is 16,384, so the next is 16,385. The second call shows that
        // counting then continues normally.
        QCOMPARE(db.getNextOid(true), quint64(16385));
        QCOMPARE(db.getNextOid(true), quint64(16386));
    }

    // Presetting binds a name to a given number. Repeating the same pair is accepted, while giving
    // a known name another number is refused.
    void presetAtoms()
    {
        Database db;
        db.open(freshPath());
        db.presetAtom("x", 5);
        db.presetAtom("x", 5);
        // Numbers need not arrive in rising order: 3 follows 5 here.
        db.presetAtom("y", 3);
        QCOMPARE(thrown([&] { db.presetAtom("x", 6); }), dbError(DatabaseException::DuplicateAtom));
        db.presetAtom("z", 200);
        // The Null entry holds the highest atom; both directions are recorded.
        BtreeCursor cur;
        cur.open(db.getStore(), db.getDirTable(), false);
        QVERIFY(cur.moveTo(QByteArray(1, '\0')));
        DataCell v;
        QVERIFY(v.readCell(cur.readValue()));
        QCOMPARE(v.getAtom(), quint32(200));
        // Looks up the opposite direction: the key is the atom cell for 3 and the value must be
        // the name "y" as Latin-1 text.
        DataCell a;
        a.setAtom(3);
        QVERIFY(cur.moveTo(a.writeCell()));
        QVERIFY(v.readCell(cur.readValue()));
        QCOMPARE(v.getType(), DataCell::TypeLatin1);
        QCOMPARE(v.getArr(), QByteArray("y"));
    }

    // Repeating a known pair normally succeeds, as presetAtoms shows, so the exceptions here come
    // from the damage done to the directory in between.
    void presetAtomCorruptDirectory()
    {
        Database db;
        db.open(freshPath());
        db.presetAtom("x", 5);
        DataCell name;
        name.setLatin1("x");
        DataCell atom;
        atom.setAtom(5);
        DataCell bad;
        bad.setInt32(5);
        {
            BtreeCursor cur;
            cur.open(db.getStore(), db.getDirTable(), true);
            DataCell other;
            other.setLatin1("y");
            cur.insert(atom.writeCell(), other.writeCell()); // the reverse entry no longer names "x"
        }
        QCOMPARE(thrown([&] { db.presetAtom("x", 5); }), dbError(DatabaseException::DirectoryFormat));
        {
            BtreeCursor cur;
            cur.open(db.getStore(), db.getDirTable(), true);
            // The forward entry for "x" now holds the number 5 as an Int32 and no longer as an
            // Atom. The number agrees, so it is the type of the cell that has to be checked.
            cur.insert(name.writeCell(), bad.writeCell());
        }
        QCOMPARE(thrown([&] { db.presetAtom("x", 5); }), dbError(DatabaseException::DirectoryFormat));
    }

    // Fixes the stored form of an index definition byte by byte, since existing files depend on
    // it, and checks that reading gives back an equal definition.
    void indexMetaGolden()
    {
        IndexMeta m(IndexMeta::Unique);
        m.d_items.append(IndexMeta::Item(0x20001, true, false, IndexMeta::AccentFolding));
        // slot "kind" quint8 2; frame "item" { "atom" Atom, "nc" True, "inv" False, "coll" quint8 1 }
        const QByteArray expected = QByteArray::fromHex("756b696e640e02"
                                                        "6e746974656d"
                                                        "7561746f6d1400020001"
                                                        "756e630000"
                                                        "01"
                                                        "75696e7600"
                                                        "02"
                                                        "75636f6c6c0e01"
                                                        "70");
        QCOMPARE(m.writeTo(), expected);
        IndexMeta back;
        back.readFrom(expected);
        QVERIFY(back == m);
    }

    // Each row breaks the structure, not a value: a frame end with no open frame, an item inside
    // an item, a frame with the name "tbla", and the byte 21 inside an open item.
    void indexMetaMalformed_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("end before item") << QByteArray::fromHex("756b696e640e0170");
        QTest::newRow("nested item") << QByteArray::fromHex("6e746974656d6e746974656d");
        QTest::newRow("other frame") << QByteArray::fromHex("6e74626c616870");
        QTest::newRow("unknown symbol") << QByteArray::fromHex("6e746974656d21");
    }
    void indexMetaMalformed()
    {
        QFETCH(QByteArray, stream);
        IndexMeta m;
        QCOMPARE(thrown([&] { m.readFrom(stream); }),
                 dbError(DatabaseException::DatabaseMeta, "invalid index meta format"));
    }

    void indexMetaLenientValues()
    {
        // Values of the wrong type count as 0/false; unknown slots are ignored.
        IndexMeta m;
        // The kind is an Int32 1 where a quint8 belongs, the atom a quint8 5, and "nc" a quint8 1.
        // The slot "zzzz" is unknown and "inv" is absent. Reading still yields one item, filled
        // with defaults.
        m.readFrom(QByteArray::fromHex("756b696e6403000000016e746974656d7561746f6d0e05756e6300000e01757a7a7a7a0170"));
        QCOMPARE(int(m.d_kind), 0);
        QCOMPARE(m.d_items.size(), 1);
        QCOMPARE(m.d_items[0].d_atom, quint32(0));
        QCOMPARE(m.d_items[0].d_nc, false);
        QCOMPARE(m.d_items[0].d_inv, false);
    }

    // Follows an index definition through creation, lookup by name, lookup by attribute and
    // reopening.
    void indexes()
    {
        const QString path = freshPath();
        IndexMeta m(IndexMeta::Value);
        // The index covers two attributes, so it has to be listed under 7 and also under 8, its
        // second item.
        m.d_items << IndexMeta::Item(7) << IndexMeta::Item(8, false, true);
        quint32 idx = 0;
        {
            Database db;
            db.open(path);
            QCOMPARE(db.findIndex("IdxA"), quint32(0));
            QVERIFY(db.getIndexes(8).isEmpty()); // cached as empty
            idx = db.createIndex("IdxA", m);
            QVERIFY(idx != 0);
            QCOMPARE(db.findIndex("IdxA"), idx);
            QCOMPARE(thrown([&] { db.createIndex("IdxA", m); }), dbError(DatabaseException::IndexExists));
            // A list cached before the index existed still learns of it.
            QCOMPARE(db.getIndexes(8), QList<quint32>() << idx);
            QCOMPARE(db.getIndexes(7), QList<quint32>() << idx);
        }
        Database db;
        db.open(path);
        IndexMeta back;
        QVERIFY(db.getIndexMeta(idx, back));
        QVERIFY(back == m);
        // A number that belongs to no index makes the call return false without an exception.
        QVERIFY(!db.getIndexMeta(idx + 100, back));
        // This list is built from the reopened file, so it shows that the link between attribute
        // and index was stored.
        QCOMPARE(db.getIndexes(7), QList<quint32>() << idx);
        QVERIFY(db.getIndexes(9).isEmpty());
        IndexMeta u(IndexMeta::Unique);
        u.d_items << IndexMeta::Item(7);
        const quint32 idx2 = db.createIndex("IdxB", u);
        // The list for 7 was already fetched above, so creating the second index has to extend it.
        // The older index comes first.
        QCOMPARE(db.getIndexes(7), QList<quint32>() << idx << idx2);
    }

    // A false argument reads the UUID without creating one; true creates it if there is none and
    // otherwise returns the stored one.
    void dbUuid()
    {
        const QString path = freshPath();
        QUuid first;
        {
            Database db;
            db.open(path);
            QVERIFY(db.getDbUuid(false).isNull());
            first = db.getDbUuid(true);
            QVERIFY(!first.isNull());
            QCOMPARE(db.getDbUuid(true), first);
        }
        Database db;
        // Opened read-only, the file still delivers the stored UUID, and with true as well,
        // because nothing has to be created.
        db.open(path, true);
        QCOMPARE(db.getDbUuid(false), first);
        QCOMPARE(db.getDbUuid(true), first);
    }

    void readOnlyDatabase()
    {
        const QString path = freshPath();
        {
            Database db;
            db.open(path);
            // These calls create the object and index tables while the file is still writable, so
            // the read-only part works with existing tables.
            db.getObjTable();
            db.getIdxTable();
        }
        Database db;
        db.open(path, true);
        QVERIFY(db.isReadOnly());
        IndexMeta m(IndexMeta::Value);
        m.d_items << IndexMeta::Item(7);
        // Creating an index in a read-only database is reported by the result 0, not by an
        // exception.
        QCOMPARE(db.createIndex("IdxA", m), quint32(0));
        QCOMPARE(db.findIndex("IdxA"), quint32(0));
        // Without a stored UUID a read-only database hands out a new one each time.
        QVERIFY(db.getDbUuid(true) != db.getDbUuid(true));
        // Taking an OID cannot be recorded here, so the second call returns 1 again.
        QCOMPARE(db.getNextOid(true), quint64(1));
        QCOMPARE(db.getNextOid(true), quint64(1));
    }

    void readOnlyFileWithoutTables()
    {
        // A store with nothing but its meta table, opened read-only: reads find nothing and throw nothing.
        const QString path = freshPath();
        {
            BtreeStore store;
            store.open(path, false);
        }
        Database db;
        db.open(path, true);
        QCOMPARE(db.getNextOid(true), quint64(1));
        // Presetting an atom has nowhere to write and must return without throwing.
        db.presetAtom("x", 5);
        QCOMPARE(db.findIndex("IdxA"), quint32(0));
        IndexMeta m;
        QVERIFY(!db.getIndexMeta(7, m));
        QVERIFY(db.getIndexes(7).isEmpty());
        // The meta record is still empty, so none of the calls above left a trace in the file.
        QVERIFY(db.getStore()->getMeta(QByteArray(1, '\0')).isEmpty());
    }

    // Covers the closed state before the first open and after one that failed.
    void notAOpenDatabase()
    {
        Database db;
        QCOMPARE(thrown([&] { db.getObjTable(); }), dbError(DatabaseException::AccessDatabase, "database not open"));
        // A failed open leaves the object closed and reusable.
        QCOMPARE(thrown([&] { db.open(d_dir.filePath("missing/none.kwdb")); }).first,
                 int(DatabaseException::OpenDbFile));
        // The directory "missing" does not exist, so the file could not be created. The same
        // object must then open another file and work normally.
        QVERIFY(!db.isOpen());
        db.open(freshPath());
        QVERIFY(db.getObjTable() != 0);
    }

    // Counts the closing signals: reopening gives the first, the explicit close the second, and
    // closing the closed database none.
    void closingNotification()
    {
        Database db;
        QSignalSpy spy(&db, &Database::notify);
        db.open(freshPath());
        db.open(freshPath()); // reopening closes first
        db.close();
        db.close(); // closed: nothing more
        QCOMPARE(spy.count(), 2);
        const UpdateInfo info = spy.at(0).at(0).value<UpdateInfo>();
        QCOMPARE(info.d_kind, quint32(UpdateInfo::DbClosing));
        QCOMPARE(info.d_id, quint32(0));
        // A receiver that throws on the closing record does not stop the destructor.
        int calls = 0;
        {
            Database other;
            other.open(freshPath());
            // Sender and receiver live in one thread, so the slot runs directly, inside the
            // destructor of the database.
            connect(&other, &Database::notify, this, [&](const UpdateInfo&) {
                // Counted before throwing, so the total shows that the receiver was reached even
                // though it did not finish.
                calls++;
                throw std::runtime_error("receiver");
            });
        }
        QCOMPARE(calls, 1);
    }

    void symlinkOpensTarget()
    {
        const QString target = freshPath();
        const QString link = d_dir.filePath("link.kwdb");
        {
            Database db;
            db.open(target);
            db.getObjTable();
        }
        QVERIFY(QFile::link(target, link));
        Database db;
        db.open(link);
        // The path reported is that of the target, so opening by the link or by the file itself
        // names the same database.
        QCOMPARE(db.getFilePath(), QFileInfo(target).absoluteFilePath());
    }

    // Registers a database and checks the entries directly in the settings as well as through
    // getRegisteredFile.
    void registry()
    {
        const QString path = freshPath();
        Database db;
        db.open(path);
        db.registerDatabase();
        const QUuid uuid = db.getDbUuid();
        QSettings set(QStringLiteral("Orvandel"), QStringLiteral("UdbDatabaseRegistry"));
        // The UUID with braces is the group name; "/Db" below it holds the database file and
        // "/App" the program that registered it.
        const QString key = uuid.toString(QUuid::WithBraces);
        QCOMPARE(set.value(key + "/Db").toString(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(set.value(key + "/App").toString(), QCoreApplication::applicationFilePath());
        QCOMPARE(Database::getRegisteredFile(uuid), QFileInfo(path).absoluteFilePath());
        // An unknown UUID and a null one both give an empty string.
        QCOMPARE(Database::getRegisteredFile(QUuid::createUuid()), QString());
        QCOMPARE(Database::getRegisteredFile(QUuid()), QString());
    }

    void runAppPassesArgumentsVerbatim()
    {
        // The registered program gets the file path and the arguments as they are; no shell
        // interprets them.
        const QString out = d_dir.filePath("args.txt");
        const QString script = d_dir.filePath("app.sh");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script prints each argument on a line of its own into a temporary file and then
        // renames it. The wait below looks for the final name, so it cannot find a half-written
        // file.
        f.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(out).toUtf8());
        f.close();
        // The script is started as a program, so its owner needs the right to execute it.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QUuid uuid = QUuid::createUuid();
        QSettings set(QStringLiteral("Orvandel"), QStringLiteral("UdbDatabaseRegistry"));
        // The entry is written by hand; the database path is merely passed on, so no such file is
        // needed.
        set.setValue(uuid.toString(QUuid::WithBraces) + "/Db", "/some/repo.kwdb");
        set.setValue(uuid.toString(QUuid::WithBraces) + "/App", script);
        // Writes the entries out before runDatabaseApp looks them up.
        set.sync();
        // The argument contains a space and a semicolon. A shell would split it there and run
        // touch, which would create the file "pwned".
        const QString tricky = "-oid:12; touch " + d_dir.filePath("pwned");
        QVERIFY(Database::runDatabaseApp(uuid, QStringList() << tricky));
        // The program runs on its own after the call returns, so its output is awaited for up to
        // ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QFile r(out);
        QVERIFY(r.open(QIODevice::ReadOnly));
        // Two lines are expected, the database path and then the whole argument in one piece.
        QCOMPARE(QString::fromUtf8(r.readAll()), QString("/some/repo.kwdb\n%1\n").arg(tricky));
        QVERIFY(!QFile::exists(d_dir.filePath("pwned")));
        QVERIFY(!Database::runDatabaseApp(QUuid::createUuid()));
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
