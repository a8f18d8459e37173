// Fts::IndexEngine: queries over the committed tables. The terms of a query are looked up in
// the dictionary, their postings walked in key order and gathered into flat hit arrays, which
// IndexEngineHits.cpp combines.
#include <Fts/IndexEnginePrivate.h>
#include <QDebug>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/Global.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>
using namespace Fts;

quint32 IndexEngine::Imp::lookupTerm(const IndexEngine& e, const QByteArray& key)
{
    Udb::BtreeCursor cur;
    cur.open(e.d_terms->getDb()->getStore(), e.d_terms->getTable(), false);
    return cur.moveTo(key) ? decodeNumber(cur.readValue()) : 0;
}

QList<quint32> IndexEngine::Imp::findTerms(const IndexEngine& e, const QString& term, bool prefix, bool reverse)
{
    QList<quint32> terms;
    if (!e.d_open) return terms;
    QString word = term.toLower();
    if (word.endsWith(QLatin1Char('*'))) {
        word.chop(1);
        prefix = true;
    } else if (word.endsWith(QLatin1Char('!'))) {
        word.chop(1);
        prefix = false;
    }
    const QString stem = e.d_stemmer ? e.d_stemmer->stem(word) : word;
    if (stem.isEmpty()) return terms; // no term is empty, and an empty prefix is no query

    if (!prefix && !reverse) {
        const quint32 n = lookupTerm(e, stem.toUtf8());
        if (n) terms.append(n);
        return terms;
    }
    QByteArray key = reverse ? reversedKey(stem) : stem.toUtf8();
    if (reverse && prefix) key.chop(1); // every reversed term that begins with the reversed stem
    Udb::BtreeCursor cur;
    cur.open(e.d_terms->getDb()->getStore(), e.d_terms->getTable(), false);
    for (bool ok = cur.moveTo(key, true); ok; ok = cur.moveNext(key)) {
        // Forward and reversed entries share the table; each query reads only its own kind.
        const QByteArrayView kv = cur.keyView();
        const char* k = kv.data();
        const int len = int(kv.size());
        if ((len > 0 && k[len - 1] == s_reverseMark) != reverse) continue;
        const quint32 n = decodeNumber(cur.readValue());
        if (n) terms.append(n);
    }
    return terms;
}

IndexEngine::Hits IndexEngine::find(const QString& term, bool prefix, bool reverse) const
{
    Imp::RawHits& raw = d_imp->scratch.result;
    Imp::collect(*this, term, prefix, reverse, nullptr, raw);
    return Imp::toHits(raw);
}

void IndexEngine::Imp::collect(const IndexEngine& e, const QString& term, bool prefix, bool reverse,
                               const RawHits* within, RawHits& out)
{
    out.docs.clear();
    out.items.clear();
    if (!e.d_open) return;
    // Opened first, so that the dictionary lookup shares its read transaction.
    Udb::BtreeCursor cur;
    cur.open(e.d_postings->getDb()->getStore(), e.d_postings->getTable(), false);
    const QList<quint32> terms = findTerms(e, term, prefix, reverse);
    if (terms.isEmpty() || (within && within->docs.empty())) return;

    // The entries of one document are adjacent: one group per document and term, each holding
    // the document entry's frequency and the range of its item entries. The groups of a single
    // term need no merging: they are gathered straight into the result.
    const bool direct = terms.size() == 1 && !within;
    std::vector<RawDoc>& groups = direct ? out.docs : e.d_imp->scratch.groups;
    std::vector<ItemHit>& items = direct ? out.items : e.d_imp->scratch.items;
    groups.clear();
    items.clear();
    // One posting: the key's bytes after the term number, and the frequency, both read in place.
    auto take = [&](const char* p, int len, QByteArrayView v) {
        quint64 doc = 0, item = 0;
        const int n = decodeOid(p, len, doc);
        if (n == 0) return;
        if (len > n && decodeOid(p + n, len - n, item) == 0) return;
        if (groups.empty() || groups.back().doc != doc)
            groups.push_back(RawDoc{doc, 0, int(items.size()), int(items.size())});
        const quint32 freq = decodeNumber(v);
        if (len > n)
            items.push_back(ItemHit{item, saturated(freq)});
        else
            groups.back().total += freq;
        groups.back().end = int(items.size());
    };
    // Only the documents of `within` matter (the hits are intersected with them). They are
    // visited in key order; a run of entries of other documents is left by seeking the next
    // wanted document, so that a rare document set costs a seek per document and a dense one a
    // walk.
    std::vector<Encoded>& wanted = e.d_imp->scratch.wanted;
    wanted.clear();
    if (within) {
        QByteArray enc;
        for (const RawDoc& d : within->docs) {
            enc.resize(0);
            Stream::appendVarUInt64(enc, d.doc);
            Encoded one;
            memcpy(one.bytes, enc.constData(), size_t(enc.size()));
            one.len = int(enc.size());
            wanted.push_back(one);
        }
        std::sort(wanted.begin(), wanted.end(),
                  [](const Encoded& x, const Encoded& y) { return compareBytes(x.bytes, x.len, y.bytes, y.len) < 0; });
    }
    QByteArray seekKey;
    seekKey.reserve(23);
    for (quint32 t : terms) {
        const QByteArray prefixKey = termKey(t);
        const int termLen = int(prefixKey.size());
        seekKey = prefixKey;
        if (!within) {
            // The term's entries a page at a time.
            if (!cur.moveTo(prefixKey, true)) continue;
            const QByteArrayView key = cur.keyView();
            take(key.data() + termLen, int(key.size()) - termLen, cur.valueView());
            Udb::BtreeCursor::Entry* run = e.d_imp->scratch.run;
            for (int n; (n = cur.nextRun(prefixKey, run, Scratch::RunSize)) > 0;)
                for (int i = 0; i < n; ++i)
                    take(run[i].key.data() + termLen, int(run[i].key.size()) - termLen, run[i].value);
            continue;
        }
        size_t w = 0;
        int skipped = 0;
        bool ok = cur.moveTo(prefixKey, true);
        // The views of the current entry; after a step they come from nextInPrefix, after a seek
        // they are read again.
        QByteArrayView kv, vv;
        bool stepped = false;
        while (ok && w < wanted.size()) {
            if (!stepped) {
                kv = cur.keyView();
                vv = cur.valueView();
                stepped = true;
            }
            const char* key = kv.data();
            const int len = int(kv.size());
            quint64 doc = 0;
            const int n = Stream::decodeVarUInt64(key + termLen, len - termLen, doc);
            const int c = n == 0 ? -1 : compareBytes(key + termLen, n, wanted[w].bytes, wanted[w].len);
            if (c > 0) { // the wanted document has no entry of this term
                ++w;
                skipped = 0;
            } else if (c < 0) {
                if (++skipped < 8) {
                    ok = cur.nextInPrefix(prefixKey, kv, vv);
                } else {
                    skipped = 0;
                    stepped = false;
                    seekKey.resize(termLen);
                    seekKey.append(wanted[w].bytes, wanted[w].len);
                    ok = cur.moveTo(seekKey, true) || (cur.isValid() && cur.keyView().startsWith(prefixKey));
                }
            } else {
                take(key + termLen, len - termLen, vv);
                skipped = 0;
                ok = cur.nextInPrefix(prefixKey, kv, vv);
            }
        }
    }
    auto byItem = [](const ItemHit& x, const ItemHit& y) { return x.d_item < y.d_item; };
    if (direct) {
        // A document's items are in key order too, which differs from their numeric order only
        // where they span two encoded lengths.
        for (const RawDoc& d : out.docs)
            if (!std::is_sorted(out.items.begin() + d.begin, out.items.begin() + d.end, byItem))
                std::sort(out.items.begin() + d.begin, out.items.begin() + d.end, byItem);
        if (!std::is_sorted(out.docs.begin(), out.docs.end())) byNumber(out.docs, e.d_imp->scratch.bucketed, false);
        return;
    }
    // Groups are in key order, per term.
    if (!std::is_sorted(groups.begin(), groups.end())) byNumber(groups, e.d_imp->scratch.bucketed, terms.size() > 1);
    out.docs.reserve(groups.size());
    out.items.reserve(items.size());
    for (size_t g = 0; g < groups.size();) {
        size_t last = g + 1;
        while (last < groups.size() && groups[last].doc == groups[g].doc)
            ++last;
        RawDoc d{groups[g].doc, 0, int(out.items.size()), 0};
        for (size_t k = g; k < last; ++k) {
            d.total += groups[k].total;
            out.items.insert(out.items.end(), items.begin() + groups[k].begin, items.begin() + groups[k].end);
        }
        auto first = out.items.begin() + d.begin;
        if (last > g + 1 || !std::is_sorted(first, out.items.end(), byItem)) {
            // No buffer is needed: the order of equal items does not matter, their counts are
            // summed (and clamped) below.
            std::sort(first, out.items.end(), byItem);
            // Several terms of one prefix may count the same item.
            auto to = first;
            for (auto from = first; from != out.items.end(); ++from) {
                if (to != first && (to - 1)->d_item == from->d_item)
                    (to - 1)->d_count = saturated(qint64((to - 1)->d_count) + from->d_count);
                else
                    *to++ = *from;
            }
            out.items.erase(to, out.items.end());
        }
        d.end = int(out.items.size());
        out.docs.push_back(d);
        g = last;
    }
}

IndexEngine::Hits IndexEngine::findWithJoker(const QString& pattern, bool itemAnd, bool prefixDefault) const
{
    Imp::RawHits& raw = d_imp->scratch.result;
    Imp::findWithJokerRaw(*this, pattern, itemAnd, prefixDefault, nullptr, raw);
    return Imp::toHits(raw);
}

void IndexEngine::Imp::findWithJokerRaw(const IndexEngine& e, const QString& pattern, bool itemAnd, bool prefixDefault,
                                        const RawHits* within, RawHits& out)
{
    out.docs.clear();
    out.items.clear();
    const QString lower = pattern.toLower();
    const QStringList parts = lower.split(QLatin1Char('*'), Qt::KeepEmptyParts);
    if (parts.size() >= 3) {
        qDebug() << "IndexEngine::findWithJoker: only one joker supported:" << pattern;
        return;
    }
    if (parts.size() == 1) return collect(e, parts[0], prefixDefault, false, within, out);
    const QString& before = parts[0];
    const QString& after = parts[1];
    if (!after.isEmpty() && !e.d_reverse) {
        qDebug() << "IndexEngine::findWildcard: not using reverse index; only trailing wildcard supported:" << pattern;
        return;
    }
    if (before.isEmpty() && after.isEmpty()) return;
    if (!before.isEmpty() && !after.isEmpty()) {
        RawHits first, second;
        collect(e, before, true, false, within, first);
        collect(e, after, true, true, &first, second);
        return intersectRaw(first, second, itemAnd, out);
    }
    if (!after.isEmpty()) return collect(e, after, !prefixDefault, true, within, out);
    collect(e, before, !prefixDefault, false, within, out);
}

IndexEngine::Hits IndexEngine::search(const QStringList& terms, bool docAnd, bool itemAnd, bool useJoker,
                                      bool prefixDefault) const
{
    if (terms.isEmpty() || !d_open) return Hits();
    // One read transaction of the index for every lookup of this search.
    const Udb::BtreeStore::ReadLock hold(d_terms->getDb()->getStore());
    auto hitsOf = [&](const QString& term, const Imp::RawHits* within, Imp::RawHits& out) {
        if (useJoker)
            Imp::findWithJokerRaw(*this, term, itemAnd, prefixDefault, within, out);
        else
            Imp::collect(*this, term, prefixDefault, false, within, out);
    };
    if (!docAnd) {
        Hits result;
        Imp::RawHits& raw = d_imp->scratch.result;
        for (int i = 0; i < terms.size(); ++i) {
            hitsOf(terms[i], nullptr, raw);
            result = i == 0 ? Imp::toHits(raw) : unite(result, Imp::toHits(raw), itemAnd);
        }
        return result;
    }
    if (terms.size() > 1) {
        // Every word one term: the postings are walked side by side.
        std::vector<quint32> single;
        bool simple = true, none = false;
        QList<quint32> found;
        for (const QString& term : terms) {
            if (!Imp::queryWordTerms(*this, term, useJoker, prefixDefault, found)) {
                simple = false;
                break;
            }
            none = none || found.isEmpty();
            if (found.size() == 1) single.push_back(found.first());
        }
        if (simple && none) return Hits();
        Imp::RawHits& all = d_imp->scratch.result;
        if (simple && single.size() == size_t(terms.size()) && Imp::searchAll(*this, single, itemAnd, all))
            return Imp::toHits(all);
    }
    // The intersection does not depend on the order of the terms: the rarest goes first, so that
    // the others need to be read only for the documents it found.
    const QList<int> order = terms.size() > 1 ? Imp::rarestFirst(*this, terms, useJoker, prefixDefault) : QList<int>{0};
    Imp::RawHits& result = d_imp->scratch.result;
    Imp::RawHits next, joined;
    hitsOf(terms[order[0]], nullptr, result);
    for (int k = 1; k < order.size(); ++k) {
        hitsOf(terms[order[k]], &result, next);
        Imp::intersectRaw(result, next, itemAnd, joined);
        std::swap(result, joined);
    }
    return Imp::toHits(result);
}

QList<int> IndexEngine::Imp::rarestFirst(const IndexEngine& e, const QStringList& terms, bool useJoker,
                                         bool prefixDefault)
{
    // The postings of all terms are counted in step, a few entries at a time, until the first
    // term runs out: its count is the smallest, and no term is counted much beyond it.
    struct Runner
    {
        QList<QByteArray> prefixes;
        int next = 0;
        Udb::BtreeCursor cur;
        bool onEntry = false;
        bool done = false;
        bool unknown = false; // a pattern answered otherwise: ranked last
        qint64 count = 0;
    };
    std::vector<Runner> runners(size_t(terms.size()));
    for (int i = 0; i < terms.size(); ++i) {
        Runner& r = runners[size_t(i)];
        QString word = terms[i];
        bool prefix = prefixDefault;
        if (useJoker) {
            const int jokers = word.count(QLatin1Char('*'));
            if (jokers > 1 || (jokers == 1 && !word.endsWith(QLatin1Char('*')))) {
                r.unknown = true;
                continue;
            }
            if (jokers == 1) {
                word.chop(1);
                prefix = !prefixDefault;
            }
        }
        for (quint32 t : findTerms(e, word, prefix, false))
            r.prefixes << termKey(t);
        r.cur.open(e.d_postings->getDb()->getStore(), e.d_postings->getTable(), false);
    }
    const int step = 64;
    const qint64 limit = 512; // beyond this, counting costs more than a poor order
    for (bool finished = false; !finished;) {
        bool running = false;
        for (Runner& r : runners) {
            if (r.done || r.unknown) continue;
            for (int k = 0; k < step && !r.done; ++k) {
                while (!r.onEntry && r.next < r.prefixes.size()) {
                    r.onEntry = r.cur.moveTo(r.prefixes[r.next], true);
                    ++r.next;
                }
                if (!r.onEntry) {
                    r.done = true;
                    break;
                }
                ++r.count;
                r.onEntry = r.cur.moveNext(r.prefixes[r.next - 1]);
            }
            finished = finished || r.done;
            running = running || !r.done;
            if (r.count >= limit) finished = true;
        }
        if (!running) break;
    }
    auto rank = [&](int i) {
        const Runner& r = runners[size_t(i)];
        return r.unknown ? LLONG_MAX : (r.done ? r.count : LLONG_MAX / 2 + r.count);
    };
    QList<int> order;
    for (int i = 0; i < terms.size(); ++i)
        order << i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank(a) < rank(b); });
    return order;
}

bool IndexEngine::Imp::queryWordTerms(const IndexEngine& e, const QString& word, bool useJoker, bool prefixDefault,
                                      QList<quint32>& terms)
{
    terms.clear();
    if (!useJoker) {
        terms = findTerms(e, word, prefixDefault, false);
        return true;
    }
    const QStringList parts = word.toLower().split(QLatin1Char('*'), Qt::KeepEmptyParts);
    if (parts.size() >= 3 || (parts.size() == 2 && !parts[1].isEmpty())) return false;
    if (parts.size() == 1)
        terms = findTerms(e, parts[0], prefixDefault, false);
    else if (!parts[0].isEmpty())
        terms = findTerms(e, parts[0], !prefixDefault, false);
    return true;
}

namespace {

// One encoded number at p (len bytes there): its value and its bytes packed left-aligned into
// 64 bits, so that packed numbers compare as their encodings do. Returns the bytes read; 0 when
// the bytes do not decode or the number has nine encoded bytes.
inline int readPacked(const char* p, int len, quint64& value, quint64& packed)
{
    quint64 v = 0, k = 0;
    const int n = len < 8 ? len : 8;
    for (int i = 0; i < n; ++i) {
        const quint8 b = quint8(p[i]);
        v = (v << 7) | (b & 0x7F);
        k = (k << 8) | b;
        if ((b & 0x80) == 0) {
            value = v;
            packed = k << (8 * (7 - i));
            return i + 1;
        }
    }
    return 0;
}

} // namespace

// A walk over one term's postings in key order, positioned on one entry. The entries are read a
// page at a time (BtreeCursor::nextRun); a target document within the entries held is found by
// a binary search, one further off by a seek.
struct IndexEngine::Imp::Walker
{
    static constexpr int RunSize = 64;
    Udb::BtreeCursor cur;
    QByteArray prefix; // the term's key
    QByteArray seekKey;
    QByteArrayView key, value;
    // The entries of the last step of the cursor, which stands on run[count - 1]; the current
    // entry is run[at]. After a seek count is 0 and the current entry is the cursor's.
    Udb::BtreeCursor::Entry run[RunSize];
    int at = 0, count = 0;
    bool valid = false;              // on an entry of the term
    bool bad = false;                // met an entry the walk cannot read
    quint64 doc = 0, docValue = 0;   // the entry's document: packed, number
    int docLen = 0;                  // its encoded bytes
    quint64 item = 0, itemValue = 0; // the same for an item entry, after readEntry()
    bool isItem = false;
    quint32 freq = 0; // after readEntry()

    // The entry's document only: what a walk past other documents needs.
    void parse()
    {
        const char* k = key.data() + prefix.size();
        const int len = int(key.size()) - int(prefix.size());
        docLen = readPacked(k, len, docValue, doc);
        isItem = len > docLen;
        if (docLen == 0) {
            bad = true;
            valid = false;
        }
    }
    // An entry's document as its first bytes, up to eight, packed as in parse(): entries compare
    // by it as their keys do (a number of nine bytes, which parse() refuses, is never equal to a
    // packed one).
    quint64 orderOf(const Udb::BtreeCursor::Entry& e) const
    {
        const char* k = e.key.data() + prefix.size();
        const int len = int(e.key.size()) - int(prefix.size());
        quint64 v = 0;
        int i = 0;
        while (i < len && i < 8) {
            const quint8 b = quint8(k[i++]);
            v = (v << 8) | b;
            if ((b & 0x80) == 0) break;
        }
        return i == 0 ? 0 : v << (8 * (8 - i));
    }
    // The rest of the entry: its item and frequency. False when the item does not decode.
    bool readEntry()
    {
        if (isItem) {
            const char* k = key.data() + prefix.size() + docLen;
            const int len = int(key.size()) - int(prefix.size()) - docLen;
            if (readPacked(k, len, itemValue, item) != len) {
                bad = true;
                valid = false;
                return false;
            }
        }
        freq = decodeNumber(value);
        return true;
    }
    // After a seek: the entry the cursor stands on.
    void read()
    {
        at = count = 0;
        if (!valid) return;
        key = cur.keyView();
        value = cur.valueView();
        parse();
    }
    void start(Udb::BtreeStore* store, quint32 table, quint32 term)
    {
        prefix = termKey(term);
        cur.open(store, table, false);
        valid = cur.moveTo(prefix, true);
        read();
    }
    void take(int i)
    {
        at = i;
        key = run[i].key;
        value = run[i].value;
        parse();
    }
    void next()
    {
        if (at + 1 < count) return take(at + 1);
        count = cur.nextRun(prefix, run, RunSize);
        valid = count > 0;
        if (valid) take(0);
    }
    // To the first entry of a document at or after target (packed): within the entries held, or
    // among those of the next step, else by a seek, so that a long run of other documents costs
    // one seek.
    void advance(quint64 target)
    {
        for (int steps = 0; valid && doc < target; ++steps) {
            if (at + 1 < count && orderOf(run[count - 1]) >= target) {
                int lo = at + 1, hi = count - 1; // run[hi] is at or after target
                while (lo < hi) {
                    const int mid = lo + (hi - lo) / 2;
                    if (orderOf(run[mid]) < target)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                return take(lo);
            }
            if (steps == 1) {
                seekKey = prefix;
                appendPacked(seekKey, target);
                valid = cur.moveTo(seekKey, true) || (cur.isValid() && cur.keyView().startsWith(prefix));
                return read();
            }
            if (count > 0) at = count - 1;
            next();
        }
    }
};

bool IndexEngine::Imp::searchAll(const IndexEngine& e, const std::vector<quint32>& terms, bool itemAnd, RawHits& out)
{
    out.docs.clear();
    out.items.clear();
    const size_t n = terms.size();
    std::unique_ptr<Walker[]> w(new Walker[n]);
    for (size_t k = 0; k < n; ++k)
        w[k].start(e.d_postings->getDb()->getStore(), e.d_postings->getTable(), terms[k]);
    std::vector<KeyedItem>& items = e.d_imp->scratch.keyed;
    std::vector<size_t>& ends = e.d_imp->scratch.ends;
    ends.resize(n);
    auto ended = [&]() {
        for (size_t k = 0; k < n; ++k)
            if (!w[k].valid) return true;
        return false;
    };
    // Documents are met in key order; every walker is brought to the largest document any of
    // them stands on until all stand on the same one.
    while (!ended()) {
        quint64 target = 0;
        for (size_t k = 0; k < n; ++k)
            target = qMax(target, w[k].doc);
        for (bool agree = false; !agree;) {
            agree = true;
            for (size_t k = 0; k < n && w[k].valid; ++k) {
                w[k].advance(target);
                if (w[k].valid && w[k].doc > target) {
                    target = w[k].doc;
                    agree = false;
                }
            }
            if (ended()) break;
        }
        if (ended()) break;
        // Every walker stands on the document's first entry: its document entry and its items.
        RawDoc d{w[0].docValue, 0, int(out.items.size()), 0};
        items.clear();
        for (size_t k = 0; k < n; ++k) {
            Walker& x = w[k];
            while (x.valid && x.doc == target && x.readEntry()) {
                if (x.isItem)
                    items.push_back(KeyedItem{x.item, ItemHit{x.itemValue, saturated(x.freq)}});
                else
                    d.total += x.freq;
                x.next();
            }
            ends[k] = items.size();
        }
        // Each walker's items are in key order: combined by a merge over all of them.
        size_t at[16];
        size_t* pos = n <= 16 ? at : new size_t[n];
        for (size_t k = 0; k < n; ++k)
            pos[k] = k == 0 ? 0 : ends[k - 1];
        for (;;) {
            quint64 low = ~quint64(0);
            bool any = false;
            size_t present = 0;
            for (size_t k = 0; k < n; ++k) {
                if (pos[k] == ends[k]) continue;
                const quint64 key = items[pos[k]].packed;
                if (!any || key < low) {
                    low = key;
                    present = 0;
                }
                any = true;
                if (key == low) ++present;
            }
            if (!any) break;
            qint64 sum = 0;
            quint64 item = 0;
            for (size_t k = 0; k < n; ++k) {
                if (pos[k] == ends[k] || items[pos[k]].packed != low) continue;
                sum += items[pos[k]].hit.d_count;
                item = items[pos[k]].hit.d_item;
                ++pos[k];
            }
            if (!itemAnd || present == n) out.items.push_back(ItemHit{item, saturated(sum)});
        }
        if (pos != at) delete[] pos;
        auto first = out.items.begin() + d.begin;
        if (!std::is_sorted(first, out.items.end(),
                            [](const ItemHit& x, const ItemHit& y) { return x.d_item < y.d_item; }))
            std::sort(first, out.items.end(), [](const ItemHit& x, const ItemHit& y) { return x.d_item < y.d_item; });
        d.end = int(out.items.size());
        out.docs.push_back(d);
    }
    for (size_t k = 0; k < n; ++k) {
        if (w[k].bad) {
            out.docs.clear();
            out.items.clear();
            return false;
        }
    }
    if (!std::is_sorted(out.docs.begin(), out.docs.end())) byNumber(out.docs, e.d_imp->scratch.bucketed, false);
    return true;
}

void IndexEngine::Imp::byNumber(std::vector<RawDoc>& docs, std::vector<RawDoc>& buffer, bool merged)
{
    // Keys follow the byte order of the encoded numbers, which is not their numeric order; but
    // numbers of one encoded length follow in numeric order, and every length holds larger
    // numbers than the shorter ones. So a stable bucketing by length orders one run; the
    // documents of several runs are sorted within each length.
    size_t start[11] = {};
    for (const RawDoc& g : docs)
        ++start[encodedLength(g.doc) + 1];
    for (int k = 1; k < 11; ++k)
        start[k] += start[k - 1];
    buffer.resize(docs.size());
    size_t at[10];
    std::copy(start, start + 10, at);
    for (const RawDoc& g : docs)
        buffer[at[encodedLength(g.doc)]++] = g;
    docs.swap(buffer);
    if (!merged) return;
    for (int k = 1; k < 10; ++k)
        std::sort(
            docs.begin() + qsizetype(start[k]), docs.begin() + qsizetype(start[k + 1]),
            [](const RawDoc& x, const RawDoc& y) { return x.doc < y.doc || (x.doc == y.doc && x.begin < y.begin); });
}
