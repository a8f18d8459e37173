/*
 * Picks the Snowball algorithm by name; the base class does the stemming.
 */
#include <Fts/GermanStemmer.h>

using namespace Fts;

GermanStemmer::GermanStemmer(QObject* parent) : SnowballStemmer(QStringLiteral("german"), parent) {}
