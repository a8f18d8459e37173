// Outline streams: the current format written and read back into the same and into another
// repository, its header and error texts, bounded nesting, wide OIDs, truncated and corrupt
// files; and the older format.
#include "OlnTestRepo.h"
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineStream.h>
#include <Oln2/OutlineUdbStream.h>
#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Udb/Extent.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Stream::DataReader;
using Stream::DataWriter;
using Stream::NameTag;
using Udb::ContentObject;
using Udb::Obj;

namespace {

DataCell cell(bool on)
{
    DataCell c;
    c.setBool(on);
    return c;
}

// Takes the full 64 bits, so that wideOids can write OIDs which do not fit an object's 32-bit OID.
DataCell oidCell(quint64 oid)
{
    DataCell c;
    c.setOid(oid);
    return c;
}

DataCell str(const QString& s)
{
    DataCell c;
    c.setString(s);
    return c;
}

// The link payloads of a bml text, in order.
QList<Link> linksOf(const DataCell& text)
{
    // Frames of the text are walked without looking at them, so a link is found at whatever depth
    // its slot sits. A payload that Link::readFrom refuses is left out of the result, which is why
    // callers compare the size before they index the list.
    QList<Link> out;
    DataReader in(text);
    for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken())
        if (t == DataReader::Slot && in.getName().getType() == DataCell::TypeTag && in.getName().getTag() == "link") {
            Link l;
            if (l.readFrom(in.getValue().getArr())) out.append(l);
        }
    return out;
}

QSet<quint32> oids(const QList<Obj>& objs)
{
    // A set, because the order in which referrers and aliases come back is not part of what the
    // tests check. Duplicates collapse, so this cannot show that an object was listed twice.
    QSet<quint32> s;
    for (const Obj& o : objs)
        s.insert(o.getOid());
    return s;
}

int objectCount(Udb::Transaction* txn)
{
    // Walks the whole extent, so objects of whatever type are counted. Equal counts before and
    // after a failed import therefore also rule out stray objects that hang under no outline.
    Udb::Extent e(txn);
    int n = 0;
    for (bool ok = e.first(); ok; ok = e.next())
        n++;
    return n;
}

// The three header slots of the older format.
QByteArray olderHeader()
{
    // The slots are unnamed and told apart by position alone. The body of the older format is
    // appended directly behind these bytes.
    DataWriter w;
    w.writeSlot(str("KnotweaveStream"));
    w.writeSlot(str("0.1"));
    DataCell now;
    now.setDateTime(QDateTime::currentDateTime());
    w.writeSlot(now);
    return w.getStream();
}

// The nine header slots, with the version and the creation time given.
void writeHeader(DataWriter& w, quint16 version = 2, const DataCell& created = DataCell())
{
    // The slots have no names, so their order is the format: tag, magic, version, a time, name,
    // the two idents, creation time, modification time. Tests that break one slot rely on the ones
    // before it being right, since the reader reports the first fault it meets.
    DataCell c;
    c.setTag(NameTag("olns"));
    w.writeSlot(c);
    c.setUInt32(OutlineUdbStream::Magic);
    w.writeSlot(c);
    c.setUInt16(version);
    w.writeSlot(c);
    c.setDateTime(QDateTime::currentDateTime());
    w.writeSlot(c);
    w.writeSlot(str("Name"));
    w.writeSlot(str("ID"));
    w.writeSlot(str("AID"));
    // The default argument is an invalid cell and selects the fixed date below. A caller that
    // passes a cell of its own, be it a string or a Null, gets that written in the creation slot
    // instead.
    if (created.isValid()) {
        w.writeSlot(created);
    } else {
        c.setDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5)));
        w.writeSlot(c);
    }
    // nullCreationTimeIsAccepted expects exactly this time on the imported outline, so the two
    // places must change together.
    c.setDateTime(QDateTime(QDate(2002, 3, 4), QTime(5, 6)));
    w.writeSlot(c);
}

void writeItemFrame(DataWriter& w, quint64 oid, const QString& text)
{
    // The smallest frame with an old OID and a text. It has no "dbid" slot, and the OID need not
    // exist anywhere: it only identifies the frame within the stream, so a test can write the same
    // one twice to provoke an error.
    w.startFrame(NameTag("oln"));
    w.writeSlot(oidCell(oid), NameTag("oid"));
    w.writeSlot(str(text), NameTag("text"));
    w.endFrame();
}

} // namespace

// Each test opens its own repository file below d_dir, so no test depends on objects another one
// left behind. The helpers that build, export, import and compare the sample are shared by the
// round trip tests and the tests with damaged files.
class TestOutlineStream : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    // Raised before each use, giving r1.kwdb, r2.kwdb and so on. Tests with several data rows or
    // two repositories thus get a new file for each one.
    int d_n = 0;
    QString freshPath() { return d_dir.filePath(QString("r%1.kwdb").arg(++d_n)); }

    // The sample of the round trips, in repository r: outline "Notes" and the item x of "Other".
    struct Sample
    {
        // Letters name positions in the sample, and makeSample and copyOf must agree on them. An
        // Obj that is not assigned stays null, and copyOf uses that to signal an unexpected shape.
        Obj notes, t, b, c, d, e, h, x;
    };
    // Builds the tree Notes > t > (b, c, d, e) and Notes > h. c links to b and x, h links to b, d
    // is an alias of b and e an alias of x. As x lives in "Other", which is not exported, every
    // kind of reference occurs once with its target inside the export and, for links in bml and
    // aliases, once with it outside.
    Sample makeSample(Repo& r)
    {
        Sample s;
        const Obj other = r.outline("Other");
        s.x = Outline::appendItem(other, "Ex");
        s.notes = r.outline("Notes");
        s.notes.setValue(ContentObject::AttrIdent, str("N-1"));
        s.notes.setValue(ContentObject::AttrAltIdent, str("n"));
        // A fixed time in the past, so that compareKept can tell a restored time from one stamped
        // during the import.
        ContentObject(s.notes).setModifiedOn(QDateTime(QDate(2020, 5, 6), QTime(7, 8)));
        s.t = Outline::appendItem(s.notes, "Chapter");
        s.t.setValue(OutlineItem::AttrIsTitle, cell(true));
        s.t.setValue(OutlineItem::AttrIsExpanded, cell(true));
        s.t.setValue(ContentObject::AttrIdent, str("I-1"));
        s.t.setValue(ContentObject::AttrAltIdent, str("C-1"));
        s.b = OutlineItem::createItem(s.t);
        s.b.setValue(ContentObject::AttrText, str("Bee"));
        s.b.setValue(OutlineItem::AttrIsReadOnly, cell(true));
        s.c = OutlineItem::createItem(s.t);
        // The order matters: the round trips expect links[0] to be the one to b and links[1] the
        // one to x.
        setText(s.c, bmlText({payload(s.b), payload(s.x)}));
        s.d = OutlineItem::createItem(s.t);
        // The alias is stored as a plain OID and no text is set on the item. The text in its
        // exported frame therefore comes from the target.
        s.d.setValue(OutlineItem::AttrAlias, oidCell(s.b.getOid()));
        s.e = OutlineItem::createItem(s.t);
        s.e.setValue(OutlineItem::AttrAlias, oidCell(s.x.getOid()));
        s.h = Outline::appendItem(s.notes);
        // The only html text of the sample. It shows that links are redirected to the copies in
        // this form too, and not just in bml.
        setText(s.h, htmlText({payload(s.b)}));
        r.txn->commit();
        return s;
    }

    // Only warns on an error, since QVERIFY expands to a plain return and cannot be used in a
    // function with a result. The bytes written so far are still returned, so a failed export
    // shows up as a failed import or comparison in the caller.
    static QByteArray exportOutline(const Obj& outline)
    {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        const QString err = OutlineFiles::exportStream(outline, &buf);
        if (!err.isEmpty()) qWarning() << err;
        return buf.data();
    }

    // The name plays the part of the file name. The older format takes the title of the outline
    // from it, while the current one carries the title in its header. The new outline is put under
    // r.root.
    static OutlineFiles::Result importBytes(Repo& r, const QByteArray& bytes, const QString& name = "in.kwdx")
    {
        QBuffer buf;
        buf.setData(bytes);
        buf.open(QIODevice::ReadOnly);
        return OutlineFiles::importStream(&buf, r.root, name);
    }

    // Items of the copy by position: t, b, c, d, e, h.
    static Sample copyOf(const Obj& outline)
    {
        // Only the shape is checked here. If the number of items is wrong, the remaining members
        // stay null and callers must test for that before they use them. x is not filled in,
        // because it is never part of an export.
        Sample s;
        s.notes = outline;
        const QList<Obj> top = OutlineItem::getSubItems(outline);
        if (top.size() != 2) return s;
        s.t = top[0];
        s.h = top[1];
        const QList<Obj> sub = OutlineItem::getSubItems(s.t);
        if (sub.size() != 4) return s;
        s.b = sub[0];
        s.c = sub[1];
        s.d = sub[2];
        s.e = sub[3];
        return s;
    }

    // Checks what must survive in either repository, apart from links and aliases, whose outcome
    // depends on where the import went. A failing check returns from this helper only: the test is
    // marked as failed, but its caller runs on with the next line.
    static void compareKept(const Sample& orig, const Sample& copy)
    {
        QCOMPARE(copy.notes.getValue(ContentObject::AttrText).toString(), QString("Notes"));
        QCOMPARE(copy.notes.getValue(ContentObject::AttrIdent), str("N-1"));
        QCOMPARE(copy.notes.getValue(ContentObject::AttrAltIdent), str("n"));
        QCOMPARE(ContentObject(copy.notes).getModifiedOn(), QDateTime(QDate(2020, 5, 6), QTime(7, 8)));
        QVERIFY(copy.notes.getValue(OutlineItem::AttrHasItems).getBool());
        // Has to come before the items are read, because copyOf hands back null objects when the
        // shape is not the expected one.
        QVERIFY(!copy.t.isNull() && !copy.b.isNull());
        QVERIFY(OutlineItem::isTitle(copy.t));
        QVERIFY(OutlineItem::isExpanded(copy.t));
        // b was never expanded while its parent was, so this catches a flag that leaks from a
        // frame into the frames nested in it. The read-only check on b and c does the same for
        // siblings.
        QVERIFY(!OutlineItem::isExpanded(copy.b));
        QCOMPARE(copy.t.getValue(ContentObject::AttrIdent), str("I-1"));
        QCOMPARE(copy.t.getValue(ContentObject::AttrAltIdent), str("C-1"));
        QCOMPARE(copy.t.getValue(ContentObject::AttrText), orig.t.getValue(ContentObject::AttrText));
        QCOMPARE(copy.b.getValue(ContentObject::AttrText), str("Bee"));
        QVERIFY(OutlineItem::isReadOnly(copy.b));
        QVERIFY(!OutlineItem::isReadOnly(copy.c));
        // Home is the new outline for the nested items as well, not the item they hang under. A
        // creation time is expected on each copy, including the aliases.
        for (const Obj& item : {copy.t, copy.b, copy.c, copy.d, copy.e, copy.h}) {
            QCOMPARE(OutlineItem::getHome(item), copy.notes);
            QVERIFY(ContentObject(item).getCreatedOn().isValid());
        }
        QVERIFY(OutlineItem::getPlainText(copy.c).startsWith(QLatin1String("see ")));
    }

private slots:
    // Makes QStandardPaths return test locations, so that the run does not read or write the
    // settings and data of the user's real account.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void roundTripSameRepository()
    {
        Repo r(freshPath());
        const Sample s = makeSample(r);
        const QByteArray bytes = exportOutline(s.notes);
        const OutlineFiles::Result res = importBytes(r, bytes);
        QVERIFY2(res.ok(), qPrintable(res.error));
        // An imported outline is appended behind the existing ones in the list of the root.
        QCOMPARE(OutlineSchema::getOutlines(r.root).last(), res.outlines.first());
        const Sample k = copyOf(res.outlines.first());
        compareKept(s, k);
        // The copy must be a new object. Old OIDs in the stream serve to connect references and do
        // not select existing objects to overwrite, even when the repository is the same.
        QVERIFY(k.t != s.t);
        const QUuid db = r.uuid();
        // The link to b points at the copy, the link to x (not exported) still at x.
        const QList<Link> links = linksOf(k.c.getValue(ContentObject::AttrText));
        QCOMPARE(links.size(), 2);
        // The cast is needed because QCOMPARE takes two values of the same type, and getOid()
        // yields a narrower one than d_oid.
        QCOMPARE(links[0].d_oid, quint64(k.b.getOid()));
        QCOMPARE(links[0].d_db, db);
        QCOMPARE(links[1].d_oid, quint64(s.x.getOid()));
        QCOMPARE(links[1].d_db, db);
        // countLinks maps each target OID to its number of links. The html text of h had one link
        // to the old b, so the result is one entry, the new b with count 1.
        QCOMPARE(OutlineItem::countLinks(k.h.getValue(ContentObject::AttrText), db),
                 (QMap<quint64, int>{{k.b.getOid(), 1}}));
        // Aliases: to the copy inside, to the original outside; neither keeps a text.
        QCOMPARE(OutlineItem::getAlias(k.d), k.b);
        QCOMPARE(OutlineItem::getAlias(k.e), s.x);
        QVERIFY(k.d.getValue(ContentObject::AttrText).isNull());
        QVERIFY(k.e.getValue(ContentObject::AttrText).isNull());
        QCOMPARE(k.d.getValue(OutlineItem::AttrAlias).getType(), DataCell::TypeOid);
        // Referrers and aliases of the originals and the copies.
        QCOMPARE(oids(OutlineItem::getReferrers(k.b)), (QSet<quint32>{k.c.getOid(), k.h.getOid()}));
        // The originals must be unchanged: if a copied link still pointed at the old b, k.c or k.h
        // would show up in this set as well.
        QCOMPARE(oids(OutlineItem::getReferrers(s.b)), (QSet<quint32>{s.c.getOid(), s.h.getOid()}));
        // x was not exported, so the original c and its copy both refer to it. The aliases of x
        // below grow in the same way, from e alone to e and its copy.
        QCOMPARE(oids(OutlineItem::getReferrers(s.x)), (QSet<quint32>{s.c.getOid(), k.c.getOid()}));
        QCOMPARE(OutlineItem::getAliases(k.b), QList<Obj>{k.d});
        QCOMPARE(oids(OutlineItem::getAliases(s.x)), (QSet<quint32>{s.e.getOid(), k.e.getOid()}));
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());
    }

    void roundTripOtherRepository()
    {
        QByteArray bytes;
        // Declared outside the block only to receive the sample. Once the block ends, repository a
        // is closed and the objects in s must not be used, which is why compareKept is not called
        // here.
        Sample s;
        QUuid dbA;
        quint32 xOid = 0;
        {
            Repo a(freshPath());
            s = makeSample(a);
            // The OID and the UUID are copied out as plain values while the repository is still
            // open, as they are needed for the checks after it is closed.
            xOid = s.x.getOid();
            dbA = a.uuid();
            bytes = exportOutline(s.notes);
        }
        Repo r(freshPath());
        const OutlineFiles::Result res = importBytes(r, bytes);
        QVERIFY2(res.ok(), qPrintable(res.error));
        const Sample k = copyOf(res.outlines.first());
        QVERIFY(!k.t.isNull() && !k.e.isNull());
        const QUuid db = r.uuid();
        const QList<Link> links = linksOf(k.c.getValue(ContentObject::AttrText));
        QCOMPARE(links.size(), 2);
        QCOMPARE(links[0].d_oid, quint64(k.b.getOid()));
        QCOMPARE(links[0].d_db, db);
        // Not exported: the link keeps its target in the first repository.
        QCOMPARE(links[1].d_oid, quint64(xOid));
        QCOMPARE(links[1].d_db, dbA);
        // Only links into the given repository are counted. The text of c has two links, but the
        // one to x names dbA, so just the copy of b remains, with count 1.
        QCOMPARE(OutlineItem::countLinks(k.c.getValue(ContentObject::AttrText), db),
                 (QMap<quint64, int>{{k.b.getOid(), 1}}));
        QCOMPARE(OutlineItem::getAlias(k.d), k.b);
        // The alias to x is dropped; the item keeps the text the frame carried.
        QVERIFY(k.e.getValue(OutlineItem::AttrAlias).isNull());
        // "Ex" is the text of x, which the export wrote into the alias frame. This is what makes
        // the item still readable where its target does not exist.
        QCOMPARE(k.e.getValue(ContentObject::AttrText), str("Ex"));
        QCOMPARE(oids(OutlineItem::getReferrers(k.b)), (QSet<quint32>{k.c.getOid(), k.h.getOid()}));
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());
    }

    void aliasTextLeavesNoCounts()
    {
        // The alias frame carries the target's text with its links; once resolved, the alias has
        // neither the text nor its counts.
        Repo r(freshPath());
        // Three items: "t" with a link to "l", "l" itself, and an alias of "t". The frame of the
        // alias then holds the same link as the frame of "t".
        const Obj o = r.outline("A");
        const Obj target = Outline::appendItem(o, "t");
        const Obj linked = Outline::appendItem(o, "l");
        setText(target, bmlText({payload(linked)}));
        Obj alias = Outline::appendItem(o);
        alias.setValue(OutlineItem::AttrAlias, oidCell(target.getOid()));
        r.txn->commit();
        const OutlineFiles::Result res = importBytes(r, exportOutline(o));
        QVERIFY2(res.ok(), qPrintable(res.error));
        const QList<Obj> items = OutlineItem::getSubItems(res.outlines.first());
        QCOMPARE(items.size(), 3);
        QCOMPARE(OutlineItem::getAlias(items[2]), items[0]);
        // If the import had kept the counts from the alias frame's text, items[2] would be listed
        // here too, although it no longer has a text with that link.
        QCOMPARE(oids(OutlineItem::getReferrers(items[1])), QSet<quint32>{items[0].getOid()});
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());
    }

    void itemsUnderAnItem()
    {
        // The clipboard form: item frames only, read under an item before a sibling.
        Repo r(freshPath());
        const Obj o = r.outline("O");
        const Obj parent = Outline::appendItem(o, "p");
        // The existing child serves as the position: the read item has to land in front of it.
        const Obj last = OutlineItem::createItem(parent);
        const Obj src = Outline::appendItem(o, "src");
        OutlineItem::createItem(src).setValue(ContentObject::AttrText, str("child"));
        r.txn->commit();
        DataWriter w;
        OutlineUdbStream::writeItem(w, src, true, true);
        DataReader in(w.getStream());
        // readItems returns the error text, so an empty string means success.
        QCOMPARE(OutlineUdbStream::readItems(in, parent, last), QString());
        const QList<Obj> sub = OutlineItem::getSubItems(parent);
        QCOMPARE(sub.size(), 2);
        QCOMPARE(sub[1], last);
        QCOMPARE(sub[0].getValue(ContentObject::AttrText), str("src"));
        // Home must be the outline at the top and not the parent item given to readItems. The next
        // line checks the same for the nested child.
        QCOMPARE(OutlineItem::getHome(sub[0]), o);
        QCOMPARE(OutlineItem::getHome(OutlineItem::getSubItems(sub[0]).first()), o);
    }

    // A frame written by writeItem, byte by byte (no repository UUID), whether the item's values
    // are buffered, stored, or stored with changes buffered over them; an object of another type
    // among the sub-objects is skipped.
    void goldenItemFrame_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("buffered") << 0;
        QTest::newRow("stored") << 1;
        QTest::newRow("stored, changes buffered") << 2;
    }
    void goldenItemFrame()
    {
        QFETCH(int, state);
        Repo r(freshPath());
        const Obj o = r.outline("O");
        Obj item = Outline::appendItem(o, "Hi");
        item.setValue(OutlineItem::AttrIsTitle, cell(true));
        // State 2 first stores values that differ from the expected ones, a wrong "Z" and a
        // read-only flag, and overrides them after the commit.
        item.setValue(ContentObject::AttrAltIdent, str(state == 2 ? "Z" : "A"));
        if (state == 2) item.setValue(OutlineItem::AttrIsReadOnly, cell(true));
        if (state > 0) r.txn->commit();
        if (state == 2) {
            item.setValue(ContentObject::AttrAltIdent, str("A"));
            // A cleared value that is only buffered must hide the stored one. If the writer looked
            // at the store alone, the frame would gain a read-only slot and "Z" instead of "A".
            item.clearValue(OutlineItem::AttrIsReadOnly);
        }
        DataWriter w;
        OutlineUdbStream::writeItem(w, item, false, true);
        const QByteArray got = w.getStream();
        // The expected bytes leave room for exactly one OID byte. A larger OID would take more and
        // fail the comparison for a reason unrelated to the writer, so keep the number of objects
        // made before this one small.
        QVERIFY(item.getOid() < 128);                                  // one byte as var64
        // The same bytes are expected for all three states. Values that are not set have no slot,
        // and the order of the slots is part of the comparison.
        const QByteArray expected = QByteArray::fromHex("6e746f6c6e00" // begin frame "oln"
                                                        "756f696400"   // slot "oid"
                                                        "18") +        // OID
                                    char(item.getOid()) +
                                    QByteArray::fromHex("757469746c" // slot "titl"
                                                        "01"         // True
                                                        "7561696400" // slot "aid"
                                                        "29024100"   // Utf8 "A"
                                                        "7574657874" // slot "text"
                                                        "2903486900" // Utf8 "Hi"
                                                        "70");       // end frame
        // Compared as hex text so that a mismatch prints readable digits rather than raw bytes.
        QCOMPARE(got.toHex(), expected.toHex());
        // And the reader takes these bytes.
        DataReader in(expected);
        // Reads the literal bytes and not the writer's output, so a mistake made alike in writer
        // and reader cannot cancel out. Without a sibling given, the item is appended, hence
        // last() below.
        QCOMPARE(OutlineUdbStream::readItems(in, o), QString());
        const Obj copy = OutlineItem::getSubItems(o).last();
        QVERIFY(copy != item);
        QVERIFY(OutlineItem::isTitle(copy));
        QCOMPARE(copy.getValue(ContentObject::AttrAltIdent), str("A"));
        QCOMPARE(copy.getValue(ContentObject::AttrText), str("Hi"));

        // Sub-objects: one of another type first (skipped), then an item (its frame nested).
        Obj(item).createAggregate(0).setValue(ContentObject::AttrText, str("no item"));
        Obj sub = OutlineItem::createItem(item);
        sub.setValue(ContentObject::AttrText, str("S"));
        // In the buffered state both sub-objects stay uncommitted, so the walk over sub-objects is
        // also tested on changes that have not reached the store.
        if (state > 0) r.txn->commit();
        DataWriter w2;
        OutlineUdbStream::writeItem(w2, item, false, true);
        QVERIFY(sub.getOid() < 128);
        const QByteArray nested = QByteArray::fromHex("6e746f6c6e00756f696400"
                                                      "18") +
                                  char(sub.getOid()) +
                                  QByteArray::fromHex("7574657874"
                                                      "2902530070");
        // The child frame goes behind the parent's own slots and before its end. So the last byte
        // of the first expectation, the end of the frame, is cut off, the nested frame is added,
        // and the end byte is put back.
        QCOMPARE(w2.getStream().toHex(), (expected.left(expected.size() - 1) + nested + "\x70").toHex());
    }

    void headerErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // Runs the given function on a fresh writer and returns the bytes, so each row shows just
        // what its stream holds.
        auto stream = [](const std::function<void(DataWriter&)>& f) {
            DataWriter w;
            f(w);
            return w.getStream();
        };
        QTest::newRow("empty") << QByteArray() << "Not a Outline stream";
        QTest::newRow("frame first") << stream([](DataWriter& w) { writeItemFrame(w, 1, "x"); })
                                     << "Not a Outline stream";
        QTest::newRow("other tag") << stream([](DataWriter& w) {
            DataCell c;
            c.setTag(NameTag("olnx"));
            w.writeSlot(c);
        }) << "Not a Outline stream";
        QTest::newRow("bad magic") << stream([](DataWriter& w) {
            DataCell c;
            c.setTag(NameTag("olns"));
            w.writeSlot(c);
            // The tag before it is right, so this row gets past the first check and fails on the
            // number alone.
            c.setUInt32(1);
            w.writeSlot(c);
        }) << "Not a Outline stream";
        QTest::newRow("version 1") << stream([](DataWriter& w) { writeHeader(w, 1); }) << "Wrong version";
        QTest::newRow("no version") << stream([](DataWriter& w) {
            // The stream stops after the magic number. A missing version is reported like a wrong
            // one and not as a format error.
            DataCell c;
            c.setTag(NameTag("olns"));
            w.writeSlot(c);
            c.setUInt32(OutlineUdbStream::Magic);
            w.writeSlot(c);
        }) << "Wrong version";
        QTest::newRow("creation time a string")
            << stream([](DataWriter& w) { writeHeader(w, 2, str("yesterday")); }) << "Invalid format";
        // The expected text is "Invalid format" and not "Wrong version", so the cut at 30 bytes
        // has to lie behind the version slot. Keep that in mind when the header slots before it
        // change.
        QTest::newRow("header cut short") << stream([](DataWriter& w) { writeHeader(w); }).left(30) << "Invalid format";
        QTest::newRow("top frame not oln") << stream([](DataWriter& w) {
            writeHeader(w);
            w.startFrame(NameTag("olx"));
            w.endFrame();
        }) << "Invalid format";
        QTest::newRow("data after the frames") << stream([](DataWriter& w) {
            writeHeader(w);
            writeItemFrame(w, 1, "a");
            // A complete item frame has been read when the stray slot turns up, so this row also
            // checks that items already created are taken back.
            w.writeSlot(str("stray"));
        }) << "Invalid format";
        QTest::newRow("child frame not oln") << stream([](DataWriter& w) {
            writeHeader(w);
            w.startFrame(NameTag("oln"));
            w.startFrame(NameTag("xyz"));
            w.endFrame();
            w.endFrame();
        }) << "unexpected child frame xyz";
        // Links and aliases are resolved through the old OIDs. With 7 on two frames, a reference
        // to 7 would have two possible targets, so the stream is refused.
        QTest::newRow("same oid twice") << stream([](DataWriter& w) {
            writeHeader(w);
            writeItemFrame(w, 7, "a");
            writeItemFrame(w, 7, "b");
        }) << "object ID is not unique";
        // The cut lies between whole tokens: the slot is complete and only the end of the frame is
        // absent. That gives an error text of its own.
        QTest::newRow("ends inside a frame") << stream([](DataWriter& w) {
            writeHeader(w);
            w.startFrame(NameTag("oln"));
            w.writeSlot(oidCell(3), NameTag("oid"));
        }) << "unexpected end of stream";
        QTest::newRow("malformed bml text") << stream([](DataWriter& w) {
            writeHeader(w);
            w.startFrame(NameTag("oln"));
            // A bml text is a stream inside a slot. Here the outer stream is well formed and only
            // the inner one is broken, so the fault is found when the text is examined for its
            // references.
            DataCell bml;
            bml.setBml(QByteArray::fromHex("6e7472747874007570617200")); // frame "rtxt", slot "par" cut off
            w.writeSlot(bml, NameTag("text"));
            w.endFrame();
        }) << "Invalid references or format";
    }

    // Every failure returns its text, and the import leaves nothing behind.
    void headerErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        Repo r(freshPath());
        // Stores what the setup of the repository changed. Otherwise isDirty() could be true for
        // reasons that have nothing to do with the import, and the counts taken next would not be
        // a stored state.
        r.txn->commit();
        const int before = objectCount(r.txn.get());
        const int outlines = OutlineSchema::getOutlines(r.root).size();
        const OutlineFiles::Result res = importBytes(r, bytes);
        QCOMPARE(res.error, QString("Error parsing file: %1").arg(error));
        QVERIFY(res.outlines.isEmpty());
        // The transaction must hold no leftover changes, as a later commit would store half an
        // outline. The two counts below check the same for the objects and for the list of
        // outlines.
        QVERIFY(!r.txn->isDirty());
        QCOMPARE(objectCount(r.txn.get()), before);
        QCOMPARE(OutlineSchema::getOutlines(r.root).size(), outlines);
    }

    void nullCreationTimeIsAccepted()
    {
        Repo r(freshPath());
        r.txn->commit();
        DataWriter w;
        DataCell none;
        // An explicit Null is meant here, unlike the default argument of writeHeader, which stands
        // for the fixed date.
        none.setNull();
        writeHeader(w, 2, none);
        writeItemFrame(w, 1, "a");
        const OutlineFiles::Result res = importBytes(r, w.getStream());
        QVERIFY2(res.ok(), qPrintable(res.error));
        const Obj o = res.outlines.first();
        QCOMPARE(o.getValue(ContentObject::AttrText), str("Name"));
        QVERIFY(ContentObject(o).getCreatedOn().isValid()); // the new outline keeps its own
        QCOMPARE(ContentObject(o).getModifiedOn(), QDateTime(QDate(2002, 3, 4), QTime(5, 6)));

        // An outline without a creation time exports a Null there, and that file imports.
        Obj bare = r.txn->createObject(Outline::Type);
        Outline::appendItem(bare, "x");
        r.txn->commit();
        const OutlineFiles::Result again = importBytes(r, exportOutline(bare));
        QVERIFY2(again.ok(), qPrintable(again.error));
    }

    // Every proper prefix of an export either fails with a text and leaves nothing behind, or,
    // cut right behind a top-level frame, imports the frames before the cut.
    void truncatedFiles()
    {
        Repo r(freshPath());
        const Sample s = makeSample(r);
        const QByteArray bytes = exportOutline(s.notes);
        // The header alone and the header with the first top-level frame are complete streams.
        DataWriter first, second;
        OutlineUdbStream::writeItem(first, s.t, true, true);
        OutlineUdbStream::writeItem(second, s.h, false, true);
        // The size of the header is what remains when both top-level frames are taken off the
        // whole. That holds only while the two calls above write the frames exactly as the export
        // does, including their flags. For a 40-byte header with frames of 100 and 20 bytes, the
        // complete prefixes would be 40 and 140 bytes long.
        const int headerSize = int(bytes.size() - first.getStream().size() - second.getStream().size());
        const QList<int> complete{headerSize, int(bytes.size() - second.getStream().size())};
        const int before = objectCount(r.txn.get());
        Udb::Database::WriteLock lock(&r.db); // one store transaction for all the tries
        int failures = 0;
        // Stops before bytes.size(), so the whole file is not among the tries. The first try is
        // the empty stream.
        for (int n = 0; n < bytes.size(); n++) {
            const OutlineFiles::Result res = importBytes(r, bytes.left(n));
            if (res.ok()) {
                QVERIFY2(complete.contains(n), qPrintable(QString("prefix %1 imported").arg(n)));
                continue;
            }
            failures++;
            QVERIFY(res.error.startsWith(QLatin1String("Error parsing file: ")));
            QVERIFY(!r.txn->isDirty());
        }
        // Together with the check inside the loop this proves that both complete prefixes were
        // imported: successes occur only at those two lengths, and the number of failures leaves
        // room for exactly two.
        QCOMPARE(failures, bytes.size() - 2);
        QVERIFY(objectCount(r.txn.get()) > before); // the two complete prefixes
    }

    void corruptFiles()
    {
        Repo r(freshPath());
        const Sample s = makeSample(r);
        const QByteArray bytes = exportOutline(s.notes);
        const int before = objectCount(r.txn.get());
        Udb::Database::WriteLock lock(&r.db); // one store transaction for all the tries
        int failed = 0;
        // Each position in turn gets a byte that is no symbol of the format.
        for (int n = 0; n < bytes.size(); n += 7) {
            QByteArray bad = bytes;
            bad[n] = char(0x7f);
            const OutlineFiles::Result res = importBytes(r, bad);
            // Success is allowed, since a changed byte may fall inside the characters of a string
            // and leave the structure whole. The rule is only that a refused file leaves no
            // pending changes.
            if (!res.ok()) {
                failed++;
                QVERIFY(!r.txn->isDirty());
            }
        }
        QVERIFY(failed > 0);
        // The intact file must still import after all the failed tries, in the same transaction
        // object. The check of the back references at the end also covers those damaged files that
        // were accepted.
        const OutlineFiles::Result ok = importBytes(r, bytes);
        QVERIFY(ok.ok());
        QVERIFY(objectCount(r.txn.get()) > before);
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());
    }

    void deepNesting()
    {
        Repo r(freshPath());
        r.txn->commit();
        DataWriter w;
        writeHeader(w);
        // Far deeper than the limit. A reader that recursed once for each frame without a bound
        // could exhaust the call stack here instead of returning an error.
        for (int i = 0; i < 100000; i++)
            w.startFrame(NameTag("oln"));
        for (int i = 0; i < 100000; i++)
            w.endFrame();
        const OutlineFiles::Result res = importBytes(r, w.getStream());
        QCOMPARE(res.error, QString("Error parsing file: Invalid format"));
        QVERIFY(!r.txn->isDirty());

        // Up to the limit the frames are read.
        DataWriter ok;
        writeHeader(ok);
        // Exactly MaxDepth frames, each inside the one before, so this is the deepest nesting that
        // must be accepted. The frames are empty, which shows that neither an OID nor a text is
        // required.
        for (int i = 0; i < OutlineUdbStream::MaxDepth; i++)
            ok.startFrame(NameTag("oln"));
        for (int i = 0; i < OutlineUdbStream::MaxDepth; i++)
            ok.endFrame();
        const OutlineFiles::Result deep = importBytes(r, ok.getStream());
        QVERIFY2(deep.ok(), qPrintable(deep.error));
        // Each frame gives one item, so the count equals the depth and no level was silently
        // dropped.
        QCOMPARE(Outline::countItems(deep.outlines.first()), OutlineUdbStream::MaxDepth);
        // And such an outline is exported and imported again.
        const OutlineFiles::Result again = importBytes(r, exportOutline(deep.outlines.first()));
        QVERIFY2(again.ok(), qPrintable(again.error));
    }

    // OIDs that do not fit 32 bits name no object here: never truncated to one that does.
    void wideOids()
    {
        Repo r(freshPath());
        const Obj o = r.outline("W");
        const Obj five = Outline::appendItem(o, "existing");
        r.txn->commit();
        // Chosen so that its lower 32 bits equal the OID of an existing item. If that were 5, wide
        // would be 4294967296 + 5 = 4294967301, and cutting it to 32 bits would give 5 again.
        const quint64 wide = (quint64(1) << 32) + five.getOid();
        DataWriter w;
        writeHeader(w);
        w.startFrame(NameTag("oln"));
        DataCell db;
        // Names this very repository as the origin. The old OIDs thus count as local ones, which
        // is the case where a truncated value would find a real object.
        db.setUuid(r.uuid());
        w.writeSlot(db, NameTag("dbid"));
        // The frame's own OID is wide as well, but this one must work: it is looked up among the
        // frames of the stream, where the full 64 bits are the key.
        w.writeSlot(oidCell(wide + 1), NameTag("oid"));
        w.writeSlot(oidCell(wide), NameTag("ali"));
        w.writeSlot(str("alias text"), NameTag("text"));
        w.endFrame();
        w.startFrame(NameTag("oln"));
        w.writeSlot(oidCell(wide + 2), NameTag("oid"));
        w.writeSlot(bmlText({payload(wide, r.uuid()), payload(wide + 1, r.uuid())}), NameTag("text"));
        w.endFrame();
        const OutlineFiles::Result res = importBytes(r, w.getStream());
        QVERIFY2(res.ok(), qPrintable(res.error));
        const QList<Obj> items = OutlineItem::getSubItems(res.outlines.first());
        QCOMPARE(items.size(), 2);
        // The alias names no object of this repository: it is dropped, not pointed at `five`.
        QVERIFY(items[0].getValue(OutlineItem::AttrAlias).isNull());
        QCOMPARE(items[0].getValue(ContentObject::AttrText), str("alias text"));
        // The wide old OID of the first frame maps to its copy; the other wide link stays as it is.
        const QList<Link> links = linksOf(items[1].getValue(ContentObject::AttrText));
        QCOMPARE(links.size(), 2);
        QCOMPARE(links[0].d_oid, wide);
        QCOMPARE(links[1].d_oid, quint64(items[0].getOid()));
        // A link or alias cut to 32 bits would have made one of the new items a referrer of this
        // existing one.
        QVERIFY(OutlineItem::getReferrers(five).isEmpty());
        QCOMPARE(OutlineItem::getReferrers(items[0]), QList<Obj>{items[1]});
        QVERIFY(OutlineItem::checkBackRefs(r.txn.get()).isEmpty());
    }

    // The older format: header slots, one root frame, aliases by UUID.
    void olderFormat()
    {
        Repo r(freshPath());
        const Obj o = r.outline("T");
        // Created with a UUID of its own, because aliases in the older format name their target by
        // UUID and not by OID.
        Obj target = r.txn->createObject(QUuid::createUuid(), OutlineItem::Type);
        target.aggregateTo(o);
        target.setValue(ContentObject::AttrText, str("target"));
        r.txn->commit();
        DataWriter w;
        w.startFrame(NameTag("oln"));
        // The root frame stands for the outline itself. Its text does not become the title, which
        // is expected to come from the file name below.
        w.writeSlot(str("root text"), NameTag("text"));
        w.startFrame(NameTag("oln"));
        w.writeSlot(str("first"), NameTag("text"));
        w.writeSlot(cell(true), NameTag("titl"));
        w.writeSlot(str("ID7"), NameTag("id"));
        w.startFrame(NameTag("oln"));
        w.writeSlot(str("nested"), NameTag("text"));
        w.writeSlot(cell(true), NameTag("ro"));
        w.endFrame();
        w.endFrame();
        w.startFrame(NameTag("oln"));
        DataCell uuid;
        uuid.setUuid(r.txn->getObject(target.getOid()).getValue(Obj::AttrUuid).getUuid());
        w.writeSlot(uuid, NameTag("ali"));
        // Written behind the alias slot to show that the order does not matter for a resolved
        // alias: the item ends up without a text. The next frame has its text before the alias,
        // and there it is kept because the target is unknown.
        w.writeSlot(str("ignored after ali"), NameTag("text"));
        w.endFrame();
        w.startFrame(NameTag("oln"));
        w.writeSlot(str("unknown target"), NameTag("text"));
        uuid.setUuid(QUuid::createUuid());
        w.writeSlot(uuid, NameTag("ali"));
        w.endFrame();
        w.endFrame();
        const OutlineFiles::Result res = importBytes(r, olderHeader() + w.getStream(), "old.notes.kwdx");
        QVERIFY2(res.ok(), qPrintable(res.error));
        const Obj out = res.outlines.first();
        QCOMPARE(out.getType(), Outline::Type);
        // Only the last suffix of "old.notes.kwdx" is removed, so the dot within the name
        // survives.
        QCOMPARE(out.getValue(ContentObject::AttrText).toString(), QString("old.notes"));
        const QList<Obj> items = OutlineItem::getSubItems(out);
        QCOMPARE(items.size(), 3);
        QVERIFY(OutlineItem::isTitle(items[0]));
        QCOMPARE(items[0].getValue(ContentObject::AttrIdent), str("ID7"));
        const Obj nested = OutlineItem::getSubItems(items[0]).first();
        QVERIFY(OutlineItem::isReadOnly(nested));
        QCOMPARE(OutlineItem::getHome(nested), out);
        QCOMPARE(OutlineItem::getAlias(items[1]), target);
        QVERIFY(items[1].getValue(ContentObject::AttrText).isNull());
        // A UUID that is not found stores no alias.
        QVERIFY(items[2].getValue(OutlineItem::AttrAlias).isNull());
        QCOMPARE(items[2].getValue(ContentObject::AttrText), str("unknown target"));
        QVERIFY(out.getValue(OutlineItem::AttrHasItems).getBool());
    }

    void olderFormatErrors_data()
    {
        // The rows hold the frames without the header slots. The test puts the header in front for
        // the import and gives the bare body to the reader when it runs on its own.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        auto stream = [](const std::function<void(DataWriter&)>& f) {
            DataWriter w;
            f(w);
            return w.getStream();
        };
        QTest::newRow("no frame") << stream([](DataWriter& w) { w.writeSlot(str("x")); }) << "expecting oln frame";
        // Both frames are left open on purpose. The wrong name is reported as soon as it is met,
        // before the end of the stream is reached. In contrast to the current format, the text
        // does not name the tag.
        QTest::newRow("child frame") << stream([](DataWriter& w) {
            w.startFrame(NameTag("oln"));
            w.startFrame(NameTag("abc"));
        }) << "unexpected child frame";
        // The inner frame is closed and the outer one is not.
        QTest::newRow("cut short") << stream([](DataWriter& w) {
            w.startFrame(NameTag("oln"));
            w.startFrame(NameTag("oln"));
            w.endFrame();
        }) << "unexpected end of stream";
        QTest::newRow("too deep") << stream([](DataWriter& w) {
            for (int i = 0; i < 100000; i++)
                w.startFrame(NameTag("oln"));
            for (int i = 0; i < 100000; i++)
                w.endFrame();
        }) << "Invalid format";
        // Rich texts are taken only as the reader of the current format takes them, so that what
        // is imported also exports as a file that imports again.
        auto withText = [&](const QByteArray& bml) {
            return stream([&](DataWriter& w) {
                DataCell text;
                // setBml accepts the bytes as they are, so a damaged text can be put into an
                // otherwise well-formed slot.
                text.setBml(bml);
                w.startFrame(NameTag("oln"));
                w.writeSlot(text, NameTag("text"));
                w.endFrame();
            });
        };
        // The word's bytes do not form a stream at all, in contrast to the two rows below, where
        // the tokens are valid but their use is not.
        QTest::newRow("rich text not a stream") << withText("first") << "invalid type";
        DataWriter unnamed;
        unnamed.startFrame();
        unnamed.endFrame();
        QTest::newRow("rich text with an unnamed frame") << withText(unnamed.getStream()) << "Invalid format";
        DataWriter open;
        // The stream is taken while the frame is still open, so the text ends inside it.
        open.startFrame(NameTag("par"));
        QTest::newRow("rich text with an open frame") << withText(open.getStream()) << "Invalid format";
    }

    void olderFormatErrors()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        Repo r(freshPath());
        r.txn->commit();
        const OutlineFiles::Result res = importBytes(r, olderHeader() + body);
        QCOMPARE(res.error, QString("Error parsing file: %1").arg(error));
        QVERIFY(!r.txn->isDirty());

        // The reader on its own (under a write lock, as every bulk reader runs).
        Udb::Database::WriteLock lock(&r.db);
        DataReader in(body);
        OutlineStream reader;
        // A null object signals the failure, and getError() holds the bare text. The prefix
        // checked above is added by the import around the reader.
        QVERIFY(reader.readFrom(in, r.txn.get(), 0, true).isNull());
        QCOMPARE(reader.getError(), error);
        // Used directly, the reader leaves it to its caller to undo what it created before the
        // error. It is done here while the write lock is still held.
        r.txn->rollback();
    }

    // The frames of a file of the older format with a damaged rich text: refused whole, as an outline stream file
    // with that text is, rather than imported as an outline whose export would not import.
    void olderFormatDamagedTextRefused()
    {
        Repo r(freshPath());
        r.txn->commit();
        // The data directory comes from a macro that the build has to define as a string literal,
        // as it is joined with the file name at compile time. The file holds frames only, so the
        // header is put before its content.
        QFile f(QStringLiteral(OLN_TEST_DATA "/older-damaged-text.frames"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const OutlineFiles::Result res = importBytes(r, olderHeader() + f.readAll());
        // The same text as for the row "rich text not a stream" above.
        QCOMPARE(res.error, QString("Error parsing file: invalid type"));
        QVERIFY(res.outlines.isEmpty());
        QVERIFY(!r.txn->isDirty());
    }

    void olderFormatBadHeader()
    {
        Repo r(freshPath());
        r.txn->commit();
        DataWriter w;
        w.writeSlot(str("KnotweaveStream"));
        // The name is right and only the version differs. The error comes without the "Error
        // parsing file" prefix that faults in the frames have.
        w.writeSlot(str("0.2"));
        const OutlineFiles::Result res = importBytes(r, w.getStream());
        QCOMPARE(res.error, QString("Invalid file format"));
    }
};

// Supplies main() and runs the private slots, calling a test once for each row of its _data slot.
// The include after it is needed because a class with Q_OBJECT is defined in this source file, and
// it must follow the class definition.
QTEST_MAIN(TestOutlineStream)
#include "tst_outlinestream.moc"
