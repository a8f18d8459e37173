#ifndef FTS_GERMANSTEMMER_H
#define FTS_GERMANSTEMMER_H

// Fts::GermanStemmer stems words with the Snowball German stemmer in its UTF-8 form.
//
// The algorithm sees every character of the word: ä, ö and ü are vowels and fold to a, o and u,
// ß becomes "ss", so "häuser" and "haus" share the stem "haus" and "größer" stems to "gross".
// Characters the German rules do not know pass through unchanged, so words of other scripts keep
// stems of their own. Every stem is valid UTF-8 decoded into the returned string.
//
// It is the SnowballStemmer for "german": one library stemmer, created at construction and reused
// for every word. Not safe for concurrent use.

#include <Fts/SnowballStemmer.h>

namespace Fts {

class GermanStemmer : public SnowballStemmer
{
    Q_OBJECT
public:
    explicit GermanStemmer(QObject* parent = nullptr);
};

} // namespace Fts

#endif // FTS_GERMANSTEMMER_H
