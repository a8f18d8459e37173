// Tests of the framed stream writer and reader: exact bytes, token sequences,
// name numbers, text extraction, errors, and reading data that arrives piece by piece.

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>

using namespace Stream;

// Checks a framed stream writer and its reader against each other and against bytes spelled out in
// hex. Writer tests put cells and frames into a DataWriter and compare what getStream() returns;
// reader tests run a DataReader over memory, a cell or a device and compare tokens, names, values
// and levels. taggedStream() and richStream() build shared inputs, and readAll() lists a reader's
// tokens as Seen records for comparison. Text names get numbers from 0 in order of first use,
// which the reader rebuilds for itself, so the order of elements matters. None means no complete
// token yet, so a reader over a growing device resumes where it stopped.
static QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

static DataCell u8(quint8 v)
{
    DataCell c;
    c.setUInt8(v);
    return c;
}

static DataCell str(const char* s)
{
    DataCell c;
    c.setString(QString::fromUtf8(s));
    return c;
}

// Makes text of another cell type than str() does, so that extractString() can show the effect of
// its utf8Only argument.
static DataCell ascii(const char* s)
{
    DataCell c;
    c.setAscii(s);
    return c;
}

// A sequential device whose data is handed over piece by piece, like a socket.
class PieceDevice : public QIODevice
{
public:
    PieceDevice() { open(QIODevice::ReadOnly); }
    // Bytes are only appended and no readyRead() is emitted, so a test has to ask the reader again
    // after each feed().
    void feed(const QByteArray& bytes) { d_data.append(bytes); }
    bool isSequential() const override { return true; }
    // QIODevice may read ahead into its own buffer, which moves d_pos past bytes the reader has
    // not taken yet. The base class count adds those back; without it they would seem to be gone
    // and a pending token could stay pending.
    qint64 bytesAvailable() const override { return d_data.size() - d_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Hands out what is left, up to max: with 5 bytes fed, 3 read and max 10, n is 2.
        const qint64 n = qMin(max, qint64(d_data.size()) - d_pos);
        // Returning 0 says that nothing is there at the moment, while -1 would report an error or
        // a closed end. More data may follow with the next feed().
        if (n <= 0) return 0;
        std::memcpy(data, d_data.constData() + d_pos, size_t(n));
        d_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray d_data;
    // Index of the first byte not yet handed to QIODevice; it stays between 0 and the size of
    // d_data, which is not trimmed.
    qint64 d_pos = 0;
};

// One token as seen by a reader, for comparing whole token sequences.
struct Seen
{
    DataReader::Token token;
    DataCell name;
    DataCell value;
    quint16 level;
    bool operator==(const Seen& o) const
    {
        return token == o.token && name == o.name && value == o.value && level == o.level;
    }
};

// Call this right after the token was consumed, because name, value and level are those of the
// reader's current token.
static Seen seen(DataReader& r, DataReader::Token t)
{
    // A value is asked for only after a Slot; frame tokens get an invalid cell, so two records of
    // a frame don't differ by a leftover value. The level already includes the token: 1 after the
    // first BeginFrame, 0 after its EndFrame.
    return Seen{t, r.getName(), t == DataReader::Slot ? r.getValue() : DataCell(), r.getLevel()};
}

static QList<Seen> readAll(DataReader& r)
{
    QList<Seen> out;
    DataReader::Token t;
    // None ends the list both at the end of the data and at an incomplete token, so the list alone
    // doesn't tell the two apart.
    while ((t = r.nextToken()) != DataReader::None)
        out.append(seen(r, t));
    return out;
}

// A stream with every kind of element, including hand-made frame names the writer never produces.
// Frames and slots named by tags, as the outline stream writes them, with values on both sides of
// the sizes that a reader takes in one piece (a value of 128 bytes and more), one compressed.
static QByteArray taggedStream()
{
    DataWriter w;
    // The stored length of a string counts its terminating zero, so 127 characters make a value of
    // 128 bytes. The neighbouring lengths test both sides of that step.
    for (int len : {0, 1, 8, 9, 60, 121, 122, 123, 127, 128, 300}) {
        w.startFrame(NameTag("oln"));
        DataCell oid;
        // Gives each frame its own number, 1 for length 0 and 300001 for length 300, so a lost or
        // repeated frame shows up in a comparison.
        oid.setOid(quint64(len) * 1000 + 1);
        w.writeSlot(oid, NameTag("oid"));
        DataCell on;
        on.setBool(len % 2 == 0);
        w.writeSlot(on, NameTag("titl"));
        // The fill letter also depends on the length: 300 % 26 is 14, which gives 'o'. Only this
        // longest text is asked to be compressed.
        w.writeSlot(str(QByteArray(len, char('a' + len % 26)).constData()), NameTag("text"), len == 300);
        w.endFrame();
    }
    return w.getStream();
}

// readerResolvesNames() walks this stream element by element, and two other tests rely on its 16
// tokens. Adding, removing or moving an element means changing those tests too.
static QByteArray richStream()
{
    DataWriter w;
    w.startFrame("rtxt");
    w.writeSlot(u8(1), NameTag("ver"));
    w.writeSlot(str("first"), "objTable");
    // The second use of the same text name is written as number 0 instead of the full text, which
    // gives the reader something to resolve.
    w.writeSlot(str("again"), "objTable");
    DataCell big;
    big.setLob(QByteArray(400, 'z'));
    w.writeSlot(big, quint32(0x20001), true);
    w.startFrame();
    DataCell oid;
    oid.setOid(Q_UINT64_C(1) << 60);
    w.writeSlot(oid);
    w.endFrame();
    w.endFrame();
    // Both frames are closed here, so the raw bytes appended below start at level 0 and form
    // frames of their own.
    QByteArray bytes = w.getStream();
    bytes += hex("6e72036e6d00");                 // frame named by text "nm"
    // Number 0 is "objTable" and number 1 is "nm", because the frame name just above joins the
    // list as its second entry. A new text name earlier in the stream would shift this number.
    bytes += hex("77") + hex("01") + hex("0e07"); // slot named by number 1 ("nm")
    bytes += hex("70");
    // The atom 9 takes four bytes, high byte first. Number 5 lies past the two known names and so
    // has to stay unresolved. The last two bytes close both frames.
    bytes += hex("6e6f00000009") + hex("6e7605") + hex("7070"); // atom-named frame, frame named by an unknown number
    return bytes;
}

class TestDataStream : public QObject
{
    Q_OBJECT
private slots:
    // Sends QStandardPaths lookups to test locations, away from the user's real settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void writerGoldenFrame()
    {
        DataWriter w;
        w.startFrame("rtxt");
        QCOMPARE(w.getLevel(), quint16(1));
        w.writeSlot(u8(1), NameTag("ver"));
        w.endFrame();
        QCOMPARE(w.getLevel(), quint16(0));
        // Read as 6e for the frame start, 74 and the four letters of its tag, 75 and "ver" filled
        // up with a zero to four bytes, 0e 01 for the value and 70 for the frame end.
        QCOMPARE(w.getStream().toHex(), hex("6e747274787475766572000e0170").toHex());
    }

    // Symbol 73 carries a name in full, with a length that includes the terminating zero: 9 for
    // "objTable". Symbol 77 carries only its number. A repeated name takes no new number, so
    // "other" gets 1 although it comes third.
    void writerNameNumbers()
    {
        DataWriter w;
        w.writeSlot(u8(1), "objTable");
        w.writeSlot(u8(2), "objTable");
        w.writeSlot(u8(3), "other");
        w.writeSlot(u8(4), "objTable");
        w.writeSlot(u8(5), "other");
        const QByteArray expected = hex("7309") + QByteArray("objTable") + hex("00") + hex("0e01") + hex("7700") +
                                    hex("0e02") + hex("7306") + QByteArray("other") + hex("00") + hex("0e03") +
                                    hex("7700") + hex("0e04") + hex("7701") + hex("0e05");
        QCOMPARE(w.getStream().toHex(), expected.toHex());
    }

    void writerAtomAndUnnamedSlots()
    {
        DataWriter w;
        // The bytes of the atom differ from each other, so a wrong byte order would show.
        w.writeSlot(u8(1), quint32(0x01020304));
        w.writeSlot(u8(2), quint32(0)); // atom 0: unnamed
        w.writeSlot(u8(3));
        w.writeSlot(u8(4), static_cast<const char*>(nullptr));
        QCOMPARE(w.getStream().toHex(), hex("71010203040e010e020e030e04").toHex());
    }

    // An invalid cell drops the whole slot, whether its name is a tag, a text or an atom. Writing
    // the name alone would make the reader attach it to whatever value comes next.
    void writerSkipsInvalidAndUnbalanced()
    {
        DataWriter w;
        w.writeSlot(DataCell(), NameTag("ver"));
        w.writeSlot(DataCell(), "name");
        w.writeSlot(DataCell(), quint32(7));
        w.endFrame(); // level 0: nothing
        QVERIFY(w.getStream().isEmpty());
        // The skipped text name was not entered into the table.
        w.writeSlot(u8(1), "name");
        QCOMPARE(w.getStream().toHex(), (hex("7305") + QByteArray("name") + hex("000e01")).toHex());
    }

    // The same value is written compressed and plain, and the reader has to return equal cells for
    // both, so compression is not visible to a caller of getValue().
    void writerCompressesLargeValues()
    {
        DataWriter w;
        DataCell big;
        big.setLob(QByteArray(300, 'a'));
        w.writeSlot(big, NameTag("bin"), true);
        w.writeSlot(big, NameTag("raw"));
        const QByteArray bytes = w.getStream();
        // The literal is split because 'b' is a hex digit and would otherwise become part of the
        // \x escape. The explicit length of 5 keeps the zero that fills up the tag.
        QCOMPARE(bytes.left(5), QByteArray("\x75"
                                           "bin\0",
                                           5));
        // This is the type byte of the value: 0x3c for the binary type with the high bit 0x80 set
        // for compressed data.
        QCOMPARE(quint8(bytes.at(5)), quint8(0xbc));
        DataReader r(bytes);
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getValue(), big);
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getValue(), big);
        QCOMPARE(r.nextToken(), DataReader::None);
    }

    // A structural type is no value, so writeSlot() throws. The stream must stay empty and the
    // name list unchanged: had "n" been entered, the later slot would be written as 77 00,
    // referring to a name that no reader has seen.
    void writerFailedCellLeavesNoName()
    {
        DataWriter w;
        DataCell bad;
        bad.setStructural(DataCell::TypeFrameEnd);
        QVERIFY_THROWS_EXCEPTION(StreamException, w.writeSlot(bad, "n"));
        QVERIFY_THROWS_EXCEPTION(StreamException, w.writeSlot(bad, NameTag("t")));
        QVERIFY(w.getStream().isEmpty());
        w.writeSlot(u8(1), "n"); // still the first use of "n"
        QCOMPARE(w.getStream().toHex(), (hex("7302") + QByteArray("n") + hex("000e01")).toHex());
    }

    void writerDevices()
    {
        QBuffer buf;
        {
            DataWriter w(&buf);
            w.writeSlot(u8(9));
            QVERIFY(buf.isOpen());
            // getStream() also closes the device, which the first write had opened; the lines
            // around this one check both states.
            QCOMPARE(w.getStream(), hex("0e09"));
            QVERIFY(!buf.isOpen());
        }
        QCOMPARE(buf.data(), hex("0e09"));

        QTemporaryDir dir;
        QFile* file = new QFile(dir.filePath("s.bin"));
        {
            // The file object is on the heap because the writer deletes it. The scope ends before
            // the file is read back, so the writer is gone by then.
            DataWriter w(file, true); // owned: deleted by the writer
            w.startFrame("abcd");
            w.endFrame();
            QVERIFY(w.getStream().isEmpty()); // not a memory buffer
        }
        QFile check(dir.filePath("s.bin"));
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), hex("6e746162636470"));

        QFile bad(dir.filePath("missing/dir/x"));
        // An unopened device is not touched by the constructor. The failure to open it appears
        // with the first write, which is why only that call is inside the try block.
        DataWriter w(&bad);
        try {
            w.writeSlot(u8(1));
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), 4);
            QCOMPARE(e.getMsg(), QStringLiteral("cannot open device for writing"));
        }
    }

    // Changing the device resets the frame level but not the name list. The frame opened before
    // the change therefore needs no endFrame(), while "n" goes to the new device as number 0
    // without its text.
    void writerSetDeviceKeepsNames()
    {
        DataWriter w;
        w.startFrame();
        w.writeSlot(u8(1), "n");
        QBuffer buf;
        w.setDevice(&buf);
        QCOMPARE(w.getLevel(), quint16(0));
        w.writeSlot(u8(2), "n");
        QCOMPARE(w.getStream().toHex(), hex("77000e02").toHex());
        // A null device switches back to the writer's own buffer, which starts empty: the earlier
        // frame is not in the result.
        w.setDevice(nullptr);
        w.writeSlot(u8(3));
        QCOMPARE(w.getStream(), hex("0e03"));
        // After getStream() the own buffer starts a new stream.
        w.writeSlot(u8(4));
        QCOMPARE(w.getStream(), hex("0e04"));
        // Asking twice without a write in between gives the same bytes. It is the next write that
        // starts a new stream, not getStream() itself.
        QCOMPARE(w.getStream(), hex("0e04"));
    }

    // nextToken(true) only looks ahead: it can be repeated, and the following plain call returns
    // the same token. At the end None can be read again and again.
    void readerGoldenFrameWithPeeks()
    {
        DataReader r(hex("6e747274787475766572000e0170"));
        QCOMPARE(r.nextToken(true), DataReader::BeginFrame);
        QCOMPARE(r.nextToken(true), DataReader::BeginFrame);
        QCOMPARE(r.nextToken(), DataReader::BeginFrame);
        QCOMPARE(r.getName().getType(), DataCell::TypeTag);
        QCOMPARE(r.getName().getTag(), NameTag("rtxt"));
        QCOMPARE(r.getLevel(), quint16(1));
        QCOMPARE(r.nextToken(true), DataReader::Slot);
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getName().getTag(), NameTag("ver"));
        QCOMPARE(r.getValue(), u8(1));
        DataCell v;
        // readValue() gives the value that getValue() has just returned; neither of them moves on
        // to the next token.
        r.readValue(v);
        QCOMPARE(v.getUInt8(), quint8(1));
        QCOMPARE(r.nextToken(true), DataReader::EndFrame);
        QCOMPARE(r.nextToken(), DataReader::EndFrame);
        QCOMPARE(r.getLevel(), quint16(0));
        QCOMPARE(r.nextToken(true), DataReader::None);
        QCOMPARE(r.nextToken(), DataReader::None);
        QCOMPARE(r.nextToken(), DataReader::None);
    }

    // Cells written one after another without any slot symbols are read as unnamed slots. A null
    // cell counts as a value here and gives a token too, unlike the invalid cell that the writer
    // skips.
    void readerPlainCells()
    {
        DataCell a, b, c;
        a.setOid(300);
        b.setString(QStringLiteral("x"));
        c.setNull();
        DataReader r(a.writeCell() + b.writeCell() + c.writeCell());
        const QList<Seen> got = readAll(r);
        QCOMPARE(got.size(), 3);
        QList<DataCell> values;
        for (const Seen& s : got) {
            QCOMPARE(s.token, DataReader::Slot);
            QVERIFY(s.name.isNull());
            values.append(s.value);
        }
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // separators of its arguments.
        QCOMPARE(values, (QList<DataCell>{a, b, c}));
    }

    void readerResolvesNames()
    {
        DataReader r(richStream());
        QCOMPARE(r.nextToken(), DataReader::BeginFrame);
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getName().getTag(), NameTag("ver"));
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getName().getType(), DataCell::TypeAscii); // first use, in full
        QCOMPARE(r.getName().getArr(), QByteArray("objTable"));
        QCOMPARE(r.getValue(), str("first"));
        QCOMPARE(r.nextToken(), DataReader::Slot);
        // The cell type tells a caller how the name came in: Ascii when the text was in the
        // stream, Latin1 when a number was looked up. The bytes are equal in both cases, so names
        // should be compared by content, not by type.
        QCOMPARE(r.getName().getType(), DataCell::TypeLatin1); // resolved number
        QCOMPARE(r.getName().getArr(), QByteArray("objTable"));
        QCOMPARE(r.getValue(), str("again"));
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getName().getType(), DataCell::TypeAtom);
        QCOMPARE(r.getName().getAtom(), 0x20001u);
        QCOMPARE(r.getValue().getArr(), QByteArray(400, 'z'));
        QCOMPARE(r.nextToken(), DataReader::BeginFrame);
        QVERIFY(r.getName().isNull());
        QCOMPARE(r.getLevel(), quint16(2));
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getValue().getOid(), Q_UINT64_C(1) << 60);
        QCOMPARE(r.nextToken(), DataReader::EndFrame);
        QCOMPARE(r.nextToken(), DataReader::EndFrame);
        QCOMPARE(r.nextToken(), DataReader::BeginFrame);
        QCOMPARE(r.getName().getType(), DataCell::TypeAscii);
        QCOMPARE(r.getName().getArr(), QByteArray("nm"));
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getName().getType(), DataCell::TypeLatin1); // frame text names join the same list
        QCOMPARE(r.getName().getArr(), QByteArray("nm"));
        QCOMPARE(r.getValue(), u8(7));
        QCOMPARE(r.nextToken(), DataReader::EndFrame);
        QCOMPARE(r.nextToken(), DataReader::BeginFrame);
        QCOMPARE(r.getName().getAtom(), 9u);
        QCOMPARE(r.nextToken(), DataReader::BeginFrame);
        QCOMPARE(r.getName().getType(), DataCell::TypeId32); // only two names are known
        QCOMPARE(r.getName().getId32(), 5u);
        QCOMPARE(r.nextToken(), DataReader::EndFrame);
        QCOMPARE(r.nextToken(), DataReader::EndFrame);
        QCOMPARE(r.getLevel(), quint16(0));
        QCOMPARE(r.nextToken(), DataReader::None);
    }

    // An unknown number is no error; the name is returned as the plain number 5. It also adds
    // nothing to the list, so number 0 in the last slot still finds "name".
    void readerNumberPastListStaysId32()
    {
        DataReader r(hex("7305") + QByteArray("name") + hex("00") + hex("0e01") + hex("7705") + hex("0e02") +
                     hex("7700") + hex("0e03"));
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getName().getType(), DataCell::TypeId32);
        QCOMPARE(r.getName().getId32(), 5u);
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getName().getType(), DataCell::TypeLatin1);
        QCOMPARE(r.getName().getArr(), QByteArray("name"));
    }

    // The first name has length 1, just its terminating zero. It still takes number 0, and looking
    // that number up yields a null name, while the slot and its value are delivered as usual.
    void readerEmptyTextNameResolvesToNull()
    {
        DataReader r(hex("7301000e01"
                         "77000e02"));
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getName().getType(), DataCell::TypeAscii);
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QVERIFY(r.getName().isNull());
        QCOMPARE(r.getValue(), u8(2));
    }

    // A frame end without a frame is still delivered as a token, but the level doesn't go below 0.
    // As the level is unsigned, counting down would wrap to 65535 and the next frame would not be
    // at level 1.
    void readerExtraEndFramesStayAtZero()
    {
        DataReader r(hex("70706e70"));
        QCOMPARE(r.nextToken(), DataReader::EndFrame);
        QCOMPARE(r.getLevel(), quint16(0));
        QCOMPARE(r.nextToken(), DataReader::EndFrame);
        QCOMPARE(r.nextToken(), DataReader::BeginFrame);
        QCOMPARE(r.getLevel(), quint16(1));
        QCOMPARE(r.nextToken(), DataReader::EndFrame);
        QCOMPARE(r.getLevel(), quint16(0));
    }

    void readerOverBmlCell()
    {
        DataCell bml;
        bml.setBml(hex("6e7472747874700e01"));
        DataReader r(bml);
        QCOMPARE(r.nextToken(), DataReader::BeginFrame);
        // A cell of another type than BML acts like an empty stream: the result is None, without
        // an exception.
        DataReader other(str("no stream"));
        QCOMPARE(other.nextToken(), DataReader::None);
    }

    // Reading through a device has to give the same tokens as reading from memory, so the
    // in-memory result serves as the reference. Both a buffer and files are used.
    void readerOverDevices()
    {
        const QByteArray bytes = richStream();
        DataReader ref(bytes);
        const QList<Seen> expected = readAll(ref);
        QCOMPARE(expected.size(), 16);

        QByteArray copy = bytes;
        // QBuffer works on the array it is given, so the copy has to outlive the reader. It does,
        // because it is declared first. The second argument below makes the reader delete the
        // buffer.
        QBuffer* buf = new QBuffer(&copy); // not open: the reader opens it
        DataReader r(buf, true);
        QCOMPARE(readAll(r), expected);

        QTemporaryDir dir;
        QFile f(dir.filePath("s.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        DataReader rf(&f);
        QCOMPARE(readAll(rf), expected);

        const QByteArray tagged = taggedStream();
        DataReader tref(tagged);
        const QList<Seen> texpected = readAll(tref);
        // Eleven text lengths, each with a frame start, three slots and a frame end, make 55
        // tokens.
        QCOMPARE(texpected.size(), 11 * 5);
        QFile tf(dir.filePath("t.bin"));
        QVERIFY(tf.open(QIODevice::WriteOnly));
        tf.write(tagged);
        tf.close();
        DataReader trf(&tf);
        QCOMPARE(readAll(trf), texpected);
    }

    // Errors appear when a token is asked for, not at construction: code 3 for no device, 4 for
    // one that can't be opened, 2 for bad data.
    void readerErrors()
    {
        DataReader none(static_cast<QIODevice*>(nullptr));
        try {
            none.nextToken();
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), 3);
            QVERIFY(e.getMsg().isEmpty());
        }
        QFile missing(QStringLiteral("/nonexistent-dir/none.bin"));
        DataReader r(&missing);
        try {
            r.nextToken();
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), 4);
            QCOMPARE(e.getMsg(), QStringLiteral("cannot open device for reading"));
        }
        // The valid slot in front shows that tokens before the bad type byte 06 are still
        // delivered.
        DataReader bad(hex("0e0106"));
        QCOMPARE(bad.nextToken(), DataReader::Slot);
        try {
            bad.nextToken();
            QFAIL("no exception");
        } catch (const StreamException& e) {
            QCOMPARE(e.getCode(), 2);
            QCOMPARE(e.getMsg(), QStringLiteral("invalid type"));
        }
    }

    void extractString_data()
    {
        QTest::addColumn<bool>("utf8Only");
        QTest::addColumn<bool>("separate");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf8 separated") << true << true << "Hello world";
        QTest::newRow("all run together") << false << false << "HelloASCIIworld";
        QTest::newRow("all separated") << false << true << "Hello ASCII world";
        QTest::newRow("utf8 together") << true << false << "Helloworld";
    }
    // Text is collected from inside the frame as well, while the number 5 adds nothing. With
    // utf8Only the ASCII cell is left out, and no double separator remains in its place.
    void extractString()
    {
        QFETCH(bool, utf8Only);
        QFETCH(bool, separate);
        QFETCH(QString, text);
        DataWriter w;
        w.writeSlot(str("Hello"));
        w.writeSlot(ascii("ASCII"), NameTag("a"));
        w.startFrame("sub");
        w.writeSlot(u8(5));
        w.writeSlot(str("world"), "t");
        w.endFrame();
        DataReader r(w.getStream());
        QCOMPARE(r.extractString(utf8Only, separate), text);
    }

    // A space is added only where the text so far doesn't end with one. "a " and "b" join to "a
    // b", the Latin-1 text gets a space in front, and "c" follows its trailing space directly.
    void extractStringSeparatorRules()
    {
        DataCell latin;
        latin.setLatin1("\xe4 ");
        DataWriter w;
        w.writeSlot(str("a "));
        w.writeSlot(str("b"));
        w.writeSlot(latin);
        w.writeSlot(str("c"));
        DataReader r(w.getStream());
        QCOMPARE(r.extractString(false, true), QStringLiteral("a b \u00e4 c"));
    }

    void pendingStatesPieceByPiece_data()
    {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("7") << 7;
        QTest::newRow("64") << 64;
    }
    // However the bytes are cut, the tokens must equal those from reading the stream in one go.
    // Small pieces make the reader stop inside names, lengths and values and go on later without
    // losing or repeating anything.
    void pendingStatesPieceByPiece()
    {
        QFETCH(int, pieceSize);
        for (const QByteArray& bytes : {richStream(), taggedStream()}) {
            DataReader ref(bytes);
            const QList<Seen> expected = readAll(ref);

            PieceDevice dev;
            DataReader r(&dev);
            QList<Seen> got;
            for (int pos = 0; pos < bytes.size(); pos += pieceSize) {
                dev.feed(bytes.mid(pos, pieceSize));
                DataReader::Token t;
                // Tokens are peeked first when the piece starts at an even position. The even
                // piece sizes therefore peek throughout, and the odd ones alternate between
                // peeking and plain reading.
                while ((t = r.nextToken(pos % 2 == 0)) != DataReader::None) {
                    if (pos % 2 == 0) QCOMPARE(r.nextToken(), t); // a peeked token is consumed by the next plain call
                    got.append(seen(r, t));
                }
            }
            QCOMPARE(got, expected);
        }
    }

    // After 6e alone the reader can't know whether a name follows, so it has to hold the frame
    // back. Only the next byte decides: 74 starts a tag, while 0e starts a value and leaves the
    // frame unnamed.
    void beginFrameSplitBeforeItsName()
    {
        PieceDevice dev;
        DataReader r(&dev);
        dev.feed(hex("6e"));
        QCOMPARE(r.nextToken(), DataReader::None);
        dev.feed(hex("7472"));
        QCOMPARE(r.nextToken(), DataReader::None);
        dev.feed(hex("747874"));
        QCOMPARE(r.nextToken(), DataReader::BeginFrame);
        QCOMPARE(r.getName().getTag(), NameTag("rtxt"));
        QCOMPARE(r.getLevel(), quint16(1));
        dev.feed(hex("6e"));
        QCOMPARE(r.nextToken(), DataReader::None);
        // This byte pair settles the waiting frame and is also a slot of its own, so it must not
        // be used up when the frame is reported.
        dev.feed(hex("0e05"));
        QCOMPARE(r.nextToken(), DataReader::BeginFrame); // unnamed frame, then its first slot
        QVERIFY(r.getName().isNull());
        QCOMPARE(r.getLevel(), quint16(2));
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getValue(), u8(5));
    }

    // Stops the reader at each stage of one slot: after the type 29, after the length 04, and one
    // byte before the end. The length covers "abc" and its zero, so three bytes are not enough.
    // Peeks are mixed in to show that they leave the pending state intact.
    void valueHeaderAndValuePending()
    {
        PieceDevice dev;
        DataReader r(&dev);
        dev.feed(hex("757665720029")); // slot name complete, value symbol only
        QCOMPARE(r.nextToken(), DataReader::None);
        dev.feed(hex("04")); // length known, payload missing
        QCOMPARE(r.nextToken(true), DataReader::None);
        dev.feed(hex("616263"));
        QCOMPARE(r.nextToken(), DataReader::None); // terminating zero still missing
        dev.feed(hex("00"));
        QCOMPARE(r.nextToken(true), DataReader::Slot);
        QCOMPARE(r.nextToken(), DataReader::Slot);
        QCOMPARE(r.getName().getTag(), NameTag("ver"));
        QCOMPARE(r.getValue(), str("abc"));
        QCOMPARE(r.nextToken(), DataReader::None);
    }

    // Cuts the stream at each position short of its full size. A cut is treated as missing data,
    // so it must end in None and not in an exception.
    void truncatedStreamsEndWithNone()
    {
        const QByteArray bytes = richStream();
        for (int n = 0; n < bytes.size(); n++) {
            DataReader r(bytes.left(n));
            int tokens = 0;
            // A prefix can't hold more than the 16 tokens of the whole stream; the limit also ends
            // the test if the reader keeps returning the same token.
            while (r.nextToken() != DataReader::None)
                QVERIFY(++tokens <= 16);
        }
    }

    void randomInputNeverCrashes()
    {
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        // Restores the message handler on each way out, including the early return of a failed
        // QVERIFY.
        auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        // The fixed seed gives the same inputs on each run, so a failure can be repeated.
        QRandomGenerator rng(815);
        // About half of the bytes are drawn from these symbols. Purely random bytes would mostly
        // fail at the first type and seldom reach names, frames or compressed values.
        const quint8 symbols[] = {110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 14, 41, 25, 24, 60, 0x80 | 60};
        for (int round = 0; round < 5000; round++) {
            QByteArray bytes(int(rng.bounded(1, 40)), Qt::Uninitialized);
            for (auto& ch : bytes)
                ch = (rng.bounded(2) == 0) ? char(symbols[rng.bounded(int(sizeof(symbols)))]) : char(rng.bounded(256));
            DataReader r(bytes);
            try {
                int tokens = 0;
                while (r.nextToken(rng.bounded(2) == 0) != DataReader::None) {
                    r.nextToken();
                    // A token takes at least one byte, so more rounds than bytes would mean that
                    // the reader no longer moves forward. A StreamException is an accepted result
                    // for such input.
                    QVERIFY(++tokens <= bytes.size());
                }
            } catch (const StreamException&) {
            }
        }
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestDataStream)
#include "tst_datastream.moc"
