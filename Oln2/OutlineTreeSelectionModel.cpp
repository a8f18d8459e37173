/*
 * Narrows a selection request to the children of one parent before the base class applies it. The
 * index form of select wraps its index in a one-cell selection and goes through the range form, so
 * both pass the same filter, and the command reaches the base class unchanged.
 */
#include "OutlineTreeSelectionModel.h"
#include <Oln2/OutlineMdl.h>

namespace Oln {

OutlineTreeSelectionModel::OutlineTreeSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent)
{
}

QItemSelection OutlineTreeSelectionModel::siblingsOnly(const QItemSelection& selection,
                                                       QItemSelectionModel::SelectionFlags command) const
{
    const bool adds = command & (QItemSelectionModel::Select | QItemSelectionModel::Toggle);
    if (!adds || selection.isEmpty()) return selection;
    QModelIndex parent;
    if (command & QItemSelectionModel::Clear) {
        if (!(command & QItemSelectionModel::Select)) return selection;
        // The requested index nearest the top level decides.
        int best = -1;
        // Only a smaller level replaces the best one, so among ranges at levels 2, 1 and 1 the
        // first range at level 1 sets the parent.
        for (const QItemSelectionRange& r : selection) {
            const QModelIndex i = r.topLeft();
            if (!i.isValid()) continue;
            const int level = i.data(OutlineMdl::LevelRole).toInt();
            if (best < 0 || level < best) {
                best = level;
                parent = i.parent();
            }
        }
        if (best < 0) return selection;
    } else {
        const QModelIndexList sel = selectedIndexes();
        if (sel.isEmpty()) return selection;
        parent = sel.first().parent();
    }
    QItemSelection res;
    // Ranges are kept or dropped whole, because the cells of a range share one parent.
    for (const QItemSelectionRange& r : selection)
        if (r.isValid() && r.parent() == parent) res.append(r);
    return res;
}

void OutlineTreeSelectionModel::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    select(QItemSelection(index, index), command);
}

void OutlineTreeSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    QItemSelectionModel::select(siblingsOnly(selection, command), command);
}

} // namespace Oln
