#ifndef TESTS_COMMON_UDBTESTSUPPORT_H
#define TESTS_COMMON_UDBTESTSUPPORT_H

// Helpers shared by the object database's tests: cells made in one call, the code and message
// of a DatabaseException as one comparable value, the change records a signal spy caught, a
// repository (database and transaction, opened and destroyed in the right order), the isolation
// of the settings a test may touch, and copies of the test data files. Single-threaded, like the
// tests.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <Stream/DataCell.h>
#include <Udb/UpdateInfo.h>
#include <functional>
#include <memory>

class QSignalSpy;

namespace Udb {
class BtreeStore;
class Database;
class Transaction;
} // namespace Udb

namespace KwTest {

// Cells of one value.
Stream::DataCell text(const QString& s);
Stream::DataCell int32(qint32 v);
Stream::DataCell nullCell();
Stream::DataCell oidCell(quint64 oid);

// The code and message of the DatabaseException that f throws; code -1 (and no message) when it
// throws none. Compared with dbError(), so that each expected failure is one line:
//   QCOMPARE(thrown([&] { o.erase(); }), dbError(DatabaseException::WrongContext));
typedef QPair<int, QString> DbError;
DbError thrown(const std::function<void()>& f);
DbError dbError(int code, const QString& msg = QString());
// The code alone (and, given msg, the message) of the DatabaseException that f throws; -1 when it
// throws none.
inline int thrownCode(const std::function<void()>& f, QString* msg = nullptr)
{
    const DbError e = thrown(f);
    if (msg) *msg = e.second;
    return e.first;
}

// The UpdateInfo records a spy on a notify signal caught, and their kinds.
QList<Udb::UpdateInfo> recordsOf(const QSignalSpy& spy);
QList<quint32> kindsOf(const QList<Udb::UpdateInfo>& infos);

// Every entry of every table of a store, in table and key order, for comparing whole stores.
typedef QList<QPair<quint32, QPair<QByteArray, QByteArray>>> StoreContent;
StoreContent contentOf(Udb::BtreeStore* store);

// What SQLite's own "PRAGMA integrity_check" prints for the file (through the sqlite3 program,
// read-only): "ok" for a sound file.
QString integrityCheck(const QString& path);

// Points the per-user settings and standard paths of the running test into dir (QStandardPaths
// test mode, settings files below dir), so that no test touches the user's own. Call it from
// initTestCase.
void isolateSettings(const QString& dir);

// Copies a file of the test data into dir as a writable file; the path of the copy, or an empty
// string when the source is missing or cannot be copied.
QString copyTestFile(const QString& source, const QString& dir);

// One repository file opened as a database with one transaction. open() closes what was open
// first; the transaction is always destroyed before its database.
class Repo
{
public:
    Repo();
    ~Repo();
    Repo(const Repo&) = delete;
    Repo& operator=(const Repo&) = delete;

    // Throws what Database::open throws.
    void open(const QString& path, bool readOnly = false);
    void close();
    Udb::Database* db() const { return d_db.get(); }
    Udb::Transaction* txn() const { return d_txn.get(); }

private:
    std::unique_ptr<Udb::Database> d_db;
    std::unique_ptr<Udb::Transaction> d_txn; // destroyed first
};

} // namespace KwTest

#endif // TESTS_COMMON_UDBTESTSUPPORT_H
