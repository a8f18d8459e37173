/*
 * Passes each word to one libstemmer handle as UTF-8 and decodes the returned stem into a QString.
 */
#include <Fts/SnowballStemmer.h>
#include <QByteArray>
#include <QStringDecoder>
#include <libstemmer.h>

using namespace Fts;

SnowballStemmer::SnowballStemmer(const QString& language, QObject* parent)
    : Stemmer(parent), d_language(language), d_stemmer(sb_stemmer_new(language.toUtf8().constData(), "UTF_8"))
{
    if (d_stemmer == nullptr)
        qWarning("SnowballStemmer: libstemmer has no UTF-8 stemmer for \"%s\"", qPrintable(language));
}

SnowballStemmer::~SnowballStemmer()
{
    if (d_stemmer != nullptr) sb_stemmer_delete(d_stemmer);
}

QString SnowballStemmer::stem(const QString& word)
{
    if (d_stemmer == nullptr) return QString();
    const QByteArray utf8 = word.toUtf8();
    // The result lies in a buffer that the stemmer owns and overwrites on the next call, so it is
    // decoded before returning. Its length, in bytes rather than characters, is valid only after
    // the stemming call.
    const sb_symbol* result =
        sb_stemmer_stem(d_stemmer, reinterpret_cast<const sb_symbol*>(utf8.constData()), int(utf8.size()));
    if (result == nullptr) return QString();
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString stem = decode(QByteArrayView(reinterpret_cast<const char*>(result), sb_stemmer_length(d_stemmer)));
    if (decode.hasError()) return word;
    return stem;
}
