/*
 * Places a pixmap inline in rich text through the document layout's object handlers. After
 * install() has registered the handler, the layout asks intrinsicSize() for the space an object
 * takes and calls drawObject() to paint it. Both read the font of the object's character format,
 * so they must agree on the height that one leaves out and the other adds back.
 */
#include "LinkIcon.h"
#include "TextFormats.h"
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>

namespace Txt {

LinkIcon::LinkIcon(QObject* parent) : QObject(parent) {}

void LinkIcon::install(QTextDocument* doc)
{
    if (doc == nullptr) return;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    if (dynamic_cast<LinkIcon*>(layout->handlerForObject(LinkIconObjectType)) != nullptr) return;
    layout->registerHandler(LinkIconObjectType, new LinkIcon(doc));
}

QSizeF LinkIcon::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QFontMetricsF fm(format.toCharFormat().font());
    return QSizeF(fm.height(), fm.height() - fm.descent() - 1);
}

void LinkIcon::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format)
{
    const QFontMetricsF fm(format.toCharFormat().font());
    QRectF target = rect;
    // With a font height of 16 and a descent of 3, the reserved height is 12, and adding 3 + 1
    // restores a 16 by 16 square.
    target.setHeight(rect.height() + fm.descent() + 1);
    const QPixmap pix(format.stringProperty(LinkIconProperty));
    if (pix.isNull()) return;
    if (target.width() > pix.width() && target.height() > pix.height()) {
        const QPointF topLeft(target.left() + (target.width() - pix.width()) / 2,
                              target.top() + (target.height() - pix.height()) / 2);
        painter->drawPixmap(topLeft, pix);
    } else
        painter->drawPixmap(target, pix, QRectF(pix.rect()));
}

} // namespace Txt
