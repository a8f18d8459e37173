#include "LinkRendererInterface.h"

namespace Txt {

static const char s_prefix[] = "binlink:";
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

} // namespace Txt
