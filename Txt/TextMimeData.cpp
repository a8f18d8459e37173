/*
 * Offers a copied text fragment in up to three formats and converts it only when one is asked for;
 * the list of formats and the conversion test the same two conditions, an empty fragment and the
 * bml switch, so they must change together.
 */
#include "TextMimeData.h"
#include "TextHtmlExporter.h"
#include "TextOutStream.h"
#include <QTextCursor>
#include <QTextDocument>

namespace Txt {

const char* const TextMimeData::BmlMimeType = "application/richtext/bml";

TextMimeData::TextMimeData(const QTextDocumentFragment& fragment, bool noBml) : d_fragment(fragment), d_noBml(noBml) {}

QStringList TextMimeData::formats() const
{
    if (d_fragment.isEmpty()) return QMimeData::formats();
    QStringList res;
    res << QStringLiteral("text/plain") << QStringLiteral("text/html");
    if (!d_noBml) res << QString::fromLatin1(BmlMimeType);
    return res;
}

QVariant TextMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (d_fragment.isEmpty()) return QVariant();
    if (mimeType == QLatin1String("text/plain")) return d_fragment.toPlainText();
    if (mimeType == QLatin1String("text/html")) {
        // The exporter works on a document, not on a fragment, so the fragment goes into a
        // temporary one that ends with this call.
        QTextDocument doc;
        QTextCursor(&doc).insertFragment(d_fragment);
        TextHtmlExporter html(&doc, true);
        return html.toHtml();
    }
    if (mimeType == QLatin1String(BmlMimeType) && !d_noBml) {
        QTextDocument doc;
        QTextCursor(&doc).insertFragment(d_fragment);
        return TextOutStream::toBml(&doc);
    }
    return QMimeData::retrieveData(mimeType, type);
}

} // namespace Txt
