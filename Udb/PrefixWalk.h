#ifndef UDB_PREFIXWALK_H
#define UDB_PREFIXWALK_H

// Udb::PrefixWalk is the one step that the walking iterators (Idx, Mit, Qit, Git) share: move to
// an entry of a table relative to a key and keep a copy of that entry when its key begins with a
// given prefix. Each step opens a reading cursor of its own and closes it before it returns, so a
// walk holds no store cursor (nor read lock) between its steps, sees what the file holds at each
// step, and may outlive its store: a step on a closed store throws AccessDatabase.
//
// After every step the walk either stands on an entry (isOnEntry(): the copied key begins with
// the prefix) or on none (key and value empty). The copies stay valid until the next step.
// A step After (Before) reaches only keys greater (smaller) than its key, also on a file whose key
// order is damaged, so a walk made of such steps visits each key at most once and always ends.
// A small value; single-threaded. Internal to the object database's iterators.

#include <QByteArray>

namespace Udb {

class BtreeStore;

class PrefixWalk
{
public:
    enum Move {
        AtOrAfter,  // the first entry whose key is key or greater
        After,      // the first entry whose key is greater than key
        Before,     // the last entry whose key is smaller than key
        AtOrBefore, // the entry with the key, else the last one smaller
    };

    // Moves on table of store as asked and takes the entry found when its key begins with
    // within (every key begins with the empty array). Returns isOnEntry().
    bool move(BtreeStore* store, quint32 table, Move how, const QByteArray& key, const QByteArray& within);
    // Stands on no entry.
    void clear();

    bool isOnEntry() const { return d_onEntry; }
    const QByteArray& getKey() const { return d_key; }
    const QByteArray& getValue() const { return d_value; }

private:
    QByteArray d_key;
    QByteArray d_value;
    bool d_onEntry = false;
};

} // namespace Udb

#endif // UDB_PREFIXWALK_H
