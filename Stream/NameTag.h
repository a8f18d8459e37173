#ifndef STREAM_NAMETAG_H
#define STREAM_NAMETAG_H

// NameTag is a name of up to four ASCII characters, kept as four bytes in the
// order of its characters and padded with zero bytes ("par" is 'p','a','r',0).
// It names frames and slots of framed streams and is the payload of Tag cells.
//
// A NameTag is a plain value: cheap to copy, no ownership, usable from any thread.

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>
#include <cstring>

namespace Stream {

class NameTag
{
public:
    // The empty tag: four zero bytes.
    NameTag() { std::memset(d_tag, 0, sizeof(d_tag)); }
    // Copies at most the first four characters of `str`; null or "" gives the empty tag.
    NameTag(const char* str);
    // A tag whose four bytes are the in-memory bytes of `raw` (see toRaw()).
    static NameTag fromRaw(quint32 raw);
    // A tag made of at most four bytes of `bytes`.
    static NameTag fromBytes(const char* bytes, int len);

    // True when all four bytes are zero.
    bool isNull() const { return toRaw() == 0; }
    // The characters up to the first zero byte, as Latin-1 text.
    QString toString() const;
    // The same characters as bytes (no terminating zero).
    QByteArray toByteArray() const;
    // The four bytes as they are kept (always four, padding included).
    const char* data() const { return d_tag; }
    // The four bytes reinterpreted as a machine word; only for storage and hashing.
    quint32 toRaw() const
    {
        quint32 r;
        std::memcpy(&r, d_tag, 4);
        return r;
    }

    bool operator==(const NameTag& o) const { return toRaw() == o.toRaw(); }
    bool operator!=(const NameTag& o) const { return toRaw() != o.toRaw(); }
    // Compares with a tag made of `str` first.
    bool operator==(const char* str) const { return *this == NameTag(str); }
    bool operator!=(const char* str) const { return !(*this == NameTag(str)); }
    // Byte-wise order of the four bytes; gives tags a stable order in maps.
    bool operator<(const NameTag& o) const { return std::memcmp(d_tag, o.d_tag, 4) < 0; }

private:
    char d_tag[4];
};

inline size_t qHash(const NameTag& tag, size_t seed = 0)
{
    return ::qHash(tag.toRaw(), seed);
}

} // namespace Stream

#endif // STREAM_NAMETAG_H
