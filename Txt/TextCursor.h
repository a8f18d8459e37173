#ifndef TXT_TEXTCURSOR_H
#define TXT_TEXTCURSOR_H

// TextCursor is the editing cursor of the rich-text layer: the toolkit's text cursor plus the
// style table whose formats it applies, with the editing operations that keep a document within
// the program's conventions (lists and code blocks in frames of their own kind, program-defined
// format properties, links handled as one indivisible unit).
//
// A link is the run of anchor fragments of one paragraph that share one LinkIdProperty value (a
// URL link without that property is one fragment). adjustForLinks() moves the cursor so that no
// boundary of the cursor lies inside a link; callers apply it after every movement.
//
// TextCursor is a value type like QTextCursor (copies share nothing but the document); the style
// table is not owned and must outlive the cursor. GUI thread only.

#include <QTextCursor>
#include <QTextListFormat>
#include <QUrl>
#include <QVariant>

class QTextList;

namespace Txt {

class Styles;

class TextCursor : public QTextCursor
{
public:
    // A null cursor.
    TextCursor();
    // At the start of `doc`; `styles` null means the shared instance.
    explicit TextCursor(QTextDocument* doc, Styles* styles = nullptr);
    explicit TextCursor(const QTextCursor& cursor, Styles* styles = nullptr);
    TextCursor(const TextCursor& cursor, Styles* styles);
    TextCursor(const TextCursor&) = default;
    TextCursor& operator=(const TextCursor&) = default;

    Styles* styles() const { return d_styles; }

    // Attributes of the current character format.
    bool isBold() const; // weight exactly bold
    bool isItalic() const;
    bool isUnderline() const; // single underline
    bool isStrikeOut() const;
    bool isSuper() const;
    bool isSub() const;
    bool isFixed() const; // fixed pitch

    // An anchor without LinkDataProperty whose href does not start with "binlink:".
    bool isUrl() const;
    // An anchor with LinkDataProperty, or whose href starts with "binlink:".
    bool isLink() const;
    // The current anchor href in its encoded form.
    QByteArray getUrl() const;
    // The payload of the current binary link: LinkDataProperty, else the decoded "binlink:" href.
    QByteArray getLink() const;

    // Each merges the style table's attribute format into the selected text or, without a
    // selection, into the format of the next typing; switching off removes that format's
    // properties. Switching superscript on removes subscript and the reverse.
    void setBold(bool on);
    void setItalic(bool on);
    void setUnderline(bool on);
    void setStrikeOut(bool on);
    void setSuper(bool on);
    void setSub(bool on);
    void setFixed(bool on);

    // Applies paragraph style n (1..8) to the paragraphs from the selection's start to the
    // cursor's paragraph, keeping position and anchor. False (nothing changed) for n outside 1..8
    // or when a paragraph of the selection lies in a list, code or table frame.
    bool setParagraphStyle(int n);

    // Inserts text; paragraph separators start new paragraphs. On an anchor the text takes
    // baseCharFormat(), so typing never extends a link.
    void insertText(const QString& text);
    using QTextCursor::insertText;
    // soft: a line separator (U+2028); else a new paragraph that takes the successor style of
    // the current paragraph's style (a heading is followed by the standard paragraph).
    void insertParagraph(bool soft = false);
    // Backspace (backward) or Delete: removes the selection, else one character; a link next to
    // the cursor is always removed as a whole.
    void deleteChar(bool backward);

    // Inserts an image object (U+FFFC of ImageObjectType) holding `image` (a QImage, QPixmap or
    // QPicture); the display size is recorded only when width and height are both non-zero.
    void insertImage(const QVariant& image, int width = 0, int height = 0);
    // As insertImage, but leaves registering the image glyph with the document to the caller.
    // Bulk readers use it: registering creates the document's layout, which then lays out every
    // later insertion at once.
    void insertImageObject(const QVariant& image, int width = 0, int height = 0);
    // Inserts a URL anchor with the URL link format; an empty text shows urlDisplayText(href).
    // The href is stored encoded (ASCII only, QUrl::toEncoded). Typing afterwards continues
    // unlinked.
    void insertUrl(const QString& href, const QString& text);
    // Inserts a binary link: an optional icon (LinkIconObjectType, LinkIconProperty = iconName),
    // an optional bold prefix and the text, all carrying the payload and one LinkIdProperty, on
    // the binary link background. With icon, prefix and text all empty the text is "<empty>".
    void insertLink(const QByteArray& payload, const QString& text, const QString& iconName = QString(),
                    const QString& prefix = QString());

    // Outside a list: inserts a list frame after the current paragraph, whose paragraph becomes
    // the first item of a new list of `style`; the paragraph after the frame gets style 7. In a
    // list: a new paragraph that starts a list nested in the current one. One undo step.
    QTextList* createList(QTextListFormat::Style style = QTextListFormat::ListDisc);
    // Sets the style (ListDisc .. ListUpperAlpha) of the current list; other values are ignored.
    void setListStyle(int style);
    // Inside a list frame only (false otherwise): n = 0 sets the block indent to 0, else to
    // min(indent + 1, n), so that a paragraph is never more than one level deeper than before.
    bool setIndentLevel(int n);
    // Moves the cursor behind its list (frame) into the paragraph that follows it. False when the
    // cursor is in no list.
    bool leaveList();
    // True when the cursor's paragraph is in a list (with or without list frame).
    bool isInList() const;

    // Inserts a code frame after the current paragraph and puts the cursor into its first line
    // (style 8); the paragraph after the frame gets style 7. One undo step.
    QTextFrame* createCodeBlock();
    // Raise or lower (when positive) the block indent of the selected code lines by one; false
    // (nothing changed) unless every paragraph of the selection is in a code frame.
    bool indentCode();
    bool unindentCode();
    // True when every paragraph of the selection lies in a code frame.
    bool isInCode() const;

    // Replaces the whole document by its plain text with white space simplified; all formatting,
    // links and images are lost. One undo step.
    void stripWhitespace();

    // The format typing should use here: on an anchor or at the very start of the document the
    // paragraph style's character format, otherwise the current format without object type.
    QTextCharFormat baseCharFormat() const;

    // Selects a link that contains the cursor position so that no cursor boundary lies inside it.
    void adjustForLinks();

private:
    void applyCharFormat(const QTextCharFormat& format, bool on);
    void removeCharProperties(const QTextCharFormat& format);
    bool selectionInFrameKind(int kind) const;
    bool changeCodeIndent(int delta);

    Styles* d_styles; // not owned
};

// The text shown for a URL anchor without text: a file URL's file name (its path when it names a
// folder), else the host followed by "/..." and the last path segment (or "/" and the path when it
// holds no "/"); without control characters, line and paragraph separators and frame marks.
QString urlDisplayText(const QUrl& url);

} // namespace Txt

#endif // TXT_TEXTCURSOR_H
