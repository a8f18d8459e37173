/*
 * Answers item views from a tree of nodes and keeps a hash from OID to node in step with it. An
 * index carries its node's pointer: index() and indexOf() put it in, getSlot() takes it out again,
 * and rows are searched in the parent's child list instead of being stored. addSlot(),
 * removeSlot(), removeAllSlots() and clearSlots() change tree and hash together but emit no model
 * signals, so a subclass has to bracket them with the matching begin and end calls.
 */
#include "OutlineMdl.h"
#include <QtGlobal>

namespace Oln {

OutlineMdl::Slot::~Slot()
{
    // Deletion runs down the subtree without touching the parent's list or the hash, so both must
    // have let go of the node beforehand.
    for (Slot* s : std::as_const(d_subs))
        delete s;
}

QVariant OutlineMdl::Slot::getData(int) const
{
    return QVariant();
}

OutlineMdl::OutlineMdl(QObject* parent) : QAbstractItemModel(parent)
{
    qRegisterMetaType<Html>("Oln::OutlineMdl::Html");
    qRegisterMetaType<Bml>("Oln::OutlineMdl::Bml");
}

OutlineMdl::~OutlineMdl()
{
    delete d_root;
}

OutlineMdl::Slot* OutlineMdl::getSlot(const QModelIndex& index) const
{
    if (!index.isValid()) return d_root;
    return static_cast<Slot*>(index.internalPointer());
}

QModelIndex OutlineMdl::indexOf(Slot* s) const
{
    // The root has no row, so it maps to the invalid index; this is how parent() of a top-level
    // item comes out invalid.
    if (s == nullptr || s->d_super == nullptr) return QModelIndex();
    const int row = s->getRow();
    Q_ASSERT_X(row >= 0, "OutlineMdl::indexOf", "row >= 0");
    return createIndex(row, 0, s);
}

QModelIndex OutlineMdl::getIndex(quint64 oid, bool)
{
    if (oid == 0) return QModelIndex();
    return indexOf(d_cache.value(oid));
}

QModelIndex OutlineMdl::index(int row, int column, const QModelIndex& parent) const
{
    if (d_root == nullptr || column != 0 || row < 0) return QModelIndex();
    Slot* p = getSlot(parent);
    if (p == nullptr || row >= p->d_subs.size()) return QModelIndex();
    return createIndex(row, 0, p->d_subs[row]);
}

QModelIndex OutlineMdl::parent(const QModelIndex& index) const
{
    if (!index.isValid()) return QModelIndex();
    Slot* s = getSlot(index);
    return indexOf(s->d_super);
}

int OutlineMdl::rowCount(const QModelIndex& parent) const
{
    // Children hang below column 0 alone, as Qt expects of tree models. The invalid index has
    // column -1 and passes.
    if (parent.column() > 0) return 0;
    Slot* p = getSlot(parent);
    return p == nullptr ? 0 : int(p->d_subs.size());
}

int OutlineMdl::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant OutlineMdl::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        if (role == ReadOnlyRole) return isReadOnly();
        return QVariant();
    }
    const Slot* s = getSlot(index);
    switch (role) {
    case OidRole:
        return QVariant::fromValue<quint64>(s->getId());
    case LevelRole: {
        int level = 0;
        // The root is counted too, so a child of a top-level item gives 2.
        for (const Slot* p = s->d_super; p != nullptr; p = p->d_super)
            level++;
        return level;
    }
    case TitleRole:
        return s->isTitle();
    case NumberRole: {
        QString num = QString::number(s->getRow() + 1);
        // Puts each ancestor's number in front and stops before the root, which has no row. The
        // third child of the second top-level item starts as "3" and becomes "2.3".
        for (const Slot* p = s->d_super; p != nullptr && p->d_super != nullptr; p = p->d_super)
            num = QString::number(p->getRow() + 1) + QLatin1Char('.') + num;
        return num;
    }
    case ExpandedRole:
        return s->isExpanded();
    case ReadOnlyRole:
        return isReadOnly() || s->isReadOnly();
    case AliasRole:
        return s->isAlias();
    default:
        if ((role >= 0 && role <= 5) || role == IdentRole) return s->getData(role);
        return QVariant();
    }
}

QVariant OutlineMdl::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

Qt::ItemFlags OutlineMdl::flags(const QModelIndex& index) const
{
    // The root takes drops only: views treat flags of the invalid index as those of the blank area.
    if (!index.isValid()) return isReadOnly() ? Qt::ItemFlags() : Qt::ItemFlags(Qt::ItemIsDropEnabled);
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    if (!isReadOnly()) f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}

void OutlineMdl::addSlot(Slot* s, Slot* parent, int row)
{
    Q_ASSERT_X(s != nullptr, "OutlineMdl::addSlot", "s != 0");
    Q_ASSERT_X(s->d_super == nullptr, "OutlineMdl::addSlot", "s->d_super == 0");
    if (parent == nullptr) {
        clearSlots();
        d_root = s;
        return;
    }
    Q_ASSERT_X(s->getId() != 0, "OutlineMdl::addSlot", "s->getId() != 0");
    s->d_super = parent;
    // With three children, row 3 inserts at the end, while row 7 or -1 appends.
    if (row < 0 || row > parent->d_subs.size())
        parent->d_subs.append(s);
    else
        parent->d_subs.insert(row, s);
    d_cache.insert(s->getId(), s);
}

void OutlineMdl::forget(Slot* s)
{
    QList<Slot*> stack{s};
    while (!stack.isEmpty()) {
        Slot* t = stack.takeLast();
        if (t != d_root) {
            auto i = d_cache.find(t->getId());
            // The entry goes just when it points at this very node, so another node registered
            // under the same OID stays findable.
            if (i != d_cache.end() && i.value() == t) d_cache.erase(i);
        }
        stack.append(t->d_subs);
    }
}

void OutlineMdl::removeSlot(Slot* s)
{
    Q_ASSERT_X(s != nullptr, "OutlineMdl::removeSlot", "s != 0");
    if (s == d_root) {
        clearSlots();
        return;
    }
    // Must run while the subtree still exists, because it reads the ids and child lists of the
    // nodes.
    forget(s);
    // Unlinking before the delete keeps the parent from deleting the node a second time later.
    if (s->d_super != nullptr) s->d_super->d_subs.removeOne(s);
    s->d_super = nullptr;
    delete s;
}

void OutlineMdl::removeAllSlots(Slot* s)
{
    Q_ASSERT_X(s != nullptr, "OutlineMdl::removeAllSlots", "s != 0");
    const QList<Slot*> subs = s->d_subs;
    s->d_subs.clear();
    for (Slot* c : subs) {
        forget(c);
        c->d_super = nullptr;
        delete c;
    }
}

void OutlineMdl::clearSlots()
{
    delete d_root;
    d_root = nullptr;
    d_cache.clear();
}

} // namespace Oln
