#ifndef UDB_BTREESTORE_H
#define UDB_BTREESTORE_H

// BtreeStore owns the connection to one store file: a SQLite 3 database whose tables are B-trees of
// (key, value) byte pairs kept in key order (memcmp over the shorter length, the shorter key first),
// each named by the page number of its root. The store is used through SQLite's B-tree layer only;
// no SQL is executed. It keeps a nested write transaction and a meta table of byte keys and values.
//
// File layout: every table is registered in sqlite_schema as the WITHOUT ROWID table "udb_<root>", so
// SQLite's own tools can read and check the file; the header's user version (offset 60) holds the meta
// table's root page and its application id (offset 68) holds ApplicationId, which marks a store.
// A non-empty SQLite file without that mark, or one whose tables no longer sit at the root pages their
// names give (a file rewritten by VACUUM), is refused on open and left untouched.
//
// Threading: one thread; the store is used by the thread that opened it, and nothing is reentrant:
// every cursor and lock of a store shares its one connection and the connection's record buffer.
// Ownership: a QObject owned by its parent; it owns its connection. Cursors (BtreeCursor), read locks
// and write locks refer to the store without owning it and must end before it is destroyed; cursors
// must be closed before the transaction they were opened in ends.
//
// Failures: every error is a DatabaseException. A failed open leaves the store closed. A failed
// transBegin, transCommit or savepoint leaves the nesting count and the transaction as they were; a
// failed insert aborts the whole transaction; any other failure leaves the transaction as it was.
// The file always holds the last committed state: what an aborted or failed transaction wrote is
// undone by the rollback journal, on the spot or, after an I/O error, when the file is next opened.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

struct UdbShimDb;

namespace Udb {

class BtreeCursor;

class BtreeStore : public QObject
{
    Q_OBJECT
public:
    // The header's application id of a store file: the ASCII bytes "Udb1".
    static constexpr quint32 ApplicationId = 0x55646231;

    struct Header
    {
        quint32 pageSize = 0;
        quint32 pageCount = 0;
        quint32 schemaVersion = 0;
        quint32 userVersion = 0; // root page of the meta table
        quint32 applicationId = 0;
    };

    struct Table
    {
        quint32 root = 0;
        bool keyOnly = false;
        QByteArray name; // "udb_<root>"
    };

    explicit BtreeStore(QObject* parent = nullptr);
    ~BtreeStore() override;
    BtreeStore(const BtreeStore&) = delete;
    BtreeStore& operator=(const BtreeStore&) = delete;

    // Opens or creates the file at path (read-only when readOnly). Creates the meta table in a new file.
    // Throws OpenDbFile, AccessMeta or StartTrans; a failed open leaves the store closed.
    void open(const QString& path, bool readOnly = false);
    // Closes the connection if one is open; an open write transaction is rolled back and the meta table
    // number becomes 0. Cursors and locks still alive then count as closed and do nothing more.
    void close();
    bool isOpen() const { return d_db != nullptr; }
    // Throws AccessDatabase "database not open" when no connection is open.
    void checkOpen() const;
    // Whether the open file can only be read (asked read-only, or not writable); false when closed.
    bool isReadOnly() const;
    // Page cache size in pages.
    void setCacheSize(int pages);

    // Nested write transaction. The nesting count starts at 0; only level 1 reaches the file:
    // - transBegin at count 0 starts the B-tree write transaction; at count n > 0 it opens a savepoint
    //   for level n + 1. Either way the count then rises by 1 (for a read-only file it only counts).
    //   On failure it throws StartTrans and the count and the transaction are as they were; at count 0
    //   it also throws StartTrans while a write lock whose transaction was aborted is still alive.
    // - transCommit at count 1 commits the B-tree transaction; at count n > 1 it releases the savepoint
    //   of level n, whose changes stay part of the enclosing level. The count then falls by 1. At count 0
    //   it does nothing. On failure it throws CommitTrans and leaves the count and the transaction as they
    //   were (still open): the caller decides to abort.
    // - transAbort undoes every change since the outermost transBegin, whatever the depth, and sets the
    //   count to 0. It does not throw for a failed B-tree rollback: the file then keeps its journal,
    //   which the next open replays, so the file still holds exactly the last committed state.
    void transBegin();
    void transCommit();
    void transAbort();
    // Undoes every change since the transBegin that raised the count to level and sets the count to
    // level - 1; for level 1 this is transAbort. Returns false when level is not open (nothing
    // happens) or when the savepoint could not be rolled back (an I/O error): then the whole
    // transaction was aborted, as by transAbort.
    bool transAbortLevel(int level);
    int getTransLevel() const { return d_transLevel; }

    // A new empty table inside a write lock; returns its root page number (never 0). Throws CreateTable.
    quint32 createTable(bool keyOnly = false);
    // Removes every entry of the table inside a write lock. Throws ClearTable.
    void clearTable(quint32 table);

    // The value stored under key in the meta table, or an empty array.
    QByteArray getMeta(const QByteArray& key);
    // Stores value under key in the meta table inside a write lock.
    void setMeta(const QByteArray& key, const QByteArray& value);

    QString getPath() const { return d_path; }
    // Root page of the meta table; 0 when closed.
    quint32 getMetaTable() const { return d_metaTable; }
    // The header fields of the open file.
    Header getHeader() const;
    // The tables registered in sqlite_schema, in the order they were created.
    QList<Table> getTables() const;
    // Whether table was created key-only (false for tables the store does not know).
    bool isKeyOnly(quint32 table) const { return d_keyOnly.value(table, false); }

    // Scoped read snapshot for a bounded walk: while it lives the store keeps one read transaction
    // open, so that the many short reads of a walk (each opens a cursor of its own) do not each lock
    // and unlock the file. Writes inside it work as usual. Other connections cannot commit while it
    // is held, so hold it for one walk, not across user interaction. Does nothing on a closed store;
    // it may outlive its store's connection (it then holds nothing), not the store object itself.
    class ReadLock
    {
    public:
        explicit ReadLock(BtreeStore* store);
        ~ReadLock();
        ReadLock(const ReadLock&) = delete;
        ReadLock& operator=(const ReadLock&) = delete;

    private:
        std::unique_ptr<BtreeCursor> d_cursor; // holds the read transaction; null on a closed store
    };

    // Scoped write lock: one level of the nested write transaction (nothing for a read-only store).
    // - Outermost (the count was 0): it ends by committing the transaction, or, when it ends while an
    //   exception passes, by aborting it.
    // - Nested: it is a savepoint. Ending normally releases it, so its changes become part of the
    //   enclosing level; ending while an exception passes rolls back to it, so the enclosing
    //   transaction is exactly as it was before this lock began and an outer caller that catches the
    //   exception can go on. Should that roll-back fail (an I/O error), the whole transaction is aborted.
    // - A commit that fails when the lock ends undoes this lock's level (the whole transaction for an
    //   outermost lock) before the error is thrown, so the store is never left inside a level nobody
    //   ends.
    // - When the transaction this lock belongs to was aborted before the lock ends (rollback(), a
    //   failed insert, transAbort, or a failed savepoint roll-back), ending normally throws CommitTrans
    //   instead of reporting success; ending during an exception does nothing. Until every such lock
    //   has ended, transBegin at level 0 (and so every write) throws StartTrans: what the caller
    //   writes after catching the failure would otherwise be committed on its own, without the
    //   enclosing work it belongs to.
    // Levels that code inside the lock opened and left open are committed with it.
    // - The destructor reports a failed commit by throwing (noexcept(false)); while an exception
    //   passes it never throws. Hold a lock as a local or as a member of a scoped object only: a
    //   wrapper whose destructor is noexcept (std::optional, std::unique_ptr) turns that report
    //   into std::terminate.
    class WriteLock
    {
    public:
        explicit WriteLock(BtreeStore* store);
        ~WriteLock() noexcept(false);
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;
        // Aborts the store's whole transaction (all levels) and releases the lock; enclosing locks
        // then end with CommitTrans.
        void rollback();

    private:
        enum State { Gone, Aborted, Open };
        // Forgets this lock's level and says what became of it.
        State release();

        BtreeStore* d_store;      // not owned; must outlive the lock
        int d_level = 0;          // the level this lock began; 0 when released or read-only
        quint64 d_serial = 0;     // the store's transaction serial when it began
        quint64 d_generation = 0; // the store's connection when it began
        int d_uncaught;
    };

private:
    friend class BtreeCursor;
    void loadSchema();
    void endedTransaction();
    [[noreturn]] void failOpen(int code, const QString& msg);

    struct ShimDbCloser
    {
        void operator()(UdbShimDb* db) const;
    };
    std::unique_ptr<UdbShimDb, ShimDbCloser> d_db; // the connection; null when closed
    int d_transLevel = 0;
    quint64 d_txnSerial = 0;  // counts outermost transactions that ended (committed, aborted, closed)
    quint64 d_generation = 0; // counts opens and closes of the connection
    int d_liveLocks = 0;      // write locks alive in the current transaction
    int d_orphanLocks = 0;    // write locks alive whose transaction was aborted; no new one starts meanwhile
    quint32 d_metaTable = 0;
    QString d_path;
    QHash<quint32, bool> d_keyOnly; // tables registered in sqlite_schema and their kind
};

} // namespace Udb

#endif // UDB_BTREESTORE_H
