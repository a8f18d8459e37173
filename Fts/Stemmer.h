#ifndef FTS_STEMMER_H
#define FTS_STEMMER_H

// Fts::Stemmer reduces a word to the stem under which the full-text index stores it.
//
// Index and queries must use the same stemmer so that stored terms and query terms agree.
// Implementations are not safe for concurrent use; the index engine owns the stemmer it is
// given when it is its QObject parent.

#include <QObject>
#include <QString>

namespace Fts {

class Stemmer : public QObject
{
    Q_OBJECT
public:
    explicit Stemmer(QObject* parent = nullptr) : QObject(parent) {}

    // Returns the stem of the word, or an empty string when stemming fails.
    virtual QString stem(const QString& word) = 0;
};

} // namespace Fts

#endif // FTS_STEMMER_H
