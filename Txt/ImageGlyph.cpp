#include "ImageGlyph.h"
#include "TextFormats.h"
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPixmap>
#include <QTextDocument>

namespace Txt {

ImageGlyph::ImageGlyph(QObject* parent) : QObject(parent) {}

void ImageGlyph::install(QTextDocument* doc)
{
    if (doc == nullptr) return;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    if (dynamic_cast<ImageGlyph*>(layout->handlerForObject(ImageObjectType)) != nullptr) return;
    layout->registerHandler(ImageObjectType, new ImageGlyph(doc));
}

QSizeF ImageGlyph::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QVariant v = format.property(ImageProperty);
    if (v.metaType() == QMetaType::fromType<QImage>()) return v.value<QImage>().size();
    if (v.metaType() == QMetaType::fromType<QPixmap>()) return v.value<QPixmap>().size();
    return QSizeF(-1, -1);
}

void ImageGlyph::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format)
{
    const QVariant v = format.property(ImageProperty);
    if (v.metaType() == QMetaType::fromType<QImage>())
        painter->drawImage(rect.topLeft(), v.value<QImage>());
    else if (v.metaType() == QMetaType::fromType<QPixmap>())
        painter->drawPixmap(rect.topLeft(), v.value<QPixmap>());
    else if (v.metaType() == QMetaType::fromType<QPicture>())
        painter->drawPicture(rect.topLeft(), v.value<QPicture>());
}

} // namespace Txt
