#ifndef KW_TESTS_KWSAMPLE_H
#define KW_TESTS_KWSAMPLE_H

// The sample outline of the main-job script ("scripts/sample/tour.kwdx"), built frame by frame:
// titles, sub-items, links between items and an alias, in an outline stream without a repository
// UUID, so that its links and alias resolve to the copies in whatever repository imports it.
// The test of kwtool compares the committed file with these bytes; run it with KW_WRITE_SAMPLE=1
// to write the file anew after a change here.

#include <Oln2/Link.h>
#include <Oln2/OutlineUdbStream.h>
#include <QFile>
#include <QTextDocument>
#include <Stream/DataWriter.h>
#include <Txt/TextCursor.h>
#include <Txt/TextOutStream.h>

namespace KwSample {

inline Stream::DataCell str(const QString& s)
{
    Stream::DataCell c;
    c.setString(s);
    return c;
}

// A rich text of pieces: plain text (0), or a link to the item with that OID in the stream.
inline Stream::DataCell rich(const QList<QPair<QString, quint64>>& pieces)
{
    QTextDocument doc;
    Txt::TextCursor cur(&doc);
    for (const auto& p : pieces) {
        if (p.second == 0) {
            cur.insertText(p.first);
        } else {
            Oln::Link link(p.second, QUuid());
            link.d_panr = true;
            cur.insertLink(link.writeTo(), p.first);
        }
    }
    Stream::DataCell c;
    c.setBml(Txt::TextOutStream::toBml(&doc));
    return c;
}

// Writes the header of an outline stream: its tag, magic and version, the time it was written,
// the outline's name and identifier, no repository UUID, and its creation and valid time.
inline void writeHeader(Stream::DataWriter& w, const QString& name, const QString& ident, const QDateTime& when)
{
    using Stream::DataCell;
    using Stream::NameTag;
    DataCell c;
    c.setTag(NameTag("olns"));
    w.writeSlot(c);
    c.setUInt32(Oln::OutlineUdbStream::Magic);
    w.writeSlot(c);
    c.setUInt16(Oln::OutlineUdbStream::Version);
    w.writeSlot(c);
    c.setDateTime(when);
    w.writeSlot(c);
    w.writeSlot(str(name));
    w.writeSlot(str(ident));
    c.setNull();
    w.writeSlot(c);
    c.setDateTime(when);
    w.writeSlot(c);
    w.writeSlot(c);
}

// Opens the frame of an expanded item with its stream OID, title flag, alias target (0: none)
// and text (an invalid cell: none); its sub-items follow, then the caller ends the frame.
inline void startItem(Stream::DataWriter& w, quint64 oid, const Stream::DataCell& text, bool title = false,
                      quint64 alias = 0)
{
    using Stream::DataCell;
    using Stream::NameTag;
    DataCell yes;
    yes.setBool(true);
    w.startFrame(NameTag("oln"));
    DataCell o;
    o.setOid(oid);
    w.writeSlot(o, NameTag("oid"));
    if (title) w.writeSlot(yes, NameTag("titl"));
    w.writeSlot(yes, NameTag("exp"));
    if (alias) {
        o.setOid(alias);
        w.writeSlot(o, NameTag("ali"));
    }
    if (text.isValid()) w.writeSlot(text, NameTag("text"), true);
}

inline QByteArray tour()
{
    using Stream::DataCell;
    Stream::DataWriter w;
    writeHeader(w, "Knotweave tour", "TOUR", QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
    auto item = [&](quint64 oid, const DataCell& text, bool title = false, quint64 alias = 0) {
        startItem(w, oid, text, title, alias);
    };
    auto end = [&]() { w.endFrame(); };
    item(1, str("Knotweave"), true);
    item(2,
         str("An outliner with cross-links: every item holds one formatted paragraph, and any item can be a title."));
    end();
    item(3, str("Links and aliases"), true);
    item(4, rich({{"A link shows its target, like the repository note ", 0},
                  {"repository", 7},
                  {" or the search note ", 0},
                  {"search", 9},
                  {".", 0}}));
    end();
    item(5, DataCell(), false, 7); // an alias of item 7
    end();
    end();
    item(6, str("Repository"), true);
    item(7, str("Everything lives in one repository file; outlines move between repositories as .kwdx streams."));
    end();
    item(8, str("Back references: every item lists the items that link to it or stand for it."));
    end();
    end();
    item(9, str("Search: a German full-text index answers word queries (Stichwortsuche in allen Eintr\u00e4gen)."));
    end();
    end();
    return w.getStream();
}

// The bytes of a committed sample file, which its test compares with the bytes built here. With
// KW_WRITE_SAMPLE set, the built bytes are written to the file first. Empty when it cannot be read.
inline QByteArray committedSample(const QString& path, const QByteArray& built)
{
    if (qEnvironmentVariableIsSet("KW_WRITE_SAMPLE")) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) out.write(built);
    }
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace KwSample

#endif // KW_TESTS_KWSAMPLE_H
