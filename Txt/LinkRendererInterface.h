#ifndef TXT_LINKRENDERERINTERFACE_H
#define TXT_LINKRENDERERINTERFACE_H

// LinkRendererInterface is the callback through which the rich-text layer hands binary links
// (links whose target is a payload of bytes, not a URL) to the layer that knows what the payload
// names. The text layer calls it while reading streams and HTML and while writing HTML; it never
// owns a renderer. The default implementation renders nothing and uses the "binlink:" form.
//
// The "binlink:" form of a payload is "binlink:" followed by the standard Base64 of the bytes;
// it carries a binary link wherever only a URL fits (HTML, older streams). The prefix is
// compared case-sensitively.
//
// The text layer calls a renderer only in the GUI thread, from inside the read or write it was
// given to; the renderer must outlive that call. Implementations may keep state between calls.

#include <QByteArray>
#include <QString>

namespace Txt {

class TextCursor;

class LinkRendererInterface
{
public:
    virtual ~LinkRendererInterface() = default;

    // Inserts the link for `payload` at `cursor` and returns true; false lets the caller insert a
    // plain URL anchor (href linkToUrl(payload)) instead.
    virtual bool renderLink(TextCursor& cursor, const QByteArray& payload);
    // The href under which `payload` appears as an anchor; by default the "binlink:" form.
    virtual QString linkToUrl(const QByteArray& payload);
};

// "binlink:" followed by the Base64 of `payload`.
QString binLinkToUrl(const QByteArray& payload);
// True when `url` starts with "binlink:".
bool isBinLinkUrl(const QString& url);
bool isBinLinkUrl(const QByteArray& url);
// The payload of a "binlink:" URL (the Base64 decoding of what follows the prefix); empty when
// `url` is not of that form.
QByteArray binLinkFromUrl(const QString& url);
QByteArray binLinkFromUrl(const QByteArray& url);

// The encoded (ASCII) form of an href: for a URL what QUrl::toEncoded gives (IDNA host,
// percent-encoding for the rest), where an href that is ASCII already counts as encoded, so the
// form of an encoded href is itself. For an href that is no URL, its UTF-8 bytes with every byte
// outside printable ASCII percent-encoded. `isUrl`, when given, tells which case it was.
QByteArray encodedUrl(const QString& href, bool* isUrl = nullptr);

} // namespace Txt

#endif // TXT_LINKRENDERERINTERFACE_H
