/*
 * Translates key, mouse and input-method events into operations on a text view and its cursor, and
 * passes the view's signals on in the coordinates of the surrounding widget. The origin links the
 * two systems: painting and invalidation add it, mouse positions subtract it. Handlers return true
 * when they consumed the event. Cursor moves update the scroll offset, which the mouse handlers
 * then use to have enough of the document laid out before they pass on a position.
 */
#include "TextCtrl.h"
#include "TextView.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>

namespace Txt {

namespace {

// The modifiers that decide a key's meaning; the keypad flag only tells where the key is.
Qt::KeyboardModifiers meaningful(Qt::KeyboardModifiers mods)
{
    // mousePress() compares the result for equality, so a leftover flag would make a plain Shift
    // or Ctrl click fail the test.
    return mods & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

// A cursor on the link the view's cursor stands on: the selection's first character when
// there is a selection (the link rule selects whole links), else the character before it.
TextCursor linkProbe(const TextView* view)
{
    TextCursor c(view->textCursor(), view->styles());
    // For a selection from 5 to 9 the probe stands at 6 and so reads the character at 5.
    const int pos = c.hasSelection() ? c.selectionStart() + 1 : c.position();
    c.setPosition(pos);
    return c;
}

bool onLink(const TextView* view)
{
    const TextCursor c = linkProbe(view);
    return c.isUrl() || c.isLink();
}

} // namespace

TextCtrl::TextCtrl(QObject* parent, TextView* view) : QObject(parent), d_view(view)
{
    Q_ASSERT_X(view != nullptr, "TextCtrl", "view != 0");
    connect(view, &TextView::cursorPositionChanged, this, &TextCtrl::handleCursorChanged);
    connect(view, &TextView::invalidate, this, &TextCtrl::handleInvalidate);
    connect(view, &TextView::extentChanged, this, &TextCtrl::handleExtentChanged);
}

void TextCtrl::setOrigin(int x, int y)
{
    d_viewport.moveTopLeft(QPoint(x, y));
}

int TextCtrl::visibleHeight() const
{
    // Without a viewport height the whole extent of the document counts as visible.
    if (d_viewport.height() > 0) return d_viewport.height();
    return qMax(0, int(d_view->extent()));
}

void TextCtrl::paint(QPainter* painter, const QPalette& palette)
{
    const QPoint o = origin();
    painter->translate(o);
    d_view->paint(painter, palette, QRectF());
    // Undoes the shift by hand, since the painter belongs to the caller.
    painter->translate(-o);
}

void TextCtrl::focusIn()
{
    if (d_view->isReadOnly()) return;
    d_view->setCursorVisible(true);
    d_view->setBlinking(true);
}

void TextCtrl::focusOut()
{
    d_view->setBlinking(false);
    d_view->setCursorVisible(false);
}

bool TextCtrl::handled(QKeyEvent* e)
{
    // Common exit for consumed keys; it returns true so that callers can return its result
    // directly.
    e->accept();
    d_view->setCursorVisible(true);
    return true;
}

void TextCtrl::insertPlainText(const QString& text)
{
    d_view->textCursor().insertText(text);
}

bool TextCtrl::keyPress(QKeyEvent* e)
{
    // Requests the repaint of the old selection now, because its rectangle is lost once a key
    // changes or clears it.
    d_view->update(d_view->selectionRect());
    const Qt::KeyboardModifiers mods = meaningful(e->modifiers());
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;

    if (!(mods & (Qt::AltModifier | Qt::MetaModifier))) {
        // Zero stands for a key that moves nothing, so the Move constants used below must not be
        // zero.
        int op = 0;
        switch (e->key()) {
        case Qt::Key_Left:
            op = ctrl ? TextView::MoveWordLeft : TextView::MoveLeft;
            break;
        case Qt::Key_Right:
            op = ctrl ? TextView::MoveWordRight : TextView::MoveRight;
            break;
        case Qt::Key_Up:
            op = TextView::MoveUp;
            break;
        case Qt::Key_Down:
            op = TextView::MoveDown;
            break;
        case Qt::Key_Home:
            op = ctrl ? TextView::MoveDocStart : TextView::MoveLineStart;
            break;
        case Qt::Key_End:
            op = ctrl ? TextView::MoveDocEnd : TextView::MoveLineEnd;
            break;
        case Qt::Key_PageUp:
            op = TextView::MovePageUp;
            break;
        case Qt::Key_PageDown:
            op = TextView::MovePageDown;
            break;
        default:
            break;
        }
        // A move the view refuses is not consumed here but falls through to the tests below.
        if (op != 0 && d_view->moveCursor(op, shift, visibleHeight())) return handled(e);
    }

    // Stands before the read-only check so that copying works in read-only views as well.
    if (e->matches(QKeySequence::Copy)) {
        d_view->copy();
        return handled(e);
    }
    if (d_view->isReadOnly()) return false;
    TextCursor& cur = d_view->textCursor();
    if (e->matches(QKeySequence::Paste)) {
        const QMimeData* md = QGuiApplication::clipboard()->mimeData();
        if (md && md->hasText()) {
            // simplified() turns each run of whitespace, line breaks included, into one space, so
            // pasted text never brings in new paragraphs: "a", a line break and "b" become "a b".
            insertPlainText(md->text().simplified());
            return handled(e);
        }
    }
    if (e->matches(QKeySequence::Cut)) {
        // The copy has to come first, while the selection still exists.
        d_view->copy();
        cur.removeSelectedText();
        return handled(e);
    }
    switch (e->key()) {
    case Qt::Key_Tab:
        // Tab indents inside code and jumps to the end of the next block elsewhere; when neither
        // succeeds, the key is reported as unhandled.
        if (cur.isInCode() ? cur.indentCode() : d_view->moveCursor(TextView::MoveNextBlockEnd)) return handled(e);
        return false;
    case Qt::Key_Backtab:
        if (cur.isInCode() ? cur.unindentCode() : d_view->moveCursor(TextView::MovePrevBlockEnd)) return handled(e);
        return false;
    case Qt::Key_Backspace:
        // At the start of a code line Backspace takes back indentation. With no indent left it
        // does nothing, yet the key is still consumed, so the line does not merge with the one
        // before.
        if (cur.isInCode() && !cur.hasSelection() && cur.positionInBlock() == 0) {
            if (cur.blockFormat().indent() > 0) cur.unindentCode();
        } else {
            cur.deleteChar(true);
        }
        return handled(e);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (d_view->isSingleParagraph()) return false;
        cur.insertParagraph(ctrl);
        return handled(e);
    case Qt::Key_Delete:
        cur.deleteChar(false);
        return handled(e);
    // Reached when the move above was refused or Alt or Meta is held.
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return false;
    case Qt::Key_Space:
        // Has to precede the general Ctrl test below, which would reject Ctrl+Space. A plain space
        // goes on as ordinary text.
        if (shift || ctrl) {
            insertPlainText(QString(QChar::Nbsp));
            return handled(e);
        }
        break;
    default:
        break;
    }
    // Ctrl with a letter is a command, whatever text the platform gives it (Ctrl+Alt is AltGr).
    if (ctrl && !(mods & Qt::AltModifier)) return false;
    const QString text = e->text();
    if (text.isEmpty()) return false;
    // Keeps out control characters such as Escape; only the first character is examined.
    if (!text.at(0).isPrint() && text.at(0) != QLatin1Char('\t')) return false;
    insertPlainText(text);
    return handled(e);
}

bool TextCtrl::inputMethod(QInputMethodEvent* e)
{
    if (d_view->isReadOnly()) return false;
    // Only committed text is inserted. While a composition is in progress the commit string is
    // empty, and the event is left unhandled.
    const QString text = e->commitString();
    if (text.isEmpty() || !(text.at(0).isPrint() || text.at(0) == QLatin1Char('\t'))) return false;
    insertPlainText(text);
    e->accept();
    d_view->setCursorVisible(true);
    return true;
}

QPointF TextCtrl::docPoint(const QMouseEvent* e) const
{
    return e->position() - QPointF(origin());
}

bool TextCtrl::mousePress(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return false;
    // Layout must reach the lower edge of the visible part before the position is used: with 300
    // visible and an offset of 200, down to 500.
    d_view->ensureLayouted(visibleHeight() + d_scrollOff);
    d_view->update(d_view->selectionRect());
    d_pressed = true;
    const Qt::KeyboardModifiers mods = meaningful(e->modifiers());
    d_view->mousePress(docPoint(e), mods == Qt::ShiftModifier);
    // Follows the view's own press handling, because linkProbe() reads the view's cursor and not
    // the mouse position. Both modifier tests are exact, so Ctrl+Shift activates nothing.
    if (mods == Qt::ControlModifier) activateLink();
    return true;
}

bool TextCtrl::mouseMove(QMouseEvent* e)
{
    // Ignores drags whose press did not arrive here.
    if (!(e->buttons() & Qt::LeftButton) || !d_pressed) return false;
    d_view->ensureLayouted(visibleHeight() + d_scrollOff);
    d_view->update(d_view->selectionRect());
    d_view->mouseMove(docPoint(e));
    return true;
}

bool TextCtrl::mouseRelease(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return false;
    d_view->ensureLayouted(visibleHeight() + d_scrollOff);
    d_view->update(d_view->selectionRect());
    d_pressed = false;
    d_view->mouseRelease(docPoint(e));
    return true;
}

bool TextCtrl::mouseDoubleClick(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->setAccepted(false);
        return false;
    }
    d_view->ensureLayouted(visibleHeight() + d_scrollOff);
    // Tests the link at the view's current cursor; Qt delivers an ordinary press before the double
    // click, and that press has already gone to the view.
    if (onLink(d_view))
        activateLink();
    else
        d_view->mouseDoubleClick(docPoint(e));
    return true;
}

void TextCtrl::activateLink()
{
    const TextCursor c = linkProbe(d_view);
    // A URL takes precedence. The flag in anchorActivated tells a URL (true) from a payload
    // (false), and a payload is announced through both signals.
    if (c.isUrl()) {
        emit anchorActivated(c.getUrl(), true);
    } else if (c.isLink()) {
        const QByteArray payload = c.getLink();
        emit anchorActivated(payload, false);
        emit linkActivated(payload);
    }
}

void TextCtrl::handleInvalidate(const QRectF& rect)
{
    // Rounds outwards to whole pixels, so partly covered edges are repainted too.
    QRect r = rect.translated(QPointF(origin())).toAlignedRect();
    // Clips only once the viewport has an area; before that, intersecting would leave nothing to
    // repaint.
    if (d_viewport.height() > 0 && d_viewport.width() > 0) r &= d_viewport;
    if (!r.isEmpty()) emit invalidate(r);
}

void TextCtrl::handleCursorChanged()
{
    const QRect r = d_view->cursorRect().toRect();
    const int top = r.top(), bottom = r.bottom();
    const int visible = visibleHeight();
    int off = d_scrollOff;
    // With top 50, bottom 69 and offset 100, the new offset is 100 - 69 - 1 = 30, which is 20
    // above the cursor. In the other direction, bottom 319 with 300 visible and offset 0 gives 20,
    // just enough to show the last row.
    if (top < off)
        off = 2 * top - bottom - 1; // one cursor height above the cursor
    else if (off + visible < bottom + 1)
        off = bottom - visible + 1;
    // Near the top of the document the formula can go negative, as with top 10 and bottom 29,
    // which give -10. The bounds also keep the value within the 16-bit field.
    d_scrollOff = quint16(qBound(0, off, 65535));
    emit scrollOffChanged(d_scrollOff);
}

void TextCtrl::handleExtentChanged()
{
    emit extentChanged();
}

} // namespace Txt
