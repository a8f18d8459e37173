/*
 * Implements object handles on top of the transaction: attributes, the ownership tree, the queue
 * and the map are reached through d_txn. The tree is a doubly linked list of siblings per owner,
 * kept in reserved attributes: the owner holds first and last, a sub-object holds owner, previous
 * and next. deaggregate() and aggregateTo() maintain these links, and erase() walks them. A setter
 * buffers its change before it posts the UpdateInfo, so a refused one posts nothing.
 */
#include "Obj.h"
#include <QSet>
#include <QtDebug>
#include <Stream/StreamException.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Mit.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>
using namespace Udb;
using namespace Stream;

namespace {

DataCell oidCell(quint32 oid)
{
    DataCell c;
    if (oid == 0)
        c.setNull();
    else
        c.setOid(oid);
    return c;
}

} // namespace

void CycleGuard::visit(quint32 oid)
{
    // Brent's method: the saved object moves ahead to the walk's current object whenever the
    // number of steps since it was saved reaches a power of two; a loop brings the walk back
    // to it once the power exceeds the loop's length.
    if (d_saved != 0 && oid == d_saved) throw DatabaseException(DatabaseException::WrongContext);
    // For a walk over the objects 1, 2, 3, 2, 3 the guard saves 1 on the first visit and 3 on the
    // third, then throws on the fifth.
    if (++d_steps == d_power) {
        d_saved = oid;
        d_power *= 2;
        d_steps = 0;
    }
}

Database* Obj::getDb() const
{
    return d_txn ? d_txn->getDb() : nullptr;
}

void Obj::checkNull() const
{
    if (d_oid == 0 || d_txn == nullptr) throw DatabaseException(DatabaseException::AccessRecord, "Obj::checkNull");
}

bool Obj::isNull(bool checkType, bool checkErased) const
{
    if (d_oid == 0 || d_txn == nullptr) return true;
    // getType() throws on a null handle, so the test above has to come first.
    if (checkType && getType() == 0) return true;
    if (checkErased && d_txn->isErased(d_oid)) return true;
    return false;
}

quint32 Obj::getType() const
{
    checkNull();
    return d_txn->getField(d_oid, AttrObjType).getAtom();
}

void Obj::setType(quint32 type)
{
    checkNull();
    // Read before the write, because the notification carries both types. The write bypasses
    // setValue(), which refuses reserved atoms.
    const quint32 old = getType();
    DataCell t;
    if (type == 0)
        t.setNull();
    else
        t.setAtom(type);
    d_txn->setField(d_oid, AttrObjType, t);
    d_txn->post(UpdateInfo(UpdateInfo::TypeChanged, d_oid, type, old));
}

DataCell Obj::getValue(quint32 atom, bool stored) const
{
    checkNull();
    return d_txn->getField(d_oid, atom, stored);
}

void Obj::setValue(quint32 atom, const DataCell& value)
{
    checkNull();
    if (isReserved(atom)) throw DatabaseException(DatabaseException::ReservedName);
    d_txn->setField(d_oid, atom, value);
    d_txn->post(UpdateInfo(UpdateInfo::ValueChanged, d_oid, atom));
}

void Obj::clearValue(quint32 atom)
{
    DataCell v;
    v.setNull();
    setValue(atom, v);
}

bool Obj::hasValue(quint32 atom) const
{
    return !getValue(atom).isNull();
}

QString Obj::getString(quint32 atom, bool stripMarkup) const
{
    const DataCell v = getValue(atom);
    try {
        return v.toString(stripMarkup);
    } catch (const StreamException& e) {
        // A damaged rich-text stream: the text getters never throw on stored data.
        qWarning() << "Obj::getString: damaged value of object" << d_oid << "attribute" << atom
                   << "reads as empty:" << e.getMsg();
        return QString();
    }
}

void Obj::setString(quint32 atom, const QString& text)
{
    DataCell v;
    v.setString(text, true);
    setValue(atom, v);
}

Obj Obj::getValueAsObj(quint32 atom) const
{
    const DataCell v = getValue(atom);
    if (v.getType() != DataCell::TypeOid || v.getOid() == 0) return Obj();
    return Obj(quint32(v.getOid()), d_txn);
}

void Obj::setValueOid(quint32 atom, const Obj& obj)
{
    // A handle with OID 0 gives a Null cell, which removes the attribute.
    setValue(atom, oidCell(obj.getOid()));
}

void Obj::setTimeStamp(quint32 atom)
{
    DataCell v;
    v.setDateTime(QDateTime::currentDateTime());
    setValue(atom, v);
}

quint32 Obj::incCounter(quint32 atom)
{
    const DataCell v = getValue(atom);
    quint32 n = v.getType() == DataCell::TypeUInt32 ? v.getUInt32() : 0;
    // The counter stops at its maximum instead of wrapping to 0, and this early return neither
    // writes nor posts.
    if (n == 0xFFFFFFFFu) return n;
    n++;
    DataCell c;
    c.setUInt32(n);
    setValue(atom, c);
    return n;
}

// Aggregation links are kept in reserved attributes that only this class writes.
static Obj link(const Obj& o, quint32 atom)
{
    const DataCell v = o.getTxn()->getField(o.getOid(), atom);
    if (v.getType() != DataCell::TypeOid || v.getOid() == 0) return Obj();
    return Obj(quint32(v.getOid()), o.getTxn());
}

// Writes straight to the transaction, because setValue() refuses reserved atoms. A target with OID
// 0 clears the link.
static void setLink(const Obj& o, quint32 atom, const Obj& target)
{
    o.getTxn()->setField(o.getOid(), atom, oidCell(target.getOid()));
}

Obj Obj::getParent() const
{
    checkNull();
    return link(*this, AttrAggregate);
}

Obj Obj::getFirstObj() const
{
    checkNull();
    return link(*this, AttrFirstObj);
}

Obj Obj::getLastObj() const
{
    checkNull();
    return link(*this, AttrLastObj);
}

Obj Obj::getNext() const
{
    checkNull();
    return link(*this, AttrNextObj);
}

Obj Obj::getPrev() const
{
    checkNull();
    return link(*this, AttrPrevObj);
}

bool Obj::next()
{
    const Obj n = getNext();
    if (n.isNull()) return false;
    *this = n;
    return true;
}

QList<Obj> Obj::getAncestors() const
{
    checkNull();
    QList<Obj> res;
    BtreeStore::ReadLock snapshot(getDb()->getStore());
    CycleGuard guard;
    guard.visit(d_oid);
    for (Obj o = getParent(); !o.isNull(); o = o.getParent()) {
        guard.visit(o.getOid());
        res.append(o);
    }
    return res;
}

Obj Obj::deaggregate(bool notify)
{
    checkNull();
    const Obj owner = getParent();
    if (owner.isNull()) return Obj();
    // Both neighbours are read before any link changes, because they select the case: last of
    // several, only one, middle, or first of several. For siblings A, B, C, taking out B sets A's
    // next to C and C's previous to A.
    const Obj prev = getPrev();
    const Obj next = getNext();
    if (next.isNull() && !prev.isNull()) {
        setLink(owner, AttrLastObj, prev);
        setLink(prev, AttrNextObj, Obj());
    } else if (next.isNull() && prev.isNull()) {
        setLink(owner, AttrFirstObj, Obj());
        setLink(owner, AttrLastObj, Obj());
    } else if (!prev.isNull()) {
        setLink(prev, AttrNextObj, next);
        setLink(next, AttrPrevObj, prev);
    } else {
        setLink(owner, AttrFirstObj, next);
        setLink(next, AttrPrevObj, Obj());
    }
    setLink(*this, AttrPrevObj, Obj());
    setLink(*this, AttrNextObj, Obj());
    setLink(*this, AttrAggregate, Obj());
    if (notify) d_txn->post(UpdateInfo(UpdateInfo::Deaggregated, d_oid, owner.getOid(), getType()));
    return owner;
}

void Obj::aggregateTo(const Obj& owner, const Obj& before)
{
    checkNull();
    if (!owner.isNull()) {
        // An object can never own itself or one of its ancestors.
        CycleGuard guard;
        // The walk starts at owner itself, so an object is also refused as its own owner. The
        // guard ends the walk when damaged owner links loop without passing this object.
        for (Obj o = owner; !o.isNull(); o = o.getParent()) {
            if (o.getOid() == d_oid) throw DatabaseException(DatabaseException::WrongContext);
            guard.visit(o.getOid());
        }
    }
    // Taking the object out first makes a move within the same owner work. To put B before C among
    // A, B, C, the previous sibling of C must already be A; otherwise B would be linked to itself.
    deaggregate(true);
    if (owner.isNull()) return;
    if (!before.isNull()) {
        // Checked before anything is linked, so that a refused call leaves no half-made link.
        if (before.getTxn() != d_txn || owner.getTxn() != d_txn || before.getParent() != owner)
            throw DatabaseException(DatabaseException::WrongContext);
        setLink(*this, AttrAggregate, owner);
        // Read before the next line overwrites it. Without a previous sibling, before was the
        // first, so the owner's first link moves to this object. The owner's last link stays,
        // since before still follows.
        const Obj p = before.getPrev();
        setLink(before, AttrPrevObj, *this);
        if (!p.isNull()) {
            setLink(p, AttrNextObj, *this);
            setLink(*this, AttrPrevObj, p);
        } else
            setLink(owner, AttrFirstObj, *this);
        setLink(*this, AttrNextObj, before);
        d_txn->post(UpdateInfo(UpdateInfo::Aggregated, d_oid, owner.getOid(), before.getOid()));
    } else {
        setLink(*this, AttrAggregate, owner);
        const Obj last = owner.getLastObj();
        if (!last.isNull()) {
            setLink(last, AttrNextObj, *this);
            setLink(*this, AttrPrevObj, last);
            setLink(owner, AttrLastObj, *this);
        } else {
            setLink(owner, AttrFirstObj, *this);
            setLink(owner, AttrLastObj, *this);
        }
        d_txn->post(UpdateInfo(UpdateInfo::Aggregated, d_oid, owner.getOid(), 0));
    }
}

Obj Obj::createAggregate(quint32 type, const Obj& before)
{
    checkNull();
    Obj o = d_txn->createObject(type);
    o.aggregateTo(*this, before);
    return o;
}

void Obj::erase()
{
    checkNull();
    if (d_txn->isErased(d_oid)) return;
    // One read snapshot for the many short reads of the walk.
    BtreeStore::ReadLock snapshot(getDb()->getStore());
    // The order of erasure: every sub-object (with its own sub-objects before it) in sibling
    // order, then the object. It is collected first, so that damaged links are refused before
    // anything changes. Each frame holds an object and the next of its sub-objects to visit.
    struct Frame
    {
        Obj obj;
        Obj next;
    };
    QList<Obj> order;
    QSet<quint32> seen;
    seen.insert(d_oid);
    QList<Frame> stack;
    stack.append(Frame{*this, getFirstObj()});
    // An object is appended to order only when its sub-objects have run out. Object 1 with
    // sub-objects 2 and 3, where 2 owns 4, gives the order 4, 2, 3, 1.
    while (!stack.isEmpty()) {
        const Obj sub = stack.last().next;
        if (sub.isNull()) {
            order.append(stack.last().obj);
            stack.removeLast();
            continue;
        }
        // Advanced before descending, so that the walk later resumes at the following sibling. A
        // sub-object already erased is skipped without losing the ones after it.
        stack.last().next = sub.getNext();
        if (d_txn->isErased(sub.getOid())) continue;
        // The seen set stops loops and sub-objects listed twice; the owner test stops those listed
        // by the wrong object. Nothing has been erased at this point.
        if (seen.contains(sub.getOid()) || sub.getParent() != stack.last().obj)
            throw DatabaseException(DatabaseException::WrongContext);
        seen.insert(sub.getOid());
        stack.append(Frame{sub, sub.getFirstObj()});
    }
    for (Obj& o : order)
        o.eraseOne();
}

void Obj::eraseOne()
{
    // Sub-objects precede their owner in the list, so the owner is still there to be unlinked
    // from. The type is read before the erase because the notification carries it.
    deaggregate(true);
    const quint32 type = getType();
    d_txn->erase(d_oid);
    d_txn->post(UpdateInfo(UpdateInfo::ObjectErased, d_oid, type));
}

Qit Obj::appendSlot(const DataCell& value)
{
    checkNull();
    const quint32 slot = d_txn->appendQueue(d_oid, value);
    // The slot number arrives as d_id and the object's OID as d_name, which is how
    // InvQueueMdl::onDbUpdate() tells queues apart.
    d_txn->post(UpdateInfo(UpdateInfo::QueueSlotAdded, slot, d_oid));
    return Qit(*this, slot);
}

Qit Obj::getFirstSlot() const
{
    checkNull();
    Qit q(*this, 0);
    return q.first() ? q : Qit();
}

Qit Obj::getLastSlot() const
{
    checkNull();
    Qit q(*this, 0);
    return q.last() ? q : Qit();
}

Qit Obj::getSlot(quint32 nr) const
{
    checkNull();
    // Slot 0 is the counter entry with the last number handed out, so with a counter of 7 the
    // numbers 1 to 7 give an iterator. Whether the slot itself still exists is not checked here.
    if (nr == 0 || nr > d_txn->getQueueValue(d_oid, 0).getId32()) return Qit();
    return Qit(*this, nr);
}

void Obj::setCell(const QList<DataCell>& key, const DataCell& value)
{
    checkNull();
    // Buffered like every change: no store transaction is needed (one that a refused change
    // ended would abort whatever store transaction the caller holds).
    d_txn->setMapValue(d_oid, key, value);
    UpdateInfo info(UpdateInfo::MapChanged, d_oid);
    info.d_key = key;
    d_txn->post(info);
}

DataCell Obj::getCell(const QList<DataCell>& key) const
{
    checkNull();
    return d_txn->getMapValue(d_oid, key);
}

Mit Obj::findCells(const QList<DataCell>& prefix) const
{
    checkNull();
    Mit m(*this);
    // Without a match the result is a null iterator, whose seek() and next() throw AccessRecord,
    // so callers test isNull() first.
    return m.seek(prefix) ? m : Mit();
}
