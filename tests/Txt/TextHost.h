#ifndef TESTS_TXT_TEXTHOST_H
#define TESTS_TXT_TEXTHOST_H

// A minimal host widget for a TextView and its TextCtrl, as an item delegate would host them:
// it forwards keys, input method, mouse and focus to the controller, paints through it and
// repaints what the controller reports. Keys the controller leaves alone are recorded.

#include <Txt/TextCtrl.h>
#include <Txt/TextView.h>

#include <QKeyEvent>
#include <QList>
#include <QPainter>
#include <QWidget>

class TextHost : public QWidget
{
public:
    explicit TextHost(bool singleParagraph = false, QWidget* parent = nullptr)
        : QWidget(parent), view(new Txt::TextView(this, nullptr, singleParagraph)), ctrl(new Txt::TextCtrl(this, view))
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_InputMethodEnabled);
        resize(400, 200);
        view->setWidth(width());
        ctrl->setViewport(rect());
        connect(ctrl, &Txt::TextCtrl::invalidate, this, [this](const QRect& r) { update(r); });
    }

    Txt::TextView* view;  // owned (child)
    Txt::TextCtrl* ctrl;  // owned (child)
    QList<int> unhandled; // keys the controller did not handle, modifier keys left out

protected:
    bool focusNextPrevChild(bool) override { return false; } // Tab goes to the text
    void keyPressEvent(QKeyEvent* e) override
    {
        if (!ctrl->keyPress(e)) {
            const int k = e->key();
            if (k != Qt::Key_Shift && k != Qt::Key_Control && k != Qt::Key_Alt && k != Qt::Key_Meta)
                unhandled.append(k);
            e->ignore();
        }
    }
    void inputMethodEvent(QInputMethodEvent* e) override { ctrl->inputMethod(e); }
    void mousePressEvent(QMouseEvent* e) override { ctrl->mousePress(e); }
    void mouseMoveEvent(QMouseEvent* e) override { ctrl->mouseMove(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { ctrl->mouseRelease(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { ctrl->mouseDoubleClick(e); }
    void focusInEvent(QFocusEvent*) override { ctrl->focusIn(); }
    void focusOutEvent(QFocusEvent*) override { ctrl->focusOut(); }
    void resizeEvent(QResizeEvent*) override
    {
        view->setWidth(width());
        ctrl->setViewport(rect());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        ctrl->paint(&p, palette());
    }
};

#endif // TESTS_TXT_TEXTHOST_H
