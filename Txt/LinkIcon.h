#ifndef TXT_LINKICON_H
#define TXT_LINKICON_H

// LinkIcon draws the icon in front of a binary link: objects of LinkIconObjectType whose
// LinkIconProperty names a pixmap (a resource path chosen by the outline layer). One instance is
// registered with a document's layout on first need (install()), as a child of the document.
// GUI thread only.

#include <QObject>
#include <QTextObjectInterface>

class QTextDocument;

namespace Txt {

class LinkIcon : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit LinkIcon(QObject* parent = nullptr);

    // Registers a LinkIcon for LinkIconObjectType with the layout of `doc`, unless the layout
    // already has one; the icon handler is owned by the document.
    static void install(QTextDocument* doc);

    // With the font of the character format: width the line height, height line height - descent - 1.
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    // Draws the pixmap into the rectangle extended downwards by descent + 1: centred at its own
    // size when it fits, else scaled into it.
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;
};

} // namespace Txt

#endif // TXT_LINKICON_H
