#ifndef OLN_REFBYITEMMDL_H
#define OLN_REFBYITEMMDL_H

// RefByItemMdl is the "Referenced by" list of one object: a two-level item model whose top rows are
// outlines and whose child rows are the items of that outline that refer to the object, as aliases
// (found through the alias index) or through links in their texts (the back references). Outlines
// are listed by descending OID, the items of one outline by their paragraph number as a string, an
// item that is both alias and referrer once.
//
// The model reads the repository when setObj() or refill() is called, and again, once per turn of the
// event loop, after committed changes that may alter the list reach onDbUpdate() (the owner connects
// it to the database's notify signal). It refers to the object's transaction, which must outlive the
// shown object. The view is not owned (it is usually the model's parent) and may be null. GUI thread
// only.

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <Udb/Obj.h>
#include <Udb/UpdateInfo.h>

class QTreeView;

namespace Oln {

class RefByItemMdl : public QAbstractItemModel
{
    Q_OBJECT
public:
    // One row of the list below an outline: the referring item and its paragraph number.
    struct Entry
    {
        Udb::Obj item;
        QString number;
    };
    // The referrers in one outline (a null handle for items without home).
    struct Group
    {
        Udb::Obj outline;
        QList<Entry> entries;
    };

    explicit RefByItemMdl(QTreeView* view = nullptr, QObject* parent = nullptr);

    // Shows the referrers of obj (rebuilding only when obj differs from the shown object); with
    // expand and a view, expands all rows of the view afterwards.
    void setObj(const Udb::Obj& obj, bool expand = true);
    Udb::Obj getObj() const { return d_obj; }
    // Shows the given items instead of the referrers of one object (getObj() is then null),
    // grouped and sorted as the referrers are; items that stop existing leave the list. The next
    // setObj() ends this.
    void setItems(const QList<Udb::Obj>& items, bool expand = true);
    // Reads the referrers of the shown object (or the given items) again.
    void refill();
    // The object of a row: the outline of a top row, the item of a child row; null when invalid.
    Udb::Obj getObject(const QModelIndex& index) const;

    // The referrers of obj grouped as the list shows them, in row order.
    static QList<Group> collect(const Udb::Obj& obj);
    // The existing items among `items` grouped as the list shows them (each once), in row order.
    static QList<Group> group(const QList<Udb::Obj>& items);
    // The display text of a child row for the item with its number.
    static QString entryText(const Udb::Obj& item, const QString& number);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void sigFollowObject(const Udb::Obj& obj);

public slots:
    // Emits sigFollowObject with the row's object, or the shown object for an invalid index.
    void onRefDblClicked(const QModelIndex& index);
    // Follows committed changes: the shown object erased or the database closing empties the list;
    // a change of its back references, of an alias, or of the text, place or existence of an item
    // refills it on the next turn of the event loop (several changes, one refill).
    void onDbUpdate(const Udb::UpdateInfo& info);

private:
    void scheduleRefill();
    bool isListed(quint32 oid) const;

    QPointer<QTreeView> d_view; // not owned
    Udb::Obj d_obj;
    QList<Udb::Obj> d_items; // shown instead of the referrers of d_obj while not empty
    QList<Group> d_groups;
    bool d_refillPending = false;
};

} // namespace Oln

#endif // OLN_REFBYITEMMDL_H
