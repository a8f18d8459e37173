#ifndef OLN_OUTLINETREESELECTIONMODEL_H
#define OLN_OUTLINETREESELECTIONMODEL_H

// OutlineTreeSelectionModel keeps the selection of an outline tree a set of siblings, so that
// commands on the selection (move, indent, drag) always act on items of one parent:
// - a select or toggle request that does not clear, while something is selected, applies only
//   the requested indexes whose parent is that of the first selected index;
// - a clearing select request applies only the requested indexes whose parent is that of the
//   requested index nearest the top level (smallest LevelRole);
// - every other request passes unchanged.
//
// GUI thread only. The model is not owned.

#include <QItemSelectionModel>

namespace Oln {

class OutlineTreeSelectionModel : public QItemSelectionModel
{
    Q_OBJECT
public:
    explicit OutlineTreeSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    using QItemSelectionModel::select;
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

    // The part of selection that the rules above let through for command.
    QItemSelection siblingsOnly(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) const;
};

} // namespace Oln

#endif // OLN_OUTLINETREESELECTIONMODEL_H
