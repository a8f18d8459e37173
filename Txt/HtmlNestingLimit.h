#ifndef TXT_HTMLNESTINGLIMIT_H
#define TXT_HTMLNESTINGLIMIT_H

// HtmlNestingLimit keeps HTML that nests elements absurdly deep from reaching the HTML5 parser,
// whose tree construction slows down with the square of the nesting depth (and worse). One pass
// over the text follows which elements are open, with the implied end tags of paragraphs, list
// entries, definition terms and table cells, and blanks out every start tag that would open an
// element deeper than the limit, together with its end tag. The text inside such elements stays
// and flows into the deepest element kept. Byte offsets into the text do not change.
//
// The pass is linear in the length of the text. Stateless; usable from any thread.

#include <QByteArray>

namespace Txt {

class HtmlNestingLimit
{
public:
    // Real documents nest a few dozen levels; this is far above them.
    static constexpr int DefaultMaxDepth = 512;

    // Applies the limit to the UTF-8 text in place; true when a tag was blanked out.
    static bool apply(QByteArray& html, int maxDepth = DefaultMaxDepth);

    HtmlNestingLimit() = delete;
};

} // namespace Txt

#endif // TXT_HTMLNESTINGLIMIT_H
