/*
 * Copies the usage order back to front into guarded pointers, so later changes to the tabs do not
 * alter the rows. page() is the one access to them, and data() derives each role from its result.
 */
#include "DocSelectorMdl.h"
#include <QWidget>

namespace Cv {

DocSelectorMdl::DocSelectorMdl(const QList<QWidget*>& usageOrder, QObject* parent) : QAbstractListModel(parent)
{
    // An order of A, B, C becomes rows C, B, A, which puts the current page in row 0.
    for (int i = usageOrder.size() - 1; i >= 0; i--)
        d_pages.append(usageOrder.at(i));
}

QWidget* DocSelectorMdl::page(int row) const
{
    return row >= 0 && row < d_pages.size() ? d_pages.at(row).data() : nullptr;
}

int DocSelectorMdl::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent must report 0 rows.
    return parent.isValid() ? 0 : int(d_pages.size());
}

QVariant DocSelectorMdl::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0) return QVariant();
    QWidget* w = page(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return w ? w->objectName() : QString();
    case Qt::UserRole:
        return QVariant::fromValue(w);
    default:
        return QVariant();
    }
}

} // namespace Cv
