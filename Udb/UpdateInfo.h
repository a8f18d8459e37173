#ifndef UDB_UPDATEINFO_H
#define UDB_UPDATEINFO_H

// One change record of the object database. Transactions hand these to their observers while
// changes are made, and the database broadcasts them after a commit, in the order the changes
// were made. A plain copyable value; registered as the meta type "Udb::UpdateInfo".

#include <QList>
#include <QMetaType>
#include <Stream/DataCell.h>

namespace Udb {

class UpdateInfo
{
public:
    enum Kind : quint8 {
        ObjectCreated = 0,    // id: OID, name: type
        ValueChanged = 1,     // id: OID, name: attribute atom
        TypeChanged = 2,      // id: OID, name: new type, parent: old type
        Aggregated = 3,       // id: OID, name: owner, parent: sibling put before (0 = at the end)
        Deaggregated = 4,     // id: OID, name: former owner, parent: type of the object
        ObjectErased = 5,     // id: OID, name: type
        QueueSlotAdded = 6,   // id: slot number, name: queue owner OID
        QueueSlotChanged = 7, // id: slot number, name: queue owner OID
        QueueSlotErased = 8,  // id: slot number, name: queue owner OID
        MapChanged = 9,       // id: OID, key: the map key
        DbClosing = 11,
        PreCommit = 12,
        PreRollback = 13,
        Commit = 14,
        Rollback = 15
    };

    UpdateInfo() = default;
    explicit UpdateInfo(Kind kind, quint32 id = 0, quint32 name = 0, quint32 parent = 0)
        : d_kind(kind), d_id(id), d_name(name), d_parent(parent)
    {
    }

    bool operator==(const UpdateInfo& o) const
    {
        return d_kind == o.d_kind && d_id == o.d_id && d_name == o.d_name && d_parent == o.d_parent && d_key == o.d_key;
    }

    quint32 d_kind = DbClosing; // one of Kind, kept in a 32-bit field
    quint32 d_id = 0;
    quint32 d_name = 0;
    quint32 d_parent = 0;
    QList<Stream::DataCell> d_key;
};

} // namespace Udb

Q_DECLARE_METATYPE(Udb::UpdateInfo)

#endif // UDB_UPDATEINFO_H
