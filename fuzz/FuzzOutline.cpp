/*
 * Builds one small repository, keeps its file bytes in memory and gives each input a fresh copy of
 * it, then judges imports by exporting, importing again and comparing. The template is made on
 * first use and its OIDs hold for each copy, because the file is copied byte for byte. A Scratch
 * opens the copy together with a transaction and the root object that the checks work on. For the
 * comparison, a stream is turned into text with one line per token, in which OIDs that differ
 * between two imports are replaced by places. Any check that does not hold ends in fail() with the
 * harness name.
 */
#include "FuzzOutline.h"
#include "FuzzSupport.h"
#include <Oln2/Link.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/RepositoryCheck.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextCursor.h>
#include <Txt/TextOutStream.h>
#include <Udb/ContentObject.h>
#include <Udb/DatabaseException.h>
#include <Udb/Extent.h>

using Stream::DataCell;
using Stream::DataReader;
using Udb::ContentObject;
using Udb::Obj;

namespace Fuzz {

namespace {

// Created on the first call and kept for the rest of the process. The template, the scratch file
// and the empty directory all have fixed names inside it.
QTemporaryDir& privateDir()
{
    // tmpfs where there is one: every input writes a repository file.
    static QTemporaryDir* dir =
        new QTemporaryDir((QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                          QStringLiteral("/kw-fuzz-repo-XXXXXX"));
    return *dir;
}

struct Template
{
    QByteArray bytes;
    Sample sample;
};

// The first call builds the sample file, reads it into memory and removes it; later calls return
// the same object, so references to it stay valid.
const Template& sampleTemplate()
{
    static Template* t = nullptr;
    if (t != nullptr) return *t;
    t = new Template;
    const QString path = privateDir().filePath(QStringLiteral("sample.kwdb"));
    try {
        t->sample = buildSample(path);
    } catch (const Udb::DatabaseException& e) {
        fail("outline", QStringLiteral("cannot build the sample repository: ") + e.getMsg());
    }
    // buildSample has committed and closed the database by now, so the file can be read as a
    // whole.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail("outline", QStringLiteral("cannot read the sample repository"));
    t->bytes = f.readAll();
    f.close();
    QFile::remove(path);
    return *t;
}

DataCell textCell(const QString& s)
{
    DataCell c;
    c.setString(s);
    return c;
}

DataCell boolCell(bool on)
{
    DataCell c;
    c.setBool(on);
    return c;
}

// Texts that hold links go through here, not straight to setValue, so that the back references are
// kept along with the text. updateBackRefs gets the new text while the item still has its old one,
// so the two calls must stay in this order.
void setText(const Obj& item, const DataCell& text)
{
    Oln::OutlineItem::updateBackRefs(item, text);
    Obj(item).setValue(ContentObject::AttrText, text);
}

// The binary link names its target by OID and repository UUID. The same bytes serve as a bml link
// and, turned into a URL, as an HTML anchor.
QByteArray payload(const Obj& target)
{
    return Oln::Link(target.getOid(), target.getDb()->getDbUuid(true)).writeTo();
}

// The type is tested first, so getTag() is not called on a name that is no tag.
bool isTag(const DataCell& name, const char* tag)
{
    return name.getType() == DataCell::TypeTag && name.getTag() == tag;
}

// The places of the items of a stream: the values of its "oid" slots, in order.
QHash<quint64, int> itemPlaces(const QByteArray& stream)
{
    QHash<quint64, int> places;
    DataReader in(stream);
    // Level 0 holds the header and is left out. A repeated OID keeps its first place: the values
    // 70, 75, 70, 90 give 70 place 0, 75 place 1 and 90 place 2.
    for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken())
        if (t == DataReader::Slot && in.getLevel() > 0 && isTag(in.getName(), "oid") &&
            !places.contains(in.getValue().getOid()))
            places.insert(in.getValue().getOid(), int(places.size()));
    return places;
}

// Writes the values of a stream so that two exports of the same content give the same text,
// although the import gave the items new OIDs. It holds its own copy of the places, since the
// caller passes a temporary.
class Normalizer
{
public:
    Normalizer(const QHash<quint64, int>& places, const QUuid& own) : d_places(places), d_own(own) {}

    // An item of the stream becomes its place, such as "#2". An OID from elsewhere keeps its
    // number, as "oid:90", so a link that moves to another outside target still shows as a
    // difference.
    QString oid(quint64 oid) const
    {
        const auto it = d_places.constFind(oid);
        return it == d_places.constEnd() ? QStringLiteral("oid:%1").arg(oid) : QStringLiteral("#%1").arg(it.value());
    }

    QString link(const QByteArray& bytes) const
    {
        Oln::Link l;
        // Bytes that do not read as a link are kept as hex, so a change in them is still seen.
        if (!l.readFrom(bytes)) return QStringLiteral("[bad link %1]").arg(QString::fromLatin1(bytes.toHex()));
        // A link without a repository UUID counts as local. For a foreign repository the OID is
        // left as a number even if an item here has the same one, because the two are unrelated.
        const bool here = l.d_db.isNull() || l.d_db == d_own;
        return QStringLiteral("[link %1 %2 %3%4%5%6%7%8 %9]")
            .arg(here ? oid(l.d_oid) : QStringLiteral("oid:%1").arg(l.d_oid),
                 here ? QStringLiteral("here") : l.d_db.toString())
            .arg(int(l.d_icon))
            .arg(int(l.d_id))
            .arg(int(l.d_name))
            .arg(int(l.d_home))
            .arg(int(l.d_panr))
            .arg(int(l.d_subn))
            .arg(int(l.d_elid));
    }

    // Writes a bml text token by token, with links normalized and other slot values in hex. A read
    // error becomes part of the result after the tokens read so far, so two texts that break at
    // the same point in the same way compare equal.
    QString bml(const DataCell& text) const
    {
        QString out = QStringLiteral("bml{");
        try {
            DataReader in(text);
            for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken()) {
                out += QStringLiteral(" %1/%2:%3").arg(int(t)).arg(in.getLevel()).arg(name(in.getName()));
                if (t != DataReader::Slot) continue;
                if (isTag(in.getName(), "link"))
                    out += link(in.getValue().getArr());
                else
                    out += QString::fromLatin1(in.getValue().writeCell().toHex());
            }
        } catch (const Stream::StreamException& e) {
            out += QStringLiteral(" error ") + QString::number(e.getCode());
        }
        return out + QLatin1Char('}');
    }

    QString html(const DataCell& text) const
    {
        // The class covers both Base64 alphabets and percent escapes, and stops at the quote that
        // ends the attribute.
        static const QRegularExpression href(QStringLiteral("binlink:[A-Za-z0-9+/=%_-]*"),
                                             QRegularExpression::CaseInsensitiveOption);
        QString s = text.getStr();
        QString out = QStringLiteral("html{");
        qsizetype from = 0;
        QRegularExpressionMatchIterator it = href.globalMatch(s);
        // Text between anchors is copied unchanged and each anchor is replaced by its normalized
        // link. Without a match, from stays 0 and the whole text is appended below.
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += s.mid(from, m.capturedStart() - from);
            out += link(Txt::binLinkFromUrl(m.captured()));
            from = m.capturedEnd();
        }
        out += s.mid(from);
        return out + QLatin1Char('}');
    }

    static QString name(const DataCell& n)
    {
        if (n.getType() == DataCell::TypeTag) return n.getTag().toString();
        return QString::fromLatin1(n.writeCell().toHex());
    }

private:
    QHash<quint64, int> d_places;
    QUuid d_own;
};

} // namespace

Sample buildSample(const QString& path)
{
    Sample s;
    Udb::Database db;
    db.open(path);
    {
        // The inner block makes the transaction end before the database is closed.
        Udb::Transaction txn(&db);
        const Obj root = Oln::OutlineSchema::setUpRepository(&txn);
        // "Other" comes first because the links and the alias in "Sample" need its item as their
        // target.
        Obj other = Oln::Outline::createOutline(&txn, QStringLiteral("Other"));
        Oln::OutlineSchema::appendToRoot(root, other);
        const Obj ex = Oln::Outline::appendItem(other, QStringLiteral("Ex"));
        Obj sample = Oln::Outline::createOutline(&txn, QStringLiteral("Sample"));
        sample.setValue(ContentObject::AttrIdent, textCell(QStringLiteral("S-1")));
        Oln::OutlineSchema::appendToRoot(root, sample);
        Obj title = Oln::Outline::appendItem(sample, QStringLiteral("Chapter"));
        title.setValue(Oln::OutlineItem::AttrIsTitle, boolCell(true));
        title.setValue(Oln::OutlineItem::AttrIsExpanded, boolCell(true));
        title.setValue(ContentObject::AttrIdent, textCell(QStringLiteral("I-1")));
        title.setValue(ContentObject::AttrAltIdent, textCell(QStringLiteral("C-1")));
        // Created before the items that link to it or alias it, since they need its OID.
        Obj plain = Oln::OutlineItem::createItem(title);
        plain.setValue(ContentObject::AttrText, textCell(QStringLiteral("Bee")));
        plain.setValue(Oln::OutlineItem::AttrIsReadOnly, boolCell(true));
        const Obj linked = Oln::OutlineItem::createItem(title);
        {
            QTextDocument doc;
            Txt::TextCursor cur(&doc);
            cur.insertText(QStringLiteral("see "));
            cur.insertLink(payload(plain), QStringLiteral("Bee"));
            cur.insertText(QStringLiteral(" and "));
            cur.insertLink(payload(ex), QStringLiteral("Ex"));
            DataCell bml;
            bml.setBml(Txt::TextOutStream::toBml(&doc));
            setText(linked, bml);
        }
        Obj alias = Oln::OutlineItem::createItem(title);
        alias.setValueOid(Oln::OutlineItem::AttrAlias, plain);
        // An alias whose target lies in the other outline, so its OID has no place in the stream
        // of "Sample".
        Obj outside = Oln::OutlineItem::createItem(title);
        outside.setValueOid(Oln::OutlineItem::AttrAlias, ex);
        const Obj html = Oln::Outline::appendItem(sample);
        DataCell h;
        h.setHtml(QStringLiteral("<html><body><p>see <a href=\"%1\">Bee</a></p></body></html>")
                      .arg(Txt::binLinkToUrl(payload(plain))));
        setText(html, h);
        // Runs after the last item has been added, so that it sees the finished outlines.
        Oln::OutlineItem::updateHasItems(sample);
        Oln::OutlineItem::updateHasItems(other);
        txn.commit();
        s.sample = sample.getOid();
        s.title = title.getOid();
        s.plain = plain.getOid();
        s.linked = linked.getOid();
        s.alias = alias.getOid();
        s.html = html.getOid();
        s.other = other.getOid();
        s.otherItem = ex.getOid();
    }
    db.close();
    return s;
}

// The file name is fixed, so one Scratch must end before the next begins.
Scratch::Scratch()
{
    const Template& t = sampleTemplate();
    d_path = privateDir().filePath(QStringLiteral("input.kwdb"));
    // SQLite could apply a journal or log left by an earlier run to the new file, so the side
    // files go as well as the database.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(d_path + QLatin1String(suffix));
    QFile f(d_path);
    if (!f.open(QIODevice::WriteOnly) || f.write(t.bytes) != t.bytes.size())
        fail("outline", QStringLiteral("cannot write the scratch repository"));
    // Closing writes out what QFile still buffers before the database opens the file.
    f.close();
    try {
        d_db.open(d_path);
        d_txn.reset(new Udb::Transaction(&d_db));
        d_root = Oln::OutlineSchema::setUpRepository(d_txn.get());
    } catch (const Udb::DatabaseException& e) {
        fail("outline", QStringLiteral("cannot open the scratch repository: ") + e.getMsg());
    }
}

Scratch::~Scratch()
{
    // The root object goes before its transaction and the transaction before the database it works
    // on. The files are removed last, when nothing has them open.
    d_root = Obj();
    d_txn.reset();
    d_db.close();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(d_path + QLatin1String(suffix));
}

const Sample& Scratch::sample() const
{
    return sampleTemplate().sample;
}

// Walks the whole extent through the open transaction, so the cost grows with the repository.
int Scratch::objectCount() const
{
    Udb::Extent e(d_txn.get());
    int n = 0;
    for (bool ok = e.first(); ok; ok = e.next())
        n++;
    return n;
}

QString Scratch::emptyDir()
{
    const QString dir = privateDir().filePath(QStringLiteral("empty"));
    QDir().mkpath(dir);
    return dir;
}

// Replaces the bytes wherever they occur, without parsing the input. The work is done on a copy
// because replace() changes its object. The UUID is in RFC 4122 byte order here and in standOut,
// which makes the two match.
QByteArray standIn(const QByteArray& input, const QUuid& own)
{
    return QByteArray(input).replace(seedDbUuidBytes(), own.toRfc4122());
}

QByteArray standOut(const QByteArray& bytes, const QUuid& own)
{
    return QByteArray(bytes).replace(own.toRfc4122(), seedDbUuidBytes());
}

QByteArray exportOutline(const char* harness, const Obj& outline)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    const QString err = Oln::OutlineFiles::exportStream(outline, &buf);
    if (!err.isEmpty()) fail(harness, QStringLiteral("an imported outline cannot be exported: ") + err);
    return buf.data();
}

// Reads the stream twice: the places are collected first, so that an alias or link to an item
// further on can already be written as a place.
QString normalized(const QByteArray& stream, const QUuid& own)
{
    const Normalizer norm(itemPlaces(stream), own);
    QString out;
    DataReader in(stream);
    int headerSlot = 0;
    DataCell created;
    try {
        for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken()) {
            out += QStringLiteral("%1/%2:%3 ").arg(int(t)).arg(in.getLevel()).arg(Normalizer::name(in.getName()));
            if (t == DataReader::Slot) {
                const DataCell& v = in.getValue();
                // Header slots are told apart by their position, which headerSlot counts from 1.
                // Slots 4 and 8 add no value, but their token line remains. If slot 9 is null, the
                // value saved from slot 8 is written, which matches a second export where slot 9
                // holds that time.
                if (in.getLevel() == 0) {
                    // The header: the export time (4th slot) and the creation time (8th) differ
                    // between two exports; an outline without a modification time (9th) is read
                    // with its creation time instead.
                    headerSlot++;
                    if (headerSlot == 8) created = v;
                    if (headerSlot == 9 && v.isNull())
                        out += QString::fromLatin1(created.writeCell().toHex());
                    else if (headerSlot != 4 && headerSlot != 8)
                        out += QString::fromLatin1(v.writeCell().toHex());
                } else if (isTag(in.getName(), "oid") || isTag(in.getName(), "ali")) {
                    out += norm.oid(v.getOid());
                } else if (isTag(in.getName(), "text") && v.getType() == DataCell::TypeBml) {
                    out += norm.bml(v);
                } else if (isTag(in.getName(), "text") && v.getType() == DataCell::TypeHtml) {
                    out += norm.html(v);
                } else {
                    // Other values are compared by their exact bytes, so a change of type shows
                    // too.
                    out += QString::fromLatin1(v.writeCell().toHex());
                }
            }
            out += QLatin1Char('\n');
        }
    } catch (const Stream::StreamException& e) {
        // The lines before the error are kept, so the comparison can still find an earlier
        // difference.
        out += QStringLiteral("error %1\n").arg(e.getCode());
    }
    return out;
}

void checkRepository(const char* harness, Scratch& scratch, const char* when)
{
    // An empty list means the check passed. Otherwise at most the first eight problems go into the
    // message.
    const QStringList problems = Oln::RepositoryCheck::check(scratch.txn());
    if (!problems.isEmpty())
        fail(harness, QStringLiteral("the repository check finds faults %1:\n  %2")
                          .arg(QLatin1String(when), problems.mid(0, 8).join(QStringLiteral("\n  "))));
}

// The repository is checked before the round trips, so a fault of the first import is not blamed
// on the second. With six outlines and a limit of four, the last two skip the round trip but are
// still covered by the repository check.
void checkImported(const char* harness, Scratch& scratch, const QList<Obj>& outlines, int maxOutlines)
{
    checkRepository(harness, scratch, "after the import");
    const QUuid own = scratch.uuid();
    for (int i = 0; i < outlines.size() && i < maxOutlines; i++) {
        const QByteArray first = exportOutline(harness, outlines[i]);
        QBuffer buf;
        buf.setData(first);
        buf.open(QIODevice::ReadOnly);
        // The copy goes under the same root beside the original and so gets OIDs of its own, which
        // is why the streams are compared in normalized form.
        const Oln::OutlineFiles::Result r =
            Oln::OutlineFiles::importStream(&buf, scratch.root(), QStringLiteral("again.kwdx"));
        if (!r.ok() || r.outlines.size() != 1)
            fail(harness, QStringLiteral("an exported outline does not import: ") + r.error);
        const QByteArray second = exportOutline(harness, r.outlines.first());
        const QString a = normalized(first, own);
        const QString b = normalized(second, own);
        if (a != b) {
            const QStringList la = a.split(QLatin1Char('\n'));
            const QStringList lb = b.split(QLatin1Char('\n'));
            int at = 0;
            // Stops at the first differing line or at the end of the shorter text. In that case
            // value() below gives an empty string for the text that has ended. The reported index
            // counts from 0.
            while (at < la.size() && at < lb.size() && la[at] == lb[at])
                at++;
            fail(harness, QStringLiteral("export, import and export again differ at token %1:\n  first:  %2\n  "
                                         "second: %3")
                              .arg(at)
                              .arg(printable(la.value(at)), printable(lb.value(at))));
        }
    }
    // Without outlines nothing was added since the first check, so a second one would tell nothing
    // new.
    if (!outlines.isEmpty()) checkRepository(harness, scratch, "after the round trip");
}

} // namespace Fuzz
