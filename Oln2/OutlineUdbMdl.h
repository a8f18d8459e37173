#ifndef OLN_OUTLINEUDBMDL_H
#define OLN_OUTLINEUDBMDL_H

// OutlineUdbMdl shows one outline of the repository: it loads items lazily (top-level items 50 at a
// time when the view asks, sub-items when their parent is expanded), writes edits and expansion
// back in the outline's transaction and commits them at once, follows the committed changes of the
// database (inserts, removals, moves, text changes made anywhere), and drags and drops items.
//
// The loaded children of a node are always the first of its item sub-objects in database order, so
// every insertion place is computed from database siblings, never from the loaded rows alone.
//
// Every operation that writes runs in a guard: on an exception or an error text the transaction is
// rolled back, so no half-done change is committed later; exceptions then propagate. The model
// refers to the outline's transaction (not owned), which must outlive the shown outline. GUI thread
// only; change records arrive synchronously from commits in the same thread.

#include <Oln2/OutlineMdl.h>
#include <QPointer>
#include <QSet>
#include <Udb/Obj.h>
#include <Udb/UpdateInfo.h>

namespace Udb {
class Database;
}

namespace Oln {

class OutlineUdbMdl : public OutlineMdl
{
    Q_OBJECT
public:
    // Top-level items are loaded this many at a time.
    enum { BatchSize = 50 };

    // The node of one item (the root node holds the outline).
    class UdbSlot : public OutlineMdl::Slot
    {
    public:
        Udb::Obj d_item;

        explicit UdbSlot(const Udb::Obj& item) : d_item(item) {}
        quint64 getId() const override { return d_item.getOid(); }
        bool isTitle() const override;
        bool isExpanded() const override;
        bool isReadOnly() const override;
        bool isAlias() const override;
        QVariant getData(int role) const override;
    };

    // Guards one unit of writes in a transaction, for the model and for the commands built on
    // it. Unless commit() or rollback() ended the work, the destructor rolls the unit back, so an
    // exception or an early return never leaves half a change buffered for a later commit. A
    // commit asked for while another commit broadcasts its changes cannot run at that moment; it
    // is posted as a queued call and runs right after that broadcast, never dropped.
    class WriteGuard
    {
    public:
        explicit WriteGuard(Udb::Transaction* txn) : d_txn(txn) {}
        ~WriteGuard();
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        // Commits the unit (see above); throws what the commit throws, and the unit is rolled
        // back then.
        void commit();
        // Drops the unit now.
        void rollback();

    private:
        Udb::Transaction* d_txn; // not owned; null once the work ended
    };

    explicit OutlineUdbMdl(QObject* parent = nullptr);
    // Stops following the database first, so that commits made while the model goes (by views
    // storing their edits) never reach it.
    ~OutlineUdbMdl() override;

    // Shows outline (nothing for a null handle): a new tree with only the root; rows appear by
    // fetching and through change records.
    void setOutline(const Udb::Obj& outline);
    const Udb::Obj& getOutline() const { return d_oln; }
    // The item of an index; the outline for the invalid index; null when nothing is shown.
    Udb::Obj getItem(const QModelIndex& index) const;
    // The item at row of the parent's loaded children; null when out of range.
    Udb::Obj getItem(int row, const QModelIndex& parent) const;

    // True without an outline, for a locked outline and for a read-only database.
    bool isReadOnly() const override;
    // With fetch, loads the path from the outline down to the item first; the result is then the
    // deepest node of that path that could be loaded (invalid when the item is not in the outline).
    QModelIndex getIndex(quint64 oid, bool fetch = false) override;

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Size hint: re-measure request (dataChanged). Edit: stores the text as plain string, BML or
    // HTML, keeping the back references, and commits (aliases are not written). ExpandedRole:
    // stores the flag (only when it changes) and commits; collapsing unloads the children. False
    // for the invalid index, an index of another model, a read-only node or model (edit) and every
    // other role.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Stores value (a string, Bml or Html variant) as the text of item, which need not be loaded:
    // the conversion of the edit role (back references, AttrText, AttrModifiedOn) and a commit;
    // inside another commit's change broadcast the commit follows right after it. False, with
    // nothing written, for a missing object, a non-item, a read-only database and (unless
    // evenIfLocked) a locked item or outline; true without writing for an alias. evenIfLocked
    // serves text typed before a lock was set elsewhere. Throws what the database throws (the
    // unit is rolled back then).
    static bool setItemText(const Udb::Obj& item, const QVariant& value, bool evenIfLocked = false);

    QStringList mimeTypes() const override;
    // Object references, items, plain text and URLs of the items among indexes that share the
    // first one's parent. Writes nothing.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    // Move or link with object references of this repository (moves within the outline, aliases
    // otherwise), or copy from an items payload. Refuses references of another repository and
    // moves into a dragged item or below it. Commits on success.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Converts HTML into items inserted at (row, parent); false, with nothing written, when the
    // conversion fails or yields nothing. With keepTitle the converted items stay under one new
    // title item, which is inserted instead.
    bool insertHtml(const QString& html, int row, const QModelIndex& parent, bool keepTitle = false);
    // Converts tab-indented text into items inserted at (row, parent); false, with nothing
    // written, when it yields nothing.
    bool insertText(const QString& text, int row, const QModelIndex& parent);

    // The object that new items inserted at (row, parent) go before, from the database order:
    // the item at that row when it is loaded, else the object after the last loaded child (null:
    // at the end). Row -1 means the end.
    Udb::Obj getBefore(int row, const QModelIndex& parent) const;

public slots:
    // Follows the committed changes; connected to the database by setOutline().
    void onDbUpdate(const Udb::UpdateInfo& info);

private:
    UdbSlot* udbSlot(const QModelIndex& index) const { return static_cast<UdbSlot*>(getSlot(index)); }
    // Loads up to count more children of s (0: all) and announces them; returns how many.
    int fetch(UdbSlot* s, int count);
    // The next item sub-objects of s after its last loaded child, at most count (0: all).
    QList<Udb::Obj> pending(const UdbSlot* s, int count) const;
    // Removes every child of s, announcing it.
    void unload(UdbSlot* s);
    void onAggregated(quint32 oid, quint32 owner);
    // Sets or clears the outline's has-items flag for each touched owner that is the outline.
    void refreshHasItems(const QSet<quint32>& owners);
    bool dropRefs(const QMimeData* data, Qt::DropAction action, const Udb::Obj& parent, Udb::Obj before);

    Udb::Obj d_oln;
    QPointer<Udb::Database> d_db; // not owned; the database whose changes are followed
    bool d_block = false;         // set while the model itself inserts or removes rows; no fetching then
};

} // namespace Oln

#endif // OLN_OUTLINEUDBMDL_H
