/*
 * Maps rows to slot numbers in d_slots, newest first, and reads the values from the queue when a
 * view asks for them. Rows grow at the bottom when fetchMore() pages towards older slots, and at
 * the top when onDbUpdate() reports a new one. Both announce the change before touching d_slots,
 * as Qt's model protocol requires. data() resolves the slot and hands its value to one of two
 * hooks.
 */
#include "InvQueueMdl.h"
#include <Udb/Database.h>
#include <Udb/Transaction.h>

namespace Udb {

InvQueueMdl::InvQueueMdl(QObject* parent) : QAbstractItemModel(parent) {}

void InvQueueMdl::setQueue(const Obj& obj)
{
    beginResetModel();
    d_queue = obj;
    d_slots.clear();
    endResetModel();
}

Qit InvQueueMdl::getSlot(const QModelIndex& index) const
{
    if (!index.isValid() || d_queue.isNull() || index.row() < 0 || index.row() >= d_slots.size()) return Qit();
    return d_queue.getSlot(d_slots[index.row()]);
}

QModelIndex InvQueueMdl::findIndex(quint32 slotNr, bool fetch)
{
    int row = d_slots.indexOf(slotNr);
    // Each round loads one page and searches only the rows it added, since the earlier ones were
    // searched already. A page that adds nothing also ends the loop, so it cannot spin.
    while (row < 0 && fetch && canFetchMore(QModelIndex())) {
        const int from = d_slots.size();
        fetchMore(QModelIndex());
        const int found = d_slots.indexOf(slotNr, from);
        if (found >= 0)
            row = found;
        else if (d_slots.size() == from)
            break;
    }
    return row < 0 ? QModelIndex() : index(row, 0);
}

int InvQueueMdl::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d_slots.size();
}

int InvQueueMdl::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex InvQueueMdl::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= d_slots.size()) return QModelIndex();
    return createIndex(row, column, quintptr(row));
}

QModelIndex InvQueueMdl::parent(const QModelIndex&) const
{
    return QModelIndex();
}

Qt::ItemFlags InvQueueMdl::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant InvQueueMdl::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || d_queue.isNull()) return QVariant();
    const Qit slot = getSlot(index);
    if (slot.isNull()) return QVariant();
    if (role == SlotNrRole) return QVariant::fromValue(slot.getSlotNr());
    const Stream::DataCell value = slot.getValue();
    if (value.getType() == Stream::DataCell::TypeOid) {
        // An OID cell whose object comes back null falls through to the hook for plain values,
        // which then gets the OID cell itself.
        const Obj obj = d_queue.getTxn()->getObject(value);
        if (!obj.isNull()) return data(obj, role);
    }
    return data(value, role);
}

QVariant InvQueueMdl::data(const Stream::DataCell&, int) const
{
    return QVariant();
}

QVariant InvQueueMdl::data(const Obj&, int) const
{
    return QVariant();
}

int InvQueueMdl::fetch(int count, QList<quint32>& out) const
{
    Q_ASSERT(!d_queue.isNull());
    Qit q;
    // With no rows yet the walk starts at the last slot and includes it. Otherwise it starts at
    // the oldest loaded slot and steps back first, because that one already has a row.
    if (d_slots.isEmpty()) {
        q = d_queue.getLastSlot();
        if (q.isNull() || q.getSlotNr() == 0) return 0;
    } else {
        q = d_queue.getSlot(d_slots.last());
        if (q.isNull() || !q.prev()) return 0;
    }
    int n = 0;
    // The count is tested before prev(). With slots 9, 8, 7 and a count of 2, out gets 9 and 8.
    do {
        out.append(q.getSlotNr());
        ++n;
    } while ((count == 0 || n < count) && q.prev());
    return n;
}

bool InvQueueMdl::canFetchMore(const QModelIndex& parent) const
{
    if (parent.isValid() || d_queue.isNull()) return false;
    QList<quint32> page;
    return fetch(1, page) > 0;
}

void InvQueueMdl::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || d_queue.isNull()) return;
    QList<quint32> page;
    if (fetch(PageSize, page) == 0) return;
    // The last row is inclusive: with 100 rows loaded, a page of 30 announces rows 100 to 129.
    beginInsertRows(QModelIndex(), d_slots.size(), d_slots.size() + page.size() - 1);
    d_slots.append(page);
    endInsertRows();
}

void InvQueueMdl::onDbUpdate(const Udb::UpdateInfo& info)
{
    if (d_queue.isNull()) return;
    switch (info.d_kind) {
    case UpdateInfo::QueueSlotAdded:
        // A slot already loaded (a page fetched after the commit wrote it) must not get a second row.
        if (info.d_name == d_queue.getOid() && !d_slots.contains(info.d_id)) {
            beginInsertRows(QModelIndex(), 0, 0);
            d_slots.prepend(info.d_id);
            endInsertRows();
        }
        break;
    case UpdateInfo::QueueSlotErased:
        if (info.d_name == d_queue.getOid()) {
            // Runs from the end so that removing a row does not shift the rows still to be
            // checked.
            for (int row = d_slots.size() - 1; row >= 0; --row) {
                if (d_slots[row] != info.d_id) continue;
                beginRemoveRows(QModelIndex(), row, row);
                d_slots.removeAt(row);
                endRemoveRows();
            }
        }
        break;
    case UpdateInfo::ObjectErased:
        if (info.d_id == d_queue.getOid()) setQueue(Obj());
        break;
    default:
        break;
    }
}

} // namespace Udb
