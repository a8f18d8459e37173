#include <Fts/GermanStemmer.h>
#include <QByteArray>
#include <libstemmer.h>

using namespace Fts;

GermanStemmer::GermanStemmer(QObject* parent) : Stemmer(parent), d_stemmer(sb_stemmer_new("german", "ISO_8859_1"))
{
    if (d_stemmer == nullptr) qWarning("GermanStemmer: the German ISO-8859-1 stemmer of libstemmer is not available");
}

GermanStemmer::~GermanStemmer()
{
    if (d_stemmer != nullptr) sb_stemmer_delete(d_stemmer);
}

QString GermanStemmer::stem(const QString& word)
{
    if (d_stemmer == nullptr) return QString();
    // Deliberately UTF-8 bytes into the single-byte stemmer: see the class comment.
    const QByteArray utf8 = word.toUtf8();
    const sb_symbol* result =
        sb_stemmer_stem(d_stemmer, reinterpret_cast<const sb_symbol*>(utf8.constData()), int(utf8.size()));
    if (result == nullptr) return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(result), sb_stemmer_length(d_stemmer));
}
