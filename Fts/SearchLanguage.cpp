/*
 * Maps a name to a libstemmer language and makes the stemmer and stop-word filter for it. Pass
 * names through resolve() first: the factories compare them exactly, so "German" as typed would
 * get a GermanStemmer but no stop-word filter.
 */
#include <Fts/GermanStemmer.h>
#include <Fts/GermanStopper.h>
#include <Fts/SearchLanguage.h>
#include <QDebug>
#include <libstemmer.h>

using namespace Fts;

QString SearchLanguage::defaultLanguage()
{
    return QStringLiteral("german");
}

QStringList SearchLanguage::available()
{
    QStringList names;
    // The array belongs to libstemmer and ends with a null pointer, so nothing is freed here.
    for (const char** name = sb_stemmer_list(); *name != nullptr; ++name)
        names << QString::fromLatin1(*name);
    return names;
}

bool SearchLanguage::isKnown(const QString& language)
{
    return !language.isEmpty() && available().contains(language);
}

QString SearchLanguage::resolve(const QString& name)
{
    const QString language = name.trimmed().toLower();
    if (language.isEmpty()) return defaultLanguage();
    if (isKnown(language)) return language;
    qWarning().noquote()
        << QStringLiteral("Search language \"%1\" is not known; using \"%2\"").arg(name, defaultLanguage());
    return defaultLanguage();
}

Stemmer* SearchLanguage::createStemmer(const QString& language, QObject* parent)
{
    // The default is tested first, so German never reaches SnowballStemmer.
    if (language == defaultLanguage() || !isKnown(language)) return new GermanStemmer(parent);
    return new SnowballStemmer(language, parent);
}

Stopper* SearchLanguage::createStopper(const QString& language, QObject* parent)
{
    if (language == defaultLanguage()) return new GermanStopper(parent);
    return nullptr;
}
