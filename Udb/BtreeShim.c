/*
 * BtreeShim: SQLite's B-tree layer behind a small C interface (see BtreeShim.h).
 *
 * The amalgamation is compiled into this translation unit with SQLITE_API defined as static, so that
 * no SQLite symbol is visible outside it; the internal B-tree interface used here changes between
 * SQLite versions, hence the version check below.
 */
#define SQLITE_API static
#define SQLITE_EXTERN
#include "sqlite3.c"

#if SQLITE_VERSION_NUMBER != 3053002
#error "BtreeShim is written against the B-tree layer of SQLite 3.53.2"
#endif

#include "BtreeShim.h"

struct UdbShimCursor
{
    UdbShimDb* owner; /* not owned; null once the connection was closed */
    UdbShimCursor* next;
    UdbShimCursor* prev;
    UnpackedRecord probe; /* one-field key for seeks, points at probeMem */
    Mem probeMem;
    int keyOnly;
    int writing;
    int removed; /* the current entry was deleted; no entry until the next move */
    int pending; /* an insert rebalanced the tree: the cursor belongs on pendKey, sought when next used */
    u8* pendKey;
    int pendLen, pendCap;
    int parsed;
    u32 keyOff, keyLen, valOff, valLen;
    BtCursor* bt; /* lives in the same allocation, after this struct */
};

struct UdbShimDb
{
    sqlite3* db;
    Btree* bt;
    KeyInfo* keyInfo;        /* shared by all cursors: one BLOB key column, BINARY collation */
    int autoRead;            /* a read transaction was started for open cursors */
    int nCursor;             /* open cursors */
    UdbShimCursor* cursors;  /* open cursors */
    UdbShimCursor* freeList; /* closed cursors kept for reuse */
    u8* buf;                 /* record buffer for inserts */
    sqlite3_int64 bufCap;
};

static const char udbEmptyKey[1] = {0};

static int shimReserve(UdbShimDb* d, sqlite3_int64 n)
{
    if (n <= d->bufCap) return SQLITE_OK;
    sqlite3_int64 cap = d->bufCap ? d->bufCap : 256;
    while (cap < n)
        cap *= 2;
    u8* p = (u8*)sqlite3_realloc64(d->buf, (sqlite3_uint64)cap);
    if (p == 0) return SQLITE_NOMEM;
    d->buf = p;
    d->bufCap = cap;
    return SQLITE_OK;
}

/* A B-tree cursor needs a transaction; when the caller has none, hold a read transaction while cursors
 * are open. */
static int shimEnsureRead(UdbShimDb* d)
{
    if (sqlite3BtreeTxnState(d->bt) != SQLITE_TXN_NONE) return SQLITE_OK;
    int rc = sqlite3BtreeBeginTrans(d->bt, 0, 0);
    if (rc == SQLITE_OK) d->autoRead = 1;
    return rc;
}

static void shimReleaseRead(UdbShimDb* d)
{
    if (d->autoRead && d->nCursor == 0 && sqlite3BtreeTxnState(d->bt) == SQLITE_TXN_READ) {
        sqlite3BtreeCommit(d->bt);
        d->autoRead = 0;
    }
}

/* After the write transaction ended, cursors that are still open keep a read transaction. */
static void shimAfterTransaction(UdbShimDb* d)
{
    d->autoRead = 0;
    if (d->nCursor > 0 && sqlite3BtreeBeginTrans(d->bt, 0, 0) == SQLITE_OK) d->autoRead = 1;
}

int udbShimOpen(const char* path, int readOnly, UdbShimDb** out)
{
    return udbShimOpenUri(path, readOnly ? UdbShimOpenReadOnly : 0, out);
}

int udbShimOpenUri(const char* name, int mode, UdbShimDb** out)
{
    *out = 0;
    sqlite3* db = 0;
    int flags = (mode & UdbShimOpenReadOnly) ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (mode & UdbShimOpenUriName) flags |= SQLITE_OPEN_URI;
    int rc = sqlite3_open_v2(name, &db, flags, 0);
    if (rc != SQLITE_OK) {
        if (db) sqlite3_close(db);
        return rc;
    }
    UdbShimDb* d = (UdbShimDb*)sqlite3_malloc(sizeof(UdbShimDb));
    KeyInfo* ki = sqlite3KeyInfoAlloc(db, 1, 1);
    if (d == 0 || ki == 0) {
        sqlite3_free(d);
        if (ki) sqlite3KeyInfoUnref(ki);
        sqlite3_close(db);
        return SQLITE_NOMEM;
    }
    memset(d, 0, sizeof(*d));
    ki->aColl[0] = db->pDfltColl; /* BINARY */
    d->db = db;
    d->bt = db->aDb[0].pBt;
    d->keyInfo = ki;
    *out = d;
    return SQLITE_OK;
}

void udbShimClose(UdbShimDb* d)
{
    if (d == 0) return;
    for (UdbShimCursor* c = d->cursors; c; c = c->next) {
        sqlite3BtreeCloseCursor(c->bt);
        c->owner = 0;
    }
    d->cursors = 0;
    d->nCursor = 0;
    if (sqlite3BtreeTxnState(d->bt) != SQLITE_TXN_NONE) sqlite3BtreeRollback(d->bt, SQLITE_OK, 0);
    UdbShimCursor* c = d->freeList;
    while (c) {
        UdbShimCursor* n = c->next;
        sqlite3_free(c->pendKey);
        sqlite3_free(c);
        c = n;
    }
    sqlite3KeyInfoUnref(d->keyInfo);
    sqlite3_free(d->buf);
    sqlite3_close(d->db);
    sqlite3_free(d);
}

const char* udbShimErrStr(int rc)
{
    return sqlite3_errstr(rc);
}

int udbShimIsReadOnly(UdbShimDb* d)
{
    return sqlite3BtreeIsReadonly(d->bt);
}

int udbShimSetCacheSize(UdbShimDb* d, int pages)
{
    return sqlite3BtreeSetCacheSize(d->bt, pages);
}

int udbShimBegin(UdbShimDb* d)
{
    int rc = sqlite3BtreeBeginTrans(d->bt, 1, 0);
    if (rc == SQLITE_OK) d->autoRead = 0;
    return rc;
}

/* Whether a commit whose second phase failed is in the file all the same. With the rollback journal the
 * commit point is the journal's deletion: an error after it (the database file failing to shrink to its
 * new size) leaves the commit in place and only spare pages at the end of the file. */
static int shimCommittedDespite(UdbShimDb* d)
{
    Pager* pager = sqlite3BtreePager(d->bt);
    if (pager->journalMode != PAGER_JOURNALMODE_DELETE || pager->zJournal == 0 || pager->tempFile) return 0;
    int exists = 1;
    if (sqlite3OsAccess(pager->pVfs, pager->zJournal, SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK) return 0;
    return !exists;
}

int udbShimCommit(UdbShimDb* d)
{
    int rc = sqlite3BtreeCommitPhaseOne(d->bt, 0);
    if (rc == SQLITE_OK) {
        rc = sqlite3BtreeCommitPhaseTwo(d->bt, 0);
        if (rc != SQLITE_OK && shimCommittedDespite(d)) rc = sqlite3BtreeCommitPhaseTwo(d->bt, 1);
    }
    if (rc == SQLITE_OK) shimAfterTransaction(d);
    return rc;
}

int udbShimRollback(UdbShimDb* d)
{
    int rc = sqlite3BtreeRollback(d->bt, SQLITE_OK, 0);
    shimAfterTransaction(d);
    return rc;
}

int udbShimSavepointOpen(UdbShimDb* d, int count)
{
    if (sqlite3BtreeTxnState(d->bt) != SQLITE_TXN_WRITE || count < 1) return SQLITE_MISUSE;
    return sqlite3BtreeBeginStmt(d->bt, count);
}

int udbShimSavepointRelease(UdbShimDb* d, int index)
{
    if (sqlite3BtreeTxnState(d->bt) != SQLITE_TXN_WRITE || index < 0) return SQLITE_MISUSE;
    return sqlite3BtreeSavepoint(d->bt, SAVEPOINT_RELEASE, index);
}

int udbShimSavepointRollback(UdbShimDb* d, int index)
{
    if (sqlite3BtreeTxnState(d->bt) != SQLITE_TXN_WRITE || index < 0) return SQLITE_MISUSE;
    int rc = sqlite3BtreeSavepoint(d->bt, SAVEPOINT_ROLLBACK, index);
    if (rc == SQLITE_OK) rc = sqlite3BtreeSavepoint(d->bt, SAVEPOINT_RELEASE, index);
    return rc;
}

int udbShimInWriteTrans(UdbShimDb* d)
{
    return sqlite3BtreeTxnState(d->bt) == SQLITE_TXN_WRITE;
}

int udbShimHeaderInfo(UdbShimDb* d, UdbShimHeader* out)
{
    const int own = sqlite3BtreeTxnState(d->bt) == SQLITE_TXN_NONE;
    if (own) {
        int rc = sqlite3BtreeBeginTrans(d->bt, 0, 0);
        if (rc != SQLITE_OK) return rc;
    }
    u32 v = 0;
    out->pageSize = (unsigned)sqlite3BtreeGetPageSize(d->bt);
    out->pageCount = (unsigned)sqlite3BtreeLastPage(d->bt);
    sqlite3BtreeGetMeta(d->bt, BTREE_SCHEMA_VERSION, &v);
    out->schemaVersion = v;
    sqlite3BtreeGetMeta(d->bt, BTREE_USER_VERSION, &v);
    out->userVersion = v;
    sqlite3BtreeGetMeta(d->bt, BTREE_APPLICATION_ID, &v);
    out->applicationId = v;
    if (own) sqlite3BtreeCommit(d->bt);
    return SQLITE_OK;
}

int udbShimGetMeta(UdbShimDb* d, int which, unsigned* value)
{
    const int own = sqlite3BtreeTxnState(d->bt) == SQLITE_TXN_NONE;
    if (own) {
        int rc = sqlite3BtreeBeginTrans(d->bt, 0, 0);
        if (rc != SQLITE_OK) return rc;
    }
    u32 v = 0;
    sqlite3BtreeGetMeta(d->bt, which, &v);
    *value = v;
    if (own) sqlite3BtreeCommit(d->bt);
    return SQLITE_OK;
}

int udbShimSetMeta(UdbShimDb* d, int which, unsigned value)
{
    if (sqlite3BtreeTxnState(d->bt) != SQLITE_TXN_WRITE)
        return sqlite3BtreeIsReadonly(d->bt) ? SQLITE_READONLY : SQLITE_MISUSE;
    return sqlite3BtreeUpdateMeta(d->bt, which, value);
}

int udbShimTableSql(unsigned root, int keyOnly, char* buf, int bufLen)
{
    sqlite3_snprintf(bufLen, buf,
                     keyOnly ? "CREATE TABLE udb_%u(k BLOB PRIMARY KEY) WITHOUT ROWID"
                             : "CREATE TABLE udb_%u(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID",
                     root);
    return SQLITE_OK;
}

/* Serial type and byte size of a record integer, smallest form. */
static int shimIntSerial(sqlite3_int64 v, int* size)
{
    if (v >= -128 && v <= 127) {
        *size = 1;
        return 1;
    }
    if (v >= -32768 && v <= 32767) {
        *size = 2;
        return 2;
    }
    if (v >= -8388608 && v <= 8388607) {
        *size = 3;
        return 3;
    }
    if (v >= -2147483647LL - 1 && v <= 2147483647LL) {
        *size = 4;
        return 4;
    }
    if (v >= -140737488355328LL && v <= 140737488355327LL) {
        *size = 6;
        return 5;
    }
    *size = 8;
    return 6;
}

/* Adds the row (type, name, tbl_name, rootpage, sql) for a new table to sqlite_schema. */
static int shimRegisterTable(UdbShimDb* d, unsigned root, int keyOnly)
{
    char name[32];
    char sql[96];
    sqlite3_snprintf(sizeof(name), name, "udb_%u", root);
    udbShimTableSql(root, keyOnly, sql, sizeof(sql));
    const char* type = "table";
    const int nType = (int)strlen(type), nName = (int)strlen(name), nSql = (int)strlen(sql);
    int nInt = 0;
    const int tInt = shimIntSerial(root, &nInt);
    const u32 st[5] = {(u32)nType * 2 + 13, (u32)nName * 2 + 13, (u32)nName * 2 + 13, (u32)tInt, (u32)nSql * 2 + 13};
    int nHdr = 1;
    for (int i = 0; i < 5; i++)
        nHdr += sqlite3VarintLen(st[i]);
    const int nRec = nHdr + nType + 2 * nName + nInt + nSql;
    int rc = shimReserve(d, nRec);
    if (rc) return rc;
    u8* p = d->buf;
    p += sqlite3PutVarint(p, (u64)nHdr);
    for (int i = 0; i < 5; i++)
        p += sqlite3PutVarint(p, st[i]);
    memcpy(p, type, nType);
    p += nType;
    memcpy(p, name, nName);
    p += nName;
    memcpy(p, name, nName);
    p += nName;
    for (int i = nInt - 1; i >= 0; i--)
        *p++ = (u8)((sqlite3_int64)root >> (8 * i));
    memcpy(p, sql, nSql);

    BtCursor* cur = (BtCursor*)sqlite3_malloc(sqlite3BtreeCursorSize());
    if (cur == 0) return SQLITE_NOMEM;
    sqlite3BtreeCursorZero(cur);
    rc = sqlite3BtreeCursor(d->bt, 1, BTREE_WRCSR, 0, cur);
    if (rc == SQLITE_OK) {
        int empty = 0;
        rc = sqlite3BtreeLast(cur, &empty);
        if (rc == SQLITE_OK) {
            const i64 rowid = empty ? 1 : sqlite3BtreeIntegerKey(cur) + 1;
            int res = 0;
            rc = sqlite3BtreeTableMoveto(cur, rowid, 0, &res);
            if (rc == SQLITE_OK) {
                BtreePayload x;
                memset(&x, 0, sizeof(x));
                x.nKey = rowid;
                x.pData = d->buf;
                x.nData = nRec;
                rc = sqlite3BtreeInsert(cur, &x, 0, res);
            }
        }
        sqlite3BtreeCloseCursor(cur);
    }
    sqlite3_free(cur);
    if (rc) return rc;

    /* The schema cookie tells other connections to reread sqlite_schema; format and encoding are set as
     * the first CREATE TABLE of a new database sets them. */
    u32 v = 0;
    sqlite3BtreeGetMeta(d->bt, BTREE_FILE_FORMAT, &v);
    if (v == 0) {
        rc = sqlite3BtreeUpdateMeta(d->bt, BTREE_FILE_FORMAT, SQLITE_MAX_FILE_FORMAT);
        if (rc == SQLITE_OK) rc = sqlite3BtreeUpdateMeta(d->bt, BTREE_TEXT_ENCODING, SQLITE_UTF8);
        if (rc) return rc;
    }
    sqlite3BtreeGetMeta(d->bt, BTREE_SCHEMA_VERSION, &v);
    return sqlite3BtreeUpdateMeta(d->bt, BTREE_SCHEMA_VERSION, v + 1);
}

int udbShimCreateTable(UdbShimDb* d, int keyOnly, unsigned* root)
{
    *root = 0;
    if (sqlite3BtreeTxnState(d->bt) != SQLITE_TXN_WRITE)
        return sqlite3BtreeIsReadonly(d->bt) ? SQLITE_READONLY : SQLITE_MISUSE;
    Pgno pgno = 0;
    int rc = sqlite3BtreeCreateTable(d->bt, &pgno, BTREE_BLOBKEY);
    if (rc) return rc;
    rc = shimRegisterTable(d, pgno, keyOnly);
    if (rc) {
        int moved = 0; /* do not leave a table that sqlite_schema does not know */
        sqlite3BtreeDropTable(d->bt, (int)pgno, &moved);
        return rc;
    }
    *root = pgno;
    return SQLITE_OK;
}

int udbShimClearTable(UdbShimDb* d, unsigned root)
{
    if (sqlite3BtreeTxnState(d->bt) != SQLITE_TXN_WRITE)
        return sqlite3BtreeIsReadonly(d->bt) ? SQLITE_READONLY : SQLITE_MISUSE;
    if (root < 2) return SQLITE_MISUSE;
    return sqlite3BtreeClearTable(d->bt, (int)root, 0);
}

/* Reads a record varint from p without passing end. Returns its length, 0 when it does not end
 * inside the buffer. */
static int shimGetVarint(const u8* p, const u8* end, u64* v)
{
    u64 x = 0;
    for (int i = 0; i < 9; i++) {
        if (p + i >= end) return 0;
        if (i == 8) {
            *v = (x << 8) | p[i];
            return 9;
        }
        x = (x << 7) | (p[i] & 0x7f);
        if ((p[i] & 0x80) == 0) {
            *v = x;
            return i + 1;
        }
    }
    return 0;
}

/* Byte length of a record field of serial type st; types 10 and 11 are reserved (damage). */
static int shimSerialLen(u64 st, u64* len)
{
    static const u8 fixed[10] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    if (st >= 12) {
        *len = (st - 12) / 2;
        return 1;
    }
    if (st >= 10) return 0;
    *len = fixed[st];
    return 1;
}

/* A record integer of serial type 1 to 6 (8 and 9 are the constants 0 and 1), big-endian two's
 * complement. Read through an unsigned accumulator and sign-extended, as SQLite reads it. */
static sqlite3_int64 shimReadInt(const u8* p, u64 type)
{
    static const u8 width[7] = {0, 1, 2, 3, 4, 6, 8};
    if (type == 9) return 1;
    if (type < 1 || type > 6) return 0;
    const int n = width[type];
    u64 u = 0;
    for (int i = 0; i < n; i++)
        u = (u << 8) | p[i];
    if (n < 8 && (p[0] & 0x80)) u |= ~(u64)0 << (8 * n);
    sqlite3_int64 v;
    memcpy(&v, &u, sizeof(v));
    return v;
}

/* Bytes the file holds: no payload of it can be larger; a larger claim is damage. */
static u64 shimFileBytes(Btree* bt)
{
    return (u64)sqlite3BtreeLastPage(bt) * (u64)sqlite3BtreeGetPageSize(bt);
}

int udbShimListSchema(UdbShimDb* d, UdbShimSchemaFn fn, void* ctx)
{
    const int own = sqlite3BtreeTxnState(d->bt) == SQLITE_TXN_NONE;
    int rc = SQLITE_OK;
    if (own) {
        rc = sqlite3BtreeBeginTrans(d->bt, 0, 0);
        if (rc) return rc;
    }
    BtCursor* cur = (BtCursor*)sqlite3_malloc(sqlite3BtreeCursorSize());
    u8* rec = 0;
    char* text = 0;
    if (cur == 0) {
        rc = SQLITE_NOMEM;
        goto done;
    }
    sqlite3BtreeCursorZero(cur);
    rc = sqlite3BtreeCursor(d->bt, 1, 0, 0, cur);
    if (rc) {
        sqlite3_free(cur);
        cur = 0;
        goto done;
    }
    int eof = 0;
    rc = sqlite3BtreeFirst(cur, &eof);
    const u64 fileBytes = shimFileBytes(d->bt);
    while (rc == SQLITE_OK && !eof) {
        const u32 n = sqlite3BtreePayloadSize(cur);
        if (n == 0 || n > fileBytes) {
            rc = SQLITE_CORRUPT;
            break;
        }
        u8* r = (u8*)sqlite3_realloc64(rec, (sqlite3_uint64)n);
        char* t = (char*)sqlite3_realloc64(text, (sqlite3_uint64)n + 8);
        if (r) rec = r;
        if (t) text = t;
        if (r == 0 || t == 0) {
            rc = SQLITE_NOMEM;
            break;
        }
        rc = sqlite3BtreePayload(cur, 0, n, rec);
        if (rc) break;
        /* Columns: type, name, tbl_name, rootpage, sql. Every read stays inside the n bytes of the
         * record; a header or field that reaches past them is damage. */
        const u8* end = rec + n;
        u64 hdr = 0;
        u32 pos = (u32)shimGetVarint(rec, end, &hdr);
        if (pos == 0 || hdr > n || hdr < pos) {
            rc = SQLITE_CORRUPT;
            break;
        }
        const u8* hdrEnd = rec + hdr;
        u64 off = hdr;
        const char* cols[5] = {"", "", "", "", ""};
        char* tp = text; /* the texts together are at most n bytes plus one NUL each */
        unsigned rootPage = 0;
        for (int i = 0; i < 5 && pos < hdr; i++) {
            u64 st = 0, len = 0;
            const int k = shimGetVarint(rec + pos, hdrEnd, &st);
            if (k == 0 || !shimSerialLen(st, &len) || len > n - off) {
                rc = SQLITE_CORRUPT;
                break;
            }
            pos += (u32)k;
            if (i == 3) {
                const sqlite3_int64 v = shimReadInt(rec + off, st);
                rootPage = (v > 0 && v <= 0xffffffffLL) ? (unsigned)v : 0;
            } else if (st >= 13 && (st & 1)) {
                memcpy(tp, rec + off, (size_t)len);
                tp[len] = 0;
                cols[i] = tp;
                tp += len + 1;
            }
            off += len;
        }
        if (rc) break;
        if (fn(ctx, cols[0], cols[1], rootPage, cols[4])) break;
        rc = sqlite3BtreeNext(cur, 0);
        if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
            break;
        }
    }
done:
    if (cur) {
        sqlite3BtreeCloseCursor(cur);
        sqlite3_free(cur);
    }
    sqlite3_free(rec);
    sqlite3_free(text);
    if (own) sqlite3BtreeCommit(d->bt);
    return rc;
}

int udbShimCursorOpen(UdbShimDb* d, unsigned root, int keyOnly, int writing, UdbShimCursor** out)
{
    *out = 0;
    if (writing && sqlite3BtreeIsReadonly(d->bt)) return SQLITE_READONLY;
    int rc = shimEnsureRead(d);
    if (rc) return rc;
    UdbShimCursor* c = d->freeList;
    if (c) {
        d->freeList = c->next;
    } else {
        const int head = (int)((sizeof(UdbShimCursor) + 15) & ~(size_t)15);
        c = (UdbShimCursor*)sqlite3_malloc(head + sqlite3BtreeCursorSize());
        if (c == 0) {
            shimReleaseRead(d);
            return SQLITE_NOMEM;
        }
        memset(c, 0, sizeof(*c));
        c->bt = (BtCursor*)((u8*)c + head);
    }
    BtCursor* bt = c->bt;
    sqlite3BtreeCursorZero(bt);
    rc = sqlite3BtreeCursor(d->bt, (Pgno)root, writing ? BTREE_WRCSR : 0, d->keyInfo, bt);
    if (rc) {
        c->next = d->freeList;
        d->freeList = c;
        shimReleaseRead(d);
        return rc;
    }
    memset(&c->probe, 0, sizeof(c->probe));
    memset(&c->probeMem, 0, sizeof(c->probeMem));
    c->probeMem.flags = MEM_Blob;
    c->probeMem.enc = SQLITE_UTF8;
    c->probeMem.db = d->db;
    c->probe.pKeyInfo = d->keyInfo;
    c->probe.aMem = &c->probeMem;
    c->probe.nField = 1;
    c->owner = d;
    c->keyOnly = keyOnly;
    c->writing = writing;
    c->removed = 0;
    c->pending = 0;
    c->parsed = 0;
    c->prev = 0;
    c->next = d->cursors;
    if (d->cursors) d->cursors->prev = c;
    d->cursors = c;
    d->nCursor++;
    *out = c;
    return SQLITE_OK;
}

void udbShimCursorClose(UdbShimCursor* c)
{
    if (c == 0) return;
    UdbShimDb* d = c->owner;
    if (d == 0) {
        sqlite3_free(c->pendKey);
        sqlite3_free(c); /* detached when its connection closed */
        return;
    }
    sqlite3BtreeCloseCursor(c->bt);
    if (c->prev)
        c->prev->next = c->next;
    else
        d->cursors = c->next;
    if (c->next) c->next->prev = c->prev;
    d->nCursor--;
    c->owner = 0;
    c->next = d->freeList;
    d->freeList = c;
    shimReleaseRead(d);
}

static int shimSeek(UdbShimCursor* c, const void* key, int len, int* res);

/* An absolute move: forget the current position. */
static void shimMoved(UdbShimCursor* c)
{
    c->parsed = 0;
    c->removed = 0;
    c->pending = 0;
}

/* Puts the cursor back on the entry it inserted last, when a rebalance moved it away. */
static int shimSettle(UdbShimCursor* c)
{
    if (!c->pending) return SQLITE_OK;
    c->pending = 0;
    c->parsed = 0;
    int res = 0;
    return shimSeek(c, c->pendKey, c->pendLen, &res);
}

int udbShimCursorFirst(UdbShimCursor* c, int* empty)
{
    if (c->owner == 0) return SQLITE_MISUSE;
    shimMoved(c);
    return sqlite3BtreeFirst(c->bt, empty);
}

int udbShimCursorLast(UdbShimCursor* c, int* empty)
{
    if (c->owner == 0) return SQLITE_MISUSE;
    shimMoved(c);
    return sqlite3BtreeLast(c->bt, empty);
}

int udbShimCursorNext(UdbShimCursor* c, int* eof)
{
    *eof = 1;
    if (c->owner == 0) return SQLITE_MISUSE;
    int rc = shimSettle(c);
    if (rc) return rc;
    c->parsed = 0;
    c->removed = 0;
    rc = sqlite3BtreeNext(c->bt, 0);
    *eof = rc == SQLITE_DONE;
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int udbShimCursorPrev(UdbShimCursor* c, int* eof)
{
    *eof = 1;
    if (c->owner == 0) return SQLITE_MISUSE;
    int rc = shimSettle(c);
    if (rc) return rc;
    c->parsed = 0;
    c->removed = 0;
    rc = sqlite3BtreePrevious(c->bt, 0);
    *eof = rc == SQLITE_DONE;
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

static int shimSeek(UdbShimCursor* c, const void* key, int len, int* res)
{
    c->probeMem.z = (char*)(len > 0 ? key : udbEmptyKey);
    c->probeMem.n = len;
    c->probe.default_rc = 0;
    c->probe.eqSeen = 0;
    c->probe.errCode = 0;
    return sqlite3BtreeIndexMoveto(c->bt, &c->probe, res);
}

int udbShimCursorSeek(UdbShimCursor* c, const void* key, int len, int* res)
{
    *res = -1;
    if (c->owner == 0) return SQLITE_MISUSE;
    shimMoved(c);
    return shimSeek(c, key, len, res);
}

/* Brings a cursor that another cursor's change (or a rollback) moved back onto its entry. Returns
 * whether it stands on an entry. */
static int shimOnEntry(UdbShimCursor* c, int* rc)
{
    *rc = SQLITE_OK;
    if (c->owner == 0) {
        *rc = SQLITE_MISUSE;
        return 0;
    }
    if (c->removed) return 0;
    if (c->pending) {
        *rc = shimSettle(c);
        if (*rc) return 0;
    }
    if (sqlite3BtreeCursorHasMoved(c->bt)) {
        int different = 0;
        *rc = sqlite3BtreeCursorRestore(c->bt, &different);
        c->parsed = 0;
        if (*rc) return 0;
    }
    return !sqlite3BtreeEof(c->bt);
}

int udbShimCursorAttached(UdbShimCursor* c)
{
    return c != 0 && c->owner != 0;
}

int udbShimCursorValid(UdbShimCursor* c)
{
    int rc;
    return shimOnEntry(c, &rc);
}

/* Offsets and lengths of the two fields of an entry's record. */
typedef struct ShimFields
{
    u32 keyOff, keyLen, valOff, valLen;
} ShimFields;

/* Decodes the record header at p, where amt bytes of a record of total bytes lie (the rest is on
 * overflow pages): offsets and lengths of key and value. Reads only inside the amt bytes. */
static int shimDecodeFields(const u8* p, u32 amt, u32 total, ShimFields* f)
{
    if (amt == 0 || total == 0 || p == 0) return SQLITE_CORRUPT;
    const u32 avail = amt < total ? amt : total;
    if (p[0] == 3 && avail >= 3 && p[1] >= 12 && p[1] < 0x80 && p[2] >= 12 && p[2] < 0x80) {
        /* The common record: key and value of fewer than 58 bytes each, the header's three bytes
         * on the page. The same checks as below, in short. */
        const u32 keyLen = (u32)(p[1] - 12) / 2, valLen = (u32)(p[2] - 12) / 2;
        if (3 + keyLen + valLen > total) return SQLITE_CORRUPT;
        f->keyOff = 3;
        f->keyLen = keyLen;
        f->valOff = 3 + keyLen;
        f->valLen = valLen;
        return SQLITE_OK;
    }
    const u8* end = p + avail;
    u64 hdr = 0;
    u32 pos = (u32)shimGetVarint(p, end, &hdr);
    if (pos == 0 || hdr > (u64)(end - p) || hdr < pos) return SQLITE_CORRUPT;
    u64 t[2] = {0, 0}, len[2] = {0, 0};
    for (int i = 0; i < 2 && pos < hdr; i++) {
        const int k = shimGetVarint(p + pos, p + hdr, &t[i]);
        if (k == 0 || !shimSerialLen(t[i], &len[i])) return SQLITE_CORRUPT;
        pos += (u32)k;
    }
    if (len[0] > total || len[1] > total || hdr + len[0] + len[1] > total) return SQLITE_CORRUPT;
    f->keyOff = (u32)hdr;
    f->keyLen = (u32)len[0];
    f->valOff = (u32)(hdr + len[0]);
    f->valLen = (u32)len[1];
    return SQLITE_OK;
}

/* Decodes the record header at p (amt bytes of the cell on its page, total the payload size) into
 * the cursor: offsets and lengths of key and value. */
static int shimDecodeHeader(UdbShimCursor* c, const u8* p, u32 amt, u32 total)
{
    c->keyOff = c->keyLen = c->valOff = c->valLen = 0;
    if (total > shimFileBytes(c->owner->bt)) return SQLITE_CORRUPT;
    ShimFields f;
    const int rc = shimDecodeFields(p, amt, total, &f);
    if (rc) return rc;
    c->keyOff = f.keyOff;
    c->keyLen = f.keyLen;
    c->valOff = f.valOff;
    c->valLen = f.valLen;
    c->parsed = 1;
    return SQLITE_OK;
}

/* Decodes the record header of the current entry: offsets and lengths of key and value. */
static int shimParse(UdbShimCursor* c)
{
    int rc;
    if (!shimOnEntry(c, &rc)) {
        c->keyOff = c->keyLen = c->valOff = c->valLen = 0;
        return rc;
    }
    if (c->parsed) return SQLITE_OK;
    u32 amt = 0;
    const u32 total = sqlite3BtreePayloadSize(c->bt); /* computes the cell info that the fetch reads */
    const u8* p = (const u8*)sqlite3BtreePayloadFetch(c->bt, &amt);
    return shimDecodeHeader(c, p, amt, total);
}

int udbShimCursorSizes(UdbShimCursor* c, unsigned* keyLen, unsigned* valueLen)
{
    int rc = shimParse(c);
    *keyLen = c->keyLen;
    *valueLen = c->valLen;
    if (rc) *keyLen = *valueLen = 0;
    return rc;
}

static int shimRead(UdbShimCursor* c, u32 off, u32 len, void* dst)
{
    if (len == 0) return SQLITE_OK;
    u32 amt = 0;
    sqlite3BtreePayloadSize(c->bt);
    const u8* p = (const u8*)sqlite3BtreePayloadFetch(c->bt, &amt);
    if ((sqlite3_int64)off + len <= amt) {
        memcpy(dst, p + off, len);
        return SQLITE_OK;
    }
    return sqlite3BtreePayload(c->bt, off, len, dst); /* follows overflow pages */
}

/* Points *p at a field of the current entry when it lies whole on the cursor's page, else sets it null. */
static int shimRef(UdbShimCursor* c, int value, const void** p, unsigned* len)
{
    *p = 0;
    *len = 0;
    int rc = shimParse(c);
    if (rc) return rc;
    const u32 off = value ? c->valOff : c->keyOff;
    *len = value ? c->valLen : c->keyLen;
    if (*len == 0) return SQLITE_OK;
    u32 amt = 0;
    const u8* local = (const u8*)sqlite3BtreePayloadFetch(c->bt, &amt); /* cell info is current after the parse */
    if ((sqlite3_int64)off + *len <= amt) *p = local + off;
    return SQLITE_OK;
}

int udbShimCursorKeyRef(UdbShimCursor* c, const void** p, unsigned* len)
{
    return shimRef(c, 0, p, len);
}

int udbShimCursorValueRef(UdbShimCursor* c, const void** p, unsigned* len)
{
    return shimRef(c, 1, p, len);
}

int udbShimCursorReadKey(UdbShimCursor* c, void* dst)
{
    int rc = shimParse(c);
    if (rc) return rc;
    return shimRead(c, c->keyOff, c->keyLen, dst);
}

int udbShimCursorReadValue(UdbShimCursor* c, void* dst)
{
    int rc = shimParse(c);
    if (rc) return rc;
    return shimRead(c, c->valOff, c->valLen, dst);
}

int udbShimCursorKeyHasPrefix(UdbShimCursor* c, const void* prefix, int len, int* yes)
{
    *yes = 0;
    int rc = shimParse(c);
    if (rc || !shimOnEntry(c, &rc)) return rc;
    if (c->keyLen < (u32)len) return SQLITE_OK;
    if (len <= 0) {
        *yes = 1;
        return SQLITE_OK;
    }
    u32 amt = 0;
    sqlite3BtreePayloadSize(c->bt);
    const u8* p = (const u8*)sqlite3BtreePayloadFetch(c->bt, &amt);
    if ((sqlite3_int64)c->keyOff + len <= amt) {
        *yes = memcmp(p + c->keyOff, prefix, (size_t)len) == 0;
        return SQLITE_OK;
    }
    u8* tmp = (u8*)sqlite3_malloc(len);
    if (tmp == 0) return SQLITE_NOMEM;
    rc = sqlite3BtreePayload(c->bt, c->keyOff, (u32)len, tmp);
    if (rc == SQLITE_OK) *yes = memcmp(tmp, prefix, (size_t)len) == 0;
    sqlite3_free(tmp);
    return rc;
}

int udbShimCursorNextInPrefix(UdbShimCursor* c, const void* prefix, int len, const void** key, unsigned* keyLen,
                              const void** value, unsigned* valueLen, int* yes)
{
    *key = *value = 0;
    *keyLen = *valueLen = 0;
    *yes = 0;
    int eof = 1;
    int rc = udbShimCursorNext(c, &eof);
    if (rc || eof) return rc;
    /* One fetch of the cell for the header, the prefix test and both fields. */
    u32 amt = 0;
    const u32 total = sqlite3BtreePayloadSize(c->bt);
    const u8* p = (const u8*)sqlite3BtreePayloadFetch(c->bt, &amt);
    rc = shimDecodeHeader(c, p, amt, total);
    if (rc) return rc;
    if (len > 0) {
        if (c->keyLen < (u32)len) return SQLITE_OK;
        if ((sqlite3_int64)c->keyOff + len <= amt) {
            if (memcmp(p + c->keyOff, prefix, (size_t)len) != 0) return SQLITE_OK;
        } else {
            int has = 0;
            rc = udbShimCursorKeyHasPrefix(c, prefix, len, &has); /* the prefix reaches overflow pages */
            if (rc || !has) return rc;
        }
    }
    *yes = 1;
    *keyLen = c->keyLen;
    *valueLen = c->valLen;
    if ((sqlite3_int64)c->keyOff + c->keyLen <= amt) *key = p + c->keyOff;
    if ((sqlite3_int64)c->valOff + c->valLen <= amt) *value = p + c->valOff;
    return SQLITE_OK;
}

/* The payload size at the start of a leaf cell of an index tree, read as SQLite reads it: up to
 * nine bytes of seven bits each, kept to 32 bits. p lies before end. Returns the bytes read, 0 when
 * they run past end. */
static int shimCellSize(const u8* p, const u8* end, u32* size)
{
    u32 v = p[0] & 0x7f;
    int i = 0;
    if (p[0] >= 0x80) {
        do {
            if (p + ++i >= end) return 0;
            v = (v << 7) | (p[i] & 0x7f);
        } while (p[i] >= 0x80 && i < 8);
    }
    *size = v;
    return i + 1;
}

/* Whether the len bytes at a and b are equal; short ones (a posting's term) compared in place. */
static int shimSameBytes(const u8* a, const u8* b, int len)
{
    if (len > 8) return memcmp(a, b, (size_t)len) == 0;
    for (int i = 0; i < len; i++)
        if (a[i] != b[i]) return 0;
    return 1;
}

int udbShimCursorNextRun(UdbShimCursor* c, const void* prefix, int len, UdbShimEntry* out, int cap, int* count)
{
    *count = 0;
    if (cap < 1 || len < 0) return SQLITE_MISUSE;
    const void* key = 0;
    const void* value = 0;
    unsigned keyLen = 0, valueLen = 0;
    int yes = 0;
    int rc = udbShimCursorNextInPrefix(c, prefix, len, &key, &keyLen, &value, &valueLen, &yes);
    if (rc || !yes) return rc;
    out[0].key = key;
    out[0].value = value;
    out[0].keyLen = keyLen;
    out[0].valueLen = valueLen;
    *count = 1;
    if (key == 0 || value == 0) return SQLITE_OK; /* partly on overflow pages: given alone */
    /* The cells that follow on the same leaf page, read straight from the page: the step SQLite
     * would take (the next cell index), without its per-entry calls. Only a leaf of an index tree
     * in its stored form (no cell held aside by a change in progress) is read this way. */
    BtCursor* bt = c->bt;
    MemPage* pg = bt->pPage;
    if (bt->eState != CURSOR_VALID || pg == 0 || !pg->leaf || pg->intKey || pg->nOverflow) return SQLITE_OK;
    const u8* const end = pg->aDataEnd;
    const u8* const pre = (const u8*)prefix;
    int ix = bt->ix;
    int n = 1;
    while (n < cap && ix + 1 < (int)pg->nCell) {
        /* A leaf cell of an index tree: the payload size, then the payload. Every read below stays
         * inside the page. */
        const u8* cell = pg->aData + (pg->maskPage & get2byte(&pg->aCellIdx[2 * (ix + 1)]));
        u32 size = 0;
        const int h = shimCellSize(cell, end, &size);
        if (h == 0) {
            rc = SQLITE_CORRUPT;
            break;
        }
        if (size > pg->maxLocal) break; /* partly on overflow pages: the next call steps onto it */
        const u8* p = cell + h;
        if (size > (u32)(end - p)) {
            rc = SQLITE_CORRUPT;
            break;
        }
        ShimFields f;
        rc = shimDecodeFields(p, (u32)size, (u32)size, &f);
        if (rc) break;
        if (f.keyLen < (u32)len || !shimSameBytes(p + f.keyOff, pre, len)) break;
        out[n].key = p + f.keyOff;
        out[n].value = p + f.valOff;
        out[n].keyLen = f.keyLen;
        out[n].valueLen = f.valLen;
        ++n;
        ++ix;
    }
    if (ix != bt->ix) {
        /* On the last cell given, as after as many calls of sqlite3BtreeNext. */
        bt->ix = (u16)ix;
        bt->info.nSize = 0;
        bt->curFlags &= ~(BTCF_ValidNKey | BTCF_ValidOvfl);
        c->parsed = 0;
    }
    *count = rc ? 0 : n;
    return rc;
}

static int shimCanWrite(UdbShimCursor* c)
{
    if (c->owner == 0) return SQLITE_MISUSE;
    if (!c->writing || sqlite3BtreeTxnState(c->owner->bt) != SQLITE_TXN_WRITE) return SQLITE_READONLY;
    return SQLITE_OK;
}

int udbShimCursorInsert(UdbShimCursor* c, const void* key, int keyLen, const void* value, int valueLen)
{
    int rc = shimCanWrite(c);
    if (rc) return rc;
    UdbShimDb* d = c->owner;
    if (c->keyOnly) valueLen = 0;
    if (keyLen < 0 || valueLen < 0) return SQLITE_MISUSE;
    /* The record (k) or (k, v), both BLOBs. */
    const u64 t1 = (u64)keyLen * 2 + 12, t2 = (u64)valueLen * 2 + 12;
    const int nHdr = 1 + sqlite3VarintLen(t1) + (c->keyOnly ? 0 : sqlite3VarintLen(t2));
    const sqlite3_int64 nRec = (sqlite3_int64)nHdr + keyLen + valueLen;
    if (nRec > 0x7fffff00) return SQLITE_TOOBIG;
    rc = shimReserve(d, nRec);
    if (rc) return rc;
    u8* p = d->buf;
    *p++ = (u8)nHdr;
    p += sqlite3PutVarint(p, t1);
    if (!c->keyOnly) p += sqlite3PutVarint(p, t2);
    if (keyLen) memcpy(p, key, (size_t)keyLen);
    p += keyLen;
    if (valueLen) memcpy(p, value, (size_t)valueLen);

    shimMoved(c);
    int res = 0;
    rc = shimSeek(c, key, keyLen, &res);
    if (rc) return rc;
    BtreePayload x;
    memset(&x, 0, sizeof(x));
    x.pKey = d->buf;
    x.nKey = nRec;
    /* An existing entry with this key is overwritten in place (SAVEPOSITION with seek result 0);
     * without the flag SQLite compares whole records and would add a second entry. */
    rc = sqlite3BtreeInsert(c->bt, &x, res == 0 ? BTREE_SAVEPOSITION : 0, res);
    if (rc) return rc;
    if (sqlite3BtreeEof(c->bt)) {
        /* A rebalance leaves the cursor nowhere; seek the entry again only if the cursor is used from
         * here, not when the next operation positions it anew. */
        if (keyLen > c->pendCap) {
            u8* p2 = (u8*)sqlite3_realloc(c->pendKey, keyLen);
            if (p2 == 0) return shimSeek(c, key, keyLen, &res);
            c->pendKey = p2;
            c->pendCap = keyLen;
        }
        if (keyLen) memcpy(c->pendKey, key, (size_t)keyLen);
        c->pendLen = keyLen;
        c->pending = 1;
    }
    return SQLITE_OK;
}

int udbShimCursorDelete(UdbShimCursor* c)
{
    int rc = shimCanWrite(c);
    if (rc) return rc;
    if (!shimOnEntry(c, &rc)) return rc ? rc : SQLITE_MISUSE;
    c->parsed = 0;
    rc = sqlite3BtreeDelete(c->bt, BTREE_SAVEPOSITION);
    if (rc == SQLITE_OK) c->removed = 1;
    return rc;
}

#ifdef UDB_SHIM_FAULTS
/* The fault-injecting file-system layer of the test build (see BtreeShim.h). It forwards every call to
 * the default layer and counts the writes, syncs and truncates of every file it opened (database,
 * journal, statement journal); the chosen one fails. */

typedef struct ShimFaultFile
{
    sqlite3_file base;
    sqlite3_file* real; /* lives in the same allocation, after this struct */
} ShimFaultFile;

static struct
{
    sqlite3_vfs vfs;
    sqlite3_vfs* real; /* not owned */
    int installed;
    int failAt; /* 0: disarmed */
    int kinds;
    int rc;
    int persist;
    int counted;
    int fired;
} shimFault;

static int shimFaultHit(int kind)
{
    if (shimFault.failAt == 0 || (shimFault.kinds & kind) == 0) return 0;
    shimFault.counted++;
    if (shimFault.counted == shimFault.failAt || (shimFault.persist && shimFault.counted > shimFault.failAt)) {
        shimFault.fired++;
        return 1;
    }
    return 0;
}

static int shimFaultRc(int ioerr)
{
    return shimFault.rc == SQLITE_IOERR ? ioerr : shimFault.rc;
}

static sqlite3_file* shimReal(sqlite3_file* f)
{
    return ((ShimFaultFile*)f)->real;
}

static int shimFaultClose(sqlite3_file* f)
{
    sqlite3_file* r = shimReal(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
static int shimFaultRead(sqlite3_file* f, void* p, int n, sqlite3_int64 off)
{
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xRead(r, p, n, off);
}
static int shimFaultWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 off)
{
    if (shimFaultHit(UdbShimFaultWrite)) return shimFaultRc(SQLITE_IOERR_WRITE);
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xWrite(r, p, n, off);
}
static int shimFaultTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    if (shimFaultHit(UdbShimFaultTruncate)) return shimFaultRc(SQLITE_IOERR_TRUNCATE);
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xTruncate(r, size);
}
/* A sync that does not fail succeeds without waiting for the disk: the tests prove what errors leave
 * behind, not what survives a power cut, and thousands of real syncs would only make them slow. */
static int shimFaultSync(sqlite3_file* f, int flags)
{
    (void)f;
    (void)flags;
    if (shimFaultHit(UdbShimFaultSync)) return shimFaultRc(SQLITE_IOERR_FSYNC);
    return SQLITE_OK;
}
static int shimFaultFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xFileSize(r, size);
}
static int shimFaultLock(sqlite3_file* f, int level)
{
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xLock(r, level);
}
static int shimFaultUnlock(sqlite3_file* f, int level)
{
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xUnlock(r, level);
}
static int shimFaultCheckReserved(sqlite3_file* f, int* out)
{
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xCheckReservedLock(r, out);
}
static int shimFaultFileControl(sqlite3_file* f, int op, void* arg)
{
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xFileControl(r, op, arg);
}
static int shimFaultSectorSize(sqlite3_file* f)
{
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xSectorSize(r);
}
static int shimFaultDeviceCharacteristics(sqlite3_file* f)
{
    sqlite3_file* r = shimReal(f);
    return r->pMethods->xDeviceCharacteristics(r);
}

/* Version 1: no shared memory (the store uses the rollback journal) and no memory-mapped reads, so
 * every page passes through the counted calls. */
static const sqlite3_io_methods shimFaultMethods = {1,
                                                    shimFaultClose,
                                                    shimFaultRead,
                                                    shimFaultWrite,
                                                    shimFaultTruncate,
                                                    shimFaultSync,
                                                    shimFaultFileSize,
                                                    shimFaultLock,
                                                    shimFaultUnlock,
                                                    shimFaultCheckReserved,
                                                    shimFaultFileControl,
                                                    shimFaultSectorSize,
                                                    shimFaultDeviceCharacteristics};

static int shimFaultOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    (void)vfs;
    ShimFaultFile* p = (ShimFaultFile*)f;
    p->real = (sqlite3_file*)&p[1];
    memset(p->real, 0, (size_t)shimFault.real->szOsFile);
    int rc = shimFault.real->xOpen(shimFault.real, name, p->real, flags, outFlags);
    p->base.pMethods = p->real->pMethods ? &shimFaultMethods : 0;
    return rc;
}
static int shimFaultDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    (void)vfs;
    return shimFault.real->xDelete(shimFault.real, name, syncDir);
}
static int shimFaultAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    (void)vfs;
    return shimFault.real->xAccess(shimFault.real, name, flags, out);
}
static int shimFaultFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out)
{
    (void)vfs;
    return shimFault.real->xFullPathname(shimFault.real, name, n, out);
}
static int shimFaultRandomness(sqlite3_vfs* vfs, int n, char* out)
{
    (void)vfs;
    return shimFault.real->xRandomness(shimFault.real, n, out);
}
static int shimFaultSleep(sqlite3_vfs* vfs, int us)
{
    (void)vfs;
    return shimFault.real->xSleep(shimFault.real, us);
}
static int shimFaultCurrentTime(sqlite3_vfs* vfs, double* t)
{
    (void)vfs;
    return shimFault.real->xCurrentTime(shimFault.real, t);
}
static int shimFaultGetLastError(sqlite3_vfs* vfs, int n, char* out)
{
    (void)vfs;
    return shimFault.real->xGetLastError(shimFault.real, n, out);
}
static int shimFaultCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* t)
{
    (void)vfs;
    return shimFault.real->xCurrentTimeInt64(shimFault.real, t);
}

int udbShimFaultInstall(void)
{
    if (shimFault.installed) return SQLITE_OK;
    int rc = sqlite3_initialize();
    if (rc) return rc;
    sqlite3_vfs* real = sqlite3_vfs_find(0);
    if (real == 0 || real->iVersion < 2) return SQLITE_ERROR;
    shimFault.real = real;
    sqlite3_vfs* v = &shimFault.vfs;
    memset(v, 0, sizeof(*v));
    v->iVersion = 2;
    v->szOsFile = (int)sizeof(ShimFaultFile) + real->szOsFile;
    v->mxPathname = real->mxPathname;
    v->zName = "udb-faults";
    v->xOpen = shimFaultOpen;
    v->xDelete = shimFaultDelete;
    v->xAccess = shimFaultAccess;
    v->xFullPathname = shimFaultFullPathname;
    v->xRandomness = shimFaultRandomness;
    v->xSleep = shimFaultSleep;
    v->xCurrentTime = shimFaultCurrentTime;
    v->xGetLastError = shimFaultGetLastError;
    v->xCurrentTimeInt64 = shimFaultCurrentTimeInt64;
    rc = sqlite3_vfs_register(v, 1);
    if (rc == SQLITE_OK) shimFault.installed = 1;
    return rc;
}

void udbShimFaultArm(int failAt, int kinds, int rc, int persist)
{
    shimFault.failAt = failAt;
    shimFault.kinds = kinds;
    shimFault.rc = rc;
    shimFault.persist = persist;
    shimFault.counted = 0;
    shimFault.fired = 0;
}

int udbShimFaultCounted(void)
{
    return shimFault.counted;
}

int udbShimFaultFired(void)
{
    return shimFault.fired;
}
#endif /* UDB_SHIM_FAULTS */
