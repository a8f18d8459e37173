#ifndef UDB_STORETXN_H
#define UDB_STORETXN_H

// Udb::StoreTxn is one write transaction of a store whose commit is an explicit call, so that a
// failing B-tree commit throws to the caller rather than out of a destructor. A StoreTxn that is
// destroyed without commit() (an exception passed by) aborts the store's whole write transaction.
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
        else
            d_store->transBegin();
    }
    ~StoreTxn()
    {
        if (d_store == nullptr) return;
        try {
            d_store->transAbort();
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
};

} // namespace Udb

#endif // UDB_STORETXN_H
