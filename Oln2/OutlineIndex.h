#ifndef OLN_OUTLINEINDEX_H
#define OLN_OUTLINEINDEX_H

// OutlineIndex is the full-text index of one repository as the program keeps it: its own database
// in the file beside the repository (the repository path with ".index" appended), the index
// engine over the texts and internal IDs of outlines and items (items counted under their
// outline), tokenizing, stop words and stemming in the index's language (German unless another
// is chosen, see Fts::IndexEngine::setLanguage); and the query rules of the search view:
// how a query is cut into terms and which terms are refused.
//
// Owns the index database, its transaction and the engine. The repository's transaction is not
// owned and must outlive the index; the engine follows its commits. GUI thread only.

#include <Fts/IndexEngine.h>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace Udb {
class Database;
class Transaction;
} // namespace Udb

namespace Oln {

class OutlineIndex : public QObject
{
    Q_OBJECT
public:
    // Called during a rebuild with the OID reached and the repository's next OID; returning false
    // aborts the rebuild.
    typedef std::function<bool(quint64 reached, quint64 end)> Progress;

    // Opens the index file of the repository of `repoTxn` (created when missing, unless readOnly)
    // and sets the engine up for `language` (a libstemmer name; empty: the language the index
    // records, German for a new one). Throws Udb::DatabaseException when the file cannot be opened.
    explicit OutlineIndex(Udb::Transaction* repoTxn, bool readOnly = false, QObject* parent = nullptr,
                          const QString& language = QString());
    ~OutlineIndex() override;

    Fts::IndexEngine* getEngine() const { return d_engine; }
    Udb::Database* getIndexDb() const { return d_db.get(); }
    QString getPath() const;

    // The document of an object for the engine: an item's home outline; 0 for anything else.
    static quint64 documentOf(const Udb::Obj& object, bool stored);
    // The terms of a query: runs of letters, digits, "*" and "!", in lower case.
    static QStringList splitQuery(const QString& query);
    // Checks the terms for the match mode and rewrites a trailing "!" to "*" when not fullMatch.
    // Returns the message for the first bad term, empty when all are good.
    static QString checkTerms(QStringList& terms, bool fullMatch);

    // True when the index holds nothing and no rebuild finished since it was cleared (a rebuild of
    // a repository without text leaves a complete, non-empty index).
    bool isEmpty() const;
    // True when a non-empty index no longer answers as a rebuild would: the engine says so (old
    // term format, a missed commit, an unfinished large rebuild), or it was built from another
    // repository (the database UUID it recorded differs, or it recorded none).
    bool needsRebuild() const;
    // Clears the index and indexes every object of the repository in OID order under one read
    // transaction of the repository, then records the repository's UUID and the completion and
    // commits. Returns false, leaving the index empty, when `progress` aborts.
    bool rebuild(const Progress& progress = Progress());
    // The hits of the terms (checked with checkTerms()): whole documents must hold all terms with
    // docAnd, single items with itemAnd; without fullMatch every term also matches as a prefix.
    // A stop word is never indexed, so a term that is one is left out unless it explicitly asks for
    // a prefix (a trailing "*" with fullMatch).
    Fts::IndexEngine::Hits search(const QStringList& terms, bool docAnd, bool itemAnd, bool fullMatch) const;

private:
    std::unique_ptr<Udb::Database> d_db;
    std::unique_ptr<Udb::Transaction> d_txn;
    Udb::Transaction* d_repoTxn;          // not owned
    Fts::IndexEngine* d_engine = nullptr; // owned (child)
};

} // namespace Oln

#endif // OLN_OUTLINEINDEX_H
