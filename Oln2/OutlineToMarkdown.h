#ifndef OLN_OUTLINETOMARKDOWN_H
#define OLN_OUTLINETOMARKDOWN_H

// OutlineToMarkdown writes an outline as a Markdown document: the outline's name is the level 1
// heading; a title item whose ancestors are all titles becomes a heading one level below its
// parent's (at most level 6); every other item is a list entry ("- "), its sub-items nested two
// spaces deeper. Each item starts with an anchor <a id="OID"></a>, so that links to items of the
// same outline are in-page links "#OID"; links to other objects are their "xoid" URLs and
// hyperlinks keep their URLs. Bold, italic, strike-out and fixed pitch become "**", "*", "~~" and
// backticks; code blocks become fenced blocks; images are written as PNG files beside the
// document and referenced by their file names. Other paragraphs of one item follow on lines of
// their own at the item's indentation.
//
// One object per export; single-threaded; the caller holds the read transaction.

#include <QString>
#include <Udb/Obj.h>

class QTextStream;

namespace Oln {

class OutlineToMarkdown
{
public:
    // `imageDir` is where images go, named `imageBase` followed by "-N.png" (N from 1).
    OutlineToMarkdown(const QString& imageDir, const QString& imageBase);

    // Writes the document. Returns the error text, empty on success.
    QString write(QTextStream& out, const Udb::Obj& outline);

private:
    QString textOf(const Udb::Obj& item, const QString& indent);

    QString d_imageDir;
    QString d_imageBase;
    Udb::Obj d_oln;
    int d_images = 0;
    QString d_error;
};

} // namespace Oln

#endif // OLN_OUTLINETOMARKDOWN_H
