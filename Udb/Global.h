#ifndef UDB_GLOBAL_H
#define UDB_GLOBAL_H

// Udb::Global is a raw table of the store with byte keys and byte values, outside the object
// model, with buffered changes: reads see the buffer first, commit() writes it in key order in
// one store transaction. Git iterates what the table holds (committed data only).
//
// The database is not owned and must stay open while the global is used. Every operation but
// setTable and createTable throws DatabaseException AccessDatabase when the database is closed
// and code 20 (OidOutOfRange, empty message) when the global has no table. Single-threaded.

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
    explicit Global(Database* db, QObject* parent = nullptr);
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    Database* getDb() const { return d_db; }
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

    QPointer<Database> d_db; // not owned
    quint32 d_table = 0;
    QMap<QByteArray, QByteArray> d_buffer;
};

} // namespace Udb

#endif // UDB_GLOBAL_H
