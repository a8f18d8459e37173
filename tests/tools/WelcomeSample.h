#ifndef KW_TESTS_WELCOMESAMPLE_H
#define KW_TESTS_WELCOMESAMPLE_H

// The welcome outline that the main-job script puts into a new default repository
// ("scripts/sample/welcome.kwdx"), built frame by frame: titles, formatted text (bold, italic,
// underline, strike-out, super- and subscript, fixed pitch), links to items and an alias, in an
// outline stream without a repository UUID, so that its links and its alias resolve to the copies
// in whatever repository imports it. tst_welcome compares the committed file with these bytes;
// run it with KW_WRITE_SAMPLE=1 to write the file anew after a change here.

#include "KwSample.h"
#include <Txt/Styles.h>

namespace KwSample {

// One run of a formatted text: plain or formatted text, or (link != 0) a link to the item with
// that OID in the stream.
struct Run
{
    enum Format { Plain = 0, Bold = 1, Italic = 2, Underline = 4, Strike = 8, Super = 16, Sub = 32, Fixed = 64 };
    QString text;
    int format = Plain;
    quint64 link = 0;
};

inline Stream::DataCell formatted(const QList<Run>& runs)
{
    QTextDocument doc;
    Txt::TextCursor cur(&doc);
    for (const Run& r : runs) {
        if (r.link != 0) {
            Oln::Link link(r.link, QUuid());
            link.d_panr = true;
            cur.insertLink(link.writeTo(), r.text);
            continue;
        }
        // Off first, then on: super- and subscript share one property, so clearing one after
        // setting the other would lose it.
        cur.setBold(false);
        cur.setItalic(false);
        cur.setUnderline(false);
        cur.setStrikeOut(false);
        cur.setSuper(false);
        cur.setSub(false);
        cur.setFixed(false);
        if (r.format & Run::Bold) cur.setBold(true);
        if (r.format & Run::Italic) cur.setItalic(true);
        if (r.format & Run::Underline) cur.setUnderline(true);
        if (r.format & Run::Strike) cur.setStrikeOut(true);
        if (r.format & Run::Super) cur.setSuper(true);
        if (r.format & Run::Sub) cur.setSub(true);
        if (r.format & Run::Fixed) cur.setFixed(true);
        cur.insertText(r.text);
    }
    Stream::DataCell c;
    c.setBml(Txt::TextOutStream::toBml(&doc));
    return c;
}

inline QByteArray welcome()
{
    using Stream::DataCell;
    Stream::DataWriter w;
    writeHeader(w, "Welcome to Knotweave", "START", QDateTime(QDate(2026, 12, 20), QTime(9, 0), Qt::UTC));
    auto item = [&](quint64 oid, const DataCell& text, bool title = false, quint64 alias = 0) {
        startItem(w, oid, text, title, alias);
    };
    auto end = [&]() { w.endFrame(); };
    // OIDs in the stream: 1 Welcome, 4 Writing, 8 Links and aliases, 13 Finding things (titles);
    // 5 is the tip that the alias 10 stands for.
    item(1, str("Welcome to Knotweave"), true);
    item(2, str("Knotweave is an outliner with cross-links. This repository file holds any number of outlines; "
                "the History dock on the left lists them. Everything is stored the moment an edit ends, so "
                "there is no Save."));
    end();
    item(3, formatted({{"Every item holds one formatted paragraph: "},
                       {"bold", Run::Bold},
                       {", "},
                       {"italic", Run::Italic},
                       {", "},
                       {"underlined", Run::Underline},
                       {", "},
                       {"struck out", Run::Strike},
                       {", E = mc"},
                       {"2", Run::Super},
                       {", H"},
                       {"2", Run::Sub},
                       {"O and "},
                       {"fixed-pitch text", Run::Fixed},
                       {"."}}));
    end();
    end();
    item(4, str("Writing"), true);
    item(5, str("Return adds the next item; Tab and Shift+Tab indent and unindent it; Shift+Up and Shift+Down "
                "move it."));
    end();
    item(6, formatted({{"Ctrl+T makes an item a title, like the headings of this outline. "},
                       {"Ctrl+B", Run::Bold},
                       {", "},
                       {"Ctrl+I", Run::Italic},
                       {" and "},
                       {"Ctrl+U", Run::Underline},
                       {" format the text you select."}}));
    end();
    item(7, str("Ctrl+N in the History list starts a new outline. Right-click anywhere for every command: "
                "imports, exports, fonts, full screen (F11) and more."));
    end();
    end();
    item(8, str("Links and aliases"), true);
    item(9, formatted({{"A link shows the item it points to and takes you there with Ctrl+click: "},
                       {"Writing", Run::Plain, 4},
                       {" or "},
                       {"Finding things", Run::Plain, 13},
                       {"."}}));
    end();
    item(10, DataCell(), false, 5); // an alias of the Return tip
    end();
    item(11, str("The row above is an alias: it stands for an item of another section and always shows its "
                 "current text."));
    end();
    item(12, str("To make either, select a row by clicking its number and copy it with Ctrl+C; then Ctrl+Shift+V "
                 "(Paste Special) pastes a link into the text you are editing, or an alias between the rows. The \""
                 "Referenced by\" dock lists the items that point at the current one."));
    end();
    end();
    item(13, str("Finding things"), true);
    item(14, str("Ctrl+F opens the Search dock: a full-text index with German stop words and stems answers word "
                 "queries (Stichwortsuche in allen Eintr\u00e4gen)."));
    end();
    item(15, str("Alt+Left and Alt+Right go back and forward through the items you visited; Ctrl+Tab switches "
                 "between the open outlines."));
    end();
    item(16, str("Right-click this outline and tick \"Open on Start\" to see it whenever this repository opens."));
    end();
    end();
    return w.getStream();
}

} // namespace KwSample

#endif // KW_TESTS_WELCOMESAMPLE_H
