#ifndef OLN_TEXTTOOUTLINE_H
#define OLN_TEXTTOOUTLINE_H

// TextToOutline turns tab-indented plain text (as pasted from another outliner or an editor) into
// a tree of outline items: each line is one item, and the number of leading tabs is its depth.
// A line that begins with "FINITO" ends the text.
//
// The converter only creates objects in the given transaction; the caller aggregates the
// top-level items, and commits or rolls back. Stateless; single-threaded.

#include <QList>
#include <QString>
#include <Udb/Obj.h>

namespace Udb {
class Transaction;
}

namespace Oln {

class TextToOutline
{
public:
    // One line of the text with its depth, as the converter places it.
    struct Line
    {
        int depth = 0; // levels below the top, never more than one below the line before
        QString text;  // without leading tabs and without "\r"
    };

    // The items of `text`, each carrying its sub-items; the top-level items are not aggregated.
    // Every item gets the creation time, `homeOid` as home (when not 0) and is expanded.
    // An empty text gives an empty list.
    static QList<Udb::Obj> textToOutline(const QString& text, Udb::Transaction* txn, quint32 homeOid);

    // The lines of `text` with their depths: "\r" before a line end is dropped, a line end at the
    // very end makes no line of its own, the text stops before a line that begins with "FINITO",
    // and a line deeper than one below the line before (a first line that is indented included)
    // is placed one below it (at the top for the first line). No line goes deeper than
    // OutlineUdbStream::MaxDepth - 1, so that every outline made of text can be exported and
    // imported again. Empty lines stay. Zero characters (U+0000), which a stored text cannot
    // hold, are dropped before the lines are read.
    static QList<Line> splitLines(const QString& text);

    TextToOutline() = delete;
};

} // namespace Oln

#endif // OLN_TEXTTOOUTLINE_H
