#ifndef UDB_DATABASE_H
#define UDB_DATABASE_H

// Udb::Database turns one B-tree store into an object database: the six system tables and the
// layout of every record in them, object identifiers, the atom directory that binds names to
// atoms, secondary index definitions, the database UUID with its per-user registry entry, and the
// broadcast of committed change records through notify().
//
// Damaged stored records never end the program: a record the database depends on (the meta
// record, an index definition, the atom directory) is a DatabaseException, a damaged value read
// by a getter is logged and read as absent. No Stream::StreamException leaves this class.
//
// Single-threaded: a database is used by the thread that created it. The store is owned by the
// database while it is open. Transactions are not owned; they share the database's object lock
// table and the list of objects erased in uncommitted transactions.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <Udb/BtreeStore.h>
#include <Udb/IndexMeta.h>
#include <Udb/UpdateInfo.h>
#include <memory>

namespace Udb {

class Transaction;

class Database : public QObject
{
    Q_OBJECT
public:
    // The UUID that marks a file written in this database format.
    static const QUuid s_dbFormat;

    explicit Database(QObject* parent = nullptr);
    ~Database() override;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (or creates) the file and reads its meta record. Throws DatabaseException; after a
    // failure to open the store the database is closed, after a format error the store stays
    // open but the database must not be used.
    void open(const QString& path, bool readOnly = false);
    // Broadcasts a DbClosing record (an exception of a receiver is logged and swallowed), then
    // closes and deletes the store.
    void close();
    bool isOpen() const { return d_store != nullptr; }
    // Throws AccessDatabase "database not open" when no store is open.
    void checkOpen() const;

    bool isReadOnly() const;
    void setCacheSize(quint32 pages);
    QString getFilePath() const;
    // The store while the database is open, else null. Owned by the database.
    BtreeStore* getStore() const { return d_store.get(); }

    // True for a table the database keeps itself: the store's meta table, the six system tables
    // and every index table. Creates nothing.
    bool isOwnTable(quint32 table);

    // Root page numbers of the system tables; each is created on first request.
    quint32 getObjTable();
    quint32 getDirTable();
    quint32 getIdxTable();
    quint32 getQueTable();
    quint32 getMapTable();
    quint32 getOixTable();

    // The next object identifier. With write true (and a writable file) the counter is stored at
    // once, so the OID stays used even if the transaction that asked for it is rolled back.
    // Throws DatabaseException code 21 when the next OID would be 4,294,967,295. A damaged
    // counter is logged, and counting goes on above the highest OID the object, queue and map
    // tables hold, so that no OID is handed out twice.
    quint64 getNextOid(bool write = true);

    // The database's UUID, made and stored on first request in a writable database. A read-only
    // database without one gets a fresh UUID on every call; with create false the nil UUID. A
    // damaged UUID record is logged and counts as missing (create makes and stores a new one).
    QUuid getDbUuid(bool create = true);
    // Records this file and the running program's executable under the database UUID.
    void registerDatabase();
    // The file registered under the UUID, or empty when none is.
    static QString getRegisteredFile(const QUuid& uuid);
    // Starts the program registered for the database as a detached process with the registered
    // file path followed by args. Never goes through a shell. Returns whether it started.
    static bool runDatabaseApp(const QUuid& uuid, const QStringList& args = QStringList());

    // Records that name stands for atom, or checks that it does (DuplicateAtom otherwise).
    void presetAtom(const QByteArray& name, quint32 atom);

    // Creates an empty index table with the given definition; returns its number, 0 in a
    // read-only database. Throws IndexExists when an index of that name exists.
    quint32 createIndex(const QByteArray& name, const IndexMeta& meta);
    quint32 findIndex(const QByteArray& name);
    bool getIndexMeta(quint32 index, IndexMeta& meta);
    QList<quint32> getIndexes(quint32 atom);

    // A scoped write transaction on the store: the store's WriteLock (its nesting and failure
    // rules hold); nothing happens for a read-only database. Requires an open database
    // (AccessDatabase otherwise). Ending it may throw the store's commit error.
    class WriteLock
    {
    public:
        explicit WriteLock(Database* db);
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;
        // Aborts the store's whole write transaction; the destructor then does nothing more.
        void rollback();

    private:
        BtreeStore::WriteLock d_lock;
    };

signals:
    void notify(Udb::UpdateInfo info);

private:
    friend class Transaction;
    quint32 getTable(quint32& table);
    // A system table that a read-only file lacks: reading finds nothing there, and it cannot be made.
    bool missing(quint32 table) const { return table == 0 && isReadOnly(); }
    void readMetaRecord();
    void writeMetaRecord();
    // getNextOid() inside a write transaction the caller holds.
    quint64 nextOid(bool write);

    std::unique_ptr<BtreeStore> d_store; // owned; null while closed
    quint32 d_objTable = 0;
    quint32 d_dirTable = 0;
    quint32 d_idxTable = 0;
    quint32 d_queTable = 0;
    quint32 d_mapTable = 0;
    quint32 d_oixTable = 0;

    // Shared by every transaction of this database.
    QHash<quint64, Transaction*> d_locks; // OID -> the transaction that holds it; not owned
    QSet<quint64> d_erased;               // OIDs erased in uncommitted transactions

    QHash<quint32, IndexMeta> d_indexMetaCache;
    QHash<quint32, QList<quint32>> d_atomIndexCache;
};

} // namespace Udb

#endif // UDB_DATABASE_H
