// kw_fuzz_seeds DIR: writes the seed corpus of every fuzz harness into DIR/<harness>/, one file per
// input. The seeds are the golden byte vectors of the test suite and what the project's own writers
// produce: cells of every type (plain and compressed), framed streams, bml documents, object
// references, a small repository and HTML; for the outline layer link payloads, outline streams
// of both formats, items payloads, tab-indented text, the Ecco text form and HTML exports of the
// fuzzers' sample repository, with that repository's UUID written as Fuzz::seedDbUuidBytes(). Existing files are
// overwritten; the program never reads anything but what it writes itself.
#include "FuzzOutline.h"
#include "FuzzSupport.h"
#include <Oln2/Link.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineUdbStream.h>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTextDocument>
#include <QUuid>
#include <Stream/DataCell.h>
#include <Stream/DataWriter.h>
#include <Txt/Styles.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextOutStream.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/IndexMeta.h>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>
#include <cstdio>
#include <functional>

using Stream::DataCell;
using Stream::DataWriter;
using Stream::NameTag;

namespace {

// Set once by main before the writers run; seed() and the functions that read seeds back resolve
// their paths against it.
QDir s_root;

// Writes one seed; its name is a digest of the bytes, so the same input is written once.
void seed(const char* harness, const QByteArray& bytes)
{
    // Keyed by directory name and kept for the whole run. Several writers share a harness
    // (streamSeeds, bmlSeeds and outlineSeeds all add to "stream"), so only the first call for a
    // name may clear the directory; clearing on a later call would delete what the earlier writers
    // left there.
    static QSet<QString> cleared; // harness directories emptied of an earlier run's seeds
    const QString dir = QString::fromLatin1(harness);
    if (!cleared.contains(dir)) {
        QDir(s_root.filePath(dir)).removeRecursively();
        cleared.insert(dir);
    }
    // Recreates the directory that the first call has just removed. mkpath also succeeds when the
    // path exists, so later calls pass through here unchanged.
    s_root.mkpath(dir);
    // Forty hex digits of SHA-1. Equal inputs from different writers land on the same name and
    // rewrite the same bytes, so callers need not look for duplicates themselves.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    QFile f(s_root.filePath(QString::fromLatin1(harness) + QLatin1Char('/') + name));
    // WriteOnly truncates an existing file. A short write counts as a failure too, and either
    // failure ends the program, so a successful run does not skip a seed.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        fprintf(stderr, "kw_fuzz_seeds: cannot write %s\n", qPrintable(f.fileName()));
        exit(1);
    }
}

// A 3 by 2 picture encoded as PNG, shared by the image cell, the document with a picture and the
// data URL in htmlSeeds. One pixel is half transparent, so the alpha channel carries more than one
// value.
QByteArray tinyPng()
{
    QImage img(3, 2, QImage::Format_ARGB32);
    // A QImage created from a size has undefined pixels. The fill has to come first, both to
    // define the other five pixels and because it would wipe out the single pixel set next.
    img.fill(qRgba(10, 200, 30, 255));
    img.setPixel(1, 1, qRgba(0, 0, 255, 128));
    QByteArray png;
    // The buffer writes straight into png, so the bytes are complete once save returns and the
    // array can be returned while the buffer still exists.
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// ---- cells ---------------------------------------------------------------------------------

// Golden encodings of the cell tests.
const char* const s_goldenCells[] = {
    "00", "01", "02", "0d64626964", "0d70617200", "18822c", "1c01", "1a8100", "1b818000", "197f", "1400020001", "0eab",
    "121234", "03fffffffe", "1e80000001", "0ffffffffffffffffe", "1d0102030405060708", "043ff8000000000000",
    "053fc00000", "0a00256859", "0b0038cefc", "11002568598038cefc", "11002568590038cefc", "100102fffe", "280461626300",
    "2802e400", "280100", "2803616200", "2c03686900", "160a687474703a2f2f612f00", "290100", "2906c3a4e282ac00",
    "2a043c623e00", "2b053c782f3e00", "3c030a0b0c", "3c00", "3c020100", "4200", "17104a21e972c2544282bd9f714f8e0c7865",
    "7203616200",
    // older DateTime symbol (time word first)
    "0c0038cefc00256859"};

QList<DataCell> sampleCells()
{
    QList<DataCell> cells;
    // Every setter gets a newly constructed cell, so nothing of the previous type can remain in
    // the next sample.
    auto add = [&](const std::function<void(DataCell&)>& set) {
        DataCell c;
        set(c);
        cells << c;
    };
    add([](DataCell& c) { c.setNull(); });
    add([](DataCell& c) { c.setBool(true); });
    add([](DataCell& c) { c.setAtom(131073); });
    // Forty bits set, so the value does not fit into 32 bits.
    add([](DataCell& c) { c.setOid(Q_UINT64_C(0xFFFFFFFFFF)); });
    add([](DataCell& c) { c.setRid(7); });
    add([](DataCell& c) { c.setSid(3); });
    add([](DataCell& c) { c.setId32(0xFFFFFFFFu); });
    add([](DataCell& c) { c.setId64(Q_UINT64_C(0x8000000000000000)); });
    // Negative zero compares equal to 0.0 but has its sign bit set, so an encoding of the raw bits
    // differs from that of plain zero.
    add([](DataCell& c) { c.setDouble(-0.0); });
    add([](DataCell& c) { c.setFloat(3.25f); });
    // Mixes characters of one UTF-16 unit with one outside the basic plane, which a QString holds
    // as a surrogate pair.
    add([](DataCell& c) { c.setString(QStringLiteral("Grüße, \u4e2d\u6587 and \U0001F600")); });
    // This and some of the later values are long runs of one byte or a repeated fragment. Such
    // data shrinks well, so the compressed form written by cellSeeds really differs from the plain
    // one.
    add([](DataCell& c) { c.setString(QString(300, QLatin1Char('w'))); });
    add([](DataCell& c) { c.setLatin1(QByteArray(200, 'l')); });
    add([](DataCell& c) { c.setAscii("ascii text"); });
    add([](DataCell& c) { c.setLob(QByteArray(256, '\x5a')); });
    add([](DataCell& c) { c.setHtml(QStringLiteral("<p>para <b>bold</b></p>").repeated(10)); });
    add([](DataCell& c) { c.setXml(QStringLiteral("<x a='1'/>")); });
    add([](DataCell& c) { c.setUrl("xoid:12@4a21e972-c254-4282-bd9f-714f8e0c7865"); });
    add([](DataCell& c) { c.setUuid(QUuid(QStringLiteral("{4A21E972-C254-4282-BD9F-714F8E0C7865}"))); });
    add([](DataCell& c) { c.setTag(NameTag("frag")); });
    add([](DataCell& c) { c.setDate(QDate(2026, 12, 20)); });
    add([](DataCell& c) { c.setTime(QTime(23, 59, 59, 999)); });
    add([](DataCell& c) { c.setDateTime(QDateTime(QDate(1999, 12, 31), QTime(12, 0), Qt::UTC)); });
    add([](DataCell& c) { c.setTimeSlot(10, 20); });
    add([](DataCell& c) { c.setUInt8(0); });
    add([](DataCell& c) { c.setUInt16(65535); });
    // Written as a subtraction because 2147483648 does not fit an int: negating that literal would
    // give a wider type. The 64-bit minimum below is built in the same way.
    add([](DataCell& c) { c.setInt32(-2147483647 - 1); });
    add([](DataCell& c) { c.setUInt32(1); });
    add([](DataCell& c) { c.setInt64(Q_INT64_C(-9223372036854775807) - 1); });
    add([](DataCell& c) { c.setUInt64(42); });
    // The PNG is decoded again first, because the setter is given a QImage here and not the bytes
    // of an image file.
    add([](DataCell& c) { c.setImage(QImage::fromData(tinyPng(), "PNG")); });
    return cells;
}

// Golden cells go out as they are, while each sample cell is written twice, with the last flag of
// writeCell off and then on. Where both calls give the same bytes, the digest name leaves a single
// file.
void cellSeeds()
{
    for (const char* hex : s_goldenCells)
        seed("cell", QByteArray::fromHex(hex));
    for (const DataCell& c : sampleCells()) {
        seed("cell", c.writeCell(false, false));
        seed("cell", c.writeCell(false, true));
    }
}

// ---- framed streams ------------------------------------------------------------------------

void streamSeeds()
{
    {
        // Without a device the writer collects its output itself, and getStream hands it over.
        // Each startFrame needs its endFrame before that: here three sibling "par" frames are
        // closed one by one inside the outer "rtxt" frame.
        DataWriter w;
        w.startFrame(NameTag("rtxt"));
        DataCell v;
        v.setAscii("0.1");
        w.writeSlot(v, NameTag("ver"));
        for (int i = 0; i < 3; i++) {
            w.startFrame(NameTag("par"));
            DataCell t;
            t.setString(QStringLiteral("paragraph %1").arg(i));
            w.writeSlot(t, NameTag("text"));
            w.endFrame();
        }
        w.endFrame();
        seed("stream", w.getStream());
    }
    {
        // Text names written in full and then by number, atoms, nesting and compressed values.
        DataWriter w;
        DataCell v;
        // One writer has to serve all three rounds, since the short form of a name refers to its
        // earlier use in the same stream. The oids are 0, 1000 and 2000, so zero is among them.
        for (int i = 0; i < 3; i++) {
            v.setUInt32(quint32(i));
            w.writeSlot(v, "objTable");
            v.setOid(quint64(i) * 1000);
            w.writeSlot(v, "dirTable");
        }
        // An unnamed frame around a named one. Inside are two slots with the last argument true,
        // which asks for compression: one is named by an atom number, the other has an empty tag.
        w.startFrame();
        w.startFrame(NameTag("in"));
        v.setString(QString(400, QLatin1Char('c')));
        w.writeSlot(v, 131073u, true);
        v.setLob(QByteArray(300, '\1'));
        w.writeSlot(v, NameTag(), true);
        w.endFrame();
        w.endFrame();
        v.setNull();
        // Written after both frames are closed, so the stream ends with an unnamed null slot at
        // the top level.
        w.writeSlot(v);
        seed("stream", w.getStream());
    }
    {
        // A stream on a device, as the repository's records are written.
        QBuffer buf;
        DataWriter w(&buf);
        DataCell v;
        v.setUuid(QUuid(QStringLiteral("{4A21E972-C254-4282-BD9F-714F8E0C7865}")));
        w.writeSlot(v, "dbid");
        v.setId32(6);
        w.writeSlot(v, "ver");
        // The returned bytes are dropped, because with a device the seed is taken from the buffer
        // behind it.
        w.getStream();
        seed("stream", buf.data());
    }
    // Hand-made fragments: an end before any begin, a name-number never defined, a frame with text name.
    seed("stream", QByteArray::fromHex("70"));
    // The compiler joins the two literals before fromHex sees them, giving four bytes here and
    // eight in the next fragment.
    seed("stream", QByteArray::fromHex("7701"
                                       "0101"));
    seed("stream", QByteArray::fromHex("6e7203616200"
                                       "0170"));
}

// ---- bml documents -------------------------------------------------------------------------

QList<std::function<void(QTextDocument&)>> documentBuilders()
{
    using Txt::TextCursor;
    // The order matters: repositorySeed takes the builder at index 3, the one with the character
    // styles. New builders belong at the end, or that index has to follow.
    QList<std::function<void(QTextDocument&)>> b;
    // Leaves the document untouched, so the empty document is a seed as well.
    b << [](QTextDocument&) {};
    b << [](QTextDocument& d) { TextCursor(&d).insertText(QStringLiteral("ab")); };
    b << [](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText(QStringLiteral("a"));
        c.insertParagraph();
        c.insertText(QStringLiteral("b"));
    };
    // Each format is set on the cursor before the text it applies to and switched off before the
    // next group. This gives five runs: bold, italic with fixed, underlined with strike-out,
    // superscript and subscript.
    b << [](QTextDocument& d) {
        TextCursor c(&d);
        c.setBold(true);
        c.insertText(QStringLiteral("x"));
        c.setBold(false);
        c.setItalic(true);
        c.setFixed(true);
        c.insertText(QStringLiteral("y"));
        c.setItalic(false);
        c.setFixed(false);
        c.setUnderline(true);
        c.setStrikeOut(true);
        c.insertText(QStringLiteral("z"));
        c.setUnderline(false);
        c.setStrikeOut(false);
        c.setSuper(true);
        c.insertText(QStringLiteral("2"));
        c.setSuper(false);
        c.setSub(true);
        c.insertText(QStringLiteral("i"));
    };
    b << [](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText(QStringLiteral("see "));
        c.insertUrl(QStringLiteral("http://example.org/x"), QStringLiteral("here"));
        c.insertText(QStringLiteral(" and "));
        c.insertLink(QByteArray("\x01\x02\x03", 3), QStringLiteral("item"));
    };
    b << [](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText(QStringLiteral("Title"));
        // The style is set while the cursor is still in the title's paragraph. After the break it
        // is set back explicitly, so the body does not depend on what a new paragraph takes over
        // from the one before.
        c.setParagraphStyle(Txt::Heading2);
        c.insertParagraph();
        c.setParagraphStyle(Txt::Paragraph);
        c.insertText(QStringLiteral("body"));
    };
    b << [](QTextDocument& d) {
        TextCursor c(&d);
        c.createList(QTextListFormat::ListDecimal);
        c.insertText(QStringLiteral("one"));
        c.insertParagraph();
        c.insertText(QStringLiteral("two"));
        c.insertParagraph();
        // Set after the break, so only the third list item moves to the deeper level.
        c.setIndentLevel(2);
        c.insertText(QStringLiteral("three"));
    };
    b << [](QTextDocument& d) {
        TextCursor c(&d);
        c.createCodeBlock();
        c.insertText(QStringLiteral("int main()\n{\n    return 0;\n}"));
    };
    b << [](QTextDocument& d) {
        TextCursor c(&d);
        c.insertText(QStringLiteral("pic: "));
        // Shown at 6 by 4, twice the picture's own 3 by 2, so the display size differs from the
        // pixel size.
        c.insertImage(QVariant(QImage::fromData(tinyPng(), "PNG")), 6, 4);
    };
    return b;
}

// Every builder fills a new document, which feeds four harnesses: the bml itself, the same bytes
// as a framed stream, a cell holding that bml, and the HTML export as import input. Adding one
// builder therefore extends all four.
void bmlSeeds()
{
    for (const auto& build : documentBuilders()) {
        QTextDocument doc;
        build(doc);
        const QByteArray bml = Txt::TextOutStream::toBml(&doc);
        seed("bml", bml);
        seed("stream", bml);
        DataCell cell;
        cell.setBml(bml);
        seed("cell", cell.writeCell(false, true));
        Txt::TextHtmlExporter ex(&doc, true);
        // The charset name given to toHtml has to agree with the conversion to bytes that follows,
        // so both say UTF-8.
        seed("htmlimport", ex.toHtml(QStringLiteral("utf-8")).toUtf8());
    }
}

// ---- object references ---------------------------------------------------------------------

void objectRefSeeds()
{
    // fromRfc4122 expects exactly 16 bytes in network order and returns a null UUID for another
    // length.
    const QUuid db = QUuid::fromRfc4122(Fuzz::seedDbUuidBytes());
    // Builds one payload: an unnamed slot with the repository's UUID, then one unnamed slot for
    // each oid in the given order.
    auto refs = [&](const QList<quint64>& oids, const QUuid& uuid) {
        DataWriter w;
        DataCell c;
        c.setUuid(uuid);
        w.writeSlot(c);
        for (quint64 oid : oids) {
            // Zero in the list asks for a null cell, so {2, 0, 3} becomes oid 2, null, oid 3 after
            // the UUID.
            if (oid == 0)
                c.setNull();
            else
                c.setOid(oid);
            w.writeSlot(c);
        }
        return w.getStream();
    };
    seed("objectrefs", refs({1, 2, 3}, db));
    seed("objectrefs", refs({7, 6, 5, 4, 3, 2, 1}, db));
    seed("objectrefs", refs({2, 0, 3}, db));
    seed("objectrefs", refs({Q_UINT64_C(0xFFFFFFFF), 1, 300}, db));
    // The same kind of reference under another UUID, which makes it point to a different
    // repository.
    seed("objectrefs", refs({1}, QUuid(QStringLiteral("{4A21E972-C254-4282-BD9F-714F8E0C7865}"))));
}

// ---- a repository --------------------------------------------------------------------------

// A small outline: a root with two items, one with a sub-item, text attributes (plain, bml and
// HTML), a time stamp, a value index over the titles, a queue of visited items and map entries.
bool repositorySeed(const QString& path)
{
    // Numbered upwards from the first value: TypeItem is 131074, AttrText 131075, AttrTitle 131076
    // and AttrModified 131077. Inserting a name in the middle would shift the ones after it.
    enum : quint32 { TypeOutline = 131073, TypeItem, AttrText, AttrTitle, AttrModified };
    try {
        Udb::Database db;
        db.open(path);
        db.presetAtom("Outline", TypeOutline);
        db.presetAtom("OutlineItem", TypeItem);
        db.presetAtom("AttrText", AttrText);
        db.presetAtom("AttrTitle", AttrTitle);
        Udb::IndexMeta titles(Udb::IndexMeta::Value);
        titles.d_items << Udb::IndexMeta::Item(AttrTitle);
        db.createIndex("IdxItemTitle", titles);
        db.getDbUuid(true);
        // Declared after the database, so it is destroyed first on every way out of the block.
        // Both are gone before the function returns, and the caller can then read a closed file.
        Udb::Transaction txn(&db);
        Udb::Obj root = txn.createObject(TypeOutline, true);
        root.setString(AttrTitle, QStringLiteral("Sample outline"));
        QList<Udb::Obj> items;
        for (const char* t : {"Groceries", "Reading list"}) {
            Udb::Obj item = root.createAggregate(TypeItem);
            item.setString(AttrTitle, QString::fromLatin1(t));
            item.setTimeStamp(AttrModified);
            items << item;
        }
        // Hangs below "Reading list", the last item created; "Groceries", the first, gets the HTML
        // text further down.
        Udb::Obj sub = items.last().createAggregate(TypeItem);
        {
            QTextDocument doc;
            // Index 3 is the builder with the character styles, so the stored bml carries several
            // formats.
            documentBuilders().at(3)(doc);
            DataCell bml;
            bml.setBml(Txt::TextOutStream::toBml(&doc));
            sub.setValue(AttrText, bml);
        }
        DataCell html;
        html.setHtml(QStringLiteral("<p>Die <b>Verwandlung</b></p>"));
        items.first().setValue(AttrText, html);
        DataCell visited;
        visited.setOid(sub.getOid());
        // The same oid is appended twice on purpose to the queue, which gives it two equal
        // entries.
        root.appendSlot(visited);
        root.appendSlot(visited);
        DataCell key;
        key.setString(QStringLiteral("last opened"));
        // A map key is a list of cells, here with one string in it; the value is the cell with the
        // sub-item's oid.
        root.setCell(QList<DataCell>() << key, visited);
        txn.commit();
    } catch (const Udb::DatabaseException& e) {
        fprintf(stderr, "kw_fuzz_seeds: cannot write the repository: %s\n", qPrintable(e.getMsg()));
        return false;
    }
    return true;
}

// The repository is built as an ordinary file next to the harness directories, read back whole as
// one seed and then removed.
void repositorySeeds()
{
    const QString path = s_root.filePath(QStringLiteral("sample.kwdb"));
    // A file left by an interrupted run has to go first, otherwise open would continue with its
    // contents. When there is none, remove just returns false.
    QFile::remove(path);
    // No message here, because repositorySeed has already printed the reason.
    if (!repositorySeed(path)) exit(1);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) exit(1);
    seed("repository", f.readAll());
    // Closed before the removal, since some platforms refuse to delete an open file.
    f.close();
    QFile::remove(path);
}

// ---- HTML ----------------------------------------------------------------------------------

void htmlSeeds()
{
    const QByteArray png = tinyPng().toBase64();
    // Includes list items without end tags, a list inside a table cell, upper-case and lower-case
    // link schemes, named and numeric entities, and a fragment between clipboard markers.
    const QByteArray pages[] = {
        "<html><body><p>Hello <b>bold</b> <i>italic</i> <u>under</u> <s>strike</s> x<sup>2</sup> "
        "H<sub>2</sub>O</p></body></html>",
        "<table border=1><tr><td>a</td><td><ul><li>one<li>two<ol><li>deep</ol></ul></td></tr>"
        "<tr><td colspan=2><code>fixed</code> and <tt>tt</tt></td></tr></table>",
        "<pre>line 1\n  line 2\n</pre><p><kbd>Ctrl</kbd>+<samp>C</samp></p>",
        "<html><head><meta name=\"qrichtext\" content=\"1\"/></head><body>before<!--StartFragment-->"
        "<p>inside <a href=\"http://example.org/\">link</a></p><!--EndFragment-->after</body></html>",
        "<p><a href=\"binlink:AQID\">item one</a> and <a href=\"BINLINK:AQ==\">two</a></p>",
        "<p>entities &amp; &lt; &gt; &nbsp; &eacute; &#x4e2d; &#20013;</p><br><hr><h1>Head</h1><h3>three</h3>",
        "<p style=\"font-family:Courier New; font-weight:600\">styled</p><div><span>span</span></div>",
        "<dl><dt>term</dt><dd>definition</dd></dl><blockquote>quoted</blockquote>",
    };
    for (const QByteArray& p : pages)
        seed("htmlimport", p);
    // Kept out of the array because it is put together at run time from the encoded picture.
    seed("htmlimport", "<p>image <img src=\"data:image/png;base64," + png + "\" width=6 height=4></p>");
}

// ---- the outline layer ---------------------------------------------------------------------

DataCell textCell(const QString& s)
{
    DataCell c;
    c.setString(s);
    return c;
}

// An older-format stream: its header, then a root frame with items, as the test suite builds it.
QByteArray oldStream(bool withHeader, int depth)
{
    // The root frame gets three items: one with further slots and a chain of nested frames, one
    // with a UUID slot, and one whose text is an HTML cell.
    DataWriter w;
    if (withHeader) {
        w.writeSlot(textCell(QStringLiteral("KnotweaveStream")));
        w.writeSlot(textCell(QStringLiteral("0.1")));
        DataCell when;
        when.setDateTime(QDateTime(QDate(2003, 4, 5), QTime(6, 7)));
        w.writeSlot(when);
    }
    w.startFrame(NameTag("oln"));
    w.writeSlot(textCell(QStringLiteral("root text")), NameTag("text"));
    w.startFrame(NameTag("oln"));
    w.writeSlot(textCell(QStringLiteral("first")), NameTag("text"));
    DataCell yes;
    yes.setBool(true);
    w.writeSlot(yes, NameTag("titl"));
    w.writeSlot(textCell(QStringLiteral("ID7")), NameTag("id"));
    w.writeSlot(textCell(QStringLiteral("A7")), NameTag("aid"));
    w.writeSlot(yes, NameTag("exp"));
    // Each round opens a frame inside the previous one and leaves it open: depth 2 puts "nested 1"
    // inside "nested 0". The next loop closes as many as were opened; with depth 0 neither runs
    // and the first item stays a leaf.
    for (int i = 0; i < depth; i++) {
        w.startFrame(NameTag("oln"));
        w.writeSlot(textCell(QStringLiteral("nested %1").arg(i)), NameTag("text"));
        w.writeSlot(yes, NameTag("ro"));
    }
    for (int i = 0; i < depth; i++)
        w.endFrame();
    // Closes the first item only. The root frame stays open for its other two items until the last
    // endFrame.
    w.endFrame();
    w.startFrame(NameTag("oln"));
    DataCell uuid;
    uuid.setUuid(QUuid(QStringLiteral("{4A21E972-C254-4282-BD9F-714F8E0C7865}")));
    // The UUID slot comes before the text slot in the same frame, and this order is what the item
    // is there to provide.
    w.writeSlot(uuid, NameTag("ali"));
    w.writeSlot(textCell(QStringLiteral("ignored after ali")), NameTag("text"));
    w.endFrame();
    w.startFrame(NameTag("oln"));
    DataCell html;
    html.setHtml(QStringLiteral("<p>an <b>HTML</b> text</p>"));
    w.writeSlot(html, NameTag("text"));
    w.endFrame();
    w.endFrame();
    return w.getStream();
}

// Has to run after bmlSeeds and htmlSeeds, because its last step reads back the pages they wrote.
// The other seeds come from one scratch repository that lives as long as this function.
void outlineSeeds()
{
    Fuzz::Scratch s;
    // standOut needs this UUID to find it in the finished bytes and write the fixed one instead,
    // so these seeds name the same repository as those of objectRefSeeds.
    const QUuid own = s.uuid();
    const Fuzz::Sample& sm = s.sample();
    Udb::Transaction* txn = s.txn();
    auto obj = [&](quint64 oid) { return Oln::OutlineItem::objectOf(txn, oid); };

    // Link payloads: the test suite's golden bytes, links to every sample object with every
    // attribute, to a missing object, to another repository and without one.
    seed("link", QByteArray::fromHex("6e746c696e6b"
                                     "756f6964001805"
                                     "756462000017100102030405060708090a0b0c0d0e0f10"
                                     "7569636f6e02"
                                     "756964000002"
                                     "756e616d6501"
                                     "75656c69640e00"
                                     "75686f6d6502"
                                     "7570616e7202"
                                     "757375626e01"
                                     "70"));
    // The last value is 2 to the power of 32 plus 5, so cutting it to 32 bits would turn it into
    // oid 5.
    const quint64 targets[] = {sm.sample, sm.title, sm.plain,     sm.linked, sm.alias,
                               sm.html,   sm.other, sm.otherItem, 999,       Q_UINT64_C(0x100000005)};
    for (quint64 oid : targets) {
        // Bit 0 switches icon and id, bit 1 home and panr. d_subn is off only for 3, and d_elid is
        // 3 only for 1. Ten targets with four combinations make forty links.
        for (int flags = 0; flags < 4; flags++) {
            Oln::Link l(oid, own);
            l.d_icon = flags & 1;
            l.d_id = flags & 1;
            l.d_home = flags & 2;
            l.d_panr = flags & 2;
            l.d_subn = flags != 3;
            l.d_elid = flags == 1 ? 3 : 0;
            seed("link", Fuzz::standOut(l.writeTo(), own));
        }
    }
    // This link and the next do not carry the scratch repository's UUID, so they need no standOut.
    seed("link", Oln::Link(sm.plain, QUuid()).writeTo());
    seed("link", Oln::Link(sm.plain, QUuid(QStringLiteral("{4A21E972-C254-4282-BD9F-714F8E0C7865}"))).writeTo());
    seed("link", Fuzz::standOut(Oln::Link::getDefault(true).writeTo(), own));

    // Outline streams of the current format: the two outlines exported, and items payloads of
    // the clipboard (one item with its sub-items, the first with the repository's UUID).
    for (quint64 oid : {sm.sample, sm.other}) {
        const QByteArray file = Fuzz::exportOutline("seeds", obj(oid));
        seed("kwdx", Fuzz::standOut(file, own));
        seed("stream", Fuzz::standOut(file, own));
    }
    for (quint64 oid : {sm.title, sm.html, sm.linked}) {
        DataWriter w;
        Oln::OutlineUdbStream::writeItem(w, obj(oid), true, true);
        seed("kwdx", Fuzz::standOut(w.getStream(), own));
    }
    {
        // Both items go through one writer and so into one payload; the third argument is true for
        // the first of them only.
        DataWriter w;
        Oln::OutlineUdbStream::writeItem(w, obj(sm.plain), true, false);
        Oln::OutlineUdbStream::writeItem(w, obj(sm.alias), false, false);
        seed("kwdx", Fuzz::standOut(w.getStream(), own));
    }

    // The older format, with and without its header.
    seed("oldstream", oldStream(true, 2));
    seed("oldstream", oldStream(false, 3));
    seed("oldstream", oldStream(false, 0));

    // Tab-indented text: the sample outlines as the program writes them as text, and the line
    // forms the text import knows.
    for (quint64 oid : {sm.sample, sm.other})
        seed("textimport", Oln::OutlineItem::outlineToText(obj(oid)).toUtf8());
    seed("textimport", "A\n\tB\n\t\tC\nD");
    // Starts two levels deep, jumps by more than one level, mixes both line endings, and has an
    // empty line and text after the FINITO line.
    seed("textimport", "\t\tA\n\tB\r\n\t\t\tC\r\n\nFINITO\nafter");
    // The literal is split because a hex escape takes all hex digits that follow: without the
    // break the "e" would become part of it. The two bytes before it are Latin-1 and not valid
    // UTF-8.
    seed("textimport", "Gr\xfc\xdf"
                       "e\n\tLatin-1\n");

    // The Ecco text form: outline lines (with dates in the forms read) and indented items.
    {
        QByteArray ecco;
        const char* const dates[] = {" 3.4.07 14:30", " 1.2.03 4:05", " 31.12.99 2359", " 7.8.70 12", ""};
        int n = 0;
        for (quint64 oid : {sm.sample, sm.other}) {
            QByteArray text = Oln::OutlineItem::outlineToText(obj(oid)).toLatin1();
            const qsizetype eol = text.indexOf('\n');
            // The date goes to the end of the first line, or of the whole text if it has no line
            // break: "Title\nItem" becomes "Title 3.4.07 14:30\nItem". n moves on for each
            // outline, so the second one gets the second date.
            text.insert(eol < 0 ? text.size() : eol, dates[n++]);
            // Line ends are converted only after the insertion, so the date lands before the
            // carriage return and not between it and the line feed.
            ecco += text.replace("\n", "\r\n");
        }
        seed("ecco", ecco);
        seed("ecco", ecco + "   \r\n\r\nHome" + dates[2] + "\r\n\t\t\tdeep first item\r\nFINITO the end\r\nNot\r\n");
        seed("ecco", QByteArray("Work") + dates[3] + "\n\tM\xe4rz\n\t\t\t\tskipped levels\n");
    }

    // HTML: the sample outlines exported, the test suite's golden export, and the pages of the
    // rich-text import.
    for (quint64 oid : {sm.sample, sm.other}) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        Oln::OutlineFiles::exportHtml(obj(oid), &buf);
        seed("htmloutline", Fuzz::standOut(buf.data(), own));
    }
    // The directory is a macro with a string literal, joined to the file name at compile time. If
    // the file cannot be opened the run stops, unlike the pages below, where an unreadable one is
    // skipped.
    QFile golden(QString::fromUtf8(KW_TEST_DATA_DIR "/golden_export.html"));
    if (!golden.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "kw_fuzz_seeds: cannot read %s\n", qPrintable(golden.fileName()));
        exit(1);
    }
    seed("htmloutline", golden.readAll());
    // Every page of the rich-text import becomes an outline import seed too. The names are listed
    // once from "htmlimport" while seed() writes to another directory, so the loop does not meet
    // its own output.
    QDir pages(s_root.filePath(QStringLiteral("htmlimport")));
    for (const QString& name : pages.entryList(QDir::Files)) {
        QFile f(pages.filePath(name));
        if (f.open(QIODevice::ReadOnly)) seed("htmloutline", f.readAll());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: kw_fuzz_seeds DIR\n");
        return 2;
    }
    // Comes before the writers because text documents and their fonts need a running Gui
    // application.
    Fuzz::initApplication();
    s_root = QDir(QString::fromLocal8Bit(argv[1]));
    // Creates DIR itself, with any missing parents, and also succeeds if it is already there.
    if (!s_root.mkpath(QStringLiteral("."))) {
        fprintf(stderr, "kw_fuzz_seeds: cannot create %s\n", argv[1]);
        return 1;
    }
    cellSeeds();
    streamSeeds();
    bmlSeeds();
    objectRefSeeds();
    repositorySeeds();
    htmlSeeds();
    // Stays last, as it reads what bmlSeeds and htmlSeeds have written; the other calls do not
    // depend on one another.
    outlineSeeds();
    return 0;
}
