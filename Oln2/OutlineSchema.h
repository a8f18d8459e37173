#ifndef OLN_OUTLINESCHEMA_H
#define OLN_OUTLINESCHEMA_H

// OutlineSchema is the set-up of the outline layer on a repository: the atom values that every
// repository stores its outlines under, the atom preset and the alias index, the repository root
// object (which holds the queue of all outlines) and the back-reference commit hook. Whoever opens
// a repository (the program, a tool, a test) runs init() on the database before the first object
// is touched, so all of them read and write the same atoms.
//
// Statics only. The atom values are process-wide. GUI thread only.

#include <QList>
#include <QUuid>
#include <Udb/Obj.h>

namespace Udb {
class Database;
class Transaction;
} // namespace Udb

namespace Oln {

class OutlineSchema
{
public:
    // The UUID of the repository root object.
    static const QUuid s_rootUuid;
    // The name of the atom preset on every repository, and its value.
    static const char* const s_presetName; // "OlnStart + 1000"

    // Gives the outline, item and content atoms the values repositories store (the same values
    // the main window sets). Idempotent.
    static void setAtoms();
    // setAtoms(), the alias index name "IdxItemAlias", the atom preset and the alias index
    // (created when missing). Throws Udb::DatabaseException.
    static void init(Udb::Database* db);
    // The root object; with create it is made (with its UUID) when missing, and the caller
    // commits. Null when missing and create is false.
    static Udb::Obj getRoot(Udb::Transaction* txn, bool create = true);
    // Switches back-reference maintenance on and installs OutlineItem::onPreCommit on txn.
    static void installBackRefHook(Udb::Transaction* txn);
    // init(), the root object (committed), individual notification off, and the hook: the
    // opening sequence of a repository without a window. Returns the root object.
    static Udb::Obj setUpRepository(Udb::Transaction* txn);

    // Appends an entry for the outline to the root object's queue (the caller commits).
    static void appendToRoot(const Udb::Obj& root, const Udb::Obj& outline);
    // The outlines named by the root object's queue, oldest entry first; entries whose object
    // is missing are skipped.
    static QList<Udb::Obj> getOutlines(const Udb::Obj& root);

    OutlineSchema() = delete;
};

} // namespace Oln

#endif // OLN_OUTLINESCHEMA_H
