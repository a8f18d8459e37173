/*
 * Builds four-byte tags and turns them back into text, cutting longer input and zero-padding
 * shorter input so that equal names have equal bytes.
 */
#include "NameTag.h"

using namespace Stream;

NameTag::NameTag(const char* str)
{
    std::memset(d_tag, 0, sizeof(d_tag));
    if (str == nullptr) return;
    for (int i = 0; i < 4 && str[i] != 0; i++)
        d_tag[i] = str[i];
}

NameTag NameTag::fromRaw(quint32 raw)
{
    NameTag t;
    std::memcpy(t.d_tag, &raw, 4);
    return t;
}

NameTag NameTag::fromBytes(const char* bytes, int len)
{
    NameTag t;
    if (bytes != nullptr) std::memcpy(t.d_tag, bytes, qBound(0, len, 4));
    return t;
}

QString NameTag::toString() const
{
    // A full tag such as "rtxt" has no terminating zero, so the length is capped at 4.
    return QString::fromLatin1(d_tag, int(qstrnlen(d_tag, 4)));
}

QByteArray NameTag::toByteArray() const
{
    return QByteArray(d_tag, int(qstrnlen(d_tag, 4)));
}
