#include "IndexEngine.h"
#include <Fts/Stemmer.h>
#include <Fts/Stopper.h>
#include <Fts/Tokenizer.h>
#include <QDebug>
#include <Udb/BtreeCursor.h>
#include <Udb/Database.h>
#include <Udb/Global.h>
#include <Udb/StoreTxn.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>
using namespace Fts;
using Stream::DataCell;

namespace {

IndexEngine::DocumentHook s_documentHook = nullptr;

// Query terms are measured by counting their postings up to this bound.
const int s_estimateCap = 128;

// Reversed-term entries of the dictionary end with this byte; no stem contains it.
const char s_reverseMark = 0x07;

int saturated(qint64 v)
{
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
}

// Byte order of two encoded numbers, as the table orders keys.
int compareBytes(const char* a, int len, const QByteArray& b)
{
    const int c = memcmp(a, b.constData(), size_t(qMin(len, int(b.size()))));
    return c != 0 ? c : len - int(b.size());
}

QByteArray termKey(quint32 term)
{
    QByteArray key;
    Stream::appendVarUInt32(key, term);
    return key;
}

QByteArray reversedKey(const QString& stem)
{
    QList<uint> ucs = stem.toUcs4();
    std::reverse(ucs.begin(), ucs.end());
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), ucs.size()).toUtf8() + s_reverseMark;
}

quint32 decodeNumber(const QByteArray& value)
{
    quint32 n = 0;
    if (Stream::decodeVarUInt32(value.constData(), value.size(), n) == 0) return 0;
    return n;
}

QList<IndexEngine::ItemHit> combineItems(const QList<IndexEngine::ItemHit>& a, const QList<IndexEngine::ItemHit>& b,
                                         bool intersect)
{
    QList<IndexEngine::ItemHit> res;
    res.reserve(intersect ? qMin(a.size(), b.size()) : a.size() + b.size());
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].d_item < b[j].d_item) {
            if (!intersect) res.append(a[i]);
            ++i;
        } else if (b[j].d_item < a[i].d_item) {
            if (!intersect) res.append(b[j]);
            ++j;
        } else {
            IndexEngine::ItemHit h = a[i];
            h.d_count = saturated(qint64(a[i].d_count) + b[j].d_count);
            res.append(h);
            ++i;
            ++j;
        }
    }
    if (!intersect) {
        for (; i < a.size(); ++i)
            res.append(a[i]);
        for (; j < b.size(); ++j)
            res.append(b[j]);
    }
    return res;
}

IndexEngine::Hits combineHits(const IndexEngine::Hits& a, const IndexEngine::Hits& b, bool docAnd, bool itemAnd)
{
    IndexEngine::Hits res;
    res.reserve(docAnd ? qMin(a.size(), b.size()) : a.size() + b.size());
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].d_doc < b[j].d_doc) {
            if (!docAnd) res.append(a[i]);
            ++i;
        } else if (b[j].d_doc < a[i].d_doc) {
            if (!docAnd) res.append(b[j]);
            ++j;
        } else {
            IndexEngine::Hit h;
            h.d_doc = a[i].d_doc;
            h.d_total = saturated(qint64(a[i].d_total) + b[j].d_total);
            h.d_items = combineItems(a[i].d_items, b[j].d_items, itemAnd);
            res.append(h);
            ++i;
            ++j;
        }
    }
    if (!docAnd) {
        for (; i < a.size(); ++i)
            res.append(a[i]);
        for (; j < b.size(); ++j)
            res.append(b[j]);
    }
    return res;
}

} // namespace

void IndexEngine::setDocumentHook(DocumentHook hook)
{
    s_documentHook = hook;
}

IndexEngine::DocumentHook IndexEngine::getDocumentHook()
{
    return s_documentHook;
}

QUuid IndexEngine::rootUuid()
{
    return QUuid(QStringLiteral("{aa4374d8-ce71-4489-8a17-fd16b932dd28}"));
}

QString IndexEngine::indexPath(const QString& repositoryPath)
{
    return repositoryPath + QStringLiteral(".index");
}

Udb::Obj IndexEngine::getOrCreateRoot(Udb::Transaction* indexTxn)
{
    Q_ASSERT(indexTxn != nullptr);
    Udb::Obj root = indexTxn->getObject(rootUuid());
    if (root.isNull()) {
        root = indexTxn->createObject(rootUuid());
        indexTxn->commit();
    }
    return root;
}

IndexEngine::IndexEngine(const Udb::Obj& root, Udb::Transaction* watched, QObject* parent)
    : QObject(parent), d_root(root), d_watched(watched)
{
    root.checkNull();
    Udb::Transaction* txn = root.getTxn();
    Udb::Database* db = txn->getDb();
    d_separate = watched != txn;
    d_terms = new Udb::Global(db, this);
    d_postings = new Udb::Global(db, this);

    const DataCell termTable = root.getValue(AttrTermTable);
    const DataCell postTable = root.getValue(AttrPostTable);
    if (termTable.getType() == DataCell::TypeId32 && termTable.getId32() != 0 &&
        postTable.getType() == DataCell::TypeId32 && postTable.getId32() != 0) {
        d_open = d_terms->setTable(termTable.getId32()) && d_postings->setTable(postTable.getId32());
    } else if (!db->isReadOnly()) {
        DataCell cell;
        cell.setId32(d_terms->createTable());
        d_root.setValue(AttrTermTable, cell);
        cell.setId32(d_postings->createTable());
        d_root.setValue(AttrPostTable, cell);
        txn->commit();
        d_open = true;
        d_tablesEmpty = true;
    }
    if (d_watched) connect(d_watched, &Udb::Transaction::notify, this, &IndexEngine::onDbUpdate);
}

IndexEngine::~IndexEngine()
{
    if (d_watched) disconnect(d_watched, nullptr, this, nullptr);
    delete d_terms;
    delete d_postings;
}

void IndexEngine::setHelper(QObject* current, QObject* next)
{
    if (current && current != next && current->parent() == this) delete current;
}

void IndexEngine::setTokenizer(Tokenizer* tokenizer)
{
    setHelper(d_tokenizer, tokenizer);
    d_tokenizer = tokenizer;
}

void IndexEngine::setStemmer(Stemmer* stemmer)
{
    setHelper(d_stemmer, stemmer);
    d_stemmer = stemmer;
    // Words met so far were resolved with the previous stemmer.
    d_wordTerms.clear();
}

void IndexEngine::setStopper(Stopper* stopper)
{
    setHelper(d_stopper, stopper);
    d_stopper = stopper;
}

void IndexEngine::addAttribute(quint32 atom)
{
    d_atoms.insert(atom);
}

void IndexEngine::addType(quint32 type)
{
    d_types.insert(type);
}

bool IndexEngine::isEmpty() const
{
    if (d_root.isNull()) return true;
    const DataCell v = d_root.getValue(AttrTermCount);
    return v.getType() != DataCell::TypeUInt32 || v.getUInt32() == 0;
}

void IndexEngine::dropPending()
{
    d_pending.clear();
    d_wordTerms.clear();
    d_stemTerms.clear();
}

void IndexEngine::clear()
{
    dropPending();
    if (d_open) {
        d_terms->clear();
        d_postings->clear();
        d_tablesEmpty = true;
    }
    d_root.clearValue(AttrTermCount);
    d_root.getTxn()->commit();
}

void IndexEngine::flush()
{
    // A posting key is at most 5 + 9 + 9 bytes.
    struct Entry
    {
        char key[23];
        quint8 len;
        qint64 freq;
        bool operator<(const Entry& o) const
        {
            const int c = memcmp(key, o.key, qMin(len, o.len));
            return c < 0 || (c == 0 && len < o.len);
        }
    };
    std::vector<Entry> entries;
    entries.reserve(d_pending.size());
    QByteArray buf;
    buf.reserve(23);
    for (auto it = d_pending.constBegin(); it != d_pending.constEnd(); ++it) {
        const Frequency& f = it.value();
        if (f.now == f.before) continue;
        const PostKey& k = it.key();
        buf.resize(0);
        Stream::appendVarUInt32(buf, k.term);
        Stream::appendVarUInt64(buf, k.doc);
        if (k.item) Stream::appendVarUInt64(buf, k.item);
        Entry e;
        memcpy(e.key, buf.constData(), buf.size());
        e.len = quint8(buf.size());
        e.freq = f.now;
        entries.push_back(e);
    }
    d_pending.clear();
    if (entries.empty()) return;
    // Written in key order with one cursor, as the table's own buffer would be at its commit,
    // but without a second in-memory copy of every posting.
    std::sort(entries.begin(), entries.end());
    Udb::BtreeCursor cur;
    cur.open(d_postings->getDb()->getStore(), d_postings->getTable(), true);
    QByteArray value;
    value.reserve(5);
    for (const Entry& e : entries) {
        const QByteArray key = QByteArray::fromRawData(e.key, e.len);
        if (e.freq > 0) {
            value.resize(0);
            Stream::appendVarUInt32(value, quint32(e.freq));
            cur.insert(key, value);
        } else if (cur.moveTo(key)) {
            cur.remove();
        }
    }
}

void IndexEngine::commit(bool force)
{
    if (d_open)
        writeTables(force || d_separate);
    else if (force || d_separate)
        d_root.getTxn()->commit();
}

void IndexEngine::writeTables(bool withTxn)
{
    // One store transaction for both tables and the term counter: the index file never holds
    // terms beyond its counter or postings without their terms.
    Udb::StoreTxn txn(d_terms->getDb()->getStore());
    d_terms->commit();
    d_postings->commit();
    flush();
    if (withTxn) d_root.getTxn()->commit();
    txn.commit();
    if (d_written) d_tablesEmpty = false;
    d_written = false;
}

bool IndexEngine::isRoot(const Udb::Obj& object) const
{
    return object == d_root;
}

bool IndexEngine::accepts(const Udb::Obj& object, bool stored) const
{
    if (d_types.isEmpty()) return true;
    const DataCell type = object.getTxn()->getField(object.getOid(), Udb::Obj::AttrObjType, stored);
    return d_types.contains(type.getAtom());
}

quint64 IndexEngine::documentOf(const Udb::Obj& object, bool stored) const
{
    if (d_docMode && s_documentHook) {
        const quint64 doc = s_documentHook(object, stored);
        if (doc != 0) return doc;
    }
    return object.getOid();
}

void IndexEngine::indexObject(const Udb::Obj& object, bool removeOld)
{
    if (object.isNull() || isRoot(object) || !accepts(object, false)) return;
    for (quint32 atom : std::as_const(d_atoms)) {
        if (removeOld) process(object.getValue(atom, true), object, true);
        process(object.getValue(atom), object, false);
    }
}

void IndexEngine::processAll(const Udb::Obj& object, bool stored, bool remove)
{
    for (quint32 atom : std::as_const(d_atoms))
        process(object.getValue(atom, stored), object, remove);
}

void IndexEngine::process(const DataCell& value, const Udb::Obj& object, bool remove)
{
    if (d_tokenizer.isNull()) {
        qDebug() << "IndexEngine::process: no Tokenizer set";
        return;
    }
    // Markup is no part of an HTML text's words; entities and line breaks still separate them.
    const QString text =
        value.getType() == DataCell::TypeHtml ? Stream::stripMarkup(value.getStr(), true) : value.toString();
    if (text.isEmpty()) return;
    object.checkNull();
    // A removal concerns what is indexed now, that is under the document the file holds.
    const quint64 doc = documentOf(object, remove);
    d_tokenizer->setText(text);
    for (QString token = d_tokenizer->nextToken(); !token.isEmpty(); token = d_tokenizer->nextToken()) {
        if (d_stopper && d_stopper->isStopWord(token)) continue;
        indexWord(token, object.getOid(), doc, remove);
    }
}

void IndexEngine::index(const QString& word, const Udb::Obj& object, bool remove)
{
    object.checkNull();
    indexWord(word, object.getOid(), documentOf(object, remove), remove);
}

void IndexEngine::indexWord(const QString& word, quint64 oid, quint64 doc, bool remove)
{
    if (!d_open) return;
    const quint32 term = termNumber(word, !remove);
    if (term == 0) return;
    count(PostKey{term, doc, 0}, remove);
    if (d_docMode && doc != oid) count(PostKey{term, doc, oid}, remove);
}

quint32 IndexEngine::termNumber(const QString& word, bool create)
{
    auto known = d_wordTerms.constFind(word);
    if (known != d_wordTerms.constEnd()) return known.value();

    const QString stem = d_stemmer ? d_stemmer->stem(word) : word;
    if (stem.isEmpty()) return 0; // an empty term is never indexed
    const QByteArray key = stem.toUtf8();
    quint32 term = d_stemTerms.value(key, 0);
    if (term == 0 && !d_tablesEmpty) term = decodeNumber(d_terms->getValue(key));
    if (term == 0) {
        if (!create) return 0;
        const DataCell counter = d_root.getValue(AttrTermCount);
        if (counter.getType() == DataCell::TypeUInt32 && counter.getUInt32() == UINT_MAX) return 0; // used up
        term = d_root.incCounter(AttrTermCount);
        const QByteArray value = Stream::encodeVarUInt32(term);
        d_terms->setValue(key, value);
        if (d_reverse) d_terms->setValue(reversedKey(stem), value);
        d_written = true;
    }
    d_stemTerms.insert(key, term);
    d_wordTerms.insert(word, term);
    return term;
}

void IndexEngine::count(const PostKey& key, bool remove)
{
    auto it = d_pending.find(key);
    if (it == d_pending.end()) {
        qint64 stored = 0;
        if (!d_tablesEmpty) {
            QByteArray k;
            k.reserve(23);
            Stream::appendVarUInt32(k, key.term);
            Stream::appendVarUInt64(k, key.doc);
            if (key.item) Stream::appendVarUInt64(k, key.item);
            stored = decodeNumber(d_postings->getValue(k));
        }
        it = d_pending.insert(key, Frequency{stored, stored});
    }
    qint64& f = it.value().now;
    if (remove) {
        // A frequency of 0 or less is deleted at commit and then reads as 0.
        f = f > 1 ? f - 1 : 0;
    } else if (f >= INT_MAX) {
        qDebug() << "IndexEngine::index: frequency out of qint32 range";
    } else {
        ++f;
    }
    d_written = true;
}

void IndexEngine::onDbUpdate(Udb::UpdateInfo info)
{
    if (info.d_kind != Udb::UpdateInfo::PreCommit || !d_open || d_watched == nullptr) return;
    if (d_separate && isEmpty()) return; // an empty index is filled only by a rebuild

    try {
        // A copy: without a separate database, indexing writes the term counter into the very
        // buffer walked here.
        const Udb::Transaction::Changes changes = d_watched->getChanges();
        // One read transaction of the repository for all the stored values read below.
        Udb::BtreeCursor hold;
        Udb::Database* repo = d_watched->getDb();
        hold.open(repo->getStore(), repo->getObjTable(), false);
        bool processed = false;
        bool skip = false;
        quint32 current = 0;
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
            const quint32 oid = it.key().first;
            const quint32 atom = it.key().second;
            if (oid != current || it == changes.constBegin()) {
                current = oid;
                const Udb::Obj object = d_watched->getObject(oid);
                const bool erased = atom == 0 && it.value().isNull();
                skip = isRoot(object) || !accepts(object, erased);
                if (skip) continue;
                if (erased) {
                    // Once per object, whatever else the buffer holds for it.
                    processAll(object, true, true);
                    processed = true;
                    skip = true;
                    continue;
                }
                if (d_docMode && s_documentHook && documentOf(object, true) != documentOf(object, false)) {
                    // The object moved to another document: every indexed value moves with it.
                    processAll(object, true, true);
                    processAll(object, false, false);
                    processed = true;
                    skip = true;
                    continue;
                }
            }
            if (skip || !d_atoms.contains(atom)) continue;
            const Udb::Obj object = d_watched->getObject(oid);
            process(d_watched->getField(oid, atom, true), object, true);
            process(it.value(), object, false);
            processed = true;
        }
        if (processed) writeTables(d_separate);
    } catch (...) {
        // Half an update must not reach the index with a later commit.
        dropPending();
        d_terms->discard();
        d_postings->discard();
        d_written = false;
        throw;
    }
}

quint32 IndexEngine::lookupTerm(const QByteArray& key) const
{
    Udb::BtreeCursor cur;
    cur.open(d_terms->getDb()->getStore(), d_terms->getTable(), false);
    return cur.moveTo(key) ? decodeNumber(cur.readValue()) : 0;
}

QList<quint32> IndexEngine::findTerms(const QString& term, bool prefix, bool reverse) const
{
    QList<quint32> terms;
    if (!d_open) return terms;
    QString word = term.toLower();
    if (word.endsWith(QLatin1Char('*'))) {
        word.chop(1);
        prefix = true;
    } else if (word.endsWith(QLatin1Char('!'))) {
        word.chop(1);
        prefix = false;
    }
    const QString stem = d_stemmer ? d_stemmer->stem(word) : word;
    if (stem.isEmpty()) return terms; // no term is empty, and an empty prefix is no query

    if (!prefix && !reverse) {
        const quint32 n = lookupTerm(stem.toUtf8());
        if (n) terms.append(n);
        return terms;
    }
    QByteArray key = reverse ? reversedKey(stem) : stem.toUtf8();
    if (reverse && prefix) key.chop(1); // every reversed term that begins with the reversed stem
    Udb::BtreeCursor cur;
    cur.open(d_terms->getDb()->getStore(), d_terms->getTable(), false);
    for (bool ok = cur.moveTo(key, true); ok; ok = cur.moveNext(key)) {
        // Forward and reversed entries share the table; each query reads only its own kind.
        if (cur.readKey().endsWith(s_reverseMark) != reverse) continue;
        const quint32 n = decodeNumber(cur.readValue());
        if (n) terms.append(n);
    }
    return terms;
}

IndexEngine::Hits IndexEngine::find(const QString& term, bool prefix, bool reverse) const
{
    return findIn(term, prefix, reverse, nullptr);
}

IndexEngine::Hits IndexEngine::findIn(const QString& term, bool prefix, bool reverse, const Hits* within) const
{
    Hits hits;
    if (!d_open) return hits;
    // Opened first, so that the dictionary lookup shares its read transaction.
    Udb::BtreeCursor cur;
    cur.open(d_postings->getDb()->getStore(), d_postings->getTable(), false);
    const QList<quint32> terms = findTerms(term, prefix, reverse);
    if (terms.isEmpty()) return hits;

    // The entries of one document are adjacent: one group per document and term, each holding
    // the document entry's frequency and the range of its item entries.
    std::vector<Group>& groups = d_scratch.groups;
    std::vector<ItemHit>& items = d_scratch.items;
    std::vector<ItemHit>& merged = d_scratch.merged;
    groups.clear();
    items.clear();
    // Takes one entry; false for a malformed key.
    auto take = [&](const QByteArray& key, int termLen) {
        const char* p = key.constData() + termLen;
        const int len = key.size() - termLen;
        quint64 doc = 0, item = 0;
        const int n = Stream::decodeVarUInt64(p, len, doc);
        if (n == 0) return;
        if (len > n && Stream::decodeVarUInt64(p + n, len - n, item) == 0) return;
        if (groups.empty() || groups.back().doc != doc)
            groups.push_back(Group{doc, 0, int(items.size()), int(items.size())});
        const qint64 freq = decodeNumber(cur.readValue());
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
    std::vector<QByteArray> wanted;
    if (within) {
        wanted.reserve(within->size());
        for (const Hit& h : *within)
            wanted.push_back(Stream::encodeVarUInt64(h.d_doc));
        std::sort(wanted.begin(), wanted.end());
    }
    for (quint32 t : terms) {
        const QByteArray prefixKey = termKey(t);
        const int termLen = prefixKey.size();
        if (!within) {
            for (bool ok = cur.moveTo(prefixKey, true); ok; ok = cur.moveNext(prefixKey))
                take(cur.readKey(), termLen);
            continue;
        }
        size_t w = 0;
        int skipped = 0;
        bool ok = cur.moveTo(prefixKey, true);
        while (ok && w < wanted.size()) {
            const QByteArray key = cur.readKey();
            quint64 doc = 0;
            const int n = Stream::decodeVarUInt64(key.constData() + termLen, key.size() - termLen, doc);
            const int c = n == 0 ? -1 : compareBytes(key.constData() + termLen, n, wanted[w]);
            if (c > 0) { // the wanted document has no entry of this term
                ++w;
                skipped = 0;
            } else if (c < 0) {
                if (++skipped < 8) {
                    ok = cur.moveNext(prefixKey);
                } else {
                    skipped = 0;
                    ok = cur.moveTo(prefixKey + wanted[w], true) ||
                         (cur.isValid() && cur.readKey().startsWith(prefixKey));
                }
            } else {
                take(key, termLen);
                skipped = 0;
                ok = cur.moveNext(prefixKey);
            }
        }
    }
    // Keys follow the byte order of the encoded numbers, which is not their numeric order.
    if (!std::is_sorted(groups.begin(), groups.end()))
        std::sort(groups.begin(), groups.end(), [](const Group& x, const Group& y) {
            return x.doc < y.doc || (x.doc == y.doc && x.begin < y.begin);
        });
    auto byItem = [](const ItemHit& x, const ItemHit& y) { return x.d_item < y.d_item; };
    hits.reserve(int(groups.size()));
    for (size_t g = 0; g < groups.size();) {
        size_t last = g + 1;
        while (last < groups.size() && groups[last].doc == groups[g].doc)
            ++last;
        qint64 total = 0;
        const ItemHit* first = items.data() + groups[g].begin;
        const ItemHit* end = items.data() + groups[g].end;
        if (last > g + 1 || !std::is_sorted(first, end, byItem)) {
            merged.clear();
            for (size_t k = g; k < last; ++k)
                merged.insert(merged.end(), items.begin() + groups[k].begin, items.begin() + groups[k].end);
            std::stable_sort(merged.begin(), merged.end(), byItem);
            first = merged.data();
            end = merged.data() + merged.size();
        }
        for (size_t k = g; k < last; ++k)
            total += groups[k].total;
        hits.append(Hit());
        Hit& hit = hits.last();
        hit.d_doc = groups[g].doc;
        hit.d_total = saturated(total);
        hit.d_items.reserve(int(end - first));
        for (const ItemHit* i = first; i != end; ++i) {
            if (!hit.d_items.isEmpty() && hit.d_items.last().d_item == i->d_item)
                hit.d_items.last().d_count = saturated(qint64(hit.d_items.last().d_count) + i->d_count);
            else
                hit.d_items.append(*i);
        }
        g = last;
    }
    return hits;
}

IndexEngine::Hits IndexEngine::findWithJoker(const QString& pattern, bool itemAnd, bool prefixDefault) const
{
    return findWithJokerIn(pattern, itemAnd, prefixDefault, nullptr);
}

IndexEngine::Hits IndexEngine::findWithJokerIn(const QString& pattern, bool itemAnd, bool prefixDefault,
                                               const Hits* within) const
{
    const QString lower = pattern.toLower();
    const QStringList parts = lower.split(QLatin1Char('*'), Qt::KeepEmptyParts);
    if (parts.size() >= 3) {
        qDebug() << "IndexEngine::findWithJoker: only one joker supported:" << pattern;
        return Hits();
    }
    if (parts.size() == 1) return findIn(parts[0], prefixDefault, false, within);
    const QString& before = parts[0];
    const QString& after = parts[1];
    if (!after.isEmpty() && !d_reverse) {
        qDebug() << "IndexEngine::findWildcard: not using reverse index; only trailing wildcard supported:" << pattern;
        return Hits();
    }
    if (before.isEmpty() && after.isEmpty()) return Hits();
    if (!before.isEmpty() && !after.isEmpty()) {
        const Hits first = findIn(before, true, false, within);
        return intersect(first, findIn(after, true, true, &first), itemAnd);
    }
    if (!after.isEmpty()) return findIn(after, !prefixDefault, true, within);
    return findIn(before, !prefixDefault, false, within);
}

IndexEngine::Hits IndexEngine::search(const QStringList& terms, bool docAnd, bool itemAnd, bool useJoker,
                                      bool prefixDefault) const
{
    Hits result;
    if (terms.isEmpty() || !d_open) return result;
    // One read transaction of the index for every lookup of this search.
    Udb::BtreeCursor hold;
    hold.open(d_terms->getDb()->getStore(), d_terms->getTable(), false);
    // The intersection does not depend on the order of the terms: the rarest goes first, so that
    // the others need to be read only for the documents it found.
    QList<int> order;
    for (int i = 0; i < terms.size(); ++i)
        order << i;
    if (docAnd && terms.size() > 1) {
        QList<int> sizes;
        for (const QString& t : terms)
            sizes << estimate(t, useJoker, prefixDefault);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return sizes[a] < sizes[b]; });
    }
    for (int k = 0; k < order.size(); ++k) {
        const QString& term = terms[order[k]];
        // Under AND only the documents found so far can stay.
        const Hits* within = k > 0 && docAnd ? &result : nullptr;
        const Hits hits = useJoker ? findWithJokerIn(term, itemAnd, prefixDefault, within)
                                   : findIn(term, prefixDefault, false, within);
        if (k == 0)
            result = hits;
        else
            result = docAnd ? intersect(result, hits, itemAnd) : unite(result, hits, itemAnd);
    }
    return result;
}

int IndexEngine::estimate(const QString& term, bool useJoker, bool prefixDefault) const
{
    const int cap = s_estimateCap;
    QString word = term;
    bool prefix = prefixDefault;
    if (useJoker) {
        const int jokers = word.count(QLatin1Char('*'));
        if (jokers > 1 || (jokers == 1 && !word.endsWith(QLatin1Char('*')))) return cap;
        if (jokers == 1) {
            word.chop(1);
            prefix = !prefixDefault;
        }
    }
    Udb::BtreeCursor cur;
    cur.open(d_postings->getDb()->getStore(), d_postings->getTable(), false);
    int n = 0;
    for (quint32 t : findTerms(word, prefix, false)) {
        const QByteArray key = termKey(t);
        for (bool ok = cur.moveTo(key, true); ok && n < cap; ok = cur.moveNext(key))
            ++n;
        if (n >= cap) break;
    }
    return n;
}

IndexEngine::Hits IndexEngine::intersect(const Hits& a, const Hits& b, bool itemAnd)
{
    return combineHits(a, b, true, itemAnd);
}

IndexEngine::Hits IndexEngine::unite(const Hits& a, const Hits& b, bool itemAnd)
{
    return combineHits(a, b, false, itemAnd);
}
