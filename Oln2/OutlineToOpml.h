#ifndef OLN_OUTLINETOOPML_H
#define OLN_OUTLINETOOPML_H

// OutlineToOpml writes an outline as an OPML 2.0 document, the exchange format of outliners.
//
// Every item becomes an "outline" element whose "text" attribute holds the item's plain text;
// sub-items nest inside it. What OPML has no attribute for goes into attributes of the program's
// own namespace (OutlineToOpml::Namespace, prefix "kw"), so that it survives a round trip through
// OpmlToOutline:
//   kw:oid      the item's OID in decimal (the anchor of "#OID" links and the key of kw:alias)
//   kw:title    "true" on titles
//   kw:ident    the internal ID
//   kw:id       the custom ID
//   kw:created  the creation time, ISO 8601 in UTC with milliseconds
//   kw:alias    on aliases: the OID of the target (the "text" is the target's text)
//   kw:markup   "links" when the text holds links in the link form below
// The outline's own IDs and creation time are the elements kw:ident, kw:id and kw:created of the
// head.
// The link form: a link becomes "[label](href)" with href "#OID" for an item of the exported
// outline, the target's "xoid" URL for any other object and the URL itself for a hyperlink. In a
// text with kw:markup="links" the characters "\", "[", "]", "(" and ")" of the text and the label
// are escaped with "\", and "\" and ")" inside the href; a text without links is written as it
// is. Character formats and images are not part of OPML and are not written; paragraphs of one
// text are separated by line feeds.
//
// Statics only; the caller holds the read transaction. GUI thread only.

#include <QString>
#include <Udb/Obj.h>

class QIODevice;

namespace Stream {
class DataCell;
}

namespace Oln {

class OutlineToOpml
{
public:
    static const char* const Namespace; // URI of the program's own attributes
    static const char* const Prefix;    // its prefix, "kw"

    // Writes the outline with its items to `out` (UTF-8). Returns the error text, empty on success.
    static QString writeOpml(QIODevice* out, const Udb::Obj& outline);

    // The text form of an item's text cell in `outline`: plain text, or the link form above when
    // the text holds links (then `hasLinks` is set true).
    static QString textForm(const Stream::DataCell& text, const Udb::Obj& outline, bool* hasLinks);

    OutlineToOpml() = delete;
};

} // namespace Oln

#endif // OLN_OUTLINETOOPML_H
