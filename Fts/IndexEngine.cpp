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

// Reversed-term entries of the dictionary end with this byte; no stem contains it.
const char s_reverseMark = 0x07;

int saturated(qint64 v)
{
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
}

// Byte order of two encoded numbers, as the table orders keys.
int compareBytes(const char* a, int alen, const char* b, int blen)
{
    const int c = memcmp(a, b, size_t(qMin(alen, blen)));
    return c != 0 ? c : alen - blen;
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
        cell.setUInt32(CurrentFormat);
        d_root.setValue(AttrFormat, cell);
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
    d_tokenTerms.clear();
}

void IndexEngine::setStopper(Stopper* stopper)
{
    setHelper(d_stopper, stopper);
    d_stopper = stopper;
    d_tokenTerms.clear();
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

bool IndexEngine::needsRebuild() const
{
    if (d_root.isNull() || isEmpty()) return false;
    if (d_missed || d_root.getValue(AttrMissed).getType() == DataCell::TypeTrue) return true;
    const DataCell v = d_root.getValue(AttrFormat);
    return v.getType() != DataCell::TypeUInt32 || v.getUInt32() != CurrentFormat;
}

void IndexEngine::dropPending()
{
    d_pending.clear();
    d_wordTerms.clear();
    d_tokenTerms.clear();
    d_stemTerms.clear();
    d_newTerms.clear();
    d_written = false;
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
    d_root.clearValue(AttrMissed);
    DataCell format;
    format.setUInt32(CurrentFormat);
    d_root.setValue(AttrFormat, format);
    d_root.getTxn()->commit();
    d_missed = false;
    d_markUnstored = false;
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
    for (const Pending& k : d_pending.all()) {
        if (k.term == 0 || k.now == k.before) continue;
        buf.resize(0);
        Stream::appendVarUInt32(buf, k.term);
        Stream::appendVarUInt64(buf, k.doc);
        if (k.item) Stream::appendVarUInt64(buf, k.item);
        Entry e;
        memcpy(e.key, buf.constData(), buf.size());
        e.len = quint8(buf.size());
        e.freq = k.now;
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

void IndexEngine::flushTerms()
{
    if (d_newTerms.empty()) return;
    // In key order with one cursor; a key occurs once, since every created term is remembered.
    // Kept until the store transaction commits.
    std::sort(d_newTerms.begin(), d_newTerms.end(),
              [](const std::pair<QByteArray, QByteArray>& a, const std::pair<QByteArray, QByteArray>& b) {
                  return a.first < b.first;
              });
    {
        Udb::BtreeCursor cur;
        cur.open(d_terms->getDb()->getStore(), d_terms->getTable(), true);
        for (const auto& e : d_newTerms)
            cur.insert(e.first, e.second);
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
    flushTerms();
    d_postings->commit();
    flush();
    if (withTxn) d_root.getTxn()->commit();
    txn.commit();
    if (withTxn) d_markUnstored = false;
    d_newTerms.clear();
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
    if (!d_open) return;
    const quint64 oid = object.getOid();
    const bool withItem = d_docMode && doc != oid;
    d_tokenizer->setText(text);
    for (QString token = d_tokenizer->nextToken(); !token.isEmpty(); token = d_tokenizer->nextToken()) {
        const quint32 term = tokenTerm(token, !remove);
        if (term == 0) continue;
        count(PostKey{term, doc, 0}, remove);
        if (withItem) count(PostKey{term, doc, oid}, remove);
    }
}

quint32 IndexEngine::tokenTerm(const QString& token, bool create)
{
    auto known = d_tokenTerms.constFind(token);
    if (known != d_tokenTerms.constEnd()) return known.value();
    if (d_stopper && d_stopper->isStopWord(token)) {
        d_tokenTerms.insert(token, 0);
        return 0;
    }
    // Unknown words of a removal are not kept: a later addition gives them a term.
    const quint32 term = stemTerm(token, create);
    if (term != 0) d_tokenTerms.insert(token, term);
    return term;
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
    const quint32 term = stemTerm(word, create);
    if (term != 0) d_wordTerms.insert(word, term);
    return term;
}

quint32 IndexEngine::stemTerm(const QString& word, bool create)
{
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
        d_newTerms.emplace_back(key, value);
        if (d_reverse) d_newTerms.emplace_back(reversedKey(stem), value);
        d_written = true;
    }
    d_stemTerms.insert(key, term);
    return term;
}

void IndexEngine::count(const PostKey& key, bool remove)
{
    Pending* it = d_pending.findOrAdd(key);
    if (it->term == 0) {
        quint32 stored = 0;
        if (!d_tablesEmpty) {
            QByteArray k;
            k.reserve(23);
            Stream::appendVarUInt32(k, key.term);
            Stream::appendVarUInt64(k, key.doc);
            if (key.item) Stream::appendVarUInt64(k, key.item);
            stored = decodeNumber(d_postings->getValue(k));
        }
        d_pending.place(it, key, stored);
    }
    quint32& f = it->now;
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

size_t IndexEngine::PendingTable::slotOf(const PostKey& key) const
{
    quint64 h = key.doc * 0x9E3779B97F4A7C15ull + key.item * 0xC2B2AE3D27D4EB4Full + key.term * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return size_t(h) & (d_slots.size() - 1);
}

IndexEngine::Pending* IndexEngine::PendingTable::findOrAdd(const PostKey& key)
{
    // At most five eighths full, so that probe runs stay short.
    if ((d_count + 1) * 8 > d_slots.size() * 5) grow();
    const size_t mask = d_slots.size() - 1;
    for (size_t i = slotOf(key);; i = (i + 1) & mask) {
        Pending& p = d_slots[i];
        if (p.term == 0 || (p.term == key.term && p.doc == key.doc && p.item == key.item)) return &p;
    }
}

void IndexEngine::PendingTable::place(Pending* slot, const PostKey& key, quint32 stored)
{
    *slot = Pending{key.term, stored, stored, key.doc, key.item};
    ++d_count;
}

void IndexEngine::PendingTable::grow()
{
    std::vector<Pending> old(d_slots.empty() ? 1024 : d_slots.size() * 2, Pending{0, 0, 0, 0, 0});
    old.swap(d_slots);
    const size_t mask = d_slots.size() - 1;
    for (const Pending& p : old) {
        if (p.term == 0) continue;
        size_t i = slotOf(PostKey{p.term, p.doc, p.item});
        while (d_slots[i].term != 0)
            i = (i + 1) & mask;
        d_slots[i] = p;
    }
}

void IndexEngine::PendingTable::clear()
{
    std::vector<Pending>().swap(d_slots);
    d_count = 0;
}

void IndexEngine::onDbUpdate(Udb::UpdateInfo info)
{
    if (info.d_kind != Udb::UpdateInfo::PreCommit || !d_open || d_watched == nullptr) return;
    if (d_separate && isEmpty()) return; // an empty index is filled only by a rebuild

    try {
        // A copy: without a separate database, indexing writes the term counter into the very
        // buffer walked here.
        const Udb::Transaction::Changes changes = d_watched->getChanges();
        bool processed = false;
        bool skip = false;
        quint32 current = 0;
        {
            // One read transaction of the repository and one of the index for all the values read
            // below, instead of one per read; both end before the index is written.
            const Udb::BtreeStore::ReadLock holdRepo(d_watched->getDb()->getStore());
            const Udb::BtreeStore::ReadLock holdIndex(d_postings->getDb()->getStore());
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
        }
        if (processed || d_markUnstored) writeTables(d_separate);
    } catch (...) {
        // Half an update must not reach the index with a later commit.
        dropPending();
        d_terms->discard();
        d_postings->discard();
        markMissed();
        throw;
    }
}

void IndexEngine::markMissed()
{
    d_missed = true;
    Udb::Transaction* txn = d_root.getTxn();
    // The index transaction holds only the engine's own changes when it is separate: the term
    // counter of terms that were just dropped goes with them.
    if (d_separate) txn->rollback();
    DataCell mark;
    mark.setBool(true);
    d_root.setValue(AttrMissed, mark);
    d_markUnstored = true;
    if (!d_separate) return; // written with the watched transaction's own commit
    try {
        txn->commit();
        d_markUnstored = false;
    } catch (const std::exception& e) {
        // Kept in the index transaction until a later commit of the index succeeds.
        qWarning() << "IndexEngine: the index could not record a missed commit yet:" << e.what();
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
    RawHits raw;
    collect(term, prefix, reverse, nullptr, raw);
    return toHits(raw);
}

void IndexEngine::collect(const QString& term, bool prefix, bool reverse, const RawHits* within, RawHits& out) const
{
    out.docs.clear();
    out.items.clear();
    if (!d_open) return;
    // Opened first, so that the dictionary lookup shares its read transaction.
    Udb::BtreeCursor cur;
    cur.open(d_postings->getDb()->getStore(), d_postings->getTable(), false);
    const QList<quint32> terms = findTerms(term, prefix, reverse);
    if (terms.isEmpty() || (within && within->docs.empty())) return;

    // The entries of one document are adjacent: one group per document and term, each holding
    // the document entry's frequency and the range of its item entries.
    std::vector<RawDoc>& groups = d_scratch.groups;
    std::vector<ItemHit>& items = d_scratch.items;
    groups.clear();
    items.clear();
    // One posting: the key's bytes after the term number, and the frequency, both read in place.
    auto take = [&](const char* p, int len, QByteArrayView v) {
        quint64 doc = 0, item = 0;
        const int n = Stream::decodeVarUInt64(p, len, doc);
        if (n == 0) return;
        if (len > n && Stream::decodeVarUInt64(p + n, len - n, item) == 0) return;
        if (groups.empty() || groups.back().doc != doc)
            groups.push_back(RawDoc{doc, 0, int(items.size()), int(items.size())});
        quint32 freq = 0;
        if (Stream::decodeVarUInt32(v.data(), int(v.size()), freq) == 0) freq = 0;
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
    std::vector<Encoded>& wanted = d_scratch.wanted;
    wanted.clear();
    if (within) {
        QByteArray enc;
        for (const RawDoc& d : within->docs) {
            enc.resize(0);
            Stream::appendVarUInt64(enc, d.doc);
            Encoded e;
            memcpy(e.bytes, enc.constData(), size_t(enc.size()));
            e.len = int(enc.size());
            wanted.push_back(e);
        }
        std::sort(wanted.begin(), wanted.end(),
                  [](const Encoded& x, const Encoded& y) { return compareBytes(x.bytes, x.len, y.bytes, y.len) < 0; });
    }
    for (quint32 t : terms) {
        const QByteArray prefixKey = termKey(t);
        const int termLen = prefixKey.size();
        if (!within) {
            if (!cur.moveTo(prefixKey, true)) continue;
            QByteArrayView key = cur.keyView();
            QByteArrayView value = cur.valueView();
            do {
                take(key.data() + termLen, int(key.size()) - termLen, value);
            } while (cur.nextInPrefix(prefixKey, key, value));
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
                    ok = cur.moveTo(prefixKey + QByteArray::fromRawData(wanted[w].bytes, wanted[w].len), true) ||
                         (cur.isValid() && cur.readKey().startsWith(prefixKey));
                }
            } else {
                take(key + termLen, len - termLen, vv);
                skipped = 0;
                ok = cur.nextInPrefix(prefixKey, kv, vv);
            }
        }
    }
    // Keys follow the byte order of the encoded numbers, which is not their numeric order.
    if (!std::is_sorted(groups.begin(), groups.end()))
        std::sort(groups.begin(), groups.end(), [](const RawDoc& x, const RawDoc& y) {
            return x.doc < y.doc || (x.doc == y.doc && x.begin < y.begin);
        });
    auto byItem = [](const ItemHit& x, const ItemHit& y) { return x.d_item < y.d_item; };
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

void IndexEngine::intersectRaw(const RawHits& a, const RawHits& b, bool itemAnd, RawHits& out)
{
    out.docs.clear();
    out.items.clear();
    size_t i = 0, j = 0;
    while (i < a.docs.size() && j < b.docs.size()) {
        const RawDoc& x = a.docs[i];
        const RawDoc& y = b.docs[j];
        if (x.doc < y.doc) {
            ++i;
        } else if (y.doc < x.doc) {
            ++j;
        } else {
            RawDoc d{x.doc, x.total + y.total, int(out.items.size()), 0};
            int p = x.begin, q = y.begin;
            while (p < x.end && q < y.end) {
                const ItemHit& u = a.items[size_t(p)];
                const ItemHit& v = b.items[size_t(q)];
                if (u.d_item < v.d_item) {
                    if (!itemAnd) out.items.push_back(u);
                    ++p;
                } else if (v.d_item < u.d_item) {
                    if (!itemAnd) out.items.push_back(v);
                    ++q;
                } else {
                    out.items.push_back(ItemHit{u.d_item, saturated(qint64(u.d_count) + v.d_count)});
                    ++p;
                    ++q;
                }
            }
            if (!itemAnd) {
                out.items.insert(out.items.end(), a.items.begin() + p, a.items.begin() + x.end);
                out.items.insert(out.items.end(), b.items.begin() + q, b.items.begin() + y.end);
            }
            d.end = int(out.items.size());
            out.docs.push_back(d);
            ++i;
            ++j;
        }
    }
}

IndexEngine::Hits IndexEngine::toHits(const RawHits& raw)
{
    Hits hits;
    hits.reserve(int(raw.docs.size()));
    for (const RawDoc& d : raw.docs) {
        hits.append(Hit());
        Hit& h = hits.last();
        h.d_doc = d.doc;
        h.d_total = saturated(d.total);
        if (d.end > d.begin) h.d_items = QList<ItemHit>(raw.items.begin() + d.begin, raw.items.begin() + d.end);
    }
    return hits;
}

IndexEngine::Hits IndexEngine::findWithJoker(const QString& pattern, bool itemAnd, bool prefixDefault) const
{
    RawHits raw;
    findWithJokerRaw(pattern, itemAnd, prefixDefault, nullptr, raw);
    return toHits(raw);
}

void IndexEngine::findWithJokerRaw(const QString& pattern, bool itemAnd, bool prefixDefault, const RawHits* within,
                                   RawHits& out) const
{
    out.docs.clear();
    out.items.clear();
    const QString lower = pattern.toLower();
    const QStringList parts = lower.split(QLatin1Char('*'), Qt::KeepEmptyParts);
    if (parts.size() >= 3) {
        qDebug() << "IndexEngine::findWithJoker: only one joker supported:" << pattern;
        return;
    }
    if (parts.size() == 1) return collect(parts[0], prefixDefault, false, within, out);
    const QString& before = parts[0];
    const QString& after = parts[1];
    if (!after.isEmpty() && !d_reverse) {
        qDebug() << "IndexEngine::findWildcard: not using reverse index; only trailing wildcard supported:" << pattern;
        return;
    }
    if (before.isEmpty() && after.isEmpty()) return;
    if (!before.isEmpty() && !after.isEmpty()) {
        RawHits first, second;
        collect(before, true, false, within, first);
        collect(after, true, true, &first, second);
        return intersectRaw(first, second, itemAnd, out);
    }
    if (!after.isEmpty()) return collect(after, !prefixDefault, true, within, out);
    collect(before, !prefixDefault, false, within, out);
}

IndexEngine::Hits IndexEngine::search(const QStringList& terms, bool docAnd, bool itemAnd, bool useJoker,
                                      bool prefixDefault) const
{
    if (terms.isEmpty() || !d_open) return Hits();
    // One read transaction of the index for every lookup of this search.
    const Udb::BtreeStore::ReadLock hold(d_terms->getDb()->getStore());
    auto hitsOf = [&](const QString& term, const RawHits* within, RawHits& out) {
        if (useJoker)
            findWithJokerRaw(term, itemAnd, prefixDefault, within, out);
        else
            collect(term, prefixDefault, false, within, out);
    };
    if (!docAnd) {
        Hits result;
        for (int i = 0; i < terms.size(); ++i) {
            RawHits raw;
            hitsOf(terms[i], nullptr, raw);
            result = i == 0 ? toHits(raw) : unite(result, toHits(raw), itemAnd);
        }
        return result;
    }
    // The intersection does not depend on the order of the terms: the rarest goes first, so that
    // the others need to be read only for the documents it found.
    const QList<int> order = terms.size() > 1 ? rarestFirst(terms, useJoker, prefixDefault) : QList<int>{0};
    RawHits result, next, joined;
    hitsOf(terms[order[0]], nullptr, result);
    for (int k = 1; k < order.size(); ++k) {
        hitsOf(terms[order[k]], &result, next);
        intersectRaw(result, next, itemAnd, joined);
        std::swap(result, joined);
    }
    return toHits(result);
}

QList<int> IndexEngine::rarestFirst(const QStringList& terms, bool useJoker, bool prefixDefault) const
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
        for (quint32 t : findTerms(word, prefix, false))
            r.prefixes << termKey(t);
        r.cur.open(d_postings->getDb()->getStore(), d_postings->getTable(), false);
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

IndexEngine::Hits IndexEngine::intersect(const Hits& a, const Hits& b, bool itemAnd)
{
    return combineHits(a, b, true, itemAnd);
}

IndexEngine::Hits IndexEngine::unite(const Hits& a, const Hits& b, bool itemAnd)
{
    return combineHits(a, b, false, itemAnd);
}
