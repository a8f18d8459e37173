#ifndef OLN_OPMLTOOUTLINE_H
#define OLN_OPMLTOOUTLINE_H

// OpmlToOutline reads an OPML document into a new outline: each "outline" element of the body
// becomes an item (made like every imported item: creation time now, home, expanded), nested
// elements become sub-items, and the head's "title" names the outline (else the given name); the
// head's kw:ident, kw:id and kw:created give the outline its IDs and creation time.
//
// The item's text: the "text" attribute; OPML of other programs that carries an "_note"
// attribute gets the note as the item's text: a note alone is the text, and with a non-empty
// "text" the text is that line, a line feed and the note. The attributes of the program's own
// namespace (see OutlineToOpml) restore titles, custom IDs, creation times, aliases and links:
// "#OID" links and aliases whose target is an element of the same file point at the new copy;
// a "#OID" link to an element not in the file keeps its label as plain text; any other href
// becomes a hyperlink. Without kw:markup the text is taken literally.
//
// The input may be untrusted: reading is linear in its size. External entities are never
// resolved, a document type declaration with entity declarations is refused, and elements nest
// at most OutlineUdbStream::MaxDepth - 1 levels below the body.
//
// The reader only creates objects in the given transaction; the caller appends the outline to
// the root and commits, or rolls back when read() fails. Single-threaded.

#include <QString>
#include <Udb/Obj.h>

class QIODevice;

namespace Udb {
class Transaction;
}

namespace Oln {

class OpmlToOutline
{
public:
    // The new outline with its items, or a null handle on failure (getError() tells why; objects
    // made before the failure stay in the transaction for the caller to roll back).
    Udb::Obj read(QIODevice* in, Udb::Transaction* txn, const QString& name);
    const QString& getError() const { return d_error; }

    // True when `head` (the first bytes of a file) starts like an OPML document.
    static bool looksLikeOpml(const QByteArray& head);

private:
    QString d_error;
};

} // namespace Oln

#endif // OLN_OPMLTOOUTLINE_H
