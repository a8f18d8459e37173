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
// Threading: one thread; the store is used by the thread that opened it. Ownership: a QObject owned by
// its parent. Cursors (BtreeCursor) must be closed before the transaction they were opened in ends.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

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
    // Closes the connection if one is open; an open write transaction is rolled back.
    void close();
    bool isOpen() const { return d_db != nullptr; }
    // Throws AccessDatabase "database not open" when no connection is open.
    void checkOpen() const;
    // Whether the open file can only be read (asked read-only, or not writable); false when closed.
    bool isReadOnly() const;
    // Page cache size in pages.
    void setCacheSize(int pages);

    // Nested write transaction: only the outermost begin and commit reach the file. transAbort undoes
    // every change since the outermost begin and resets the nesting count to 0.
    void transBegin();
    void transCommit();
    void transAbort();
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
    // is held, so hold it for one walk, not across user interaction. Does nothing on a closed store.
    class ReadLock
    {
    public:
        explicit ReadLock(BtreeStore* store);
        ~ReadLock();
        ReadLock(const ReadLock&) = delete;
        ReadLock& operator=(const ReadLock&) = delete;

    private:
        BtreeCursor* d_cursor; // owned; holds the read transaction
    };

    // Scoped write lock: begins a transaction unless the store is read-only and commits it when it ends,
    // unless rolled back. A change made outside an explicit transaction so commits at once; inside one it
    // becomes part of it. A lock that ends while an exception passes aborts the store's whole write transaction,
    // so a change that fails halfway never reaches the file in part; a commit that fails when the lock
    // ends aborts the transaction too before the error is thrown, so the store is never left inside one.
    class WriteLock
    {
    public:
        explicit WriteLock(BtreeStore* store);
        ~WriteLock() noexcept(false);
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;
        // Aborts the store's transaction (all levels) and releases the lock.
        void rollback();

    private:
        BtreeStore* d_store; // not owned
        bool d_active;
        int d_uncaught;
    };

private:
    friend class BtreeCursor;
    void loadSchema();
    [[noreturn]] void failOpen(int code, const QString& msg);

    UdbShimDb* d_db; // owned; null when closed
    int d_transLevel;
    quint32 d_metaTable;
    QString d_path;
    QHash<quint32, bool> d_keyOnly; // tables registered in sqlite_schema and their kind
};

} // namespace Udb

#endif // UDB_BTREESTORE_H
