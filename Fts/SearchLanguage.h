#ifndef FTS_SEARCHLANGUAGE_H
#define FTS_SEARCHLANGUAGE_H

// Fts::SearchLanguage names the languages the full-text index can be kept in and makes the text
// helpers of one: its Snowball stemmer and, where the program has a list for the language, its
// stop-word filter.
//
// Languages are named as libstemmer names them ("english", "german", ...); German is the default.
// Only German has stop words; every other language indexes every word. Stateless; the functions
// may be called from any thread, the helpers they make are single-threaded.

#include <QString>
#include <QStringList>

class QObject;

namespace Fts {

class Stemmer;
class Stopper;

class SearchLanguage
{
public:
    SearchLanguage() = delete;

    // "german".
    static QString defaultLanguage();
    // Every language libstemmer has, in the library's order.
    static QStringList available();
    // True when libstemmer has the language (the name exactly as the library writes it).
    static bool isKnown(const QString& language);
    // The language the name stands for: the name trimmed and in lower case when libstemmer has it;
    // the default for an empty name; the default with a warning in the log for any other name.
    static QString resolve(const QString& name);

    // A new stemmer for the language (the default's for an unknown one), a child of parent.
    static Stemmer* createStemmer(const QString& language, QObject* parent);
    // A new stop-word filter for the language, a child of parent; null when the language has none.
    static Stopper* createStopper(const QString& language, QObject* parent);
};

} // namespace Fts

#endif // FTS_SEARCHLANGUAGE_H
