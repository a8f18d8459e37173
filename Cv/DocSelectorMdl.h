#ifndef CV_DOCSELECTORMDL_H
#define CV_DOCSELECTORMDL_H

// DocSelectorMdl lists the pages of a document tab widget, most recently current first: it is
// built over a copy of the widget's usage order (least recently current first) and shows it in
// reverse. A row's display text and tool tip are the page's object name; the user role gives
// the page itself as a QWidget* value. GUI thread only; pages are not owned, and a page
// destroyed while the model lives shows as an empty row whose user role is null.

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace Cv {

class DocSelectorMdl : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit DocSelectorMdl(const QList<QWidget*>& usageOrder, QObject* parent = nullptr);

    // The page of a row; null outside the rows.
    QWidget* page(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<QPointer<QWidget>> d_pages; // not owned; most recently current first
};

} // namespace Cv

#endif // CV_DOCSELECTORMDL_H
