#ifndef OLN_OUTLINETREE_H
#define OLN_OUTLINETREE_H

// OutlineTree is the one-column tree view of an outline. Its rows are drawn and edited in place by
// an OutlineDeleg; the tree adds the outline behaviour around it: Return asks for the next item
// (returnPressed, answered by the controller), a press left of the text makes the row current and
// reports identClicked, a press on the expand indicator toggles expansion, expansion is stored in
// the model (ExpandedRole) and restored level by level, the paragraph number is drawn in the
// branch strip, drags start only from a Shift press left of the text, and the selection is always
// a set of siblings (OutlineTreeSelectionModel).
//
// Every way the tree stops showing the edited row (another current row, a new model, the tree's
// destruction) ends the edit through the delegate first, so typed text is written back.
//
// GUI thread only. The model is not owned (as for every item view); the selection model the tree
// installs is owned by the tree.

#include <QPoint>
#include <QTreeView>

namespace Oln {

class OutlineDeleg;

class OutlineTree : public QTreeView
{
    Q_OBJECT
public:
    // The width of the number strip at the right of the branch area, by default.
    enum { DefaultStripWidth = 11 };

    explicit OutlineTree(QWidget* parent = nullptr);
    // Ends a running edit (the text is written back) before the tree goes.
    ~OutlineTree() override;

    // Ends a running edit, shows the model and installs an OutlineTreeSelectionModel for it; rows
    // whose ExpandedRole is true are expanded, level by level as they load.
    void setModel(QAbstractItemModel* model) override;
    // Makes index current (clearing the selection to it), scrolls to it and opens it for editing;
    // the invalid index closes the edit.
    void editIndex(const QModelIndex& index);
    // Ends the in-place edit (the text is written back first) and leaves the editing state.
    void closeEdit();
    // The delegate has an item open for editing.
    bool isEditing() const;

    void setShowNumbers(bool on);
    bool showNumbers() const { return d_showNumbers; }
    // Whether a Shift press left of the text followed by a move starts a drag.
    void setDragAllowed(bool on) { d_dragAllowed = on; }
    bool isDragAllowed() const { return d_dragAllowed; }
    // The vertical scroll bar's single step, re-applied after every geometry update.
    void setStepSize(int step);
    int stepSize() const { return d_step; }
    // The width of the number strip (default 11).
    void setBranchStripWidth(int width);
    int branchStripWidth() const { return d_stripWidth; }
    // The item delegate when it is an OutlineDeleg, else null.
    OutlineDeleg* outlineDelegate() const;

    // Expands the rows first..last (clamped) under parent whose ExpandedRole is true, without
    // writing the expansion back.
    void expandRows(const QModelIndex& parent, int first, int last);

    // Lays the rows out again under one read snapshot of the repository.
    void doItemsLayout() override;

signals:
    void returnPressed();
    void identClicked();
    void identDoubleClicked();

public slots:
    // Store the expansion in the model (unless the tree itself is expanding); expanding then
    // restores the expansion of the children.
    void onExpanded(const QModelIndex& index);
    void onCollapsed(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void updateGeometries() override;
    // Layout, painting and the view's timers (fetching rows, delayed layout) read many values of
    // the shown rows; each pass holds one read snapshot of the repository instead of one per read.
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    // The part of the row's rectangle right of its indentation (the text area), in viewport
    // coordinates; empty for the invalid index.
    QRect textRect(const QModelIndex& index) const;
    // The expand indicator's square inside the number strip of the row at rect.
    QRect indicatorRect(const QRect& branchRect) const;
    void startItemDrag();
    // Hands e to the delegate for the edited row; true when it took it.
    bool toEditor(QEvent* e);

    QPoint d_pressPos;
    int d_stripWidth = DefaultStripWidth;
    int d_step = 1;
    bool d_block = false; // the tree itself expands rows: no write-back of the expansion
    bool d_showNumbers = true;
    bool d_dragAllowed = true;
    bool d_mayDrag = false;              // the current gesture was an armed (Shift) press
    bool d_toEditor = false;             // the current gesture's press went to the editor
    mutable bool d_rowAlternate = false; // the row being drawn has the alternate colour
};

} // namespace Oln

#endif // OLN_OUTLINETREE_H
