/*
 * Builds and refreshes the two-level list of referring items behind a tree view. collect() or
 * group() computes the groups, refill() swaps them in under a model reset, and the index methods
 * then answer from d_groups, going to the repository only for titles, texts and icons. Either
 * d_obj or d_items feeds the list: setting one clears the other. A child index carries its group's
 * row in the internal id, so no pointers into d_groups are handed out. onDbUpdate() empties the
 * list at once, queues one refill() or ignores the change.
 */
#include "RefByItemMdl.h"
#include "OutlineItem.h"
#include "TypeRegistry.h"
#include <QIcon>
#include <QMap>
#include <QTreeView>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

using Udb::Obj;

namespace Oln {

namespace {

// Internal id of a top row; a child row carries its group's row + 1.
const quintptr s_groupId = 0;

QVariant iconOf(const Obj& obj)
{
    if (obj.isNull()) return QVariant();
    const QString path = TypeRegistry::getIcon(obj.getType());
    if (path.isEmpty()) return QVariant();
    return QIcon(path);
}

// The item whose text a row shows: an alias's target when it exists, else the item itself.
Obj shownItem(const Obj& item)
{
    const Obj target = OutlineItem::getAlias(item);
    return target.isNull() ? item : target;
}

} // namespace

// Without a parent the view becomes the owner; with neither, the creator has to delete the model.
RefByItemMdl::RefByItemMdl(QTreeView* view, QObject* parent)
    : QAbstractItemModel(parent ? parent : static_cast<QObject*>(view)), d_view(view)
{
}

QList<RefByItemMdl::Group> RefByItemMdl::collect(const Obj& obj)
{
    if (obj.isNull()) return QList<Group>();
    // An item can be in both lists; group() merges the two hits, because both give the same
    // outline and number.
    return group(OutlineItem::getAliases(obj) + OutlineItem::getReferrers(obj));
}

QList<RefByItemMdl::Group> RefByItemMdl::group(const QList<Obj>& items)
{
    QList<Group> res;
    // The nested maps sort and drop repeats: a second insert of the same item meets the same two
    // keys and overwrites the first. Numbers sort as strings, so "10" comes before "2".
    QMap<quint32, QMap<QString, Obj>> byOutline; // outline OID -> number -> item
    Udb::Transaction* txn = nullptr;
    for (const Obj& hit : items) {
        if (!OutlineItem::exists(hit)) continue;
        // Stays null only when no item exists, and then byOutline is empty and the loop that uses
        // txn does not run.
        txn = hit.getTxn();
        const Obj home = OutlineItem::getHome(hit);
        byOutline[home.getOid()].insert(OutlineItem::getParagraphNumber(hit), hit);
    }
    for (auto g = byOutline.constBegin(); g != byOutline.constEnd(); ++g) {
        Group group;
        group.outline = OutlineItem::objectOf(txn, g.key());
        for (auto e = g.value().constBegin(); e != g.value().constEnd(); ++e)
            group.entries.append(Entry{e.value(), e.key()});
        res.prepend(group); // each new group goes in front: descending outline OIDs
    }
    return res;
}

QString RefByItemMdl::entryText(const Obj& item, const QString& number)
{
    const QString ident = OutlineItem::getIdentOrAlias(item);
    const QString text = OutlineItem::getPlainText(shownItem(item));
    // The multi-argument arg() fills all places in one pass, so a "%1" within the item's text is
    // left as it is. Number "1.2", identifier "A7" and text "Plan" give "1.2: A7 Plan".
    if (ident.isEmpty()) return QString("%1: %2").arg(number, text);
    return QString("%1: %2 %3").arg(number, ident, text);
}

void RefByItemMdl::setObj(const Obj& obj, bool expand)
{
    // An item list must give way even when obj equals d_obj, which is the case for null: refill()
    // prefers d_items for as long as it holds something.
    if (!(obj == d_obj) || obj.isNull() || !d_items.isEmpty()) {
        d_obj = obj;
        d_items.clear();
        refill();
    }
    if (expand && d_view) d_view->expandAll();
}

void RefByItemMdl::setItems(const QList<Obj>& items, bool expand)
{
    d_obj = Obj();
    d_items = items;
    refill();
    if (expand && d_view) d_view->expandAll();
}

void RefByItemMdl::refill()
{
    // Cleared so that a call already queued by scheduleRefill() finds nothing left to do.
    d_refillPending = false;
    beginResetModel();
    d_groups = d_items.isEmpty() ? collect(d_obj) : group(d_items);
    endResetModel();
}

Obj RefByItemMdl::getObject(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this) return Obj();
    if (index.internalId() == s_groupId) return d_groups.value(index.row()).outline;
    // The id is the group's row plus one, as 0 marks top rows: id 3 stands for a child of the
    // group in row 2.
    const int g = int(index.internalId()) - 1;
    if (g < 0 || g >= d_groups.size()) return Obj();
    return d_groups[g].entries.value(index.row()).item;
}

QModelIndex RefByItemMdl::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) return QModelIndex();
    if (!parent.isValid()) {
        if (row >= d_groups.size()) return QModelIndex();
        return createIndex(row, 0, s_groupId);
    }
    if (parent.internalId() != s_groupId) return QModelIndex();
    const int g = parent.row();
    if (g < 0 || g >= d_groups.size() || row >= d_groups[g].entries.size()) return QModelIndex();
    return createIndex(row, 0, quintptr(g + 1));
}

QModelIndex RefByItemMdl::parent(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == s_groupId) return QModelIndex();
    // Reverses index(): a child with id 3 gets the top row 2 as its parent.
    return createIndex(int(index.internalId()) - 1, 0, s_groupId);
}

int RefByItemMdl::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return d_groups.size();
    if (parent.column() != 0 || parent.internalId() != s_groupId) return 0;
    return parent.row() < d_groups.size() ? d_groups[parent.row()].entries.size() : 0;
}

int RefByItemMdl::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant RefByItemMdl::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this) return QVariant();
    const Obj obj = getObject(index);
    if (index.internalId() == s_groupId) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return obj.isNull() ? QString() : OutlineItem::objectTitle(obj);
        case Qt::DecorationRole:
            return iconOf(obj);
        default:
            return QVariant();
        }
    }
    if (obj.isNull()) return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        const int g = int(index.internalId()) - 1;
        // The lookups need no range check here: getObject() returned an object, so both the group
        // and the row exist.
        return entryText(obj, d_groups[g].entries[index.row()].number);
    }
    case Qt::DecorationRole:
        return iconOf(obj);
    case Qt::ToolTipRole: {
        const Obj shown = shownItem(obj);
        if (OutlineItem::isItem(shown)) return OutlineItem::getTextAsString(shown);
        return OutlineItem::objectTitle(shown);
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags RefByItemMdl::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void RefByItemMdl::onRefDblClicked(const QModelIndex& index)
{
    const Obj obj = getObject(index);
    // For a top row without an outline the shown object is sent too, since getObject() gives null
    // there as well.
    emit sigFollowObject(obj.isNull() ? d_obj : obj);
}

bool RefByItemMdl::isListed(quint32 oid) const
{
    for (const Group& g : d_groups) {
        if (g.outline.getOid() == oid) return true;
        for (const Entry& e : g.entries) {
            if (e.item.getOid() == oid) return true;
        }
    }
    return false;
}

void RefByItemMdl::scheduleRefill()
{
    if (d_refillPending) return;
    d_refillPending = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // A direct refill() in the meantime has cleared the flag, which makes this call a
            // no-op. With the model as context object, Qt drops the call if the model is destroyed
            // first.
            if (d_refillPending) refill();
        },
        Qt::QueuedConnection);
}

void RefByItemMdl::onDbUpdate(const Udb::UpdateInfo& info)
{
    if (d_obj.isNull() && d_items.isEmpty()) return;
    switch (info.d_kind) {
    case Udb::UpdateInfo::DbClosing:
        // Handles are dropped now rather than on the next turn, when the database may already be
        // closed.
        d_obj = Obj();
        d_items.clear();
        refill();
        break;
    case Udb::UpdateInfo::ObjectErased:
        if (!d_obj.isNull() && info.d_id == d_obj.getOid()) {
            d_obj = Obj();
            refill();
        } else if (isListed(info.d_id)) {
            // The refill removes the erased item, as group() skips items that no longer exist.
            scheduleRefill();
        }
        break;
    case Udb::UpdateInfo::MapChanged:
        // Counts only for the back-reference map and for keys whose first part is the shown
        // object. An item list has a null d_obj and ignores these changes.
        if (!d_obj.isNull() && info.d_key.size() == 2 && info.d_key[0].getOid() == d_obj.getOid() &&
            d_obj.getTxn()->getObject(OutlineItem::s_backRefUuid).getOid() == info.d_id)
            scheduleRefill();
        break;
    case Udb::UpdateInfo::ValueChanged:
        // Alias and home changes count for unlisted items too, because a new alias of the shown
        // object is not in the list yet. Text and identifier changes matter only for rows already
        // shown.
        if (info.d_name == OutlineItem::AttrAlias || info.d_name == OutlineItem::AttrHome ||
            (isListed(info.d_id) &&
             (info.d_name == Udb::ContentObject::AttrText || info.d_name == Udb::ContentObject::AttrIdent ||
              info.d_name == Udb::ContentObject::AttrAltIdent)))
            scheduleRefill();
        break;
    case Udb::UpdateInfo::Aggregated:
    case Udb::UpdateInfo::Deaggregated:
        // a move renumbers the items after it; only lists that show something can change
        if (!d_groups.isEmpty()) scheduleRefill();
        break;
    default:
        break;
    }
}

} // namespace Oln
