// Fts::IndexEngine: the language of the index, its record in the root object and the stemmer and
// stop-word filter that go with it.
#include <Fts/IndexEngine.h>
#include <Fts/SearchLanguage.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
using namespace Fts;
using Stream::DataCell;

QString IndexEngine::getStoredLanguage() const
{
    if (d_root.isNull()) return SearchLanguage::defaultLanguage();
    const DataCell v = d_root.getValue(AttrLanguage);
    switch (v.getType()) {
    case DataCell::TypeString:
    case DataCell::TypeAscii:
    case DataCell::TypeLatin1: {
        const QString name = v.toString();
        if (!name.isEmpty()) return name;
        break;
    }
    default:
        break;
    }
    return SearchLanguage::defaultLanguage();
}

void IndexEngine::setLanguage(const QString& language)
{
    d_language = SearchLanguage::resolve(language.isEmpty() ? getStoredLanguage() : language);
    // An index that holds nothing is of no language yet: it is kept in the new one from now on.
    if (!d_root.isNull() && isEmpty() && !isComplete() && !d_root.getTxn()->getDb()->isReadOnly()) recordLanguage();
    applyLanguage();
}

void IndexEngine::applyLanguage()
{
    const QString language = isEmpty() && !isComplete() ? d_language : getStoredLanguage();
    if (language == d_helperLanguage) return;
    // A record this library cannot stem (written elsewhere) is read with the default's helpers;
    // its language differs from any wanted one, so the index needs a rebuild all the same.
    const QString usable = SearchLanguage::isKnown(language) ? language : SearchLanguage::defaultLanguage();
    setStemmer(SearchLanguage::createStemmer(usable, this));
    setStopper(SearchLanguage::createStopper(usable, this));
    d_helperLanguage = language;
}

void IndexEngine::recordLanguage()
{
    if (getStoredLanguage() == d_language) return;
    // German is what an index without the record holds, so a German index carries none.
    if (d_language == SearchLanguage::defaultLanguage()) {
        d_root.clearValue(AttrLanguage);
    } else {
        DataCell name;
        name.setString(d_language);
        d_root.setValue(AttrLanguage, name);
    }
}
