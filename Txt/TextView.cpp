/*
 * Displays a text document and lets keys and mouse move a cursor through it, reporting what
 * changed as signals instead of drawing by itself. Key and mouse moves follow one pattern:
 * invalidate the old selection rectangle, move d_cursor, widen it to whole links, then invalidate
 * the new rectangle and send the signals. The last reported character format, selection state and
 * height are kept, so that unchanged values are not reported again. setDocument() ties the view to
 * a document and its layout and resets the cursor state that belongs to the old one.
 */
#include "TextView.h"
#include "Styles.h"
#include "TextFormats.h"
#include "TextMimeData.h"
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimerEvent>

namespace Txt {

TextView::TextView(QObject* parent, Styles* styles, bool singleParagraph, bool noFormatting)
    : QObject(parent)
    , d_styles(styles ? styles : Styles::inst())
    , d_singleParagraph(singleParagraph)
    , d_noFormatting(noFormatting)
{
    // Gives the view a document of its own at once, since painting and hit testing use d_doc
    // without a null test.
    setDocument(nullptr);
}

TextView::~TextView() = default;

// Null gives the view a fresh empty document, which it owns and deletes at the next switch. A
// document passed in is only borrowed: it is disconnected but not deleted.
void TextView::setDocument(QTextDocument* doc)
{
    if (d_doc) {
        // A borrowed document may live on elsewhere; without this it would keep driving the view.
        disconnect(d_doc, nullptr, this, nullptr);
        disconnect(d_doc->documentLayout(), nullptr, this, nullptr);
        if (d_ownsDoc) delete d_doc;
        d_doc = nullptr;
    }
    // Must be noted before doc is replaced below, or the view's own document would pass for a
    // borrowed one.
    d_ownsDoc = doc == nullptr;
    if (doc == nullptr) {
        doc = new QTextDocument(this);
        doc->setDefaultFont(d_styles->getCharFormat(Paragraph).font());
        doc->clear();
        QTextCursor(doc).setBlockFormat(QTextBlockFormat());
        doc->clearUndoRedoStacks(); // the set-up is not the user's to undo
    }
    d_doc = doc;
    if (!d_ownsDoc) {
        // A document destroyed under the view is replaced by a fresh one of the view's own.
        connect(doc, &QObject::destroyed, this, [this] {
            // The text document part is already gone when this signal arrives. Clearing the
            // pointer first keeps setDocument() from asking the dead object for its layout.
            d_doc = nullptr;
            setDocument(nullptr);
        });
    }

    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    connect(layout, &QAbstractTextDocumentLayout::update, this, &TextView::emitInvalidate);
    connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, &TextView::emitExtentChanged);
    // Connected before textChanged, as slots run in the order of connection: receivers of that
    // signal then find the format and selection state already updated.
    connect(doc, &QTextDocument::contentsChanged, this, &TextView::updateCurrentCharFormatAndSelection);
    connect(doc, &QTextDocument::contentsChanged, this, &TextView::textChanged);
    connect(doc, &QTextDocument::cursorPositionChanged, this, &TextView::emitCursorPosChanged);
    connect(doc, &QTextDocument::undoAvailable, this, &TextView::undoAvailable);
    connect(doc, &QTextDocument::redoAvailable, this, &TextView::redoAvailable);

    d_cursor = TextCursor(doc, d_styles);
    // The word selection and the pending press refer to positions in the old document.
    d_wordSelection = TextCursor();
    d_pressPos = -1;
    d_lastHasSelection = false;
    d_lastCharFormat = d_cursor.charFormat();
    doc->setUndoRedoEnabled(!d_readOnly);
    doc->setModified(false);
    emit textChanged();
    emit cursorPositionChanged();
    emit documentChanged();

    // Silences emitExtentChanged() while the layout runs, so the call behind it reports the final
    // height once.
    d_layouting = true;
    doc->setTextWidth(d_width);
    d_layouting = false;
    emitExtentChanged();
}

void TextView::setReadOnly(bool on)
{
    d_readOnly = on;
    // Turning undo off also empties the undo stack, so edits made before a read-only phase cannot
    // be undone after it.
    d_doc->setUndoRedoEnabled(!on);
}

void TextView::setWidth(qreal width, qreal ensureY)
{
    ensureLayouted(ensureY);
    // An unchanged width needs no new layout, which would cover the whole document; ensureY has
    // been served by then.
    if (width == d_width) return;
    d_width = width;
    // No page height: the one paragraph is laid out as one unpaginated column.
    d_layouting = true;
    d_doc->setTextWidth(width);
    d_layouting = false;
    emitExtentChanged();
}

void TextView::emitExtentChanged()
{
    if (d_layouting) return;
    const qreal h = d_doc->documentLayout()->documentSize().height();
    if (h != d_extent) {
        // Stored before the signal, so a receiver that leads back here finds the height unchanged
        // and no loop starts.
        d_extent = h;
        emit extentChanged();
    }
}

void TextView::paint(QPainter* painter, const QPalette& palette, const QRectF& clip)
{
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette;
    ctx.clip = clip;
    // With -1 the layout draws no cursor. d_cursorOn is what the blink timer toggles.
    ctx.cursorPosition = d_cursorOn && !d_cursor.isNull() ? d_cursor.position() : -1;
    if (d_cursor.hasSelection()) {
        const QPalette::ColorGroup cg = palette.currentColorGroup();
        QAbstractTextDocumentLayout::Selection sel;
        sel.cursor = d_cursor;
        sel.format.setBackground(palette.brush(cg, QPalette::Highlight));
        sel.format.setForeground(palette.brush(cg, QPalette::HighlightedText));
        ctx.selections.append(sel);
    }
    painter->save();
    painter->setPen(palette.color(QPalette::Text));
    // An invalid clip means no limit. A valid one is intersected with the painter's own clip, so
    // it can only narrow it.
    if (clip.isValid()) painter->setClipRect(clip, Qt::IntersectClip);
    d_doc->documentLayout()->draw(painter, ctx);
    painter->restore();
}

// The cursor rectangle for a document position, 10 wide and centred on the character edge: an edge
// at x 40 in a block at x 0 gives 35 to 45. Lines count from their block, so the block's position
// is subtracted going in and its origin added coming out. Without a valid line the result is a 10
// by 10 box at the block's top left, without a block a null rectangle.
QRectF TextView::rectForPosition(int position) const
{
    const QTextBlock block = d_doc->findBlock(position);
    if (!block.isValid()) return QRectF();
    const QRectF br = d_doc->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    const int rel = position - block.position();
    const QTextLine line = layout ? layout->lineForTextPosition(rel) : QTextLine();
    if (!line.isValid()) return QRectF(br.x() - 5, br.y(), 10, 10);
    return QRectF(line.cursorToX(rel) + br.x() - 5, line.y() + br.y(), 10, line.ascent() + line.descent() + 1);
}

QRectF TextView::cursorRect() const
{
    return d_cursor.isNull() ? QRectF() : rectForPosition(d_cursor.position());
}

QRectF TextView::selectionRect() const
{
    // Falling back to the cursor lets callers invalidate this one rectangle whether or not text is
    // selected.
    if (d_cursor.isNull() || !d_cursor.hasSelection()) return cursorRect();
    const int s = d_cursor.selectionStart(), e = d_cursor.selectionEnd();
    const QRectF rs = rectForPosition(s);
    const QRectF re = rectForPosition(e);
    QRectF r = rs.united(re);
    // Lines between the ends and the rest of the end lines: widen to the whole layout width,
    // with the margin of a cursor rectangle on either side.
    r.setLeft(qMin(r.left(), -5.0));
    r.setRight(qMax(r.right(), d_doc->documentLayout()->documentSize().width() + 5));
    return r;
}

void TextView::updateAll()
{
    const QSizeF size = d_doc->documentLayout()->documentSize();
    // Takes the larger value each way: a document 200 wide in a view 600 wide still repaints all
    // 600.
    emitInvalidate(QRectF(0, 0, qMax(d_width, size.width()), qMax(d_extent, size.height())));
}

void TextView::emitInvalidate(const QRectF& rect)
{
    if (!rect.isEmpty()) emit invalidate(rect);
}

// Performs one move and returns whether position or anchor changed. An unknown op returns false
// and moves nothing. At the edge of the document the cursor may stay where it is, and then no
// cursor or selection signal is sent.
bool TextView::moveCursor(int op, bool keepAnchor, qreal pageHeight)
{
    if (d_cursor.isNull()) return false;
    const int oldPos = d_cursor.position(), oldAnchor = d_cursor.anchor();
    // Must be sent while the cursor still stands at the old place; the new place follows after the
    // move.
    emitInvalidate(selectionRect());
    const QTextCursor::MoveMode mode = keepAnchor ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    switch (op) {
    case MoveLeft:
        d_cursor.movePosition(QTextCursor::Left, mode);
        break;
    case MoveRight:
        d_cursor.movePosition(QTextCursor::Right, mode);
        break;
    case MoveWordLeft:
        d_cursor.movePosition(QTextCursor::WordLeft, mode);
        break;
    case MoveWordRight:
        d_cursor.movePosition(QTextCursor::WordRight, mode);
        break;
    case MoveUp:
        d_cursor.movePosition(QTextCursor::Up, mode);
        break;
    case MoveDown: {
        const QTextBlock b = d_cursor.block();
        const QTextLayout* layout = b.layout();
        const QTextLine line = layout ? layout->lineForTextPosition(d_cursor.position() - b.position()) : QTextLine();
        // On the last line of the text there is no line below, so an extending move goes to the
        // end of the text and takes in the rest of the line. The invalid line is tested first
        // because layout may be null in that case.
        const bool lastLine =
            b == d_doc->lastBlock() && (!line.isValid() || line.lineNumber() == layout->lineCount() - 1);
        if (keepAnchor && lastLine)
            d_cursor.movePosition(QTextCursor::End, mode);
        else
            d_cursor.movePosition(QTextCursor::Down, mode);
        break;
    }
    case MoveLineStart:
        d_cursor.movePosition(QTextCursor::StartOfLine, mode);
        break;
    case MoveLineEnd:
        d_cursor.movePosition(QTextCursor::EndOfLine, mode);
        break;
    case MoveDocStart:
        d_cursor.movePosition(QTextCursor::Start, mode);
        break;
    case MoveDocEnd:
        d_cursor.movePosition(QTextCursor::End, mode);
        break;
    case MovePageUp:
    case MovePageDown: {
        const QTextCursor::MoveOperation step = op == MovePageUp ? QTextCursor::Up : QTextCursor::Down;
        const qreal y0 = rectForPosition(d_cursor.position()).top();
        while (qAbs(rectForPosition(d_cursor.position()).top() - y0) < pageHeight)
            if (!d_cursor.movePosition(step, mode)) break;
        break;
    }
    // For this op and the next, the jump to the block's end depends on the first step, so nothing
    // moves when there is no neighbouring block.
    case MoveNextBlockEnd:
        if (d_cursor.movePosition(QTextCursor::NextBlock, mode)) d_cursor.movePosition(QTextCursor::EndOfBlock, mode);
        break;
    case MovePrevBlockEnd:
        if (d_cursor.movePosition(QTextCursor::PreviousBlock, mode))
            d_cursor.movePosition(QTextCursor::EndOfBlock, mode);
        break;
    default:
        return false;
    }
    // Taken before adjustForLinks(), which can turn a plain cursor into the selection of a link.
    const bool plain = !d_cursor.hasSelection();
    d_cursor.adjustForLinks();
    if (!keepAnchor && plain && d_cursor.hasSelection()) {
        // A move that lands inside a link passes the whole link in the direction of the move,
        // so that word-wise and vertical moves never stick at a link.
        const int left = d_cursor.selectionStart(), right = d_cursor.selectionEnd();
        const bool forward = op == MoveRight || op == MoveWordRight || op == MoveDown || op == MoveLineEnd ||
                             op == MoveDocEnd || op == MovePageDown || op == MoveNextBlockEnd;
        // The first call sets the anchor, the second the moving end. For a link from 10 to 15,
        // MoveRight leaves the anchor at 10 and the cursor at 15, MoveLeft the reverse, so the
        // next move starts beyond the link.
        d_cursor.setPosition(forward ? left : right);
        d_cursor.setPosition(forward ? right : left, QTextCursor::KeepAnchor);
    }
    const bool moved = d_cursor.position() != oldPos || d_cursor.anchor() != oldAnchor;
    if (moved) {
        emit cursorPositionChanged();
        emit updateMicroFocus();
        emitInvalidate(selectionRect());
        const bool hadSelection = d_lastHasSelection;
        updateCurrentCharFormatAndSelection();
        // The update above sends selectionChanged only when a selection appears or vanishes. This
        // covers the other moves without sending it twice.
        if (hadSelection == d_lastHasSelection) emit selectionChanged();
    }
    return moved;
}

int TextView::hitTest(const QPointF& point) const
{
    // A fuzzy hit takes the nearest position, so a point beyond a line's end still finds one.
    return d_doc->documentLayout()->hitTest(point, Qt::FuzzyHit);
}

// Text being composed by an input method is in the layout but not in the document. Drags and
// double clicks are ignored until it is gone.
bool TextView::inPreedit() const
{
    const QTextLayout* layout = d_cursor.isNull() ? nullptr : d_cursor.block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

void TextView::afterMouse()
{
    emit cursorPositionChanged();
    if (d_readOnly)
        emit selectionChanged();
    else
        updateCurrentCharFormatAndSelection();
    // Second half of a pair: each caller invalidates the old rectangle before it moves the cursor.
    emitInvalidate(selectionRect());
}

void TextView::mousePress(const QPointF& point, bool extend)
{
    const int pos = hitTest(point);
    if (pos < 0) return;
    emitInvalidate(selectionRect());
    d_pressPos = -1;
    if (extend) {
        // After a double click there is a selected word to start from, and extending goes by whole
        // words; otherwise it goes by characters.
        if (d_wordSelection.hasSelection()) {
            extendWordwise(pos, point.x());
        } else {
            d_cursor.setPosition(pos, QTextCursor::KeepAnchor);
            d_cursor.adjustForLinks();
        }
    } else if (d_cursor.hasSelection() && pos >= d_cursor.selectionStart() && pos <= d_cursor.selectionEnd()) {
        // Kept for a drag; the release without a move places the cursor here.
        d_pressPos = pos;
    } else {
        d_cursor.setPosition(pos);
        d_cursor.adjustForLinks();
        // Kept without a selection on purpose: that is what makes a following drag extend by
        // characters.
        d_wordSelection = TextCursor(d_cursor, d_styles);
        d_wordSelection.clearSelection();
    }
    afterMouse();
}

void TextView::mouseMove(const QPointF& point)
{
    if (inPreedit()) return;
    const int pos = hitTest(point);
    if (pos < 0) return;
    // A move cancels the placement left pending by mousePress(), so the release does nothing.
    d_pressPos = -1;
    emitInvalidate(selectionRect());
    if (d_wordSelection.hasSelection()) {
        extendWordwise(pos, point.x());
    } else {
        d_cursor.setPosition(pos, QTextCursor::KeepAnchor);
        d_cursor.adjustForLinks();
    }
    afterMouse();
}

void TextView::mouseRelease(const QPointF& point)
{
    Q_UNUSED(point);
    // Only a press inside a selection leaves work for the release; otherwise the press has already
    // placed the cursor.
    if (d_pressPos < 0) return;
    emitInvalidate(selectionRect());
    d_cursor.setPosition(d_pressPos);
    d_pressPos = -1;
    d_cursor.adjustForLinks();
    d_wordSelection = TextCursor(d_cursor, d_styles);
    d_wordSelection.clearSelection();
    afterMouse();
}

void TextView::mouseDoubleClick(const QPointF& point)
{
    if (inPreedit()) return;
    const int pos = hitTest(point);
    if (pos < 0) return;
    emitInvalidate(selectionRect());
    d_pressPos = -1;
    d_cursor.setPosition(pos);
    const QTextBlock b = d_cursor.block();
    const QTextLine line = b.layout() ? b.layout()->lineForTextPosition(pos - b.position()) : QTextLine();
    if (line.isValid()) {
        d_cursor.select(QTextCursor::WordUnderCursor);
        d_cursor.adjustForLinks();
        offerSelection();
        // Remembers the word, widened to whole links, as the base from which a following drag
        // extends.
        d_wordSelection = TextCursor(d_cursor, d_styles);
    }
    afterMouse();
}

// Extends from the double-clicked word to the word at `position`. With the first word at 10 to 15,
// dragging to one at 20 to 24 puts the anchor at 10 and the cursor at 20 or 24; dragging to one at
// 2 to 6 puts the anchor at 15 and the cursor at 2 or 6. The first word thus stays selected in
// both directions.
void TextView::extendWordwise(int position, qreal x)
{
    if (position >= d_wordSelection.selectionStart() && position <= d_wordSelection.selectionEnd()) return;
    QTextCursor word(d_doc);
    word.setPosition(position);
    word.select(QTextCursor::WordUnderCursor);
    if (!word.hasSelection()) return;
    const int wordStart = word.selectionStart(), wordEnd = word.selectionEnd();
    // rectForPosition() is centred on the position's x.
    const qreal startX = rectForPosition(wordStart).center().x();
    const qreal endX = rectForPosition(wordEnd).center().x();
    if (x < qMin(startX, endX) || x > qMax(startX, endX)) return;
    // The word selection's far end stays the anchor.
    if (position < d_wordSelection.selectionStart())
        d_cursor.setPosition(d_wordSelection.selectionEnd());
    else
        d_cursor.setPosition(d_wordSelection.selectionStart());
    // Picks the nearer edge: for a word from x 100 to 140, x 110 compares 10 with 30 and takes the
    // start, x 130 takes the end.
    d_cursor.setPosition(x - startX < endX - x ? wordStart : wordEnd, QTextCursor::KeepAnchor);
    d_cursor.adjustForLinks();
}

void TextView::selectAll()
{
    d_cursor.movePosition(QTextCursor::Start);
    d_cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    emit selectionChanged();
    updateCurrentCharFormatAndSelection();
    updateAll();
    offerSelection();
}

// Serves the separate selection clipboard known from X11, from which a middle click pastes.
// Platforms without one are left alone.
void TextView::offerSelection()
{
    QClipboard* cb = QGuiApplication::clipboard();
    if (!d_cursor.hasSelection() || !cb->supportsSelection()) return;
    cb->setMimeData(new TextMimeData(d_cursor.selection()), QClipboard::Selection);
}

void TextView::copy()
{
    // Without a selection the whole document is copied.
    const QTextDocumentFragment frag = d_cursor.hasSelection() ? d_cursor.selection() : QTextDocumentFragment(d_doc);
    QGuiApplication::clipboard()->setMimeData(new TextMimeData(frag));
}

void TextView::undo()
{
    undoRedo(true);
}

void TextView::redo()
{
    undoRedo(false);
}

void TextView::undoRedo(bool undo)
{
    // contentsChange tells where the step altered the text. The connection lasts for this one
    // step, so ordinary edits do not move the cursor this way.
    const QMetaObject::Connection c =
        connect(d_doc, &QTextDocument::contentsChange, this, &TextView::updateCursorAfterUndoRedo);
    if (undo)
        d_doc->undo();
    else
        d_doc->redo();
    disconnect(c);
    emit cursorPositionChanged();
    updateCurrentCharFormatAndSelection();
    updateAll();
}

void TextView::updateCursorAfterUndoRedo(int position, int removed, int added)
{
    Q_UNUSED(removed);
    if (d_cursor.isNull()) return;
    // Puts the cursor behind the restored text: undoing the deletion of 5 characters at 10 reports
    // 10 and 5 and gives 15. A step that only removes text leaves it at the spot. The character
    // count includes the final paragraph separator, so the last valid position is one less.
    d_cursor.setPosition(qBound(0, position + added, d_doc->characterCount() - 1));
    d_cursor.adjustForLinks();
}

void TextView::setCursorVisible(bool on)
{
    d_cursorOn = on;
    emitInvalidate(cursorRect());
}

void TextView::setBlinking(bool on)
{
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers one full cycle, so 1000 ms toggles the cursor every 500. At zero or
    // below the cursor does not blink.
    if (on && flash > 0)
        d_blink.start(flash / 2, this);
    else
        d_blink.stop();
    emitInvalidate(cursorRect());
}

void TextView::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != d_blink.timerId()) {
        QObject::timerEvent(e);
        return;
    }
    // While text is selected this can only switch the cursor off, not on.
    d_cursorOn = !d_cursorOn && !d_cursor.hasSelection();
    emitInvalidate(cursorRect());
}

void TextView::setTextCursor(const QTextCursor& cursor)
{
    d_cursor = TextCursor(cursor, d_styles);
    d_cursor.adjustForLinks();
    updateCurrentCharFormatAndSelection();
    // Covers the old and the new selection together, so no rectangle has to be taken before the
    // change.
    updateAll();
    emit cursorPositionChanged();
}

void TextView::emitCursorPosChanged(const QTextCursor& cursor)
{
    // The document reports each cursor that an edit has moved; only the view's own matters here.
    if (cursor == d_cursor) {
        emit cursorPositionChanged();
        emit updateMicroFocus();
    }
}

// Reports only differences from the last reported state, so it may be called after any edit or
// move. Each new value is stored before its signals go out, so a receiver that calls back does not
// trigger them again.
void TextView::updateCurrentCharFormatAndSelection()
{
    if (d_cursor.isNull()) return;
    const QTextCharFormat f = d_cursor.charFormat();
    if (f != d_lastCharFormat) {
        d_lastCharFormat = f;
        emit currentCharFormatChanged(f);
        emit updateMicroFocus();
    }
    const bool has = d_cursor.hasSelection();
    if (has != d_lastHasSelection) {
        d_lastHasSelection = has;
        emit copyAvailable(has);
        emit selectionChanged();
        emit updateMicroFocus();
    }
}

} // namespace Txt
