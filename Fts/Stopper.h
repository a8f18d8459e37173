#ifndef FTS_STOPPER_H
#define FTS_STOPPER_H

// Fts::Stopper decides which tokens are not worth indexing.
//
// The index engine asks it once per token, before stemming, and never indexes a stop word, so
// a query for one finds nothing. Implementations are not safe for concurrent use; the engine
// owns the filter it is given when it is its QObject parent.

#include <QObject>
#include <QString>

namespace Fts {

class Stopper : public QObject
{
    Q_OBJECT
public:
    explicit Stopper(QObject* parent = nullptr) : QObject(parent) {}

    // True when the word must not be indexed. Tokens arrive in lower case; a word given in
    // another case gets the answer of its lower-case form.
    virtual bool isStopWord(const QString& word) const = 0;
};

} // namespace Fts

#endif // FTS_STOPPER_H
