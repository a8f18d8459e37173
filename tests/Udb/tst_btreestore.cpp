// B-tree store and cursors: meta table, nested transactions, key order and positioning, entry changes,
// the file as SQLite sees it, refused files, locking and crash safety.
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/DatabaseException.h>
#include <stdexcept>
#include <tests/common/UdbTestSupport.h>

#include <algorithm>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

using namespace Udb;

namespace {

// Gives the SHA-256 digest of the whole file, so that two calls show whether its bytes changed
// between them. A file that cannot be opened gives an empty array; an existing file of zero bytes
// still gives a digest of 32 bytes.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Reads four bytes at offset as a big-endian number, straight from the file and without the store,
// so a test can check what is really on disk. Only the first 100 bytes, the length of SQLite's
// header, are looked at. A file that cannot be opened or that ends before offset + 4 gives 0.
quint32 headerWord(const QString& path, int offset)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray h = f.read(100);
    if (h.size() < offset + 4) return 0;
    // The step through quint8 matters where char is signed: a byte 0x80 widened directly would
    // become 0xffffff80 and overwrite the higher bytes. The bytes 55 64 62 31 give 0x55646231.
    return (quint32(quint8(h[offset])) << 24) | (quint32(quint8(h[offset + 1])) << 16) |
           (quint32(quint8(h[offset + 2])) << 8) | quint32(quint8(h[offset + 3]));
}

// Searches the PATH. Without the program, tests either skip or leave out their SQL checks, so the
// store's own checks still run on such a machine.
bool haveSqliteCli()
{
    return !QStandardPaths::findExecutable("sqlite3").isEmpty();
}

// Runs the sqlite3 command-line program on path; returns its standard output, trimmed.
QString runSql(const QString& path, const QString& sql, int* exitCode = nullptr)
{
    QProcess p;
    // The arguments go to the program as a list without a shell between, so the quotes and
    // parentheses in the SQL need no escaping.
    p.start("sqlite3", {"-batch", path, sql});
    p.waitForFinished(60000);
    if (exitCode) *exitCode = p.exitCode();
    // Error output is appended to the normal output, so a failed statement shows its message in
    // the comparison instead of an empty string. Trimming takes the last newline; those between
    // rows stay, as in "6B31\n6B32".
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

using KwTest::thrownCode;

// Collects the keys in the order a forward walk meets them, with a cursor of its own, so cursors
// the caller holds keep their place. On a second connection it shows what has been committed; on
// the writing one it also shows pending entries. An empty table gives an empty list.
QList<QByteArray> allKeys(BtreeStore& store, quint32 table)
{
    QList<QByteArray> keys;
    BtreeCursor cur;
    cur.open(&store, table);
    if (cur.moveFirst()) {
        do {
            keys.append(cur.readKey());
        } while (cur.moveNext());
    }
    return keys;
}

// The cursor's zero-copy views, copied for comparison.
QByteArray keyView(const BtreeCursor& cur)
{
    return cur.keyView().toByteArray();
}

QByteArray valueView(const BtreeCursor& cur)
{
    return cur.valueView().toByteArray();
}

// Makes repeatable bytes from a seed, so a test can compute an expected value again instead of
// keeping it. The sequence depends on the seed alone, so for one seed a shorter pattern is the
// beginning of a longer one. pattern(1, 0) starts with x = 1, steps to 1103527590 and gives its
// top byte, 65, which is "A".
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    // The unsigned product wraps modulo 2^32, which is well defined, and spreads neighbouring
    // seeds far apart. Adding 1 makes seed 0 start at 1.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after very few
        // steps.
        b[i] = char(x >> 24);
    }
    return b;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, Clang through __has_feature, so both ways end in
// the same KW_UNDER_ASAN.
#define KW_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own because a preprocessor that lacks __has_feature could not
// parse the call, even behind a defined() check in the same condition.
#define KW_UNDER_ASAN 1
#endif
#endif

// While it lives, the process may map at most `extra` bytes beyond what it maps now, so that an
// allocation of the size a damaged file claims fails (std::bad_alloc) instead of passing unseen.
// AddressSanitizer reserves its shadow memory up front and reports huge allocations itself, so
// under it the cap is left off.
class AllocationCap
{
public:
    // Sets the soft limit on address space to the current size plus extra. With VmSize at 200000
    // kB and 512 MB extra the cap is 204800000 + 536870912 = 741670912 bytes. Each early return
    // leaves d_active false, so where the size or the limit cannot be read the object does
    // nothing.
    explicit AllocationCap(qint64 extra)
    {
#ifndef KW_UNDER_ASAN
        QFile status("/proc/self/status");
        // This call also fills d_old, which the new cap starts from and the destructor puts back.
        if (!status.open(QIODevice::ReadOnly) || getrlimit(RLIMIT_AS, &d_old) != 0) return;
        qint64 vmKb = 0;
        // The line looks like "VmSize:   200000 kB". Cutting off the seven characters of the
        // label, trimming and taking the part before the space leaves the number, in units of 1024
        // bytes.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:")) vmKb = line.mid(7).trimmed().split(' ').value(0).toLongLong();
        if (vmKb == 0) return;
        rlimit cap = d_old;
        cap.rlim_cur = rlim_t(vmKb * 1024 + extra);
        // A soft limit that is already tighter stays as it is, since the cap would otherwise raise
        // it. The hard limit is copied unchanged from d_old, so the soft one can be raised again
        // later without privileges.
        if (d_old.rlim_cur != RLIM_INFINITY && cap.rlim_cur > d_old.rlim_cur) return;
        d_active = setrlimit(RLIMIT_AS, &cap) == 0;
#else
        Q_UNUSED(extra);
#endif
    }
    // Restores the old limit only if the constructor really changed it. Tests rely on this at the
    // end of a scope, so that later checks and later rows run without the cap.
    ~AllocationCap()
    {
        if (d_active) setrlimit(RLIMIT_AS, &d_old);
    }
    // A copy would put the old limit back when it is destroyed, while the first object still
    // counts on the cap.
    AllocationCap(const AllocationCap&) = delete;
    AllocationCap& operator=(const AllocationCap&) = delete;

private:
    // Soft and hard limit as they were before the cap.
    rlimit d_old{};
    // True once setrlimit has succeeded; it decides whether there is anything to undo.
    bool d_active = false;
};

// Every entry of every table, read in all the ways a cursor offers. Throws what the store throws.
void walkEverything(BtreeStore& store)
{
    // The list comes from the schema and includes the meta table, so that one is walked too.
    for (const BtreeStore::Table& t : store.getTables()) {
        BtreeCursor cur;
        cur.open(&store, t.root);
        for (bool ok = cur.moveFirst(); ok; ok = cur.moveNext()) {
            // The results are dropped on purpose: what counts is whether reading the entry throws.
            // Copying and viewing are both called, as either may meet the damage.
            cur.readKey();
            cur.readValue();
            cur.keyView();
            cur.valueView();
        }
        QByteArrayView k, v;
        // An empty key in partial mode matches the first entry whatever it is, and an empty prefix
        // never ends the walk before the table does. nextInPrefix steps before it reads, so this
        // loop starts with the second entry.
        if (cur.moveTo(QByteArray(), true))
            while (cur.nextInPrefix(QByteArray(), k, v)) {}
        BtreeCursor::Entry run[16];
        if (cur.moveFirst())
            while (cur.nextRun(QByteArray(), run, 16) > 0) {}
        // The backward walk reaches the pages from the other side, in case a fault shows only in
        // that direction.
        for (bool ok = cur.moveLast(); ok; ok = cur.movePrev())
            cur.readKey();
    }
}

} // namespace

// Qt Test calls the private slots in the order of their declaration; a slot with the suffix _data
// supplies the rows for the slot named before the suffix, which then runs once per row. Tests that
// need a file make a temporary directory of their own, so none depends on what another left
// behind.
class TestBtreeStore : public QObject
{
    Q_OBJECT
private slots:
    // Test mode sends the standard writable locations to separate directories, away from the
    // user's own data. The search for executables is not affected by it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void exceptionCodeNames_data();
    void exceptionCodeNames();
    void newFileCreatesMetaTable();
    void readOnlyZeroByteFile();
    void readOnlyMissingFile();
    void metaValues();
    void nestedTransactions();
    void moveToOnEmptyTable_data();
    void moveToOnEmptyTable();
    void prefixPositioning();
    void emptyKey();
    void closedCursor_data();
    void closedCursor();
    void keyOrderIsBytewise();
    void largeEntries_data();
    void largeEntries();
    void dataViews_data();
    void dataViews();
    void nextInPrefix_data();
    void nextInPrefix();
    void nextRun_data();
    void nextRun();
    void nextRunAfterChanges();
    void nextRunOnDamagedPage_data();
    void nextRunOnDamagedPage();
    void insertReplaces_data();
    void insertReplaces();
    void removeLeavesNeighbours();
    void cursorSurvivesOtherCursorsChange();
    void keyOnlyTable();
    void failedInsertAbortsTransaction();
    void sqliteReadsTheFile();
    void refusedFiles_data();
    void refusedFiles();
    void vacuumedFileIsRefused();
    void readOnlyFile();
    void lockedByAnotherWriter();
    void readLockHoldsOneSnapshot();
    void killedWriter_data();
    void killedWriter();
    void damagedFile_data();
    void damagedFile();
};

// The rows take codes from across the range, its last named code 20 and a value just outside at
// either end. Codes outside must give an empty name instead of reading past a table of names.
void TestBtreeStore::exceptionCodeNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "OpenDbFile";
    QTest::newRow("3") << 3 << "AccessMeta";
    QTest::newRow("9") << 9 << "AccessDatabase";
    QTest::newRow("18") << 18 << "AccessCursor";
    QTest::newRow("20") << 20 << "OidOutOfRange";
    QTest::newRow("21 unnamed") << 21 << "";
    QTest::newRow("negative") << -1 << "";
}

void TestBtreeStore::exceptionCodeNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    // The message holds a character beyond ASCII, so the round trip through what() shows that the
    // text comes out as UTF-8.
    DatabaseException e(code, "m\u00e4ssage");
    QCOMPARE(e.getCodeString(), name);
    QCOMPARE(e.getCode(), code);
    QCOMPARE(QString::fromUtf8(e.what()), QString("m\u00e4ssage"));
}

// Opening a path that does not exist creates the file together with its meta table. The test
// follows the root page number of that table through the three places that must agree:
// getMetaTable(), the user version in the header and the table's name.
void TestBtreeStore::newFileCreatesMetaTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.udb");
    quint32 meta = 0;
    {
        // The inner scope ends the connection before the header is read from disk below.
        BtreeStore store;
        store.open(path);
        QVERIFY(store.isOpen());
        QVERIFY(!store.isReadOnly());
        meta = store.getMetaTable();
        QVERIFY(meta != 0);
        QCOMPARE(store.getPath(), path);
        const BtreeStore::Header h = store.getHeader();
        QCOMPARE(h.userVersion, meta);
        QCOMPARE(h.applicationId, BtreeStore::ApplicationId);
        QCOMPARE(h.pageSize, 4096u);
        const QList<BtreeStore::Table> tables = store.getTables();
        QCOMPARE(tables.size(), 1);
        QCOMPARE(tables[0].root, meta);
        // A table's name is built from its root page, so a root of 2 would give "udb_2". The store
        // depends on this link when it opens a file, as the test with VACUUM shows.
        QCOMPARE(tables[0].name, QByteArray("udb_") + QByteArray::number(meta));
        QVERIFY(!tables[0].keyOnly);
        store.close();
        QVERIFY(!store.isOpen());
        // After close() the number is 0, which stands for no table; the valid root above was
        // checked to differ from it.
        QCOMPARE(store.getMetaTable(), 0u);
    }
    // The header carries the meta table's root at offset 60 and the mark "Udb1" at offset 68.
    QCOMPARE(headerWord(path, 60), meta);
    // The four bytes are the ASCII codes of "U", "d", "b" and "1". SQLite calls this header field
    // the application id and the one at offset 60 the user version.
    QCOMPARE(headerWord(path, 68), 0x55646231u);
    // Opening again must find the existing meta table, not create a second one; the same root is
    // expected from a read-only connection beside it.
    BtreeStore again;
    again.open(path);
    QCOMPARE(again.getMetaTable(), meta);
    BtreeStore ro;
    ro.open(path, true);
    QVERIFY(ro.isReadOnly());
    QCOMPARE(ro.getMetaTable(), meta);
}

// SQLite accepts a file of zero bytes as an empty database, so the refusal comes at the next step,
// where the missing meta table would have to be written. That is why the code is AccessMeta and
// not OpenDbFile. The file must keep its size of 0.
void TestBtreeStore::readOnlyZeroByteFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zero.udb");
    QFile f(path);
    // Opening for writing is enough to create the file; nothing is written to it.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    BtreeStore store;
    QString msg;
    QCOMPARE(thrownCode([&] { store.open(path, true); }, &msg), int(DatabaseException::AccessMeta));
    QCOMPARE(msg, QString("cannot create meta table in readonly database"));
    QVERIFY(!store.isOpen());
    QCOMPARE(QFileInfo(path).size(), 0);
}

// A read-only open must not create the file it fails to find. The store object survives the
// failure and answers later calls with AccessDatabase.
void TestBtreeStore::readOnlyMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing.udb");
    BtreeStore store;
    QString msg;
    QCOMPARE(thrownCode([&] { store.open(path, true); }, &msg), int(DatabaseException::OpenDbFile));
    QCOMPARE(msg, QString("unable to open database file"));
    QVERIFY(!store.isOpen());
    QVERIFY(!QFile::exists(path));
    // Without a connection every operation says so.
    QCOMPARE(thrownCode([&] { store.transBegin(); }, &msg), int(DatabaseException::AccessDatabase));
    QCOMPARE(msg, QString("database not open"));
    QCOMPARE(thrownCode([&] { store.createTable(); }), int(DatabaseException::AccessDatabase));
}

// Values written outside an explicit transaction must be in the file once the store is gone, as
// the second, read-only store checks. A key that was not set gives an empty value and no error.
void TestBtreeStore::metaValues()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("meta.udb");
    {
        BtreeStore store;
        store.open(path);
        // A key of one zero byte is a real key of length 1; code that treated it as a C string
        // would take it for empty.
        QCOMPARE(store.getMeta(QByteArray(1, '\0')), QByteArray());
        store.setMeta(QByteArray(1, '\0'), "record");
        store.setMeta("dbid", "uuid-bytes");
        QCOMPARE(store.getMeta("dbid"), QByteArray("uuid-bytes"));
    }
    BtreeStore store;
    store.open(path, true);
    QCOMPARE(store.getMeta(QByteArray(1, '\0')), QByteArray("record"));
    QCOMPARE(store.getMeta("dbid"), QByteArray("uuid-bytes"));
    // "db" is only the beginning of the stored key "dbid", so this shows that the lookup needs the
    // whole key.
    QCOMPARE(store.getMeta("db"), QByteArray());
}

// transBegin and transCommit count levels, and only the commit that brings the level back to 0
// writes to the file. Two connections make this visible: store sees its own pending changes,
// reader sees what is committed.
void TestBtreeStore::nestedTransactions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("nested.udb");
    BtreeStore store;
    store.open(path);
    const quint32 table = store.createTable();
    BtreeStore reader;
    reader.open(path, true);

    store.transBegin();
    store.transBegin();
    QCOMPARE(store.getTransLevel(), 2);
    {
        // The cursor lives in a scope of its own, so it is gone before the transaction it wrote in
        // ends.
        BtreeCursor cur;
        cur.open(&store, table, true);
        cur.insert("a", "1");
    }
    store.transCommit();
    QCOMPARE(store.getTransLevel(), 1);
    QCOMPARE(allKeys(reader, table), QList<QByteArray>()); // not yet in the file
    store.transCommit();
    QCOMPARE(store.getTransLevel(), 0);
    QCOMPARE(allKeys(reader, table), QList<QByteArray>{"a"});

    // An abort undoes every level at once.
    store.transBegin();
    store.transBegin();
    {
        BtreeCursor cur;
        cur.open(&store, table, true);
        cur.insert("b", "2");
        // The writing connection sees "b" before any commit, which proves that the abort below has
        // something to undo.
        QCOMPARE(allKeys(store, table), (QList<QByteArray>{"a", "b"}));
    }
    store.transAbort();
    QCOMPARE(store.getTransLevel(), 0);
    QCOMPARE(allKeys(store, table), QList<QByteArray>{"a"});
    store.transCommit(); // at level 0 nothing happens
    QCOMPARE(store.getTransLevel(), 0);

    // A write lock inside an explicit transaction becomes part of it.
    store.transBegin();
    {
        BtreeStore::WriteLock lock(&store);
        BtreeCursor cur;
        cur.open(&store, table, true);
        cur.insert("c", "3");
    }
    // The lock's destructor ran at the end of the scope and left the level at 1, so neither it nor
    // the cursor committed anything. The abort can therefore still take "c" back.
    QCOMPARE(store.getTransLevel(), 1);
    QCOMPARE(allKeys(reader, table), QList<QByteArray>{"a"});
    store.transAbort();
    QCOMPARE(allKeys(store, table), QList<QByteArray>{"a"});

    // A write lock that is rolled back leaves nothing.
    {
        // No transaction is open here, so the lock starts its own, and rollback() ends it. The
        // destructor afterwards must not commit what is left.
        BtreeStore::WriteLock lock(&store);
        BtreeCursor cur;
        cur.open(&store, table, true);
        cur.insert("d", "4");
        cur.close();
        lock.rollback();
    }
    QCOMPARE(store.getTransLevel(), 0);
    QCOMPARE(allKeys(reader, table), QList<QByteArray>{"a"});

    // A change that fails halfway leaves nothing either: the lock aborts while the error passes.
    try {
        BtreeStore::WriteLock lock(&store);
        BtreeCursor cur;
        cur.open(&store, table, true);
        cur.insert("e", "5");
        cur.close();
        // The exception leaves the scope and runs the lock's destructor during unwinding. The same
        // destructor commits when the scope ends normally, so it has to tell the two cases apart.
        throw std::runtime_error("failed halfway");
    } catch (const std::runtime_error&) {
    }
    QCOMPARE(store.getTransLevel(), 0);
    QCOMPARE(allKeys(reader, table), QList<QByteArray>{"a"});
    QCOMPARE(allKeys(store, table), QList<QByteArray>{"a"});
}

void TestBtreeStore::moveToOnEmptyTable_data()
{
    QTest::addColumn<bool>("partial");
    QTest::newRow("exact") << false;
    QTest::newRow("partial") << true;
}

// Both modes of moveTo say false and leave the cursor on no entry. Reading the key there gives an
// empty array; an exception is kept for a cursor that is not open.
void TestBtreeStore::moveToOnEmptyTable()
{
    QFETCH(bool, partial);
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("empty.udb"));
    const quint32 table = store.createTable();
    BtreeCursor cur;
    cur.open(&store, table);
    QVERIFY(!cur.moveTo("abc", partial));
    QVERIFY(!cur.isValid());
    QCOMPARE(cur.readKey(), QByteArray());
    QVERIFY(!cur.moveFirst());
    QVERIFY(!cur.moveLast());
    QVERIFY(!cur.moveNext());
    QVERIFY(!cur.movePrev());
}

// Works on the sorted keys "ab", "abc", "b". The point is not only what a call returns but where
// the cursor stands after a false: on the first key greater than the one sought, or on no entry if
// there is none.
void TestBtreeStore::prefixPositioning()
{
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("prefix.udb"));
    const quint32 table = store.createTable();
    BtreeCursor cur;
    cur.open(&store, table, true);
    // The keys go in from the greatest to the smallest, so the order found below comes from the
    // table and not from the order of the inserts.
    for (const char* k : {"b", "abc", "ab"})
        cur.insert(k, QByteArray("v:") + k);

    // "abx" sorts after "abc" and no key begins with it, so the answer is false and the cursor
    // rests on "b".
    QVERIFY(!cur.moveTo("abx", true));
    QCOMPARE(cur.readKey(), QByteArray("b"));

    QVERIFY(cur.moveTo("ab", true));
    QCOMPARE(cur.readKey(), QByteArray("ab"));
    QVERIFY(cur.moveNext("ab"));
    QCOMPARE(cur.readKey(), QByteArray("abc"));
    QCOMPARE(cur.readValue(), QByteArray("v:abc"));
    // The step is made before the prefix is checked: the result is false because "b" lacks the
    // prefix, yet the cursor has moved onto it. A caller can go on from there.
    QVERIFY(!cur.moveNext("ab"));
    QCOMPARE(cur.readKey(), QByteArray("b"));

    // A prefix that no key is equal to.
    QVERIFY(cur.moveTo("a", true));
    QCOMPARE(cur.readKey(), QByteArray("ab"));
    // Exact mode stands on the first greater key and says false.
    QVERIFY(!cur.moveTo("aa"));
    QCOMPARE(cur.readKey(), QByteArray("ab"));
    QVERIFY(cur.moveTo("abc"));
    QCOMPARE(cur.readValue(), QByteArray("v:abc"));
    // Past the last key.
    QVERIFY(!cur.moveTo("c", true));
    QVERIFY(!cur.isValid());
    QVERIFY(!cur.moveTo("c"));
    QVERIFY(!cur.isValid());
}

// An empty key is accepted, with a debug message, and sorts before the key of one zero byte
// although it was inserted after it.
void TestBtreeStore::emptyKey()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("emptykey.udb");
    BtreeStore store;
    store.open(path);
    const quint32 table = store.createTable();
    BtreeCursor cur;
    cur.open(&store, table, true);
    cur.insert(QByteArray(1, '\0'), "zero");
    // The text must match the message exactly. Qt Test keeps the message out of the log and fails
    // the test if it does not come.
    QTest::ignoreMessage(QtDebugMsg, "BtreeCursor::insert funktioniert nicht richtig mit leeren Keys");
    cur.insert(QByteArray(), "empty");
    QVERIFY(cur.moveTo(QByteArray()));
    QCOMPARE(cur.readValue(), QByteArray("empty"));
    QVERIFY(cur.moveFirst());
    QCOMPARE(cur.readKey(), QByteArray());
    QVERIFY(cur.moveNext());
    QCOMPARE(cur.readKey(), QByteArray(1, '\0'));
}

// The index of a name is the number handed to the switch in closedCursor(), so the names must stay
// in the order of its cases, and the loop's 11 must equal their number.
void TestBtreeStore::closedCursor_data()
{
    QTest::addColumn<int>("op");
    const char* names[] = {"moveFirst", "moveLast", "moveNext",  "movePrev", "moveTo", "moveNext(prefix)",
                           "isValid",   "readKey",  "readValue", "insert",   "remove"};
    for (int i = 0; i < 11; i++)
        QTest::newRow(names[i]) << i;
}

// Runs one operation on a cursor in three states: never opened, opened and closed, and open while
// its store was closed. The same code and message are expected each time.
void TestBtreeStore::closedCursor()
{
    QFETCH(int, op);
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("closed.udb"));
    const quint32 table = store.createTable();
    auto run = [op](BtreeCursor& cur) {
        switch (op) {
        case 0:
            cur.moveFirst();
            break;
        case 1:
            cur.moveLast();
            break;
        case 2:
            cur.moveNext();
            break;
        case 3:
            cur.movePrev();
            break;
        case 4:
            cur.moveTo("a");
            break;
        case 5:
            cur.moveNext("a");
            break;
        case 6:
            cur.isValid();
            break;
        case 7:
            cur.readKey();
            break;
        case 8:
            cur.readValue();
            break;
        case 9:
            cur.insert("a", "b");
            break;
        case 10:
            cur.remove();
            break;
        }
    };
    QString msg;
    BtreeCursor never;
    QCOMPARE(thrownCode([&] { run(never); }, &msg), int(DatabaseException::AccessCursor));
    QCOMPARE(msg, QString("cursor not open"));

    BtreeCursor closed;
    closed.open(&store, table, true);
    closed.close();
    QCOMPARE(thrownCode([&] { run(closed); }, &msg), int(DatabaseException::AccessCursor));
    QCOMPARE(msg, QString("cursor not open"));

    // A cursor whose store was closed counts as closed.
    BtreeCursor orphan;
    orphan.open(&store, table, true);
    // This has to come last, since the cursor of the case before still needs an open store to be
    // opened on.
    store.close();
    QCOMPARE(thrownCode([&] { run(orphan); }, &msg), int(DatabaseException::AccessCursor));
    QCOMPARE(msg, QString("cursor not open"));
}

// Inserts keys in random order and compares forward and backward walks with a sorted list.
void TestBtreeStore::keyOrderIsBytewise()
{
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("order.udb"));
    const quint32 table = store.createTable();
    // The choice covers zero bytes, bytes from 0x80 up, which a comparison of signed chars would
    // place first, and keys that are the beginning of others. Keys with a zero byte beside another
    // byte give their length, because a C string would end at the zero.
    QList<QByteArray> keys = {QByteArray(1, '\0'),
                              QByteArray(2, '\0'),
                              QByteArray("\x00\xff", 2),
                              QByteArray(1, '\x01'),
                              QByteArray(1, '\x7f'),
                              QByteArray(1, '\x80'),
                              QByteArray(1, '\xff'),
                              QByteArray("\xff\x00", 2),
                              QByteArray("\xff\xff\xff", 3),
                              "a",
                              "ab",
                              "abc",
                              "abd",
                              "b",
                              "B",
                              QByteArray(600, 'x'),
                              QByteArray(600, 'x') + 'y'};
    // The lengths run from 1 to 40. Five of these keys have one byte (i = 0, 40, 80, 120, 160) and
    // may repeat a key from the list.
    for (int i = 0; i < 200; i++)
        keys.append(pattern(1 + i % 40, i));
    // Sorting has to come before unique, which drops equal neighbours only. A duplicate left in
    // would make the expected list longer than the table, where a second insert replaces the
    // first.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    QList<QByteArray> shuffled = keys;
    // The global generator gives another order on each run; the outcome must not depend on it.
    std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
    {
        BtreeCursor cur;
        cur.open(&store, table, true);
        for (const QByteArray& k : std::as_const(shuffled)) {
            cur.insert(k, k.toHex());
            // After every insert, also those that split pages, the cursor stands on the new entry.
            QCOMPARE(cur.readKey(), k);
            // moveNext says false when the new key is the greatest so far. Moving the cursor away
            // does no harm, as insert finds its own place.
            if (cur.moveNext()) QVERIFY(k < cur.readKey());
        }
    }
    // QByteArray's operator< is memcmp over the shorter length, the shorter first.
    QCOMPARE(allKeys(store, table), keys);
    BtreeCursor cur;
    cur.open(&store, table);
    QList<QByteArray> backwards;
    if (cur.moveLast()) {
        do {
            // Prepending turns the backward walk into ascending order, and first() is then the key
            // just read, whose hex digits are the stored value.
            backwards.prepend(cur.readKey());
            QCOMPARE(cur.readValue(), backwards.first().toHex());
        } while (cur.movePrev());
    }
    QCOMPARE(backwards, keys);
}

// The sizes reach far beyond the page size of 4096, for the key, for the value and for both, so
// that entries must be put together from several pages.
void TestBtreeStore::largeEntries_data()
{
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("valueSize");
    QTest::newRow("empty value") << 8 << 0;
    QTest::newRow("one page") << 8 << 3000;
    QTest::newRow("overflow") << 8 << 20000;
    QTest::newRow("2 MB") << 8 << 2 * 1024 * 1024;
    QTest::newRow("overflowing key") << 9000 << 100;
    QTest::newRow("both overflow") << 5000 << 70000;
}

void TestBtreeStore::largeEntries()
{
    QFETCH(int, keySize);
    QFETCH(int, valueSize);
    QTemporaryDir dir;
    const QString path = dir.filePath("large.udb");
    quint32 table = 0;
    QList<QByteArray> keys;
    {
        BtreeStore store;
        store.open(path);
        table = store.createTable();
        // Joins the five inserts into one transaction, which is committed when the scope ends,
        // before the second store opens the file.
        BtreeStore::WriteLock lock(&store);
        BtreeCursor cur;
        cur.open(&store, table, true);
        for (int i = 0; i < 5; i++) {
            QByteArray key = pattern(keySize, i);
            // The first byte runs from "a" to "e", so the list keys is already in table order for
            // the last comparison, and a prefix of any length from 1 up matches a single entry.
            key[0] = char('a' + i);
            keys.append(key);
            cur.insert(key, pattern(valueSize, 100 + i));
        }
    }
    BtreeStore store;
    store.open(path, true);
    BtreeCursor cur;
    cur.open(&store, table);
    for (int i = 0; i < 5; i++) {
        QVERIFY(cur.moveTo(keys[i]));
        QCOMPARE(cur.readKey(), keys[i]);
        QCOMPARE(cur.readValue(), pattern(valueSize, 100 + i));
        // A prefix that reaches into the overflow part of a long key.
        QVERIFY(cur.moveTo(keys[i].left(keySize - 1), true));
        QCOMPARE(cur.readKey(), keys[i]);
    }
    QCOMPARE(allKeys(store, table), keys);
}

void TestBtreeStore::dataViews_data()
{
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("valueSize");
    QTest::addColumn<bool>("keyOnly");
    QTest::newRow("on the page") << 12 << 30 << false;
    QTest::newRow("empty value") << 12 << 0 << false;
    QTest::newRow("value on overflow pages") << 12 << 20000 << false;
    QTest::newRow("key on overflow pages") << 9000 << 30 << false;
    QTest::newRow("both on overflow pages") << 5000 << 70000 << false;
    QTest::newRow("key-only table") << 9000 << 30 << true;
}

// Checks that the views on an entry agree with the copying accessors while the cursor walks
// forward, backward and by search, and after a change, a removal and the end of the table.
void TestBtreeStore::dataViews()
{
    QFETCH(int, keySize);
    QFETCH(int, valueSize);
    QFETCH(bool, keyOnly);
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("views.udb"));
    const quint32 table = store.createTable(keyOnly);
    // Entries of the case's sizes between small ones, so that the walk alternates between fields
    // read in place and fields copied from overflow pages.
    QList<QByteArray> keys, values;
    for (int i = 0; i < 6; i++) {
        // Odd indexes are large, so "b", "d" and "f" have the sizes of the row and "a", "c" and
        // "e" stay small.
        const bool big = i % 2 == 1;
        QByteArray key = pattern(big ? keySize : 5, i);
        key[0] = char('a' + i);
        keys.append(key);
        values.append(keyOnly ? QByteArray() : pattern(big ? valueSize : 3, 50 + i));
    }
    BtreeCursor cur;
    cur.open(&store, table, true);
    for (int i = 0; i < keys.size(); i++)
        cur.insert(keys[i], values[i]);

    // Takes both views before it copies either, so fetching the value must not disturb the key. It
    // gives a label such as "1:b" if views and accessors agree, and an empty string otherwise, so
    // a mismatch shows up as a gap in the list.
    auto views = [&cur](int i) {
        const QByteArrayView k = cur.keyView();
        const QByteArrayView v = cur.valueView();
        // Both views stay valid side by side and agree with the copies.
        const QByteArray key = k.toByteArray(), value = v.toByteArray();
        return key == cur.readKey() && value == cur.readValue() ? QString::number(i) + ":" + key.left(1) : QString();
    };
    QStringList forward, backward, sought;
    for (bool ok = cur.moveFirst(); ok; ok = cur.moveNext())
        forward << views(forward.size());
    // The walk starts at the last entry: with an empty list the index is 6 - 1 - 0 = 5, and it
    // falls by one for each label added.
    for (bool ok = cur.moveLast(); ok; ok = cur.movePrev())
        backward.prepend(views(keys.size() - 1 - backward.size()));
    for (int i = keys.size() - 1; i >= 0; i--) {
        QVERIFY(cur.moveTo(keys[i]));
        QCOMPARE(keyView(cur), keys[i]);
        QCOMPARE(valueView(cur), values[i]);
        sought.prepend(views(i));
    }
    const QStringList expected{"0:a", "1:b", "2:c", "3:d", "4:e", "5:f"};
    QCOMPARE(forward, expected);
    QCOMPARE(backward, expected);
    QCOMPARE(sought, expected);

    // After a change through the cursor, and where it stands on no entry.
    QVERIFY(cur.moveTo(keys[3]));
    // The views of keys[3] may have been built by the search just before; after the insert they
    // must show the new value and not the old one.
    cur.insert(keys[3], values[1]);
    QCOMPARE(keyView(cur), keys[3]);
    QCOMPARE(valueView(cur), keyOnly ? QByteArray() : values[1]);
    cur.remove();
    const QByteArrayView none = cur.keyView();
    // On no entry a view has size 0 but still a pointer that is not null, so callers can pass it
    // on without a special case.
    QVERIFY(none.data() != nullptr);
    QCOMPARE(none.size(), 0);
    // Removal leaves the cursor between its neighbours, so the step goes to the entry after the
    // removed one, keys[4].
    QVERIFY(cur.moveNext());
    QCOMPARE(keyView(cur), keys[4]);
    QVERIFY(cur.moveNext());
    QVERIFY(!cur.moveNext());
    QVERIFY(cur.valueView().data() != nullptr);
    QCOMPARE(cur.valueView().size(), 0);
    cur.close();
    QCOMPARE(thrownCode([&] { cur.keyView(); }), int(DatabaseException::AccessCursor));
}

// The rows vary where keys and values lie, how long the prefix is and whether an entry follows the
// range. The prefix of 6000 bytes is longer than a page, so the comparison of prefixes itself has
// to read overflow pages.
void TestBtreeStore::nextInPrefix_data()
{
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("valueSize");
    QTest::addColumn<int>("prefixLen");
    QTest::addColumn<bool>("keyOnly");
    QTest::addColumn<bool>("atEnd"); // no entry follows the prefix's entries
    QTest::newRow("on the page") << 12 << 30 << 3 << false << false;
    QTest::newRow("empty value") << 12 << 0 << 3 << false << false;
    QTest::newRow("value on overflow pages") << 12 << 20000 << 3 << false << false;
    QTest::newRow("key on overflow pages") << 9000 << 30 << 3 << false << false;
    QTest::newRow("both on overflow pages") << 5000 << 70000 << 3 << false << false;
    QTest::newRow("prefix reaches overflow pages") << 9000 << 30 << 6000 << false << false;
    QTest::newRow("key-only table") << 9000 << 30 << 3 << true << false;
    QTest::newRow("empty prefix") << 12 << 20000 << 0 << false << false;
    QTest::newRow("prefix at the table's end") << 12 << 20000 << 3 << false << true;
}

void TestBtreeStore::nextInPrefix()
{
    QFETCH(int, keySize);
    QFETCH(int, valueSize);
    QFETCH(int, prefixLen);
    QFETCH(bool, keyOnly);
    QFETCH(bool, atEnd);
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("next.udb"));
    const quint32 table = store.createTable(keyOnly);
    QByteArray prefix = pattern(prefixLen, 99);
    // Starting with "m" puts the range between the entries that start with "b" and "y".
    if (prefixLen > 0) prefix[0] = 'm';
    // Six entries with the prefix, small and large in turn, between entries that do not have it;
    // the one after shares all but the prefix's last byte.
    QList<QByteArray> keys;
    QList<QByteArray> values;
    // Only collects keys and values; they are written further down. For a key-only table the
    // expected value is empty whatever size was asked for.
    auto add = [&](const QByteArray& key, int size, int seed) {
        keys.append(key);
        values.append(keyOnly ? QByteArray() : pattern(size, seed));
    };
    add("b" + pattern(5, 1), 3, 1);
    for (int i = 0; i < 6; i++) {
        const bool big = i % 2 == 1;
        add(prefix + char('a' + i) + pattern(big ? keySize : 5, i), big ? valueSize : 3, 50 + i);
    }
    if (!atEnd && prefixLen > 0) {
        QByteArray near = prefix;
        // One more in the last byte gives the nearest kind of key that sorts behind the range,
        // provided that the byte is below 0xff, where adding one would wrap to 0.
        near[prefixLen - 1] = char(quint8(near[prefixLen - 1]) + 1);
        add(near + pattern(5, 7), 3, 7);
        add("y" + pattern(keySize, 8), valueSize, 8);
    }
    BtreeCursor writer;
    writer.open(&store, table, true);
    for (int i = 0; i < keys.size(); i++)
        writer.insert(keys[i], values[i]);
    writer.close();

    // The step gives what moveNext(prefix), keyView() and valueView() give, and stops where they
    // stop, on the same entry.
    BtreeCursor ref, cur;
    ref.open(&store, table);
    cur.open(&store, table);
    QVERIFY(ref.moveTo(prefix, true));
    QVERIFY(cur.moveTo(prefix, true));
    QList<QByteArray> expected, walked;
    // moveTo already stands on the first match, so the entry is read before the first step. The
    // other cursor gets its first entry the same way, because nextInPrefix steps first.
    do {
        expected << ref.keyView().toByteArray() + '|' + ref.valueView().toByteArray();
    } while (ref.moveNext(prefix));
    walked << cur.keyView().toByteArray() + '|' + cur.valueView().toByteArray();
    QByteArrayView k, v;
    while (cur.nextInPrefix(prefix, k, v)) {
        QCOMPARE(k.toByteArray(), cur.readKey());
        walked << k.toByteArray() + '|' + v.toByteArray();
        // The views agree with the accessors, called after them.
        QCOMPARE(keyView(cur) + '|' + valueView(cur), walked.last());
    }
    QCOMPARE(walked, expected);
    // Six entries have the prefix. The empty prefix matches the whole table, which then holds one
    // entry before them and none after, so seven.
    QCOMPARE(walked.size(), prefixLen > 0 ? 6 : keys.size());
    // The call that returned false has also reset k and v to empty views whose pointers are not
    // null.
    QVERIFY(k.data() != nullptr && v.data() != nullptr);
    QCOMPARE(k.size() + v.size(), 0);
    QCOMPARE(cur.isValid(), ref.isValid());
    // An entry behind the range leaves the cursor standing on it; at the end of the table the
    // cursor is on no entry.
    QCOMPARE(cur.isValid(), !atEnd && prefixLen > 0);
    if (cur.isValid()) QCOMPARE(cur.readKey(), ref.readKey());
    // Past the end it stays false.
    if (!cur.isValid()) QVERIFY(!cur.nextInPrefix(prefix, k, v));
    cur.close();
    QCOMPARE(thrownCode([&] { cur.nextInPrefix(prefix, k, v); }), int(DatabaseException::AccessCursor));
}

// The values of cap below, at and above what a page yields check where a run ends. With bigEvery
// 17 and 400 entries, i = 16, 33 and so on are large, 23 in all, and interrupt the runs of small
// ones.
void TestBtreeStore::nextRun_data()
{
    QTest::addColumn<int>("count");     // entries with the prefix
    QTest::addColumn<int>("bigEvery");  // every n-th of them is large (0: none)
    QTest::addColumn<int>("keySize");   // of a large one
    QTest::addColumn<int>("valueSize"); // of a large one
    QTest::addColumn<int>("prefixLen");
    QTest::addColumn<int>("cap");
    QTest::addColumn<bool>("keyOnly");
    QTest::addColumn<bool>("atEnd"); // no entry follows the prefix's entries
    QTest::newRow("within one page") << 20 << 0 << 0 << 0 << 3 << 128 << false << false;
    QTest::newRow("over many pages") << 3000 << 0 << 0 << 0 << 3 << 64 << false << false;
    QTest::newRow("a run of one") << 300 << 0 << 0 << 0 << 3 << 1 << false << false;
    QTest::newRow("runs shorter than a page") << 1000 << 0 << 0 << 0 << 3 << 7 << false << false;
    QTest::newRow("one entry") << 1 << 0 << 0 << 0 << 3 << 64 << false << false;
    QTest::newRow("empty prefix") << 1000 << 0 << 0 << 0 << 0 << 64 << false << false;
    QTest::newRow("prefix at the table's end") << 1000 << 0 << 0 << 0 << 3 << 64 << false << true;
    QTest::newRow("empty prefix at the table's end") << 1000 << 0 << 0 << 0 << 0 << 64 << false << true;
    QTest::newRow("values on overflow pages") << 400 << 17 << 5 << 20000 << 3 << 64 << false << false;
    QTest::newRow("keys on overflow pages") << 400 << 17 << 9000 << 3 << 3 << 64 << false << false;
    QTest::newRow("prefix reaches overflow pages") << 60 << 7 << 9000 << 3 << 6000 << 64 << false << false;
    QTest::newRow("empty values") << 1000 << 0 << 0 << 0 << 3 << 64 << false << false;
    QTest::newRow("key-only table") << 1000 << 13 << 9000 << 0 << 3 << 64 << true << false;
}

// Compares nextRun with a plain walk by moveNext(prefix), entry by entry, then checks that the
// runs are long enough to be worth having.
void TestBtreeStore::nextRun()
{
    QFETCH(int, count);
    QFETCH(int, bigEvery);
    QFETCH(int, keySize);
    QFETCH(int, valueSize);
    QFETCH(int, prefixLen);
    QFETCH(int, cap);
    QFETCH(bool, keyOnly);
    QFETCH(bool, atEnd);
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("run.udb"));
    const quint32 table = store.createTable(keyOnly);
    QByteArray prefix = prefixLen > 0 ? pattern(prefixLen, 99) : QByteArray();
    if (prefixLen > 0) prefix[0] = 'm';
    // The case is recognised by the name of its row, so a change of that name has to be made here
    // too.
    const bool emptyValues = QByteArray(QTest::currentDataTag()) == "empty values";
    {
        BtreeStore::WriteLock lock(&store);
        BtreeCursor writer;
        writer.open(&store, table, true);
        for (int i = 0; i < 50; i++)
            writer.insert("b" + pattern(6, i), pattern(8, i));
        for (int i = 0; i < count; i++) {
            const bool big = bigEvery > 0 && i % bigEvery == bigEvery - 1;
            // Starting at 100000 keeps the numbers six digits long, so their order as text is
            // their order as numbers. The long part of a large key follows the number and cannot
            // change that order.
            const QByteArray key = prefix + QByteArray::number(100000 + i) + (big ? pattern(keySize, i) : "");
            writer.insert(key, emptyValues ? QByteArray() : pattern(big ? valueSize : 2 + i % 9, i));
        }
        if (!atEnd && prefixLen > 0) {
            QByteArray near = prefix;
            near[prefixLen - 1] = char(quint8(near[prefixLen - 1]) + 1);
            for (int i = 0; i < 50; i++)
                writer.insert(near + pattern(6, i), pattern(8, i));
        }
    }

    // The runs give, in order, what moveNext(prefix), readKey() and readValue() give, and stop where
    // they stop, on the same entry.
    BtreeCursor ref, cur;
    ref.open(&store, table);
    cur.open(&store, table);
    QVERIFY(ref.moveTo(prefix, true));
    QVERIFY(cur.moveTo(prefix, true));
    QList<QByteArray> expected, walked;
    do {
        expected << ref.readKey() + '|' + ref.readValue();
    } while (ref.moveNext(prefix));
    // A run begins behind the entry the cursor stands on, so the first match is read by the
    // accessors.
    walked << cur.readKey() + '|' + cur.readValue();
    std::vector<BtreeCursor::Entry> run(size_t(cap) + 1);
    int calls = 0, longest = 0;
    for (int n; (n = cur.nextRun(prefix, run.data(), cap)) > 0;) {
        ++calls;
        QVERIFY(n <= cap);
        longest = qMax(longest, n);
        for (int i = 0; i < n; i++) {
            QVERIFY(run[size_t(i)].key.data() != nullptr && run[size_t(i)].value.data() != nullptr);
            // The views are copied at once, before the cursor is used again for the next run.
            walked << run[size_t(i)].key.toByteArray() + '|' + run[size_t(i)].value.toByteArray();
        }
        // The cursor stands on the last entry given.
        QCOMPARE(cur.readKey() + '|' + cur.readValue(), walked.last());
        QCOMPARE(keyView(cur) + '|' + valueView(cur), walked.last());
    }
    QCOMPARE(walked.size(), expected.size());
    QCOMPARE(walked, expected);
    // With the empty prefix the 50 entries that start with "b" match as well, so 1000 counted
    // entries give 1050.
    QCOMPARE(walked.size(), prefixLen > 0 ? count : 50 + count);
    QCOMPARE(cur.isValid(), ref.isValid());
    QCOMPARE(cur.isValid(), !atEnd && prefixLen > 0);
    if (cur.isValid()) QCOMPARE(cur.readKey(), ref.readKey());
    // Entries that lie whole on their pages come a page at a time, not one by one.
    if (bigEvery == 0 && count >= 100 && prefixLen < 100) {
        // The condition leaves rows with count well above cap, so at least one run must fill the
        // whole array: 64 entries where cap is 64, one where it is 1.
        QCOMPARE(longest, qMin(cap, count));
        // Asks for more than three entries per call on average. For 1000 entries that allows at
        // most 333 calls; runs of 7 need about 143.
        if (cap > 1) QVERIFY2(calls * 3 < walked.size(), qPrintable(QString::number(calls)));
    }
    if (!cur.isValid()) QCOMPARE(cur.nextRun(prefix, run.data(), cap), 0);
    // With room for no entry the answer is 0, even though the cursor is still open.
    QCOMPARE(cur.nextRun(prefix, run.data(), 0), 0);
    cur.close();
    QCOMPARE(thrownCode([&] { cur.nextRun(prefix, run.data(), cap); }), int(DatabaseException::AccessCursor));
}

void TestBtreeStore::nextRunAfterChanges()
{
    // Changes through another cursor between two runs: the next run goes on from the entry the
    // cursor stood on, in the table as it is now.
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("changes.udb"));
    const quint32 table = store.createTable();
    BtreeStore::WriteLock lock(&store);
    BtreeCursor writer;
    writer.open(&store, table, true);
    // Only even numbers, p10000 to p13998, which leaves room to insert a key between two
    // neighbours later.
    for (int i = 0; i < 2000; i++)
        writer.insert("p" + QByteArray::number(10000 + 2 * i), pattern(6, i));
    writer.insert("q", "after");
    BtreeCursor cur;
    cur.open(&store, table);
    QVERIFY(cur.moveTo("p", true));
    BtreeCursor::Entry run[32];
    int n = cur.nextRun("p", run, 32);
    QCOMPARE(n, 32);
    // Copied before the writer changes the pages that the views in run may point into. The cursor
    // started on p10000 and got 32 entries, so the last is 10000 + 2 * 32 = 10064.
    const QByteArray last = run[n - 1].key.toByteArray();
    QCOMPARE(last, QByteArray("p10064"));
    // One entry right after the cursor's, the one after that removed, and enough new entries
    // further on to split pages under the cursor.
    writer.insert("p10065", "new");
    QVERIFY(writer.moveTo("p10066"));
    writer.remove();
    // These keys sort behind p13998, since "2" is greater than "1", and before "q", so they belong
    // to the range and have to turn up in the later runs.
    for (int i = 0; i < 300; i++)
        writer.insert("p2" + pattern(8, i), pattern(300, i));
    QCOMPARE(cur.readKey(), last);
    QList<QByteArray> walked, expected;
    // The expected rest is read after the changes by stepping on from the same entry with the
    // writer's own cursor.
    for (bool ok = writer.moveTo(last) && writer.moveNext("p"); ok; ok = writer.moveNext("p"))
        expected << writer.readKey() + '|' + writer.readValue();
    while ((n = cur.nextRun("p", run, 32)) > 0)
        for (int i = 0; i < n; i++)
            walked << run[i].key.toByteArray() + '|' + run[i].value.toByteArray();
    QCOMPARE(walked.size(), expected.size());
    QCOMPARE(walked, expected);
    QCOMPARE(walked.first(), QByteArray("p10065|new"));
    // p10066 was removed, so the entry after the new p10065 is p10068.
    QCOMPARE(walked.at(1).left(6), QByteArray("p10068"));
    QCOMPARE(cur.readKey(), QByteArray("q"));
}

void TestBtreeStore::nextRunOnDamagedPage_data()
{
    // Where in the page the third entry's bytes are damaged; each is reported, never read past.
    QTest::addColumn<QString>("damage");
    QTest::newRow("record header longer than the cell") << "header";
    QTest::newRow("key longer than the cell") << "field";
    QTest::newRow("reserved field type") << "type";
    QTest::newRow("cell at the page's last byte") << "end";
    QTest::newRow("payload size past the page") << "size";
}

// Writes a table of one page, damages its third cell directly in the file and expects the run to
// end in an exception. The checks before the damage confirm the layout the offsets are built on,
// so a change in how the page is filled fails there and not in a misleading place.
void TestBtreeStore::nextRunOnDamagedPage()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.udb");
    quint32 table = 0;
    {
        BtreeStore store;
        store.open(path);
        table = store.createTable();
        BtreeStore::WriteLock lock(&store);
        BtreeCursor writer;
        writer.open(&store, table, true);
        for (int i = 0; i < 40; i++) // one leaf page: the table's root
            writer.insert("k" + QByteArray::number(100 + i), "v" + QByteArray::number(i));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // SQLite counts pages from 1, so the page with number table starts at (table - 1) * 4096.
    const qint64 page = qint64(table - 1) * 4096;
    QVERIFY(f.seek(page));
    QByteArray bytes = f.read(4096);
    QCOMPARE(quint8(bytes[0]), quint8(0x0a)); // a leaf of an index tree
    QCOMPARE((quint8(bytes[3]) << 8) | quint8(bytes[4]), 40);
    // A leaf page begins with a header of 8 bytes, followed by cell pointers of 2 bytes in key
    // order. The third pointer is at 8 + 2 * 2 = 12.
    const int cellPtr = 8 + 2 * 2; // the third cell
    const int cell = (quint8(bytes[cellPtr]) << 8) | quint8(bytes[cellPtr + 1]);
    // The cell: its payload size, then the record (header size, key type, value type, key, value).
    QCOMPARE(quint8(bytes[cell]), quint8(3 + 4 + 2));
    QCOMPARE(bytes.mid(cell + 4, 4), QByteArray("k102"));
    // The first entry's cell ends the page: "k100" with the value "v0" in its last two bytes.
    QCOMPARE((quint8(bytes[8]) << 8) | quint8(bytes[9]), 4096 - 10);
    // Redirects only the pointer of the third entry, high byte first; the pointers of the others
    // keep their targets.
    auto pointAt = [&](int offset) {
        bytes[cellPtr] = char(offset >> 8);
        bytes[cellPtr + 1] = char(offset & 0xff);
    };
    if (damage == "header") {
        // A record header of 127 bytes in a payload of 9.
        bytes[cell + 1] = char(0x7f);
    } else if (damage == "field") {
        // SQLite's type number for a blob of n bytes is 12 + 2 * n, here 112, which still fits the
        // single byte it replaces.
        bytes[cell + 2] = char(12 + 2 * 50); // a key of 50 bytes in a record of 9
    } else if (damage == "type") {
        // SQLite's record format reserves type 10, so no length follows from it.
        bytes[cell + 2] = char(10);
    } else if (damage == "end") {
        pointAt(4095);
        // The high bit says that the number continues in the next byte, which would lie on another
        // page.
        bytes[4095] = char(0x81); // a payload size that goes on past the page
    } else if (damage == "size") {
        pointAt(4094);
        bytes[4094] = char(0x05); // five bytes of payload where one is left
    }
    QVERIFY(f.seek(page));
    QCOMPARE(f.write(bytes), qint64(4096));
    f.close();

    BtreeStore store;
    store.open(path, true);
    BtreeCursor cur;
    cur.open(&store, table);
    QVERIFY(cur.moveFirst());
    // Only the key is read: two of the cases overwrite bytes of the first entry's value at the end
    // of the page, but its key stays whole.
    QCOMPARE(cur.readKey(), QByteArray("k100"));
    BtreeCursor::Entry run[64];
    QString msg;
    const int code = thrownCode(
        [&] {
            // The number of runs before the exception is left open, as the intact entries in front
            // of the damage may or may not be handed out first.
            while (cur.nextRun("k", run, 64) > 0) {}
        },
        &msg);
    QCOMPARE(code, int(DatabaseException::AccessCursor));
    QCOMPARE(msg, QString("database disk image is malformed"));
}

void TestBtreeStore::insertReplaces_data()
{
    QTest::addColumn<int>("firstSize");
    QTest::addColumn<int>("secondSize");
    QTest::newRow("same size") << 10 << 10;
    QTest::newRow("smaller") << 100 << 3;
    QTest::newRow("larger") << 3 << 100;
    QTest::newRow("into overflow") << 10 << 50000;
    QTest::newRow("out of overflow") << 50000 << 10;
    QTest::newRow("overflow same size") << 50000 << 50000;
}

// Writes k150 three times, once in the loop and twice with the sizes of the row, and expects one
// entry with the last value.
void TestBtreeStore::insertReplaces()
{
    QFETCH(int, firstSize);
    QFETCH(int, secondSize);
    QTemporaryDir dir;
    const QString path = dir.filePath("replace.udb");
    BtreeStore store;
    store.open(path);
    const quint32 table = store.createTable();
    BtreeCursor cur;
    cur.open(&store, table, true);
    for (int i = 0; i < 300; i++) // enough entries for a tree of several pages
        cur.insert("k" + QByteArray::number(i), pattern(20, i));
    cur.insert("k150", pattern(firstSize, 1));
    cur.insert("k150", pattern(secondSize, 2));
    QCOMPARE(cur.readKey(), QByteArray("k150")); // the cursor stands on the entry it wrote
    QCOMPARE(cur.readValue(), pattern(secondSize, 2));
    // 300 keys as before, so replacing neither added an entry nor lost a neighbour.
    QCOMPARE(allKeys(store, table).size(), 300);
    QCOMPARE(allKeys(store, table).count("k150"), 1);
    QVERIFY(cur.moveTo("k150"));
    QCOMPARE(cur.readValue(), pattern(secondSize, 2));
    cur.close();
    store.close();
    if (haveSqliteCli()) {
        // The cast is needed because SQLite never treats a text and a blob as equal, even with the
        // same bytes.
        QCOMPARE(runSql(path, QString("SELECT count(*) FROM udb_%1 WHERE k = CAST('k150' AS BLOB)").arg(table)),
                 QString("1"));
        // This check also reports pages that nothing refers to, so overflow pages not given back
        // when a large value becomes small would be found.
        QCOMPARE(runSql(path, "PRAGMA integrity_check"), QString("ok"));
    }
}

// The keys run from 1000 to 1599. After a removal the cursor is on no entry but keeps its place,
// so a step in either direction reaches the neighbour there.
void TestBtreeStore::removeLeavesNeighbours()
{
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("remove.udb"));
    const quint32 table = store.createTable();
    BtreeCursor cur;
    cur.open(&store, table, true);
    for (int i = 0; i < 600; i++)
        cur.insert(QByteArray::number(1000 + i), pattern(50, i));

    QVERIFY(cur.moveTo("1200"));
    cur.remove();
    QVERIFY(!cur.isValid());
    QCOMPARE(cur.readKey(), QByteArray());
    QVERIFY(cur.moveNext());
    QCOMPARE(cur.readKey(), QByteArray("1201"));

    QVERIFY(cur.moveTo("1300"));
    cur.remove();
    QVERIFY(cur.movePrev());
    QCOMPARE(cur.readKey(), QByteArray("1299"));

    // Removing a whole prefix range by walking it.
    QVERIFY(cur.moveTo("14", true));
    int removed = 0;
    // The validity check stops the loop if the range reaches the end of the table. After a removal
    // moveNext goes to the following entry, so none is skipped: 1400 to 1499 makes 100.
    while (cur.isValid() && cur.readKey().startsWith("14")) {
        cur.remove();
        removed++;
        cur.moveNext();
    }
    QCOMPARE(removed, 100);
    QCOMPARE(cur.readKey(), QByteArray("1500"));
    QList<QByteArray> keys = allKeys(store, table);
    // 600 less the two single removals and the range of 100 leaves 498.
    QCOMPARE(keys.size(), 600 - 2 - 100);
    QVERIFY(!keys.contains("1200") && !keys.contains("1300") && !keys.contains("1450"));

    // Removing the last entry leaves the cursor past the end.
    QVERIFY(cur.moveLast());
    cur.remove();
    QVERIFY(!cur.moveNext());
    QVERIFY(cur.moveLast());
    QCOMPARE(cur.readKey(), QByteArray("1598"));

    // Remove on a cursor that stands on no entry is an error.
    cur.moveTo("9", true);
    QVERIFY(!cur.isValid());
    QString msg;
    QCOMPARE(thrownCode([&] { cur.remove(); }, &msg), int(DatabaseException::AccessCursor));
    QVERIFY(!msg.isEmpty());
}

// A cursor keeps its key while another one splits the pages under it, and its next step sees the
// new entries: "150x" did not exist when the reader took its place.
void TestBtreeStore::cursorSurvivesOtherCursorsChange()
{
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("two.udb"));
    const quint32 table = store.createTable();
    BtreeStore::WriteLock lock(&store);
    BtreeCursor writer;
    writer.open(&store, table, true);
    for (int i = 0; i < 200; i++)
        writer.insert(QByteArray::number(100 + i), pattern(40, i));
    BtreeCursor reader;
    reader.open(&store, table);
    QVERIFY(reader.moveTo("150"));
    // Each new key sorts right behind the number it extends, so the growth happens throughout the
    // table and also beside the reader's entry.
    for (int i = 0; i < 200; i++) // splits pages under the reader
        writer.insert(QByteArray::number(100 + i) + "x", pattern(300, i));
    QVERIFY(reader.isValid());
    QCOMPARE(reader.readKey(), QByteArray("150"));
    QVERIFY(reader.moveNext());
    QCOMPARE(reader.readKey(), QByteArray("150x"));
}

void TestBtreeStore::keyOnlyTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keyonly.udb");
    quint32 table = 0;
    {
        BtreeStore store;
        store.open(path);
        table = store.createTable(true);
        QVERIFY(store.isKeyOnly(table));
        BtreeCursor cur;
        cur.open(&store, table, true);
        // The value is accepted and dropped, so callers need not know the kind of table when they
        // insert.
        cur.insert("k1", "ignored");
        cur.insert("k2");
        QVERIFY(cur.moveTo("k1"));
        QCOMPARE(cur.readValue(), QByteArray());
    }
    BtreeStore store;
    store.open(path);
    QVERIFY(store.isKeyOnly(table)); // known again from sqlite_schema
    QCOMPARE(allKeys(store, table), (QList<QByteArray>{"k1", "k2"}));
    store.close();
    if (!haveSqliteCli()) QSKIP("the sqlite3 program is not installed");
    // 6B31 and 6B32 are the bytes of "k1" and "k2".
    QCOMPARE(runSql(path, QString("SELECT hex(k) FROM udb_%1").arg(table)), QString("6B31\n6B32"));
    QCOMPARE(runSql(path, QString("SELECT sql FROM sqlite_schema WHERE rootpage = %1").arg(table)),
             QString("CREATE TABLE udb_%1(k BLOB PRIMARY KEY) WITHOUT ROWID").arg(table));
    QCOMPARE(runSql(path, "PRAGMA integrity_check"), QString("ok"));
}

// A failed write ends the whole transaction, not just the one insert: the level falls to 0 and the
// entry that another cursor had already written is gone.
void TestBtreeStore::failedInsertAbortsTransaction()
{
    QTemporaryDir dir;
    BtreeStore store;
    store.open(dir.filePath("abort.udb"));
    const quint32 table = store.createTable();
    store.transBegin();
    BtreeCursor writer;
    writer.open(&store, table, true);
    writer.insert("kept?", "no");
    BtreeCursor reader;
    // Opened without the right to write, which makes its insert fail although the connection
    // itself can write.
    reader.open(&store, table, false);
    QString msg;
    QCOMPARE(thrownCode([&] { reader.insert("x", "y"); }, &msg), int(DatabaseException::AccessCursor));
    QCOMPARE(msg, QString("attempt to write a readonly database"));
    QCOMPARE(store.getTransLevel(), 0);
    writer.close();
    reader.close();
    QCOMPARE(allKeys(store, table), QList<QByteArray>());
}

void TestBtreeStore::sqliteReadsTheFile()
{
    if (!haveSqliteCli()) QSKIP("the sqlite3 program is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath("sql.udb");
    quint32 table = 0, second = 0;
    {
        BtreeStore store;
        store.open(path);
        store.setMeta("m", "v");
        table = store.createTable();
        second = store.createTable();
        BtreeStore::WriteLock lock(&store);
        BtreeCursor cur;
        cur.open(&store, table, true);
        cur.insert(QByteArray("\x01\x02", 2), QByteArray("\xff", 1));
        cur.insert(QByteArray("\x00", 1), QByteArray());
        cur.insert("abc", pattern(30000, 7)); // on overflow pages
        // The same cursor is opened on another table without a close() in between.
        cur.open(&store, second, true);
        for (int i = 0; i < 3000; i++)
            cur.insert(pattern(16 + i % 48, i), pattern(100, i));
        for (int i = 0; i < 3000; i += 3) {
            // The key is computed again; it takes both the same seed and the same length to hit
            // the entry. Removing every third of 3000 leaves the 2000 counted below.
            QVERIFY(cur.moveTo(pattern(16 + i % 48, i)));
            cur.remove();
        }
    }
    // The length condition leaves out the value of 30000 bytes. The rows come in key order, 00
    // before 0102, and the empty value shows as nothing behind the bar.
    QCOMPARE(runSql(path, QString("SELECT hex(k), hex(v) FROM udb_%1 WHERE length(v) < 10").arg(table)),
             QString("00|\n0102|FF"));
    QCOMPARE(runSql(path, QString("SELECT length(v) FROM udb_%1 WHERE k = CAST('abc' AS BLOB)").arg(table)),
             QString("30000"));
    QCOMPARE(runSql(path, QString("SELECT count(*) FROM udb_%1").arg(second)), QString("2000"));
    QCOMPARE(runSql(path, "PRAGMA integrity_check"), QString("ok"));
    // SQLite prints the number in decimal, 1432642097 for the mark 0x55646231.
    QCOMPARE(runSql(path, "PRAGMA application_id"), QString::number(BtreeStore::ApplicationId));
    // A row SQLite writes is read back by the store.
    int rc = 0;
    // The key 01 03 belongs directly behind 01 02, which the step back at the end checks.
    runSql(path, QString("INSERT INTO udb_%1 VALUES (x'0103', x'cafe')").arg(table), &rc);
    QCOMPARE(rc, 0);
    BtreeStore store;
    store.open(path, true);
    BtreeCursor cur;
    cur.open(&store, table);
    QVERIFY(cur.moveTo(QByteArray("\x01\x03", 2)));
    QCOMPARE(cur.readValue(), QByteArray("\xca\xfe", 2));
    QVERIFY(cur.movePrev());
    QCOMPARE(cur.readKey(), QByteArray("\x01\x02", 2));
}

// Five kinds of file, each opened in both modes. The message is only a part of what is expected,
// as the store may add words around it.
void TestBtreeStore::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    for (bool ro : {false, true}) {
        const char* mode = ro ? " (read-only)" : " (read-write)";
        QTest::newRow(QByteArray("not SQLite") + mode)
            << "text" << ro << int(DatabaseException::OpenDbFile) << "file is not a database";
        QTest::newRow(QByteArray("truncated") + mode)
            << "truncated" << ro << int(DatabaseException::OpenDbFile) << "database disk image is malformed";
        QTest::newRow(QByteArray("header only") + mode)
            << "header" << ro << int(DatabaseException::OpenDbFile) << "database disk image is malformed";
        QTest::newRow(QByteArray("torn header") + mode)
            << "torn" << ro << int(DatabaseException::OpenDbFile) << "is not a Udb store";
        QTest::newRow(QByteArray("other program") + mode)
            << "foreign" << ro << int(DatabaseException::OpenDbFile) << "is not a Udb store";
    }
}

// Besides the code, the test checks that a refusal leaves no trace: same bytes, no open connection
// and no journal beside the file.
void TestBtreeStore::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, readOnly);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.udb");
    if (kind == "text") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 300; i++)
            f.write("This is a plain text file, not a database of any kind.\n");
    } else if (kind == "truncated" || kind == "header" || kind == "torn") {
        {
            BtreeStore store;
            store.open(path);
            const quint32 table = store.createTable();
            BtreeCursor cur;
            cur.open(&store, table, true);
            BtreeStore::WriteLock lock(&store);
            for (int i = 0; i < 400; i++)
                cur.insert(QByteArray::number(i), pattern(200, i));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Makes sure that cutting the file in half takes away whole pages and leaves more than the
        // header.
        QVERIFY(f.size() > 40000);
        // 100 bytes are the complete SQLite header with no page behind it; 60 bytes end inside the
        // header, just before the user version.
        QVERIFY(f.resize(kind == "header" ? 100 : kind == "torn" ? 60 : f.size() / 2));
    } else {
        if (!haveSqliteCli()) QSKIP("the sqlite3 program is not installed");
        int rc = 0;
        runSql(path, "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes VALUES (1, 'x');", &rc);
        QCOMPARE(rc, 0);
    }
    const QByteArray before = fileHash(path);
    BtreeStore store;
    QString msg;
    QCOMPARE(thrownCode([&] { store.open(path, readOnly); }, &msg), code);
    QVERIFY2(msg.contains(message), qPrintable(msg));
    QVERIFY(!store.isOpen());
    QCOMPARE(fileHash(path), before);
    QVERIFY(!QFile::exists(path + "-journal"));
}

// VACUUM rebuilds the file and may give tables new root pages, while the names keep the old
// numbers. The store finds tables by root page, so it has to refuse such a file even though SQLite
// still reads the data.
void TestBtreeStore::vacuumedFileIsRefused()
{
    if (!haveSqliteCli()) QSKIP("the sqlite3 program is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath("vacuum.udb");
    quint32 first = 0, second = 0;
    {
        BtreeStore store;
        store.open(path);
        first = store.createTable();
        BtreeStore::WriteLock lock(&store);
        BtreeCursor cur;
        cur.open(&store, first, true);
        for (int i = 0; i < 300; i++)
            cur.insert(QByteArray::number(i), pattern(500, i));
        cur.close();
        second = store.createTable(); // its root lies behind the pages of the first table
        cur.open(&store, second, true);
        cur.insert("kept", "value");
        cur.close();
        // Frees the pages in front of the second table's root, so that VACUUM has a gap to close
        // and moves that root.
        store.clearTable(first);
    }
    const QString rootQuery = QString("SELECT rootpage FROM sqlite_schema WHERE name = 'udb_%1'").arg(second);
    QCOMPARE(runSql(path, rootQuery), QString::number(second));
    int rc = 0;
    runSql(path, "VACUUM", &rc);
    QCOMPARE(rc, 0);
    const QString movedTo = runSql(path, rootQuery);
    QVERIFY2(movedTo != QString::number(second), "VACUUM did not move the table; the case would prove nothing");
    // The digits spell "value": the content is intact, and the refusal below comes from the root
    // numbers alone.
    QCOMPARE(runSql(path, QString("SELECT hex(v) FROM udb_%1").arg(second)), QString("76616C7565"));

    const QByteArray before = fileHash(path);
    for (bool readOnly : {false, true}) {
        BtreeStore store;
        QString msg;
        QCOMPARE(thrownCode([&] { store.open(path, readOnly); }, &msg), int(DatabaseException::OpenDbFile));
        QVERIFY2(msg.contains(QString("udb_%1 lies at root page %2").arg(second).arg(movedTo)), qPrintable(msg));
        QVERIFY(msg.contains("VACUUM"));
        QVERIFY(!store.isOpen());
        QCOMPARE(fileHash(path), before);
    }
}

// Reading and counting transactions work, and each kind of write fails with the code of its own
// operation. setMeta reports CreateBtCursor, where a cursor's insert and remove report
// AccessCursor.
void TestBtreeStore::readOnlyFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ro.udb");
    quint32 table = 0;
    {
        BtreeStore store;
        store.open(path);
        table = store.createTable();
        BtreeCursor cur;
        cur.open(&store, table, true);
        cur.insert("a", "1");
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = fileHash(path);
    BtreeStore store;
    // Root may write despite the permissions, so the read-only case is asked for there; anyone else
    // gets a read-only connection from a read-write open of that file.
    store.open(path, geteuid() == 0);
    QVERIFY(store.isReadOnly());
    store.transBegin(); // only counts
    QCOMPARE(store.getTransLevel(), 1);
    store.transCommit();
    QCOMPARE(allKeys(store, table), QList<QByteArray>{"a"});
    QString msg;
    QCOMPARE(thrownCode([&] { store.setMeta("k", "v"); }, &msg), int(DatabaseException::CreateBtCursor));
    QCOMPARE(msg, QString("attempt to write a readonly database"));
    BtreeCursor cur;
    cur.open(&store, table, false);
    QVERIFY(cur.moveTo("a"));
    QCOMPARE(thrownCode([&] { cur.insert("b", "2"); }, &msg), int(DatabaseException::AccessCursor));
    QCOMPARE(msg, QString("attempt to write a readonly database"));
    QCOMPARE(thrownCode([&] { cur.remove(); }), int(DatabaseException::AccessCursor));
    QCOMPARE(thrownCode([&] { store.createTable(); }, &msg), int(DatabaseException::CreateTable));
    QCOMPARE(msg, QString("attempt to write a readonly database"));
    QCOMPARE(thrownCode([&] { store.clearTable(table); }), int(DatabaseException::ClearTable));
    cur.close();
    store.close();
    QCOMPARE(fileHash(path), before);
}

// While one connection holds a write transaction, another can open the file and read the last
// committed state, but it cannot start to write. After the abort the lock is free again.
void TestBtreeStore::lockedByAnotherWriter()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("locked.udb");
    BtreeStore first;
    first.open(path);
    const quint32 table = first.createTable();
    const QByteArray before = fileHash(path);

    first.transBegin();
    BtreeCursor cur;
    cur.open(&first, table, true);
    cur.insert("mine", "uncommitted");
    cur.close();

    BtreeStore second;
    second.open(path); // reading is still possible
    QString msg;
    QCOMPARE(thrownCode([&] { second.transBegin(); }, &msg), int(DatabaseException::StartTrans));
    QCOMPARE(msg, QString("database is locked"));
    QCOMPARE(second.getTransLevel(), 0);
    // setMeta begins a transaction of its own, so it fails at the same point as the explicit
    // transBegin.
    QCOMPARE(thrownCode([&] { second.setMeta("k", "v"); }, &msg), int(DatabaseException::StartTrans));
    QCOMPARE(allKeys(second, table), QList<QByteArray>());
    // The pending entry is still in the memory of the first connection, so the bytes of the file
    // have not changed.
    QCOMPARE(fileHash(path), before);

    first.transAbort();
    second.setMeta("k", "v"); // free again
    QCOMPARE(second.getMeta("k"), QByteArray("v"));
}

// A held read lock lets another connection begin a write but not commit it, so the error comes as
// CommitTrans and not as StartTrans.
void TestBtreeStore::readLockHoldsOneSnapshot()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("readlock.udb");
    BtreeStore store;
    store.open(path);
    const quint32 table = store.createTable();
    BtreeStore other;
    other.open(path);
    QString msg;
    {
        BtreeStore::ReadLock hold(&store);
        QCOMPARE(allKeys(store, table), QList<QByteArray>());
        // The held read transaction keeps another connection from committing ...
        QCOMPARE(thrownCode([&] { other.setMeta("k", "v"); }, &msg), int(DatabaseException::CommitTrans));
        QCOMPARE(msg, QString("database is locked"));
        // The failed commit must not leave the other connection inside a transaction, or its later
        // setMeta would only add to it.
        QCOMPARE(other.getTransLevel(), 0);
        // ... while the holder's own writes go through and stay visible to it.
        {
            BtreeCursor cur;
            cur.open(&store, table, true);
            cur.insert("a", "1");
        }
        QCOMPARE(allKeys(store, table), QList<QByteArray>{"a"});
        // A second lock on the same store is allowed while the first is held.
        BtreeStore::ReadLock nested(&store);
        QCOMPARE(allKeys(store, table), QList<QByteArray>{"a"});
    }
    other.setMeta("k", "v"); // released
    QCOMPARE(other.getMeta("k"), QByteArray("v"));
    QCOMPARE(allKeys(other, table), QList<QByteArray>{"a"});

    // A lock that outlives its store's connection is harmless.
    {
        BtreeStore::ReadLock hold(&store);
        store.close();
    }
    // On a closed store the lock can still be created and destroyed without an exception.
    BtreeStore::ReadLock closed(&store);
}

void TestBtreeStore::killedWriter_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("killed while writing") << "hold";
    QTest::newRow("killed while committing") << "commit";
}

// Lets a helper process write 8000 entries and kills it, then opens the file again. The outcome
// must be a whole state, the one before the transaction or the one after it.
void TestBtreeStore::killedWriter()
{
    QFETCH(QString, mode);
#ifdef UDB_CRASH_WRITER
    QString helper = QStringLiteral(UDB_CRASH_WRITER);
#else
    QString helper = qEnvironmentVariable("KW_TEST_BIN_DIR") + "/tests/Udb/udb_crash_writer";
#endif
    if (!QFile::exists(helper)) QSKIP("the helper udb_crash_writer was not built");
    QTemporaryDir dir;
    const QString path = dir.filePath("crash.udb");
    const int count = 8000;
    quint32 table = 0;
    {
        BtreeStore store;
        store.open(path);
        table = store.createTable();
        BtreeCursor cur;
        cur.open(&store, table, true);
        BtreeStore::WriteLock lock(&store);
        for (int i = 0; i < 100; i++)
            cur.insert("base" + QByteArray::number(i), pattern(1000, i));
    }
    const QByteArray before = fileHash(path);

    QProcess child;
    child.start(helper, {path, QString::number(table), QString::number(count), mode});
    QVERIFY(child.waitForStarted());
    QByteArray out;
    // The output is gathered because the word may arrive in pieces. The loop also ends when the
    // helper exits early, and the check below then shows what it printed.
    while (!out.contains("ready") && child.state() == QProcess::Running) {
        child.waitForReadyRead(30000);
        out += child.readAllStandardOutput();
    }
    QVERIFY2(out.contains("ready"), out.constData());
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished());
    if (mode == "hold") {
        // The big transaction had spilled pages into the file; only the journal can repair it.
        QVERIFY(QFile::exists(path + "-journal"));
        QVERIFY(fileHash(path) != before);
    }

    BtreeStore store;
    // Opened for writing, since repairing the file from the journal means writing to it.
    store.open(path);
    const int total = allKeys(store, table).size();
    // In this mode the helper had not committed, so only the 100 base entries may remain. A kill
    // during the commit can fall on either side of it: 100 or 8100, but no number between.
    if (mode == "hold")
        QCOMPARE(total, 100);
    else
        QVERIFY2(total == 100 || total == 100 + count, qPrintable(QString::number(total)));
    BtreeCursor cur;
    cur.open(&store, table);
    // A right count could still hide damaged pages, so one old value is compared as well.
    QVERIFY(cur.moveTo("base42"));
    QCOMPARE(cur.readValue(), pattern(1000, 42));
    cur.close();
    store.close();
    if (haveSqliteCli()) QCOMPARE(runSql(path, "PRAGMA integrity_check"), QString("ok"));
}

// The column opens separates damage found while the schema is read, where open fails, from damage
// in a table's page, which shows only when the entries are walked.
void TestBtreeStore::damagedFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("code"); // thrown by open, or by the walk when open succeeds
    QTest::addColumn<bool>("opens");
    for (bool ro : {true, false}) {
        const char* mode = ro ? " (read-only)" : " (read-write)";
        // A cell whose payload claims about 2 GB in a file of 13 KB.
        QTest::newRow(QByteArray("payload larger than the file") + mode)
            << "key-size-claim.kwdb" << ro << int(DatabaseException::AccessCursor) << true;
        // A schema record cut off inside its header.
        QTest::newRow(QByteArray("truncated schema record") + mode)
            << "truncated-schema.kwdb" << ro << int(DatabaseException::OpenDbFile) << false;
        // A schema record whose root page is a negative integer.
        QTest::newRow(QByteArray("negative root page in the schema") + mode)
            << "schema-int-ub.kwdb" << ro << int(DatabaseException::OpenDbFile) << false;
    }
}

void TestBtreeStore::damagedFile()
{
    QFETCH(QString, file);
    QFETCH(bool, readOnly);
    QFETCH(int, code);
    QFETCH(bool, opens);
    const QString source = QFINDTESTDATA("data/" + file);
    QVERIFY2(!source.isEmpty(), qPrintable(file));
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QVERIFY(QFile::copy(source, path));
    // The copy takes over the permissions of its source, which may be read-only; the read-write
    // rows need to write.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray before = fileHash(path);

    BtreeStore store;
    QString msg;
    int thrown = -1;
    {
        // Nothing the file claims may be allocated beyond what the file could hold.
        AllocationCap cap(512ll * 1024 * 1024);
        thrown = thrownCode([&] { store.open(path, readOnly); }, &msg);
        // thrownCode gives -1 when nothing was thrown, so this checks whether open succeeded as
        // the row says.
        QCOMPARE(thrown == -1, opens);
        if (opens) thrown = thrownCode([&] { walkEverything(store); }, &msg);
    }
    QCOMPARE(thrown, code);
    QCOMPARE(msg, QString("database disk image is malformed"));
    store.close();
    // Holds for the read-write rows too: meeting damage must not lead to a write.
    QCOMPARE(fileHash(path), before);
}

// Provides a main() without a GUI application. The generated moc code is included after it because
// the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestBtreeStore)
#include "tst_btreestore.moc"
