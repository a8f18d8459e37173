#ifndef TXT_IMAGEGLYPH_H
#define TXT_IMAGEGLYPH_H

// ImageGlyph draws the embedded images of a rich-text document: objects of ImageObjectType whose
// ImageProperty holds a QImage, a QPixmap or a recorded QPicture. One instance is registered with
// a document's layout on first need (install()), as a child of the document. GUI thread only.

#include <QObject>
#include <QTextObjectInterface>

class QTextDocument;

namespace Txt {

class ImageGlyph : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit ImageGlyph(QObject* parent = nullptr);

    // Registers an ImageGlyph for ImageObjectType with the layout of `doc`, unless the layout
    // already has one; the glyph is owned by the document. A document without a layout is not laid
    // out by this call: the glyph is registered with its layout when that is created (and with
    // every layout that replaces it), before the layout's first pass.
    static void install(QTextDocument* doc);

    // The size of the image or pixmap in ImageProperty; (-1, -1) for anything else (a picture
    // included). ImageSizeProperty is not consulted.
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    // Draws the image or pixmap at the rectangle's top-left corner in its own size, or plays a
    // recorded picture there.
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;
};

} // namespace Txt

#endif // TXT_IMAGEGLYPH_H
