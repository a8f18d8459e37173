#ifndef OLN_OUTLINEMDL_H
#define OLN_OUTLINEMDL_H

// OutlineMdl is a one-column item model that shows one outline as a tree of items. It owns a tree
// of nodes (Slot) and a lookup from OID to node, answers the views through a fixed set of data
// roles, and leaves where the nodes come from to a subclass (OutlineUdbMdl loads them from the
// repository).
//
// A model index's internal pointer is its node; the invalid index stands for the root node, which
// stands for the outline itself. Rich text travels between model, delegate and controller as the
// two variant types Html and Bml; a plain string variant carries unformatted text.
//
// GUI thread only. The model owns every node; node pointers stay valid until the node is removed.

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

namespace Oln {

class OutlineMdl : public QAbstractItemModel
{
    Q_OBJECT
public:
    // The roles besides display (0), decoration (1), edit (2) and size hint (13). Their numbers
    // are part of the interface to delegates and controllers and never change.
    enum Role {
        OidRole = 33,      // quint64: the node's OID
        LevelRole = 34,    // int: number of ancestors (top-level items 1)
        TitleRole = 35,    // bool: the node is a title
        NumberRole = 36,   // QString: paragraph number "1", "2.3", ...
        ExpandedRole = 37, // bool: the node is expanded
        ReadOnlyRole = 38, // bool: the model or the node is read-only
        AliasRole = 39,    // bool: the node is an alias
        IdentRole = 40     // QString: the identifier shown in front of the text
    };

    // An HTML text.
    struct Html
    {
        QString d_html;
        bool operator==(const Html& o) const { return d_html == o.d_html; }
    };
    // The bytes of a BML rich-text stream.
    struct Bml
    {
        QByteArray d_bml;
        bool operator==(const Bml& o) const { return d_bml == o.d_bml; }
    };

    // One node of the tree. Owns its children (deletes them when destroyed).
    class Slot
    {
    public:
        QList<Slot*> d_subs;     // owned, in row order
        Slot* d_super = nullptr; // not owned; null for the root

        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        virtual ~Slot();
        virtual quint64 getId() const { return 0; }
        virtual bool isTitle() const { return false; }
        virtual bool isExpanded() const { return false; }
        virtual bool isReadOnly() const { return true; }
        virtual bool isAlias() const { return false; }
        // The value of a display, decoration, edit, or ident role (roles 0 to 5 and IdentRole).
        virtual QVariant getData(int role) const;
        // The position in the parent's children; -1 for the root.
        int getRow() const { return d_super == nullptr ? -1 : int(d_super->d_subs.indexOf(const_cast<Slot*>(this))); }
    };

    explicit OutlineMdl(QObject* parent = nullptr);
    ~OutlineMdl() override;

    // True when nothing may be changed through the model. False here.
    virtual bool isReadOnly() const { return false; }
    // The index of the node with that OID among the loaded nodes; invalid for 0 or a node that is
    // not loaded. A subclass may load the node first when fetch is true.
    virtual QModelIndex getIndex(quint64 oid, bool fetch = false);
    // The node of an index: the root for the invalid index (null when there is no root).
    Slot* getSlot(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    using QObject::parent;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    // The index of a node; invalid for the root and for null.
    QModelIndex indexOf(Slot* s) const;
    // Adds s under parent at row (at the end for a negative row). A node without parent becomes
    // the new root and replaces (deletes) the old tree. A non-root node must have a non-zero id;
    // it enters the lookup. Announcing the rows is the caller's work.
    void addSlot(Slot* s, Slot* parent = nullptr, int row = -1);
    // Takes s out of its parent and deletes it with its subtree; the lookup forgets them all.
    void removeSlot(Slot* s);
    // Deletes every child of s with its subtree.
    void removeAllSlots(Slot* s);
    // Deletes the whole tree.
    void clearSlots();
    // The loaded node with that OID, or null.
    Slot* findSlot(quint64 oid) const { return d_cache.value(oid); }
    Slot* getRoot() const { return d_root; }

private:
    // Removes s and everything below it from the lookup.
    void forget(Slot* s);

    Slot* d_root = nullptr;        // owned; null when nothing is shown
    QHash<quint64, Slot*> d_cache; // every node but the root; nodes owned by the tree
};

} // namespace Oln

Q_DECLARE_METATYPE(Oln::OutlineMdl::Html)
Q_DECLARE_METATYPE(Oln::OutlineMdl::Bml)

#endif // OLN_OUTLINEMDL_H
