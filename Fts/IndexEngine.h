#ifndef FTS_INDEXENGINE_H
#define FTS_INDEXENGINE_H

// Fts::IndexEngine keeps an inverted index of the words in chosen attributes of a repository's
// objects and answers word queries with the documents and items that contain them.
//
// The index lives in its own database (normally the repository file's path with ".index"
// appended) under a root object that carries the term counter (atom 20) and the numbers of two
// byte-keyed tables (atoms 21 and 22):
//   term dictionary: stem as UTF-8 -> term number (var32); with the reverse option also the
//                    reversed stem followed by 0x07 -> the same number;
//   postings:        term (var32) + document OID (var64)                 -> frequency (var32)
//                    term (var32) + document OID (var64) + item OID (var64) -> frequency (var32)
// An item entry exists only in document mode and only for objects that are not their own
// document. All entries of one term are adjacent, each document entry directly followed by
// its item entries.
//
// The engine follows the watched transaction: at its PreCommit it re-indexes every changed
// indexed attribute (old values read from the file, new values from the buffer), removes an
// erased object's values once, moves an object's counts when its document changes, and commits
// the index. Queries read committed index data only.
//
// Index changes are gathered in memory until the engine commits: the frequency of every posting
// key touched (read from the file on first touch) and the term number of every word met. The
// commit writes the new terms and the changed postings in key order straight into their tables
// and, when the index transaction commits too, the term counter, all in one store transaction of
// the index file, so that a rebuild writes each posting once and the file never holds postings
// without their terms.
//
// The engine does not own the root object's transaction, the watched transaction or the
// databases; they must outlive it. It owns the tokenizer, stemmer and stop-word filter that are
// its QObject children. Single-threaded (GUI thread); onDbUpdate runs inside the watched
// transaction's commit, before its data are written.

#include <Fts/SearchLanguage.h>
#include <Fts/Stemmer.h>
#include <Fts/Stopper.h>
#include <Fts/Tokenizer.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <Stream/DataCell.h>
#include <Udb/Obj.h>
#include <Udb/UpdateInfo.h>
#include <memory>

namespace Udb {
class Global;
class Transaction;
} // namespace Udb

namespace Fts {

class IndexEngine : public QObject
{
    Q_OBJECT
public:
    // Attributes of the index root object.
    enum RootAtom : quint32 {
        AttrTermCount = 20, // UInt32: the last term number handed out; absent = empty index
        AttrTermTable = 21, // ID32: table of the term dictionary
        AttrPostTable = 22, // ID32: table of the postings
        AttrFormat = 23,    // UInt32: the format of the stored terms; absent = the first format
        AttrMissed = 24,    // Bool true: a commit of the watched transaction did not reach the index
        AttrComplete = 25,  // Bool true: a rebuild finished, so the index follows commits even when empty
        AttrSource = 26,    // Uuid: kept by the index's owner, the database the index was built from
        AttrLanguage = 27   // String: the language of the stored terms (a libstemmer name); absent = German
    };
    // The format this engine writes: stems of the German stemmer over the word's characters.
    // The first format held stems of the word's UTF-8 bytes run through a single-byte stemmer.
    static constexpr quint32 CurrentFormat = 2;

    struct ItemHit
    {
        quint64 d_item = 0;
        int d_count = 0;
    };
    // One document of a query result with the summed frequencies and its items in ascending OID
    // order.
    struct Hit
    {
        quint64 d_doc = 0;
        int d_total = 0;
        QList<ItemHit> d_items;
    };
    typedef QList<Hit> Hits; // ascending document OID

    // Named values of the flags of search(), for call sites that read as what they ask.
    static constexpr bool DocAnd = true, DocOr = false;
    static constexpr bool ItemAnd = true, ItemOr = false;
    static constexpr bool WithJoker = true, NoJoker = false;
    static constexpr bool PrefixMatch = true, FullMatch = false;

    // The document rule of document mode, one for the whole process: the OID of the document the
    // object belongs to, 0 when the object is its own document. With stored the rule must read
    // the values the file holds (the document under which the object is indexed now), otherwise
    // the transaction's current values.
    typedef quint64 (*DocumentHook)(const Udb::Obj& object, bool stored);
    static void setDocumentHook(DocumentHook hook);
    static DocumentHook getDocumentHook();

    // The UUID of the index root object.
    static QUuid rootUuid();
    // The index file that belongs to a repository file.
    static QString indexPath(const QString& repositoryPath);
    // The index root object of the transaction's database, created and committed when missing.
    static Udb::Obj getOrCreateRoot(Udb::Transaction* indexTxn);

    // Opens the tables named by the root object or, when either is missing, creates both (not in
    // a read-only database: the engine then stays unopened) and commits. Then follows the
    // watched transaction's notification. Errors of the database layer propagate.
    IndexEngine(const Udb::Obj& root, Udb::Transaction* watched, QObject* parent = nullptr);
    ~IndexEngine() override;
    IndexEngine(const IndexEngine&) = delete;
    IndexEngine& operator=(const IndexEngine&) = delete;

    // Both tables are available. An unopened engine finds nothing and commits nothing.
    bool isOpen() const { return d_open; }
    const Udb::Obj& getRoot() const { return d_root; }
    Udb::Transaction* getWatched() const { return d_watched; }
    // The tables, for inspection; all writes go through the engine.
    Udb::Global* getDictionary() const { return d_terms; }
    Udb::Global* getPostings() const { return d_postings; }

    // Replace the current helper; the previous one is deleted when the engine is its parent.
    void setTokenizer(Tokenizer* tokenizer);
    void setStemmer(Stemmer* stemmer);
    void setStopper(Stopper* stopper);
    Tokenizer* getTokenizer() const { return d_tokenizer; }
    Stemmer* getStemmer() const { return d_stemmer; }
    Stopper* getStopper() const { return d_stopper; }

    // The language the index is to be kept in (a libstemmer name, see SearchLanguage; an empty
    // name: the language the index records). Until a rebuild the engine stems and filters as the
    // stored terms were made, so that the index keeps answering as it did; an index that holds
    // nothing takes the language at once (recorded with the next commit of the index). The
    // stemmer and stop-word filter are the engine's from then on (replacing any set before);
    // clear() records the language and switches the helpers to it.
    void setLanguage(const QString& language);
    // The language set with setLanguage(); German when none was set.
    QString getLanguage() const { return d_language; }
    // The language the root object records for the stored terms; German when it records none.
    QString getStoredLanguage() const;

    // Index the attribute with this atom (of every object of an accepted type).
    void addAttribute(quint32 atom);
    const QSet<quint32>& getAttributes() const { return d_atoms; }
    // Index only objects of the given types; an empty set (the default) accepts every type.
    void addType(quint32 type);
    // Document mode: postings per document (by the document hook) and per item.
    void setDocMode(bool on) { d_docMode = on; }
    bool isDocMode() const { return d_docMode; }
    // Also keep reversed terms, so that patterns with a leading joker can be answered.
    void setReverse(bool on) { d_reverse = on; }
    bool isReverse() const { return d_reverse; }
    // The postings a rebuild keeps in memory before it writes them (24 bytes each; about four
    // million by default).
    void setRebuildBound(size_t postings);
    // True when the watched transaction is not the index root's own.
    bool isSeparate() const { return d_separate; }

    // True when the term counter is absent, not a UInt32 or 0.
    bool isEmpty() const;
    // True when the index is marked as the result of a finished rebuild (AttrComplete). An index
    // that is complete but empty (built over objects without text) follows the watched
    // transaction's commits like a non-empty one.
    bool isComplete() const;
    // Buffers the mark of a finished rebuild (or removes it) in the index transaction; the next
    // commit(true) writes it. clear() removes it.
    void setComplete(bool on);
    // True when a non-empty (or complete) index no longer answers as a rebuild would: its terms are of an
    // older format or of another language than getLanguage(), or a commit of the watched transaction
    // could not be indexed (the index file could not be written). A rebuild (clear, index everything,
    // commit) makes it false.
    bool needsRebuild() const;
    // A rebuild is: clear(), indexObject() for every object, commit(true). A rebuild of more
    // postings than the engine keeps in memory writes parts of itself on the way; until its
    // final commit the file marks the index as needing a rebuild.
    //
    // Empties both tables, drops every uncommitted index change, removes the term counter and
    // the marks of a missed commit and of a finished rebuild and the source, marks the index with
    // the current format and getLanguage() and commits the index transaction.
    void clear();
    // Writes the gathered changes and commits both tables (when open); then commits the index
    // transaction when force is set or the index has its own database.
    void commit(bool force = false);

    // Indexes one object's attributes: with removeOld first removes its stored values. Nothing
    // for a null object, the index root or an object of a type not accepted.
    void indexObject(const Udb::Obj& object, bool removeOld);
    // Adds (or removes) every word of one attribute value of the object. The value's text is
    // its string conversion; HTML is stripped of its markup first.
    void process(const Stream::DataCell& value, const Udb::Obj& object, bool remove);
    // Counts one occurrence of the word (stemmed, looked up or given a term number) for the
    // object and its document. A removal uses the document under which the object is stored.
    void index(const QString& word, const Udb::Obj& object, bool remove);

    // Committed index only. A trailing "*" of the term forces a prefix match, a trailing "!" a
    // full match; reverse matches the reversed stem (only with the reverse option).
    Hits find(const QString& term, bool prefix, bool reverse = false) const;
    // One optional joker "*" in the pattern: trailing (turns prefixDefault around), leading
    // (needs the reverse option) or inner (both sides, combined by document).
    Hits findWithJoker(const QString& pattern, bool itemAnd, bool prefixDefault) const;
    // The hits of every term, intersected (docAnd) or united by document; the item lists of a
    // document found by both sides are intersected (itemAnd) or united.
    Hits search(const QStringList& terms, bool docAnd, bool itemAnd, bool useJoker, bool prefixDefault) const;

    // Combining two hit lists in ascending document order. Counts of documents and items found
    // on both sides are added (saturating at the largest int).
    static Hits intersect(const Hits& a, const Hits& b, bool itemAnd);
    static Hits unite(const Hits& a, const Hits& b, bool itemAnd);

public slots:
    // Handles only PreCommit of the watched transaction (see the file comment). When the index
    // cannot be written, nothing of that commit reaches it, the error propagates to the
    // transaction (which goes on with its commit), and the index records that it missed a
    // commit: at once when the file takes the mark, otherwise with its next successful commit;
    // needsRebuild() says so from then on.
    void onDbUpdate(Udb::UpdateInfo info);

private:
    // The gathered changes and the reused query buffers, with the helpers that work on them
    // (Fts/IndexEnginePrivate.h, used only by the engine's own sources).
    struct Imp;

    void setHelper(QObject* current, QObject* next);
    bool accepts(const Udb::Obj& object, bool stored) const;
    bool isRoot(const Udb::Obj& object) const;
    quint64 documentOf(const Udb::Obj& object, bool stored) const;
    quint32 termNumber(const QString& word, bool create);
    void indexWord(const QString& word, quint64 oid, quint64 doc, bool remove);
    // Counts one occurrence (or removes one) under the key term, doc[, item]; item 0 is the
    // document entry.
    void count(quint32 term, quint64 doc, quint64 item, bool remove);
    // The term of a lower-case token of process(), 0 for a stop word or no term.
    quint32 tokenTerm(QStringView token, bool create);
    // True when every character of the run is its own lower case.
    static bool isLowerCase(QStringView run);
    // Moves the postings appended by a rebuild into the table of pending keys.
    void appendedToPending();
    // The frequency the file holds for the key (0 while the tables are known to be empty).
    quint32 storedFrequency(quint32 term, quint64 doc, quint64 item) const;
    // Writes a large rebuild's gathered postings and terms part way, marking the index
    // incomplete until the rebuild's final commit.
    void spill();
    quint32 stemTerm(const QString& word, bool create);
    void processAll(const Udb::Obj& object, bool stored, bool remove);
    void flush();
    void flushWide();
    void flushTerms();
    void writeTables(bool withTxn);
    void dropPending();
    void markMissed();
    // Language: the helpers for the language the stored terms need; the root's language record.
    void applyLanguage();
    void recordLanguage();

    Udb::Obj d_root;
    Udb::Transaction* d_watched;       // not owned
    Udb::Global* d_terms = nullptr;    // owned (child)
    Udb::Global* d_postings = nullptr; // owned (child)
    QPointer<Tokenizer> d_tokenizer;   // owned when a child
    QPointer<Stemmer> d_stemmer;       // owned when a child
    QPointer<Stopper> d_stopper;       // owned when a child
    QSet<quint32> d_atoms;
    QSet<quint32> d_types;
    bool d_reverse = false;
    bool d_docMode = false;
    bool d_separate = false;
    bool d_open = false;
    std::unique_ptr<Imp> d_imp; // owned
    // Both tables are known to hold nothing (cleared or new, nothing committed since).
    bool d_tablesEmpty = false;
    // Something was written since the last commit of the tables.
    bool d_written = false;
    // A commit of the watched transaction was missed since the last clear (known also when the
    // file did not take the mark); d_markUnstored: the mark still waits in the index transaction.
    bool d_missed = false;
    bool d_markUnstored = false;
    // onDbUpdate is running.
    bool d_inUpdate = false;
    // The language wanted (getLanguage()); d_helperLanguage: the language of the stemmer and
    // stop-word filter the engine made (empty while they came from outside).
    QString d_language = SearchLanguage::defaultLanguage();
    QString d_helperLanguage;
};

} // namespace Fts

#endif // FTS_INDEXENGINE_H
