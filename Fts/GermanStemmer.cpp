#include <Fts/GermanStemmer.h>
#include <QByteArray>
#include <QStringDecoder>
#include <libstemmer.h>

using namespace Fts;

GermanStemmer::GermanStemmer(QObject* parent) : Stemmer(parent), d_stemmer(sb_stemmer_new("german", "UTF_8"))
{
    if (d_stemmer == nullptr) qWarning("GermanStemmer: the German UTF-8 stemmer of libstemmer is not available");
}

GermanStemmer::~GermanStemmer()
{
    if (d_stemmer != nullptr) sb_stemmer_delete(d_stemmer);
}

QString GermanStemmer::stem(const QString& word)
{
    if (d_stemmer == nullptr) return QString();
    const QByteArray utf8 = word.toUtf8();
    const sb_symbol* result =
        sb_stemmer_stem(d_stemmer, reinterpret_cast<const sb_symbol*>(utf8.constData()), int(utf8.size()));
    if (result == nullptr) return QString();
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString stem = decode(QByteArrayView(reinterpret_cast<const char*>(result), sb_stemmer_length(d_stemmer)));
    if (decode.hasError()) return word;
    return stem;
}
