// Object references on the clipboard, "xoid" URLs and the content attributes of ContentObject.
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Stream/DataWriter.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Obj.h>
#include <Udb/Transaction.h>
#include <memory>
#include <tests/common/UdbTestSupport.h>

using namespace Udb;
using namespace Stream;
using namespace KwTest;

namespace {

// Checks how handles to database objects travel through a QMimeData and through xoid URLs, and how
// the ContentObject accessors store and read attributes. The clipboard bytes are a cell with the
// database UUID followed by one cell per handle, and the readers resolve the OIDs only if that
// UUID is the one of their own database. Before a test function or data row runs, a new repository
// file with three committed objects is made; the literal bytes, user names and lists expected here
// rely on their OIDs being 1, 2 and 3. Two tests change static members of ContentObject, which the
// whole process shares, and put the old value back.
const char* const s_mime = "application/udb/object-refs";
const quint32 s_type = 1000;

// Builds the leading cell by hand instead of through DataCell, so that the expected bytes do not
// depend on the writer under test. The second byte is the payload length: hex 10 is 16, the size
// of the RFC 4122 form.
QByteArray uuidCell(const QUuid& u)
{
    return QByteArray::fromHex("1710") + u.toRfc4122();
}

QByteArray oidBytes(quint64 oid)
{
    DataCell c;
    c.setOid(oid);
    return c.writeCell();
}

// One repository file with its transaction.
struct RefRepo
{
    Database db;
    std::unique_ptr<Transaction> txn;
    // The database must be open before the transaction is created on it. The transaction keeps
    // working on db, so it is also the first to go, both in the destructor and by the order of the
    // members.
    explicit RefRepo(const QString& path)
    {
        db.open(path);
        txn.reset(new Transaction(&db));
    }
    ~RefRepo() { txn.reset(); }
    QUuid uuid() { return db.getDbUuid(true); }
};

// Reduces handles to their numbers, so that a list comparison checks content, order and duplicates
// at once.
QList<quint32> oids(const QList<Obj>& objs)
{
    QList<quint32> res;
    for (const Obj& o : objs)
        res.append(o.getOid());
    return res;
}

// Splits the query of an xoid URL into its items, which are separated by semicolons instead of
// ampersands.
QUrlQuery xoidQuery(const QUrl& url)
{
    QUrlQuery q;
    // The delimiters must be set before setQuery, which splits the string with those in force at
    // that moment.
    q.setQueryDelimiters('=', ';');
    // The split has to see the encoded form. With a text such as "a;b=c", a semicolon decoded too
    // early would end the item after "a"; callers decode the single values afterwards.
    q.setQuery(url.query(QUrl::FullyEncoded));
    return q;
}

} // namespace

class TestObjectRefs : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    // Counts up before use, so the first file is db1.kwdb and no name comes twice. A reused file
    // would still hold earlier objects, and new ones would not start at OID 1.
    int d_n = 0;
    std::unique_ptr<RefRepo> d_repo;
    QList<Obj> d_objs; // three committed objects of d_repo

    QString freshPath() { return d_dir.filePath(QString("db%1.kwdb").arg(++d_n)); }

private slots:
    void initTestCase()
    {
        QVERIFY(d_dir.isValid());
        isolateSettings(d_dir.path());
    }

    // QtTest calls this before every test function and again for every data row, so changes made
    // by one row cannot reach the next.
    void init()
    {
        d_repo.reset(new RefRepo(freshPath()));
        d_objs.clear();
        for (int i = 0; i < 3; ++i)
            d_objs.append(d_repo->txn->createObject(s_type));
        // The objects have to be committed here, because a test that rolls back later still
        // expects to find them.
        d_repo->txn->commit();
    }

    void cleanup()
    {
        // The handles refer to the transaction inside d_repo, so they are dropped before it is
        // destroyed.
        d_objs.clear();
        d_repo.reset();
    }

    void writeGoldenBytes()
    {
        Transaction* txn = d_repo->txn.get();
        QMimeData md;
        // OID 300 needs the two-byte form; a handle need not name an existing object to be written.
        Obj::writeObjectRefs(&md, {d_objs[0], txn->getObject(quint32(300)), Obj(0, txn)});
        QVERIFY(md.hasFormat(s_mime));
        // The OID is written in groups of seven bits, highest first, with the top bit set on all
        // but the last byte: 300 = 2 * 128 + 44 gives 82 2c, while 1 fits into the single byte 01.
        // The null handle becomes one zero byte.
        const QByteArray expected = uuidCell(d_repo->uuid()) + QByteArray::fromHex("1801") +
                                    QByteArray::fromHex("18822c") + QByteArray(1, '\0');
        QCOMPARE(d_objs[0].getOid(), quint32(1));
        QCOMPARE(md.data(s_mime).toHex(), expected.toHex());
    }

    void writeEmptyListWritesNothing()
    {
        QMimeData md;
        Obj::writeObjectRefs(&md, {});
        QVERIFY(!md.hasFormat(s_mime));
        // Only null handles: no database to name, and nothing could be read back.
        Obj::writeObjectRefs(&md, {Obj(), Obj(0, d_repo->txn.get())});
        QVERIFY(!md.hasFormat(s_mime));
    }

    void writeLeadingNullHandle()
    {
        // The database comes from the first handle that names an object; the leading null
        // handle is still written as the Null cell that ends the list.
        QMimeData md;
        Obj::writeObjectRefs(&md, {Obj(), d_objs[1]});
        QCOMPARE(md.data(s_mime).toHex(), (uuidCell(d_repo->uuid()) + QByteArray(1, '\0') + oidBytes(2)).toHex());
        QVERIFY(Obj::readObjectRefs(&md, d_repo->txn.get()).isEmpty());
    }

    void roundTrip()
    {
        QMimeData md;
        // The order 3, 1, 2 is deliberately not ascending: a reader or writer that sorted the
        // references would fail the comparison.
        const QList<Obj> list = {d_objs[2], d_objs[0], d_objs[1]};
        Obj::writeObjectRefs(&md, list);
        QVERIFY(Obj::isLocalObjectRefs(&md, d_repo->txn.get()));
        const QList<Obj> back = Obj::readObjectRefs(&md, d_repo->txn.get());
        QCOMPARE(oids(back), oids(list));
        for (const Obj& o : back)
            QCOMPARE(o.getTxn(), d_repo->txn.get());
    }

    void otherRepositoryReadsEmpty()
    {
        QMimeData md;
        Obj::writeObjectRefs(&md, d_objs);
        RefRepo other(freshPath());
        // The other repository has objects with the same OIDs; they must not be resolved.
        for (int i = 0; i < 3; ++i)
            other.txn->createObject(s_type);
        other.txn->commit();
        QVERIFY(!Obj::isLocalObjectRefs(&md, other.txn.get()));
        QVERIFY(Obj::readObjectRefs(&md, other.txn.get()).isEmpty());
    }

    // The references are written while all objects but 999 exist, and are read after two of them
    // were erased. A reference that no longer resolves is left out, and the ones behind it are
    // still read in their order.
    void erasedObjectsAreSkipped()
    {
        Transaction* txn = d_repo->txn.get();
        Obj pending = txn->createObject(s_type);
        Obj fourth = txn->createObject(s_type);
        // Without this commit the rollback below would undo the creation of pending instead of
        // only its erasure.
        txn->commit();
        QMimeData md;
        Obj::writeObjectRefs(&md, {d_objs[0], d_objs[1], pending, d_objs[2], fourth, txn->getObject(quint32(999))});

        d_objs[1].erase(); // erased and committed: type 0
        txn->commit();
        pending.erase(); // erased, commit still pending
        QCOMPARE(oids(Obj::readObjectRefs(&md, txn)), oids({d_objs[0], d_objs[2], fourth}));
        txn->rollback();
        // The rollback brings back pending, whose erasure was not committed, but not d_objs[1],
        // whose erasure was. 999 never existed and stays out in both reads.
        QCOMPARE(oids(Obj::readObjectRefs(&md, txn)), oids({d_objs[0], pending, d_objs[2], fourth}));
    }

    // The rows pin down two different reactions. Whatever is not a readable OID cell ends the
    // list, and the references before it are kept; a readable OID that names no object is skipped,
    // and reading goes on.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("tail"); // bytes after the leading slot
        // A marker stands in for the UUID because QtTest runs this function before init, when
        // there is no repository yet; the test itself puts the real UUID in front.
        QTest::addColumn<int>("lead");        // 0: this database's UUID, 1: none, 2: raw tail only
        QTest::addColumn<QList<quint32>>("expected");

        const QByteArray o1 = oidBytes(1), o2 = oidBytes(2), o3 = oidBytes(3);
        QTest::newRow("empty data") << QByteArray() << 2 << QList<quint32>();
        QTest::newRow("uuid only") << QByteArray() << 0 << QList<quint32>();
        // Valid OIDs are no use without a leading UUID: the reader cannot tell which database they
        // belong to, so the result is empty.
        QTest::newRow("first slot is an OID") << (o1 + o2) << 2 << QList<quint32>();
        QTest::newRow("first slot a Latin1 text") << QByteArray::fromHex("2804616263001801") << 2 << QList<quint32>();
        QTest::newRow("truncated uuid") << QByteArray::fromHex("1710ab") << 2 << QList<quint32>();
        // The length byte agrees with the payload and a valid OID follows, so the wrong UUID size
        // alone must cause the rejection.
        QTest::newRow("uuid of 15 bytes")
            << (QByteArray::fromHex("170f") + QByteArray(15, 'x') + o1) << 2 << QList<quint32>();
        QTest::newRow("unknown first symbol") << QByteArray::fromHex("0601") << 2 << QList<quint32>();
        QTest::newRow("compressed uuid, corrupt payload")
            << (QByteArray::fromHex("9710") + QByteArray(16, '\x01') + o1) << 2 << QList<quint32>();
        QTest::newRow("begin frame first") << (QByteArray::fromHex("6e") + o1) << 2 << QList<quint32>();
        QTest::newRow("all valid") << (o1 + o2 + o3) << 0 << QList<quint32>{1, 2, 3};
        QTest::newRow("unknown symbol stops") << (o1 + QByteArray::fromHex("06") + o2) << 0 << QList<quint32>{1};
        QTest::newRow("symbol 127 stops") << (o1 + QByteArray::fromHex("7f") + o2) << 0 << QList<quint32>{1};
        QTest::newRow("Int32 value stops") << (o1 + QByteArray::fromHex("0300000002") + o3) << 0 << QList<quint32>{1};
        QTest::newRow("ID32 value stops") << (o1 + QByteArray::fromHex("1902") + o3) << 0 << QList<quint32>{1};
        QTest::newRow("Null cell ends the list") << (o1 + QByteArray(1, '\0') + o2) << 0 << QList<quint32>{1};
        QTest::newRow("begin frame stops")
            << (o1 + QByteArray::fromHex("6e") + o2 + QByteArray::fromHex("70") + o3) << 0 << QList<quint32>{1};
        QTest::newRow("end frame stops") << (o1 + QByteArray::fromHex("70") + o2) << 0 << QList<quint32>{1};
        QTest::newRow("truncated OID at the end")
            << (o1 + o2 + QByteArray::fromHex("1882")) << 0 << QList<quint32>{1, 2};
        QTest::newRow("lone OID symbol at the end") << (o1 + QByteArray::fromHex("18")) << 0 << QList<quint32>{1};
        QTest::newRow("truncated slot name") << (o1 + QByteArray::fromHex("7561")) << 0 << QList<quint32>{1};
        QTest::newRow("named slot holding an OID")
            << (o1 + QByteArray::fromHex("7578797a00") + o2) << 0 << QList<quint32>{1, 2};
        // 2^32 + 2 must not be taken for object 2; an OID that no object can have is skipped.
        QTest::newRow("OID above 32 bits skipped")
            << (o1 + oidBytes((quint64(1) << 32) + 2) + o3) << 0 << QList<quint32>{1, 3};
        // An OID cell holding 0 is not the same as a Null cell: this one is skipped and object 2
        // is still found, while the Null cell above ends the list.
        QTest::newRow("OID 0 skipped") << (oidBytes(0) + o2) << 0 << QList<quint32>{2};
        QTest::newRow("unknown OID skipped") << (oidBytes(77) + o3) << 0 << QList<quint32>{3};
        QTest::newRow("duplicate kept") << (o2 + o2) << 0 << QList<quint32>{2, 2};
    }

    void malformed()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, lead);
        QFETCH(QList<quint32>, expected);
        QByteArray data = tail;
        if (lead == 0) data.prepend(uuidCell(d_repo->uuid()));
        QMimeData md;
        md.setData(s_mime, data);
        QList<Obj> res;
        bool local = false;
        // Damaged data must be answered with a result, not an exception. The catch turns one that
        // escapes into a failure of this row with its message.
        try {
            res = Obj::readObjectRefs(&md, d_repo->txn.get());
            local = Obj::isLocalObjectRefs(&md, d_repo->txn.get());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(oids(res), expected);
        // Being local depends on the leading UUID alone. The row "uuid only" is therefore local
        // although it yields no objects, and so are the rows with a damaged tail.
        QCOMPARE(local, lead == 0);
    }

    void missingFormat()
    {
        QMimeData md;
        md.setText("xoid://1@x");
        // The content is a valid reference to an existing object; only the format name differs
        // from s_mime, by its missing last letter. Neither this nor the xoid text may be taken as
        // a substitute.
        md.setData("application/udb/object-ref", uuidCell(d_repo->uuid()) + oidBytes(1));
        QVERIFY(Obj::readObjectRefs(&md, d_repo->txn.get()).isEmpty());
        QVERIFY(!Obj::isLocalObjectRefs(&md, d_repo->txn.get()));
    }

    void objUrl()
    {
        const QUuid db("{6D20986B-36ED-4571-AD5E-26734CCFB542}");
        const QUrl url = Obj::objUrl(42, db);
        QCOMPARE(url.scheme(), QString("xoid"));
        QCOMPARE(url.userName(), QString("42"));
        QCOMPARE(url.host(), QString("6d20986b-36ed-4571-ad5e-26734ccfb542"));
        QCOMPARE(url.toString(), QString("xoid://42@6d20986b-36ed-4571-ad5e-26734ccfb542"));
        QVERIFY(!url.hasQuery());
        // The URL survives its text form.
        const QUrl back(url.toString(QUrl::FullyEncoded));
        QCOMPARE(back.userName(), QString("42"));
        // The host carries the UUID in lower case and without braces, so it is compared as a QUuid
        // and not as text.
        QCOMPARE(QUuid(back.host()), db);
    }

    void getObjUrl_data()
    {
        QTest::addColumn<bool>("withIdAtom");
        QTest::addColumn<bool>("withTextAtom");
        QTest::addColumn<bool>("hasId");
        // An empty string means that the query holds no items, whereas "-" demands that the URL
        // has no query at all.
        QTest::addColumn<QString>("query"); // decoded form, "-" for none

        QTest::newRow("no atoms") << false << false << true << QString("-");
        QTest::newRow("both atoms") << true << true << true << QString("id=ID-7;txt=<b>Hello</b> world");
        QTest::newRow("id without value") << true << true << false << QString("txt=<b>Hello</b> world");
        QTest::newRow("id only") << true << false << true << QString("id=ID-7");
        QTest::newRow("id only, no value") << true << false << false << QString("");
        QTest::newRow("text only") << false << true << true << QString("txt=<b>Hello</b> world");
    }

    void getObjUrl()
    {
        QFETCH(bool, withIdAtom);
        QFETCH(bool, withTextAtom);
        QFETCH(bool, hasId);
        QFETCH(QString, query);
        const quint32 idAtom = 20, textAtom = 21;
        Obj o = d_objs[1];
        if (hasId) o.setString(idAtom, "ID-7");
        DataCell html;
        html.setHtml("<b>Hello</b> world");
        o.setValue(textAtom, html);
        // Atom 0 switches the item off. In the row "no atoms" both values are stored on the object
        // and still must not show up in the URL.
        const QUrl url = Obj::getObjUrl(o, withIdAtom ? idAtom : 0, withTextAtom ? textAtom : 0);
        QCOMPARE(url.userName(), QString("2"));
        QCOMPARE(QUuid(url.host()), d_repo->uuid());
        if (query == "-") {
            QVERIFY(!url.hasQuery());
            return;
        }
        QStringList items;
        // Decoding happens here, after the split, so the HTML source comes back with its tags.
        for (const auto& kv : xoidQuery(url).queryItems(QUrl::FullyDecoded))
            items.append(kv.first + "=" + kv.second);
        QCOMPARE(items.join(';'), query);
    }

    // Each text breaks a different shortcut: an unescaped semicolon would split the item, an
    // unescaped hash would end the query, decoding twice would turn "%41" into "A", and a plus
    // sign must not come back as a blank.
    void getObjUrlTextRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("delimiters") << QString("a;b=c");
        QTest::newRow("percent escape") << QString("%41 is not A");
        QTest::newRow("lone percent") << QString("100%");
        QTest::newRow("amp and hash") << QString("x&y#z?");
        QTest::newRow("umlauts and plus") << QString::fromUtf8("\xC3\xA4 \xC3\xB6+\xC3\xBC");
        QTest::newRow("newline") << QString("a\nb");
    }

    void getObjUrlTextRoundTrip()
    {
        // Pasting an "xoid" URL reads the two items back from the URL's text form.
        QFETCH(QString, text);
        Obj o = d_objs[0];
        o.setString(20, text);
        o.setString(21, text);
        // Going through the encoded text and parsing it again is what makes the escaping count;
        // comparing the QUrl object itself would not exercise it.
        const QUrl back(Obj::getObjUrl(o, 20, 21).toString(QUrl::FullyEncoded));
        const QUrlQuery q = xoidQuery(back);
        QCOMPARE(q.queryItemValue("id", QUrl::FullyDecoded), text);
        QCOMPARE(q.queryItemValue("txt", QUrl::FullyDecoded), text);
        QCOMPARE(back.userName(), QString("1"));
    }

    // Both forms of a null handle, without a transaction and with OID 0 in one, give an empty URL
    // even though atoms are asked for.
    void getObjUrlNull()
    {
        QVERIFY(Obj::getObjUrl(Obj(), 1, 2).isEmpty());
        QVERIFY(Obj::getObjUrl(Obj(0, d_repo->txn.get()), 1, 2).isEmpty());
    }

    void writeObjectUrls()
    {
        QMimeData md;
        Obj::writeObjectUrls(&md, {}, 0, 0);
        QVERIFY(!md.hasUrls());
        Obj::writeObjectUrls(&md, {d_objs[2], d_objs[0]}, 0, 0);
        const QList<QUrl> urls = md.urls();
        QCOMPARE(urls.size(), 2);
        // With both atoms 0 the URLs equal the plain ones from objUrl, and they keep the order of
        // the list: OID 3, then 1.
        QCOMPARE(urls[0], Obj::objUrl(3, d_repo->uuid()));
        QCOMPARE(urls[1], Obj::objUrl(1, d_repo->uuid()));
    }

    // Values are stored under these numbers, so a changed default would no longer find the
    // attributes in files written with the old one.
    void contentAtomDefaults()
    {
        QCOMPARE(ContentObject::AttrCreatedOn, quint32(1));
        QCOMPARE(ContentObject::AttrModifiedOn, quint32(2));
        QCOMPARE(ContentObject::AttrIdent, quint32(3));
        QCOMPARE(ContentObject::AttrAltIdent, quint32(4));
        QCOMPARE(ContentObject::AttrText, quint32(5));
    }

    void contentAtomsAreModifiable()
    {
        const quint32 old = ContentObject::AttrAltIdent;
        ContentObject::AttrAltIdent = 131072 + 7;
        ContentObject o(d_objs[0]);
        o.setAltIdent("X1");
        // The static member is restored before the checks, because a failing QCOMPARE returns at
        // once and would leave the changed atom to the tests that follow.
        ContentObject::AttrAltIdent = old;
        // The setter used the atom in force at the time of the call, so the value lies under
        // 131079 and nothing lies under the default.
        QCOMPARE(o.getString(131072 + 7), QString("X1"));
        QVERIFY(!o.hasValue(old));
    }

    void timeStamps()
    {
        ContentObject o(d_objs[0]);
        // The 10 milliseconds are part of the comparison, so storing whole seconds would fail.
        const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9, 10));
        o.setCreatedOn(t);
        o.setModifiedOn(t.addDays(1));
        QCOMPARE(o.getValue(ContentObject::AttrCreatedOn).getType(), DataCell::TypeDateTime);
        QCOMPARE(o.getCreatedOn(), t);
        QCOMPARE(o.getModifiedOn(), t.addDays(1));
        d_repo->txn->commit();
        // A new handle fetched by OID after the commit shows that the value can be read back
        // without the handle that set it.
        QCOMPARE(ContentObject(d_repo->txn->getObject(d_objs[0].getOid())).getCreatedOn(), t);
    }

    void invalidTimeStoresNow()
    {
        ContentObject o(d_objs[1]);
        QVERIFY(!o.getCreatedOn().isValid());
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        // An invalid time, passed explicitly here and left to the default argument in the next
        // call, is replaced by the current time. Both stamps must fall between the two clock
        // readings, with one millisecond of tolerance at each end.
        o.setCreatedOn(QDateTime());
        o.setModifiedOn();
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
        for (const QDateTime& t : {o.getCreatedOn(), o.getModifiedOn()}) {
            QVERIFY(t.isValid());
            QVERIFY(!t.toString(Qt::ISODate).endsWith('Z')); // local time, not UTC
            QVERIFY2(t >= before && t <= after, qPrintable(t.toString(Qt::ISODateWithMs)));
        }
    }

    void identifiers()
    {
        ContentObject o(d_objs[0]);
        QCOMPARE(o.getAltIdentOrIdent(), QString());
        DataCell ident;
        ident.setHtml("<i>K</i>-12");
        o.setValue(ContentObject::AttrIdent, ident);
        QCOMPARE(o.getIdent(), QString("K-12"));
        QCOMPARE(o.getAltIdentOrIdent(), QString("K-12"));
        o.setAltIdent("Custom");
        QCOMPARE(o.getValue(ContentObject::AttrAltIdent).getType(), DataCell::TypeString);
        QCOMPARE(o.getAltIdent(), QString("Custom"));
        QCOMPARE(o.getAltIdentOrIdent(), QString("Custom"));
        // Setting an empty identifier removes the value instead of storing an empty text, and
        // getAltIdentOrIdent falls back to the identifier again.
        o.setAltIdent(QString());
        QVERIFY(!o.hasValue(ContentObject::AttrAltIdent));
        QCOMPARE(o.getAltIdentOrIdent(), QString("K-12"));
    }

    void text()
    {
        ContentObject o(d_objs[0]);
        QVERIFY(ContentObject().getText().isNull());
        QVERIFY(ContentObject(Obj(0, d_repo->txn.get())).getText(true).isNull());
        QVERIFY(o.getText().isNull());

        DataCell html;
        html.setHtml("<p>a &amp; b</p>");
        o.setValue(ContentObject::AttrText, html);
        QCOMPARE(o.getText(false), QString("<p>a &amp; b</p>"));
        QCOMPARE(o.getText(true), QString("a  b"));

        // Builds a rich-text stream of two string slots. Reading it as text joins them with a
        // single blank, while the stored cell keeps the stream byte for byte.
        DataWriter w;
        DataCell word;
        word.setString("Hello");
        w.writeSlot(word);
        word.setString("world");
        w.writeSlot(word);
        const QByteArray bml = w.getStream();
        o.setText(bml);
        const DataCell stored = o.getValue(ContentObject::AttrText);
        QCOMPARE(stored.getType(), DataCell::TypeBml);
        QCOMPARE(stored.getBml(), bml);
        QCOMPARE(o.getText(), QString("Hello world"));
    }

    void damagedTextReadsEmpty_data()
    {
        QTest::addColumn<QByteArray>("bml");
        QTest::newRow("unknown symbol") << QByteArray::fromHex("21");
        // The readable text in front of the bad token is not returned either: a damaged stream
        // gives no partial result.
        QTest::newRow("a text, then a bad token") << QByteArray::fromHex("2906416c7068612121");
    }
    void damagedTextReadsEmpty()
    {
        // A rich-text stream that cannot be read gives the empty text, from the buffer and from
        // the file, and the getters go on working.
        QFETCH(QByteArray, bml);
        ContentObject o(d_objs[0]);
        o.setText(bml);
        o.setAltIdent("A-1");
        QUrl url;
        for (int pass = 0; pass < 2; pass++) {
            QCOMPARE(o.getText(), QString());
            QCOMPARE(o.getText(true), QString());
            QCOMPARE(o.getString(ContentObject::AttrText), QString());
            url = Obj::getObjUrl(o, ContentObject::AttrAltIdent, ContentObject::AttrText);
            // The damaged text must not cost the URL its other item, so the identifier is still
            // expected.
            QCOMPARE(xoidQuery(url).queryItemValue("id"), QString("A-1"));
            QCOMPARE(xoidQuery(url).queryItemValue("txt"), QString());
            // The first pass reads the uncommitted value; this commit makes the second pass read
            // it from the file.
            d_repo->txn->commit();
        }
        // Reading leaves the damaged stream alone: it is still stored as rich text, and only its
        // text form is empty.
        QCOMPARE(o.getValue(ContentObject::AttrText, true).getType(), DataCell::TypeBml);
    }

    void formatTimeStamp()
    {
        const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 59));
        // The seconds are cut off, not rounded: 07:08:59 stays 07:08.
        QCOMPARE(ContentObject::formatTimeStamp(t), QString("2024-03-05 07:08"));
        QString (*old)(const QDateTime&) = ContentObject::formatTimeStamp;
        // formatTimeStamp is a replaceable function pointer, so the lambda may not capture
        // anything, or it would not convert to one.
        ContentObject::formatTimeStamp = [](const QDateTime& dt) { return dt.toString("dd.MM.yyyy"); };
        QCOMPARE(ContentObject::formatTimeStamp(t), QString("05.03.2024"));
        ContentObject::formatTimeStamp = old;
    }
};

// No GUI application is needed, since QMimeData belongs to QtCore and the system clipboard is not
// touched. The moc output is included below because the Q_OBJECT class is declared in a source
// file.
QTEST_GUILESS_MAIN(TestObjectRefs)
#include "tst_objectrefs.moc"
