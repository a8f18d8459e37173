#ifndef UDB_BTREECURSOR_H
#define UDB_BTREECURSOR_H

// BtreeCursor walks and changes one table of a BtreeStore. Keys are ordered by memcmp over the shorter
// length, the shorter key first. A cursor is a plain value that owns its B-tree cursor; it must be
// closed (or destroyed) before the transaction it was opened in ends. Every operation but open and
// close throws AccessCursor "cursor not open" on a closed cursor, and AccessCursor with SQLite's text
// when the B-tree layer fails. A cursor whose store was closed counts as closed.

#include <QByteArray>
#include <QByteArrayView>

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

    // Opens a cursor on table (closing this one first); writing allows insert and remove.
    // Throws AccessDatabase when the store is not open, CreateBtCursor when the table cannot be opened.
    void open(BtreeStore* store, quint32 table, bool writing = false);
    void close();
    bool isOpen() const;

    // False when the table is empty.
    bool moveFirst();
    bool moveLast();
    // False when the cursor moved past the end / the beginning.
    bool moveNext();
    bool movePrev();
    // partial false: true on the entry with that key; otherwise stands on the first greater entry (or
    // past the end) and returns false. partial true: stands on the first entry >= key and returns whether
    // its key begins with key.
    bool moveTo(const QByteArray& key, bool partial = false);
    // moveNext() and the new key begins with prefix.
    bool moveNext(const QByteArray& prefix);
    // moveNext(prefix) that also gives keyView() and valueView() of the new entry (both empty when
    // it returns false), reading the entry once.
    bool nextInPrefix(const QByteArray& prefix, QByteArrayView& key, QByteArrayView& value);
    // Whether the cursor stands on an entry.
    bool isValid() const;
    // Key and value of the current entry (empty when the cursor stands on none).
    QByteArray readKey() const;
    QByteArray readValue() const;
    // The same bytes without a copy where possible: a view that stays valid until the cursor moves,
    // the table changes, the cursor closes or the same accessor is called again. A field that does
    // not lie whole on the cursor's page (overflow pages) is copied into a buffer of the cursor.
    // Its data is never null; it is empty when the cursor stands on no entry.
    QByteArrayView keyView() const;
    QByteArrayView valueView() const;
    // Inserts or replaces the entry with this key inside a write lock; the cursor then stands on it.
    // On failure the store's transaction is aborted. A key-only table ignores value.
    void insert(const QByteArray& key, const QByteArray& value = QByteArray());
    // Deletes the current entry inside a write lock. The cursor then stands on no entry; moveNext and
    // movePrev go to the entries after / before the deleted one.
    void remove();

    quint32 getTable() const { return d_table; }
    BtreeStore* getStore() const { return d_store; }

private:
    void checkOpen() const;
    void check(int rc) const;
    QByteArrayView fieldView(bool value) const;
    // A field in place (p not null) or, when it lies on overflow pages, copied into the cursor's buffer.
    QByteArrayView view(bool value, const void* p, unsigned n) const;

    UdbShimCursor* d_cur; // owned
    BtreeStore* d_store;  // not owned
    quint32 d_table;
    mutable QByteArray d_keyBuf;   // keyView() of a key on overflow pages
    mutable QByteArray d_valueBuf; // valueView() of a value on overflow pages
};

} // namespace Udb

#endif // UDB_BTREECURSOR_H
