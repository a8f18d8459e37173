#ifndef TXT_TEXTCTRL_H
#define TXT_TEXTCTRL_H

// TextCtrl is the input controller of one TextView: it maps the key presses, input-method text
// and mouse events its host (for example an item delegate) forwards to it onto view and cursor
// operations, activates links, and keeps the text's place inside the host: the viewport (the
// host's visible rectangle for the text, in host coordinates, whose top-left corner is the text's
// origin) and the scroll offset that keeps the cursor visible.
//
// The visible height is the viewport's height, or the whole extent while the viewport has no
// height. Event handlers return true when they consumed the event; an unhandled key (for example
// Right at the end of the text) is left to the host. Points of mouse events are host coordinates.
//
// GUI thread only. The view is not owned and must outlive the controller.

#include <QObject>
#include <QRect>

class QKeyEvent;
class QInputMethodEvent;
class QMouseEvent;
class QPainter;
class QPalette;

namespace Txt {

class TextView;

class TextCtrl : public QObject
{
    Q_OBJECT
public:
    TextCtrl(QObject* parent, TextView* view);

    TextView* view() const { return d_view; }

    // Moves the viewport so that its top-left corner is (x, y), keeping its size.
    void setOrigin(int x, int y);
    QPoint origin() const { return d_viewport.topLeft(); }
    // The host's visible rectangle for the text; its top-left corner is the origin.
    void setViewport(const QRect& rect) { d_viewport = rect; }
    const QRect& viewport() const { return d_viewport; }
    // The viewport's height, or the view's extent while the viewport has none.
    int visibleHeight() const;

    quint16 scrollOff() const { return d_scrollOff; }

    // Paints the view at the origin.
    void paint(QPainter* painter, const QPalette& palette);

    // Cursor shown and blinking (unless the view is read-only); hidden and still.
    void focusIn();
    void focusOut();

    bool keyPress(QKeyEvent* e);
    bool inputMethod(QInputMethodEvent* e);
    bool mousePress(QMouseEvent* e);
    bool mouseMove(QMouseEvent* e);
    bool mouseRelease(QMouseEvent* e);
    bool mouseDoubleClick(QMouseEvent* e);

    // On a URL link emits anchorActivated(href, true); on a binary link anchorActivated(payload,
    // false), then linkActivated(payload). The link is the one selected (the link rule selects a
    // link the cursor is put into) or the one before the cursor.
    void activateLink();

signals:
    void scrollOffChanged(quint16 offset);
    void extentChanged();
    void invalidate(const QRect& rect);
    void anchorActivated(const QByteArray& link, bool isUrl);
    void linkActivated(const QByteArray& link);

public slots:
    // Stores the offset; emits nothing.
    void setScrollOff(quint16 offset) { d_scrollOff = offset; }
    // The view's rectangle moved to the origin and clipped to the viewport (not clipped while
    // the viewport is empty), emitted as invalidate(QRect) when not empty.
    void handleInvalidate(const QRectF& rect);
    // Scrolls so that the cursor rectangle is visible; emits scrollOffChanged().
    void handleCursorChanged();
    void handleExtentChanged();

private:
    bool handled(QKeyEvent* e);
    QPointF docPoint(const QMouseEvent* e) const;
    void insertPlainText(const QString& text);

    TextView* d_view; // not owned
    QRect d_viewport{0, 0, 0, 0};
    quint16 d_scrollOff = 0;
    bool d_pressed = false;
};

} // namespace Txt

#endif // TXT_TEXTCTRL_H
