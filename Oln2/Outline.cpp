/*
 * Creates outlines and walks their items, leaving the item details to OutlineItem. A new outline
 * is not attached to anything, and without a transaction createOutline returns a null handle that
 * callers must test for.
 */
#include "Outline.h"
#include "OutlineItem.h"
#include <QSet>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

using Udb::Obj;

namespace Oln {

quint32 Outline::Type = 11;

bool Outline::isOutline(const Obj& obj)
{
    return !obj.isNull() && obj.getType() == Type;
}

Obj Outline::createOutline(Udb::Transaction* txn, const QString& name)
{
    if (txn == nullptr) return Obj();
    Obj outline = txn->createObject(Type);
    Udb::ContentObject(outline).setCreatedOn();
    if (!name.isEmpty()) outline.setString(Udb::ContentObject::AttrText, name);
    return outline;
}

Obj Outline::appendItem(const Obj& outline, const QString& text)
{
    Obj item = OutlineItem::createItem(outline);
    // A null handle from createItem is passed on to the caller, without an attempt to write the
    // text.
    if (!item.isNull() && !text.isEmpty()) item.setString(Udb::ContentObject::AttrText, text);
    return item;
}

QList<Obj> Outline::getItems(const Obj& outline)
{
    return OutlineItem::getSubItems(outline);
}

int Outline::countItems(const Obj& obj)
{
    if (obj.isNull()) return 0;
    int n = 0;
    QSet<quint32> seen{obj.getOid()}; // damaged links must not loop
    QList<Obj> stack = OutlineItem::getSubItems(obj);
    // An explicit stack replaces recursion, so deep trees do not use up the call stack. An object
    // is counted when it is first taken off; obj itself starts out as seen and is not counted.
    while (!stack.isEmpty()) {
        const Obj o = stack.takeLast();
        if (seen.contains(o.getOid())) continue;
        seen.insert(o.getOid());
        n++;
        stack.append(OutlineItem::getSubItems(o));
    }
    return n;
}

} // namespace Oln
