#ifndef UDB_BTREECURSOR_H
#define UDB_BTREECURSOR_H

// BtreeCursor walks and changes one table of a BtreeStore. Keys are ordered by memcmp over the shorter
// length, the shorter key first.
//
// State: a cursor is closed (never opened, closed, or its store's connection was closed) or open. An
// open cursor stands on an entry (isValid()) or on none: after a move that found nothing, after
// remove(), or in an empty table. On no entry, readKey(), readValue(), keyView() and valueView()
// return empty arrays and views; nothing throws for that.
//
// Errors: every operation but open() and close() throws AccessCursor "cursor not open" on a closed
// cursor, and AccessCursor with SQLite's text when the B-tree layer fails (for a damaged file:
// "database disk image is malformed"; a field that claims more bytes than the file holds is reported
// so before anything is allocated for it).
//
// Lifetime: a cursor is a plain value that owns its B-tree cursor; it is not copyable. It must be
// closed (or destroyed) before the transaction it was opened in ends, and before its store is
// destroyed; a cursor still open when its store's connection closes only counts as closed. The store
// is not owned.
//
// Threading: the thread of its store. The const accessors fill mutable buffers of the cursor (views of
// fields on overflow pages), so they are not reentrant: one cursor is not read from two places at once.

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

struct UdbShimCursor;

namespace Udb {

class BtreeStore;

class BtreeCursor
{
public:
    BtreeCursor();
    ~BtreeCursor();
    BtreeCursor(const BtreeCursor&) = delete;
    BtreeCursor& operator=(const BtreeCursor&) = delete;

    // Opens a cursor on table (closing this one first); writing allows insert and remove. Afterwards
    // the cursor stands on no entry. Throws AccessDatabase when the store is null or not open, and
    // CreateBtCursor when the table cannot be opened (a writing cursor on a read-only file); the
    // cursor is then closed.
    void open(BtreeStore* store, quint32 table, bool writing = false);
    // Closes the cursor; nothing happens for a closed one.
    void close();
    bool isOpen() const;

    // After moveFirst() / moveLast() the cursor stands on the first / last entry; false (no entry)
    // when the table is empty.
    bool moveFirst();
    bool moveLast();
    // After moveNext() the cursor stands on the entry after the current one, after movePrev() on the
    // one before; false (no entry) when there is none. From no entry after remove(), they go to the
    // entries that followed / preceded the removed one; from no entry after any other move, false.
    bool moveNext();
    bool movePrev();
    // partial false: true when an entry with exactly key exists, and the cursor stands on it; else
    // false, and the cursor stands on the first entry greater than key, or on none. partial true: the
    // cursor stands on the first entry >= key (or on none, false), and the result says whether that
    // entry's key begins with key. It is not an error if key does not exist.
    bool moveTo(const QByteArray& key, bool partial = false);
    // moveNext(), then true iff the cursor stands on an entry whose key begins with prefix. A walk over
    // a prefix: moveTo(prefix, true), then moveNext(prefix) until it returns false.
    bool moveNext(const QByteArray& prefix);
    // moveNext(prefix) that also gives keyView() and valueView() of the new entry (both empty when
    // it returns false), reading the entry once. The views live as those of keyView() / valueView().
    bool nextInPrefix(const QByteArray& prefix, QByteArrayView& key, QByteArrayView& value);
    // One entry given by nextRun().
    struct Entry
    {
        QByteArrayView key;
        QByteArrayView value;
    };
    // Steps forward as nextInPrefix() does, over up to cap (>= 1) entries at once, reading each B-tree
    // page once: fills out[0..n) with the entries stepped onto, in key order, and returns n; the cursor
    // stands on out[n - 1]. Only the first step may move to another page, so a call gives at most the
    // rest of one page. 0: no entry after the current one begins with prefix, and the cursor stands
    // where nextInPrefix() leaves it when it returns false. The views are valid until the cursor moves
    // (as keyView()'s are); an entry on overflow pages is copied into the cursor's buffers and is then
    // the only one given.
    int nextRun(const QByteArray& prefix, Entry* out, int cap);
    // Whether the cursor stands on an entry.
    bool isValid() const;
    // Copies of the key and value of the current entry (empty on no entry). A key-only table's values
    // are empty.
    QByteArray readKey() const;
    QByteArray readValue() const;
    // The same bytes without a copy where possible. A view is valid only until the cursor moves, any
    // entry of its table changes (through any cursor), its transaction ends, the cursor closes, or the
    // same accessor is called again. A field that does not lie whole on the cursor's page (overflow
    // pages) is copied into a buffer of the cursor. The data is never null; empty on no entry.
    QByteArrayView keyView() const;
    QByteArrayView valueView() const;
    // Inserts or replaces the entry with this key inside a write lock; afterwards the cursor stands on
    // it. A key-only table ignores value. Requires a writing cursor. On failure the store's whole
    // transaction is aborted (enclosing write locks then end with CommitTrans) and AccessCursor is
    // thrown. An empty key is stored but logged as a debug message.
    void insert(const QByteArray& key, const QByteArray& value = QByteArray());
    // Deletes the current entry inside a write lock. Afterwards the cursor stands on no entry; moveNext
    // and movePrev go to the entries after / before the deleted one. Requires a writing cursor on an
    // entry; on failure AccessCursor is thrown and the transaction is left as it was.
    void remove();

    quint32 getTable() const { return d_table; }
    BtreeStore* getStore() const { return d_store; }

private:
    struct ShimCursorCloser
    {
        void operator()(UdbShimCursor* cur) const;
    };
    void checkOpen() const;
    void check(int rc) const;
    QByteArrayView fieldView(bool value) const;
    // A field in place (p not null) or, when it lies on overflow pages, copied into the cursor's buffer.
    QByteArrayView view(bool value, const void* p, unsigned n) const;

    std::unique_ptr<UdbShimCursor, ShimCursorCloser> d_cur; // null when closed
    BtreeStore* d_store = nullptr;                          // not owned; null when closed
    quint32 d_table = 0;
    mutable QByteArray d_keyBuf;   // keyView() of a key on overflow pages
    mutable QByteArray d_valueBuf; // valueView() of a value on overflow pages
};

} // namespace Udb

#endif // UDB_BTREECURSOR_H
