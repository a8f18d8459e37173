#ifndef OLN_SEARCHVIEWITEM_H
#define OLN_SEARCHVIEWITEM_H

// SearchViewItem is one row of the search view's result tree: an outline (top-level row) or one of
// its matching items (child row). It holds the object's handle and reads what it shows from the
// repository whenever the tree asks, so a row follows later edits of its object:
//   column 0: the object's ID and text (formatIdentText), its plain text as tool tip and the icon
//             registered for its type;
//   column 1 ("Valid"): the valid text of an outline row, set by the view;
//   column 2 ("Hits"): the number of hits as an integer, right-aligned.
// Rows sort by column 1 and then the count, by the count and then column 1, or by the text of
// column 0 (sortKey()). The count is held by the row itself and the keys of columns 1 and 2 are built
// once per row and kept until its data changes, so that sorting many rows compares two numbers or
// two kept strings per step.
//
// The handle refers to the repository's transaction, which must outlive the row. GUI thread only.

#include <QTreeWidgetItem>
#include <Udb/Obj.h>

namespace Oln {

class SearchViewItem : public QTreeWidgetItem
{
public:
    // The item type (QTreeWidgetItem::type()) of every SearchViewItem.
    enum { Type = QTreeWidgetItem::UserType + 1 };

    SearchViewItem(QTreeWidget* tree, const Udb::Obj& obj);
    SearchViewItem(QTreeWidgetItem* parent, const Udb::Obj& obj);
    // A row in no tree yet, for filling many rows at once (QTreeWidget::addTopLevelItems).
    explicit SearchViewItem(const Udb::Obj& obj);

    const Udb::Obj& getObj() const { return d_obj; }
    // The number of hits in column 2.
    int getCount() const;
    void setCount(int count);

    QVariant data(int column, int role) const override;
    // As QTreeWidgetItem::setData (the count for column 2's display or edit role); also drops the
    // kept sort keys.
    void setData(int column, int role, const QVariant& value) override;
    bool operator<(const QTreeWidgetItem& other) const override;

    // The text a row compares by when the tree sorts by the column.
    QString sortKey(int column) const;

    // "<null>" for a null or missing object. Otherwise the text of the target (an alias's target,
    // else the object) with its white space simplified, "Outline Item" or "Outline" when empty;
    // with withId and a non-empty internal ID of the target, "ID text".
    static QString formatIdentText(const Udb::Obj& obj, bool withId);
    // The outline's valid date-time, else its creation time, as "yyMMdd-hhmm " (with the blank);
    // empty when it has neither as a date-time.
    static QString validText(const Udb::Obj& outline);

private:
    // Whether role of column is the count.
    static bool isCountRole(int column, int role);
    // Column 1's text, kept.
    const QString& valid() const;
    // Builds the kept sort keys when they are not built.
    void buildKeys() const;

    Udb::Obj d_obj;
    int d_count = 0;
    // Column 1's text, valid while d_validRead; the sort keys of columns 1 and 2, valid while
    // d_keysBuilt.
    mutable bool d_validRead = false;
    mutable bool d_keysBuilt = false;
    mutable QString d_valid;
    mutable QString d_validKey;
    mutable QString d_countKey;
};

} // namespace Oln

#endif // OLN_SEARCHVIEWITEM_H
