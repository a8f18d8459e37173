#ifndef OLN_OUTLINE_H
#define OLN_OUTLINE_H

// Outline holds the object type of an outline (a document: the root of one item tree, whose text
// is its name) and the operations on outlines as a whole. Items of an outline are aggregated under
// it in outline order; see OutlineItem for the items themselves.
//
// Statics only; outlines are plain Udb::Obj handles. Writes happen in the handle's transaction and
// are committed by the caller. GUI thread only.

#include <QList>
#include <QString>
#include <Udb/Obj.h>

namespace Udb {
class Transaction;
}

namespace Oln {

class Outline
{
public:
    // Object type of an outline (library default; see OutlineSchema::setAtoms()).
    static quint32 Type;

    static bool isOutline(const Udb::Obj& obj);
    // Creates an outline with the creation time now and, when name is not empty, its name as a
    // plain text. It is not put into any queue.
    static Udb::Obj createOutline(Udb::Transaction* txn, const QString& name = QString());
    // Appends a new item at the end of the outline (OutlineItem::createItem), with a plain text
    // when text is not empty.
    static Udb::Obj appendItem(const Udb::Obj& outline, const QString& text = QString());
    // The top-level items of the outline, in outline order.
    static QList<Udb::Obj> getItems(const Udb::Obj& outline);
    // The number of items below obj at any depth.
    static int countItems(const Udb::Obj& obj);

    Outline() = delete;
};

} // namespace Oln

#endif // OLN_OUTLINE_H
