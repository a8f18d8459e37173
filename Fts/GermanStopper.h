#ifndef FTS_GERMANSTOPPER_H
#define FTS_GERMANSTOPPER_H

// Fts::GermanStopper filters the 231 German stop words that accompany the Snowball German
// stemmer (old spelling: "daß" is a stop word, "dass" is not).
//
// A word is compared after the same full Unicode lower-casing the tokenizer applies ("Über" and
// "über" are both stop words), one hash lookup per lower-case word; the set is built once at
// construction. English words are never stop words. Not safe for concurrent use.

#include <Fts/Stopper.h>
#include <QSet>

namespace Fts {

class GermanStopper : public Stopper
{
    Q_OBJECT
public:
    explicit GermanStopper(QObject* parent = nullptr);

    // True when the word, lower-cased, is one of the built-in stop words.
    bool isStopWord(const QString& word) const override;
    // The whole set of stop words.
    const QSet<QString>& words() const { return d_words; }

private:
    QSet<QString> d_words;
};

} // namespace Fts

#endif // FTS_GERMANSTOPPER_H
