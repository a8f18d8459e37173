#ifndef UDB_GIT_H
#define UDB_GIT_H

// Udb::Git walks the committed entries of a Global whose keys begin with a prefix, in key byte
// order. It does not see the global's buffer.
//
// After each move the iterator stands on an entry within the prefix (the move returned true) or
// on none; on none getKey() and getValue() are empty and next() returns false until the next
// seek() or first(). Keys and values are copies, valid as long as the iterator. It refers to its
// global and owns nothing; the global must outlive it. Each move opens a store cursor and closes
// it before returning, so the iterator holds no cursor and never keeps its store from closing; a
// move after the database closed throws AccessDatabase. A null iterator throws AccessRecord
// "Git::checkNull" on use. Single-threaded.

#include <QByteArray>
#include <Udb/PrefixWalk.h>

namespace Udb {

class Global;

class Git
{
public:
    explicit Git(const Global* global = nullptr) : d_global(global) {}

    bool isNull() const { return d_global == nullptr; }

    // Moves to the first entry that begins with prefix (the table's first entry for an empty
    // prefix); false, on no entry, when there is none.
    bool seek(const QByteArray& prefix);
    // seek() with the current prefix.
    bool first();
    // Moves to the next entry; true while it begins with the prefix, else it stands on no entry.
    bool next();
    // The current key and its stored value; empty when the iterator stands outside the prefix.
    QByteArray getKey() const;
    QByteArray getValue() const;

private:
    void checkNull() const;

    const Global* d_global; // not owned
    PrefixWalk d_walk;      // the current entry
    QByteArray d_prefix;
};

} // namespace Udb

#endif // UDB_GIT_H
