#ifndef OLN_OUTLINEDELEG_H
#define OLN_OUTLINEDELEG_H

// OutlineDeleg draws and edits the rows of an OutlineTree. Each row is the item's rich text laid
// out word-wrapped at the column width, on a colour that tells its kind (item, title, alias) and
// gets darker with depth, with the item's ident in a box in front of the text.
//
// Editing happens in place without an editor widget: the delegate keeps one text view and text
// controller for the edited row, paints that row from them and forwards the row's mouse and key
// events to them. When the edit ends the text is written back through the model as a plain
// string, a BML stream or HTML, keeping the format the item had (a formatted text is never
// flattened). A title is shown in the title font, which is a display-only format: the stored text
// keeps its own formatting, links and images and never receives the title font.
//
// No typed text is lost: the edited item is remembered by OID as well as by index. When the
// edited row goes away (removed, moved or collapsed by another view, unloaded, the model reset or
// re-laid out), the text is written to the item by OID while it still exists and the edit closes.
// A write-back that fails keeps the edit open with its text, warns, and reports false and
// sigWriteFailed(); the caller may try again.
//
// Typed text also reaches the file while the edit goes on: once the text has not changed for
// autoSaveDelay() (2 s), and at the latest autoSaveLimit() (10 s) after the first change not yet
// stored, it is written back and committed without ending the edit; the cursor, the selection
// and the undo history stay. A crash then loses only the last moments of typing. Nothing is
// written when the text equals what was stored last, and nothing while another unit of work of
// the transaction is under way (a command waiting in a dialog): that write is tried again later.
//
// Rows other than the edited one are laid out once and kept: the delegate holds the filled and
// laid-out document of each row it measured or painted recently (a bounded set, least recently
// used first out), and sizeHint() and paint() of a row use the same layout. An entry is used only
// while everything it was laid out from is unchanged (the item's text, title flag and ident, the
// text width, the fonts and styles); it is dropped when the model reports the row changed,
// removed or reset, when the fonts, styles or display options change and when an edit of the row
// ends. A text whose links were drawn by the renderer (their captions name other items) is laid
// out again after any change in the repository.
//
// GUI thread only. The view, the styles and the link renderer are not owned and must outlive the
// delegate; the delegate is a child of the view.

#include <QAbstractItemDelegate>
#include <QElapsedTimer>
#include <QFont>
#include <QPersistentModelIndex>
#include <QPointer>
#include <memory>

class QTextDocument;
class QTimer;

namespace Txt {
class LinkRendererInterface;
class Styles;
class TextCtrl;
class TextView;
} // namespace Txt

namespace Udb {
class Database;
class Transaction;
class UpdateInfo;
} // namespace Udb

namespace Oln {

class OutlineTree;
class OutlineUdbMdl;

class OutlineDeleg : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    // Storage formats of the edited text.
    enum Format { PlainFormat = 0, BmlFormat = 1, HtmlFormat = 2 };
    // Default times of the write-back during an edit, in milliseconds.
    enum { DefaultAutoSaveDelay = 2000, DefaultAutoSaveLimit = 10000 };

    // Installs itself as event filter of the view and its viewport and creates the text view and
    // controller (with `styles`, null meaning the shared table, and `renderer`, may be null).
    OutlineDeleg(OutlineTree* view, Txt::Styles* styles, Txt::LinkRendererInterface* renderer);
    // Ends a running edit (the text is written back).
    ~OutlineDeleg() override;

    // The controller of the in-place text view and that view (never null).
    Txt::TextCtrl* getEditCtrl() const { return d_ctrl; }
    Txt::TextView* getEditor() const { return d_text; }
    Txt::Styles* getStyles() const { return d_styles; }
    Txt::LinkRendererInterface* getRenderer() const { return d_renderer; }

    // Nothing may be edited: the flag is set or the shown outline is locked.
    bool isReadOnly() const;
    void setReadOnly(bool on);

    // An item is open for editing (its row may have gone; then its OID still names it).
    bool isEditing() const { return d_editOid != 0 || d_edit.isValid(); }
    // The edited row (invalid when none or gone) and the edited item's OID (0 when none).
    QModelIndex getEditIndex() const { return d_edit; }
    quint64 getEditOid() const { return d_editOid; }
    // The edited item is a title; the edited text's storage format (Format).
    bool isTitle() const { return d_isTitle; }
    int getFormat() const { return d_format; }
    // The text of the edited item may be changed (not read-only, no alias).
    bool isEditable() const;

    // Opens index for editing (closing any running edit first); an invalid index just closes.
    void startEdit(const QModelIndex& index);
    // Refills the editor from the model (after lock or title changes), the caret staying at its
    // position in the text; the undo history starts anew.
    void readItem();
    // Puts the edit's caret at position (clamped to the text); nothing when not editing.
    void setCaret(int position);
    // Stores the edited text now when it was modified. True when nothing had to be stored or it
    // was stored; false when storing failed: the text stays in the editor, still modified, and
    // lastError() tells why.
    bool writeBack();
    // writeBack() of the edited item.
    void commitEdit();
    // Writes the text back, then closes the edit. When writing fails the edit stays open.
    void closeEdit();
    // The message of the last failed write-back; empty after a success.
    QString lastError() const { return d_error; }

    // The write-back during an edit happens once the text has not changed for `msec`; 0 or less
    // switches it off (the edit then stores only when it ends or is committed).
    void setAutoSaveDelay(int msec);
    int autoSaveDelay() const { return d_autoSaveDelay; }
    // ... and at the latest `msec` after the first change not yet stored, also while typing goes
    // on without a pause; 0 or less: no limit.
    void setAutoSaveLimit(int msec);
    int autoSaveLimit() const { return d_autoSaveLimit; }
    // A write-back during the edit is scheduled: the text changed since it was last stored.
    bool isAutoSavePending() const;

    // Pastes HTML into the edited text: a title receives the plain text only, any other item the
    // formatted fragment, and is stored as HTML from then on.
    void insertHtml(const QString& html);

    void setBiggerTitle(bool on);
    bool isBiggerTitle() const { return d_biggerTitle; }
    void setShowIcons(bool on);
    bool showIcons() const { return d_showIcons; }
    void setShowIds(bool on);
    bool showIds() const { return d_showIds; }
    QFont getTitleFont() const { return d_titleFont; }

    // Fills doc with the text of index for display and editing; returns the storage format. A
    // title gets its text in full and the title font as a display-only format.
    int fillDocument(const QModelIndex& index, QTextDocument* doc) const;

    // The laid-out document a row other than the edited one is measured and painted from, at
    // the row's width (the text is as wide as the row less the icon space, plus one pixel). Owned
    // by the delegate; valid until the next call or until the row's entry is dropped.
    const QTextDocument* rowDocument(const QModelIndex& index, int rowWidth) const;
    // The number of rows whose layout is kept, and how many layouts were made so far (filled
    // documents; a width change that only re-lays out a kept document does not count).
    int cachedRows() const;
    quint64 layoutsMade() const;
    // Forgets every kept row layout.
    void clearRowCache();

    // The row colour of an item kind at a depth (level 1: top level); never darker than black.
    static QColor rowColor(bool alias, bool title, int level);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Starts the edit; there is no editor widget, so the result is always null.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Closes the edit (writing the text back).
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A write-back failed with message; the text is kept in the editor.
    void sigWriteFailed(const QString& message);

public slots:
    void extentChanged();
    void invalidate(const QRectF& rect);
    void relayout();
    void onFontStyleChanged();

private slots:
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved();
    void onAboutToBeReset();
    void onLayoutChanged();
    void onModelDestroyed();
    void onTextChanged();
    void onAutoSave();
    void onModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void onModelReset();
    void onDbUpdate(const Udb::UpdateInfo& info);

private:
    // Follows the removals and resets of model.
    void attachModel(const QAbstractItemModel* model);
    // The value the edited document is stored as; switches d_format from plain to BML when the
    // document needs formatting.
    QVariant storedValue();
    // Stores value for the edited item: through the edit role while its row is there, else by
    // OID. True when stored, and for an item erased meanwhile (nothing can hold the text then).
    // Throws what the model throws.
    bool store(const QVariant& value);
    // The edited row has gone: stores the text by OID while the item exists, then closes; a
    // failing store of an existing item keeps the edit open (by OID) for a retry.
    void rowGone();
    // Scrolls the tree so that the text cursor's line is visible.
    void ensureCursorVisible();
    // Forgets the edit without writing back.
    void resetEdit();
    // Starts the write-back timer for the text's current state, or stops it when nothing waits.
    void scheduleAutoSave();
    // Places the text view over the edited row and gives it the row's width.
    void placeEditor();
    int iconWidth(const QModelIndex& index) const;
    // Fills doc with renderer for links (which may differ from d_renderer).
    int fillDocument(const QModelIndex& index, QTextDocument* doc, Txt::LinkRendererInterface* renderer) const;
    // Follows the commits of the repository the model shows (for kept layouts with links).
    void watchDatabase();
    // Drops the kept layouts of rows first..last under parent and of their loaded descendants.
    void dropRows(const QModelIndex& parent, int first, int last);
    void dropRow(const QModelIndex& index);
    QRect rowRect(const QModelIndex& index) const;

    OutlineTree* d_view;                    // not owned (our parent)
    Txt::Styles* d_styles;                  // not owned
    Txt::LinkRendererInterface* d_renderer; // not owned, may be null
    Txt::TextView* d_text;                  // owned (child)
    Txt::TextCtrl* d_ctrl;                  // owned (child)
    QPointer<QAbstractItemModel> d_model;   // not owned; the model whose rows are followed
    QPointer<Udb::Transaction> d_txn;       // not owned; the edited item's transaction
    QPersistentModelIndex d_edit;
    QFont d_titleFont;
    QString d_error;
    QTextDocument* d_doc = nullptr; // owned; the edited item's document, shown by d_text
    QTimer* d_autoSave;             // owned (child); the write-back during the edit
    QElapsedTimer d_unsavedSince;   // started by the first change not yet stored
    QByteArray d_stored;            // the edited text as read or stored last, as a comparable key
    int d_autoSaveDelay = DefaultAutoSaveDelay;
    int d_autoSaveLimit = DefaultAutoSaveLimit;
    struct RowCache;
    std::unique_ptr<RowCache> d_rows; // owned; the kept layouts of the other rows
    QPointer<Udb::Database> d_db;     // not owned; the repository whose commits are followed
    quint64 d_editOid = 0;
    int d_format = PlainFormat;
    bool d_readOnly = false;
    bool d_biggerTitle = true;
    bool d_showIcons = false;
    bool d_showIds = true;
    bool d_isTitle = false;
    bool d_editable = false; // the edited text may be changed and is stored
    bool d_writing = false;  // a write-back runs
    bool d_rowGoing = false; // the edited row is being removed
    bool d_inExtent = false; // inside extentChanged()
};

} // namespace Oln

#endif // OLN_OUTLINEDELEG_H
