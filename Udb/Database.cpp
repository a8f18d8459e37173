#include "Database.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QtDebug>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Udb/BtreeCursor.h>
#include <Udb/DatabaseException.h>
#include <Udb/KeyCodec.h>
using namespace Udb;
using namespace Stream;

const QUuid Database::s_dbFormat("{6D20986B-36ED-4571-AD5E-26734CCFB542}");

namespace {

const char* const s_tableNames[] = {"objTable", "dirTable", "idxTable", "queTable", "mapTable", "oixTable"};
const char s_dbFormatName[] = "dbFormat";

QByteArray nullKey()
{
    return QByteArray(1, '\0'); // the encoded Null cell
}

QByteArray dbidKey()
{
    DataCell c;
    c.setTag(NameTag("dbid"));
    return c.writeCell();
}

QSettings registry()
{
    return QSettings(QStringLiteral("Orvandel"), QStringLiteral("UdbDatabaseRegistry"));
}

QString registryKey(const QUuid& uuid, const char* field)
{
    return uuid.toString(QUuid::WithBraces) + QLatin1Char('/') + QLatin1String(field);
}

// A stored value; damaged bytes read as the Null cell (and are logged), never as an exception.
DataCell decode(const QByteArray& bytes)
{
    return KeyCodec::decode(bytes);
}

// The highest OID that begins a key of the table, 0 when none does. All keys of one object
// begin with its OID cell and lie together, so the walk jumps from object to object.
quint64 highestOid(BtreeStore* store, quint32 table)
{
    if (table == 0) return 0;
    const QByteArray oidStart(1, char(KeyCodec::SymOid));
    BtreeCursor cur;
    cur.open(store, table, false);
    quint64 best = 0;
    // Seeking skips all keys of one OID at once. A seek that does not land past the key it started
    // from means the stored order is damaged: seeking could then cycle, so the walk starts again
    // and visits every entry, one step at a time, which always ends.
    bool linear = false;
    bool on = cur.moveTo(oidStart, true);
    while (on) {
        const QByteArray key = cur.readKey();
        quint64 oid = 0;
        const int n = KeyCodec::readOid(key, 0, oid);
        if (n == 0 || linear) {
            if (n != 0) best = qMax(best, oid);
            on = cur.moveNext(oidStart); // a damaged key is stepped over
            continue;
        }
        best = qMax(best, oid);
        // Symbols of the cells that follow an OID cell in a key are all below 0xFF.
        cur.moveTo(key.left(n) + char(0xFF), true);
        on = cur.isValid() && cur.readKey().startsWith(oidStart);
        if (on && cur.readKey() <= key) {
            linear = true;
            on = cur.moveTo(oidStart, true);
        }
    }
    return best;
}

} // namespace

Database::Database(QObject* parent) : QObject(parent)
{
    static const int s_type = qRegisterMetaType<Udb::UpdateInfo>("Udb::UpdateInfo");
    Q_UNUSED(s_type);
}

Database::~Database()
{
    close();
}

void Database::open(const QString& path, bool readOnly)
{
    close();
    d_store = std::make_unique<BtreeStore>();
    const QFileInfo info(path);
    if (info.exists() && !info.isWritable()) readOnly = true;
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    try {
        d_store->open(target, readOnly);
    } catch (...) {
        d_store.reset();
        throw;
    }
    readMetaRecord();
}

void Database::readMetaRecord()
{
    d_objTable = d_dirTable = d_idxTable = d_queTable = d_mapTable = d_oixTable = 0;
    const QByteArray rec = d_store->getMeta(nullKey());
    if (rec.isEmpty()) return; // a new file
    quint32* tables[] = {&d_objTable, &d_dirTable, &d_idxTable, &d_queTable, &d_mapTable, &d_oixTable};
    bool sawSlot = false;
    bool sawFormat = false;
    try {
        DataReader in(rec);
        for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken()) {
            if (t != DataReader::Slot) throw DatabaseException(DatabaseException::DatabaseMeta);
            sawSlot = true;
            const QByteArray name = in.getName().getArr();
            const DataCell& v = in.getValue();
            if (name == s_dbFormatName) {
                if (v.getType() != DataCell::TypeUuid || v.getUuid() != s_dbFormat)
                    throw DatabaseException(DatabaseException::DatabaseFormat);
                sawFormat = true;
                continue;
            }
            for (int i = 0; i < 6; i++) {
                if (name == s_tableNames[i]) {
                    *tables[i] = v.getType() == DataCell::TypeInt32 ? quint32(v.getInt32()) : 0;
                    break;
                }
            }
        }
    } catch (const StreamException&) {
        throw DatabaseException(DatabaseException::DatabaseMeta);
    }
    if (sawSlot && !sawFormat) throw DatabaseException(DatabaseException::DatabaseFormat);
}

void Database::writeMetaRecord()
{
    if (isReadOnly()) return;
    const quint32 tables[] = {d_objTable, d_dirTable, d_idxTable, d_queTable, d_mapTable, d_oixTable};
    DataWriter out;
    DataCell v;
    for (int i = 0; i < 6; i++) {
        v.setInt32(qint32(tables[i]));
        out.writeSlot(v, s_tableNames[i]);
    }
    v.setUuid(s_dbFormat);
    out.writeSlot(v, s_dbFormatName);
    d_store->setMeta(nullKey(), out.getStream());
}

void Database::close()
{
    if (d_store == nullptr) return;
    // The destructor closes too: nothing a receiver throws may pass.
    try {
        emit notify(UpdateInfo(UpdateInfo::DbClosing));
    } catch (const std::exception& e) {
        qWarning() << "Database: receiver failed on closing:" << e.what();
    } catch (...) {
        qWarning() << "Database: receiver failed on closing";
    }
    d_store.reset();
    d_objTable = d_dirTable = d_idxTable = d_queTable = d_mapTable = d_oixTable = 0;
}

void Database::checkOpen() const
{
    if (d_store == nullptr) throw DatabaseException(DatabaseException::AccessDatabase, "database not open");
}

bool Database::isReadOnly() const
{
    checkOpen();
    return d_store->isReadOnly();
}

void Database::setCacheSize(quint32 pages)
{
    checkOpen();
    d_store->setCacheSize(pages);
}

QString Database::getFilePath() const
{
    checkOpen();
    return d_store->getPath();
}

quint32 Database::getTable(quint32& table)
{
    checkOpen();
    if (table == 0) {
        WriteLock lock(this);
        table = d_store->createTable();
        writeMetaRecord();
    }
    return table;
}

bool Database::isOwnTable(quint32 table)
{
    checkOpen();
    if (table == 1 || table == d_store->getMetaTable()) // 1: SQLite's own schema table
        return true;
    const quint32 tables[] = {d_objTable, d_dirTable, d_idxTable, d_queTable, d_mapTable, d_oixTable};
    for (quint32 t : tables) {
        if (t != 0 && t == table) return true;
    }
    if (d_idxTable == 0) return false;
    DataCell id;
    id.setId32(table);
    BtreeCursor cur;
    cur.open(d_store.get(), d_idxTable, false);
    return cur.moveTo(id.writeCell());
}

quint32 Database::getObjTable()
{
    return getTable(d_objTable);
}
quint32 Database::getDirTable()
{
    return getTable(d_dirTable);
}
quint32 Database::getIdxTable()
{
    return getTable(d_idxTable);
}
quint32 Database::getQueTable()
{
    return getTable(d_queTable);
}
quint32 Database::getMapTable()
{
    return getTable(d_mapTable);
}
quint32 Database::getOixTable()
{
    return getTable(d_oixTable);
}

quint64 Database::getNextOid(bool write)
{
    checkOpen();
    // Inside a write transaction the counter is written in it directly: its one insert either
    // succeeds or aborts the whole transaction, so a savepoint of its own would only cost.
    if (d_store->getTransLevel() > 0) return nextOid(write);
    // Outside one the counter gets a lock of its own, held in this scope: the commit at its end
    // may fail (another connection reading the file), and that failure must reach the caller as
    // an exception, which a lock held in std::optional (noexcept destructor) turns into
    // std::terminate.
    WriteLock lock(this);
    return nextOid(write);
}

quint64 Database::nextOid(bool write)
{
    const bool readOnly = isReadOnly();
    BtreeCursor cur;
    quint64 last = 0;
    // A read-only file without objTable has handed out no OID yet.
    if (!missing(d_objTable)) cur.open(d_store.get(), getObjTable(), !readOnly);
    if (cur.isOpen() && cur.moveTo(nullKey())) {
        const DataCell v = decode(cur.readValue());
        if (v.getType() == DataCell::TypeOid)
            last = v.getOid();
        else {
            // A damaged counter must never hand out an OID again: start above every OID that
            // any object table holds.
            qWarning() << "Database: the stored OID counter is damaged; counting on from the highest OID stored";
            for (quint32 table : {d_objTable, d_queTable, d_mapTable})
                last = qMax(last, highestOid(d_store.get(), table));
        }
    }
    const quint64 next = last + 1;
    if (next >= 0xFFFFFFFFull) throw DatabaseException(DatabaseException::Code(21));
    if (write && !readOnly) {
        DataCell v;
        v.setOid(next);
        cur.insert(nullKey(), v.writeCell());
    }
    return next;
}

QUuid Database::getDbUuid(bool create)
{
    checkOpen();
    const QByteArray stored = d_store->getMeta(dbidKey());
    const DataCell v = decode(stored);
    if (v.getType() == DataCell::TypeUuid) return v.getUuid();
    if (!stored.isEmpty()) qWarning() << "Database: the stored database UUID is damaged";
    if (!create) return QUuid();
    const QUuid uuid = QUuid::createUuid();
    if (!isReadOnly()) {
        WriteLock lock(this);
        DataCell c;
        c.setUuid(uuid);
        d_store->setMeta(dbidKey(), c.writeCell());
    }
    return uuid;
}

void Database::registerDatabase()
{
    if (d_store == nullptr) return;
    const QUuid uuid = getDbUuid(true);
    QSettings set = registry();
    set.setValue(registryKey(uuid, "Db"), d_store->getPath());
    set.setValue(registryKey(uuid, "App"), QCoreApplication::applicationFilePath());
}

QString Database::getRegisteredFile(const QUuid& uuid)
{
    if (uuid.isNull()) return QString();
    return registry().value(registryKey(uuid, "Db")).toString();
}

bool Database::runDatabaseApp(const QUuid& uuid, const QStringList& args)
{
    QSettings set = registry();
    const QString db = getRegisteredFile(uuid);
    const QString app = set.value(registryKey(uuid, "App")).toString();
    if (app.isEmpty()) return false;
    // The program and every argument are handed over as they are: no shell sees them.
    return QProcess::startDetached(app, QStringList() << db << args);
}

void Database::presetAtom(const QByteArray& name, quint32 atom)
{
    checkOpen();
    DataCell nameCell;
    nameCell.setLatin1(name);
    const QByteArray nameKey = nameCell.writeCell();
    DataCell atomCell;
    atomCell.setAtom(atom);
    const QByteArray atomKey = atomCell.writeCell();
    if (missing(d_dirTable)) return; // nothing is recorded, and nothing can be
    {
        BtreeCursor cur;
        cur.open(d_store.get(), getDirTable(), false);
        if (cur.moveTo(nameKey)) {
            const DataCell v = decode(cur.readValue());
            if (v.getType() != DataCell::TypeAtom) throw DatabaseException(DatabaseException::DirectoryFormat);
            if (v.getAtom() != atom) throw DatabaseException(DatabaseException::DuplicateAtom);
            if (cur.moveTo(atomKey) && cur.readValue() != nameKey)
                throw DatabaseException(DatabaseException::DirectoryFormat);
            return;
        }
    }
    if (isReadOnly()) return;
    WriteLock lock(this);
    BtreeCursor cur;
    cur.open(d_store.get(), getDirTable(), true);
    bool raise = true;
    if (cur.moveTo(nullKey())) {
        const DataCell v = decode(cur.readValue());
        if (v.getType() != DataCell::TypeAtom) throw DatabaseException(DatabaseException::DirectoryFormat);
        raise = v.getAtom() < atom;
    }
    if (raise) cur.insert(nullKey(), atomKey);
    cur.insert(nameKey, atomKey);
    cur.insert(atomKey, nameKey);
}

quint32 Database::createIndex(const QByteArray& name, const IndexMeta& meta)
{
    checkOpen();
    if (isReadOnly()) return 0;
    WriteLock lock(this);
    if (findIndex(name) != 0) throw DatabaseException(DatabaseException::IndexExists);
    Q_ASSERT_X(!meta.d_items.isEmpty(), "Database::createIndex", "!meta.d_items.isEmpty()");
    if (meta.d_items.isEmpty()) throw DatabaseException(DatabaseException::DatabaseMeta, "invalid index meta format");
    const quint32 index = d_store->createTable();
    DataCell nameCell;
    nameCell.setLatin1(name);
    DataCell id;
    id.setId32(index);
    const QByteArray idBytes = id.writeCell();
    BtreeCursor cur;
    cur.open(d_store.get(), getIdxTable(), true);
    cur.insert(nameCell.writeCell(), idBytes);
    cur.insert(idBytes, meta.writeTo());
    for (const IndexMeta::Item& item : meta.d_items) {
        DataCell a;
        a.setAtom(item.d_atom);
        cur.insert(a.writeCell() + idBytes, idBytes);
        // Keep the per-atom lists that are already cached in step with the file, so that the
        // new index is maintained from its first change on.
        auto cached = d_atomIndexCache.find(item.d_atom);
        if (cached != d_atomIndexCache.end() && !cached->contains(index)) cached->append(index);
    }
    d_indexMetaCache.insert(index, meta);
    return index;
}

quint32 Database::findIndex(const QByteArray& name)
{
    checkOpen();
    if (missing(d_idxTable)) return 0;
    DataCell nameCell;
    nameCell.setLatin1(name);
    BtreeCursor cur;
    cur.open(d_store.get(), getIdxTable(), false);
    if (!cur.moveTo(nameCell.writeCell())) return 0;
    const DataCell v = decode(cur.readValue());
    return v.getType() == DataCell::TypeId32 ? v.getId32() : 0;
}

bool Database::getIndexMeta(quint32 index, IndexMeta& meta)
{
    auto cached = d_indexMetaCache.constFind(index);
    if (cached != d_indexMetaCache.constEnd()) {
        meta = cached.value();
        return true;
    }
    checkOpen();
    if (missing(d_idxTable)) return false;
    DataCell id;
    id.setId32(index);
    BtreeCursor cur;
    cur.open(d_store.get(), getIdxTable(), false);
    if (!cur.moveTo(id.writeCell())) return false;
    IndexMeta parsed;
    parsed.readFrom(cur.readValue());
    d_indexMetaCache.insert(index, parsed);
    meta = parsed;
    return true;
}

QList<quint32> Database::getIndexes(quint32 atom)
{
    auto cached = d_atomIndexCache.constFind(atom);
    if (cached != d_atomIndexCache.constEnd()) return cached.value();
    checkOpen();
    if (missing(d_idxTable)) return QList<quint32>();
    DataCell a;
    a.setAtom(atom);
    const QByteArray prefix = a.writeCell();
    QList<quint32> res;
    BtreeCursor cur;
    cur.open(d_store.get(), getIdxTable(), false);
    if (cur.moveTo(prefix, true)) {
        do {
            const DataCell v = decode(cur.readValue());
            if (v.getType() == DataCell::TypeId32 && v.getId32() != 0) res.append(v.getId32());
        } while (cur.moveNext(prefix));
    }
    d_atomIndexCache.insert(atom, res);
    return res;
}

namespace {

BtreeStore* openStore(Database* db)
{
    db->checkOpen();
    return db->getStore();
}

} // namespace

Database::WriteLock::WriteLock(Database* db) : d_lock(openStore(db)) {}

void Database::WriteLock::rollback()
{
    d_lock.rollback();
}
