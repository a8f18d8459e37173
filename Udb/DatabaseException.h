#ifndef UDB_DATABASEEXCEPTION_H
#define UDB_DATABASEEXCEPTION_H

// DatabaseException is the one error type of the object database: an integer code and a message.
// Messages from the B-tree layer are SQLite's own texts for its result codes. Thrown by value,
// caught by reference.

#include <QByteArray>
#include <QString>
#include <exception>

namespace Udb {

class DatabaseException : public std::exception
{
public:
    enum Code {
        OpenDbFile = 0,       // the file cannot be opened or created
        StartTrans = 1,       // the write transaction cannot be started
        CommitTrans = 2,      // the transaction cannot be committed
        AccessMeta = 3,       // a header field cannot be read or written, or a read-only file has no meta table
        CreateBtCursor = 4,   // a cursor cannot be opened
        CreateTable = 5,      // a table cannot be created
        RemoveTable = 6,      // a table cannot be removed
        ClearTable = 7,       // a table cannot be cleared
        DatabaseMeta = 8,     // the database's meta record or an index definition is malformed
        AccessDatabase = 9,   // an operation needs an open file
        DatabaseFormat = 10,  // the file is not a database of this format
        DirectoryFormat = 11, // the atom directory is inconsistent
        DuplicateAtom = 12,   // a name is preset to another atom than it has
        RecordLocked = 13,    // another transaction holds the object
        RecordDeleted = 14,   // an erased object is written
        WrongContext = 15,    // an object is placed before a sibling of another owner
        ReservedName = 16,    // an atom of the reserved range is used as attribute or type
        AccessRecord = 17,    // a null handle is used
        AccessCursor = 18,    // a cursor operation fails, or the cursor is not open
        IndexExists = 19,     // an index of that name exists already
        OidOutOfRange = 20,   // a global table handle has no table
        // 21 (no name): the object identifiers are used up
    };

    explicit DatabaseException(int code, const QString& msg = QString());

    int getCode() const { return d_code; }
    QString getMsg() const { return d_msg; }
    // The name of the code ("OpenDbFile" ...); empty for a code without name.
    QString getCodeString() const;
    static QString codeString(int code);
    // The message in UTF-8; valid as long as the exception lives.
    const char* what() const noexcept override { return d_utf8.constData(); }

private:
    int d_code;
    QString d_msg;
    QByteArray d_utf8;
};

} // namespace Udb

#endif // UDB_DATABASEEXCEPTION_H
