/*
 * Formats one row of the search result and decides how two rows compare. The identifying text,
 * tooltip and icon are read from the repository object on request, while the hit count lives in
 * the row and the date text in the base item. Sorting uses cached copies of the date text and of
 * two combined keys; every change passes through setData, which drops those caches.
 */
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

// These positions must match the header labels SearchView2 sets.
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
    // 42 becomes "00000042"; a number with more than eight digits is kept whole, not cut.
    return QStringLiteral("%1").arg(count, 8, 10, QLatin1Char('0'));
}

} // namespace

SearchViewItem::SearchViewItem(QTreeWidget* tree, const Obj& obj) : QTreeWidgetItem(tree, Type), d_obj(obj) {}

SearchViewItem::SearchViewItem(QTreeWidgetItem* parent, const Obj& obj) : QTreeWidgetItem(parent, Type), d_obj(obj) {}

SearchViewItem::SearchViewItem(const Obj& obj) : QTreeWidgetItem(Type), d_obj(obj) {}

int SearchViewItem::getCount() const
{
    return d_count;
}

void SearchViewItem::setCount(int count)
{
    // Goes through setData so that the cached sort keys are dropped.
    setData(CountColumn, Qt::DisplayRole, count);
}

bool SearchViewItem::isCountRole(int column, int role)
{
    return column == CountColumn && (role == Qt::DisplayRole || role == Qt::EditRole);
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
            // Takes the type of the row's own object, so an alias keeps its own icon although its
            // text comes from the target.
            const QString icon = TypeRegistry::getIcon(d_obj.getType());
            if (icon.isEmpty()) return QVariant();
            return QIcon(icon);
        }
        default:
            break;
        }
    } else if (column == CountColumn && role == Qt::TextAlignmentRole) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    } else if (isCountRole(column, role)) {
        return d_count;
    }
    return QTreeWidgetItem::data(column, role);
}

void SearchViewItem::setData(int column, int role, const QVariant& value)
{
    // Cleared before the early return and for any column, which costs at most one needless rebuild
    // of the keys.
    d_validRead = false;
    d_keysBuilt = false;
    if (isCountRole(column, role)) {
        // The count lives in the row; the tree still hears of the change.
        const int count = value.toInt();
        if (count == d_count) return;
        d_count = count;
        // The base setData is bypassed for the count, so the view has to be notified here.
        emitDataChanged();
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

const QString& SearchViewItem::valid() const
{
    if (!d_validRead) {
        d_valid = text(ValidColumn);
        d_validRead = true;
    }
    return d_valid;
}

// Date "251231-0930 " with count 42 gives the keys "251231-0930 00000042" and "00000042251231-0930
// ": the sorted column leads and the other breaks ties.
void SearchViewItem::buildKeys() const
{
    if (d_keysBuilt) return;
    d_validKey = valid() + paddedCount(d_count);
    d_countKey = paddedCount(d_count) + valid();
    d_keysBuilt = true;
}

QString SearchViewItem::sortKey(int column) const
{
    if (column == ValidColumn || column == CountColumn) {
        buildKeys();
        return column == ValidColumn ? d_validKey : d_countKey;
    }
    return text(column);
}

// The two shortcuts give the same order as the text keys without building them. Item rows get no
// date from SearchView2, so under the Valid column they compare by count: 9 comes before 10, and a
// descending sort shows 10 first.
bool SearchViewItem::operator<(const QTreeWidgetItem& other) const
{
    // A row outside a tree has no sort column and compares by its first.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (other.type() != Type) return QTreeWidgetItem::operator<(other);
    const SearchViewItem* o = static_cast<const SearchViewItem*>(&other);
    // Reads both texts from the repository at each comparison; nothing is cached for this column.
    if (column != ValidColumn && column != CountColumn) return sortKey(column) < o->sortKey(column);
    // Counts of up to eight digits pad to the same length, so where the rest of the two keys is the
    // same text they order as numbers; any other pair compares its keys as text.
    const int limit = 100000000;
    const bool padded = d_count >= 0 && d_count < limit && o->d_count >= 0 && o->d_count < limit;
    if (padded && column == ValidColumn && valid() == o->valid()) return d_count < o->d_count;
    if (padded && column == CountColumn) return d_count != o->d_count ? d_count < o->d_count : valid() < o->valid();
    buildKeys();
    o->buildKeys();
    return column == ValidColumn ? d_validKey < o->d_validKey : d_countKey < o->d_countKey;
}

QString SearchViewItem::formatIdentText(const Obj& obj, bool withId)
{
    if (!OutlineItem::exists(obj)) return QStringLiteral("<null>");
    const Obj target = shownObject(obj);
    const QString id = target.getString(Udb::ContentObject::AttrIdent);
    // Folds line breaks and runs of blanks into single spaces so the text fits one row.
    QString text = OutlineItem::getPlainText(target).simplified();
    if (text.isEmpty())
        text = target.getType() == OutlineItem::Type ? QStringLiteral("Outline Item") : QStringLiteral("Outline");
    if (withId && !id.isEmpty()) return QStringLiteral("%1 %2").arg(id, text);
    return text;
}

// Prefers the valid date and falls back to the creation date; with neither the text is empty. 31
// December 2025, 09:30 gives "251231-0930 ", whose trailing blank separates the date from the
// count in the sort key.
QString SearchViewItem::validText(const Obj& outline)
{
    if (!OutlineItem::exists(outline)) return QString();
    DataCell v = outline.getValue(OutlineFiles::AttrValid);
    if (v.getType() != DataCell::TypeDateTime) v = outline.getValue(Udb::ContentObject::AttrCreatedOn);
    if (v.getType() != DataCell::TypeDateTime) return QString();
    return v.getDateTime().toString(QStringLiteral("yyMMdd-hhmm "));
}

} // namespace Oln
