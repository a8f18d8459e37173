#ifndef TXT_TEXTVIEW_H
#define TXT_TEXTVIEW_H

// TextView is the window-less core of an in-place rich-text editor: it holds the rich-text
// document and its layout, one editing cursor (TextCursor, so links stay one unit), the layout
// width and the resulting height ("extent"), the blinking cursor, selection painting, clipboard
// copy, undo and redo, and hit tests for mouse input. It paints into a painter given by its
// host and reports every change of the painted area as invalidate(rect), in document
// coordinates. Key and mouse mapping live in TextCtrl.
//
// The document holds one item's paragraph and is always laid out completely: ensureLayouted()
// has nothing left to do and the extent is the height of the document layout.
//
// Ownership: the view owns a document it created itself (setDocument(nullptr)); a document given
// to setDocument() stays owned by the caller; when the caller destroys it, the view goes on with
// a fresh empty document. The style table is not owned. GUI thread only.

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTextCharFormat>
#include <Txt/TextCursor.h>

class QPainter;
class QPalette;
class QTextDocument;

namespace Txt {

class Styles;

class TextView : public QObject
{
    Q_OBJECT
public:
    // Cursor movements of moveCursor().
    enum Move {
        MoveLeft = 1,
        MoveRight = 2,
        MoveWordLeft = 3,
        MoveWordRight = 4,
        MoveUp = 5,
        MoveDown = 6, // keeping the anchor on the last line: to the end of the text
        MoveLineStart = 7,
        MoveLineEnd = 8,
        MoveDocStart = 9,
        MoveDocEnd = 10,
        MovePageUp = 11,   // up line by line until risen by the page height
        MovePageDown = 12, // down line by line until fallen by the page height
        MoveNextBlockEnd = 13,
        MovePrevBlockEnd = 14
    };

    // `styles` null means the shared style table. singleParagraph: Return inserts nothing;
    // noFormatting: the formatting commands refuse the view.
    explicit TextView(QObject* parent = nullptr, Styles* styles = nullptr, bool singleParagraph = false,
                      bool noFormatting = false);
    ~TextView() override;

    // Replaces the document (see the file comment for ownership); null makes a fresh empty one
    // whose default font is the standard paragraph's. The cursor goes to the start, undo is on
    // unless read-only, the document is unmodified, and it is laid out with the current width.
    void setDocument(QTextDocument* doc);
    QTextDocument* document() const { return d_doc; }
    Styles* styles() const { return d_styles; }

    // The view's cursor. Editing through it changes the document; moving it directly must be
    // followed by setTextCursor() so that the link rule and the signals apply.
    TextCursor& textCursor() { return d_cursor; }
    const TextCursor& textCursor() const { return d_cursor; }
    // Takes the cursor, applies the link rule, reports format and selection changes, repaints
    // everything and emits cursorPositionChanged().
    void setTextCursor(const QTextCursor& cursor);

    bool isReadOnly() const { return d_readOnly; }
    void setReadOnly(bool on);
    bool isSingleParagraph() const { return d_singleParagraph; }
    bool isNoFormatting() const { return d_noFormatting; }

    // Layout width; -1 until set. A new width lays the document out again and updates the extent.
    qreal width() const { return d_width; }
    void setWidth(qreal width, qreal ensureY = 0);
    // Laid-out height; -1 until known.
    qreal extent() const { return d_extent; }
    // The document is always laid out completely; kept for hosts that ask for a depth.
    void ensureLayouted(qreal y) { Q_UNUSED(y); }

    // Draws the document clipped to `clip` (all of it when empty), the cursor while the cursor-on
    // flag is set, and the selection in the palette's highlight colours.
    void paint(QPainter* painter, const QPalette& palette, const QRectF& clip = QRectF());

    // A 10 pixel wide rectangle over the line at `position`, one pixel taller than the line.
    QRectF rectForPosition(int position) const;
    QRectF cursorRect() const;
    // Covers the selection (the cursor rectangle without one); bounds repaints only.
    QRectF selectionRect() const;

    // Moves the cursor by one of Move, keeping the anchor when asked; pageHeight serves the page
    // moves. Applies the link rule. True when position or anchor changed.
    bool moveCursor(int op, bool keepAnchor = false, qreal pageHeight = 0);

    // Mouse input at points in document coordinates. A press inside the current selection keeps
    // the selection until mouseMove() (which extends it) or mouseRelease() (which places the
    // cursor at the press point, so a click inside a selection deselects it).
    void mousePress(const QPointF& point, bool extend);
    void mouseMove(const QPointF& point);
    void mouseRelease(const QPointF& point);
    // Selects the word under the point and remembers it for word-wise extension.
    void mouseDoubleClick(const QPointF& point);
    // The document position under the point (fuzzy), -1 when none.
    int hitTest(const QPointF& point) const;

    void selectAll();

    // The blinking cursor.
    bool isCursorVisible() const { return d_cursorOn; }
    void setCursorVisible(bool on);
    bool isBlinking() const { return d_blink.isActive(); }
    // Blinks with half the system's cursor flash time; a flash time of 0 means no blinking.
    void setBlinking(bool on);

    // Repaints the rectangle (document coordinates).
    void update(const QRectF& rect) { emitInvalidate(rect); }
    void updateAll();

signals:
    void documentChanged();
    void extentChanged();
    void invalidate(const QRectF& rect);
    void textChanged();
    void undoAvailable(bool on);
    void redoAvailable(bool on);
    void currentCharFormatChanged(const QTextCharFormat& format);
    void copyAvailable(bool on);
    void selectionChanged();
    void cursorPositionChanged();
    void updateMicroFocus();

public slots:
    void undo();
    void redo();
    // The selection, or the whole document without one, onto the clipboard as TextMimeData.
    void copy();
    void updateCurrentCharFormatAndSelection();
    void emitExtentChanged();
    void emitCursorPosChanged(const QTextCursor& cursor);
    void updateCursorAfterUndoRedo(int position, int removed, int added);
    void emitInvalidate(const QRectF& rect);

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    void undoRedo(bool undo);
    void afterMouse();
    void extendWordwise(int position, qreal x);
    void offerSelection();
    bool inPreedit() const;

    Styles* d_styles;               // not owned
    QTextDocument* d_doc = nullptr; // owned when d_ownsDoc
    bool d_ownsDoc = false;
    TextCursor d_cursor;
    TextCursor d_wordSelection; // the selection made by the last double click
    QTextCharFormat d_lastCharFormat;
    QBasicTimer d_blink;
    qreal d_width = -1;
    qreal d_extent = -1;
    int d_pressPos = -1; // a press inside the selection, waiting for its release
    bool d_cursorOn = false;
    bool d_readOnly = false;
    bool d_lastHasSelection = false;
    bool d_layouting = false;
    bool d_singleParagraph;
    bool d_noFormatting;
};

} // namespace Txt

#endif // TXT_TEXTVIEW_H
