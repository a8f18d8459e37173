#include "IndexEngine.h"
#include <Fts/Stemmer.h>
#include <Fts/Stopper.h>
#include <Fts/Tokenizer.h>
#include <QDebug>
#include <Udb/BtreeCursor.h>
#include <Udb/Database.h>
#include <Udb/Global.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <climits>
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

// One posting met by a query: item 0 stands for the document entry.
struct Posting
{
    quint64 doc;
    quint64 item;
    qint64 freq;
    bool operator<(const Posting& o) const { return doc < o.doc || (doc == o.doc && item < o.item); }
};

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
    for (auto it = d_pending.constBegin(); it != d_pending.constEnd(); ++it) {
        const Frequency& f = it.value();
        if (f.now == f.before) continue;
        const PostKey& k = it.key();
        QByteArray key;
        key.reserve(23);
        Stream::appendVarUInt32(key, k.term);
        Stream::appendVarUInt64(key, k.doc);
        if (k.item) Stream::appendVarUInt64(key, k.item);
        d_postings->setValue(key, f.now > 0 ? Stream::encodeVarUInt32(quint32(f.now)) : QByteArray());
    }
    d_pending.clear();
}

void IndexEngine::commit(bool force)
{
    if (d_open) {
        flush();
        d_terms->commit();
        d_postings->commit();
        if (d_written) d_tablesEmpty = false;
        d_written = false;
    }
    if (force || d_separate) d_root.getTxn()->commit();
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
        if (processed) {
            flush();
            d_terms->commit();
            d_postings->commit();
            if (d_written) d_tablesEmpty = false;
            d_written = false;
            if (d_separate) d_root.getTxn()->commit();
        }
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
    Hits hits;
    const QList<quint32> terms = findTerms(term, prefix, reverse);
    if (terms.isEmpty()) return hits;

    std::vector<Posting> postings;
    Udb::BtreeCursor cur;
    cur.open(d_postings->getDb()->getStore(), d_postings->getTable(), false);
    for (quint32 t : terms) {
        const QByteArray prefixKey = termKey(t);
        for (bool ok = cur.moveTo(prefixKey, true); ok; ok = cur.moveNext(prefixKey)) {
            const QByteArray key = cur.readKey();
            const char* p = key.constData() + prefixKey.size();
            int len = key.size() - prefixKey.size();
            quint64 doc = 0, item = 0;
            const int n = Stream::decodeVarUInt64(p, len, doc);
            if (n == 0) continue;
            if (len > n && Stream::decodeVarUInt64(p + n, len - n, item) == 0) continue;
            postings.push_back(Posting{doc, item, qint64(decodeNumber(cur.readValue()))});
        }
    }
    // Keys follow the byte order of the encoded numbers, which is not their numeric order.
    std::sort(postings.begin(), postings.end());
    for (size_t i = 0; i < postings.size();) {
        Hit hit;
        hit.d_doc = postings[i].doc;
        qint64 total = 0;
        for (; i < postings.size() && postings[i].doc == hit.d_doc;) {
            const quint64 item = postings[i].item;
            qint64 sum = 0;
            for (; i < postings.size() && postings[i].doc == hit.d_doc && postings[i].item == item; ++i)
                sum += postings[i].freq;
            if (item == 0)
                total += sum;
            else
                hit.d_items.append(ItemHit{item, saturated(sum)});
        }
        hit.d_total = saturated(total);
        hits.append(hit);
    }
    return hits;
}

IndexEngine::Hits IndexEngine::findWithJoker(const QString& pattern, bool itemAnd, bool prefixDefault) const
{
    const QString lower = pattern.toLower();
    const QStringList parts = lower.split(QLatin1Char('*'), Qt::KeepEmptyParts);
    if (parts.size() >= 3) {
        qDebug() << "IndexEngine::findWithJoker: only one joker supported:" << pattern;
        return Hits();
    }
    if (parts.size() == 1) return find(parts[0], prefixDefault, false);
    const QString& before = parts[0];
    const QString& after = parts[1];
    if (!after.isEmpty() && !d_reverse) {
        qDebug() << "IndexEngine::findWildcard: not using reverse index; only trailing wildcard supported:" << pattern;
        return Hits();
    }
    if (before.isEmpty() && after.isEmpty()) return Hits();
    if (!before.isEmpty() && !after.isEmpty())
        return intersect(find(before, true, false), find(after, true, true), itemAnd);
    if (!after.isEmpty()) return find(after, !prefixDefault, true);
    return find(before, !prefixDefault, false);
}

IndexEngine::Hits IndexEngine::search(const QStringList& terms, bool docAnd, bool itemAnd, bool useJoker,
                                      bool prefixDefault) const
{
    Hits result;
    for (int i = 0; i < terms.size(); ++i) {
        if (i > 0 && docAnd && result.isEmpty()) break; // nothing can join an empty intersection
        const Hits hits =
            useJoker ? findWithJoker(terms[i], itemAnd, prefixDefault) : find(terms[i], prefixDefault, false);
        if (i == 0)
            result = hits;
        else
            result = docAnd ? intersect(result, hits, itemAnd) : unite(result, hits, itemAnd);
    }
    return result;
}

IndexEngine::Hits IndexEngine::intersect(const Hits& a, const Hits& b, bool itemAnd)
{
    return combineHits(a, b, true, itemAnd);
}

IndexEngine::Hits IndexEngine::unite(const Hits& a, const Hits& b, bool itemAnd)
{
    return combineHits(a, b, false, itemAnd);
}
