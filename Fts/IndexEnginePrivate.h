#ifndef FTS_INDEXENGINEPRIVATE_H
#define FTS_INDEXENGINEPRIVATE_H

// The inner parts of Fts::IndexEngine, shared by its three sources: writing (IndexEngine.cpp),
// querying (IndexEngineQuery.cpp) and combining hit lists (IndexEngineHits.cpp). No other code
// includes this header.
//
// IndexEngine::Imp holds what the engine gathers between its commits (the touched posting keys
// with their frequencies, the term numbers of the words met, the new dictionary entries) and the
// buffers its queries reuse. The query helpers are its static functions over a const engine.
// Owned by the engine; single-threaded like it; the query buffers make queries not reentrant.

#include <Fts/IndexEngine.h>
#include <QByteArray>
#include <QHash>
#include <QStringView>
#include <Udb/BtreeCursor.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace Fts {

// Reversed-term entries of the dictionary end with this byte; no stem contains it.
const char s_reverseMark = 0x07;

// Byte order of two encoded numbers, as the tables order keys.
inline int compareBytes(const char* a, int alen, const char* b, int blen)
{
    const int c = memcmp(a, b, size_t(qMin(alen, blen)));
    return c != 0 ? c : alen - blen;
}

// The key prefix of a term's postings.
inline QByteArray termKey(quint32 term)
{
    QByteArray key;
    Stream::appendVarUInt32(key, term);
    return key;
}

// The dictionary key of a reversed term: the stem's characters in reverse order, then the mark.
inline QByteArray reversedKey(const QString& stem)
{
    QList<uint> ucs = stem.toUcs4();
    std::reverse(ucs.begin(), ucs.end());
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), ucs.size()).toUtf8() + s_reverseMark;
}

// A stored var32 (a term number or a frequency); 0 when it does not decode. A number below 128
// (one byte) is read in place.
inline quint32 decodeNumber(QByteArrayView value)
{
    if (!value.isEmpty() && quint8(value[0]) < 0x80) return quint8(value[0]);
    quint32 n = 0;
    if (Stream::decodeVarUInt32(value.data(), int(value.size()), n) == 0) return 0;
    return n;
}

// Stream::decodeVarUInt64 of the len bytes at p, in place for numbers of up to eight bytes: the
// bytes read, 0 when they do not decode.
inline int decodeOid(const char* p, int len, quint64& out)
{
    quint64 v = 0;
    for (int i = 0; i < len && i < 8; ++i) {
        const quint8 b = quint8(p[i]);
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            out = v;
            return i + 1;
        }
    }
    return len > 8 ? Stream::decodeVarUInt64(p, len, out) : 0;
}

// The number of bytes of a number's encoding (Stream::appendVarUInt64), 1 to 9.
inline int encodedLength(quint64 v)
{
    int n = 1;
    while (n < 9 && v >= (quint64(1) << (7 * n)))
        ++n;
    return n;
}

// Clamped to the range of int.
inline int saturated(qint64 v)
{
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
}

// Merges two sequences sorted by key: for every key in both, both(a, b); with keepSingles, for
// every element of only one side, single(element). Elements are visited in key order.
template <typename T, typename Key, typename Single, typename Both>
void mergeSorted(const T* a, size_t na, const T* b, size_t nb, Key key, bool keepSingles, Single single, Both both)
{
    size_t i = 0, j = 0;
    while (i < na && j < nb) {
        const auto ka = key(a[i]);
        const auto kb = key(b[j]);
        if (ka < kb) {
            if (keepSingles) single(a[i]);
            ++i;
        } else if (kb < ka) {
            if (keepSingles) single(b[j]);
            ++j;
        } else {
            both(a[i], b[j]);
            ++i;
            ++j;
        }
    }
    if (!keepSingles) return;
    for (; i < na; ++i)
        single(a[i]);
    for (; j < nb; ++j)
        single(b[j]);
}

struct IndexEngine::Imp
{
    struct PostKey
    {
        quint32 term; // never 0
        quint64 doc;
        quint64 item; // 0 for the document entry
    };
    // The frequency of one touched posting key.
    struct Pending
    {
        quint32 term;   // 0: free slot
        quint32 before; // as stored when first touched
        quint32 now;
        quint64 doc;
        quint64 item;
    };
    // Open-addressing table (linear probing) of the touched posting keys: one flat array of
    // slots, no allocation per key. Slots move when the table grows.
    class PendingTable
    {
    public:
        // The slot of the key; an absent key gets a slot with term 0, which the caller must fill
        // (with the key and its stored frequency, through place()) before the next call.
        Pending* findOrAdd(const PostKey& key);
        void place(Pending* slot, const PostKey& key, quint32 stored);
        void clear();
        size_t size() const { return d_count; }
        const std::vector<Pending>& all() const { return d_slots; }

    private:
        size_t slotOf(const PostKey& key) const;
        void grow();
        std::vector<Pending> d_slots; // size a power of two, or empty
        size_t d_count = 0;
    };

    // One posting of a rebuild, or one changed posting at a commit: the encoded document and item
    // numbers packed left-aligned into 64 bits (big-endian, so that their order is the byte order
    // of the keys; item 0 for the document entry), and the frequency (0: delete the entry).
    struct Posting
    {
        quint64 docKey;
        quint64 itemKey;
        quint32 term;
        quint32 freq;
    };
    // The packed form of a number's encoding (Stream::appendVarUInt64); false for a number of
    // nine encoded bytes. unpack() is the number again; appendPacked() appends the encoding.
    static bool pack(quint64 v, quint64& packed);
    static quint64 unpack(quint64 packed);
    static void appendPacked(QByteArray& out, quint64 packed);
    // Up to eight bytes packed the same way (a term number's encoding).
    static quint64 packBytes(const QByteArray& bytes);
    // Token (UTF-16, lower case) -> term number (0: a stop word): open addressing over one flat
    // array of slots, the tokens' characters in one arena, looked up without building a string.
    class TokenTable
    {
    public:
        // The term of the token, or null when the token is not in the table.
        const quint32* find(QStringView token) const;
        void insert(QStringView token, quint32 term);
        void clear();

    private:
        struct Slot
        {
            quint32 hash; // never 0 in a used slot
            quint32 offset;
            quint32 length;
            quint32 term;
        };
        static quint32 hashOf(QStringView token);
        void grow();
        std::vector<Slot> d_slots; // size a power of two, or empty
        std::vector<char16_t> d_chars;
        size_t d_count = 0;
    };

    // Hits of one query term in flat form: documents in ascending order, each with the range of
    // its items (ascending, unique) in one shared array.
    struct RawDoc
    {
        quint64 doc;
        qint64 total;
        int begin, end;
        bool operator<(const RawDoc& o) const { return doc < o.doc; }
    };
    struct RawHits
    {
        std::vector<RawDoc> docs;
        std::vector<ItemHit> items;
    };
    // An encoded OID.
    struct Encoded
    {
        char bytes[9];
        int len;
    };
    // An item entry with its number packed as in Posting, so that items compare in key order.
    struct KeyedItem
    {
        quint64 packed;
        ItemHit hit;
    };
    // A walk over one term's postings (IndexEngineQuery.cpp).
    struct Walker;
    // Reused buffers of the queries, kept to spare the allocator.
    struct Scratch
    {
        std::vector<RawDoc> groups;
        std::vector<RawDoc> bucketed;
        std::vector<ItemHit> items;
        std::vector<Encoded> wanted;
        // searchAll(): the item entries of one matched document, and where each term's end.
        std::vector<KeyedItem> keyed;
        std::vector<size_t> ends;
        // The flat result of find(), findWithJoker() and search() before it becomes Hits.
        RawHits result;
        // The entries of one step of a walk over a term's postings (BtreeCursor::nextRun).
        static constexpr int RunSize = 128;
        Udb::BtreeCursor::Entry run[RunSize];
    };

    // Changes not yet handed to the tables: posting key -> frequency (loaded on first touch).
    PendingTable pending;
    // Term numbers of the words and stems met since the last clear (terms are never removed
    // but by clear). The tokens of process() are kept apart, since they also know the stop
    // words (term 0), which index() does count.
    QHash<QString, quint32> wordTerms;
    TokenTable tokenTerms;
    // Postings of a rebuild into empty tables, appended in the order met and summed at the
    // flush; used while no pending key exists (a removal moves them into `pending`).
    std::vector<Posting> appended;
    // A rebuild wrote parts of itself: appended postings are added to the stored ones.
    bool bulk = false;
    // At this many appended postings a rebuild writes what it has (24 bytes each).
    size_t spillBound = size_t(1) << 22;
    // The packed encoding of each term number met (0: not computed).
    std::vector<quint64> termKeys;
    // Buffers of process(): lower-cased tokens, the terms of one text.
    std::vector<char16_t> lower;
    std::vector<quint32> textTerms;
    QHash<QByteArray, quint32> stemTerms;
    // Dictionary entries of the terms created since the last commit (forward and reversed).
    std::vector<std::pair<QByteArray, QByteArray>> newTerms;
    Scratch scratch;

    // Querying (IndexEngineQuery.cpp). Committed data only.
    static quint32 lookupTerm(const IndexEngine& e, const QByteArray& key);
    static QList<quint32> findTerms(const IndexEngine& e, const QString& term, bool prefix, bool reverse);
    // find() and findWithJoker() in flat form; with `within` the hits need to be complete only
    // for its documents (the caller intersects them with it).
    static void collect(const IndexEngine& e, const QString& term, bool prefix, bool reverse, const RawHits* within,
                        RawHits& out);
    static void findWithJokerRaw(const IndexEngine& e, const QString& pattern, bool itemAnd, bool prefixDefault,
                                 const RawHits* within, RawHits& out);
    // The indices of the query terms, the one with the fewest postings first.
    static QList<int> rarestFirst(const IndexEngine& e, const QStringList& terms, bool useJoker, bool prefixDefault);
    // The term numbers a word of search() stands for, as findWithJokerRaw() and collect() look
    // them up; false for a pattern with an inner or leading joker or more than one joker.
    static bool queryWordTerms(const IndexEngine& e, const QString& word, bool useJoker, bool prefixDefault,
                               QList<quint32>& terms);
    // The documents that hold every one of the terms (one term number per query word), with the
    // items combined as search() does, found by walking the terms' postings side by side and
    // seeking past runs of documents that cannot match. False (out empty) when a number of nine
    // encoded bytes is met: the caller then combines the terms' hits one by one.
    static bool searchAll(const IndexEngine& e, const std::vector<quint32>& terms, bool itemAnd, RawHits& out);
    // Puts documents that are in the byte order of their encoded numbers into numeric order; with
    // merged, documents of several runs in byte order (one document may appear in more than one,
    // which then keep their order).
    static void byNumber(std::vector<RawDoc>& docs, std::vector<RawDoc>& buffer, bool merged);

    // Combining (IndexEngineHits.cpp).
    static void intersectRaw(const RawHits& a, const RawHits& b, bool itemAnd, RawHits& out);
    static Hits toHits(const RawHits& raw);
};

} // namespace Fts

#endif // FTS_INDEXENGINEPRIVATE_H
