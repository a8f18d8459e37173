#ifndef UDB_STORETXN_H
#define UDB_STORETXN_H

// Udb::StoreTxn is one write transaction of a store whose commit is an explicit call, so that a
// failing B-tree commit throws to the caller rather than out of a destructor. A StoreTxn that is
// destroyed without commit() (an exception passed by) undoes its own level: the store's whole write
// transaction when it is the outermost, else only what was written since it began.
// Nothing happens for a read-only store. Single-threaded; not copyable.

#include <Udb/BtreeStore.h>

namespace Udb {

class StoreTxn
{
public:
    explicit StoreTxn(BtreeStore* store) : d_store(store)
    {
        d_store->checkOpen();
        if (d_store->isReadOnly())
            d_store = nullptr;
        else {
            d_store->transBegin();
            d_level = d_store->getTransLevel();
        }
    }
    ~StoreTxn()
    {
        if (d_store == nullptr) return;
        try {
            d_store->transAbortLevel(d_level); // an enclosing level goes on as before this one
        } catch (...) {
        }
    }
    StoreTxn(const StoreTxn&) = delete;
    StoreTxn& operator=(const StoreTxn&) = delete;

    // Commits (or, when nested, counts down); throws CommitTrans when the B-tree commit fails,
    // after which the destructor aborts.
    void commit()
    {
        if (d_store == nullptr) return;
        d_store->transCommit();
        d_store = nullptr;
    }

private:
    BtreeStore* d_store; // not owned; null once committed or for a read-only store
    int d_level = 0;     // the store's nesting level this transaction began
};

} // namespace Udb

#endif // UDB_STORETXN_H
