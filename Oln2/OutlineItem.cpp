/*
 * Works on outline items through object handles: creates them, reads and writes their cells, walks
 * their trees, turns their texts into plain text and keeps count of the links between them. The
 * link counts live as cells [target, source] = count in the map of one global object. countLinks
 * derives the counts from a text; updateBackRefs applies the difference before a text changes,
 * onPreCommit takes off those of erased items, rebuildBackRefs starts from nothing and
 * checkBackRefs compares map and texts. The functions that write counts do nothing while
 * s_backRefs is off or the database is read-only. Apart from rebuildBackRefs, which commits,
 * writes stay pending in the handle's transaction.
 */
#include "OutlineItem.h"
#include "Link.h"
#include <QDebug>
#include <QSet>
#include <QTextDocument>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextCursor.h>
#include <Txt/TextHtmlParser.h>
#include <Txt/TextInStream.h>
#include <Udb/BtreeStore.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Extent.h>
#include <Udb/Idx.h>
#include <Udb/Mit.h>
#include <Udb/Transaction.h>
#include <algorithm>

using Stream::DataCell;
using Stream::DataReader;
using Udb::ContentObject;
using Udb::Obj;
using Udb::Transaction;

namespace Oln {

quint32 OutlineItem::Type = 10;
quint32 OutlineItem::AttrIsExpanded = 11;
quint32 OutlineItem::AttrIsTitle = 12;
quint32 OutlineItem::AttrIsReadOnly = 13;
quint32 OutlineItem::AttrHome = 14;
quint32 OutlineItem::AttrAlias = 15;
quint32 OutlineItem::AttrHasItems = 16;
QByteArray OutlineItem::AliasIndex = "OutlineItem::AliasIndex";
// Must stay as it is: stored repositories hold their map under this UUID, and getBackRefObj finds
// it by nothing else.
const QUuid OutlineItem::s_backRefUuid("{1c3f2ad8-99c1-11e5-8994-feff819cdc9f}");
QString (*OutlineItem::objectTitle)(const Udb::Obj&) = OutlineItem::defaultObjectTitle;

namespace {

bool s_backRefs = false;
// The largest count a UInt16 cell can hold. checkBackRefs caps its fresh counts at the same value,
// so a saturated entry does not show up as a difference.
const int s_maxCount = 65535;

// Makes a cell of the OID type, the only type getAlias and getHome accept as a reference.
DataCell oidCell(quint64 oid)
{
    DataCell c;
    c.setOid(oid);
    return c;
}

DataCell trueCell()
{
    DataCell c;
    c.setBool(true);
    return c;
}

// Serves two purposes: written to the map it removes the entry, and passed to updateBackRefs as
// the new text it means a text without links.
DataCell nullCell()
{
    DataCell c;
    c.setNull();
    return c;
}

// A count of 0 or less becomes a null cell, which removes the entry instead of storing a zero.
// Larger counts saturate: 3 is stored as 3, 70000 as 65535.
DataCell countCell(int n)
{
    DataCell c;
    if (n <= 0)
        c.setNull();
    else
        c.setUInt16(quint16(std::min(n, s_maxCount)));
    return c;
}

// The target comes first so that getReferrers can find every source of one target by giving only
// the first half of the key.
QList<DataCell> refKey(quint64 target, quint64 source)
{
    return {oidCell(target), oidCell(source)};
}

// A missing cell, a False cell and a cell of another type all count as false, so a flag can be
// switched off by removing its cell, as updateHasItems does.
bool isTrue(const Obj& obj, quint32 atom)
{
    return !obj.isNull() && obj.getValue(atom).getType() == DataCell::TypeTrue;
}

// The plain text of a bml stream as the rich-text reader lays it out; the cell's own string
// conversion when the stream cannot be read at all.
QString bmlToPlain(const DataCell& bml)
{
    try {
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        Txt::TextInStream in;
        DataReader r(bml);
        in.readFrom(r, cur, false);
        QString text = doc.toPlainText();
        // The document holds this character wherever an image or another embedded object sits; it
        // would be a stray symbol in a title or list.
        text.remove(QChar(QChar::ObjectReplacementCharacter));
        return text;
    } catch (const std::exception&) {
        return bml.toString();
    }
}

QString htmlToPlain(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// Adds one link to the count of its target. A payload that cannot be read or that names another
// database is passed over, since its OID would mean a different object there. OIDs that are 0 or
// exceed 32 bits fit no handle and are dropped as in objectOf.
void countPayload(QMap<quint64, int>& counts, const QByteArray& payload, const QUuid& db)
{
    Link l;
    if (!l.readFrom(payload) || l.d_db != db) return;
    if (l.d_oid == 0 || l.d_oid > 0xFFFFFFFFull) return;
    counts[l.d_oid]++;
}

// The type is checked first so that the tag is read only from a cell that holds one.
bool isTagName(const DataCell& name, const char* tag)
{
    return name.getType() == DataCell::TypeTag && name.getTag() == Stream::NameTag(tag);
}

} // namespace

void OutlineItem::setBackRefsEnabled(bool on)
{
    s_backRefs = on;
}

bool OutlineItem::backRefsEnabled()
{
    return s_backRefs;
}

// Without the range check the cast would cut off the high bits: 0x100000005 would become 5 and
// name an unrelated object. The result may still refer to an object that does not exist; use
// exists() to find out.
Obj OutlineItem::objectOf(Transaction* txn, quint64 oid)
{
    if (txn == nullptr || oid == 0 || oid > 0xFFFFFFFFull) return Obj();
    return Obj(quint32(oid), txn);
}

bool OutlineItem::isItem(const Obj& obj)
{
    return !obj.isNull() && obj.getType() == Type;
}

// The argument tells the database whether it may create a missing UUID, which is a write and so
// depends on the database being writable. A nil result makes countLinks count nothing.
QUuid OutlineItem::getRepoUuid(Udb::Database* db)
{
    if (db == nullptr) return QUuid();
    return db->getDbUuid(!db->isReadOnly());
}

// A plain isNull() is not enough here, because a handle made from a stored OID can outlive its
// object.
bool OutlineItem::exists(const Obj& obj)
{
    return !obj.isNull(true, true);
}

Obj OutlineItem::createItem(const Obj& parent, const Obj& before)
{
    if (parent.isNull()) return Obj();
    Obj item = parent.getTxn()->createObject(Type);
    ContentObject(item).setCreatedOn();
    // An outline has no home of its own, so a null home tells that the parent is the outline
    // itself. For an item further down, the parent's home is passed on, which gives every level of
    // the tree the same home without walking up.
    Obj home = getHome(parent);
    const bool parentIsOutline = home.isNull();
    if (parentIsOutline) home = parent;
    item.setValueOid(AttrHome, home);
    item.aggregateTo(parent, before);
    if (parentIsOutline) Obj(parent).setValue(AttrHasItems, trueCell());
    return item;
}

// Only the object and its cells are made. The caller has to aggregate the item, and as
// AttrHasItems is not touched here, updateHasItems must follow for an outline that gets its first
// items this way.
Obj OutlineItem::createImportedItem(Transaction* txn, quint64 homeOid, const DataCell* createdOn)
{
    if (txn == nullptr) return Obj();
    Obj item = txn->createObject(Type);
    if (createdOn != nullptr)
        item.setValue(ContentObject::AttrCreatedOn, *createdOn);
    else
        ContentObject(item).setCreatedOn();
    if (homeOid != 0) item.setValue(AttrHome, oidCell(homeOid));
    item.setValue(AttrIsExpanded, trueCell());
    return item;
}

bool OutlineItem::isTitle(const Obj& item)
{
    return isTrue(item, AttrIsTitle);
}

bool OutlineItem::isReadOnly(const Obj& item)
{
    return isTrue(item, AttrIsReadOnly);
}

bool OutlineItem::isExpanded(const Obj& item)
{
    return isTrue(item, AttrIsExpanded);
}

Obj OutlineItem::getAlias(const Obj& item)
{
    if (item.isNull()) return Obj();
    const DataCell v = item.getValue(AttrAlias);
    if (v.getType() != DataCell::TypeOid) return Obj();
    Obj target = objectOf(item.getTxn(), v.getOid());
    return exists(target) ? target : Obj();
}

// Unlike getAlias this does not check that the target exists, so the handle can name an outline
// that is gone. A null result is what createItem takes as the mark of an outline.
Obj OutlineItem::getHome(const Obj& item)
{
    if (item.isNull()) return Obj();
    const DataCell v = item.getValue(AttrHome);
    if (v.getType() != DataCell::TypeOid) return Obj();
    return objectOf(item.getTxn(), v.getOid());
}

void OutlineItem::setHome(const Obj& item, const Obj& outline)
{
    if (item.isNull()) return;
    // The handle is const, so the write goes through a copy of it; both name the same stored
    // object.
    Obj(item).setValueOid(AttrHome, outline);
}

void OutlineItem::setHomeRecursive(const Obj& item, const Obj& outline)
{
    if (item.isNull()) return;
    // Depth first in aggregate order, without recursion (deep trees must not exhaust the stack)
    // and visiting each object once (damaged links must not loop).
    QSet<quint32> seen{item.getOid()};
    QList<Obj> stack;
    QList<Obj> subs = getSubObjects(item);
    // Pushed in reverse because takeLast() removes from the end: the first sub-object is then
    // handled first, followed by everything below it, before its next sibling.
    for (int i = subs.size() - 1; i >= 0; i--)
        stack.append(subs[i]);
    while (!stack.isEmpty()) {
        Obj sub = stack.takeLast();
        if (seen.contains(sub.getOid())) continue;
        seen.insert(sub.getOid());
        sub.setValueOid(AttrHome, outline);
        subs = getSubObjects(sub);
        for (int i = subs.size() - 1; i >= 0; i--)
            stack.append(subs[i]);
    }
}

void OutlineItem::updateHasItems(const Obj& outline)
{
    if (outline.isNull()) return;
    bool any = false;
    // Sub-objects of other types do not count, so an outline that holds only such objects loses
    // the flag.
    for (const Obj& sub : getSubObjects(outline)) {
        if (sub.getType() == Type) {
            any = true;
            break;
        }
    }
    Obj o(outline);
    if (any)
        o.setValue(AttrHasItems, trueCell());
    else
        o.clearValue(AttrHasItems);
}

QList<Obj> OutlineItem::getSubObjects(const Obj& obj)
{
    QList<Obj> res;
    if (obj.isNull()) return res;
    QSet<quint32> seen;
    Obj sub = obj.getFirstObj();
    while (!sub.isNull() && !seen.contains(sub.getOid())) {
        seen.insert(sub.getOid());
        res.append(sub);
        // next() moves the handle itself to the following sibling and returns false at the end of
        // the list, so the OID must be recorded and the handle appended before this call.
        if (!sub.next()) break;
    }
    return res;
}

QList<Obj> OutlineItem::getSubItems(const Obj& obj)
{
    QList<Obj> res;
    for (const Obj& sub : getSubObjects(obj)) {
        if (sub.getType() == Type) res.append(sub);
    }
    return res;
}

QString OutlineItem::getAltIdentOrIdent(const Obj& item)
{
    if (item.isNull()) return QString();
    return ContentObject(item).getAltIdentOrIdent();
}

QString OutlineItem::getIdentOrAlias(const Obj& item)
{
    QString id = getAltIdentOrIdent(item);
    if (id.isEmpty()) {
        Obj target = getAlias(item);
        if (!target.isNull()) id = getAltIdentOrIdent(target);
    }
    return id;
}

// Climbs from the item to the outline and puts each position in front of those found so far. The
// third item below the second item of an outline first gives "3", then "2", joined to "2.3". The
// climb ends at the first owner that is not an item, normally the outline, which adds no number.
QString OutlineItem::getParagraphNumber(const Obj& item)
{
    QStringList parts;
    QSet<quint32> seen; // damaged owner links must not loop
    Obj cur = item;
    while (isItem(cur) && !seen.contains(cur.getOid())) {
        seen.insert(cur.getOid());
        const Obj owner = cur.getParent();
        int pos = 0;
        bool found = false;
        for (const Obj& sub : getSubObjects(owner)) {
            if (sub.getType() != Type) continue;
            pos++;
            if (sub == cur) {
                found = true;
                break;
            }
        }
        // Without a match pos holds the number of all items counted, which is no position. This
        // also covers an item without an owner, which gets "1".
        if (!found) pos = 1;
        parts.prepend(QString::number(pos));
        cur = owner;
    }
    return parts.join(QLatin1Char('.'));
}

// Differs from plainTextOf in HTML cells only: here the markup is kept, there it is converted.
QString OutlineItem::getTextAsString(const Obj& item)
{
    if (item.isNull()) return QString();
    const DataCell text = item.getValue(ContentObject::AttrText);
    switch (text.getType()) {
    case DataCell::TypeNull:
    case DataCell::TypeInvalid:
        return QString();
    case DataCell::TypeHtml:
        return text.getStr();
    case DataCell::TypeBml:
        return bmlToPlain(text);
    default:
        return text.toString();
    }
}

QString OutlineItem::plainTextOf(const DataCell& text)
{
    switch (text.getType()) {
    case DataCell::TypeNull:
    case DataCell::TypeInvalid:
        return QString();
    case DataCell::TypeHtml:
        return htmlToPlain(text.getStr());
    case DataCell::TypeBml:
        return bmlToPlain(text);
    default:
        return text.toString();
    }
}

QString OutlineItem::getPlainText(const Obj& item)
{
    if (item.isNull()) return QString();
    return plainTextOf(item.getValue(ContentObject::AttrText));
}

// Link counts are not adjusted here. The erasure leaves ObjectErased records in the transaction,
// and onPreCommit takes the counts off when the unit is committed.
void OutlineItem::eraseItem(const Obj& item)
{
    if (item.isNull()) return;
    Obj(item).erase();
}

QList<Obj> OutlineItem::getAliases(const Obj& target)
{
    QList<Obj> res;
    if (target.isNull()) return res;
    Udb::Idx idx(target.getTxn(), AliasIndex);
    if (idx.isNull()) return res;
    // seek() goes to the first entry with the target's OID as key, and nextKey() steps through the
    // others with that key. A repository without the index gives an empty list.
    if (idx.seek(oidCell(target.getOid()))) {
        do {
            res.append(idx.getObj());
        } while (idx.nextKey());
    }
    return res;
}

QList<Obj> OutlineItem::getReferrers(const Obj& target)
{
    QList<Obj> res;
    if (target.isNull() || !s_backRefs) return res;
    Transaction* txn = target.getTxn();
    Obj refs = getBackRefObj(txn, false);
    if (refs.isNull()) return res;
    // The key holds only the target, so this finds the cells of all its sources.
    Udb::Mit it = refs.findCells({oidCell(target.getOid())});
    if (it.isNull()) return res;
    do {
        const QList<DataCell> key = it.getKey();
        // A key without exactly two parts yields a null handle, which then fails isItem() and is
        // logged like any other bad entry.
        const Obj source = key.size() == 2 ? objectOf(txn, key[1].getOid()) : Obj();
        if (isItem(source))
            res.append(source);
        else
            qDebug().noquote() << "Invalid Reference in" << target.getOid()
                               << QString("\"%1\"").arg(getPlainText(target));
    } while (it.next());
    return res;
}

// Works in two passes. The first collects all the trees, and only then are aliases and referrers
// looked up, because an item in a later tree would otherwise be reported as outside. If A with its
// child B goes, an item of the same trees that links to B is left out, while an outside item that
// links to B and is also an alias of A is listed once. With back references switched off only
// aliases are found.
QList<Obj> OutlineItem::getReferrersOutside(const QList<Obj>& objs)
{
    QList<Obj> gone;
    QSet<quint32> inside;
    // The trees, depth first; an object given twice (or inside another given one) counts once.
    QList<Obj> stack;
    for (auto o = objs.crbegin(); o != objs.crend(); ++o)
        if (!o->isNull()) stack.append(*o);
    while (!stack.isEmpty()) {
        const Obj o = stack.takeLast();
        if (inside.contains(o.getOid())) continue;
        inside.insert(o.getOid());
        gone.append(o);
        QList<Obj> subs;
        for (Obj s = o.getFirstObj(); !s.isNull(); s = s.getNext())
            subs.append(s);
        for (auto s = subs.crbegin(); s != subs.crend(); ++s)
            stack.append(*s);
    }
    QList<Obj> res;
    QSet<quint32> listed;
    for (const Obj& o : std::as_const(gone)) {
        const QList<Obj> hits = getAliases(o) + getReferrers(o);
        for (const Obj& hit : hits) {
            if (inside.contains(hit.getOid()) || listed.contains(hit.getOid()) || !exists(hit)) continue;
            listed.insert(hit.getOid());
            res.append(hit);
        }
    }
    return res;
}

QMap<quint64, int> OutlineItem::countLinks(const DataCell& text, const QUuid& db)
{
    QMap<quint64, int> counts;
    // A nil UUID identifies no repository, so it must not be matched against the links.
    if (db.isNull()) return counts;
    if (text.getType() == DataCell::TypeBml) {
        try {
            DataReader r(text);
            DataReader::Token t;
            while ((t = r.nextToken()) != DataReader::None) {
                if (t != DataReader::Slot) continue;
                const DataCell& name = r.getName();
                if (isTagName(name, "link")) {
                    countPayload(counts, r.getValue().getArr(), db);
                } else if (isTagName(name, "url") && r.getValue().getType() == DataCell::TypeUrl) {
                    // the older form of a binary link, which the text reader shows as one
                    const QByteArray url = r.getValue().getArr();
                    if (Txt::isBinLinkUrl(url)) countPayload(counts, Txt::binLinkFromUrl(url), db);
                }
            }
        } catch (const Stream::StreamException&) {
            // a damaged stream holds the links read before the damage
        }
    } else if (text.getType() == DataCell::TypeHtml) {
        Txt::TextHtmlParser p;
        p.parse(text.getStr());
        for (int i = 0; i < p.count(); i++) {
            if (p.at(i).id != Txt::TextHtmlParser::Html_a) continue;
            const QString href = p.attribute(i, QStringLiteral("href"));
            // Ordinary web addresses in anchors are not counted; only this scheme carries a link
            // payload.
            if (href.startsWith(QLatin1String("binlink:"))) countPayload(counts, Txt::binLinkFromUrl(href), db);
        }
    }
    return counts;
}

Obj OutlineItem::getBackRefObj(Transaction* txn, bool create)
{
    if (txn == nullptr) return Obj();
    return create ? txn->getOrCreateObject(s_backRefUuid, 0) : txn->getObject(s_backRefUuid);
}

int OutlineItem::getBackRefCount(Transaction* txn, quint64 target, quint64 source)
{
    Obj refs = getBackRefObj(txn, false);
    if (refs.isNull()) return 0;
    return refs.getCell(refKey(target, source)).getUInt16();
}

// Writes absolute counts, not differences, so the result is right only if the map holds no
// outdated entries of this item. rebuildBackRefs ensures this by clearing the map first; for a
// changed text use updateBackRefs.
void OutlineItem::indexLinks(const Obj& item)
{
    if (!s_backRefs || item.isNull()) return;
    Transaction* txn = item.getTxn();
    if (txn->getDb()->isReadOnly()) return;
    const QMap<quint64, int> counts = countLinks(item.getValue(ContentObject::AttrText), getRepoUuid(txn->getDb()));
    // Leaves before the global object is requested, so an item without links does not cause it to
    // be created.
    if (counts.isEmpty()) return;
    Obj refs = getBackRefObj(txn, true);
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > 0) refs.setCell(refKey(it.key(), item.getOid()), countCell(it.value()));
    }
}

// Must run while the item still holds its old text, which is read here for comparison; called
// afterwards, both texts would be equal and nothing would change. If the old text links twice to 7
// and the new one once to 7 and once to 8, the differences are -1 and +1, and stored counts of 2
// and 0 become 1 and 1.
void OutlineItem::updateBackRefs(const Obj& item, const DataCell& newText)
{
    if (!s_backRefs || item.isNull()) return;
    Transaction* txn = item.getTxn();
    if (txn->getDb()->isReadOnly()) return;
    const QUuid db = getRepoUuid(txn->getDb());
    QMap<quint64, int> diff = countLinks(newText, db);
    const QMap<quint64, int> old = countLinks(item.getValue(ContentObject::AttrText), db);
    // Targets missing from the new text start at 0 here and so end up negative, which is how
    // removed links get taken off.
    for (auto it = old.constBegin(); it != old.constEnd(); ++it)
        diff[it.key()] -= it.value();
    Obj refs;
    for (auto it = diff.constBegin(); it != diff.constEnd(); ++it) {
        if (it.value() == 0) continue;
        // Requested only at the first real difference, so an edit that leaves the links alone
        // neither creates nor touches the map object.
        if (refs.isNull()) refs = getBackRefObj(txn, true);
        const QList<DataCell> key = refKey(it.key(), item.getOid());
        // The count of this unit: an earlier edit of the same unit is buffered, not stored.
        const int stored = refs.getCell(key).getUInt16();
        refs.setCell(key, countCell(stored + it.value()));
    }
}

void OutlineItem::rebuildBackRefs(Transaction* txn)
{
    if (!s_backRefs || txn == nullptr) return;
    Udb::Database* db = txn->getDb();
    if (db->isReadOnly()) return;
    // What is pending belongs to the unit of whoever changed it, not to the rebuild.
    txn->commit();
    try {
        {
            Udb::BtreeStore::ReadLock lock(db->getStore());
            Obj refs = getBackRefObj(txn, true);
            // Clearing has to come before counting. A later write to the same key replaces the
            // null, so entries that are still valid come back with fresh counts and only those
            // without a link stay removed.
            Udb::Mit it = refs.findCells();
            if (!it.isNull()) {
                do {
                    const QList<DataCell> key = it.getKey();
                    if (!key.isEmpty()) refs.setCell(key, nullCell());
                } while (it.next());
            }
            Udb::Extent e(txn);
            if (e.first()) {
                do {
                    const Obj o = e.getObj();
                    if (o.getType() == Type) indexLinks(o);
                } while (e.next());
            }
        }
        // Clearing and counting are committed together, so no committed state has an empty or
        // half-filled map. The read lock ends with the block above, before this commit.
        txn->commit();
    } catch (...) {
        txn->rollback();
        throw;
    }
}

// Treats each erased item as if its text became empty: with three links to 7 the difference is -3,
// a stored count of 3 falls to 0 and the entry goes. Doing this before the commit puts the erasure
// and the new counts into the same unit. For erased objects the record carries the type in d_name,
// so other objects are skipped.
void OutlineItem::onPreCommit(Transaction* txn, const Udb::UpdateInfo& info)
{
    if (info.d_kind != Udb::UpdateInfo::PreCommit || !s_backRefs || txn == nullptr) return;
    if (txn->getDb()->isReadOnly()) return;
    // A copy: the updates below queue records of their own.
    const QList<Udb::UpdateInfo> records = txn->getRecords();
    for (const Udb::UpdateInfo& r : records) {
        if (r.d_kind == Udb::UpdateInfo::ObjectErased && r.d_name == Type) updateBackRefs(Obj(r.d_id, txn), nullCell());
    }
}

// Builds two maps with the same [target, source] keys, one from the texts and one from the stored
// cells, and reports each key on which they disagree. The read lock covers both passes. An entry
// stored as 2 where the text has one link gives stored 2, expected 1; a link without an entry
// gives stored 0.
QList<OutlineItem::BackRefDiff> OutlineItem::checkBackRefs(Transaction* txn)
{
    QList<BackRefDiff> res;
    if (txn == nullptr) return res;
    Udb::Database* db = txn->getDb();
    typedef QPair<quint64, quint64> Key;
    QMap<Key, int> expected;
    QMap<Key, int> stored;
    const QUuid dbUuid = db->getDbUuid(false); // a check writes nothing, not even a UUID
    {
        Udb::BtreeStore::ReadLock lock(db->getStore());
        Udb::Extent e(txn);
        if (e.first()) {
            do {
                const Obj o = e.getObj();
                if (txn->getField(o.getOid(), Udb::Obj::AttrObjType, true).getAtom() != Type) continue;
                const QMap<quint64, int> counts = countLinks(o.getValue(ContentObject::AttrText, true), dbUuid);
                for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
                    expected.insert(Key(it.key(), o.getOid()), std::min(it.value(), s_maxCount));
            } while (e.next());
        }
        Obj refs = getBackRefObj(txn, false);
        Udb::Mit it = refs.isNull() ? Udb::Mit() : refs.findCells();
        if (!it.isNull()) {
            do {
                const QList<DataCell> key = it.getKey();
                if (key.size() != 2) continue;
                stored.insert(Key(key[0].getOid(), key[1].getOid()), it.getValue().getUInt16());
            } while (it.next());
        }
    }
    // Only the keys matter here: the map is the union of both sides, and the values are looked up
    // again below. The inserted zeros may therefore overwrite expected counts.
    QMap<Key, int> all = expected;
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        all.insert(it.key(), 0);
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        const int s = stored.value(it.key(), 0);
        const int x = expected.value(it.key(), 0);
        // a stored entry without a positive count is as wrong as a missing or a differing one
        if (s == x && s != 0) continue;
        BackRefDiff d;
        d.target = it.key().first;
        d.source = it.key().second;
        d.stored = s;
        d.expected = x;
        res.append(d);
    }
    return res;
}

// An alias shows the text of its target, but the lines below it are its own sub-items, not the
// target's. An alias whose target is gone falls back to its own text.
QString OutlineItem::outlineToText(const Obj& obj)
{
    QString res;
    if (obj.isNull()) return res;
    struct Frame
    {
        Obj obj;
        int depth;
    };
    // Depth first without recursion; the starting object first, then its items.
    QList<Frame> stack;
    stack.append(Frame{obj, 0});
    QSet<quint32> seen; // damaged links must not loop
    while (!stack.isEmpty()) {
        const Frame f = stack.takeLast();
        if (seen.contains(f.obj.getOid())) continue;
        seen.insert(f.obj.getOid());
        Obj source = getAlias(f.obj);
        if (source.isNull() || !isItem(f.obj)) source = f.obj;
        const DataCell text = source.getValue(ContentObject::AttrText);
        QString line;
        if (text.getType() == DataCell::TypeHtml)
            line = htmlToPlain(text.getStr());
        else if (text.isValid() && !text.isNull())
            line = text.toString();
        res += QString(f.depth, QLatin1Char('\t'));
        // Line breaks and tabs inside a text become single blanks. This keeps each object on one
        // line and leaves the leading tabs as the sole mark of depth.
        res += line.simplified();
        res += QLatin1Char('\n');
        const QList<Obj> subs = getSubItems(f.obj);
        for (int i = subs.size() - 1; i >= 0; i--)
            stack.append(Frame{subs[i], f.depth + 1});
    }
    return res;
}

QString OutlineItem::defaultObjectTitle(const Obj& obj)
{
    if (obj.isNull()) return QString();
    const QString id = getIdentOrAlias(obj);
    const QString text = getPlainText(obj);
    // Both values are filled in by one call, so a "%1" or "%2" that happens to be in the ID or the
    // text is not taken for a placeholder. ID "12" and text "Plan" give "12 Plan".
    return id.isEmpty() ? text : QString("%1 %2").arg(id, text);
}

} // namespace Oln
