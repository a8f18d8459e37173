/*
 * Keeps a full-text index of a repository's outline items in a database file of its own and
 * answers queries from it. The constructor opens that file and sets up the engine, with documentOf
 * telling it which outline an item belongs to. rebuild walks the whole repository and records
 * which one it read, and needsRebuild later compares that mark. A query passes through splitQuery,
 * checkTerms and search in this order, and the last two must get the same fullMatch.
 */
#include "OutlineIndex.h"

#include <Fts/LetterOrNumberTok.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <Udb/BtreeStore.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Extent.h>
#include <Udb/Transaction.h>

namespace Oln {

OutlineIndex::OutlineIndex(Udb::Transaction* repoTxn, bool readOnly, QObject* parent, const QString& language)
    : QObject(parent), d_repoTxn(repoTxn)
{
    d_db.reset(new Udb::Database());
    d_db->open(Fts::IndexEngine::indexPath(repoTxn->getDb()->getFilePath()), readOnly);
    d_db->setCacheSize(10000);
    d_txn.reset(new Udb::Transaction(d_db.get()));
    d_txn->setIndividualNotify(false);
    // A read-only file cannot take a new root, so there the root is only looked up.
    const Udb::Obj root =
        readOnly ? d_txn->getObject(Fts::IndexEngine::rootUuid()) : Fts::IndexEngine::getOrCreateRoot(d_txn.get());
    // The hook is set on the class, not on one engine, so it must be a static function that works
    // without an index object.
    Fts::IndexEngine::setDocumentHook(&OutlineIndex::documentOf);
    d_engine = new Fts::IndexEngine(root, repoTxn, this);
    d_engine->setTokenizer(new Fts::LetterOrNumberTok(d_engine));
    d_engine->setLanguage(language);
    d_engine->addAttribute(Udb::ContentObject::AttrText);
    d_engine->addAttribute(Udb::ContentObject::AttrIdent);
    d_engine->setDocMode(true);
}

// The engine is also a QObject child of this object. Left to the base class destructor, it would
// be deleted only after the members holding the transaction and database were gone.
OutlineIndex::~OutlineIndex()
{
    delete d_engine; // before the transaction it writes through
    d_engine = nullptr;
    d_txn.reset();
    d_db.reset();
}

QString OutlineIndex::getPath() const
{
    return d_db->getFilePath();
}

quint64 OutlineIndex::documentOf(const Udb::Obj& object, bool stored)
{
    if (object.isNull() || object.getType() != OutlineItem::Type) return 0;
    return object.getValue(OutlineItem::AttrHome, stored).getOid();
}

// Any character other than a letter, digit, "*" or "!" ends a term: "Foo-bar* baz" gives "foo",
// "bar*" and "baz". Misplaced marks are kept for checkTerms to reject.
QStringList OutlineIndex::splitQuery(const QString& query)
{
    QStringList terms;
    QString cur;
    for (const QChar c : query.trimmed()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('*') || c == QLatin1Char('!')) {
            cur += c;
        } else if (!cur.isEmpty()) {
            terms << cur.toLower();
            cur.clear();
        }
    }
    // The last term has no separator after it, so it is added here.
    if (!cur.isEmpty()) terms << cur.toLower();
    return terms;
}

QString OutlineIndex::checkTerms(QStringList& terms, bool fullMatch)
{
    for (QString& t : terms) {
        if (fullMatch) {
            const int stars = t.count(QLatin1Char('*'));
            if (stars > 1 || (stars == 1 && !t.endsWith(QLatin1Char('*'))) || t.contains(QLatin1Char('!')) ||
                t == QLatin1String("*"))
                return QStringLiteral("Only one terminating wildcard per term supported.");
        } else {
            const int marks = t.count(QLatin1Char('!'));
            if (marks > 1 || (marks == 1 && !t.endsWith(QLatin1Char('!'))) || t.contains(QLatin1Char('*')) ||
                t == QLatin1String("!"))
                return QStringLiteral("Only one terminating exlamation mark per term supported.");
            // Both modes share "*" from here on: "plan!" becomes "plan*". A second call on the
            // same list without fullMatch would reject that star, so check each list once.
            t.replace(QLatin1Char('!'), QLatin1Char('*'));
        }
    }
    return QString();
}

bool OutlineIndex::isEmpty() const
{
    // An index completed over a repository without any text does not count as empty, so it is not
    // taken for one that was never built.
    return d_engine->isEmpty() && !d_engine->isComplete();
}

bool OutlineIndex::needsRebuild() const
{
    // False does not mean usable: an empty index must be asked for with isEmpty().
    if (isEmpty()) return false;
    if (d_engine->needsRebuild()) return true;
    const Stream::DataCell source = d_engine->getRoot().getValue(Fts::IndexEngine::AttrSource);
    return source.getType() != Stream::DataCell::TypeUuid || source.getUuid() != d_repoTxn->getDb()->getDbUuid(false);
}

bool OutlineIndex::rebuild(const Progress& progress)
{
    d_engine->clear();
    // The next id to be given out lies above those in use, so it serves as the upper end for
    // progress.
    const quint64 end = d_repoTxn->getDb()->getNextOid(false);
    {
        // The whole rebuild is one store transaction of the index file.
        Udb::Database::WriteLock lock(d_db.get());
        {
            // One read transaction of the repository for the whole walk.
            const Udb::BtreeStore::ReadLock hold(d_repoTxn->getDb()->getStore());
            Udb::Extent e(d_repoTxn);
            for (bool ok = e.first(); ok; ok = e.next()) {
                d_engine->indexObject(e.getObj(), false);
                // A false return from the callback cancels: what was written under the lock is
                // rolled back, and the index is left cleared, not half filled.
                if (progress && !progress(e.getOid(), end)) {
                    lock.rollback();
                    d_engine->clear();
                    return false;
                }
            }
        }
        // The source mark and the complete flag are written only after the full walk, so a
        // cancelled rebuild never gets them.
        Stream::DataCell source;
        source.setUuid(OutlineItem::getRepoUuid(d_repoTxn->getDb()));
        Udb::Obj(d_engine->getRoot()).setValue(Fts::IndexEngine::AttrSource, source);
        d_engine->setComplete(true);
        d_engine->commit(true);
    }
    // The result is ignored, since the index is already committed.
    if (progress) progress(end, end);
    return true;
}

Fts::IndexEngine::Hits OutlineIndex::search(const QStringList& terms, bool docAnd, bool itemAnd, bool fullMatch) const
{
    const Fts::Stopper* stopper = d_engine->getStopper();
    QStringList kept;
    for (const QString& t : terms) {
        // After checkTerms() a trailing "*" is an explicit prefix with fullMatch and an explicit
        // whole word (a rewritten "!") without it.
        const bool joker = t.endsWith(QLatin1Char('*'));
        const QString word = joker ? t.chopped(1) : t;
        // With fullMatch, "the*" is a prefix and is kept even if "the" is a stop word. Without it,
        // "the*" came from "the!", means the whole word, and is dropped.
        if (stopper && !(fullMatch && joker) && stopper->isStopWord(word.toLower())) continue;
        kept << t;
    }
    return d_engine->search(kept, docAnd, itemAnd, true, !fullMatch);
}

} // namespace Oln
