#ifndef OLN_REPOSITORY_H
#define OLN_REPOSITORY_H

// Repository is one open repository file: its database, the one transaction that every window and
// view of the repository works through, and the repository root object (which holds the queue of
// all outlines and the window settings of the repository).
//
// While it is open the repository holds the lock file "<repository>.lock" beside the file, so that
// one process at a time owns it; a file whose lock another living process holds is refused. A
// file beside which no lock can be made (a read-only folder) is opened read-only.
//
// Owns the database and the transaction; the transaction is destroyed before the database, and
// the lock is released last. GUI thread only.

#include <QObject>
#include <QString>
#include <Udb/Obj.h>
#include <memory>

class QLockFile;

namespace Udb {
class Database;
class Transaction;
} // namespace Udb

namespace Oln {

class Repository : public QObject
{
    Q_OBJECT
public:
    static const QLatin1String s_extension; // ".kwdb"

    // Why open() failed.
    enum Error { NoError, Locked, Missing, OpenFailed };

    explicit Repository(QObject* parent = nullptr);
    ~Repository() override;
    Repository(const Repository&) = delete;
    Repository& operator=(const Repository&) = delete;

    // Opens the repository file at path (normalised first), creating it when it does not exist
    // and create is set. Sets up the outline schema and the root object, installs the
    // back-reference hook and records the file in the database registry. On failure shows the
    // reason in a box titled "Create/Open Repository", releases the lock and returns false; the
    // database object stays owned by the repository. With readOnly an existing file is opened
    // for reading only and no lock is taken (nothing is written). Call it once.
    bool open(const QString& path, bool create = true, bool readOnly = false);
    Error getError() const { return d_error; }

    // The normalised path the repository was opened under (the file's canonical path once it
    // exists); empty before open().
    const QString& getPath() const { return d_path; }
    Udb::Database* getDb() const { return d_db.get(); }
    Udb::Transaction* getTxn() const { return d_txn.get(); }
    const Udb::Obj& getRoot() const { return d_root; }
    bool isReadOnly() const;

    // The path a request names: ".kwdb" appended unless it ends so in any case, made absolute
    // and clean, and canonical when the file exists. Empty stays empty.
    static QString normalizePath(const QString& path);
    // The lock file of a repository path: the path with ".lock" appended.
    static QString lockPath(const QString& path);

private:
    bool fail(Error error, const QString& text);

    std::unique_ptr<Udb::Database> d_db;     // owned
    std::unique_ptr<Udb::Transaction> d_txn; // owned; destroyed before d_db
    Udb::Obj d_root;
    std::unique_ptr<QLockFile> d_lock; // owned; held while open
    QString d_path;
    Error d_error = NoError;
};

} // namespace Oln

#endif // OLN_REPOSITORY_H
