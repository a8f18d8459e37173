/*
 * Keeps the message's UTF-8 form from construction on and finds a code's name by its position in a
 * fixed table.
 */
#include "DatabaseException.h"

using namespace Udb;

DatabaseException::DatabaseException(int code, const QString& msg) : d_code(code), d_msg(msg), d_utf8(msg.toUtf8()) {}

QString DatabaseException::getCodeString() const
{
    return codeString(d_code);
}

QString DatabaseException::codeString(int code)
{
    // The order must match enum Code, since the code is the array position: 19 gives
    // "IndexExists", while 21 lies past the end and gives a null string.
    static const char* const names[] = {
        "OpenDbFile",    "StartTrans",   "CommitTrans",   "AccessMeta",     "CreateBtCursor", "CreateTable",
        "RemoveTable",   "ClearTable",   "DatabaseMeta",  "AccessDatabase", "DatabaseFormat", "DirectoryFormat",
        "DuplicateAtom", "RecordLocked", "RecordDeleted", "WrongContext",   "ReservedName",   "AccessRecord",
        "AccessCursor",  "IndexExists",  "OidOutOfRange"};
    if (code < 0 || code >= int(sizeof(names) / sizeof(names[0]))) return QString();
    return QString::fromLatin1(names[code]);
}
