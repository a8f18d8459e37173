/*
 * Fills a table of block, character and frame formats in the constructor and hands out its entries
 * by number or by attribute. A file-level pointer holds the shared table: inst() creates it on
 * demand, setInst() swaps it and the destructor clears it. After construction only setFontStyle()
 * alters the table, and its signal tells listeners to fetch the formats again.
 */
#include "Styles.h"
#include "TextFormats.h"

namespace Txt {

namespace {
Styles* s_inst = nullptr; // owned unless it has a parent

// Size multipliers of entries 1..8 relative to the base size, per unit of heading factor.
const float s_sizeFactor[Styles::StyleCount] = {0, 0.4f, 0.2f, 0.1f, 0.1f, 0, 0, 0, 0};
} // namespace

Styles::Styles(QObject* parent, float a, float b, float c, bool d) : QObject(parent)
{
    // The numbered styles start as copies of these two base formats, so the lines after the loop
    // set only what differs.
    QTextCharFormat baseChar;
    baseChar.setFontFamilies({QStringLiteral("Arial")});
    baseChar.setFontPointSize(a);
    baseChar.setFontWeight(QFont::Normal);
    baseChar.setUnderlineStyle(QTextCharFormat::NoUnderline);
    baseChar.setFontItalic(false);

    QTextBlockFormat baseBlock;
    baseBlock.setProperty(StyleProperty, int(Paragraph));
    baseBlock.setAlignment(Qt::AlignLeft);
    baseBlock.setTopMargin(c);
    baseBlock.setBottomMargin(c);
    baseBlock.setLeftMargin(0);
    baseBlock.setNonBreakableLines(false);
    baseBlock.setTextIndent(0);

    // Entry 0 is skipped and keeps default-constructed formats and successor 0.
    for (int n = Heading1; n <= Code; n++) {
        d_styles[n].block = baseBlock;
        d_styles[n].block.setProperty(StyleProperty, n);
        d_styles[n].chr = baseChar;
        // With a = 10 and b = 1, entry 1 gets 10 * 1.4 = 14 points, entry 2 gets 12, entries 3 and
        // 4 get 11 and the rest 10.
        d_styles[n].chr.setFontPointSize(a * (1 + s_sizeFactor[n] * b));
        d_styles[n].next = Paragraph;
    }
    d_styles[Heading1].chr.setFontWeight(QFont::Bold);
    d_styles[Heading2].chr.setFontWeight(QFont::Bold);
    d_styles[Heading2].chr.setFontItalic(true);
    d_styles[Heading3].chr.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    d_styles[Heading4].chr.setFontWeight(QFont::Bold);
    d_styles[Heading4].chr.setFontItalic(true);
    d_styles[Heading5].chr.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    d_styles[Heading5].chr.setFontItalic(true);
    d_styles[Heading6].chr.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    d_styles[Heading6].chr.setFontWeight(QFont::Bold);
    if (d) d_styles[Paragraph].block.setTextIndent(a);
    d_styles[Code].block.setNonBreakableLines(true);
    // Each code line is a block of its own, so margins here would open gaps between lines.
    d_styles[Code].block.setTopMargin(0);
    d_styles[Code].block.setBottomMargin(0);
    d_styles[Code].chr.setFontFamilies({QStringLiteral("courier")});
    d_styles[Code].next = Code;

    // Each of these carries only the properties of its attribute, so merging one into a format
    // leaves the others as they were.
    d_italic.setFontItalic(true);
    d_bold.setFontWeight(QFont::Bold);
    d_fixed.setFontFamilies({QStringLiteral("courier")});
    d_fixed.setFontFixedPitch(true);
    d_super.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    d_sub.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    d_underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    d_strikeOut.setFontStrikeOut(true);

    d_url.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    d_url.setForeground(QBrush(Qt::blue, Qt::SolidPattern));
    d_link.setBackground(QBrush(QColor(204, 255, 255), Qt::SolidPattern));

    d_listFrame.setProperty(FrameKindProperty, int(ListFrame));
    d_listFrame.setPosition(QTextFrameFormat::InFlow);
    d_listFrame.setBorder(0);
    d_listFrame.setMargin(a);
    d_codeFrame.setProperty(FrameKindProperty, int(CodeFrame));
    d_codeFrame.setPosition(QTextFrameFormat::InFlow);
    d_codeFrame.setBorder(0);
    d_codeFrame.setMargin(a);
    d_codeFrame.setBackground(QBrush(QColor(210, 210, 210), Qt::SolidPattern));
}

Styles::~Styles()
{
    // Covers a shared table that is destroyed by its parent: the next inst() then builds a new one
    // instead of returning a dangling pointer.
    if (s_inst == this) s_inst = nullptr;
}

Styles* Styles::inst()
{
    if (s_inst == nullptr) s_inst = new Styles(nullptr, 10, 1, 5, false);
    return s_inst;
}

void Styles::setInst(Styles* styles)
{
    // Without this return, setting the current instance again would delete it below while it is
    // still shared.
    if (s_inst == styles) return;
    Styles* old = s_inst;
    // Switched before the delete, so the old table's destructor no longer finds itself in s_inst
    // and leaves the new pointer alone.
    s_inst = styles;
    if (old && old->parent() == nullptr) delete old;
}

void Styles::setFontStyle(const QString& family, float size, float factor)
{
    // The range includes Code, which takes the given family too, while d_fixed keeps its own.
    for (int n = Heading1; n <= Code; n++) {
        d_styles[n].chr.setFontFamilies({family});
        d_styles[n].chr.setFontPointSize(size * (1 + s_sizeFactor[n] * factor));
    }
    emit sigFontStyleChanged();
}

QTextBlockFormat Styles::getBlockFormat(int n) const
{
    return n >= 0 && n < StyleCount ? d_styles[n].block : QTextBlockFormat();
}

QTextCharFormat Styles::getCharFormat(int n) const
{
    return n >= 0 && n < StyleCount ? d_styles[n].chr : QTextCharFormat();
}

int Styles::getNextStyle(int n) const
{
    return n >= 0 && n < StyleCount ? d_styles[n].next : 0;
}

QTextCharFormat Styles::getStyleCharFormat(const QTextBlockFormat& block) const
{
    // A block without the property yields 0 here and so falls back to Paragraph.
    int n = block.intProperty(StyleProperty);
    if (n < Heading1 || n > Code) n = Paragraph;
    return d_styles[n].chr;
}

QFont Styles::getFont(int level) const
{
    // The argument is a heading level, not an entry number: 7 gives the font of heading 6, not
    // that of Paragraph.
    if (level >= 1 && level <= 5) return d_styles[level].chr.font();
    if (level == 0) return d_styles[Paragraph].chr.font();
    return d_styles[Heading6].chr.font();
}

} // namespace Txt
