#include "SearchViewItem.h"

#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/TypeRegistry.h>
#include <QIcon>
#include <Stream/DataCell.h>
#include <Udb/ContentObject.h>

using Stream::DataCell;
using Udb::Obj;

namespace Oln {

namespace {

const int CountColumn = 2;
const int ValidColumn = 1;

// The object whose text and IDs a row shows: an alias's target when it exists, else the object.
Obj shownObject(const Obj& obj)
{
    const Obj target = OutlineItem::getAlias(obj);
    return target.isNull() ? obj : target;
}

QString paddedCount(int count)
{
    return QStringLiteral("%1").arg(count, 8, 10, QLatin1Char('0'));
}

} // namespace

SearchViewItem::SearchViewItem(QTreeWidget* tree, const Obj& obj) : QTreeWidgetItem(tree), d_obj(obj) {}

SearchViewItem::SearchViewItem(QTreeWidgetItem* parent, const Obj& obj) : QTreeWidgetItem(parent), d_obj(obj) {}

SearchViewItem::SearchViewItem(const Obj& obj) : d_obj(obj) {}

int SearchViewItem::getCount() const
{
    return QTreeWidgetItem::data(CountColumn, Qt::DisplayRole).toInt();
}

void SearchViewItem::setCount(int count)
{
    setData(CountColumn, Qt::DisplayRole, count);
}

QVariant SearchViewItem::data(int column, int role) const
{
    if (column == 0) {
        switch (role) {
        case Qt::DisplayRole:
            return formatIdentText(d_obj, true);
        case Qt::ToolTipRole:
            if (!OutlineItem::exists(d_obj)) return QVariant();
            return OutlineItem::getPlainText(shownObject(d_obj));
        case Qt::DecorationRole: {
            if (!OutlineItem::exists(d_obj)) return QVariant();
            const QString icon = TypeRegistry::getIcon(d_obj.getType());
            if (icon.isEmpty()) return QVariant();
            return QIcon(icon);
        }
        default:
            break;
        }
    } else if (column == CountColumn && role == Qt::TextAlignmentRole) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QTreeWidgetItem::data(column, role);
}

void SearchViewItem::setData(int column, int role, const QVariant& value)
{
    d_validKey.clear();
    d_countKey.clear();
    QTreeWidgetItem::setData(column, role, value);
}

QString SearchViewItem::sortKey(int column) const
{
    // A built key is never empty: it holds at least the eight digits of the count.
    if (column == ValidColumn) {
        if (d_validKey.isEmpty()) d_validKey = text(ValidColumn) + paddedCount(getCount());
        return d_validKey;
    }
    if (column == CountColumn) {
        if (d_countKey.isEmpty()) d_countKey = paddedCount(getCount()) + text(ValidColumn);
        return d_countKey;
    }
    return text(column);
}

bool SearchViewItem::operator<(const QTreeWidgetItem& other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const SearchViewItem* o = dynamic_cast<const SearchViewItem*>(&other);
    if (!o) return QTreeWidgetItem::operator<(other);
    return sortKey(column) < o->sortKey(column);
}

QString SearchViewItem::formatIdentText(const Obj& obj, bool withId)
{
    if (!OutlineItem::exists(obj)) return QStringLiteral("<null>");
    const Obj target = shownObject(obj);
    const QString id = target.getString(Udb::ContentObject::AttrIdent);
    QString text = OutlineItem::getPlainText(target).simplified();
    if (text.isEmpty())
        text = target.getType() == OutlineItem::Type ? QStringLiteral("Outline Item") : QStringLiteral("Outline");
    if (withId && !id.isEmpty()) return QStringLiteral("%1 %2").arg(id, text);
    return text;
}

QString SearchViewItem::validText(const Obj& outline)
{
    if (!OutlineItem::exists(outline)) return QString();
    DataCell v = outline.getValue(OutlineFiles::AttrValid);
    if (v.getType() != DataCell::TypeDateTime) v = outline.getValue(Udb::ContentObject::AttrCreatedOn);
    if (v.getType() != DataCell::TypeDateTime) return QString();
    return v.getDateTime().toString(QStringLiteral("yyMMdd-hhmm "));
}

} // namespace Oln
