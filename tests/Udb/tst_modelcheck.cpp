// Random operations on objects, attributes, aggregation, queues, maps and indices, checked step by
// step against a plain in-memory model of the same operations. Commits and rollbacks happen at
// random, the database is closed and opened again now and then, and SQLite's own integrity check
// must accept the file. The seed is fixed and printed; KW_MODELCHECK_SEED and KW_MODELCHECK_STEPS
// override seed and length.
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Extent.h>
#include <Udb/Idx.h>
#include <Udb/Mit.h>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>
#include <tests/common/UdbTestSupport.h>

using namespace Udb;
using namespace Stream;
using namespace KwTest;

namespace {

// Drives the Udb API with random operations and keeps a plain copy of the expected result beside
// it. step() applies one operation to both sides and names the objects it touched, which
// checkObject() then compares, uncommitted changes included. A commit makes the working state the
// committed one and a rollback does the reverse; after either, checkCommitted() compares stored
// objects and index contents. Choices of operations and of samples draw from the same generator,
// so adding or removing a draw anywhere changes the rest of a run for a given seed.
const quint32 AttrWord = 10;   // value index, case and accents folded
const quint32 AttrNumber = 11; // unique index
const quint32 AttrNote = 12;   // not indexed

// Words and the folded form the value index must find them under. No folded form is a prefix
// of another, so a seek finds exactly the objects of one word.
const struct
{
    // Non-ASCII letters are written as UTF-8 byte escapes. A literal is split where the next
    // letter is also a hex digit, since the escape would otherwise swallow it, as with the b and e
    // after the last capital letter.
    const char* utf8;
    const char* folded;
} s_words[] = {{"Apfel", "apfel"},
               {"\xC3\xA4pfel", "apfel"},
               {"Birne", "birne"},
               {"BIRNE", "birne"},
               {"Caf\xC3\xA9", "cafe"},
               {"cafe", "cafe"},
               {"Zug", "zug"},
               {"\xC3\x9C"
                "bel",
                "ubel"}};
const int s_wordCount = int(sizeof(s_words) / sizeof(s_words[0]));

// Makes a map key from a list of cells. The type number keeps an integer and a string with the
// same text apart, and the integer is added separately so that integer cells differ whatever
// toString() prints for them.
QString keyText(const QList<DataCell>& key)
{
    QStringList parts;
    for (const DataCell& c : key)
        parts.append(QString::number(c.getType()) + ':' + c.toString() + QString::number(c.getInt32()));
    return parts.join('|');
}

// The expected state of one object. A parent of 0 means none, subs is kept in sibling order, and
// queue is keyed by slot number. A null value is expressed by a missing entry in attrs, queue and
// cells, which is why the checks read them with nullCell() as default.
struct MObj
{
    quint32 type = 0;
    QMap<quint32, DataCell> attrs;
    quint32 parent = 0;
    QList<quint32> subs;
    QMap<quint32, DataCell> queue;
    // The key cells are stored beside the value because the text form cannot be turned back into
    // them for getCell().
    QMap<QString, QPair<QList<DataCell>, DataCell>> cells;
};

// Sorted by OID, so keys() can be compared directly with an extent walk and a random position
// means the same object in a repeated run.
typedef QMap<quint32, MObj> State;

} // namespace

class TestModelCheck : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir d_dir;
    Repo d_repo;
    Database* d_db = nullptr;     // not owned: d_repo's
    Transaction* d_txn = nullptr; // not owned: d_repo's
    QRandomGenerator d_rand;
    // The state that a rollback returns to; it changes in commit() alone, by taking over
    // d_working.
    State d_committed;
    State d_working;
    // Objects erased since the last commit. They move to d_erasedForGood on commit and are dropped
    // from here on rollback, which brings them back to life.
    QSet<quint32> d_pendingErased;
    QSet<quint32> d_erasedForGood;
    QSet<quint32> d_numberTouched;     // objects whose AttrNumber is buffered in this unit
    QMap<quint32, quint32> d_lastSlot; // never rolled back
    QMap<qint32, quint32> d_unique;    // committed entries of the unique index
    int d_commits = 0;
    int d_integrityChecks = 0;

    QString path() const { return d_dir.filePath("model.kwdb"); }

    void openDb()
    {
        // The database and transaction pointers belong to the repository and have to be fetched
        // again after each open; no Obj or pointer from before may be used afterwards.
        d_repo.open(path());
        d_db = d_repo.db();
        d_txn = d_repo.txn();
    }

    // Gives 0 to n - 1, and 0 without drawing when n is not positive.
    int pick(int n) { return n <= 0 ? 0 : int(d_rand.bounded(quint32(n))); }
    // True for the lowest values of 0 to 99: chance(30) holds for 0 to 29.
    bool chance(int percent) { return pick(100) < percent; }

    // Returns 0 when nothing is live, which the callers read as "no object".
    quint32 randomLive()
    {
        if (d_working.isEmpty()) return 0;
        auto it = d_working.constBegin();
        std::advance(it, pick(d_working.size()));
        return it.key();
    }

    DataCell randomValue(quint32 atom)
    {
        DataCell v;
        // A null value takes the attribute away, so removals are tested along with changes.
        if (chance(12)) return nullCell();
        if (atom == AttrWord) {
            // One word in five is an integer from 0 to 4, so the same index has to keep two value
            // types apart.
            if (chance(20))
                v.setInt32(pick(5));
            else
                v.setString(QString::fromUtf8(s_words[pick(s_wordCount)].utf8));
        } else if (atom == AttrNumber)
            v.setInt32(pick(25));
        else
            v.setString(QString("note %1").arg(pick(1000)));
        return v;
    }

    // Four first parts, alone or with one of x, y and z, give 4 * (1 + 3) = 16 possible keys, so
    // cells are often overwritten and removed.
    QList<DataCell> randomKey()
    {
        DataCell a;
        a.setInt32(pick(4));
        if (chance(30)) return {a};
        DataCell b;
        b.setString(QString(QChar('x' + pick(3))));
        return {a, b};
    }

    bool isBelow(quint32 oid, quint32 ancestor) const
    {
        // The walk starts at the object itself, so an object counts as below itself and a move
        // into itself is expected to be refused too.
        for (quint32 p = oid; p != 0; p = d_working.value(p).parent) {
            if (p == ancestor) return true;
        }
        return false;
    }

    void unlink(quint32 oid)
    {
        // The object has to be live: operator[] would otherwise add an empty one to the state.
        MObj& o = d_working[oid];
        if (o.parent != 0) d_working[o.parent].subs.removeOne(oid);
        o.parent = 0;
    }

    void link(quint32 oid, quint32 owner, quint32 before)
    {
        MObj& p = d_working[owner];
        // With subs 4, 5, 6 and before 5, the object lands between 4 and 5. A before of 0, or one
        // that is not in the list, appends. An object that already has a parent must go through
        // unlink() first, or it would stand in two lists.
        const int at = before ? p.subs.indexOf(before) : -1;
        if (at < 0)
            p.subs.append(oid);
        else
            p.subs.insert(at, oid);
        d_working[oid].parent = owner;
    }

    void eraseModel(quint32 oid)
    {
        // Taken as a copy, because each recursive call removes a child from the parent's own list
        // while the loop is running.
        const QList<quint32> subs = d_working.value(oid).subs;
        for (quint32 s : subs)
            eraseModel(s);
        unlink(oid);
        d_working.remove(oid);
        d_pendingErased.insert(oid);
    }

    // One random operation; returns the objects whose state it changed.
    QList<quint32> step(QString& what)
    {
        // The value falls into bands: 0 to 33 create, 34 to 56 set an attribute, 57 to 59 erase,
        // 60 to 68 move, 69 to 80 work on a queue, 81 to 96 on a map. 97 and 98 commit, and 99
        // commits or rolls back with equal chance.
        const int op = pick(100);
        // With fewer than five live objects the step creates one whatever was drawn, so the later
        // branches always find an object.
        if (op < 34 || d_working.size() < 5) {
            const quint32 type = 1 + pick(3);
            const quint32 owner = chance(70) ? randomLive() : 0;
            quint32 before = 0;
            Obj o;
            if (owner != 0) {
                const QList<quint32>& subs = d_working[owner].subs;
                if (!subs.isEmpty() && chance(30)) before = subs[pick(subs.size())];
                o = d_txn->getObject(owner).createAggregate(type, before ? d_txn->getObject(before) : Obj());
            } else
                o = d_txn->createObject(type);
            what = QString("create %1 type %2 under %3 before %4").arg(o.getOid()).arg(type).arg(owner).arg(before);
            d_working[o.getOid()].type = type;
            if (owner != 0) link(o.getOid(), owner, before);
            // The owner is returned as well, since its list of children changed; an owner of 0 is
            // skipped by checkObject().
            return {o.getOid(), owner};
        }
        const quint32 oid = randomLive();
        Obj o = d_txn->getObject(oid);
        if (op < 57) {
            // Relies on the three attribute numbers being consecutive: 10, 11 and 12.
            const quint32 atom = AttrWord + pick(3);
            const DataCell v = randomValue(atom);
            what = QString("set %1 atom %2 to %3").arg(oid).arg(atom).arg(v.toString());
            o.setValue(atom, v);
            if (v.isNull())
                d_working[oid].attrs.remove(atom);
            else
                d_working[oid].attrs[atom] = v;
            // Recorded for null values and for unchanged numbers too, because commit() replays
            // each buffered write.
            if (atom == AttrNumber) d_numberTouched.insert(oid);
            return {oid};
        }
        if (op < 60) {
            what = QString("erase %1").arg(oid);
            // Read before the erasure, after which the model no longer knows the parent.
            const quint32 parent = d_working[oid].parent;
            o.erase();
            eraseModel(oid);
            return {parent};
        }
        if (op < 69) {
            const quint32 owner = chance(85) ? randomLive() : 0;
            quint32 before = 0;
            if (owner != 0) {
                const QList<quint32>& subs = d_working[owner].subs;
                if (!subs.isEmpty() && chance(40)) before = subs[pick(subs.size())];
                // An object cannot be placed before itself; such a draw becomes a plain append.
                if (before == oid) before = 0;
            }
            what = QString("move %1 to %2 before %3").arg(oid).arg(owner).arg(before);
            const quint32 oldParent = d_working[oid].parent;
            // Moving an object below itself or one of its descendants would close a cycle. The
            // refusal must come as WrongContext, and the model is left alone so that the checks on
            // the returned objects prove nothing moved.
            if (owner != 0 && isBelow(owner, oid)) {
                const bool refused =
                    thrown([&] {
                        o.aggregateTo(d_txn->getObject(owner), before ? d_txn->getObject(before) : Obj());
                    }).first == DatabaseException::WrongContext;
                // qFail() records the failure without leaving the function; randomOperations()
                // looks for it right after the step.
                if (!refused) QTest::qFail("a move below itself was not refused", __FILE__, __LINE__);
                return {oid, oldParent, owner};
            }
            o.aggregateTo(owner ? d_txn->getObject(owner) : Obj(), before ? d_txn->getObject(before) : Obj());
            // Unlinking first matters when the owner stays the same: the position of before is
            // then looked up in a list that no longer holds the object.
            unlink(oid);
            if (owner != 0) link(oid, owner, before);
            return {oid, oldParent, owner};
        }
        if (op < 81) {
            MObj& m = d_working[oid];
            if (m.queue.isEmpty() || chance(50)) {
                DataCell v;
                v.setString(QString("slot value %1").arg(pick(100)));
                const Qit q = o.appendSlot(v);
                what = QString("append slot %1 to %2").arg(q.getSlotNr()).arg(oid);
                // The counter goes up even if the append is rolled back later. After slots 1 and 2
                // are appended and rolled back, the next one must be 3.
                const quint32 expected = ++d_lastSlot[oid];
                if (q.getSlotNr() != expected)
                    QTest::qFail(qPrintable(QString("slot %1, expected %2").arg(q.getSlotNr()).arg(expected)), __FILE__,
                                 __LINE__);
                m.queue[expected] = v;
            } else {
                auto it = m.queue.begin();
                std::advance(it, pick(m.queue.size()));
                Qit q = o.getSlot(it.key());
                if (chance(50)) {
                    // The description is built before the erasure, after which the iterator is no
                    // longer valid.
                    what = QString("erase slot %1 of %2").arg(it.key()).arg(oid);
                    q.erase();
                    m.queue.erase(it);
                } else {
                    DataCell v;
                    // Slots are appended with strings and changed to integers, so the type of the
                    // stored value changes as well.
                    v.setInt32(pick(100));
                    what = QString("change slot %1 of %2").arg(it.key()).arg(oid);
                    q.setValue(v);
                    it.value() = v;
                }
            }
            return {oid};
        }
        if (op < 97) {
            const QList<DataCell> key = randomKey();
            DataCell v = nullCell();
            if (!chance(25)) v.setString(QString("cell %1").arg(pick(100)));
            what = QString("map %1 key %2 value %3").arg(oid).arg(keyText(key)).arg(v.toString());
            o.setCell(key, v);
            if (v.isNull())
                d_working[oid].cells.remove(keyText(key));
            else
                d_working[oid].cells[keyText(key)] = qMakePair(key, v);
            return {oid};
        }
        if (op < 99 || chance(50)) {
            what = "commit";
            commit();
            return {};
        }
        what = "rollback";
        d_txn->rollback();
        // d_lastSlot keeps its values because slot numbers are not given out again, and d_unique
        // needs no restoring because it changes in commit() alone.
        d_working = d_committed;
        d_pendingErased.clear();
        d_numberTouched.clear();
        return {};
    }

    void commit()
    {
        // The unique index: the buffer is written in OID order; each buffered number first removes
        // the object's old entry (when it still names the object), then adds its new one.
        QList<quint32> oids = d_numberTouched.values() + d_pendingErased.values();
        // An object can be both touched and erased; sorting brings the copies together so that
        // unique() leaves one, and it also sets the order in which the entries are replayed.
        std::sort(oids.begin(), oids.end());
        oids.erase(std::unique(oids.begin(), oids.end()), oids.end());
        for (quint32 oid : oids) {
            if (d_committed.contains(oid) && d_committed[oid].attrs.contains(AttrNumber)) {
                const qint32 old = d_committed[oid].attrs[AttrNumber].getInt32();
                // If objects 5 and 9 both take number 7 in one unit, 9 comes later and owns the
                // entry. When 5 then changes its number, the entry for 7 names 9 and has to stay.
                if (d_unique.value(old) == oid) d_unique.remove(old);
            }
            // The test for erased objects comes first, because d_working[oid] would bring an
            // erased object back as an empty one.
            if (!d_pendingErased.contains(oid) && d_working[oid].attrs.contains(AttrNumber))
                d_unique[d_working[oid].attrs[AttrNumber].getInt32()] = oid;
        }
        d_txn->commit();
        // Comes after the loop above, which still needs the old numbers from the previous
        // committed state.
        d_committed = d_working;
        d_erasedForGood.unite(d_pendingErased);
        d_pendingErased.clear();
        d_numberTouched.clear();
        d_commits++;
    }

    // The object as the API reports it, against the working model.
    void checkObject(quint32 oid)
    {
        // Lets callers pass 0 and objects erased in the same step. A failed comparison below
        // leaves this function alone, so callers have to ask currentTestFailed() before going on.
        if (!d_working.contains(oid)) return;
        const MObj& m = d_working[oid];
        Obj o = d_txn->getObject(oid);
        QVERIFY(!o.isNull(true, true));
        QCOMPARE(o.getType(), m.type);
        for (quint32 atom : {AttrWord, AttrNumber, AttrNote})
            QCOMPARE(o.getValue(atom), m.attrs.value(atom, nullCell()));
        QCOMPARE(o.getParent().getOid(), m.parent);
        // Siblings are walked from both ends, since a wrong link may show in one direction alone.
        // The second walk prepends, so both lists compare with the same order.
        QList<quint32> forward, backward;
        for (Obj s = o.getFirstObj(); !s.isNull(); s = s.getNext())
            forward.append(s.getOid());
        for (Obj s = o.getLastObj(); !s.isNull(); s = s.getPrev())
            backward.prepend(s.getOid());
        QCOMPARE(forward, m.subs);
        QCOMPARE(backward, m.subs);
        // Each number handed out so far still gives a slot handle; erased and rolled back ones
        // read as null. The number after the last one gives no handle.
        for (quint32 nr = 1; nr <= d_lastSlot.value(oid); nr++) {
            const Qit q = o.getSlot(nr);
            QVERIFY(!q.isNull());
            QCOMPARE(q.getValue(), m.queue.value(nr, nullCell()));
        }
        QVERIFY(o.getSlot(d_lastSlot.value(oid) + 1).isNull());
        for (auto it = m.cells.constBegin(); it != m.cells.constEnd(); ++it)
            QCOMPARE(o.getCell(it.value().first), it.value().second);
    }

    // What only the file shows: slot and map walks, against the committed model.
    void checkStored(quint32 oid)
    {
        // Valid with no changes pending, which checkCommitted() verifies before it calls this.
        const MObj& m = d_committed[oid];
        Obj o = d_txn->getObject(oid);
        QList<quint32> walked;
        for (Qit q = o.getFirstSlot(); !q.isNull();) {
            walked.append(q.getSlotNr());
            if (!q.next()) break;
        }
        // Slots must come in ascending order with erased ones left out, which is the order of the
        // map's keys.
        QCOMPARE(walked, m.queue.keys());
        QSet<QString> keys;
        Mit it = o.findCells();
        if (!it.isNull()) {
            // The iterator already stands on the first cell, so that cell is read before moving
            // on.
            do {
                keys.insert(keyText(it.getKey()));
                QCOMPARE(it.getValue(), m.cells.value(keyText(it.getKey())).second);
            } while (it.next());
        }
        const QList<QString> want = m.cells.keys();
        QCOMPARE(keys, QSet<QString>(want.begin(), want.end()));
        // A search by the first part must find the key (2) itself and those with x, y or z behind
        // it, so at most four cells.
        DataCell first;
        first.setInt32(2);
        int n = 0;
        Mit part = o.findCells({first});
        if (!part.isNull()) {
            do {
                QCOMPARE(part.getKey().value(0), first);
                n++;
            } while (part.next());
        }
        int want2 = 0;
        for (const auto& c : m.cells)
            want2 += c.first.first() == first ? 1 : 0;
        QCOMPARE(n, want2);
    }

    void checkCommitted(bool full)
    {
        QVERIFY(!d_txn->isDirty());
        // Every stored object, in OID order, and nothing else.
        if (full) {
            QList<quint32> extent;
            Extent x(d_txn);
            for (bool ok = x.first(); ok; ok = x.next())
                extent.append(x.getOid());
            QCOMPARE(extent, d_committed.keys());
        }
        QList<quint32> sample = d_committed.keys();
        if (!full) {
            // Shuffling and cutting to 12 gives a different sample each time at little cost; a
            // full check takes every committed object.
            std::shuffle(sample.begin(), sample.end(), d_rand);
            sample = sample.mid(0, 12);
        }
        for (quint32 oid : std::as_const(sample)) {
            checkObject(oid);
            checkStored(oid);
            // The two checks return just from themselves, so a failure has to be noticed here.
            if (QTest::currentTestFailed()) return;
        }
        for (quint32 oid : std::as_const(d_erasedForGood)) {
            // Erased objects pile up over the run, so outside a full check about one in twenty is
            // looked at.
            if (!full && !chance(5)) continue;
            Obj e = d_txn->getObject(oid);
            QVERIFY(e.isNull(true));
            QVERIFY(!e.isNull(false, true));
            QVERIFY(e.getFirstSlot().isNull());
            QVERIFY(e.findCells().isNull());
        }
        // The value index: each folded word and each number finds exactly its objects.
        QMap<QString, QSet<quint32>> byWord;
        QMap<qint32, QSet<quint32>> byInt;
        for (auto it = d_committed.constBegin(); it != d_committed.constEnd(); ++it) {
            const DataCell v = it.value().attrs.value(AttrWord, nullCell());
            if (v.getType() == DataCell::TypeString) {
                for (const auto& w : s_words) {
                    // Grouped by folded form: both spellings of the first word land under "apfel",
                    // and seeking either one must find the objects of both.
                    if (v.getStr() == QString::fromUtf8(w.utf8)) byWord[w.folded].insert(it.key());
                }
            } else if (v.getType() == DataCell::TypeInt32)
                byInt[v.getInt32()].insert(it.key());
        }
        Idx words(d_txn, "IdxWord");
        for (const auto& w : s_words) {
            QSet<quint32> got;
            DataCell v;
            v.setString(QString::fromUtf8(w.utf8));
            for (bool ok = words.seek(v); ok; ok = words.nextKey())
                got.insert(words.getOid());
            // A word that no object holds compares with an empty set, so the seek has to fail for
            // it.
            QCOMPARE(got, byWord.value(w.folded));
        }
        for (qint32 i = 0; i < 5; i++) {
            QSet<quint32> got;
            DataCell v;
            v.setInt32(i);
            for (bool ok = words.seek(v); ok; ok = words.nextKey())
                got.insert(words.getOid());
            QCOMPARE(got, byInt.value(i));
        }
        Idx numbers(d_txn, "IdxNumber");
        for (qint32 i = 0; i < 25; i++) {
            QList<quint32> got;
            DataCell v;
            v.setInt32(i);
            for (bool ok = numbers.seek(v); ok; ok = numbers.nextKey())
                got.append(numbers.getOid());
            // Collected as a list, so an entry found twice would show; a number has one owner at
            // most, even when several objects carry it.
            QCOMPARE(got, d_unique.contains(i) ? QList<quint32>{d_unique[i]} : QList<quint32>());
        }
    }

    void checkIntegrity()
    {
        // A separate process reads the file while this one has it open, so the verdict does not
        // depend on the library under test.
        QProcess p;
        p.start("sqlite3", {path(), "PRAGMA integrity_check"});
        // The set-up script installs the program: without it the check cannot be made, and that
        // is a failure.
        if (!p.waitForStarted(10000)) QFAIL("the sqlite3 command-line program cannot be started");
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QString("ok"));
        d_integrityChecks++;
    }

private slots:
    // Sends the standard paths to test locations, away from the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void randomOperations()
    {
        bool ok = false;
        quint32 seed = qEnvironmentVariableIntValue("KW_MODELCHECK_SEED", &ok);
        // Taken when the variable is not set or is not a number.
        if (!ok) seed = 20261220;
        int steps = qEnvironmentVariableIntValue("KW_MODELCHECK_STEPS", &ok);
        if (!ok) steps = 6000;
        qInfo("model check: seed %u, %d steps", seed, steps);
        d_rand.seed(seed);
        openDb();
        IndexMeta words(IndexMeta::Value);
        words.d_items.append(IndexMeta::Item(AttrWord, true, false, IndexMeta::AccentFolding));
        // Both indices exist before the first object, so all their entries come from upkeep during
        // commits and not from indexing existing data.
        d_db->createIndex("IdxWord", words);
        IndexMeta numbers(IndexMeta::Unique);
        numbers.d_items.append(IndexMeta::Item(AttrNumber, false));
        d_db->createIndex("IdxNumber", numbers);

        for (int i = 0; i < steps; i++) {
            QString what;
            // A commit returns no touched objects, so the counter is what reveals that one took
            // place.
            const int commitsBefore = d_commits;
            QList<quint32> touched = step(what);
            if (QTest::currentTestFailed()) {
                qWarning("step %d: %s", i, qPrintable(what));
                return;
            }
            for (quint32 oid : touched)
                checkObject(oid);
            for (quint32 oid : std::as_const(d_pendingErased)) {
                if (!chance(10)) continue;
                // Before the commit, a sample of the erased objects must already read as erased.
                QVERIFY(d_txn->getObject(oid).isNull(false, true));
            }
            if (d_commits != commitsBefore) {
                // Opening comes before the checks, so every twelfth commit is compared with what a
                // new connection reads from the file.
                if (d_commits % 12 == 0) openDb(); // closing and opening again changes nothing
                checkCommitted(d_commits % 40 == 0);
                if (d_commits % 25 == 0) checkIntegrity();
            } else if (what == "rollback")
                checkCommitted(false);
            if (QTest::currentTestFailed()) {
                qWarning("step %d (seed %u): %s", i, seed, qPrintable(what));
                return;
            }
        }
        // Takes in whatever the last steps left pending; the full check below needs both states to
        // be equal.
        commit();
        openDb();
        checkCommitted(true);
        checkIntegrity();
        qInfo("model check: %d objects live, %d erased, %d commits, %d integrity checks", int(d_committed.size()),
              int(d_erasedForGood.size()), d_commits, d_integrityChecks);
        // Guards against a run that did too little: 34 in 100 of 6000 steps, about 2040, create an
        // object, less those lost to rollbacks.
        QVERIFY(d_committed.size() + d_erasedForGood.size() > 1500);
        d_repo.close();
        // Both pointers refer to what the repository has just closed.
        d_txn = nullptr;
        d_db = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestModelCheck)
#include "tst_modelcheck.moc"
