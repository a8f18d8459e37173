/*
 * Collects writes to one store table in a sorted buffer and brings them to the store in a single
 * transaction. A null value in the buffer stands for a removal, so it hides the stored entry from
 * reads until commit() deletes it. Reads, writes and find() pass checkTable() first, so a table
 * must have been taken or created before. The buffer belongs to the current table and is emptied
 * when another is taken.
 */
#include "Global.h"
#include <Udb/BtreeCursor.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Git.h>
#include <Udb/StoreTxn.h>
using namespace Udb;

Global::Global(Database* db, QObject* parent) : QObject(parent), d_db(db)
{
    Q_ASSERT_X(db != nullptr, "Global::Global", "db != 0");
}

Database* Global::getDb() const
{
    return d_db.data();
}

void Global::checkTable() const
{
    if (d_db.isNull()) throw DatabaseException(DatabaseException::AccessDatabase, "database not open");
    d_db->checkOpen();
    if (d_table == 0) throw DatabaseException(DatabaseException::OidOutOfRange);
}

bool Global::setTable(quint32 table)
{
    if (d_db.isNull()) throw DatabaseException(DatabaseException::AccessDatabase, "database not open");
    // Zero is accepted and leaves the global without a table; a refusal returns before the buffer
    // is touched.
    if (table != 0 && d_db->isOwnTable(table)) return false;
    d_buffer.clear();
    d_table = table;
    return true;
}

quint32 Global::createTable()
{
    if (d_db.isNull()) throw DatabaseException(DatabaseException::AccessDatabase, "database not open");
    d_db->checkOpen();
    quint32 table = 0;
    {
        // The lock ends with this block, and its end may throw; table and buffer change only after
        // that.
        Database::WriteLock lock(d_db);
        table = d_db->getStore()->createTable();
    }
    d_buffer.clear();
    d_table = table;
    return table;
}

QByteArray Global::getValue(const QByteArray& key) const
{
    checkTable();
    auto it = d_buffer.constFind(key);
    if (it != d_buffer.constEnd()) return it.value().isNull() ? QByteArray() : it.value();
    BtreeCursor cur;
    cur.open(d_db->getStore(), d_table, false);
    if (cur.moveTo(key)) return cur.readValue();
    return QByteArray();
}

void Global::setValue(const QByteArray& key, const QByteArray& value)
{
    checkTable();
    d_buffer.insert(key, value);
}

void Global::commit()
{
    checkTable();
    if (d_buffer.isEmpty()) return;
    BtreeStore* store = d_db->getStore();
    StoreTxn txn(store);
    {
        // The block ends the cursor's life before the transaction commits.
        BtreeCursor cur;
        cur.open(store, d_table, true);
        for (auto it = d_buffer.constBegin(); it != d_buffer.constEnd(); ++it) {
            if (it.value().isNull()) {
                if (cur.moveTo(it.key())) cur.remove();
            } else
                cur.insert(it.key(), it.value());
        }
    }
    txn.commit();
    // Reached only after a successful commit, so a failed one can be repeated with the same
    // buffer.
    d_buffer.clear();
}

void Global::clear()
{
    checkTable();
    {
        Database::WriteLock lock(d_db);
        d_db->getStore()->clearTable(d_table);
    }
    d_buffer.clear();
}

Git Global::find(const QByteArray& prefix) const
{
    checkTable();
    Git it(this);
    return it.seek(prefix) ? it : Git();
}
