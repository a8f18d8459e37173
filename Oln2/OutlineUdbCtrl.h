#ifndef OLN_OUTLINEUDBCTRL_H
#define OLN_OUTLINEUDBCTRL_H

// OutlineUdbCtrl is the command object behind one open outline of a repository: it owns the
// outline's model (and, through the tree, the view it was created for), carries out the structural
// commands on items (add, remove, indent, move, expand, lock, title, properties, table of
// contents), copies, cuts and pastes items, follows links and aliases, and keeps the in-place
// editor consistent with the committed changes of the database.
//
// Guarantees:
// - every command first ends or commits the in-place edit, so typed text is stored before the
//   structure changes; commands that lock items or outlines commit the edits of every controller
//   of the same transaction first, so a lock never refuses text typed before it;
// - every command, drop, paste and import that writes several objects runs in one guarded unit:
//   on an exception or an error text the unit is rolled back, then the exception propagates (to
//   the application's handler) or the text is shown; nothing half-done is committed later;
// - insertion places are computed from the database order (OutlineUdbMdl::getBefore), so they are
//   right while the outline is only partly loaded;
// - work that commits and is asked for while a commit broadcasts its changes (onDbUpdate) is
//   posted as a queued call and runs right after the broadcast;
// - the wait cursor of long commands is restored on every path.
//
// Ownership: created by create(), the controller is a child of its tree and owns its model; the
// transaction is not owned and must outlive the controller. GUI thread only.

#include <Oln2/LinkRenderer.h>
#include <Oln2/OutlineCtrl.h>
#include <Udb/Obj.h>
#include <Udb/UpdateInfo.h>

class QWidget;

namespace Udb {
class Transaction;
}

namespace Oln {

class OutlineUdbMdl;

class OutlineUdbCtrl : public OutlineCtrl
{
    Q_OBJECT
public:
    typedef Oln::LinkRenderer LinkRenderer;

    // Creates a tree under parent and the controller on it; the tree's identDoubleClicked() follows
    // the alias.
    static OutlineUdbCtrl* create(QWidget* parent, Udb::Transaction* txn);
    // Creates the delegate with a link renderer for txn, the model, and wires them to the tree and
    // the database.
    OutlineUdbCtrl(OutlineTree* tree, Udb::Transaction* txn);
    ~OutlineUdbCtrl() override;

    OutlineUdbMdl* getMdl() const { return d_mdl; }
    Udb::Transaction* getTxn() const { return d_txn; }
    const Udb::Obj& getOutline() const;

    // Ends an open edit, then shows outline (nothing for a null handle); with selectFirst loads
    // the first batch and makes the first item current.
    void setOutline(const Udb::Obj& outline, bool selectFirst = false);
    // Adds the first item of a new outline (add next) when at most one row is selected and the
    // outline is writable.
    void addFirstItem();
    // Shows and edits the item: false when it does not exist or is not an item of this outline
    // (then the selection is cleared).
    bool gotoItem(quint64 oid);
    // Commits the in-place edit of every controller that works on txn.
    static void commitEdits(Udb::Transaction* txn);

    // Creates an item under parent before `before` (null: at the end) with this outline as home.
    virtual Udb::Obj createItem(const Udb::Obj& parent, const Udb::Obj& before = Udb::Obj());

    // While editing as the base class. Otherwise the selected rows go to the clipboard; cutting
    // then asks and erases them, and takes the references to them out of the clipboard again.
    bool copy(bool cut) override;
    // While editing into the text; otherwise at the insertion point: aliases of object references
    // (special), copied items, HTML or text as items. One guarded unit.
    void paste(bool special) override;

    // The answer to a question before something is deleted.
    enum DeleteAnswer { KeepAll, DeleteAll, ShowReferrers };
    // Asks with a warning box before deleting: `text` alone when no other item refers to what goes
    // (Yes and No, Yes the default when yesByDefault); otherwise `text` followed by how many items
    // lose their link, with Yes, No and "Show Referrers", No the default. Escape answers No.
    static DeleteAnswer askDelete(QWidget* parent, const QString& title, const QString& text, int referrers,
                                  bool yesByDefault);
    // The sentence askDelete adds for `referrers` (at least 1) items that lose their link.
    static QString referrerNote(int referrers);

signals:
    void sigLinkActivated(quint64 oid);
    // A delete question was answered with "Show Referrers": the items that would lose their link,
    // nothing deleted.
    void sigShowReferrers(const QList<Udb::Obj>& items);

public slots:
    void onDbUpdate(const Udb::UpdateInfo& info);
    // For item links (not isUrl) of this repository: emits sigLinkActivated with the target.
    void followLink(const QByteArray& link, bool isUrl);
    void followAlias();

    void onAddNext();
    void onAddLeft();
    void onAddRight();
    void onRemove();
    void onSetTitle();
    void onEditProps();
    void onIndent();
    void onUnindent();
    void onMoveUp();
    void onMoveDown();
    void onExpandAll();
    void onCollapseAll();
    void onExpandSubs();
    void onReadOnly();
    void onDocReadOnly();
    void onPasteSpecial();
    void onInsertToc();
    void onEditUrl() override;
    void onFollowAlias();
    void onAddNextImp();

protected:
    bool pasteRefsIntoText(const QMimeData* data, Txt::TextCursor& cursor) override;

private:
    // Where a new item goes: (row, parent) of the model.
    struct Place
    {
        QModelIndex parent;
        int row = 0;
    };
    Place insertionPoint() const;
    // The selected rows that share the first one's parent, in row order.
    QModelIndexList selectedRows() const;
    // The selected rows when they form a run of neighbours, else empty.
    QModelIndexList contiguousRun() const;
    Udb::Obj currentItem() const;
    // The item of the single selected row, else null.
    Udb::Obj singleSelected() const;
    // Commits the new item and opens it for editing.
    void editNew(const Udb::Obj& item);
    // Erases the rows after the question (title, text with %1 = the count; see askDelete); false
    // when answered No or "Show Referrers" (then sigShowReferrers) or nothing was erased.
    bool removeRows(const QModelIndexList& rows, const QString& title, const QString& text);
    // Moves items under parent before `before`, commits, reselects them and reopens the edit.
    void moveItems(const QList<Udb::Obj>& items, const Udb::Obj& parent, const Udb::Obj& before);
    // Reopens the edit on the item current (its caret at `caret` when >= 0) and selects the rows
    // of the items.
    void reselect(const QList<Udb::Obj>& items, quint64 current, int caret = -1);
    // The caret position of the edit when it is on the current item, else -1.
    int editCaret() const;
    void expandTree(const QModelIndex& index);
    void collapseTree(const QModelIndex& index);
    // Stores the expansion flag of items with sub-items below (and at) obj, in the open unit.
    void setExpandedFlags(const Udb::Obj& obj, bool includeSelf);
    void clearExpandedFlags(const QModelIndex& index);
    // Items of the outline that are titles, depth first with a level budget (0 = all).
    struct TocEntry
    {
        Udb::Obj title;
        int parent; // index of the entry of the enclosing title, -1 for the current item
    };
    void collectTitles(const Udb::Obj& obj, int levels, int depth, int parent, QList<TocEntry>& out) const;
    Udb::Obj createTocEntry(const Udb::Obj& parent, const Udb::Obj& title);
    // Runs work after the current change broadcast (a commit cannot run inside it).
    void later(const std::function<void()>& work);
    // Commits the edit and refills the editor (after lock and title changes).
    void refillEditor();
    void editLink();
    QWidget* dialogParent() const;

    OutlineUdbMdl* d_mdl;    // owned (child)
    Udb::Transaction* d_txn; // not owned
};

} // namespace Oln

#endif // OLN_OUTLINEUDBCTRL_H
