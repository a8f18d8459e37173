/*
 * Titles the entries of the history list, finds and moves them, and keeps the back and forward
 * lists of one window. DocTraceMdl leaves rows and loading to its base class and adds the text,
 * the lookup of an outline and the move to the top, which works by erasing a slot and appending a
 * new one. NavHistory stores object ids, drops those of erased objects before use and shows
 * objects only through the function given to it.
 */
#include "DocTraceMdl.h"
#include <Oln2/Outline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Stream/DataCell.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

namespace Oln {

namespace {

const char* const s_deleted = "<deleted>";

} // namespace

DocTraceMdl::DocTraceMdl(QObject* parent) : Udb::InvQueueMdl(parent) {}

QString DocTraceMdl::formatTitle(const Udb::Obj& obj, bool shortDate, bool dateWithId)
{
    if (obj.isNull()) return QString();
    const QString text = OutlineItem::getPlainText(obj);
    const QString id = Udb::ContentObject(obj).getIdent();
    const Stream::DataCell valid = obj.getValue(OutlineFiles::AttrValid);
    QString date;
    if (valid.getType() == Stream::DataCell::TypeDateTime)
        date = valid.getDateTime().toString(shortDate ? QStringLiteral("yyMMdd-hhmm ") : QStringLiteral("yyyy-MM-dd "));
    // The date is "260304-1530 " or "2026-03-04 ", its blank included, so the parts join without a
    // further test: ID "A7" and text "Plan" give "A7 Plan", with dateWithId "260304-1530 A7 Plan".
    if (!id.isEmpty()) return (dateWithId ? date : QString()) + id + QLatin1Char(' ') + text;
    return date + text;
}

QVariant DocTraceMdl::data(const Stream::DataCell& value, int role) const
{
    // An entry whose OID names no object of this repository.
    if (value.getType() == Stream::DataCell::TypeOid && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return tr(s_deleted);
    return QVariant();
}

QVariant DocTraceMdl::data(const Udb::Obj& o, int role) const
{
    Q_ASSERT_X(!o.isNull(), "DocTraceMdl", "!o.isNull()");
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return QVariant();
    if (!OutlineItem::exists(o)) return tr(s_deleted);
    return formatTitle(o, true, role == Qt::ToolTipRole);
}

Udb::Obj DocTraceMdl::getOutline(const QModelIndex& index) const
{
    const Udb::Qit slot = getSlot(index);
    if (slot.isNull()) return Udb::Obj();
    const Stream::DataCell v = slot.getValue();
    if (v.getType() != Stream::DataCell::TypeOid) return Udb::Obj();
    const Udb::Obj o = OutlineItem::objectOf(getQueue().getTxn(), v.getOid());
    return OutlineItem::exists(o) ? o : Udb::Obj();
}

bool DocTraceMdl::canMoveToTop(const QModelIndex& index) const
{
    const Udb::Obj o = getOutline(index);
    return !o.isNull() && !OutlineItem::isReadOnly(o) && !o.getDb()->isReadOnly();
}

QModelIndex DocTraceMdl::moveToTop(const QModelIndex& index)
{
    if (!canMoveToTop(index)) return QModelIndex();
    Udb::Obj outline = getOutline(index);
    Udb::Qit slot = getSlot(index);
    Udb::Obj queue = getQueue();
    Udb::Transaction* txn = queue.getTxn();
    quint32 nr = 0;
    try {
        Stream::DataCell now;
        now.setDateTime(QDateTime::currentDateTime());
        outline.setValue(OutlineFiles::AttrValid, now);
        slot.erase();
        Stream::DataCell ref;
        ref.setOid(outline.getOid());
        // The new slot's number is kept, since the row index passed in is stale once the commit
        // has moved the rows.
        nr = queue.appendSlot(ref).getSlotNr();
        txn->commit();
    } catch (...) {
        txn->rollback();
        throw;
    }
    // The commit's change records have moved the entry to row 0 already.
    return findIndex(nr, true);
}

QModelIndex DocTraceMdl::findOutline(const Udb::Obj& outline)
{
    QModelIndex res;
    const Udb::Obj queue = getQueue();
    if (queue.isNull() || outline.isNull()) return res;
    Udb::Qit q = queue.getFirstSlot();
    if (q.isNull()) return res;
    do {
        const Stream::DataCell v = q.getValue();
        if (v.getType() == Stream::DataCell::TypeOid && v.getOid() == outline.getOid()) {
            const QModelIndex i = findIndex(q.getSlotNr(), true);
            // Slots run from oldest to newest, so overwriting the result leaves the newest entry's
            // row.
            if (i.isValid()) res = i;
        }
    } while (q.next());
    return res;
}

NavHistory::NavHistory(Udb::Transaction* txn, const ShowFunction& show) : d_txn(txn), d_show(show) {}

void NavHistory::pushBack(const Udb::Obj& obj)
{
    if (d_lock > 0 || obj.isNull()) return;
    const quint32 oid = obj.getOid();
    if (!d_back.isEmpty() && d_back.last() == oid) return;
    // Moves a repeated object to the end: visits 5, 8, 5 leave 8, 5.
    d_back.removeAll(oid);
    d_back.append(oid);
}

void NavHistory::dropErased()
{
    auto gone = [this](quint32 oid) { return !OutlineItem::exists(Udb::Obj(oid, d_txn)); };
    d_back.removeIf(gone);
    d_forward.removeIf(gone);
}

bool NavHistory::canGoBack()
{
    // Erased objects go before the count is taken, or Back would be offered for a target that no
    // longer exists.
    dropErased();
    return d_back.size() >= 2;
}

bool NavHistory::canGoForward()
{
    dropErased();
    return !d_forward.isEmpty();
}

bool NavHistory::goBack()
{
    if (!canGoBack()) return false;
    Locker lock(this);
    // The last entry is what is shown now, so it goes to the forward list and the one before it is
    // shown: back 3, 7, 9 becomes 3, 7 with 9 in forward.
    d_forward.append(d_back.takeLast());
    if (d_show) d_show(Udb::Obj(d_back.last(), d_txn));
    return true;
}

bool NavHistory::goForward()
{
    if (!canGoForward()) return false;
    // Taken off the list first, since showing the object may call back into this history.
    const Udb::Obj obj(d_forward.takeLast(), d_txn);
    if (d_show) d_show(obj);
    // Recorded even when the show function did not record it.
    pushBack(obj);
    return true;
}

} // namespace Oln
