#ifndef FTS_GERMANSTEMMER_H
#define FTS_GERMANSTEMMER_H

// Fts::GermanStemmer stems words with the Snowball German stemmer in its UTF-8 form.
//
// The algorithm sees every character of the word: ä, ö and ü are vowels and fold to a, o and u,
// ß becomes "ss", so "häuser" and "haus" share the stem "haus" and "größer" stems to "gross".
// Characters the German rules do not know pass through unchanged, so words of other scripts keep
// stems of their own. Every stem is valid UTF-8 decoded into the returned string.
//
// One library stemmer is created at construction and reused for every word; it is freed with
// this object. Not safe for concurrent use.

#include <Fts/Stemmer.h>

struct sb_stemmer;

namespace Fts {

class GermanStemmer : public Stemmer
{
    Q_OBJECT
public:
    explicit GermanStemmer(QObject* parent = nullptr);
    ~GermanStemmer() override;

    // Returns the stem, or an empty string when the library fails (or could not be
    // initialised). A result that is not valid UTF-8 (never seen for valid input) yields the
    // word itself, so that distinct words never share a corrupted stem.
    QString stem(const QString& word) override;

private:
    sb_stemmer* d_stemmer; // owned
};

} // namespace Fts

#endif // FTS_GERMANSTEMMER_H
