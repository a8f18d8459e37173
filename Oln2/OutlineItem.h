#ifndef OLN_OUTLINEITEM_H
#define OLN_OUTLINEITEM_H

// OutlineItem holds how outline items live in the object database: the item type and attribute
// atoms, the small set of item operations every part of the outline layer calls, aliases (items
// that stand for another item, found through the alias index) and back references (how many links
// the text of each item holds to each other item, kept in the map of one global object).
//
// The class only has statics: items are plain Udb::Obj handles. Every write happens in the
// handle's transaction and is committed by the caller unless a comment says otherwise. The atom
// statics are process-wide; OutlineSchema::setAtoms() gives them the values every repository
// stores, before any handle is used. Operations on a null handle return empty results and write
// nothing. Database errors propagate as Udb::DatabaseException. GUI thread only (texts are read
// through rich-text documents).

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <Stream/DataCell.h>
#include <Udb/Obj.h>
#include <Udb/UpdateInfo.h>

namespace Udb {
class Database;
class Transaction;
} // namespace Udb

namespace Oln {

// The base of every outline atom.
constexpr quint32 OlnStart = 131072;

class OutlineItem
{
public:
    // Type and attribute atoms (library defaults; see OutlineSchema::setAtoms()).
    static quint32 Type;           // object type of an item
    static quint32 AttrIsExpanded; // Bool: sub-items are shown
    static quint32 AttrIsTitle;    // Bool: the item is a title
    static quint32 AttrIsReadOnly; // Bool: the item (on an outline: the whole outline) is locked
    static quint32 AttrHome;       // OID: the outline the item belongs to
    static quint32 AttrAlias;      // OID: present only on aliases, the item stood for
    static quint32 AttrHasItems;   // Bool, on outlines: at least one direct sub-item
    // The name of the alias index.
    static QByteArray AliasIndex;
    // The UUID of the global object whose map holds the back references.
    static const QUuid s_backRefUuid;

    // The process-wide switch of back-reference maintenance. While it is off no back-reference
    // operation reads or writes anything. Off until a repository is opened.
    static void setBackRefsEnabled(bool on);
    static bool backRefsEnabled();

    // The handle of an OID as it comes from cells, payloads and keys: a null handle for 0 and for
    // every OID that does not fit the 32 bits of a handle (it names no object of this repository).
    static Udb::Obj objectOf(Udb::Transaction* txn, quint64 oid);
    static bool isItem(const Udb::Obj& obj);
    // The UUID links of this repository carry: the database UUID (made when missing in a
    // writable database; the nil UUID for a read-only database without one).
    static QUuid getRepoUuid(Udb::Database* db);
    // True for an object that exists: it has a type and is not erased in a pending unit.
    static bool exists(const Udb::Obj& obj);

    // Creates an item under parent immediately before `before` (null: at the end): creation time
    // now, home = the parent's home, or the parent itself when it has none (it is the outline); an
    // outline parent gets AttrHasItems.
    static Udb::Obj createItem(const Udb::Obj& parent, const Udb::Obj& before = Udb::Obj());
    // Creates an item that is not aggregated yet: home when homeOid is not 0, expanded, created
    // now or at createdOn (an import takes the time once for all its items).
    static Udb::Obj createImportedItem(Udb::Transaction* txn, quint64 homeOid,
                                       const Stream::DataCell* createdOn = nullptr);

    // Plain reads and writes. Bools count only as the True cell, OIDs only as OID cells.
    static bool isTitle(const Udb::Obj& item);
    static bool isReadOnly(const Udb::Obj& item);
    static bool isExpanded(const Udb::Obj& item);
    // The alias target, or a null handle (also for a target that no longer exists).
    static Udb::Obj getAlias(const Udb::Obj& item);
    static Udb::Obj getHome(const Udb::Obj& item);
    static void setHome(const Udb::Obj& item, const Udb::Obj& outline);
    // Sets the home of every object below item (depth first, aggregate order); not item's own.
    static void setHomeRecursive(const Udb::Obj& item, const Udb::Obj& outline);
    // Sets AttrHasItems of the outline when one of its direct sub-objects is an item, else
    // removes it.
    static void updateHasItems(const Udb::Obj& outline);

    // The direct sub-objects of obj in aggregate order; a damaged sibling list ends at the first
    // object met twice.
    static QList<Udb::Obj> getSubObjects(const Udb::Obj& obj);
    // The direct sub-objects of obj that are items, in aggregate order.
    static QList<Udb::Obj> getSubItems(const Udb::Obj& obj);

    // The custom ID, else the internal ID.
    static QString getAltIdentOrIdent(const Udb::Obj& item);
    // getAltIdentOrIdent, and when that is empty for an alias with an existing target, the
    // target's.
    static QString getIdentOrAlias(const Udb::Obj& item);

    // "1", "2.3", ...: the 1-based position among the owner's items (other objects are not
    // counted), prefixed by the owner's number. Empty for an object that is not an item. An item
    // not found among its owner's sub-objects counts as the first.
    static QString getParagraphNumber(const Udb::Obj& item);

    // AttrText as text: an HTML cell its HTML, a BML cell its plain text, any other cell its
    // string conversion.
    static QString getTextAsString(const Udb::Obj& item);
    // AttrText as plain text for lists and titles: HTML and BML converted to plain text.
    static QString getPlainText(const Udb::Obj& item);
    // The plain text of a text cell (see getPlainText).
    static QString plainTextOf(const Stream::DataCell& text);

    // Erases the item and everything below it. The caller updates AttrHasItems and commits.
    static void eraseItem(const Udb::Obj& item);

    // The aliases of target, in index order.
    static QList<Udb::Obj> getAliases(const Udb::Obj& target);
    // The items whose texts link to target, in map order. Entries whose source is not an item
    // are reported on the debug log ("Invalid Reference in") and skipped.
    static QList<Udb::Obj> getReferrers(const Udb::Obj& target);
    // The items that lose a link when the objects go, each with everything below it: every item
    // outside those trees whose text links to an object of them or that is an alias of one. Each
    // item once, in the order found (the trees depth first, per object its aliases, then its
    // referrers). Items that no longer exist are left out.
    static QList<Udb::Obj> getReferrersOutside(const QList<Udb::Obj>& objs);

    // Per target OID, how many links of this repository (db) the text cell holds. Only BML and
    // HTML cells hold links; targets above 32 bits and 0 are not counted.
    static QMap<quint64, int> countLinks(const Stream::DataCell& text, const QUuid& db);
    // The global object of the back references; with create it is made when missing, else a
    // null handle is returned then.
    static Udb::Obj getBackRefObj(Udb::Transaction* txn, bool create);
    // The stored count of [target, source] as seen by this unit (buffered first); 0 when absent.
    static int getBackRefCount(Udb::Transaction* txn, quint64 target, quint64 source);

    // Writes [target, item] = count for every link target of the item's current text.
    // Existing entries are overwritten, none are removed. Counts saturate at 65535.
    static void indexLinks(const Udb::Obj& item);
    // Call before newText replaces the item's text: adds the difference of the link counts of
    // newText and the current text to the counts of this unit; an entry that falls to 0 goes.
    static void updateBackRefs(const Udb::Obj& item, const Stream::DataCell& newText);
    // Recreates every back reference from the texts in one unit of txn: clears the map, counts
    // the links of every stored item and commits once. Pending changes of txn are committed
    // first. On failure the unit is rolled back, the old counts stay and the exception
    // propagates.
    static void rebuildBackRefs(Udb::Transaction* txn);
    // The commit hook (Transaction::addCallback): on PreCommit removes the counts of the links
    // of every item erased in the unit.
    static void onPreCommit(Udb::Transaction* txn, const Udb::UpdateInfo& info);

    // One difference between the stored back references and a count from the stored texts.
    struct BackRefDiff
    {
        quint64 target = 0;
        quint64 source = 0;
        int stored = 0;   // count in the map, 0 when absent
        int expected = 0; // count from the source's stored text, 0 when none
    };
    // Compares the committed back-reference map with a fresh count from the committed texts,
    // without writing anything. Empty when they agree.
    static QList<BackRefDiff> checkBackRefs(Udb::Transaction* txn);

    // The object and, depth first, each sub-object below it: one line per object, indented by
    // one tab per level, holding its plain text (an alias's target text), ended by a newline.
    static QString outlineToText(const Udb::Obj& obj);

    // The one-line title of an object used by lists; replaceable. The default joins
    // getIdentOrAlias and the plain text with a blank, or gives the text alone.
    static QString (*objectTitle)(const Udb::Obj& obj);
    static QString defaultObjectTitle(const Udb::Obj& obj);

    OutlineItem() = delete;
};

} // namespace Oln

#endif // OLN_OUTLINEITEM_H
