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

namespace {

const char s_pendingProperty[] = "kwImageGlyphPending";

void registerWith(QTextDocument* doc)
{
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    if (dynamic_cast<ImageGlyph*>(layout->handlerForObject(ImageObjectType)) != nullptr) return;
    layout->registerHandler(ImageObjectType, new ImageGlyph(doc));
}

} // namespace

void ImageGlyph::install(QTextDocument* doc)
{
    if (doc == nullptr) return;
    // The toolkit creates a document's layout as a child of the document.
    if (doc->findChild<QAbstractTextDocumentLayout*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) {
        registerWith(doc);
        return;
    }
    // No layout yet. Creating one here would lay the whole document out at once, which for some
    // documents (deeply nested tables) takes far longer than building them did. The glyph is
    // registered when the layout is created instead: the document announces a new layout before
    // its first layout pass, so every image is measured with the glyph in place.
    if (doc->property(s_pendingProperty).toBool()) return;
    doc->setProperty(s_pendingProperty, true);
    QObject::connect(doc, &QTextDocument::documentLayoutChanged, doc, [doc] { registerWith(doc); });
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
