#ifndef UDB_GLOBAL_H
#define UDB_GLOBAL_H

// Udb::Global is a raw table of the store with byte keys and byte values, outside the object
// model, with buffered changes: reads see the buffer first, commit() writes it in key order in
// one store transaction. Git iterates what the table holds (committed data only).
//
// The database is not owned. The global watches it: a deleted database counts as a closed one.
// Every operation throws DatabaseException AccessDatabase "database not open" when the database
// is closed or deleted, and every operation but setTable and createTable throws code 20
// (OidOutOfRange, empty message) when the global has no table. Single-threaded.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>

namespace Udb {

class Database;
class Git;

class Global : public QObject
{
    Q_OBJECT
public:
    // The database is required.
    explicit Global(Database* db, QObject* parent = nullptr);
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    // The database; null once it was deleted.
    Database* getDb() const;
    quint32 getTable() const { return d_table; }

    // Takes the table and empties the buffer; refuses (false, nothing changes) the tables of
    // the database itself: the system tables, the index tables and the store's own tables.
    bool setTable(quint32 table);
    // Creates a new table, takes it and empties the buffer; returns its root page number.
    quint32 createTable();

    // The buffered value, else the stored one, else the empty array.
    QByteArray getValue(const QByteArray& key) const;
    // Buffers the pair; a null array (not an empty one) removes the entry at commit.
    void setValue(const QByteArray& key, const QByteArray& value);
    // Writes the buffer in key order and empties it. On failure the store transaction is rolled
    // back, the exception propagates and the buffer is kept.
    void commit();
    // Drops the buffer without writing.
    void discard() { d_buffer.clear(); }
    // Removes every stored entry and empties the buffer.
    void clear();
    // An iterator on the first committed entry that begins with prefix (the first entry of the
    // table for an empty prefix); a null iterator when there is none.
    Git find(const QByteArray& prefix) const;

private:
    friend class Git;
    void checkTable() const;

    QPointer<Database> d_db; // not owned; null once deleted
    quint32 d_table = 0;
    QMap<QByteArray, QByteArray> d_buffer;
};

} // namespace Udb

#endif // UDB_GLOBAL_H
