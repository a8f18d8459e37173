// Fts::IndexEngine: construction, configuration, gathering changes, writing the tables and
// following the watched transaction. Queries are in IndexEngineQuery.cpp, the combination of hit
// lists in IndexEngineHits.cpp.
#include <Fts/IndexEnginePrivate.h>
#include <Fts/LetterOrNumberTok.h>
#include <QDebug>
#include <Udb/BtreeCursor.h>
#include <Udb/Database.h>
#include <Udb/Global.h>
#include <Udb/StoreTxn.h>
#include <Udb/Transaction.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <typeinfo>
#include <vector>
using namespace Fts;
using Stream::DataCell;

namespace {

IndexEngine::DocumentHook s_documentHook = nullptr;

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
    : QObject(parent), d_root(root), d_watched(watched), d_imp(new Imp)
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
    d_imp->wordTerms.clear();
    d_imp->tokenTerms.clear();
}

void IndexEngine::setStopper(Stopper* stopper)
{
    setHelper(d_stopper, stopper);
    d_stopper = stopper;
    d_imp->tokenTerms.clear();
}

void IndexEngine::addAttribute(quint32 atom)
{
    d_atoms.insert(atom);
}

void IndexEngine::setRebuildBound(size_t postings)
{
    d_imp->spillBound = qMax(size_t(1), postings);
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

bool IndexEngine::isComplete() const
{
    return !d_root.isNull() && d_root.getValue(AttrComplete).getType() == DataCell::TypeTrue;
}

void IndexEngine::setComplete(bool on)
{
    if (on) {
        DataCell mark;
        mark.setBool(true);
        d_root.setValue(AttrComplete, mark);
    } else {
        d_root.clearValue(AttrComplete);
    }
}

bool IndexEngine::needsRebuild() const
{
    if (d_root.isNull() || (isEmpty() && !isComplete())) return false;
    if (d_missed || d_root.getValue(AttrMissed).getType() == DataCell::TypeTrue) return true;
    if (getStoredLanguage() != d_language) return true;
    const DataCell v = d_root.getValue(AttrFormat);
    return v.getType() != DataCell::TypeUInt32 || v.getUInt32() != CurrentFormat;
}

void IndexEngine::dropPending()
{
    d_imp->pending.clear();
    d_imp->wordTerms.clear();
    d_imp->tokenTerms.clear();
    d_imp->stemTerms.clear();
    d_imp->newTerms.clear();
    d_written = false;
}

void IndexEngine::clear()
{
    dropPending();
    d_imp->bulk = false;
    if (d_open) {
        d_terms->clear();
        d_postings->clear();
        d_tablesEmpty = true;
    }
    d_root.clearValue(AttrTermCount);
    d_root.clearValue(AttrMissed);
    d_root.clearValue(AttrComplete);
    d_root.clearValue(AttrSource);
    DataCell format;
    format.setUInt32(CurrentFormat);
    d_root.setValue(AttrFormat, format);
    recordLanguage();
    d_root.getTxn()->commit();
    d_missed = false;
    d_markUnstored = false;
    if (!d_helperLanguage.isEmpty()) applyLanguage();
}

void IndexEngine::flush()
{
    std::vector<Imp::Posting> posts;
    posts.swap(d_imp->appended); // postings of a rebuild; then no key is pending
    const bool summed = !posts.empty();
    posts.reserve(posts.size() + d_imp->pending.size());
    for (const Imp::Pending& k : d_imp->pending.all()) {
        if (k.term == 0 || k.now == k.before) continue;
        Imp::Posting p{0, 0, k.term, k.now};
        if (!Imp::pack(k.doc, p.docKey) || (k.item != 0 && !Imp::pack(k.item, p.itemKey))) return flushWide();
        posts.push_back(p);
    }
    d_imp->pending.clear();
    if (posts.empty()) return;

    // Key order: the terms in the byte order of their encodings, each term's postings by
    // document and item. The postings are bucketed by term (one pass to count, one to place),
    // then each term's few postings are sorted on their packed numbers.
    std::vector<quint64>& termKeys = d_imp->termKeys;
    quint32 maxTerm = 0;
    for (const Imp::Posting& p : posts)
        maxTerm = qMax(maxTerm, p.term);
    std::vector<quint32> start(size_t(maxTerm) + 1, 0);
    for (const Imp::Posting& p : posts)
        ++start[p.term];
    std::vector<quint32> order; // the terms present, in key order
    for (quint32 t = 1; t <= maxTerm; ++t)
        if (start[t] != 0) order.push_back(t);
    if (termKeys.size() <= maxTerm) termKeys.resize(size_t(maxTerm) + 1, 0);
    for (quint32 t : order)
        if (termKeys[t] == 0) termKeys[t] = Imp::packBytes(termKey(t));
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return termKeys[a] < termKeys[b]; });
    quint32 at = 0;
    for (quint32 t : order) {
        const quint32 n = start[t];
        start[t] = at;
        at += n;
    }
    std::vector<Imp::Posting> sorted(posts.size());
    for (const Imp::Posting& p : posts)
        sorted[start[p.term]++] = p; // start[t] ends at the end of the term's bucket
    std::vector<Imp::Posting>().swap(posts);

    Udb::BtreeCursor cur;
    cur.open(d_postings->getDb()->getStore(), d_postings->getTable(), true);
    QByteArray key, value;
    key.reserve(23);
    value.reserve(5);
    auto byKey = [](const Imp::Posting& a, const Imp::Posting& b) {
        return a.docKey < b.docKey || (a.docKey == b.docKey && a.itemKey < b.itemKey);
    };
    size_t begin = 0;
    for (quint32 t : order) {
        const size_t end = start[t];
        std::sort(sorted.begin() + qsizetype(begin), sorted.begin() + qsizetype(end), byKey);
        const QByteArray prefix = termKey(t);
        for (size_t i = begin; i < end;) {
            // A rebuild appends a posting per text: equal keys are summed.
            qint64 freq = sorted[i].freq;
            size_t j = i + 1;
            for (; summed && j < end && sorted[j].docKey == sorted[i].docKey && sorted[j].itemKey == sorted[i].itemKey;
                 ++j)
                freq += sorted[j].freq;
            key = prefix;
            Imp::appendPacked(key, sorted[i].docKey);
            if (sorted[i].itemKey != 0) Imp::appendPacked(key, sorted[i].itemKey);
            if (summed && !d_tablesEmpty && cur.moveTo(key)) freq += decodeNumber(cur.valueView());
            if (freq > INT_MAX) {
                qDebug() << "IndexEngine::index: frequency out of qint32 range";
                freq = INT_MAX;
            }
            if (freq > 0) {
                value.resize(0);
                Stream::appendVarUInt32(value, quint32(freq));
                cur.insert(key, value);
            } else if (cur.moveTo(key)) {
                cur.remove();
            }
            i = j;
        }
        begin = end;
    }
}

void IndexEngine::flushWide()
{
    // Numbers of nine encoded bytes do not pack: the keys are encoded and sorted as bytes.
    struct Entry
    {
        char key[23]; // a posting key is at most 5 + 9 + 9 bytes
        quint8 len;
        qint64 freq;
        bool operator<(const Entry& o) const
        {
            const int c = memcmp(key, o.key, qMin(len, o.len));
            return c < 0 || (c == 0 && len < o.len);
        }
    };
    std::vector<Entry> entries;
    entries.reserve(d_imp->pending.size());
    QByteArray buf;
    buf.reserve(23);
    for (const Imp::Pending& k : d_imp->pending.all()) {
        if (k.term == 0 || k.now == k.before) continue;
        buf.resize(0);
        Stream::appendVarUInt32(buf, k.term);
        Stream::appendVarUInt64(buf, k.doc);
        if (k.item) Stream::appendVarUInt64(buf, k.item);
        Entry e;
        memcpy(e.key, buf.constData(), size_t(buf.size()));
        e.len = quint8(buf.size());
        e.freq = k.now;
        entries.push_back(e);
    }
    d_imp->pending.clear();
    std::sort(entries.begin(), entries.end());
    Udb::BtreeCursor cur;
    cur.open(d_postings->getDb()->getStore(), d_postings->getTable(), true);
    QByteArray value;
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
    if (d_imp->newTerms.empty()) return;
    // In key order with one cursor; a key occurs once, since every created term is remembered.
    // Kept until the store transaction commits.
    std::sort(d_imp->newTerms.begin(), d_imp->newTerms.end(),
              [](const std::pair<QByteArray, QByteArray>& a, const std::pair<QByteArray, QByteArray>& b) {
                  return a.first < b.first;
              });
    {
        Udb::BtreeCursor cur;
        cur.open(d_terms->getDb()->getStore(), d_terms->getTable(), true);
        for (const auto& e : d_imp->newTerms)
            cur.insert(e.first, e.second);
    }
}

void IndexEngine::commit(bool force)
{
    if (d_imp->bulk && (force || d_separate)) {
        // The end of a rebuild that wrote parts of itself before.
        d_imp->bulk = false;
        if (!d_missed) d_root.clearValue(AttrMissed);
    }
    try {
        if (d_open)
            writeTables(force || d_separate);
        else if (force || d_separate)
            d_root.getTxn()->commit();
    } catch (...) {
        // The changes of a failed commit are gone: none of them may reach a query or a later
        // commit, and the index is marked as missing them. The mark goes into the file with the
        // next commit that succeeds.
        dropPending();
        d_terms->discard();
        d_postings->discard();
        d_missed = true;
        d_markUnstored = true;
        throw;
    }
}

void IndexEngine::writeTables(bool withTxn)
{
    // One store transaction for both tables and the term counter: the index file never holds
    // terms beyond its counter or postings without their terms.
    Udb::StoreTxn txn(d_terms->getDb()->getStore());
    if (withTxn && d_missed && d_root.getValue(AttrMissed).getType() != DataCell::TypeTrue) {
        DataCell mark;
        mark.setBool(true);
        d_root.setValue(AttrMissed, mark);
    }
    d_terms->commit();
    flushTerms();
    d_postings->commit();
    flush();
    if (withTxn) d_root.getTxn()->commit();
    txn.commit();
    if (withTxn) d_markUnstored = false;
    d_imp->newTerms.clear();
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
    // Into empty tables (a rebuild) the text's terms are counted here and appended; otherwise
    // every occurrence goes through the table of pending keys, which knows the stored counts.
    quint64 docKey = 0, itemKey = 0;
    const bool append = !remove && (d_tablesEmpty || d_imp->bulk) && d_imp->pending.size() == 0 &&
                        Imp::pack(doc, docKey) && (!withItem || Imp::pack(oid, itemKey));
    if (!append && !d_imp->appended.empty()) appendedToPending();
    std::vector<quint32>& terms = d_imp->textTerms;
    terms.clear();
    auto take = [&](QStringView token) {
        const quint32 term = tokenTerm(token, !remove);
        if (term == 0) return;
        if (append) {
            terms.push_back(term);
        } else {
            count(term, doc, 0, remove);
            if (withItem) count(term, doc, oid, remove);
        }
    };
    if (typeid(*d_tokenizer) == typeid(LetterOrNumberTok)) {
        // The tokenizer's own runs, lower-cased without a string per token where possible.
        std::vector<char16_t>& lower = d_imp->lower;
        QString owned;
        QStringView run;
        qsizetype pos = 0;
        while (LetterOrNumberTok::nextRun(text, pos, run)) {
            bool ascii = true, upper = false;
            for (QChar qc : run) {
                const char16_t c = qc.unicode();
                if (c >= 0x80) {
                    ascii = false;
                    break;
                }
                upper = upper || (c >= u'A' && c <= u'Z');
            }
            if (ascii && upper) {
                lower.assign(run.utf16(), run.utf16() + run.size());
                for (char16_t& c : lower)
                    if (c >= u'A' && c <= u'Z') c = char16_t(c | 0x20);
                take(QStringView(lower.data(), qsizetype(lower.size())));
            } else if (ascii || isLowerCase(run)) {
                take(run);
            } else {
                owned = run.toString().toLower();
                take(owned);
            }
        }
    } else {
        d_tokenizer->setText(text);
        for (QString token = d_tokenizer->nextToken(); !token.isEmpty(); token = d_tokenizer->nextToken())
            take(token);
    }
    if (!append || terms.empty()) return;
    // One posting per distinct term of the text, for the document and for the item.
    std::sort(terms.begin(), terms.end());
    for (size_t i = 0; i < terms.size();) {
        size_t j = i + 1;
        while (j < terms.size() && terms[j] == terms[i])
            ++j;
        const quint32 n = quint32(qMin(j - i, size_t(INT_MAX)));
        d_imp->appended.push_back(Imp::Posting{docKey, 0, terms[i], n});
        if (withItem) d_imp->appended.push_back(Imp::Posting{docKey, itemKey, terms[i], n});
        i = j;
    }
    d_written = true;
    // A rebuild larger than the bound writes what it has and goes on adding to the tables, so
    // that its memory does not grow with the repository. Only into a database of its own and
    // outside a commit of the watched transaction.
    if (d_imp->appended.size() >= d_imp->spillBound && d_separate && !d_inUpdate) spill();
}

bool IndexEngine::isLowerCase(QStringView run)
{
    // Upper-case and title-case letters change; U+0130 is the one whose lower case is two
    // characters (and whose simple mapping the toolkit leaves as it is).
    for (QChar c : run) {
        if (c.isUpper() || c.isTitleCase() || c.toLower() != c) return false;
    }
    return true;
}

quint32 IndexEngine::tokenTerm(QStringView token, bool create)
{
    if (const quint32* known = d_imp->tokenTerms.find(token)) return *known;
    const QString word = token.toString();
    if (d_stopper && d_stopper->isStopWord(word)) {
        d_imp->tokenTerms.insert(token, 0);
        return 0;
    }
    // Unknown words of a removal are not kept: a later addition gives them a term.
    const quint32 term = stemTerm(word, create);
    if (term != 0) d_imp->tokenTerms.insert(token, term);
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
    count(term, doc, 0, remove);
    if (d_docMode && doc != oid) count(term, doc, oid, remove);
}

quint32 IndexEngine::termNumber(const QString& word, bool create)
{
    auto known = d_imp->wordTerms.constFind(word);
    if (known != d_imp->wordTerms.constEnd()) return known.value();
    const quint32 term = stemTerm(word, create);
    if (term != 0) d_imp->wordTerms.insert(word, term);
    return term;
}

quint32 IndexEngine::stemTerm(const QString& word, bool create)
{
    const QString stem = d_stemmer ? d_stemmer->stem(word) : word;
    if (stem.isEmpty()) return 0; // an empty term is never indexed
    const QByteArray key = stem.toUtf8();
    quint32 term = d_imp->stemTerms.value(key, 0);
    if (term == 0 && !d_tablesEmpty) term = decodeNumber(d_terms->getValue(key));
    if (term == 0) {
        if (!create) return 0;
        const DataCell counter = d_root.getValue(AttrTermCount);
        if (counter.getType() == DataCell::TypeUInt32 && counter.getUInt32() == UINT_MAX) return 0; // used up
        term = d_root.incCounter(AttrTermCount);
        const QByteArray value = Stream::encodeVarUInt32(term);
        d_imp->newTerms.emplace_back(key, value);
        if (d_reverse) d_imp->newTerms.emplace_back(reversedKey(stem), value);
        d_written = true;
    }
    d_imp->stemTerms.insert(key, term);
    return term;
}

void IndexEngine::appendedToPending()
{
    std::vector<Imp::Posting> appended;
    appended.swap(d_imp->appended);
    for (const Imp::Posting& p : appended) {
        const Imp::PostKey key{p.term, Imp::unpack(p.docKey), p.itemKey ? Imp::unpack(p.itemKey) : 0};
        Imp::Pending* it = d_imp->pending.findOrAdd(key);
        if (it->term == 0) d_imp->pending.place(it, key, storedFrequency(key.term, key.doc, key.item));
        it->now = quint32(qMin(qint64(it->now) + p.freq, qint64(INT_MAX)));
    }
}

quint32 IndexEngine::storedFrequency(quint32 term, quint64 doc, quint64 item) const
{
    if (d_tablesEmpty) return 0;
    QByteArray k;
    k.reserve(23);
    Stream::appendVarUInt32(k, term);
    Stream::appendVarUInt64(k, doc);
    if (item) Stream::appendVarUInt64(k, item);
    return decodeNumber(d_postings->getValue(k));
}

void IndexEngine::spill()
{
    // The index is incomplete on the file until the rebuild's final commit.
    DataCell mark;
    mark.setBool(true);
    d_root.setValue(AttrMissed, mark);
    writeTables(true);
    d_imp->bulk = true;
}

void IndexEngine::count(quint32 term, quint64 doc, quint64 item, bool remove)
{
    if (!d_imp->appended.empty()) appendedToPending();
    const Imp::PostKey key{term, doc, item};

    Imp::Pending* it = d_imp->pending.findOrAdd(key);
    if (it->term == 0) d_imp->pending.place(it, key, storedFrequency(term, doc, item));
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

size_t IndexEngine::Imp::PendingTable::slotOf(const PostKey& key) const
{
    quint64 h = key.doc * 0x9E3779B97F4A7C15ull + key.item * 0xC2B2AE3D27D4EB4Full + key.term * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return size_t(h) & (d_slots.size() - 1);
}

IndexEngine::Imp::Pending* IndexEngine::Imp::PendingTable::findOrAdd(const PostKey& key)
{
    // At most five eighths full, so that probe runs stay short.
    if ((d_count + 1) * 8 > d_slots.size() * 5) grow();
    const size_t mask = d_slots.size() - 1;
    for (size_t i = slotOf(key);; i = (i + 1) & mask) {
        Pending& p = d_slots[i];
        if (p.term == 0 || (p.term == key.term && p.doc == key.doc && p.item == key.item)) return &p;
    }
}

void IndexEngine::Imp::PendingTable::place(Pending* slot, const PostKey& key, quint32 stored)
{
    *slot = Pending{key.term, stored, stored, key.doc, key.item};
    ++d_count;
}

void IndexEngine::Imp::PendingTable::grow()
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

void IndexEngine::Imp::PendingTable::clear()
{
    std::vector<Pending>().swap(d_slots);
    d_count = 0;
}

bool IndexEngine::Imp::pack(quint64 v, quint64& packed)
{
    // The encoding of Stream::appendVarUInt64: groups of seven bits, the last without 0x80.
    int n = 1;
    while (n < 9 && v >= (quint64(1) << (7 * n)))
        n++;
    if (n == 9) return false;
    quint64 p = 0;
    for (int i = 0; i < n; i++) {
        const quint8 group = quint8((v >> (7 * (n - 1 - i))) & 0x7F);
        p = (p << 8) | (i < n - 1 ? (0x80 | group) : group);
    }
    packed = p << (8 * (8 - n));
    return true;
}

quint64 IndexEngine::Imp::packBytes(const QByteArray& bytes)
{
    quint64 p = 0;
    for (int i = 0; i < 8; ++i)
        p = (p << 8) | (i < bytes.size() ? quint8(bytes[i]) : 0);
    return p;
}

quint64 IndexEngine::Imp::unpack(quint64 packed)
{
    char b[8];
    int n = 0;
    while (n < 8) {
        b[n] = char(packed >> (56 - 8 * n));
        if ((quint8(b[n++]) & 0x80) == 0) break;
    }
    quint64 v = 0;
    Stream::decodeVarUInt64(b, n, v);
    return v;
}

void IndexEngine::Imp::appendPacked(QByteArray& out, quint64 packed)
{
    // The bytes up to the first one without the continuation bit (no packed number has nine).
    for (int i = 0; i < 8; ++i) {
        const char c = char(packed >> (56 - 8 * i));
        out.append(c);
        if ((quint8(c) & 0x80) == 0) break;
    }
}

quint32 IndexEngine::Imp::TokenTable::hashOf(QStringView token)
{
    quint32 h = 2166136261u;
    for (QChar c : token)
        h = (h ^ c.unicode()) * 16777619u;
    return h != 0 ? h : 1;
}

const quint32* IndexEngine::Imp::TokenTable::find(QStringView token) const
{
    if (d_slots.empty()) return nullptr;
    const quint32 h = hashOf(token);
    const size_t mask = d_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& s = d_slots[i];
        if (s.hash == 0) return nullptr;
        if (s.hash == h && s.length == quint32(token.size()) &&
            memcmp(d_chars.data() + s.offset, token.utf16(), size_t(s.length) * sizeof(char16_t)) == 0)
            return &s.term;
    }
}

void IndexEngine::Imp::TokenTable::insert(QStringView token, quint32 term)
{
    if ((d_count + 1) * 8 > d_slots.size() * 5) grow();
    const quint32 h = hashOf(token);
    const size_t mask = d_slots.size() - 1;
    size_t i = h & mask;
    while (d_slots[i].hash != 0)
        i = (i + 1) & mask;
    d_slots[i] = Slot{h, quint32(d_chars.size()), quint32(token.size()), term};
    d_chars.insert(d_chars.end(), token.utf16(), token.utf16() + token.size());
    ++d_count;
}

void IndexEngine::Imp::TokenTable::grow()
{
    std::vector<Slot> old(d_slots.empty() ? 4096 : d_slots.size() * 2, Slot{0, 0, 0, 0});
    old.swap(d_slots);
    const size_t mask = d_slots.size() - 1;
    for (const Slot& s : old) {
        if (s.hash == 0) continue;
        size_t i = s.hash & mask;
        while (d_slots[i].hash != 0)
            i = (i + 1) & mask;
        d_slots[i] = s;
    }
}

void IndexEngine::Imp::TokenTable::clear()
{
    std::vector<Slot>().swap(d_slots);
    std::vector<char16_t>().swap(d_chars);
    d_count = 0;
}

void IndexEngine::onDbUpdate(Udb::UpdateInfo info)
{
    if (info.d_kind != Udb::UpdateInfo::PreCommit || !d_open || d_watched == nullptr) return;
    // An empty index is filled only by a rebuild; once a rebuild finished it follows every commit.
    if (d_separate && isEmpty() && !isComplete()) return;

    d_inUpdate = true;
    struct Leave
    {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{d_inUpdate};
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
