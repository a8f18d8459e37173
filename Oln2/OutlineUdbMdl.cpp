/*
 * Presents the items below one outline object of the database as rows of a tree that is filled on
 * demand. Every level keeps slots for the leading part of its children in database order;
 * fetchMore and getIndex extend that part, and collapsing a row drops it again. Paste, drop and
 * import only write to the database, inside a guard that undoes an unfinished unit; the rows
 * follow when the database reports the changes to onDbUpdate. While rows are being announced
 * d_block is set, so that a view reacting to the signal cannot start another fetch. Insertion
 * places are taken from database neighbours, since a row number says nothing about children not
 * yet loaded.
 */
#include "OutlineUdbMdl.h"
#include <Oln2/HtmlToOutline.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineUdbStream.h>
#include <Oln2/TextToOutline.h>
#include <Oln2/TypeRegistry.h>
#include <QIcon>
#include <QMimeData>
#include <QPointer>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <algorithm>

namespace Oln {

using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;
using Udb::UpdateInfo;

// Runs on every exit from the guarded scope. A null d_txn means that commit() or rollback() has
// already settled the unit; otherwise an early return or an exception got here and the writes are
// undone. Exceptions are swallowed because one leaving a destructor would end the program.
OutlineUdbMdl::WriteGuard::~WriteGuard()
{
    if (d_txn == nullptr) return;
    try {
        d_txn->rollback();
    } catch (...) {
        // A failing rollback leaves nothing more to undo here.
    }
}

// Ends the unit. It may be called once and not after rollback(), because both clear d_txn and use
// it without a null test.
void OutlineUdbMdl::WriteGuard::commit()
{
    // A commit that throws leaves the unit to the destructor, which rolls it back.
    d_txn->commit();
    // The guard lets go only after commit() has returned, and the local pointer is kept because
    // the dirty test below still needs the transaction.
    Udb::Transaction* t = d_txn;
    d_txn = nullptr;
    // Inside another commit's change broadcast the commit cannot run and the unit stays
    // buffered; it is committed right after that broadcast instead of being dropped.
    if (t->isDirty()) {
        // The queued call runs from the event loop, when the transaction may be gone or another
        // commit may already have written the changes; the weak pointer and the second isDirty()
        // test cover these two cases.
        QPointer<Udb::Transaction> pt(t);
        QMetaObject::invokeMethod(
            t,
            [pt]() {
                if (pt && pt->isDirty()) pt->commit();
            },
            Qt::QueuedConnection);
    }
}

// Undoes the unit at once, for callers that go on to report failure. d_txn is cleared first, so if
// the rollback throws, the destructor does not try it a second time.
void OutlineUdbMdl::WriteGuard::rollback()
{
    Udb::Transaction* t = d_txn;
    d_txn = nullptr;
    t->rollback();
}

namespace {

const char* const s_refsMime = "application/udb/object-refs";
const char* const s_itemsMime = "application/knotweave/items";

// The text to show for an item: the alias target's text when it has one.
Obj textSource(const Obj& item)
{
    // Only one step is followed: the result is the target itself or, when getAlias finds none, the
    // item with its own text.
    const Obj target = OutlineItem::getAlias(item);
    return target.isNull() ? item : target;
}

} // namespace

bool OutlineUdbMdl::UdbSlot::isTitle() const
{
    return OutlineItem::isTitle(d_item);
}

bool OutlineUdbMdl::UdbSlot::isExpanded() const
{
    return OutlineItem::isExpanded(d_item);
}

bool OutlineUdbMdl::UdbSlot::isReadOnly() const
{
    return OutlineItem::isReadOnly(d_item);
}

// Decides by the stored reference alone, without looking up the target.
bool OutlineUdbMdl::UdbSlot::isAlias() const
{
    return d_item.getValue(OutlineItem::AttrAlias).getType() == DataCell::TypeOid;
}

// Text and icon come from the alias target, while the identifier role is asked of the item itself.
// Rich text is wrapped in Bml or Html so that the receiver can tell it from a plain string;
// setItemText unwraps the same two types on the way back.
QVariant OutlineUdbMdl::UdbSlot::getData(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const DataCell text = textSource(d_item).getValue(ContentObject::AttrText);
        switch (text.getType()) {
        case DataCell::TypeLatin1:
        case DataCell::TypeAscii:
        case DataCell::TypeString:
            return text.toString();
        case DataCell::TypeBml:
            return QVariant::fromValue(OutlineMdl::Bml{text.getBml()});
        case DataCell::TypeHtml:
            return QVariant::fromValue(OutlineMdl::Html{text.getStr()});
        default:
            return QVariant();
        }
    }
    case Qt::DecorationRole: {
        const QString icon = TypeRegistry::getIcon(textSource(d_item).getType());
        if (icon.isEmpty()) return QVariant();
        return QVariant::fromValue(QIcon(icon));
    }
    case OutlineMdl::IdentRole:
        return OutlineItem::getIdentOrAlias(d_item);
    default:
        return QVariant();
    }
}

OutlineUdbMdl::OutlineUdbMdl(QObject* parent) : OutlineMdl(parent) {}

// Cuts the connection before the members and base classes are torn down, so no notification can
// reach a half-destroyed model.
OutlineUdbMdl::~OutlineUdbMdl()
{
    if (d_db) disconnect(d_db.data(), nullptr, this, nullptr);
}

// Replaces the shown outline; a null handle leaves the model empty and unconnected. The root slot
// stands for the outline itself and has no row of its own. The database connection is changed only
// when the new outline lives in another database, which avoids a second connection that would
// deliver each change twice.
void OutlineUdbMdl::setOutline(const Obj& outline)
{
    beginResetModel();
    clearSlots();
    d_oln = outline.isNull() ? Obj() : outline;
    Udb::Database* db = d_oln.isNull() ? nullptr : d_oln.getDb();
    if (db != d_db) {
        if (d_db) disconnect(d_db.data(), nullptr, this, nullptr);
        d_db = db;
        if (d_db) connect(d_db.data(), &Udb::Database::notify, this, &OutlineUdbMdl::onDbUpdate);
    }
    if (!d_oln.isNull()) addSlot(new UdbSlot(d_oln));
    // Rows are fetched after the reset has been announced to everyone, never while it is.
    d_block = true;
    endResetModel();
    d_block = false;
}

// The invalid index yields the outline, so callers can use the result directly as the parent
// object for top-level rows. An index of another model yields null.
Obj OutlineUdbMdl::getItem(const QModelIndex& index) const
{
    if (d_oln.isNull()) return Obj();
    if (!index.isValid()) return d_oln;
    if (index.model() != this) return Obj();
    return udbSlot(index)->d_item;
}

// Knows loaded rows only: a row past them gives null even if the database has more children.
Obj OutlineUdbMdl::getItem(int row, const QModelIndex& parent) const
{
    if (d_oln.isNull() || (parent.isValid() && parent.model() != this)) return Obj();
    const Slot* p = getSlot(parent);
    if (p == nullptr || row < 0 || row >= p->d_subs.size()) return Obj();
    return static_cast<const UdbSlot*>(p->d_subs[row])->d_item;
}

// Having no outline counts as read-only, which lets the editing methods refuse with one test. The
// lock of a single item is not considered here; setData checks it separately.
bool OutlineUdbMdl::isReadOnly() const
{
    return d_oln.isNull() || OutlineItem::isReadOnly(d_oln) || d_oln.getDb()->isReadOnly();
}

// Looks into the database when no child is loaded, so a collapsed row can still show that it has
// content. Child objects of other types do not count, as they never become rows.
bool OutlineUdbMdl::hasChildren(const QModelIndex& parent) const
{
    if (d_oln.isNull() || (parent.isValid() && parent.model() != this)) return false;
    const UdbSlot* s = udbSlot(parent);
    if (s == nullptr) return false;
    if (!s->d_subs.isEmpty()) return true;
    for (Obj o = s->d_item.getFirstObj(); !o.isNull(); o = o.getNext())
        if (o.getType() == OutlineItem::Type) return true;
    return false;
}

// Lists the next children to load, at most count of them, or all for 0. It continues behind the
// last loaded child, which is right only because the loaded children have no gaps. A sibling that
// already has a slot ends the list, so no object gets two slots. With A and B loaded and C, D, E
// behind them, a count of 2 gives C and D.
QList<Obj> OutlineUdbMdl::pending(const UdbSlot* s, int count) const
{
    QList<Obj> res;
    Obj o =
        s->d_subs.isEmpty() ? s->d_item.getFirstObj() : static_cast<const UdbSlot*>(s->d_subs.last())->d_item.getNext();
    for (; !o.isNull(); o = o.getNext()) {
        if (o.getType() != OutlineItem::Type) continue;
        if (findSlot(o.getOid()) != nullptr) break;
        res.append(o);
        if (count > 0 && res.size() >= count) break;
    }
    return res;
}

bool OutlineUdbMdl::canFetchMore(const QModelIndex& parent) const
{
    if (d_oln.isNull() || (parent.isValid() && parent.model() != this)) return false;
    const UdbSlot* s = udbSlot(parent);
    return s != nullptr && !pending(s, 1).isEmpty();
}

// Loads up to count further children and returns how many were added; 0 tells a loop that the
// level is exhausted. The objects are collected first because beginInsertRows needs the exact
// range: 3 loaded rows and 2 new ones announce rows 3 to 4.
int OutlineUdbMdl::fetch(UdbSlot* s, int count)
{
    const QList<Obj> objs = pending(s, count);
    if (objs.isEmpty()) return 0;
    const int first = int(s->d_subs.size());
    d_block = true;
    beginInsertRows(indexOf(s), first, first + int(objs.size()) - 1);
    for (const Obj& o : objs)
        addSlot(new UdbSlot(o), s);
    endInsertRows();
    d_block = false;
    return int(objs.size());
}

void OutlineUdbMdl::fetchMore(const QModelIndex& parent)
{
    // Views (and model checkers) may ask for more rows while rows are being announced.
    if (d_block || d_oln.isNull() || (parent.isValid() && parent.model() != this)) return;
    UdbSlot* s = udbSlot(parent);
    if (s == nullptr) return;
    // Top-level rows arrive in batches, whereas the children of an item are loaded all at once,
    // since 0 means no limit.
    fetch(s, parent.isValid() ? 0 : BatchSize);
}

// Without doFetch, or when the item is already loaded, this is a plain lookup. Otherwise it climbs
// from the item to the outline to record the path, then walks down again and loads each level
// batch by batch until the next step has a slot. An item that is not below this outline ends at a
// null parent and gives an invalid index.
QModelIndex OutlineUdbMdl::getIndex(quint64 oid, bool doFetch)
{
    if (!doFetch || oid == 0 || d_oln.isNull() || findSlot(oid) != nullptr) return OutlineMdl::getIndex(oid);
    Obj o = OutlineItem::objectOf(d_oln.getTxn(), oid);
    QList<Obj> path;
    // Remembers the visited objects, so that a loop in the parent chain ends the climb instead of
    // running forever.
    QSet<quint32> seen;
    while (o != d_oln) {
        if (o.isNull() || seen.contains(o.getOid())) return QModelIndex();
        seen.insert(o.getOid());
        path.prepend(o);
        o = o.getParent();
    }
    UdbSlot* node = static_cast<UdbSlot*>(getRoot());
    for (const Obj& step : std::as_const(path)) {
        Slot* found = findSlot(step.getOid());
        while (found == nullptr && fetch(node, BatchSize) > 0)
            found = findSlot(step.getOid());
        if (found == nullptr || found->d_super != node) break;
        node = static_cast<UdbSlot*>(found);
    }
    return indexOf(node);
}

// Drops the loaded children of a slot from the model only; the database keeps them, and a later
// fetch starts again at the first child.
void OutlineUdbMdl::unload(UdbSlot* s)
{
    if (s->d_subs.isEmpty()) return;
    d_block = true;
    beginRemoveRows(indexOf(s), 0, int(s->d_subs.size()) - 1);
    removeAllSlots(s);
    endRemoveRows();
    d_block = false;
}

bool OutlineUdbMdl::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The invalid index stands for the outline, which is never renamed through the tree.
    if (d_oln.isNull() || !index.isValid() || index.model() != this) return false;
    UdbSlot* s = udbSlot(index);
    Obj item = s->d_item;
    if (item.getType() != OutlineItem::Type) return false;
    Udb::Transaction* txn = d_oln.getTxn();
    switch (role) {
    case Qt::SizeHintRole:
        // Nothing is stored for a size hint; the signal makes the views ask for the row's size
        // again.
        emit dataChanged(index, index, {Qt::SizeHintRole});
        return true;
    case Qt::EditRole: {
        if (isReadOnly() || s->isReadOnly()) return false;
        if (s->isAlias()) return true; // an alias shows its target's text and has none of its own
        if (!setItemText(item, value)) return false;
        emit dataChanged(index, index);
        return true;
    }
    case ExpandedRole: {
        const bool on = value.toBool();
        // An unchanged flag is not written: commands that store many flags in one unit and then
        // expand or collapse the rows commit only once.
        if (!d_oln.getDb()->isReadOnly() && OutlineItem::isExpanded(item) != on) {
            // The flag is skipped on a read-only database, yet the call still succeeds and
            // collapsing still unloads the children, so browsing works without write access.
            WriteGuard guard(txn);
            DataCell v;
            v.setBool(on);
            item.setValue(OutlineItem::AttrIsExpanded, v);
            guard.commit();
        }
        if (!on) unload(s);
        return true;
    }
    default:
        return false;
    }
}

// Stores text for an item that need not be loaded or belong to the shown outline; therefore the
// lock is read from the item and its home, not from the model. evenIfLocked passes over these two
// locks but not over a read-only database. For an alias it returns true and writes nothing.
bool OutlineUdbMdl::setItemText(const Obj& item, const QVariant& value, bool evenIfLocked)
{
    if (!OutlineItem::exists(item) || item.getType() != OutlineItem::Type || item.getDb()->isReadOnly()) return false;
    const Obj home = OutlineItem::getHome(item);
    if (!evenIfLocked && (OutlineItem::isReadOnly(item) || (!home.isNull() && OutlineItem::isReadOnly(home))))
        return false;
    if (item.getValue(OutlineItem::AttrAlias).getType() == DataCell::TypeOid) return true;
    DataCell text;
    if (value.userType() == qMetaTypeId<Bml>())
        text.setBml(value.value<Bml>().d_bml);
    else if (value.userType() == qMetaTypeId<Html>())
        text.setHtml(value.value<Html>().d_html);
    else
        text.setString(value.toString());
    Udb::Transaction* txn = item.getTxn();
    WriteGuard guard(txn);
    // Runs while the item still holds its old text, as the new value is set on the next line.
    OutlineItem::updateBackRefs(item, text);
    Obj(item).setValue(ContentObject::AttrText, text);
    Obj(item).setTimeStamp(ContentObject::AttrModifiedOn);
    // Inside the change broadcast of another commit the guard commits right after it.
    guard.commit();
    return true;
}

QStringList OutlineUdbMdl::mimeTypes() const
{
    return {QString::fromLatin1(s_refsMime), QString::fromLatin1(s_itemsMime)};
}

Qt::DropActions OutlineUdbMdl::supportedDropActions() const
{
    return Qt::MoveAction | Qt::LinkAction | Qt::CopyAction;
}

Qt::DropActions OutlineUdbMdl::supportedDragActions() const
{
    return Qt::MoveAction | Qt::LinkAction | Qt::CopyAction;
}

// Packs the selection in three forms: object references for moving and linking, serialized items
// for copying, and text with URLs for other programs. Only rows sharing the parent of the first
// row in tree order are taken. With row 0, its child 2 and row 1 selected, the paths are [0],
// [0,2] and [1]; rows 0 and 1 are kept, and the child is left out as a separate entry. The caller
// owns the result; it is null when nothing usable is selected.
QMimeData* OutlineUdbMdl::mimeData(const QModelIndexList& indexes) const
{
    QModelIndexList sorted;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.model() == this) sorted.append(i);
    if (d_oln.isNull() || sorted.isEmpty()) return nullptr;
    // Tree order: compare the rows along the paths from the root.
    auto path = [](QModelIndex i) {
        QList<int> rows;
        for (; i.isValid(); i = i.parent())
            rows.prepend(i.row());
        return rows;
    };
    std::sort(sorted.begin(), sorted.end(),
              [&](const QModelIndex& a, const QModelIndex& b) { return path(a) < path(b); });
    const QModelIndex parent = sorted.first().parent();
    QList<Obj> items;
    for (const QModelIndex& i : std::as_const(sorted))
        if (i.parent() == parent && !items.contains(getItem(i))) items.append(getItem(i));

    QMimeData* mime = new QMimeData();
    Obj::writeObjectRefs(mime, items);
    Stream::DataWriter out;
    QString text;
    QList<QUrl> urls;
    for (int n = 0; n < items.size(); n++) {
        const Obj& item = items[n];
        OutlineUdbStream::writeItem(out, item, n == 0);
        text += OutlineItem::outlineToText(item);
        QUrl url = Obj::getObjUrl(item, ContentObject::AttrAltIdent, ContentObject::AttrText);
        const QString type = TypeRegistry::getName(item.getType());
        if (!type.isEmpty()) {
            // The type comes first; the other query items keep their encoded form.
            QString ty = type;
            const QString rest = url.query(QUrl::FullyEncoded);
            // A percent sign in the type name is escaped so that setQuery does not take it for the
            // start of an encoded character. Type "A%B" and the rest "x=1" become "ty=A%25B;x=1".
            ty.replace(QLatin1Char('%'), QLatin1String("%25"));
            url.setQuery(QStringLiteral("ty=") + ty + (rest.isEmpty() ? QString() : QStringLiteral(";") + rest));
        }
        urls.append(url);
    }
    mime->setData(QString::fromLatin1(s_itemsMime), out.getStream());
    mime->setText(text);
    mime->setUrls(urls);
    return mime;
}

// Turns a model row into the database object that new items go in front of. With A and B loaded
// and C not, row 1 gives B and row 2 gives C. A negative row, which Qt passes for a drop onto an
// item, gives null, meaning no particular successor.
Obj OutlineUdbMdl::getBefore(int row, const QModelIndex& parent) const
{
    const UdbSlot* p = udbSlot(parent);
    if (p == nullptr || row < 0) return Obj();
    if (row < p->d_subs.size()) return static_cast<const UdbSlot*>(p->d_subs[row])->d_item;
    // After the loaded rows: right after the last loaded child in the database, so that the
    // unloaded rest keeps its place behind the new items.
    if (p->d_subs.isEmpty()) return p->d_item.getFirstObj();
    return static_cast<const UdbSlot*>(p->d_subs.last())->d_item.getNext();
}

// Takes the parents touched by a change and updates those that are outlines; ids of ordinary items
// are passed over. Callers run it before their commit, so the update belongs to the same unit.
void OutlineUdbMdl::refreshHasItems(const QSet<quint32>& owners)
{
    for (quint32 oid : owners) {
        const Obj o = d_oln.getTxn()->getObject(oid);
        if (!o.isNull(true, true) && o.getType() == Outline::Type) OutlineItem::updateHasItems(o);
    }
}

// Moves or links the referenced objects. A move applies only to items whose home is this outline;
// everything else, even under a move action, gets a new alias here. References from another
// database are refused before anything is written.
bool OutlineUdbMdl::dropRefs(const QMimeData* data, Qt::DropAction action, const Obj& parent, Obj before)
{
    Udb::Transaction* txn = d_oln.getTxn();
    if (!Obj::isLocalObjectRefs(data, txn)) return false;
    const QList<Obj> objs = Obj::readObjectRefs(data, txn);
    QSet<quint32> moved;
    for (const Obj& o : objs)
        if (action == Qt::MoveAction && OutlineItem::getHome(o) == d_oln) moved.insert(o.getOid());
    // A move into one of the moved items or below it would cut the moved branch off the tree.
    for (Obj a = parent; !a.isNull(); a = a.getParent())
        if (moved.contains(a.getOid())) return false;
    // The new place is behind the dragged items when "before" is one of them.
    while (!before.isNull() && moved.contains(before.getOid()))
        before = before.getNext();

    WriteGuard guard(txn);
    QSet<quint32> owners{parent.getOid()};
    for (const Obj& o : objs) {
        Obj obj = o;
        if (moved.contains(obj.getOid())) {
            // The old parent has to be noted before aggregateTo replaces it.
            owners.insert(obj.getParent().getOid());
            obj.aggregateTo(parent, before);
            obj.setTimeStamp(ContentObject::AttrModifiedOn);
            continue;
        }
        Obj alias = txn->createObject(OutlineItem::Type);
        alias.setTimeStamp(ContentObject::AttrCreatedOn);
        alias.setValueOid(OutlineItem::AttrHome, d_oln);
        const DataCell target = obj.getValue(OutlineItem::AttrAlias);
        // Linking to an alias copies its target reference, so the new alias points at the real
        // object and no chain arises, which textSource would not follow to its end. The alias's
        // own text is copied too, as it is shown when no target is found.
        if (target.getType() == DataCell::TypeOid) {
            alias.setValue(OutlineItem::AttrAlias, target);
            const DataCell text = obj.getValue(ContentObject::AttrText);
            OutlineItem::updateBackRefs(alias, text);
            alias.setValue(ContentObject::AttrText, text);
        } else
            alias.setValueOid(OutlineItem::AttrAlias, obj);
        alias.aggregateTo(parent, before);
    }
    refreshHasItems(owners);
    guard.commit();
    return true;
}

// Accepts a drop at a row; the column is ignored. Move and link use the references and do not fall
// back to the serialized items when dropRefs refuses. A copy reads the items, and an error text
// from the reader undoes what it had created so far.
bool OutlineUdbMdl::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction) return true;
    if (data == nullptr || d_oln.isNull() || isReadOnly() || (parent.isValid() && parent.model() != this)) return false;
    const Obj target = getItem(parent);
    const Obj before = getBefore(row, parent);
    if ((action == Qt::MoveAction || action == Qt::LinkAction) && data->hasFormat(QString::fromLatin1(s_refsMime)))
        return dropRefs(data, action, target, before);
    if (!data->hasFormat(QString::fromLatin1(s_itemsMime))) return false;
    WriteGuard guard(d_oln.getTxn());
    Stream::DataReader in(data->data(QString::fromLatin1(s_itemsMime)));
    const QString err = OutlineUdbStream::readItems(in, target, before);
    if (!err.isEmpty()) {
        guard.rollback();
        return false;
    }
    refreshHasItems({target.getOid()});
    guard.commit();
    return true;
}

// Converts HTML into items and inserts them, either below their title item or, without keepTitle,
// directly at the place. The guard opens before parsing because the converter is given the
// transaction to create its objects in. A title without any child counts as failure and is rolled
// back.
bool OutlineUdbMdl::insertHtml(const QString& html, int row, const QModelIndex& parent, bool keepTitle)
{
    if (d_oln.isNull() || isReadOnly() || (parent.isValid() && parent.model() != this)) return false;
    const Obj target = getItem(parent);
    const Obj before = getBefore(row, parent);
    WriteGuard guard(d_oln.getTxn());
    HtmlToOutline conv;
    Obj title = conv.parse(html, d_oln.getTxn(), d_oln.getOid());
    if (title.isNull() || !conv.getError().isEmpty() || title.getFirstObj().isNull()) {
        guard.rollback();
        return false;
    }
    if (keepTitle)
        title.aggregateTo(target, before);
    else {
        // Each pass takes the first remaining child, since moving it changes the sibling chain
        // being walked. All go in front of the same object, which keeps their order: A and then B
        // before X gives A, B, X. The title is erased only once it is empty.
        for (Obj o = title.getFirstObj(); !o.isNull(); o = title.getFirstObj())
            o.aggregateTo(target, before);
        title.erase();
    }
    refreshHasItems({target.getOid()});
    guard.commit();
    return true;
}

// Plain-text counterpart of insertHtml: the items are created inside the guard, so a text that
// yields none leaves nothing behind.
bool OutlineUdbMdl::insertText(const QString& text, int row, const QModelIndex& parent)
{
    if (d_oln.isNull() || isReadOnly() || (parent.isValid() && parent.model() != this)) return false;
    const Obj target = getItem(parent);
    const Obj before = getBefore(row, parent);
    WriteGuard guard(d_oln.getTxn());
    const QList<Obj> items = TextToOutline::textToOutline(text, d_oln.getTxn(), d_oln.getOid());
    if (items.isEmpty()) {
        guard.rollback();
        return false;
    }
    for (const Obj& i : items)
        Obj(i).aggregateTo(target, before);
    refreshHasItems({target.getOid()});
    guard.commit();
    return true;
}

// Gives an item newly placed under a loaded parent its row, if it belongs to the loaded part. With
// A and B loaded and C not, an item behind B becomes row 2, one at the front becomes row 0, and
// one behind C gets no row until a later fetch reaches it.
void OutlineUdbMdl::onAggregated(quint32 oid, quint32 owner)
{
    if (findSlot(oid) != nullptr) return;
    UdbSlot* p = owner == d_oln.getOid() ? static_cast<UdbSlot*>(getRoot()) : static_cast<UdbSlot*>(findSlot(owner));
    if (p == nullptr) return;
    const Obj o = d_oln.getTxn()->getObject(oid);
    // The record may be outdated by later changes of the same commit; the database order counts.
    if (o.isNull(true, true) || o.getType() != OutlineItem::Type || o.getParent() != p->d_item) return;
    if (p->d_subs.isEmpty()) {
        fetch(p, BatchSize);
        return;
    }
    // The loaded children are a prefix of the database order: the new item joins right after its
    // previous item sibling when that one is loaded, and stays unloaded otherwise.
    Obj prev = o.getPrev();
    while (!prev.isNull() && prev.getType() != OutlineItem::Type)
        prev = prev.getPrev();
    int row = 0;
    if (!prev.isNull()) {
        Slot* ps = findSlot(prev.getOid());
        if (ps == nullptr || ps->d_super != p) return;
        row = ps->getRow() + 1;
    }
    d_block = true;
    beginInsertRows(indexOf(p), row, row);
    addSlot(new UdbSlot(o), p, row);
    endInsertRows();
    d_block = false;
}

// Brings the loaded rows in line with a reported database change. The meaning of d_name depends on
// the kind: the changed attribute for values, the parent's id for items attached or detached.
// Changes to items that are not loaded need no signal, because their data is read when a row is
// shown.
void OutlineUdbMdl::onDbUpdate(const UpdateInfo& info)
{
    if (d_oln.isNull()) return;
    switch (info.d_kind) {
    case UpdateInfo::ValueChanged:
        if (info.d_name == ContentObject::AttrText || info.d_name == OutlineItem::AttrIsTitle ||
            info.d_name == OutlineItem::AttrIsReadOnly) {
            const QModelIndex i = OutlineMdl::getIndex(info.d_id);
            if (i.isValid()) emit dataChanged(i, i);
            // Loaded aliases show the text of their target.
            if (info.d_name == ContentObject::AttrText && OutlineItem::exists(d_oln.getTxn()->getObject(info.d_id))) {
                for (const Obj& a : OutlineItem::getAliases(d_oln.getTxn()->getObject(info.d_id))) {
                    const QModelIndex ai = OutlineMdl::getIndex(a.getOid());
                    if (ai.isValid()) emit dataChanged(ai, ai);
                }
            }
        }
        break;
    case UpdateInfo::Aggregated:
        onAggregated(info.d_id, info.d_name);
        break;
    case UpdateInfo::Deaggregated: {
        Slot* s = findSlot(info.d_id);
        if (s == nullptr) break;
        Slot* p = s->d_super;
        // The row goes only if it still sits under the parent named in the record; a slot found
        // under another parent is left alone.
        if (p == nullptr || static_cast<UdbSlot*>(p)->d_item.getOid() != info.d_name) break;
        const int row = s->getRow();
        d_block = true;
        beginRemoveRows(indexOf(p), row, row);
        removeSlot(s);
        endRemoveRows();
        d_block = false;
        break;
    }
    case UpdateInfo::ObjectErased:
        // The slots hold handles to database objects, so the model empties itself when its outline
        // is erased or the database closes.
        if (info.d_id == d_oln.getOid()) setOutline(Obj());
        break;
    case UpdateInfo::DbClosing:
        setOutline(Obj());
        break;
    default:
        break;
    }
}

} // namespace Oln
