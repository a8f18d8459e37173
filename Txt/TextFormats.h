#ifndef TXT_TEXTFORMATS_H
#define TXT_TEXTFORMATS_H

// The program's own values in a rich-text document: format properties in the user range of
// QTextFormat, object types of embedded objects, the seven character flags of the bml stream and
// the paragraph styles. Every part of the rich-text layer reads and writes documents through these.
// Constants and stateless helpers only.

#include <QTextFormat>

namespace Txt {

enum Property : int {
    StyleProperty = QTextFormat::UserProperty + 1,      // block: paragraph style 1..8
    FrameKindProperty = QTextFormat::UserProperty + 2,  // frame: FrameKind
    LinkDataProperty = QTextFormat::UserProperty + 3,   // char: payload bytes of a binary link
    ParentListProperty = QTextFormat::UserProperty + 4, // list: object index of the enclosing list
    ImageSizeProperty = QTextFormat::UserProperty + 5,  // char: display size of an embedded image
    ImageProperty = QTextFormat::UserProperty + 6,      // char: the embedded image, pixmap or picture
    LinkIconProperty = QTextFormat::UserProperty + 7,   // char: icon name in front of a binary link
    LinkIdProperty = QTextFormat::UserProperty + 8      // char: shared by all fragments of one binary link
};

enum ObjectType : int {
    ImageObjectType = QTextFormat::UserObject + 1,   // 0x1001
    LinkIconObjectType = QTextFormat::UserObject + 2 // 0x1002
};

enum FrameKind : int { ListFrame = 1, TableFrame = 2, CodeFrame = 3 };

// Paragraph styles; 0 or absent means no style.
enum ParagraphStyle : int {
    Heading1 = 1,
    Heading2,
    Heading3,
    Heading4,
    Heading5,
    Heading6,
    Paragraph = 7,
    Code = 8,
    MaxStyle = Code
};

// Character attributes as they travel in the bml stream, one byte.
enum CharFlag : quint8 {
    Italic = 0x01,
    Bold = 0x02,
    Underline = 0x04,
    Strike = 0x08,
    Superscript = 0x10,
    Subscript = 0x20,
    Fixed = 0x40
};

// True when a character format is a link: an anchor with a binary link payload or a non-empty
// href. An anchor without either (a named anchor, a link target) is plain text.
inline bool isLinkAnchor(const QTextCharFormat& f)
{
    return f.isAnchor() && (f.hasProperty(LinkDataProperty) || !f.anchorHref().isEmpty());
}

} // namespace Txt

#endif // TXT_TEXTFORMATS_H
