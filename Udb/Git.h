#ifndef UDB_GIT_H
#define UDB_GIT_H

// Udb::Git walks the committed entries of a Global whose keys begin with a prefix, in key byte
// order. It does not see the global's buffer.
//
// Refers to its global and owns nothing; the global must outlive it. A null iterator throws
// AccessRecord "Git::checkNull" on use. Single-threaded.

#include <QByteArray>

namespace Udb {

class Global;
class BtreeCursor;

class Git
{
public:
    explicit Git(const Global* global = nullptr) : d_global(global) {}

    bool isNull() const { return d_global == nullptr; }

    // Moves to the first entry that begins with prefix (the table's first entry for an empty
    // prefix); false when there is none.
    bool seek(const QByteArray& prefix);
    // seek() with the current prefix.
    bool first();
    // Moves to the next entry; true while it begins with the prefix.
    bool next();
    // The current key and its stored value; empty when the iterator stands outside the prefix.
    QByteArray getKey() const;
    QByteArray getValue() const;

private:
    void checkNull() const;
    bool take(BtreeCursor& cur);

    const Global* d_global; // not owned
    QByteArray d_curKey;
    QByteArray d_curValue;
    QByteArray d_prefix;
    bool d_onEntry = false; // the current entry lies in the prefix
};

} // namespace Udb

#endif // UDB_GIT_H
