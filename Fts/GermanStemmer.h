#ifndef FTS_GERMANSTEMMER_H
#define FTS_GERMANSTEMMER_H

// Fts::GermanStemmer stems words with the Snowball German stemmer in its ISO-8859-1 form,
// fed with the bytes of the word's UTF-8 encoding.
//
// The single-byte algorithm sees each multi-byte UTF-8 sequence as several non-letters, so its
// rules for ä, ö, ü and ß never fire: these letters pass through unchanged (no folding to plain
// vowels, no rewrite of ß to "ss") and count as consonants when the suffix regions are measured.
// The stems already stored in existing index files depend on exactly this behaviour.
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

    // Returns the stem bytes decoded as UTF-8 (invalid sequences become U+FFFD), or an empty
    // string when the library fails (or could not be initialised).
    QString stem(const QString& word) override;

private:
    sb_stemmer* d_stemmer; // owned
};

} // namespace Fts

#endif // FTS_GERMANSTEMMER_H
