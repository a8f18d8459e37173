/*
 * BtreeShim: a small C interface over SQLite's internal B-tree layer.
 *
 * The SQLite amalgamation is compiled inside BtreeShim.c with every SQLite symbol kept private to that
 * translation unit; this header is the only way in. A connection (UdbShimDb) owns one SQLite database
 * connection and the B-tree of its main database. Tables are index B-trees (BTREE_BLOBKEY) whose entries
 * are SQLite records: (k) for a key-only table, (k, v) for a normal table, both BLOBs, ordered by the key
 * column alone with the BINARY collation (memcmp over the shorter length, the shorter key first). Every
 * table is registered in sqlite_schema as a WITHOUT ROWID table named udb_<root>, so the file stays a
 * complete SQLite database. No SQL is ever executed.
 *
 * Functions return SQLite result codes (0 is success); udbShimErrStr gives the library's text for one.
 * Threading: one thread per connection, and cursors belong to the thread of their connection.
 * Cursors must not outlive their connection's use, but a cursor still open when its connection is closed
 * is detached and may only be closed afterwards.
 */
#ifndef UDB_BTREESHIM_H
#define UDB_BTREESHIM_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UdbShimDb UdbShimDb;
typedef struct UdbShimCursor UdbShimCursor;

enum {
    UdbShimOk = 0,
    UdbShimBusy = 5,
    UdbShimReadOnly = 8,
    UdbShimCorrupt = 11,
    UdbShimMisuse = 21,
    UdbShimNotADb = 26
};

/* Header fields that can be read and written (SQLite's meta value numbers). */
enum UdbShimMeta {
    UdbShimMetaSchemaVersion = 1, /* offset 40: the schema cookie */
    UdbShimMetaFileFormat = 2,    /* offset 44 */
    UdbShimMetaTextEncoding = 5,  /* offset 56 */
    UdbShimMetaUserVersion = 6,   /* offset 60 */
    UdbShimMetaApplicationId = 8  /* offset 68 */
};

typedef struct UdbShimHeader
{
    unsigned pageSize;
    unsigned pageCount; /* 0 for an empty file */
    unsigned schemaVersion;
    unsigned userVersion;
    unsigned applicationId;
} UdbShimHeader;

/* Called once per sqlite_schema row; type, name and sql are NUL-terminated (empty when absent).
 * Returning non-zero stops the walk. */
typedef int (*UdbShimSchemaFn)(void* ctx, const char* type, const char* name, unsigned rootPage, const char* sql);

/* Opens path (UTF-8): read-only, or read-write and created when missing. On failure *out is null. */
int udbShimOpen(const char* path, int readOnly, UdbShimDb** out);
/* The same with a name that may be a SQLite URI ("file:...?immutable=1"); mode is a combination of: */
enum { UdbShimOpenReadOnly = 1, UdbShimOpenUriName = 2 };
int udbShimOpenUri(const char* name, int mode, UdbShimDb** out);
/* Closes the connection; rolls back an open write transaction. Open cursors are detached. */
void udbShimClose(UdbShimDb* db);
/* SQLite's English text for a result code. */
const char* udbShimErrStr(int rc);
int udbShimIsReadOnly(UdbShimDb* db);
int udbShimSetCacheSize(UdbShimDb* db, int pages);

/* Starts the write transaction (upgrading a read transaction held for open cursors). */
int udbShimBegin(UdbShimDb* db);
int udbShimCommit(UdbShimDb* db);
/* Undoes every change since udbShimBegin. Open cursors stay open and re-seek on their next move. */
int udbShimRollback(UdbShimDb* db);
/* Savepoints inside the write transaction, numbered from 0 (the outermost). udbShimSavepointOpen makes
 * count savepoints exist (opening the missing ones at the current state). Release forgets savepoint index
 * and every later one, keeping their changes; rollback undoes every change since savepoint index was
 * opened and then releases it. Open cursors stay open and re-seek on their next move. An I/O error can
 * leave the write transaction unable to roll back to a savepoint: then only udbShimRollback helps. */
int udbShimSavepointOpen(UdbShimDb* db, int count);
int udbShimSavepointRelease(UdbShimDb* db, int index);
int udbShimSavepointRollback(UdbShimDb* db, int index);
int udbShimInWriteTrans(UdbShimDb* db);

/* Reads a header field; takes a short read transaction when none is open. */
int udbShimGetMeta(UdbShimDb* db, int which, unsigned* value);
/* Writes a header field; requires the write transaction. */
int udbShimSetMeta(UdbShimDb* db, int which, unsigned value);
int udbShimHeaderInfo(UdbShimDb* db, UdbShimHeader* out);

/* Creates an empty table, registers it in sqlite_schema and raises the schema cookie; requires the write
 * transaction. *root is never 0 on success. */
int udbShimCreateTable(UdbShimDb* db, int keyOnly, unsigned* root);
/* Removes every entry of a table; requires the write transaction. */
int udbShimClearTable(UdbShimDb* db, unsigned root);
/* Walks the rows of sqlite_schema in rowid order. */
int udbShimListSchema(UdbShimDb* db, UdbShimSchemaFn fn, void* ctx);

/* The CREATE TABLE statement with which a table of the given root page and kind is registered. */
int udbShimTableSql(unsigned root, int keyOnly, char* buf, int bufLen);

/* Opens a cursor on the table at root. keyOnly says how entries are written; writing allows changes. */
int udbShimCursorOpen(UdbShimDb* db, unsigned root, int keyOnly, int writing, UdbShimCursor** out);
void udbShimCursorClose(UdbShimCursor* cur);
/* *empty / *eof become 1 when there is no entry to stand on. */
int udbShimCursorFirst(UdbShimCursor* cur, int* empty);
int udbShimCursorLast(UdbShimCursor* cur, int* empty);
int udbShimCursorNext(UdbShimCursor* cur, int* eof);
int udbShimCursorPrev(UdbShimCursor* cur, int* eof);
/* Seeks key: *res 0 on the entry with that key, <0 on a smaller neighbour (or no entry), >0 on a larger one. */
int udbShimCursorSeek(UdbShimCursor* cur, const void* key, int len, int* res);
int udbShimCursorValid(UdbShimCursor* cur);
/* Whether the cursor's connection is still open (a detached cursor can only be closed). */
int udbShimCursorAttached(UdbShimCursor* cur);
/* Lengths of the current entry's key and value (both 0 when the cursor stands on no entry). */
int udbShimCursorSizes(UdbShimCursor* cur, unsigned* keyLen, unsigned* valueLen);
/* Copy the whole key or value of the current entry into dst, which holds the length from udbShimCursorSizes. */
int udbShimCursorReadKey(UdbShimCursor* cur, void* dst);
int udbShimCursorReadValue(UdbShimCursor* cur, void* dst);
/* Length of the current key / value and, when it lies whole on the cursor's page, a pointer to its bytes
 * (else *p is null and udbShimCursorReadKey / ReadValue copy it). The pointer is valid until the cursor moves
 * or the table changes. */
int udbShimCursorKeyRef(UdbShimCursor* cur, const void** p, unsigned* len);
int udbShimCursorValueRef(UdbShimCursor* cur, const void** p, unsigned* len);
/* *yes becomes 1 when the current key begins with prefix. */
int udbShimCursorKeyHasPrefix(UdbShimCursor* cur, const void* prefix, int len, int* yes);
/* Steps to the next entry and tests whether its key begins with prefix (*yes), reading the entry's
 * record header once. With *yes 1, gives the lengths of key and value and, for each field that lies
 * whole on the cursor's page, a pointer to its bytes (else null, read with udbShimCursorReadKey /
 * ReadValue); pointers are valid until the cursor moves or the table changes. Otherwise all are 0. */
int udbShimCursorNextInPrefix(UdbShimCursor* cur, const void* prefix, int len, const void** key, unsigned* keyLen,
                              const void** value, unsigned* valueLen, int* yes);
/* One entry of udbShimCursorNextRun: its key and value bytes (null for a field not whole on the page). */
typedef struct UdbShimEntry
{
    const void* key;
    const void* value;
    unsigned keyLen;
    unsigned valueLen;
} UdbShimEntry;
/* Steps forward like udbShimCursorNextInPrefix, over up to cap (>= 1) entries at once: out[0..*count)
 * are the entries stepped onto, in key order, and the cursor stands on the last one given. The first
 * step may cross to another page; the entries after the first are those that follow it on the same
 * page, whose keys begin with prefix and which lie whole on the page. *count 0: no entry after the
 * current one begins with prefix, and the cursor stands where udbShimCursorNextInPrefix leaves it.
 * An entry partly on overflow pages is given alone, as the first, with the pointer of such a field
 * null (read it with udbShimCursorReadKey / ReadValue). Pointers are valid until the cursor moves or
 * the table changes. On an error *count is 0 and the cursor stands on an entry it has given. */
int udbShimCursorNextRun(UdbShimCursor* cur, const void* prefix, int len, UdbShimEntry* out, int cap, int* count);
/* Inserts or replaces the entry with this key; afterwards the cursor stands on it. */
int udbShimCursorInsert(UdbShimCursor* cur, const void* key, int keyLen, const void* value, int valueLen);
/* Deletes the current entry; afterwards the cursor stands on no entry, and Next / Prev move to the
 * entries that followed / preceded the deleted one. */
int udbShimCursorDelete(UdbShimCursor* cur);

#ifdef UDB_SHIM_FAULTS
/* Test builds only (the shim compiled with UDB_SHIM_FAULTS, which no program links): a file-system
 * layer that makes a chosen write, sync or truncate fail, so that tests can prove what an I/O error in
 * the middle of a commit leaves behind. Not thread-safe; one fault plan for the whole process. */
enum { UdbShimFaultWrite = 1, UdbShimFaultSync = 2, UdbShimFaultTruncate = 4 };
enum { UdbShimIoErr = 10, UdbShimFull = 13 };
/* Makes the layer the default for connections opened from now on (once per process). */
int udbShimFaultInstall(void);
/* Counts the operations of the given kinds from now on; the failAt-th fails with rc (UdbShimIoErr gives
 * the matching extended code, UdbShimFull SQLITE_FULL), and with persist every later one too.
 * failAt 0 disarms. */
void udbShimFaultArm(int failAt, int kinds, int rc, int persist);
/* Operations counted and failed since the last udbShimFaultArm. */
int udbShimFaultCounted(void);
int udbShimFaultFired(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* UDB_BTREESHIM_H */
