#ifndef TXT_STYLES_H
#define TXT_STYLES_H

// Styles is the style table of the rich-text layer: the paragraph styles 1..8 (six heading
// levels, the standard paragraph, code lines), the character formats behind the seven character
// attributes, the two link formats and the frame formats of lists and code blocks.
//
// One shared instance (inst()) serves the whole program; the application context may replace it
// at start with one built from the user's font (setInst()). Cursors and views take the instance
// current at their construction and do not own it. GUI thread only.

#include <QFont>
#include <QObject>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextFrameFormat>

namespace Txt {

class Styles : public QObject
{
    Q_OBJECT
public:
    enum { StyleCount = 9 }; // entries 0..8; entry 0 is the empty style

    // Builds the table from base size `baseSize` (points), heading factor `headingFactor`,
    // paragraph spacing `spacing` and the first-line indent option of the standard paragraph.
    explicit Styles(QObject* parent = nullptr, float baseSize = 10, float headingFactor = 1, float spacing = 5,
                    bool firstLineIndent = false);
    ~Styles() override;

    // The shared instance, created on first use with (no parent, 10, 1, 5, false).
    static Styles* inst();
    // Replaces the shared instance; the previous one is deleted when it has no parent.
    // Passing null makes the next inst() build a default table.
    static void setInst(Styles* styles);

    // Sets family and point size size * (1 + f * factor) of entries 1..8 (f = 0.4, 0.2, 0.1,
    // 0.1, 0, 0, 0, 0), then emits sigFontStyleChanged().
    void setFontStyle(const QString& family, float size, float factor);

    // Formats and successor style of entry n; n outside 0..8 gives empty formats and 0.
    QTextBlockFormat getBlockFormat(int n) const;
    QTextCharFormat getCharFormat(int n) const;
    int getNextStyle(int n) const;
    // The character format of the style named by the block format's StyleProperty (values
    // outside 1..8 count as the standard paragraph 7).
    QTextCharFormat getStyleCharFormat(const QTextBlockFormat& block) const;
    // Font of a style: level 1..5 headings 1..5, 0 the standard paragraph, anything else heading 6.
    QFont getFont(int level) const;

    // The formats merged into a cursor's format by the character attributes.
    const QTextCharFormat& getItalic() const { return d_italic; }
    const QTextCharFormat& getBold() const { return d_bold; }
    const QTextCharFormat& getFixed() const { return d_fixed; }
    const QTextCharFormat& getSuper() const { return d_super; }
    const QTextCharFormat& getSub() const { return d_sub; }
    const QTextCharFormat& getUnderline() const { return d_underline; }
    const QTextCharFormat& getStrikeOut() const { return d_strikeOut; }
    // URL links: single underline, blue; binary links: light cyan background.
    const QTextCharFormat& getUrlFormat() const { return d_url; }
    const QTextCharFormat& getLinkFormat() const { return d_link; }
    // Frames of lists (kind 1) and code blocks (kind 3, light grey).
    const QTextFrameFormat& getListFrameFormat() const { return d_listFrame; }
    const QTextFrameFormat& getCodeFrameFormat() const { return d_codeFrame; }

signals:
    void sigFontStyleChanged();

private:
    struct Style
    {
        QTextBlockFormat block;
        QTextCharFormat chr;
        int next = 0;
    };
    Style d_styles[StyleCount];
    QTextCharFormat d_italic, d_bold, d_fixed, d_super, d_sub, d_underline, d_strikeOut;
    QTextCharFormat d_url, d_link;
    QTextFrameFormat d_listFrame, d_codeFrame;
};

} // namespace Txt

#endif // TXT_STYLES_H
