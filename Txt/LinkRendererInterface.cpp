/*
 * Turns link payloads into ASCII URL text and back, and brings hrefs into encoded form. The
 * virtual defaults decline to render and delegate to the free functions, which keep no state.
 */
#include "LinkRendererInterface.h"

#include <QUrl>

namespace Txt {

static const char s_prefix[] = "binlink:";
// Must match the length of s_prefix without its terminator, because binLinkFromUrl() cuts there.
static const int s_prefixLen = 8;

bool LinkRendererInterface::renderLink(TextCursor&, const QByteArray&)
{
    return false;
}

QString LinkRendererInterface::linkToUrl(const QByteArray& payload)
{
    return binLinkToUrl(payload);
}

QString binLinkToUrl(const QByteArray& payload)
{
    return QString::fromLatin1(s_prefix) + QString::fromLatin1(payload.toBase64());
}

bool isBinLinkUrl(const QString& url)
{
    return url.startsWith(QLatin1String(s_prefix));
}

bool isBinLinkUrl(const QByteArray& url)
{
    return url.startsWith(s_prefix);
}

QByteArray binLinkFromUrl(const QString& url)
{
    return binLinkFromUrl(url.toLatin1());
}

QByteArray binLinkFromUrl(const QByteArray& url)
{
    if (!isBinLinkUrl(url)) return QByteArray();
    return QByteArray::fromBase64(url.mid(s_prefixLen));
}

QByteArray encodedUrl(const QString& href, bool* isUrl)
{
    bool ascii = true;
    for (const QChar c : href)
        if (c.unicode() >= 0x80) ascii = false;
    const QUrl url = ascii ? QUrl::fromEncoded(href.toLatin1()) : QUrl(href);
    if (isUrl) *isUrl = url.isValid();
    if (url.isValid()) return url.toEncoded();
    QByteArray res;
    for (const char ch : href.toUtf8()) {
        // Unsigned, so that bytes from 0x80 up compare and print as 128 to 255.
        const uchar c = uchar(ch);
        // A space becomes %20, a tab the zero-padded %09, and é, two bytes in UTF-8, %C3%A9.
        if (c < 0x21 || c >= 0x7f)
            res += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
        else
            res += ch;
    }
    return res;
}

} // namespace Txt
