#ifndef FTS_SNOWBALLSTEMMER_H
#define FTS_SNOWBALLSTEMMER_H

// Fts::SnowballStemmer stems words with one of the Snowball stemmers of libstemmer, in their
// UTF-8 form, so that the algorithm sees every character of the word.
//
// The language is named as libstemmer names it ("english", "german", ...). One library stemmer
// is created at construction and reused for every word; it is freed with this object. A language
// the library does not have leaves the stemmer unusable (isValid() false, every stem empty).
// Every stem is valid UTF-8 decoded into the returned string. Not safe for concurrent use.

#include <Fts/Stemmer.h>

struct sb_stemmer;

namespace Fts {

class SnowballStemmer : public Stemmer
{
    Q_OBJECT
public:
    SnowballStemmer(const QString& language, QObject* parent = nullptr);
    ~SnowballStemmer() override;
    SnowballStemmer(const SnowballStemmer&) = delete;
    SnowballStemmer& operator=(const SnowballStemmer&) = delete;

    // The language this stemmer was made for.
    QString getLanguage() const { return d_language; }
    // True when the library had a stemmer for the language.
    bool isValid() const { return d_stemmer != nullptr; }

    // Returns the stem, or an empty string when the library fails (or had no stemmer for the
    // language). A result that is not valid UTF-8 (never seen for valid input) yields the word
    // itself, so that distinct words never share a corrupted stem.
    QString stem(const QString& word) override;

private:
    QString d_language;
    sb_stemmer* d_stemmer; // owned
};

} // namespace Fts

#endif // FTS_SNOWBALLSTEMMER_H
