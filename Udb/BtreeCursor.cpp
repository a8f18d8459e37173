/*
 * Walks and edits one table of a store through a C shim over SQLite's B-tree and turns the shim's
 * status codes into exceptions. open() binds the shim cursor, a move or seek places it, and the
 * read functions then fetch the fields of that entry. The shim describes a field as pointer plus
 * length; a null pointer with a length above zero means the bytes must be copied out, into a new
 * array or into one of the two mutable buffers. Changes depend on the store's transaction state.
 */
#include "BtreeCursor.h"
#include "BtreeShim.h"
#include "BtreeStore.h"
#include "DatabaseException.h"

#include <QDebug>

using namespace Udb;

// Deleter of d_cur; unique_ptr calls it only for a non-null pointer.
void BtreeCursor::ShimCursorCloser::operator()(UdbShimCursor* cur) const
{
    udbShimCursorClose(cur);
}

BtreeCursor::BtreeCursor() = default;

BtreeCursor::~BtreeCursor()
{
    close();
}

void BtreeCursor::open(BtreeStore* store, quint32 table, bool writing)
{
    // Closing first means that a throw further down leaves this cursor closed, not still on its
    // former table.
    close();
    if (store == nullptr) throw DatabaseException(DatabaseException::AccessDatabase, "database not open");
    store->checkOpen();
    UdbShimCursor* cur = nullptr;
    const int rc = udbShimCursorOpen(store->d_db.get(), table, store->isKeyOnly(table), writing, &cur);
    if (rc != UdbShimOk)
        throw DatabaseException(DatabaseException::CreateBtCursor, QString::fromUtf8(udbShimErrStr(rc)));
    // Reached only on success, so an open cursor has a non-null d_store, which insert() and
    // remove() use without a test.
    d_cur.reset(cur);
    d_store = store;
    d_table = table;
}

void BtreeCursor::close()
{
    d_cur.reset();
    d_store = nullptr;
    d_table = 0;
    d_keyBuf.clear();
    d_valueBuf.clear();
}

bool BtreeCursor::isOpen() const
{
    // The handle can outlive its store's connection, so a non-null pointer alone does not count as
    // open. The null test must come first because it keeps a null handle from the shim.
    return d_cur != nullptr && udbShimCursorAttached(d_cur.get());
}

void BtreeCursor::checkOpen() const
{
    if (!isOpen()) throw DatabaseException(DatabaseException::AccessCursor, "cursor not open");
}

void BtreeCursor::check(int rc) const
{
    if (rc != UdbShimOk) throw DatabaseException(DatabaseException::AccessCursor, QString::fromUtf8(udbShimErrStr(rc)));
}

bool BtreeCursor::moveFirst()
{
    checkOpen();
    int empty = 1;
    check(udbShimCursorFirst(d_cur.get(), &empty));
    return !empty;
}

bool BtreeCursor::moveLast()
{
    checkOpen();
    int empty = 1;
    check(udbShimCursorLast(d_cur.get(), &empty));
    return !empty;
}

bool BtreeCursor::moveNext()
{
    checkOpen();
    int eof = 1;
    check(udbShimCursorNext(d_cur.get(), &eof));
    return !eof;
}

bool BtreeCursor::movePrev()
{
    checkOpen();
    int eof = 1;
    check(udbShimCursorPrev(d_cur.get(), &eof));
    return !eof;
}

bool BtreeCursor::moveTo(const QByteArray& key, bool partial)
{
    checkOpen();
    // The seek reports where it landed: 0 on the key itself, negative on a smaller entry, positive
    // on a greater one. With keys "a", "abc" and "c", moveTo("ab", true) may land on "a" and step
    // to "abc", or land on "abc" directly; either way the prefix test below gives true.
    int res = -1;
    check(udbShimCursorSeek(d_cur.get(), key.constData(), key.size(), &res));
    if (res == 0) return true;
    if (res < 0) {
        // On the smaller neighbour (or nowhere in an empty table): step to the first greater entry.
        int eof = 1;
        // This step comes before partial is looked at, so that a failed exact search also ends on
        // the first greater entry.
        check(udbShimCursorNext(d_cur.get(), &eof));
        if (eof || !partial) return false;
    } else if (!partial) {
        return false;
    }
    int yes = 0;
    check(udbShimCursorKeyHasPrefix(d_cur.get(), key.constData(), key.size(), &yes));
    return yes != 0;
}

bool BtreeCursor::moveNext(const QByteArray& prefix)
{
    // The cursor has already moved when the prefix test fails, so it then stands on the entry that
    // ended the walk.
    if (!moveNext()) return false;
    int yes = 0;
    check(udbShimCursorKeyHasPrefix(d_cur.get(), prefix.constData(), prefix.size(), &yes));
    return yes != 0;
}

bool BtreeCursor::nextInPrefix(const QByteArray& prefix, QByteArrayView& key, QByteArrayView& value)
{
    checkOpen();
    const void* kp = nullptr;
    const void* vp = nullptr;
    unsigned kn = 0, vn = 0;
    int yes = 0;
    check(udbShimCursorNextInPrefix(d_cur.get(), prefix.constData(), prefix.size(), &kp, &kn, &vp, &vn, &yes));
    if (!yes) {
        key = value = QByteArrayView("", qsizetype(0));
        return false;
    }
    // Key and value have separate buffers, so both views stay usable together even if both fields
    // had to be copied.
    key = view(false, kp, kn);
    value = view(true, vp, vn);
    return true;
}

int BtreeCursor::nextRun(const QByteArray& prefix, Entry* out, int cap)
{
    checkOpen();
    // Returns before any step, so the cursor keeps its place.
    if (cap < 1) return 0;
    UdbShimEntry run[128];
    // One call gives at most 128 entries: a cap of 500 asks for 128, a cap of 20 for 20.
    const int want = cap < 128 ? cap : 128;
    int n = 0;
    check(udbShimCursorNextRun(d_cur.get(), prefix.constData(), prefix.size(), run, want, &n));
    // A null pointer means a field to copy or an empty one, and view() handles both. Longer runs
    // skip view(), since one buffer per field could not hold several entries.
    if (n == 1 && (run[0].key == nullptr || run[0].value == nullptr)) {
        out[0].key = view(false, run[0].key, run[0].keyLen);
        out[0].value = view(true, run[0].value, run[0].valueLen);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        out[i].key = QByteArrayView(static_cast<const char*>(run[i].key), qsizetype(run[i].keyLen));
        out[i].value = QByteArrayView(static_cast<const char*>(run[i].value), qsizetype(run[i].valueLen));
    }
    return n;
}

bool BtreeCursor::isValid() const
{
    checkOpen();
    return udbShimCursorValid(d_cur.get()) != 0;
}

QByteArray BtreeCursor::readKey() const
{
    checkOpen();
    const void* p = nullptr;
    unsigned len = 0;
    check(udbShimCursorKeyRef(d_cur.get(), &p, &len));
    // This constructor copies the bytes, so the result stays valid after the cursor moves.
    if (p) return QByteArray(static_cast<const char*>(p), qsizetype(len));
    QByteArray key(qsizetype(len), Qt::Uninitialized); // on overflow pages
    if (len) check(udbShimCursorReadKey(d_cur.get(), key.data()));
    return key;
}

QByteArray BtreeCursor::readValue() const
{
    checkOpen();
    const void* p = nullptr;
    unsigned len = 0;
    check(udbShimCursorValueRef(d_cur.get(), &p, &len));
    if (p) return QByteArray(static_cast<const char*>(p), qsizetype(len));
    QByteArray value(qsizetype(len), Qt::Uninitialized); // on overflow pages
    if (len) check(udbShimCursorReadValue(d_cur.get(), value.data()));
    return value;
}

QByteArrayView BtreeCursor::fieldView(bool value) const
{
    checkOpen();
    const void* p = nullptr;
    unsigned n = 0;
    check(value ? udbShimCursorValueRef(d_cur.get(), &p, &n) : udbShimCursorKeyRef(d_cur.get(), &p, &n));
    return view(value, p, n);
}

QByteArrayView BtreeCursor::view(bool value, const void* p, unsigned n) const
{
    if (p) return QByteArrayView(static_cast<const char*>(p), qsizetype(n));
    // A null pointer with length 0 has nothing to copy; the literal gives the view a non-null
    // address.
    if (n == 0) return QByteArrayView("", qsizetype(0));
    QByteArray& buf = value ? d_valueBuf : d_keyBuf; // on overflow pages
    // Resizing may move the buffer, which ends an earlier view of the same field.
    buf.resize(qsizetype(n));
    check(value ? udbShimCursorReadValue(d_cur.get(), buf.data()) : udbShimCursorReadKey(d_cur.get(), buf.data()));
    return QByteArrayView(buf.constData(), buf.size());
}

QByteArrayView BtreeCursor::keyView() const
{
    return fieldView(false);
}

QByteArrayView BtreeCursor::valueView() const
{
    return fieldView(true);
}

void BtreeCursor::insert(const QByteArray& key, const QByteArray& value)
{
    checkOpen();
    if (key.isEmpty()) qDebug() << "BtreeCursor::insert funktioniert nicht richtig mit leeren Keys";
    if (d_store->getTransLevel() > 0 && !d_store->isReadOnly()) {
        // Inside a write transaction: a failed insert aborts all of it, so a savepoint of its own
        // would undo nothing that the abort does not, and costs a sub-journal copy of every page.
        const int rc = udbShimCursorInsert(d_cur.get(), key.constData(), key.size(), value.constData(), value.size());
        if (rc != UdbShimOk) {
            // The abort must precede check(), which throws.
            d_store->transAbort();
            check(rc);
        }
        return;
    }
    // Taken without an open transaction, or when the store is read-only. The rollback below must
    // also come before check() throws and unwinds the lock.
    BtreeStore::WriteLock lock(d_store);
    const int rc = udbShimCursorInsert(d_cur.get(), key.constData(), key.size(), value.constData(), value.size());
    if (rc != UdbShimOk) {
        lock.rollback();
        check(rc);
    }
}

void BtreeCursor::remove()
{
    checkOpen();
    // Held until the function returns or check() throws; unlike insert(), a failure here requests
    // no abort or rollback.
    BtreeStore::WriteLock lock(d_store);
    check(udbShimCursorDelete(d_cur.get()));
}
