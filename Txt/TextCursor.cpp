/*
 * Implements the editing operations of the rich-text cursor on top of QTextCursor. What a
 * paragraph belongs to is read from a kind property on its frame, and what a link is from
 * properties of its character fragments, so the document itself holds the state and the cursor
 * adds only a style table pointer. Attribute setters merge or strip formats taken from that table.
 * Insertions start from a base format, or strip their own properties afterwards, so that link and
 * object properties do not leak into later typing. Deletion steps over one character and lets the
 * link adjustment widen that step to a whole link.
 */
#include "TextCursor.h"
#include "ImageGlyph.h"
#include "LinkIcon.h"
#include "LinkRendererInterface.h"
#include "Styles.h"
#include "TextFormats.h"
#include <QFileInfo>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <cstdlib>

namespace Txt {

namespace {

int frameKind(const QTextFrame* frame)
{
    // Yields 0 for a null frame and also for one without the property, such as a plain root frame,
    // so 0 means ordinary text to the callers.
    return frame ? frame->frameFormat().intProperty(FrameKindProperty) : 0;
}

int blockFrameKind(const QTextBlock& block)
{
    // Looks at the innermost frame only: a paragraph in a frame nested inside a list frame reports
    // the inner frame's kind.
    return frameKind(QTextCursor(block).currentFrame());
}

// The blocks from the one holding `from` to the one holding `to`, in order.
QList<QTextBlock> blocksOf(const QTextDocument* doc, int from, int to)
{
    // Both end blocks are included, even when `to` is the very first position of its block: with
    // blocks starting at 0 and 6, the range 2 to 6 gives both. If `to` lies in no block, the walk
    // runs to the end of the document.
    QList<QTextBlock> res;
    QTextBlock b = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(to);
    while (b.isValid()) {
        res.append(b);
        if (b == last) break;
        b = b.next();
    }
    return res;
}

bool sameLink(const QTextFragment& f, const QVariant& id)
{
    const QTextCharFormat fmt = f.charFormat();
    // An anchor without an id never matches, so neighbouring URL links without ids are not joined.
    return fmt.isAnchor() && fmt.hasProperty(LinkIdProperty) && fmt.property(LinkIdProperty) == id;
}

// Properties an object character format carries that must not travel into typed text.
void clearObjectProperties(QTextCharFormat& f)
{
    f.clearProperty(QTextFormat::ObjectType);
    f.clearProperty(ImageProperty);
    f.clearProperty(ImageSizeProperty);
    f.clearProperty(LinkIconProperty);
}

} // namespace

TextCursor::TextCursor() : d_styles(Styles::inst()) {}

TextCursor::TextCursor(QTextDocument* doc, Styles* styles)
    : QTextCursor(doc), d_styles(styles ? styles : Styles::inst())
{
}

TextCursor::TextCursor(const QTextCursor& cursor, Styles* styles)
    : QTextCursor(cursor), d_styles(styles ? styles : Styles::inst())
{
}

// With null `styles` this copy keeps the source cursor's table, whereas the constructor from a
// plain QTextCursor falls back to the shared instance.
TextCursor::TextCursor(const TextCursor& cursor, Styles* styles)
    : QTextCursor(cursor), d_styles(styles ? styles : cursor.d_styles)
{
}

bool TextCursor::isBold() const
{
    return charFormat().fontWeight() == QFont::Bold;
}

bool TextCursor::isItalic() const
{
    return charFormat().fontItalic();
}

bool TextCursor::isUnderline() const
{
    return charFormat().underlineStyle() == QTextCharFormat::SingleUnderline;
}

bool TextCursor::isStrikeOut() const
{
    return charFormat().fontStrikeOut();
}

bool TextCursor::isSuper() const
{
    return charFormat().verticalAlignment() == QTextCharFormat::AlignSuperScript;
}

bool TextCursor::isSub() const
{
    return charFormat().verticalAlignment() == QTextCharFormat::AlignSubScript;
}

bool TextCursor::isFixed() const
{
    return charFormat().fontFixedPitch();
}

bool TextCursor::isUrl() const
{
    const QTextCharFormat f = charFormat();
    // The exact complement of isLink() among anchors: for a given anchor one of the two is true
    // and the other false.
    return f.isAnchor() && !f.hasProperty(LinkDataProperty) && !isBinLinkUrl(f.anchorHref());
}

bool TextCursor::isLink() const
{
    const QTextCharFormat f = charFormat();
    return f.isAnchor() && (f.hasProperty(LinkDataProperty) || isBinLinkUrl(f.anchorHref()));
}

QByteArray TextCursor::getUrl() const
{
    const QString href = charFormat().anchorHref();
    const QUrl url(href);
    // An href that does not parse is returned as it stands; the Latin-1 conversion cannot keep
    // characters outside that range.
    return url.isValid() ? url.toEncoded() : href.toLatin1();
}

QByteArray TextCursor::getLink() const
{
    const QTextCharFormat f = charFormat();
    if (f.hasProperty(LinkDataProperty)) return f.property(LinkDataProperty).toByteArray();
    return binLinkFromUrl(f.anchorHref());
}

// Only the keys of `format` matter, its values are ignored: passing a bold format clears the font
// weight whatever weight the text has.
void TextCursor::removeCharProperties(const QTextCharFormat& format)
{
    QList<int> keys = format.properties().keys();
    // A font family can be stored under either key; clearing only the list would let the single
    // family show through.
    if (keys.contains(QTextFormat::FontFamilies)) keys.append(QTextFormat::FontFamily);
    // Without a selection no text changes: only the format this cursor will use for the next
    // typing does.
    if (!hasSelection()) {
        QTextCharFormat f = charFormat();
        for (int k : keys)
            f.clearProperty(k);
        setCharFormat(f);
        return;
    }
    // Collect the pieces first: changing formats splits and merges the fragments being walked.
    struct Piece
    {
        int from, to;
        QTextCharFormat format;
    };
    QList<Piece> pieces;
    const int s = selectionStart(), e = selectionEnd();
    for (const QTextBlock& b : blocksOf(document(), s, e)) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            // Clips the fragment to the selection. With a selection 5 to 12, a fragment at 3 of
            // length 4 gives the piece 5 to 7; one wholly outside gives from >= to and is skipped.
            const int from = qMax(s, frag.position());
            const int to = qMin(e, frag.position() + frag.length());
            if (from >= to) continue;
            QTextCharFormat f = frag.charFormat();
            for (int k : keys)
                f.clearProperty(k);
            pieces.append({from, to, f});
        }
    }
    // Format changes do not move characters, so the collected positions stay valid throughout.
    // Each piece keeps its own other attributes because its complete format is set back, and the
    // edit block makes this one undo step.
    beginEditBlock();
    for (const Piece& p : pieces) {
        QTextCursor c(document());
        c.setPosition(p.from);
        c.setPosition(p.to, KeepAnchor);
        c.setCharFormat(p.format);
    }
    endEditBlock();
}

void TextCursor::applyCharFormat(const QTextCharFormat& format, bool on)
{
    if (on)
        mergeCharFormat(format);
    else
        removeCharProperties(format);
}

void TextCursor::setBold(bool on)
{
    applyCharFormat(d_styles->getBold(), on);
}

void TextCursor::setItalic(bool on)
{
    applyCharFormat(d_styles->getItalic(), on);
}

void TextCursor::setUnderline(bool on)
{
    applyCharFormat(d_styles->getUnderline(), on);
}

void TextCursor::setStrikeOut(bool on)
{
    applyCharFormat(d_styles->getStrikeOut(), on);
}

void TextCursor::setSuper(bool on)
{
    // The removal must come before the merge: where both formats use the same property, removing
    // afterwards would wipe the value just set.
    if (on) removeCharProperties(d_styles->getSub());
    applyCharFormat(d_styles->getSuper(), on);
}

void TextCursor::setSub(bool on)
{
    if (on) removeCharProperties(d_styles->getSuper());
    applyCharFormat(d_styles->getSub(), on);
}

void TextCursor::setFixed(bool on)
{
    applyCharFormat(d_styles->getFixed(), on);
}

bool TextCursor::setParagraphStyle(int n)
{
    if (isNull() || n < Heading1 || n > MaxStyle) return false;
    const int s = selectionStart(), e = selectionEnd();
    const QList<QTextBlock> blocks = blocksOf(document(), s, e);
    // The paragraphs are checked before the first edit, so a refusal leaves the document
    // untouched.
    for (const QTextBlock& b : blocks)
        if (blockFrameKind(b) != 0) return false;
    const QTextCharFormat chr = d_styles->getCharFormat(n);
    // A separate cursor does the work, so this cursor's own position and selection survive.
    QTextCursor c(document());
    c.beginEditBlock();
    c.setPosition(blocks.first().position());
    // A block's length counts its separator, hence the -1: a block at 10 with five characters has
    // length 6, and the selection ends at 15, before the separator.
    c.setPosition(blocks.last().position() + blocks.last().length() - 1, KeepAnchor);
    c.setBlockFormat(d_styles->getBlockFormat(n));
    // The block's own character format governs an empty paragraph, where there is no text to carry
    // one. The text formats are merged, not replaced, so attributes the style does not set remain.
    c.mergeBlockCharFormat(chr);
    if (c.hasSelection()) c.mergeCharFormat(chr);
    c.endEditBlock();
    // The typing format belongs to each cursor, so the changes made through `c` do not set it
    // here.
    if (!hasSelection()) mergeCharFormat(chr);
    return true;
}

QTextCharFormat TextCursor::baseCharFormat() const
{
    QTextCharFormat f = charFormat();
    // Link text carries the link's look as well as its anchor, so the paragraph style's format is
    // used instead of a cleaned copy.
    if (f.isAnchor() || atStart()) return d_styles->getStyleCharFormat(blockFormat());
    clearObjectProperties(f);
    return f;
}

void TextCursor::insertText(const QString& text)
{
    const QTextCharFormat f = charFormat();
    // An object format matters as much as an anchor: text typed behind an image would otherwise be
    // marked as an image object. In other places the plain insertion keeps attributes just
    // switched on, such as bold.
    if (f.isAnchor() || f.objectType() != 0)
        QTextCursor::insertText(text, baseCharFormat());
    else
        QTextCursor::insertText(text);
}

void TextCursor::insertParagraph(bool soft)
{
    if (soft) {
        QTextCursor::insertText(QString(QChar::LineSeparator), baseCharFormat());
        return;
    }
    // Style and base format are read before the new block exists, because afterwards the cursor
    // stands in the new paragraph.
    const int style = blockFormat().intProperty(StyleProperty);
    const QTextCharFormat base = baseCharFormat();
    beginEditBlock();
    insertBlock(blockFormat(), base);
    setCharFormat(base);
    const int next = d_styles->getNextStyle(style);
    // When the successor is the same style, the new paragraph keeps the copied block format,
    // including list membership and indent. In a list or code frame setParagraphStyle() refuses,
    // so the copy stays there too.
    if (next != style && next >= Heading1 && next <= MaxStyle) setParagraphStyle(next);
    endEditBlock();
}

void TextCursor::deleteChar(bool backward)
{
    if (hasSelection()) {
        removeSelectedText();
        return;
    }
    // At the start or end of the document there is nothing to step over, so nothing is deleted.
    if (!movePosition(backward ? PreviousCharacter : NextCharacter)) return;
    // The step may have landed inside a link, which then becomes selected. With a link from 5 to
    // 9, Backspace at 9 moves to 8 and selects 9 back to 5; Delete at 5 moves to 6 and selects 5
    // to 9.
    adjustForLinks();
    if (hasSelection())
        removeSelectedText();
    else if (backward)
        QTextCursor::deleteChar();
    else
        deletePreviousChar();
}

void TextCursor::insertImage(const QVariant& image, int width, int height)
{
    ImageGlyph::install(document());
    insertImageObject(image, width, height);
}

void TextCursor::insertImageObject(const QVariant& image, int width, int height)
{
    // Starting from the base format keeps an image inserted next to a link from becoming part of
    // that link.
    QTextCharFormat f = baseCharFormat();
    f.setObjectType(ImageObjectType);
    f.setProperty(ImageProperty, image);
    if (width != 0 && height != 0) f.setProperty(ImageSizeProperty, QSize(width, height));
    QTextCursor::insertText(QString(QChar::ObjectReplacementCharacter), f);
}

void TextCursor::insertUrl(const QString& href, const QString& text)
{
    // The href is kept in its encoded form, so that every URL can go into a bml URL cell.
    const QString target = QString::fromLatin1(encodedUrl(href.simplified()));
    QTextCharFormat f = d_styles->getUrlFormat();
    f.setAnchor(true);
    f.setAnchorHref(target);
    const QString shown = text.isEmpty() ? urlDisplayText(QUrl::fromEncoded(target.toUtf8())) : text;
    beginEditBlock();
    QTextCursor::insertText(shown, f);
    endEditBlock();
    // The cursor now stands behind the anchor and would go on with its format, so the properties
    // set in `f` are cleared from the typing format.
    removeCharProperties(f);
}

void TextCursor::insertLink(const QByteArray& payload, const QString& text, const QString& iconName,
                            const QString& prefix)
{
    // Two neighbouring links with one id would count as one link: draw until the id is not
    // used by another link of this paragraph.
    QSet<int> used;
    for (QTextBlock::iterator it = block().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (f.isAnchor() && f.hasProperty(LinkIdProperty)) used.insert(f.intProperty(LinkIdProperty));
    }
    int id = std::rand() & 0x7fff;
    // The number of redraws is limited so that the loop ends however many ids are taken; after 100
    // the last draw is used.
    for (int i = 0; i < 100 && used.contains(id); i++)
        id = std::rand() & 0x7fff;

    QTextCharFormat f = d_styles->getLinkFormat();
    f.setAnchor(true);
    f.setProperty(LinkDataProperty, payload);
    // The pieces inserted below copy `f` and so share this id, which lets adjustForLinks() treat
    // icon, prefix and text as one link although their formats differ.
    f.setProperty(LinkIdProperty, id);

    beginEditBlock();
    if (hasSelection()) removeSelectedText();
    if (!iconName.isEmpty()) {
        LinkIcon::install(document());
        QTextCharFormat icon = f;
        icon.setObjectType(LinkIconObjectType);
        icon.setProperty(LinkIconProperty, iconName);
        // An icon without text gets a space on both sides. With icon, prefix "P" and text "A" the
        // order is icon, space, bold "P ", then "A".
        if (text.isEmpty()) QTextCursor::insertText(QStringLiteral(" "), f);
        QTextCursor::insertText(QString(QChar::ObjectReplacementCharacter), icon);
        QTextCursor::insertText(QStringLiteral(" "), f);
    }
    QString shown = text;
    if (prefix.isEmpty() && iconName.isEmpty() && text.isEmpty()) shown = QStringLiteral("<empty>");
    if (!prefix.isEmpty()) {
        QTextCharFormat bold = f;
        bold.setFontWeight(QFont::Bold);
        QTextCursor::insertText(shown.isEmpty() ? prefix : prefix + QLatin1Char(' '), bold);
    }
    if (!shown.isEmpty()) QTextCursor::insertText(shown, f);
    endEditBlock();

    // Collects the properties any piece may have set, including the bold of a prefix and the
    // icon's object type, so that none continues into typing. Only the keys count, so an empty
    // icon name does no harm.
    QTextCharFormat all = f;
    all.setObjectType(LinkIconObjectType);
    all.setProperty(LinkIconProperty, iconName);
    all.setFontWeight(QFont::Bold);
    removeCharProperties(all);
}

bool TextCursor::isInList() const
{
    if (isNull()) return false;
    if (currentList() != nullptr) return true;
    // A paragraph that is no list item itself still counts when an enclosing frame, at any depth,
    // is a list frame.
    for (const QTextFrame* f = currentFrame(); f; f = f->parentFrame())
        if (frameKind(f) == ListFrame) return true;
    return false;
}

QTextList* TextCursor::createList(QTextListFormat::Style style)
{
    if (isNull()) return nullptr;
    beginEditBlock();
    // Inserting in the middle of a paragraph would split it; from its end the whole text stays in
    // front of the new list.
    movePosition(EndOfBlock);
    QTextList* parent = currentList();
    QTextListFormat lf;
    lf.setStyle(style);
    if (parent == nullptr) {
        QTextFrame* frame = insertFrame(d_styles->getListFrameFormat());
        QTextCursor after(document());
        // A second cursor formats the paragraph behind the frame, so this one stays inside the
        // frame where the list is to start. That paragraph would otherwise carry on the format of
        // the one before, for example a heading.
        after.setPosition(frame->lastPosition() + 1);
        after.setBlockFormat(d_styles->getBlockFormat(Paragraph));
        after.setBlockCharFormat(d_styles->getCharFormat(Paragraph));
    } else {
        // A list nested in one of indent 1 gets indent 2, and the parent's object index is
        // recorded to link the two.
        lf.setIndent(parent->format().indent() + 1);
        lf.setProperty(ParentListProperty, parent->objectIndex());
        // The new paragraph first copies the parent's item format; creating the list below then
        // moves it over to the new list.
        insertBlock(blockFormat(), d_styles->getCharFormat(Paragraph));
    }
    QTextList* list = QTextCursor::createList(lf);
    setCharFormat(d_styles->getCharFormat(Paragraph));
    endEditBlock();
    return list;
}

void TextCursor::setListStyle(int style)
{
    // The toolkit's list styles are negative and count downwards, ListDisc being -1 and
    // ListUpperAlpha -6, so "greater than ListDisc" rejects 0 and positive values, and the Roman
    // styles below -6 are ignored.
    if (style > QTextListFormat::ListDisc || style < QTextListFormat::ListUpperAlpha) return;
    QTextList* list = isNull() ? nullptr : currentList();
    if (list == nullptr) return;
    // Changing a copy of the present format keeps the list's indent and its recorded parent.
    QTextListFormat lf = list->format();
    lf.setStyle(QTextListFormat::Style(style));
    list->setFormat(lf);
}

bool TextCursor::setIndentLevel(int n)
{
    if (!selectionInFrameKind(ListFrame) || n < 0) return false;
    beginEditBlock();
    for (const QTextBlock& b : blocksOf(document(), selectionStart(), selectionEnd())) {
        QTextBlockFormat bf = b.blockFormat();
        // With n = 3 an indent of 1 becomes 2, while an indent of 5 drops to 3; each paragraph of
        // the selection is computed from its own indent.
        bf.setIndent(n == 0 ? 0 : qMin(bf.indent() + 1, n));
        QTextCursor(b).setBlockFormat(bf);
    }
    endEditBlock();
    return true;
}

bool TextCursor::leaveList()
{
    if (isNull()) return false;
    for (QTextFrame* f = currentFrame(); f; f = f->parentFrame()) {
        if (frameKind(f) == ListFrame) {
            // The position after a frame's last one belongs to the paragraph that follows the
            // frame. Lists nested within the same frame are left together.
            setPosition(f->lastPosition() + 1);
            return true;
        }
    }
    QTextList* list = currentList();
    if (list == nullptr) return false;
    // A list without frame of its own (from HTML): go to the paragraph after its last item, or
    // make one.
    const QTextBlock last = list->item(list->count() - 1);
    const QTextBlock next = last.next();
    // The next paragraph must lie in the same frame as the last item, or the cursor would jump
    // into or out of a frame.
    if (next.isValid() && next.textList() != list &&
        QTextCursor(next).currentFrame() == QTextCursor(last).currentFrame()) {
        setPosition(next.position());
        return true;
    }
    setPosition(last.position() + last.length() - 1);
    QTextBlockFormat bf = last.blockFormat();
    // The copied format still names the list; without clearing the index the new paragraph would
    // become another item.
    bf.setObjectIndex(-1);
    bf.setIndent(0);
    insertBlock(bf, d_styles->getCharFormat(Paragraph));
    return true;
}

QTextFrame* TextCursor::createCodeBlock()
{
    if (isNull()) return nullptr;
    beginEditBlock();
    movePosition(EndOfBlock);
    QTextFrame* frame = insertFrame(d_styles->getCodeFrameFormat());
    QTextCursor after(document());
    // As in createList(), a second cursor resets the paragraph behind the frame while this one
    // stays on the first code line.
    after.setPosition(frame->lastPosition() + 1);
    after.setBlockFormat(d_styles->getBlockFormat(Paragraph));
    after.setBlockCharFormat(d_styles->getCharFormat(Paragraph));
    setBlockFormat(d_styles->getBlockFormat(Code));
    // The block's character format covers the still empty line, and the cursor's own format covers
    // the next typing.
    setBlockCharFormat(d_styles->getCharFormat(Code));
    setCharFormat(d_styles->getCharFormat(Code));
    endEditBlock();
    return frame;
}

bool TextCursor::selectionInFrameKind(int kind) const
{
    // Must come first, because a null cursor has no document to search.
    if (isNull()) return false;
    for (const QTextBlock& b : blocksOf(document(), selectionStart(), selectionEnd()))
        if (blockFrameKind(b) != kind) return false;
    return true;
}

bool TextCursor::isInCode() const
{
    return selectionInFrameKind(CodeFrame);
}

bool TextCursor::changeCodeIndent(int delta)
{
    if (!isInCode()) return false;
    beginEditBlock();
    for (const QTextBlock& b : blocksOf(document(), selectionStart(), selectionEnd())) {
        QTextBlockFormat bf = b.blockFormat();
        // A line that would fall below zero is skipped while the others still move: with delta -1,
        // indents 0, 1 and 2 become 0, 0 and 1. The result is true even if no line moved.
        if (bf.indent() + delta < 0) continue;
        bf.setIndent(bf.indent() + delta);
        QTextCursor(b).setBlockFormat(bf);
    }
    endEditBlock();
    return true;
}

bool TextCursor::indentCode()
{
    return changeCodeIndent(1);
}

bool TextCursor::unindentCode()
{
    return changeCodeIndent(-1);
}

void TextCursor::stripWhitespace()
{
    if (isNull()) return;
    QString plain = document()->toPlainText();
    // Object marks go before the white space is simplified, so the spaces on either side of an
    // image collapse into one. Paragraph breaks become spaces too, leaving a single paragraph.
    plain.remove(QChar::ObjectReplacementCharacter);
    plain = plain.simplified();
    beginEditBlock();
    select(Document);
    removeSelectedText();
    // Removing the text leaves one block that can still carry its old style, so its formats are
    // reset before the text goes back in.
    setBlockFormat(QTextBlockFormat());
    setBlockCharFormat(QTextCharFormat());
    QTextCursor::insertText(plain, QTextCharFormat());
    endEditBlock();
}

void TextCursor::adjustForLinks()
{
    if (isNull()) return;
    const int pos = position();
    const QTextBlock b = document()->findBlock(pos);
    if (!b.isValid()) return;
    QList<QTextFragment> frags;
    int idx = -1;
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.isValid()) continue;
        // A fragment contains its first position but not the one behind its last character, so a
        // cursor right after a link counts as outside. In an empty paragraph, or at its end, no
        // fragment matches and nothing changes.
        if (f.contains(pos)) idx = frags.size();
        frags.append(f);
    }
    if (idx < 0) return;
    const QTextCharFormat fmt = frags[idx].charFormat();
    if (!fmt.isAnchor()) return;
    int first = idx, last = idx;
    // Grows the range in both directions over neighbours with the same id. Without an id the link
    // is just this one fragment.
    if (fmt.hasProperty(LinkIdProperty)) {
        const QVariant id = fmt.property(LinkIdProperty);
        while (first > 0 && sameLink(frags[first - 1], id))
            first--;
        while (last + 1 < frags.size() && sameLink(frags[last + 1], id))
            last++;
    }
    const int left = frags[first].position();
    const int right = frags[last].position() + frags[last].length();
    if (pos == left) return; // at the first character: outside
    const int anc = anchor();
    // Selecting forwards. For a link from 10 to 15, anchor 4 and position 12 give 4 to 15; with
    // the anchor inside too, at 11, the whole link 10 to 15 is selected.
    if (anc < pos) {
        if (anc <= left)
            setPosition(right, KeepAnchor);
        else {
            setPosition(left);
            setPosition(right, KeepAnchor);
        }
    } else if (anc > pos) {
        if (anc >= right)
            setPosition(left, KeepAnchor);
        else {
            setPosition(right);
            setPosition(left, KeepAnchor);
        }
    } else if (pos == right - 1) {
        setPosition(right);
        setPosition(left, KeepAnchor);
    } else {
        // Otherwise the link counts as entered from the front and the position goes behind it: 12
        // gives anchor 10 and position 15.
        setPosition(left);
        setPosition(right, KeepAnchor);
    }
}

namespace {

// The shown text is inserted as the link's text: a decoded control character, line or paragraph
// separator or frame mark would split the paragraph or put characters into it (a U+0000) that the
// stored text cannot keep, so the link would read back differently from how it was written.
QString printable(QString text)
{
    text.removeIf([](QChar c) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return c == QChar(0xfdd0) || c == QChar(0xfdd1) || c == QChar::ObjectReplacementCharacter;
        }
    });
    return text;
}

} // namespace

QString urlDisplayText(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        // A folder's URL has no file name; its path is shown, so that the link does not vanish.
        const QString path = url.toLocalFile();
        // "/a/b.txt" shows as "b.txt"; "/a/b/" has an empty file name and shows as "/a/b/".
        const QString name = QFileInfo(path).fileName();
        return printable(name.isEmpty() ? path : name);
    }
    const QString host = url.host();
    const QString path = url.path();
    // For host "h" the path "/a/b.html" gives "h/.../b.html" and "/" gives "h/.../"; an empty path
    // has no slash and gives "h/".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) return printable(host + QLatin1String("/...") + path.mid(slash));
    return printable(host + QLatin1Char('/') + path);
}

} // namespace Txt
