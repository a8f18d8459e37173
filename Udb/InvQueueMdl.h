#ifndef UDB_INVQUEUEMDL_H
#define UDB_INVQUEUEMDL_H

// Udb::InvQueueMdl shows the queue of one object as a flat, one-column item model, newest slot in
// row 0. Slots are loaded lazily in pages of 100 (canFetchMore/fetchMore) and the model follows the
// committed changes that the owner feeds into onDbUpdate(): added slots appear in row 0, erased
// slots disappear, and erasing the queue owner empties the model.
//
// It is a base class: what a row shows comes from two hooks, one for slots whose value is an OID
// cell naming an object and one for any other value; both give nothing here. Role SlotNrRole gives
// the row's slot number. The hooks overload data(), so a subclass that overrides one of them says
// `using InvQueueMdl::data;` to keep the others visible.
//
// Single-threaded, in the thread of the database. The model keeps only slot numbers; the queue's
// transaction must outlive the model's use of it (the model does not own it).

#include <QAbstractItemModel>
#include <QList>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/UpdateInfo.h>

namespace Udb {

class InvQueueMdl : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role { SlotNrRole = Qt::UserRole + 1 };
    enum { PageSize = 100 };

    explicit InvQueueMdl(QObject* parent = nullptr);

    // Shows the queue of obj (nothing for a null handle); drops all loaded rows and resets the model.
    void setQueue(const Obj& obj);
    const Obj& getQueue() const { return d_queue; }
    // The slot of the row; a null iterator for an invalid index or when no queue is shown.
    Qit getSlot(const QModelIndex& index) const;
    // The row of the slot. With fetch, pages are loaded until it is found or the queue is exhausted;
    // an invalid index when it is not (or not yet) among the rows.
    QModelIndex findIndex(quint32 slotNr, bool fetch = false);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    using QObject::parent;
    QModelIndex parent(const QModelIndex& index) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

public slots:
    // To be connected to the database's notify signal.
    void onDbUpdate(const Udb::UpdateInfo& info);

protected:
    // Data of a slot whose value is not a reference to an object. Empty here.
    virtual QVariant data(const Stream::DataCell& value, int role) const;
    // Data of a slot whose value is an OID cell; obj is not null. Empty here.
    virtual QVariant data(const Obj& obj, int role) const;

    // Appends to out the numbers of up to count slots older than the oldest loaded one (all of them
    // when count is 0) and returns how many. Requires a queue.
    int fetch(int count, QList<quint32>& out) const;

private:
    Obj d_queue;
    QList<quint32> d_slots; // row -> slot number, row 0 the newest
};

} // namespace Udb

#endif // UDB_INVQUEUEMDL_H
