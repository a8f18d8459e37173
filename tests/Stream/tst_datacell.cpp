// Tests of the data cell: value model, byte-exact encoding, decoding from devices
// and byte arrays, text conversions and errors.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>

using namespace Stream;

// Pins the cell format from two sides: literal byte strings fix what a cell must look like, and
// cells that are written and read again must come back equal. Tests with many inputs come in
// pairs, where a function ending in _data fills a table and the function of the same name runs
// once per row. Reads go through byte arrays and through devices, and three outcomes are kept
// apart: a complete cell, an incomplete one (-1) and an exception. The tests build their own cells
// and do not depend on each other, except that the decompression limit is process-wide and has to
// be put back. The declaration below lets a cell be a column of those tables.
Q_DECLARE_METATYPE(Stream::DataCell)

static QByteArray hex(const char* h)
{
    // QByteArray::fromHex skips characters that are not hex digits instead of failing, so a
    // mistyped literal gives other or fewer bytes without any notice.
    return QByteArray::fromHex(h);
}

// Starts from an Invalid cell, lets the function set it and returns it by value, so that a table
// row can hold a ready cell in one expression. The function must not be empty, as calling an empty
// std::function throws.
static DataCell cellOf(const std::function<void(DataCell&)>& f)
{
    DataCell c;
    f(c);
    return c;
}

// Qt Test finds the private slots through the meta object: initTestCase runs once before the
// others, and a slot ending in _data is run ahead of its partner and is not counted as a test. A
// failing QCOMPARE or QVERIFY returns from the current function, so checks after it are not
// reached for that row.
class TestDataCell : public QObject
{
    Q_OBJECT
private slots:
    // Test mode moves the QStandardPaths locations to separate test directories, so nothing stored
    // there can mix with the user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Invalid and Null are two states. A fresh cell is Invalid and not null; a Null cell is a
    // valid cell whose value is null. clear() leads back to Invalid, not to Null, and drops the
    // string.
    void defaultAndNull()
    {
        DataCell c;
        QCOMPARE(c.getType(), DataCell::TypeInvalid);
        QVERIFY(!c.isValid());
        QVERIFY(!c.isNull());
        c.setNull();
        QVERIFY(c.isNull());
        QVERIFY(c.isValid());
        c.setString(QStringLiteral("x"));
        c.clear();
        QCOMPARE(c.getType(), DataCell::TypeInvalid);
        QVERIFY(c.getStr().isNull());
    }

    void fixedCellsStayCompact()
    {
        // Two words of payload plus the type, sharing storage with the array/string payload.
        QVERIFY(sizeof(DataCell) <= 32);
    }

    void copyAndAssignShareAndRelease()
    {
        // Sharing is checked by comparing payload addresses. It has to be constData(), because
        // data() on a shared QByteArray would detach it and give a different address even when the
        // copy was shared.
        DataCell a;
        a.setLob(QByteArray(1000, 'x'));
        DataCell b = a;
        QCOMPARE(b, a);
        QVERIFY(b.getArr().constData() == a.getArr().constData()); // shared, not copied
        DataCell s;
        s.setString(QStringLiteral("text"));
        b = s; // array payload replaced by a string payload
        QCOMPARE(b.getType(), DataCell::TypeString);
        QCOMPARE(b.getStr(), QStringLiteral("text"));
        QVERIFY(b.getArr().isEmpty());
        b.setOid(7); // string payload released, fixed value set
        QCOMPARE(b.getOid(), quint64(7));
        QVERIFY(b.getStr().isNull());
        // The source is read after the move on purpose: the cell promises to be Invalid then,
        // which is more than the unspecified state that a moved-from object usually has.
        DataCell m = std::move(a);
        QCOMPARE(m.getArr().size(), 1000);
        QVERIFY(!a.isValid());
        // Going through a reference keeps the self assignment from standing there as m = m, which
        // some compilers warn about. An assignment that released its old payload before copying
        // the other side would lose the 1000 bytes here.
        DataCell& alias = m;
        m = alias; // self assignment keeps the value
        QCOMPARE(m.getArr().size(), 1000);
    }

    // Equality takes in the type as well as the value. Latin1 and Ascii cells hold the same single
    // byte for "a" and still differ, while two Invalid cells are equal.
    void equality()
    {
        DataCell a, b;
        a.setId32(5);
        b.setSid(5);
        QVERIFY(a != b); // same value, other type
        b.setId32(5);
        QVERIFY(a == b);
        a.setString(QStringLiteral("a"));
        b.setHtml(QStringLiteral("a"));
        QVERIFY(a != b);
        b.setString(QStringLiteral("a"));
        QVERIFY(a == b);
        a.setLatin1("a");
        b.setAscii("a");
        QVERIFY(a != b);
        QVERIFY(DataCell() == DataCell());
    }

    void typeNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        // The position in this array is the type number, so the order must follow the type
        // enumeration. Boolean stands there twice because true and false are two types, 1 and 2.
        const char* names[] = {"Null",    "Boolean", "Boolean", "Atom",     "OID",      "RID",    "SID",
                               "ID32",    "ID64",    "quint8",  "UInt16",   "Int32",    "UInt32", "Int64",
                               "UInt64",  "Double",  "Float",   "Latin1",   "Ascii",    "Utf8",   "BLOB",
                               "BML",     "Date",    "Time",    "DateTime", "TimeSlot", "URL",    "Image",
                               "Picture", "UUID",    "HTML",    "XML",      "Tag"};
        // The bound is written by hand and must equal the last index of the array: 33 names, types
        // 0 to 32. A name added without raising it stays untested, and a bound raised alone reads
        // past the array.
        for (int t = 0; t <= 32; t++)
            QTest::newRow(names[t]) << t << QString::fromLatin1(names[t]);
        // Numbers without a name must give an empty text and not fail: the gap at 33, a structural
        // type, the invalid type and a negative number. QString compares null and empty as equal,
        // so either one passes.
        QTest::newRow("33") << 33 << QString();
        QTest::newRow("frame begin") << 34 << QString();
        QTest::newRow("invalid") << 44 << QString();
        QTest::newRow("negative") << -1 << QString();
    }
    void typeNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(DataCell::getTypeName(type), name);
    }

    void symbols_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("symbol");
        // Pairs of type number and symbol, the first byte of a written cell. Type 20 has symbol
        // 60, which is 0x3c, the byte the blob cells below begin with. The symbols stay below 128,
        // which leaves the top bit free as the mark of a compressed payload. Type 33 is absent as
        // it has no symbol.
        const int table[][2] = {{0, 0},    {1, 1},    {2, 2},    {3, 20},   {4, 24},   {5, 28},   {6, 27},   {7, 25},
                                {8, 26},   {9, 14},   {10, 18},  {11, 3},   {12, 30},  {13, 15},  {14, 29},  {15, 4},
                                {16, 5},   {17, 40},  {18, 44},  {19, 41},  {20, 60},  {21, 66},  {22, 10},  {23, 11},
                                {24, 17},  {25, 16},  {26, 22},  {27, 64},  {28, 65},  {29, 23},  {30, 42},  {31, 43},
                                {32, 13},  {34, 110}, {35, 111}, {36, 114}, {37, 118}, {38, 116}, {39, 112}, {40, 113},
                                {41, 115}, {42, 119}, {43, 117}};
        for (const auto& e : table)
            QTest::newRow(qPrintable(QString::number(e[0]))) << e[0] << e[1];
    }
    // The mapping must work both ways. For the blob the lookups are 20 to 60, 60 back to 20, and
    // 60 | 0x80 = 188 (0xbc) also to 20.
    void symbols()
    {
        QFETCH(int, type);
        QFETCH(int, symbol);
        QCOMPARE(int(DataCell::getSymbol(type)), symbol);
        QCOMPARE(int(DataCell::getTypeFromSymbol(quint8(symbol))), type);
        QCOMPARE(int(DataCell::getTypeFromSymbol(quint8(symbol | 0x80))), type); // compression bit ignored
    }

    void symbolLookupEdges()
    {
        // Symbol 12 is a second, read-only way to a DateTime: getSymbol gives 17 for that type, so
        // 12 is accepted on reading but not produced on writing.
        QCOMPARE(DataCell::getTypeFromSymbol(12), DataCell::TypeDateTime);
        QCOMPARE(DataCell::getTypeFromSymbol(6), DataCell::TypeInvalid);
        QCOMPARE(DataCell::getTypeFromSymbol(127), DataCell::TypeInvalid);
        for (int t : {33, 44, 45, -1}) {
            // QFAIL returns from the test when nothing is thrown. The exception is caught by hand
            // rather than with a macro because its code, its message and the text of what() are
            // compared too.
            try {
                DataCell::getSymbol(t);
                QFAIL("no exception");
            } catch (const StreamException& e) {
                QCOMPARE(e.getCode(), 0);
                QCOMPARE(e.getMsg(), QStringLiteral("Not symbol defined for given value type"));
                QCOMPARE(QByteArray(e.what()), QByteArray("Not symbol defined for given value type"));
            }
        }
    }

    // Up to four bytes hold seven bits each, highest group first, with the top bit set on each
    // byte but the last: 128 is 1 * 128 + 0, so 81 00. From 2^28 on there are five bytes and the
    // last one holds eight full bits, which gives 4 * 7 + 8 = 36 places for 32 bits. So 0x12345678
    // ends in a plain 78, and 0x10000000 is 80 c0 80 80 00.
    void var32_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("0") << 0u << hex("00");
        QTest::newRow("127") << 127u << hex("7f");
        QTest::newRow("128") << 128u << hex("8100");
        QTest::newRow("0x3fff") << 0x3fffu << hex("ff7f");
        QTest::newRow("0x4000") << 0x4000u << hex("818000");
        QTest::newRow("0x1fffff") << 0x1fffffu << hex("ffff7f");
        QTest::newRow("0x200000") << 0x200000u << hex("81808000");
        QTest::newRow("0xfffffff") << 0xfffffffu << hex("ffffff7f");
        QTest::newRow("0x10000000") << 0x10000000u << hex("80c0808000");
        QTest::newRow("0x12345678") << 0x12345678u << hex("80c8e8d678");
        QTest::newRow("0xffffffff") << 0xffffffffu << hex("87ffffffff");
    }
    // The encoder, the device writer and the decoder must agree on the same bytes. The decoder
    // returns the number of bytes it took, and 0 for an incomplete number, which cannot be
    // mistaken for a length because the shortest number has one byte.
    void var32()
    {
        QFETCH(quint32, value);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encodeVarUInt32(value), bytes);
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        writeVarUInt32(buf, value);
        QCOMPARE(buf.data(), bytes);
        quint32 out = 0;
        QCOMPARE(decodeVarUInt32(bytes.constData(), int(bytes.size()), out), int(bytes.size()));
        QCOMPARE(out, value);
        // Every proper prefix is incomplete.
        for (int n = 0; n < bytes.size(); n++)
            QCOMPARE(decodeVarUInt32(bytes.constData(), n, out), 0);
        // Trailing bytes are not taken.
        const QByteArray more = bytes + hex("ff01");
        // The added ff 01 must stay untouched. After a maximal value the fifth byte is ff with its
        // top bit set, so a decoder that took this bit for a continuation would run on into the
        // added bytes.
        QCOMPARE(decodeVarUInt32(more.constData(), int(more.size()), out), int(bytes.size()));
        QCOMPARE(out, value);
        // An ID32 cell carries the same bytes after its symbol.
        DataCell c;
        // An ID32 cell has no length field, since the number itself shows where it ends: symbol
        // 0x19, then the encoded value.
        c.setId32(value);
        QCOMPARE(c.writeCell(), hex("19") + bytes);
    }

    // The 64-bit form uses seven bits per byte for up to eight bytes, and a ninth byte with eight
    // full bits: 8 * 7 + 8 = 64. It parts from the 32-bit form at the fifth byte, which still has
    // a continuation bit here: 2^35-1 is ff ff ff ff 7f. A number must therefore be decoded with
    // the width it was encoded with, as 87 ff ff ff ff is complete as 32 bits and open as 64.
    void var64_data()
    {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("0") << quint64(0) << hex("00");
        QTest::newRow("300") << quint64(300) << hex("822c");
        QTest::newRow("2^35-1") << (quint64(1) << 35) - 1 << hex("ffffffff7f");
        QTest::newRow("2^49") << (quint64(1) << 49) << hex("8180808080808000");
        QTest::newRow("2^56-1") << (quint64(1) << 56) - 1 << hex("ffffffffffffff7f");
        QTest::newRow("2^56") << (quint64(1) << 56)
                              << hex("80c0808080808080"
                                     "00");
        QTest::newRow("0x0123456789abcdef") << Q_UINT64_C(0x0123456789abcdef)
                                            << hex("80c8e8d6bca6d7cd"
                                                   "ef");
        QTest::newRow("max") << ~quint64(0) << hex("ffffffffffffffffff");
    }
    void var64()
    {
        QFETCH(quint64, value);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encodeVarUInt64(value), bytes);
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        writeVarUInt64(buf, value);
        QCOMPARE(buf.data(), bytes);
        quint64 out = 0;
        QCOMPARE(decodeVarUInt64(bytes.constData(), int(bytes.size()), out), int(bytes.size()));
        QCOMPARE(out, value);
        for (int n = 0; n < bytes.size(); n++)
            QCOMPARE(decodeVarUInt64(bytes.constData(), n, out), 0);
        DataCell c;
        c.setOid(value);
        QCOMPARE(c.writeCell(), hex("18") + bytes);
    }

    // Checks both sides of each length step: 2^7 - 1 takes one byte and 2^7 two, up to 2^56 - 1
    // with eight and 2^56 with nine. The loop ends at 8 because nine bytes is the longest form.
    void var64Lengths()
    {
        for (int n = 1; n <= 8; n++) {
            const quint64 limit = quint64(1) << (7 * n);
            QCOMPARE(encodeVarUInt64(limit - 1).size(), n);
            QCOMPARE(encodeVarUInt64(limit).size(), n + 1);
        }
        // With seven bits in each byte, 2^63 would need ten bytes. The full eight bits of the
        // ninth byte keep it at nine.
        QCOMPARE(encodeVarUInt64(quint64(1) << 63).size(), 9);
    }

    // The expected bytes are written out rather than computed, so a change of the encoder and the
    // decoder that still fits together is caught here, though a round trip would pass it.
    void goldenCells_data()
    {
        QTest::addColumn<DataCell>("cell");
        QTest::addColumn<QByteArray>("bytes");
        // The form without header leaves out the symbol and the length. It does not identify the
        // cell: null, false, an empty text and an empty blob all give a single 00, so a reader has
        // to know the type from elsewhere.
        QTest::addColumn<QByteArray>("noHeader");
        QTest::newRow("null") << cellOf([](DataCell& c) { c.setNull(); }) << hex("00") << hex("00");
        QTest::newRow("true") << cellOf([](DataCell& c) { c.setBool(true); }) << hex("01") << hex("01");
        // With a header the symbol alone says true or false and no payload follows. Without one
        // the value needs a byte of its own, 01 for true and 00 for false, so the 02 of the header
        // form does not appear.
        QTest::newRow("false") << cellOf([](DataCell& c) { c.setBool(false); }) << hex("02") << hex("00");
        QTest::newRow("tag dbid") << cellOf([](DataCell& c) { c.setTag("dbid"); }) << hex("0d64626964")
                                  << hex("64626964");
        // A tag takes exactly four bytes and no length. "par" is filled up with a zero, and
        // "rtxtx" in the next row is cut to "rtxt".
        QTest::newRow("tag par") << cellOf([](DataCell& c) { c.setTag("par"); }) << hex("0d70617200")
                                 << hex("70617200");
        QTest::newRow("tag long") << cellOf([](DataCell& c) { c.setTag("rtxtx"); }) << hex("0d72747874")
                                  << hex("72747874");
        QTest::newRow("oid 300") << cellOf([](DataCell& c) { c.setOid(300); }) << hex("18822c") << hex("822c");
        QTest::newRow("rid") << cellOf([](DataCell& c) { c.setRid(1); }) << hex("1c01") << hex("01");
        QTest::newRow("id64") << cellOf([](DataCell& c) { c.setId64(128); }) << hex("1a8100") << hex("8100");
        QTest::newRow("sid") << cellOf([](DataCell& c) { c.setSid(0x4000); }) << hex("1b818000") << hex("818000");
        QTest::newRow("id32") << cellOf([](DataCell& c) { c.setId32(127); }) << hex("197f") << hex("7f");
        // An atom is four fixed bytes, high byte first, unlike the ids above, whose length depends
        // on the value.
        QTest::newRow("atom") << cellOf([](DataCell& c) { c.setAtom(0x20001); }) << hex("1400020001")
                              << hex("00020001");
        QTest::newRow("uint8") << cellOf([](DataCell& c) { c.setUInt8(0xab); }) << hex("0eab") << hex("ab");
        QTest::newRow("uint16") << cellOf([](DataCell& c) { c.setUInt16(0x1234); }) << hex("121234") << hex("1234");
        QTest::newRow("int32") << cellOf([](DataCell& c) { c.setInt32(-2); }) << hex("03fffffffe") << hex("fffffffe");
        QTest::newRow("uint32") << cellOf([](DataCell& c) { c.setUInt32(0x80000001u); }) << hex("1e80000001")
                                << hex("80000001");
        QTest::newRow("int64") << cellOf([](DataCell& c) { c.setInt64(-2); }) << hex("0ffffffffffffffffe")
                               << hex("fffffffffffffffe");
        QTest::newRow("uint64") << cellOf([](DataCell& c) { c.setUInt64(Q_UINT64_C(0x0102030405060708)); })
                                << hex("1d0102030405060708") << hex("0102030405060708");
        QTest::newRow("double") << cellOf([](DataCell& c) { c.setDouble(1.5); }) << hex("043ff8000000000000")
                                << hex("3ff8000000000000");
        QTest::newRow("float") << cellOf([](DataCell& c) { c.setFloat(1.5f); }) << hex("053fc00000") << hex("3fc00000");
        QTest::newRow("date") << cellOf([](DataCell& c) { c.setDate(QDate(2000, 1, 1)); }) << hex("0a00256859")
                              << hex("00256859"); // Julian day 2451545
        // One hour, two minutes, three seconds and four milliseconds are 3723004 ms since
        // midnight, 0x38cefc. The largest time of a day, 86399999 ms, needs 27 bits, which leaves
        // the upper bits of the word free.
        QTest::newRow("time") << cellOf([](DataCell& c) { c.setTime(QTime(1, 2, 3, 4)); }) << hex("0b0038cefc")
                              << hex("0038cefc"); // 3723004 ms
        // The day word comes first, then the time word. The top bit of the time word marks UTC:
        // 0x0038cefc becomes 0x8038cefc. The local row below has the same time without the bit, so
        // local time is stored as clock time with no zone.
        QTest::newRow("datetime utc") << cellOf([](DataCell& c) {
            c.setDateTime(QDateTime(QDate(2000, 1, 1), QTime(1, 2, 3, 4), Qt::UTC));
        }) << hex("11002568598038cefc")
                                      << hex("002568598038cefc");
        QTest::newRow("datetime local") << cellOf([](DataCell& c) {
            c.setDateTime(QDateTime(QDate(2000, 1, 1), QTime(1, 2, 3, 4)));
        }) << hex("11002568590038cefc") << hex("002568590038cefc");
        QTest::newRow("timeslot") << cellOf([](DataCell& c) { c.setTimeSlot(0x0102, 0xfffe); }) << hex("100102fffe")
                                  << hex("0102fffe");
        // The length of a text counts the terminating zero: "abc" has length 4. An empty text
        // therefore has length 1 and holds one zero, unlike an empty blob, whose length is 0.
        QTest::newRow("latin1 abc") << cellOf([](DataCell& c) { c.setLatin1("abc"); })
                                    << hex("2804616263"
                                           "00")
                                    << hex("61626300");
        QTest::newRow("latin1 high") << cellOf([](DataCell& c) { c.setLatin1("\xe4"); }) << hex("2802e400")
                                     << hex("e400");
        QTest::newRow("latin1 empty") << cellOf([](DataCell& c) { c.setLatin1(QByteArray()); }) << hex("280100")
                                      << hex("00");
        // A value that brings its own final zero is written up to its first zero: ab 00 cd 00
        // becomes 61 62 00 with length 3, so what follows the inner zero is dropped.
        QTest::newRow("latin1 own zero") << cellOf([](DataCell& c) { c.setLatin1(QByteArray("ab\0cd\0", 6)); })
                                         << hex("2803616200") << hex("616200");
        QTest::newRow("ascii") << cellOf([](DataCell& c) { c.setAscii("hi"); }) << hex("2c03686900") << hex("686900");
        // Blanks around the URL are removed before storing. The nine characters left and the zero
        // give the length 0x0a.
        QTest::newRow("url") << cellOf([](DataCell& c) { c.setUrl(" http://a/ "); }) << hex("160a687474703a2f2f612f00")
                             << hex("687474703a2f2f612f00");
        QTest::newRow("utf8 empty") << cellOf([](DataCell& c) { c.setString(QString()); }) << hex("290100")
                                    << hex("00");
        // The length counts UTF-8 bytes, not characters: two for the first letter, three for the
        // second and one for the zero, so 6.
        QTest::newRow("utf8 umlaut") << cellOf([](DataCell& c) { c.setString(QStringLiteral("\u00e4\u20ac")); })
                                     << hex("2906c3a4e282ac00") << hex("c3a4e282ac00");
        // With the second argument set, an empty string turns the cell into Null, so the type is
        // gone and 00 is written instead of 29 01 00.
        QTest::newRow("utf8 omitted") << cellOf([](DataCell& c) { c.setString(QString(), true); }) << hex("00")
                                      << hex("00");
        QTest::newRow("html") << cellOf([](DataCell& c) { c.setHtml(QStringLiteral("<b>")); }) << hex("2a043c623e00")
                              << hex("3c623e00");
        QTest::newRow("xml") << cellOf([](DataCell& c) { c.setXml(QStringLiteral("<x/>")); }) << hex("2b053c782f3e00")
                             << hex("3c782f3e00");
        QTest::newRow("blob") << cellOf([](DataCell& c) { c.setLob(hex("0a0b0c")); }) << hex("3c030a0b0c")
                              << hex("0a0b0c");
        QTest::newRow("blob empty") << cellOf([](DataCell& c) { c.setLob(QByteArray()); }) << hex("3c00") << hex("00");
        // Blobs have no terminator, so a zero at their end is data and is counted in the length.
        QTest::newRow("blob trailing zero")
            << cellOf([](DataCell& c) { c.setLob(hex("0100")); }) << hex("3c020100") << hex("0100");
        QTest::newRow("bml empty") << cellOf([](DataCell& c) { c.setBml(QByteArray()); }) << hex("4200") << hex("00");
        // A UUID has a length field, 0x10 for 16, although its size is fixed. The bytes follow in
        // the order of the printed form.
        QTest::newRow("uuid") << cellOf([](DataCell& c) {
            c.setUuid(QUuid(QStringLiteral("{4A21E972-C254-4282-BD9F-714F8E0C7865}")));
        }) << hex("17104a21e972c2544282bd9f714f8e0c7865")
                              << hex("4a21e972c2544282bd9f714f8e0c7865");
        // Eight letters and the zero give length 9. Of the structural types, the two text ones can
        // be written from a cell; others are refused, see writeUnsupportedTypes.
        QTest::newRow("slot text") << cellOf([](DataCell& c) { c.setStructural(DataCell::TypeSlotText, "objTable"); })
                                   << hex("7309") + QByteArray("objTable") + hex("00")
                                   << QByteArray("objTable") + hex("00");
        QTest::newRow("frame text") << cellOf([](DataCell& c) { c.setStructural(DataCell::TypeFrameText, "ab"); })
                                    << hex("7203616200") << hex("616200");
    }
    // Runs the same cell through the four ways of writing. The comparisons use hex text so that a
    // failure prints readable bytes, and "pre" shows that appendCell adds to the array and does
    // not replace its content.
    void goldenCells()
    {
        QFETCH(DataCell, cell);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, noHeader);
        QCOMPARE(cell.writeCell().toHex(), bytes.toHex());
        QCOMPARE(cell.writeCell(true).toHex(), noHeader.toHex());
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        cell.writeCell(buf);
        QCOMPARE(buf.data().toHex(), bytes.toHex());
        QByteArray appended("pre");
        cell.appendCell(appended);
        QCOMPARE(appended, QByteArray("pre") + bytes);
    }

    // Picks values at the edges of the encodings: 2^56 is the first rid with nine bytes, 2^56 - 1
    // the last id64 with eight, and 0x10000000 the first id32 with five. The long text has 5000
    // characters of three bytes each, 15001 bytes with the zero, and so needs a length field of
    // several bytes.
    void roundTrip_data()
    {
        QTest::addColumn<DataCell>("cell");
        QImage img(3, 2, QImage::Format_ARGB32);
        img.fill(QColor(10, 20, 30, 40));
        QTest::newRow("null") << cellOf([](DataCell& c) { c.setNull(); });
        QTest::newRow("true") << cellOf([](DataCell& c) { c.setBool(true); });
        QTest::newRow("false") << cellOf([](DataCell& c) { c.setBool(false); });
        QTest::newRow("atom") << cellOf([](DataCell& c) { c.setAtom(0xffffff80u); });
        QTest::newRow("oid") << cellOf([](DataCell& c) { c.setOid(~quint64(0)); });
        QTest::newRow("rid") << cellOf([](DataCell& c) { c.setRid(Q_UINT64_C(1) << 56); });
        QTest::newRow("sid") << cellOf([](DataCell& c) { c.setSid(0xffffffffu); });
        QTest::newRow("id32") << cellOf([](DataCell& c) { c.setId32(0x10000000u); });
        QTest::newRow("id64") << cellOf([](DataCell& c) { c.setId64((Q_UINT64_C(1) << 56) - 1); });
        QTest::newRow("uint8") << cellOf([](DataCell& c) { c.setUInt8(255); });
        QTest::newRow("uint16") << cellOf([](DataCell& c) { c.setUInt16(65535); });
        QTest::newRow("int32") << cellOf([](DataCell& c) { c.setInt32(std::numeric_limits<qint32>::min()); });
        QTest::newRow("uint32") << cellOf([](DataCell& c) { c.setUInt32(0xdeadbeefu); });
        QTest::newRow("int64") << cellOf([](DataCell& c) { c.setInt64(std::numeric_limits<qint64>::min()); });
        QTest::newRow("uint64") << cellOf([](DataCell& c) { c.setUInt64(~quint64(0) - 1); });
        QTest::newRow("double") << cellOf([](DataCell& c) { c.setDouble(-1.0 / 3.0); });
        QTest::newRow("float") << cellOf([](DataCell& c) { c.setFloat(3.25e-5f); });
        QTest::newRow("latin1") << cellOf([](DataCell& c) { c.setLatin1("M\xfcnchen"); });
        QTest::newRow("latin1 inner zero") << cellOf([](DataCell& c) { c.setLatin1(QByteArray("ab\0cd", 5)); });
        QTest::newRow("ascii") << cellOf([](DataCell& c) { c.setAscii("plain"); });
        QTest::newRow("utf8") << cellOf([](DataCell& c) { c.setString(QStringLiteral("Gr\u00fc\u00dfe \U0001F600")); });
        QTest::newRow("utf8 long") << cellOf([](DataCell& c) { c.setString(QString(5000, QChar(0x263a))); });
        QTest::newRow("blob") << cellOf([](DataCell& c) { c.setLob(QByteArray(300, '\0')); });
        QTest::newRow("bml") << cellOf([](DataCell& c) { c.setBml(hex("6e7472747874700e01")); });
        QTest::newRow("date") << cellOf([](DataCell& c) { c.setDate(QDate(1999, 12, 31)); });
        QTest::newRow("time") << cellOf([](DataCell& c) { c.setTime(QTime(23, 59, 59, 999)); });
        QTest::newRow("datetime now") << cellOf([](DataCell& c) { c.setDateTime(QDateTime::currentDateTime()); });
        QTest::newRow("datetime utc") << cellOf([](DataCell& c) { c.setDateTime(QDateTime::currentDateTimeUtc()); });
        QTest::newRow("timeslot") << cellOf([](DataCell& c) { c.setTimeSlot(1, 2); });
        QTest::newRow("url") << cellOf([](DataCell& c) { c.setUrl("xoid:abc#12"); });
        QTest::newRow("image") << cellOf([&img](DataCell& c) { c.setImage(img); });
        QTest::newRow("uuid") << cellOf([](DataCell& c) { c.setUuid(QUuid::createUuid()); });
        QTest::newRow("html") << cellOf([](DataCell& c) { c.setHtml(QStringLiteral("<p>x</p>")); });
        QTest::newRow("xml") << cellOf([](DataCell& c) { c.setXml(QStringLiteral("<a/>")); });
        QTest::newRow("tag") << cellOf([](DataCell& c) { c.setTag("ab"); });
    }
    // Each cell is read in three ways: from the array with a yes or no, from a pointer with the
    // count of bytes taken, and from a device. Each row runs with and without the compress flag,
    // and cells that are too small or of fixed size must simply ignore it.
    void roundTrip()
    {
        QFETCH(DataCell, cell);
        for (bool compress : {false, true}) {
            const QByteArray bytes = cell.writeCell(false, compress);
            DataCell back;
            QVERIFY(back.readCell(bytes));
            QCOMPARE(back, cell);
            DataCell back2;
            QCOMPARE(back2.readCell(bytes.constData(), bytes.size()), int(bytes.size()));
            QCOMPARE(back2, cell);
            // The bytes after the cell must stay in the device. A reader that took more would
            // still give an equal cell, so the position is checked as well.
            QByteArray copy = bytes + QByteArray("rest");
            QBuffer buf(&copy);
            buf.open(QIODevice::ReadOnly);
            DataCell back3;
            QCOMPARE(back3.readCell(buf), int(bytes.size()));
            QCOMPARE(back3, cell);
            QCOMPARE(buf.pos(), qint64(bytes.size()));
            const DataCell::PeekResult pr = DataCell::peekCell(bytes.constData(), bytes.size());
            QCOMPARE(pr.type, cell.getType());
            QCOMPARE(pr.totalLength(), qint64(bytes.size()));
        }
    }

    // A local date-time must come back as local time with its milliseconds intact, and its date
    // and time parts must also be available through the getters for the separate types.
    void dateTimeTodayReadsBackEqual()
    {
        const QDateTime now = QDateTime::currentDateTime();
        DataCell c;
        c.setDateTime(now);
        DataCell back;
        QVERIFY(back.readCell(c.writeCell()));
        QCOMPARE(back.getDateTime(), now);
        QCOMPARE(back.getDateTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(back.getDate(), now.date());
        QCOMPARE(back.getTime(), now.time());
    }

    // The cell knows local time and UTC but no other offset, so such a value is converted when it
    // is set: 12:00 at one hour ahead becomes 11:00 UTC. It still equals the original because
    // QDateTime compares the moment and not the notation.
    void dateTimeWithOffsetBecomesUtc()
    {
        const QDateTime offset(QDate(2020, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
        DataCell c;
        c.setDateTime(offset);
        QCOMPARE(c.getDateTime().timeSpec(), Qt::UTC);
        QCOMPARE(c.getDateTime().time(), QTime(11, 0));
        QCOMPARE(c.getDateTime(), offset);
        // 11:00 is 39600000 ms, 0x025c3f80, and with the UTC bit 0x825c3f80.
        QCOMPARE(c.writeCell().toHex(),
                 (hex("11") + hex("0025857a") + hex("825c3f80")).toHex()); // JD 2459002, 11:00 UTC
    }

    void oldDateTimeWordOrder()
    {
        // Symbol 12 stores the time word first.
        DataCell c;
        // The time word 8038cefc stands ahead of the day 00256859 here. The order is settled while
        // reading, so the cell does not remember its old symbol, and writing it again gives other
        // bytes than were read.
        QVERIFY(c.readCell(hex("0c8038cefc00256859")));
        QCOMPARE(c.getType(), DataCell::TypeDateTime);
        QCOMPARE(c.getDateTime(), QDateTime(QDate(2000, 1, 1), QTime(1, 2, 3, 4), Qt::UTC));
        QCOMPARE(c.writeCell().toHex(), QByteArray("11002568598038cefc")); // written in today's order
    }

    void timeWordMaskedTo28Bits()
    {
        DataCell c;
        // The time word 0x7038cefc has bits 28 to 30 set and the top bit clear. The lower 28 bits
        // are 0x38cefc, so the time is still 01:02:03.004, and the clear top bit means local time.
        QVERIFY(c.readCell(hex("1100256859"
                               "7038cefc"))); // stray bits 28..30 set, local time
        QCOMPARE(c.getTime(), QTime(1, 2, 3, 4));
        QCOMPARE(c.getDateTime().timeSpec(), Qt::LocalTime);
        // A time cell has no day, so getDateTime gives a date-time without a valid date.
        QVERIFY(c.readCell(hex("0b0038cefc")));
        QCOMPARE(c.getDateTime(), QDateTime(QDate(), QTime(1, 2, 3, 4)));
        QVERIFY(!c.getDate().isValid());
    }

    // A null date is stored as day word 0. For an invalid time the stored word is not fixed here,
    // only that it reads back as invalid.
    void nullDateAndInvalidTimeRoundTrip()
    {
        DataCell c;
        c.setDate(QDate());
        QCOMPARE(c.writeCell().toHex(), QByteArray("0a00000000"));
        QVERIFY(c.getDate().isNull());
        c.setTime(QTime());
        QVERIFY(!c.getTime().isValid());
        DataCell back;
        QVERIFY(back.readCell(c.writeCell()));
        QVERIFY(!back.getTime().isValid());
        // A date cell gives a date-time with no time of its own. QDateTime turns a missing time
        // into midnight when the date is valid, so both sides mean the start of that day.
        c.setDate(QDate(2024, 2, 29));
        QCOMPARE(c.getDateTime(), QDateTime(QDate(2024, 2, 29), QTime()));
    }

    // A getter asked for another type than the cell holds returns a neutral value instead of
    // throwing or reading the stored bits as something else. Callers must check the type first,
    // because a 0 or false may also be the real value.
    void gettersNeutralForOtherTypes()
    {
        DataCell c;
        c.setString(QStringLiteral("x"));
        QCOMPARE(c.getOid(), quint64(0));
        QCOMPARE(c.getAtom(), 0u);
        QCOMPARE(c.getInt64(), qint64(0));
        QCOMPARE(c.getDouble(), 0.0);
        QVERIFY(!c.getBool());
        QVERIFY(c.getArr().isEmpty());
        QVERIFY(c.getTag().isNull());
        QVERIFY(c.getUuid().isNull());
        QVERIFY(c.getImage().isNull());
        QVERIFY(!c.getDate().isValid());
        QVERIFY(!c.getTime().isValid());
        QVERIFY(!c.getDateTime().isValid());
        QVERIFY(c.getBml().isEmpty());
        QCOMPARE(c.getTimeSlot(), DataCell::TimeSlot(0, 0));
        c.setLob("x");
        QVERIFY(c.getStr().isNull());
        QCOMPARE(c.getArr(), QByteArray("x"));
        c.setBool(false);
        QVERIFY(!c.getBool());
        c.setBool(true);
        QVERIFY(c.getBool());
        // OID and RID are both 64-bit numbers, yet the 5 set as an OID must not show through
        // getRid.
        c.setOid(5);
        QCOMPARE(c.getRid(), quint64(0));
        QCOMPARE(c.getOid(), quint64(5));
        c.setTimeSlot(3, 4);
        QCOMPARE(c.getTimeSlot().first, quint16(3));
        QCOMPARE(c.getTimeSlot().second, quint16(4));
    }

    // With the flag set, an empty value makes the cell Null and its type is lost. Without it the
    // cell keeps its type and an empty payload, as the BML and the last blob case show.
    void omitEmpty()
    {
        DataCell c;
        c.setLatin1(QByteArray(), true);
        QVERIFY(c.isNull());
        c.setAscii("", true);
        QVERIFY(c.isNull());
        c.setHtml(QString(), true);
        QVERIFY(c.isNull());
        c.setXml(QString(), true);
        QVERIFY(c.isNull());
        c.setLob(QByteArray(), true);
        QVERIFY(c.isNull());
        c.setBml(QByteArray());
        QCOMPARE(c.getType(), DataCell::TypeBml);
        c.setLob(QByteArray(), false);
        QCOMPARE(c.getType(), DataCell::TypeLob);
    }

    void asciiAndUrlChecks()
    {
        DataCell c;
        // The cell gets a value first, so that the check after the exception proves that a refused
        // text leaves the cell Invalid and does not keep the old value.
        c.setOid(1);
        try {
            c.setAscii("ab\xe4");
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), 1);
            QCOMPARE(e.getMsg(), QStringLiteral("expecting ascii"));
        }
        QVERIFY(!c.isValid());
        c.setOid(1);
        try {
            c.setUrl("http://\xe4");
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), 1);
            QCOMPARE(e.getMsg(), QStringLiteral("DataCell::setUrl: only accepting ascii"));
        }
        QVERIFY(!c.isValid());
        // Bytes after the first zero are not checked.
        c.setAscii(QByteArray("ab\0\xe4", 4));
        // The offending byte stands after the zero and so is not part of the text.
        QCOMPARE(c.getType(), DataCell::TypeAscii);
        // A URL of blanks alone is empty after trimming and becomes Null, without any flag asking
        // for it.
        c.setUrl("  ");
        QVERIFY(c.isNull());
        c.setUrl("\thttp://x\n");
        QCOMPARE(c.getArr(), QByteArray("http://x"));
    }

    void compression()
    {
        QByteArray data;
        // The repeating pattern of seven values makes the 200 bytes compress well.
        for (int i = 0; i < 200; i++)
            data.append(char(i % 7));
        DataCell c;
        c.setLob(data);
        const QByteArray packed = qCompress(data, 7);
        // The symbol is 0x3c | 0x80 = 0xbc. The length that follows is that of the packed data,
        // including the four bytes of unpacked size that qCompress puts in front. Since the bytes
        // are compared exactly, the writer must use the same compression level, 7.
        const QByteArray bytes = c.writeCell(false, true);
        QCOMPARE(quint8(bytes.at(0)), quint8(0xbc));
        QCOMPARE(bytes, hex("bc") + encodeVarUInt32(quint32(packed.size())) + packed);
        DataCell back;
        QVERIFY(back.readCell(bytes));
        QCOMPARE(back.getArr(), data);

        // Below the threshold the flag has no effect: 100 bytes are written plain, with length
        // 0x64 and without the top bit in the symbol.
        c.setLob(data.left(100));
        const QByteArray small = c.writeCell(false, true);
        QCOMPARE(quint8(small.at(0)), quint8(0x3c));
        QCOMPARE(small, hex("3c64") + data.left(100));

        // The threshold counts the terminating zero of strings: 127 letters + zero is compressed.
        DataCell s;
        // 127 letters and the zero make 128 bytes, the smallest payload that is compressed; 126
        // letters make 127 and stay plain. mid(2) below skips the symbol and a length of one byte,
        // which is enough as 128 equal letters pack to far less than 128 bytes.
        s.setLatin1(QByteArray(127, 'a'));
        QCOMPARE(quint8(s.writeCell(false, true).at(0)), quint8(0x28 | 0x80));
        QCOMPARE(s.writeCell(false, true).mid(2), qCompress(QByteArray(127, 'a') + '\0', 7));
        s.setLatin1(QByteArray(126, 'a'));
        QCOMPARE(quint8(s.writeCell(false, true).at(0)), quint8(0x28));
        s.setString(QString(200, QLatin1Char('z')));
        QVERIFY(back.readCell(s.writeCell(false, true)));
        QCOMPARE(back, s);
        // Fixed values ignore the flag.
        DataCell n;
        n.setOid(300);
        QCOMPARE(n.writeCell(false, true), hex("18822c"));
    }

    // The payload behind 0xbc is a size claim of four bytes, high byte first, and then zlib data.
    // The rows damage one part at a time, and the message tells which check must refuse it: no
    // room for the claim, a claim above the limit, or a claim that does not fit the data.
    void damagedCompressedPayload_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray packed = qCompress(QByteArray(300, 'q'), 7); // claims 300 bytes
        auto blob = [](const QByteArray& payload) {
            return hex("bc") + encodeVarUInt32(quint32(payload.size())) + payload;
        };
        // Overwrites the claim in a copy and leaves the zlib data alone. data() detaches the copy,
        // so the shared original stays good for the other rows.
        auto claim = [&](quint32 size) {
            QByteArray p = packed;
            qToBigEndian(size, p.data());
            return blob(p);
        };
        // The cell is complete, as length 8 matches the eight bytes that follow, but it claims
        // 0xffffffff bytes. It has to be refused by the claim alone, before memory of that size is
        // asked for.
        QTest::newRow("claim 4 GiB in 10 bytes")
            << hex("bc08ffffffff00010203") << "readCell: compressed size above the limit";
        // Limit + 1 is refused by the limit. The next row claims exactly the limit, passes that
        // check and fails because the data unpacks to only 300 bytes.
        QTest::newRow("claim above limit")
            << claim(DataCell::DefaultDecompressLimit + 1) << "readCell: compressed size above the limit";
        QTest::newRow("claim too large for the data")
            << claim(DataCell::DefaultDecompressLimit) << "readCell: compressed size does not match the data";
        // The claim must be exact in both directions: 301 and 299 are refused for data that gives
        // 300 bytes.
        QTest::newRow("claim one more") << claim(301) << "readCell: compressed size does not match the data";
        QTest::newRow("claim one less") << claim(299) << "readCell: compressed size does not match the data";
        QTest::newRow("claim 0 with data") << claim(0) << "readCell: compressed size does not match the data";
        QTest::newRow("corrupt zlib data")
            << hex("bc06000000100102") << "readCell: compressed size does not match the data";
        // A zlib stream ends with a checksum of four bytes, so without the last three it is
        // unfinished even though the content may already be there.
        QTest::newRow("cut zlib data") << blob(packed.left(packed.size() - 3))
                                       << "readCell: compressed size does not match the data";
        QTest::newRow("no size") << hex("bc03000001") << "readCell: compressed payload without size";
    }
    void damagedCompressedPayload()
    {
        // A damaged compressed payload is a damaged cell: code 5, the cell left Invalid, on both
        // the array and the device reader.
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        DataCell c;
        // The earlier value shows the difference to an incomplete cell: there the old value is
        // kept, here it must be gone. It is set again before the device read because the first
        // read has already cleared it.
        c.setOid(7);
        try {
            c.readCell(bytes.constData(), bytes.size());
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), int(StreamException::InvalidCell));
            QCOMPARE(e.getMsg(), message);
        }
        QVERIFY(!c.isValid());
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        c.setOid(7);
        QVERIFY_THROWS_EXCEPTION(StreamException, c.readCell(buf));
        QVERIFY(!c.isValid());
    }

    void decompressLimitIsSettable()
    {
        // The cell is packed before the limit is lowered; its unpacked size is exactly 1000 bytes.
        DataCell big;
        big.setLob(QByteArray(1000, 'z'));
        const QByteArray bytes = big.writeCell(false, true);
        QCOMPARE(DataCell::decompressLimit(), DataCell::DefaultDecompressLimit);
        // The limit is static and holds for the whole process. The guard restores it also when a
        // failed check returns early, so later tests do not run with a lowered limit.
        auto restore = qScopeGuard([] { DataCell::setDecompressLimit(DataCell::DefaultDecompressLimit); });
        DataCell c;
        // A limit of 999 refuses the 1000 bytes and a limit of 1000 accepts them, so the limit
        // itself is still allowed.
        DataCell::setDecompressLimit(999);
        QVERIFY_THROWS_EXCEPTION(StreamException, c.readCell(bytes));
        DataCell::setDecompressLimit(1000);
        QVERIFY(c.readCell(bytes));
        QCOMPARE(c, big);
    }

    void compressedEmptyPayload()
    {
        // The compressed form of no bytes is a bare zero size claim.
        DataCell c;
        // Length 4 covers the size claim alone. A zero claim is accepted only because nothing
        // follows it; with data behind it, the cell is refused as damaged.
        QVERIFY(c.readCell(hex("bc0400000000")));
        QCOMPARE(c.getType(), DataCell::TypeLob);
        QVERIFY(c.getArr().isEmpty());
    }

    // One zero at the end is the terminator and is dropped, while inner zeros stay: 61 62 00 63 64
    // 00 gives five bytes. If the payload ends in two zeros, the text is cut at its first zero: 61
    // 62 00 63 00 00 gives "ab". A missing terminator is accepted, and an empty payload and a lone
    // zero both give an empty text.
    void cStringReadRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("zero ended") << hex("2804616263"
                                           "00")
                                    << QByteArray("abc");
        QTest::newRow("no zero") << hex("2803616263") << QByteArray("abc");
        QTest::newRow("two zeros") << hex("280461620000") << QByteArray("ab");
        QTest::newRow("inner zero") << hex("2806616200636400") << QByteArray("ab\0cd", 5);
        QTest::newRow("cut after text") << hex("2806616200630000") << QByteArray("ab");
        QTest::newRow("empty") << hex("2800") << QByteArray();
        QTest::newRow("only zero") << hex("280100") << QByteArray();
    }
    void cStringReadRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, value);
        DataCell c;
        QVERIFY(c.readCell(bytes));
        QCOMPARE(c.getType(), DataCell::TypeLatin1);
        QCOMPARE(c.getArr(), value);
    }

    void utf8ReadStopsAtZero()
    {
        // Unlike Latin1, UTF-8 text ends at the first zero even when the payload ends in a single
        // zero: 61 00 62 00 gives "a" and not three characters.
        DataCell c;
        QVERIFY(c.readCell(hex("2904610062") + hex("00")));
        QCOMPARE(c.getStr(), QStringLiteral("a"));
        QVERIFY(c.readCell(hex("2900")));
        QCOMPARE(c.getType(), DataCell::TypeString);
        QVERIFY(c.getStr().isEmpty());
    }

    // When a structural symbol is read as a cell, the role of frame or slot is lost and a plain
    // cell remains: atoms stay atoms, texts become Ascii, numbers ID32 and tags Tag. A structural
    // text that is written and read again is therefore not equal to the cell it came from.
    void structuralSymbolsReadAsCells_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<DataCell>("cell");
        QTest::newRow("frame atom") << hex("6f00020001") << cellOf([](DataCell& c) { c.setAtom(0x20001); });
        QTest::newRow("slot atom") << hex("7100000005") << cellOf([](DataCell& c) { c.setAtom(5); });
        QTest::newRow("frame text") << hex("7203616200") << cellOf([](DataCell& c) { c.setAscii("ab"); });
        QTest::newRow("slot text") << hex("7303616200") << cellOf([](DataCell& c) { c.setAscii("ab"); });
        QTest::newRow("frame number") << hex("768100") << cellOf([](DataCell& c) { c.setId32(128); });
        QTest::newRow("slot number") << hex("7700") << cellOf([](DataCell& c) { c.setId32(0); });
        QTest::newRow("frame tag") << hex("7472747874") << cellOf([](DataCell& c) { c.setTag("rtxt"); });
        QTest::newRow("slot tag") << hex("7576657200") << cellOf([](DataCell& c) { c.setTag("ver"); });
    }
    void structuralSymbolsReadAsCells()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(DataCell, cell);
        DataCell c;
        QCOMPARE(c.readCell(bytes.constData(), bytes.size()), int(bytes.size()));
        QCOMPARE(c, cell);
    }

    // 0x6e and 0x70 are the symbols of frame begin and frame end. They carry no value, so readCell
    // throws, but only after taking the byte from the device. A second read would start at the 01
    // behind the marker.
    void frameMarkersAreNotCells()
    {
        for (const char* h : {"6e", "70"}) {
            QByteArray bytes = hex(h) + hex("01");
            QBuffer buf(&bytes);
            buf.open(QIODevice::ReadOnly);
            DataCell c;
            try {
                c.readCell(buf);
                QFAIL("no exception");
            } catch (const StreamException& e) {
                QCOMPARE(e.getCode(), 0);
                QCOMPARE(e.getMsg(), QStringLiteral("readCell: type not supported"));
            }
            QCOMPARE(buf.pos(), qint64(1)); // the marker is consumed
        }
    }

    // A byte that is no symbol throws as well, but with code 2 and without moving the device,
    // whether it is read or peeked. So the position tells an unknown symbol from a frame marker,
    // which is consumed.
    void unknownSymbolThrows()
    {
        QByteArray bytes = hex("0601");
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        DataCell c;
        try {
            c.readCell(buf);
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), 2);
            QCOMPARE(e.getMsg(), QStringLiteral("invalid type"));
        }
        try {
            DataCell::peekCell(buf);
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), 2);
        }
        QCOMPARE(buf.pos(), qint64(0));
    }

    // Which message comes depends on how far writing gets. Structural types have a symbol and are
    // refused as not supported. Invalid has none, so with a header the symbol lookup fails first;
    // without a header that lookup is skipped and the type itself is refused.
    void writeUnsupportedTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("noHeader");
        QTest::addColumn<QString>("msg");
        const QString notSupported = QStringLiteral("writeCell: type not supported");
        const QString noSymbol = QStringLiteral("Not symbol defined for given value type");
        QTest::newRow("frame end") << int(DataCell::TypeFrameEnd) << false << notSupported;
        QTest::newRow("frame begin") << int(DataCell::TypeFrameBegin) << false << notSupported;
        QTest::newRow("frame atom") << int(DataCell::TypeFrameAtom) << false << notSupported;
        QTest::newRow("frame number") << int(DataCell::TypeFrameNumber) << false << notSupported;
        QTest::newRow("slot tag") << int(DataCell::TypeSlotTag) << false << notSupported;
        QTest::newRow("slot number no header") << int(DataCell::TypeSlotNumber) << true << notSupported;
        QTest::newRow("invalid") << int(DataCell::TypeInvalid) << false << noSymbol;
        QTest::newRow("invalid no header") << int(DataCell::TypeInvalid) << true << notSupported;
    }
    void writeUnsupportedTypes()
    {
        QFETCH(int, type);
        QFETCH(bool, noHeader);
        QFETCH(QString, msg);
        DataCell c;
        // setStructural is not used for Invalid, as a new cell is Invalid already.
        if (type != DataCell::TypeInvalid) c.setStructural(DataCell::DataType(type), 1);
        QCOMPARE(int(c.getType()), type);
        // The array is not empty, so the final comparison shows both that old content survives and
        // that no symbol byte was added before the exception.
        QByteArray out("x");
        try {
            c.appendCell(out, noHeader);
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), 0);
            QCOMPARE(e.getMsg(), msg);
        }
        QCOMPARE(out, QByteArray("x")); // nothing half-written
    }

    // Cells read one after the other from a file, small ones and ones larger than the device's
    // read buffer, plain and compressed: each read takes exactly its cell.
    void readCellsFromFile()
    {
        QList<DataCell> cells;
        DataCell c;
        c.setString(QStringLiteral("kurz"));
        cells.append(c);
        c.setString(QString(300, QLatin1Char('q')));
        cells.append(c);
        c.setOid(Q_UINT64_C(1) << 40);
        cells.append(c);
        QString big;
        // Numbers in a scattered order, split by blanks and line ends, give a text of tens of
        // thousands of bytes that does not consist of one repeated letter. It is the same on each
        // run.
        for (int i = 0; i < 20000; i++)
            big += QString::number(i * 7919 % 10007) + QLatin1Char(i % 3 ? ' ' : '\n');
        c.setString(big);
        cells.append(c);
        c.setLob(big.toUtf8());
        cells.append(c);
        QByteArray bytes;
        // Holds the offset behind each cell. After each read the position in the file must equal
        // this number, which shows that a reader looking ahead has given back what it did not
        // need.
        QList<qint64> ends;
        for (int i = 0; i < cells.size(); i++) {
            cells[i].appendCell(bytes, false, i == 4); // the last one compressed
            ends.append(bytes.size());
        }
        QTemporaryDir dir;
        QFile f(dir.filePath("cells.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (int i = 0; i < cells.size(); i++) {
            DataCell got;
            QVERIFY(got.readCell(f) > 0);
            QCOMPARE(got, cells[i]);
            QCOMPARE(f.pos(), ends[i]);
        }
        // At the end of the file there is no cell, and this counts as incomplete, not as an error.
        QCOMPARE(c.readCell(f), -1);
    }

    // An incomplete cell is an ordinary result and not an exception: readCell returns -1, the
    // device stays at the start of the cell and the old value is kept. A caller can therefore try
    // again with the same cell once more bytes have arrived.
    void readCellIncomplete()
    {
        // Only the first byte of a var32 cell.
        QByteArray bytes = hex("19");
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        DataCell c;
        c.setAtom(9);
        QCOMPARE(c.readCell(buf), -1);
        QCOMPARE(buf.pos(), qint64(0));
        QCOMPARE(c.getAtom(), 9u); // unchanged
        QVERIFY(!DataCell::peekCell(buf).isValid());

        // Every proper prefix of a few cells is incomplete, through both paths.
        DataCell big;
        // The three cells are cut in different places. The text has 301 payload bytes and a length
        // field of two bytes, so it can be cut inside the length; the OID is a nine-byte number
        // cut before its end; the double has a fixed size known from the symbol. The prefix of
        // length 0 is an empty input.
        big.setString(QString(300, QLatin1Char('q')));
        DataCell oid;
        oid.setOid(Q_UINT64_C(1) << 60);
        DataCell dbl;
        dbl.setDouble(2.0);
        for (const DataCell& cell : {big, oid, dbl}) {
            const QByteArray full = cell.writeCell();
            for (int n = 0; n < full.size(); n++) {
                QByteArray part = full.left(n);
                QCOMPARE(c.readCell(part.constData(), part.size()), -1);
                QVERIFY(!c.readCell(part));
                QBuffer pb(&part);
                pb.open(QIODevice::ReadOnly);
                QCOMPARE(c.readCell(pb), -1);
                QCOMPARE(pb.pos(), qint64(0));
            }
            QCOMPARE(c.getAtom(), 9u);
        }
    }

    // lenOfLen is the size of the length field and payloadLen the size of what follows it. Fixed
    // types need the symbol alone: 04 already tells eight bytes. A variable number has no length
    // field, so its own size is the payload, 2 for 82 2c, and it must be there in full. A header
    // that is still open gives an Invalid result.
    void peekCellHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("lenOfLen");
        QTest::addColumn<int>("payloadLen");
        QTest::newRow("empty") << QByteArray() << int(DataCell::TypeInvalid) << 0 << 0;
        QTest::newRow("null") << hex("00") << int(DataCell::TypeNull) << 0 << 0;
        QTest::newRow("double, no payload yet") << hex("04") << int(DataCell::TypeDouble) << 0 << 8;
        QTest::newRow("oid only symbol") << hex("18") << int(DataCell::TypeInvalid) << 0 << 0;
        QTest::newRow("oid open number") << hex("1882") << int(DataCell::TypeInvalid) << 0 << 0;
        QTest::newRow("oid") << hex("18822c") << int(DataCell::TypeOid) << 0 << 2;
        QTest::newRow("sid five") << hex("1b87ffffffff") << int(DataCell::TypeSid) << 0 << 5;
        QTest::newRow("latin1 long length") << hex("288100") << int(DataCell::TypeLatin1) << 2 << 128;
        QTest::newRow("latin1 open length") << hex("2881") << int(DataCell::TypeInvalid) << 0 << 0;
        // The compression bit does not show in the type, and the payload length is that of the
        // packed bytes.
        QTest::newRow("compressed blob") << hex("bc05") << int(DataCell::TypeLob) << 1 << 5;
    }
    void peekCellHeaders()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, type);
        QFETCH(int, lenOfLen);
        QFETCH(int, payloadLen);
        // Both forms of peekCell must agree, and the device must not move, so that a full read can
        // follow from the same place.
        const DataCell::PeekResult a = DataCell::peekCell(bytes.constData(), bytes.size());
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        const DataCell::PeekResult b = DataCell::peekCell(buf);
        for (const auto& pr : {a, b}) {
            QCOMPARE(int(pr.type), type);
            QCOMPARE(pr.lenOfLen, lenOfLen);
            QCOMPARE(int(pr.payloadLen), payloadLen);
        }
        QCOMPARE(buf.pos(), qint64(0));
    }

    // Cells follow each other with nothing between them. The count that readCell returns is the
    // step to the next one: 3 bytes for the OID, 4 for the text and 5 for the tag, 12 in all.
    void sequenceOfCells()
    {
        QByteArray bytes;
        DataCell a, b, c;
        a.setOid(300);
        b.setString(QStringLiteral("x"));
        c.setTag("ab");
        a.appendCell(bytes);
        b.appendCell(bytes);
        c.appendCell(bytes);
        const char* p = bytes.constData();
        qint64 left = bytes.size();
        QList<DataCell> got;
        while (left > 0) {
            DataCell x;
            const int n = x.readCell(p, left);
            // Also keeps the loop from running on: a -1 would move the pointer back and make the
            // rest grow.
            QVERIFY(n > 0);
            p += n;
            left -= n;
            got.append(x);
        }
        QCOMPARE(got, (QList<DataCell>{a, b, c}));
    }

    void randomInputNeverCrashes()
    {
        // The fixed seed makes each run use the same inputs, so a failing round can be repeated.
        QRandomGenerator rng(4711);
        int cells = 0;
        for (int round = 0; round < 20000; round++) {
            QByteArray bytes(int(rng.bounded(1, 24)), Qt::Uninitialized);
            for (auto& ch : bytes)
                ch = char(rng.bounded(256));
            // In every third round the first byte is replaced by the symbol of a type from 0 to
            // 32; bounded(33) excludes 33, for which getSymbol throws. Purely random first bytes
            // would often be refused at once and test little else.
            if (round % 3 == 0) bytes[0] = char(DataCell::getSymbol(int(rng.bounded(33)))); // mostly known symbols
            DataCell c;
            try {
                const int n = c.readCell(bytes.constData(), bytes.size());
                // The result is -1 or a count within the input. A 0 would be wrong, as a cell has
                // at least its symbol.
                QVERIFY(n == -1 || (n > 0 && n <= bytes.size()));
                if (n > 0) {
                    cells++;
                    QVERIFY(c.isValid());
                    // The text is not used; the call checks that a cell which was accepted can
                    // also be printed, whatever its payload holds.
                    c.toPrettyString();
                }
            } catch (const StreamException& e) {
                QVERIFY(e.getCode() == StreamException::NoSymbol || e.getCode() == StreamException::InvalidType ||
                        e.getCode() == StreamException::InvalidCell);
                QVERIFY(!c.isValid());
            }
        }
        // Guards the test itself: if nearly all inputs were refused, the checks on accepted cells
        // would hardly run. 6667 of the 20000 rounds start with a known symbol.
        QVERIFY(cells > 1000);
    }

    void toString_data()
    {
        QTest::addColumn<DataCell>("cell");
        QTest::addColumn<QString>("text");
        QTest::newRow("true") << cellOf([](DataCell& c) { c.setBool(true); }) << "true";
        QTest::newRow("false") << cellOf([](DataCell& c) { c.setBool(false); }) << "false";
        QTest::newRow("uint8") << cellOf([](DataCell& c) { c.setUInt8(200); }) << "200";
        QTest::newRow("uint16") << cellOf([](DataCell& c) { c.setUInt16(65535); }) << "65535";
        QTest::newRow("int32") << cellOf([](DataCell& c) { c.setInt32(-42); }) << "-42";
        QTest::newRow("int64") << cellOf([](DataCell& c) { c.setInt64(-5000000000LL); }) << "-5000000000";
        QTest::newRow("id32") << cellOf([](DataCell& c) { c.setId32(0xffffffffu); }) << "4294967295";
        QTest::newRow("uint32") << cellOf([](DataCell& c) { c.setUInt32(0xffffffffu); }) << "4294967295";
        QTest::newRow("id64") << cellOf([](DataCell& c) { c.setId64(~quint64(0)); }) << "18446744073709551615";
        QTest::newRow("uint64") << cellOf([](DataCell& c) { c.setUInt64(~quint64(0)); }) << "18446744073709551615";
        // toString gives doubles six significant digits, so 3.14159265 is shortened and 1234567
        // changes to exponent form. The text is for reading and does not give the number back.
        QTest::newRow("double") << cellOf([](DataCell& c) { c.setDouble(3.14159265); }) << "3.14159";
        QTest::newRow("double big") << cellOf([](DataCell& c) { c.setDouble(1234567.0); }) << "1.23457e+06";
        QTest::newRow("float") << cellOf([](DataCell& c) { c.setFloat(0.5f); }) << "0.5";
        // The text form ends at the first zero, so the x behind it is missing, and the byte fc is
        // read as Latin-1.
        QTest::newRow("latin1") << cellOf([](DataCell& c) { c.setLatin1(QByteArray("M\xfc\0x", 4)); })
                                << QStringLiteral("M\u00fc");
        QTest::newRow("ascii") << cellOf([](DataCell& c) { c.setAscii("abc"); }) << "abc";
        QTest::newRow("url") << cellOf([](DataCell& c) { c.setUrl("http://x/"); }) << "http://x/";
        QTest::newRow("utf8") << cellOf([](DataCell& c) { c.setString(QStringLiteral("\u20ac")); })
                              << QStringLiteral("\u20ac");
        QTest::newRow("html") << cellOf([](DataCell& c) { c.setHtml(QStringLiteral("<b>x</b>")); }) << "<b>x</b>";
        QTest::newRow("date") << cellOf([](DataCell& c) { c.setDate(QDate(2008, 5, 17)); }) << "2008-05-17";
        QTest::newRow("time") << cellOf([](DataCell& c) { c.setTime(QTime(8, 9, 10)); }) << "08:09:10";
        QTest::newRow("datetime utc") << cellOf([](DataCell& c) {
            c.setDateTime(QDateTime(QDate(2008, 5, 17), QTime(8, 9, 10), Qt::UTC));
        }) << "2008-05-17T08:09:10Z";
        QTest::newRow("uuid") << cellOf([](DataCell& c) {
            c.setUuid(QUuid(QStringLiteral("{4A21E972-C254-4282-BD9F-714F8E0C7865}")));
        }) << "{4a21e972-c254-4282-bd9f-714f8e0c7865}";
        QTest::newRow("tag") << cellOf([](DataCell& c) { c.setTag("par"); }) << "par";
    }
    void toString()
    {
        QFETCH(DataCell, cell);
        QFETCH(QString, text);
        QCOMPARE(cell.toString(), text);
    }

    // With the argument true the tags are removed and entities are dropped, not decoded: "a&amp;b"
    // becomes "ab".
    void toStringStripsMarkup()
    {
        DataCell c;
        c.setHtml(QStringLiteral("<p>a&amp;b</p>"));
        QCOMPARE(c.toString(true), QStringLiteral("ab"));
        c.setXml(QStringLiteral("<x>y</x>"));
        QCOMPARE(c.toString(true), QStringLiteral("y"));
        c.setString(QStringLiteral("<b>"));
        QCOMPARE(c.toString(true), QStringLiteral("<b>")); // only HTML and XML are stripped
    }

    // Builds a frame inside a frame, each closed before the stream is taken. The text form
    // collects the string slots of both levels and joins them with a blank. The Ascii slot is left
    // out, and neither the tags nor the slot name "txt" appear.
    void toStringOfBml()
    {
        DataWriter w;
        w.startFrame("rtxt");
        w.writeSlot(cellOf([](DataCell& c) { c.setString(QStringLiteral("Hello")); }));
        w.writeSlot(cellOf([](DataCell& c) { c.setAscii("skipped"); }));
        w.startFrame("par");
        w.writeSlot(cellOf([](DataCell& c) { c.setString(QStringLiteral("world")); }), "txt");
        w.endFrame();
        w.endFrame();
        DataCell bml;
        bml.setBml(w.getStream());
        QCOMPARE(bml.toString(), QStringLiteral("Hello world"));
    }

    void toStringWithoutTextForm_data()
    {
        QTest::addColumn<DataCell>("cell");
        QTest::addColumn<QString>("name");
        QTest::newRow("oid") << cellOf([](DataCell& c) { c.setOid(300); }) << "OID";
        QTest::newRow("atom") << cellOf([](DataCell& c) { c.setAtom(1); }) << "Atom";
        QTest::newRow("rid") << cellOf([](DataCell& c) { c.setRid(1); }) << "RID";
        QTest::newRow("sid") << cellOf([](DataCell& c) { c.setSid(1); }) << "SID";
        QTest::newRow("blob") << cellOf([](DataCell& c) { c.setLob("x"); }) << "BLOB";
        QTest::newRow("timeslot") << cellOf([](DataCell& c) { c.setTimeSlot(1, 2); }) << "TimeSlot";
        QTest::newRow("invalid") << DataCell() << "";
    }
    void toStringWithoutTextForm()
    {
        QFETCH(DataCell, cell);
        QFETCH(QString, name);
        // The message must be announced before the call, and Qt Test fails the row if it does not
        // come. So this checks the debug output along with the null result. For the Invalid cell
        // the name between the quotes is empty.
        QTest::ignoreMessage(
            QtDebugMsg, qPrintable(QStringLiteral("DataCell::toString cannot convert type '%1' to QString").arg(name)));
        QVERIFY(cell.toString().isNull());
    }

    void toStringOfNullIsNull()
    {
        DataCell c;
        c.setNull();
        QVERIFY(c.toString().isNull());
    }

    // The pretty form puts the type name in front and covers types for which toString has no text.
    // It does not limit itself to printable values: Null and Invalid have a name here, while
    // toString gives a null string.
    void prettyString_data()
    {
        QTest::addColumn<DataCell>("cell");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << cellOf([](DataCell& c) { c.setNull(); }) << "Null";
        QTest::newRow("invalid") << DataCell() << "Invalid";
        QTest::newRow("true") << cellOf([](DataCell& c) { c.setBool(true); }) << "Boolean:true";
        QTest::newRow("oid") << cellOf([](DataCell& c) { c.setOid(300); }) << "OID:300";
        QTest::newRow("rid") << cellOf([](DataCell& c) { c.setRid(3); }) << "RID:3";
        QTest::newRow("sid") << cellOf([](DataCell& c) { c.setSid(3); }) << "SID:3";
        QTest::newRow("atom") << cellOf([](DataCell& c) { c.setAtom(0x20001); }) << "Atom:0x20001";
        QTest::newRow("int32") << cellOf([](DataCell& c) { c.setInt32(-3); }) << "Int32:-3";
        QTest::newRow("double") << cellOf([](DataCell& c) { c.setDouble(0.1); }) << "Double:0.1";
        QTest::newRow("uuid") << cellOf([](DataCell& c) {
            c.setUuid(QUuid(QStringLiteral("{4A21E972-C254-4282-BD9F-714F8E0C7865}")));
        }) << "UUID:{4a21e972-c254-4282-bd9f-714f8e0c7865}";
        QTest::newRow("blob") << cellOf([](DataCell& c) { c.setLob(hex("0a0b0c")); }) << "BLOB:3 bytes 0a0b0c";
        // Of 20 bytes the first 16 are shown as hex and dots stand for the rest; the size in front
        // is the full one.
        QTest::newRow("blob long") << cellOf([](DataCell& c) { c.setLob(QByteArray(20, '\x01')); })
                                   << "BLOB:20 bytes 01010101010101010101010101010101...";
        QTest::newRow("latin1") << cellOf([](DataCell& c) { c.setLatin1("abc"); }) << "Latin1:\"abc\"";
        // The line end is escaped, which keeps the output on one line.
        QTest::newRow("utf8") << cellOf([](DataCell& c) { c.setString(QStringLiteral("a\nb")); }) << "Utf8:\"a\\nb\"";
        QTest::newRow("bml") << cellOf([](DataCell& c) { c.setBml(QByteArray(123, 'x')); }) << "BML:123 bytes";
        QTest::newRow("tag") << cellOf([](DataCell& c) { c.setTag("dbid"); }) << "Tag:'dbid'";
        QTest::newRow("timeslot") << cellOf([](DataCell& c) { c.setTimeSlot(1, 2); }) << "TimeSlot:1/2";
        QTest::newRow("date") << cellOf([](DataCell& c) { c.setDate(QDate(2008, 5, 17)); }) << "Date:2008-05-17";
        QTest::newRow("slot text") << cellOf([](DataCell& c) { c.setStructural(DataCell::TypeSlotText, "n"); })
                                   << "SlotText:\"n\"";
        QTest::newRow("frame end") << cellOf([](DataCell& c) { c.setStructural(DataCell::TypeFrameEnd); })
                                   << "FrameEnd";
    }
    void prettyString()
    {
        QFETCH(DataCell, cell);
        QFETCH(QString, text);
        QCOMPARE(cell.toPrettyString(), text);
    }

    void prettyStringCoversEveryType()
    {
        for (int t = 0; t <= DataCell::MaxType; t++) {
            DataCell c;
            QByteArray bytes;
            // Left out are the numbers for which readCell gives no cell: 33 and Invalid have no
            // symbol, and the frame begin and end markers make it throw.
            if (t == 33 || t == DataCell::TypeInvalid || t == DataCell::TypeFrameBegin || t == DataCell::TypeFrameEnd)
                continue;
            // Zero or more is the fixed payload size; a negative class means that the size is
            // found in the data.
            const int cls = DataCell::getPayloadClass(t);
            bytes.append(char(DataCell::getSymbol(t)));
            if (cls >= 0)
                bytes.append(QByteArray(cls, '\x01'));
            else
                bytes.append(hex("0100"));
            // The content is not checked while reading: types such as the image are expected to
            // accept a payload that is no real image, and printing must cope with it.
            QVERIFY2(c.readCell(bytes), qPrintable(QString::number(t)));
            QVERIFY(!c.toPrettyString().isEmpty());
            QVERIFY(!c.toPrettyString().startsWith(QLatin1String("Type")));
        }
    }

    void debugOperator()
    {
        DataCell c;
        c.setOid(300);
        QString s;
        // The temporary QDebug writes to the string and is destroyed at the end of the statement,
        // so the text is complete when it is compared. The blank at the end comes from QDebug,
        // which puts one after each item.
        QDebug(&s) << c;
        QCOMPARE(s, QStringLiteral("DataCell(OID:300) "));
    }

    void imageAndPicture()
    {
        // Images are stored as PNG, which loses nothing, so a pixel can be compared exactly.
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(Qt::red);
        DataCell c;
        c.setImage(img);
        QVERIFY(c.getArr().startsWith("\x89PNG"));
        const QImage back = c.getImage();
        QCOMPARE(back.size(), img.size());
        QCOMPARE(back.pixel(1, 1), img.pixel(1, 1));

        QPicture pic;
        QPainter p(&pic);
        p.drawLine(0, 0, 10, 10);
        // The painter must be finished before the picture is stored, as the recording is complete
        // only then.
        p.end();
        c.setPicture(pic);
        QCOMPARE(c.getType(), DataCell::TypePic);
        QVERIFY(!c.getArr().isEmpty());
        const QPicture pback = c.getPicture();
        QCOMPARE(pback.size(), pic.size());
        QCOMPARE(pback.boundingRect(), pic.boundingRect());
        DataCell other;
        other.setLob("x");
        QVERIFY(other.getPicture().isNull());
    }

    void uuid()
    {
        const QUuid u = QUuid::createUuid();
        DataCell c;
        c.setUuid(u);
        QCOMPARE(c.getUuid(), u);
        // The payload is the 16 bytes of the RFC 4122 form, high byte first, and not the memory
        // layout of QUuid.
        QCOMPARE(c.getArr(), u.toRfc4122());
        QCOMPARE(c.getArr().size(), 16);
    }

    // A name tag is four raw bytes: shorter names are filled with zeros, longer ones cut, and an
    // empty or null name gives the null tag. So "rtxtx" equals "rtxt", but "rtx" does not, because
    // its fourth byte is zero.
    void nameTag()
    {
        NameTag t("rtxt");
        // The length is given explicitly because a tag of four letters leaves no room among its
        // four bytes for a terminating zero.
        QCOMPARE(QByteArray(t.data(), 4), QByteArray("rtxt"));
        QVERIFY(t == "rtxt");
        QVERIFY(t != "rtx");
        QVERIFY(NameTag("rtxtx") == "rtxt");
        NameTag s("par");
        QCOMPARE(QByteArray(s.data(), 4), QByteArray("par\0", 4));
        QCOMPARE(s.toString(), QStringLiteral("par"));
        QCOMPARE(s.toByteArray(), QByteArray("par"));
        QVERIFY(NameTag().isNull());
        QVERIFY(NameTag("").isNull());
        QVERIFY(NameTag(nullptr).isNull());
        QVERIFY(!s.isNull());
        QCOMPARE(NameTag::fromRaw(t.toRaw()), t);
        QVERIFY(NameTag("a") < NameTag("b"));
        DataCell c;
        c.setTag(s);
        QCOMPARE(c.getTag(), s);
    }
};

// Creates the application object that fits the linked Qt modules, which the image and picture
// tests need. The moc file has to be included at the end because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(TestDataCell)
#include "tst_datacell.moc"
