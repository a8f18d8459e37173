#ifndef STREAM_DATACELL_H
#define STREAM_DATACELL_H

// DataCell is the tagged value that every persistent value, key element and
// clipboard value of the program is: one value of one of 33 value types plus a
// compact, self-describing binary encoding (one symbol byte, then the payload).
//
// Fixed-size values (numbers, identifiers, dates, tags) live in two 32-bit words
// inside the cell and never allocate; byte arrays and strings are implicitly
// shared Qt containers, so copying a cell is cheap. A DataCell is a plain value
// with no thread affinity; distinct cells may be used from distinct threads.
//
// Errors are thrown as Stream::StreamException.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <Stream/NameTag.h>
#include <utility>

class QIODevice;
class QImage;
class QPicture;
class QDebug;

namespace Stream {

class DataCell
{
public:
    enum DataType {
        TypeNull = 0,
        TypeTrue = 1,
        TypeFalse = 2,
        TypeAtom = 3,
        TypeOid = 4,
        TypeRid = 5,
        TypeSid = 6,
        TypeId32 = 7,
        TypeId64 = 8,
        TypeUInt8 = 9,
        TypeUInt16 = 10,
        TypeInt32 = 11,
        TypeUInt32 = 12,
        TypeInt64 = 13,
        TypeUInt64 = 14,
        TypeDouble = 15,
        TypeFloat = 16,
        TypeLatin1 = 17,
        TypeAscii = 18,
        TypeString = 19,
        TypeLob = 20,
        TypeBml = 21,
        TypeDate = 22,
        TypeTime = 23,
        TypeDateTime = 24,
        TypeTimeSlot = 25,
        TypeUrl = 26,
        TypeImg = 27,
        TypePic = 28,
        TypeUuid = 29,
        TypeHtml = 30,
        TypeXml = 31,
        TypeTag = 32,
        // 33 is not assigned.
        TypeFrameBegin = 34,
        TypeFrameAtom = 35,
        TypeFrameText = 36,
        TypeFrameNumber = 37,
        TypeFrameTag = 38,
        TypeFrameEnd = 39,
        TypeSlotAtom = 40,
        TypeSlotText = 41,
        TypeSlotNumber = 42,
        TypeSlotTag = 43,
        TypeInvalid = 44,
        MaxType = TypeInvalid
    };

    // Payload classes of the variable-length types; a fixed type's class is its byte count (0 for none).
    enum PayloadClass { String = -1, CString = -2, Binary = -3, Var64 = -4, Var32 = -5 };

    // Header of the next encoded cell on a device, as found by peekCell(). A cell of this
    // header occupies 1 + lenOfLen + payloadLen bytes. type is TypeInvalid when incomplete.
    struct PeekResult
    {
        DataType type = TypeInvalid;
        int lenOfLen = 0;
        quint32 payloadLen = 0;
        bool isValid() const { return type != TypeInvalid; }
        qint64 totalLength() const { return 1 + lenOfLen + qint64(payloadLen); }
    };

    // (first, second) of a TimeSlot cell.
    using TimeSlot = std::pair<quint16, quint16>;

    // Bit 31 of a DateTime cell's time word: the time is UTC.
    static constexpr quint32 UtcFlag = 0x80000000u;

    // An Invalid cell.
    DataCell() : d_type(TypeInvalid) { d_fix.lo = d_fix.hi = 0; }
    DataCell(const DataCell& o);
    DataCell(DataCell&& o) noexcept;
    DataCell& operator=(const DataCell& o);
    DataCell& operator=(DataCell&& o) noexcept;
    ~DataCell() { releasePayload(); }

    DataType getType() const { return DataType(d_type); }
    bool isNull() const { return d_type == TypeNull; }
    bool isValid() const { return d_type != TypeInvalid; }
    void setNull();
    // Back to Invalid, releasing the payload.
    void clear();

    // Display name of the type for codes 0 to 32 ("OID", "Utf8", ...), else the empty string.
    static QString getTypeName(int type);
    // Wire symbol of a type; throws StreamException 0 for types without one (33, 44, others).
    static quint8 getSymbol(int type);
    // Type of the low seven bits of a first byte (symbol 12 is the older DateTime); Invalid when unknown.
    static DataType getTypeFromSymbol(quint8 symbol);
    // Payload class of a type: a PayloadClass value or the fixed byte count.
    static int getPayloadClass(int type);

    // Setters release the old payload and set the type. A setter that throws leaves the cell Invalid.
    void setBool(bool on);
    void setAtom(quint32 v);
    void setOid(quint64 v);
    void setRid(quint64 v);
    void setSid(quint32 v);
    void setId32(quint32 v);
    void setId64(quint64 v);
    void setUInt8(quint8 v);
    void setUInt16(quint16 v);
    void setInt32(qint32 v);
    void setUInt32(quint32 v);
    void setInt64(qint64 v);
    void setUInt64(quint64 v);
    void setDouble(double v);
    void setFloat(float v);
    // The omitEmpty variants make the cell Null when the value is empty.
    void setLatin1(const QByteArray& bytes, bool omitEmpty = false);
    // Throws StreamException 1 "expecting ascii" when a byte before the first zero is 128 or more.
    void setAscii(const QByteArray& bytes, bool omitEmpty = false);
    void setString(const QString& str, bool omitEmpty = false);
    void setHtml(const QString& str, bool omitEmpty = false);
    void setXml(const QString& str, bool omitEmpty = false);
    void setLob(const QByteArray& bytes, bool omitEmpty = false);
    // A BML cell, also when empty.
    void setBml(const QByteArray& bytes);
    // The URL's encoded form; must be ASCII (StreamException 1). White space around it is removed;
    // nothing left makes the cell Null.
    void setUrl(const QByteArray& encoded);
    // Stores the PNG bytes of the image.
    void setImage(const QImage& image);
    // Stores the picture in the toolkit's native picture format.
    void setPicture(const QPicture& picture);
    void setUuid(const QUuid& uuid);
    void setTag(const NameTag& tag);
    // Julian day of the date; a null date is kept as day 0 and read back as a null date.
    void setDate(const QDate& date);
    // Milliseconds since midnight; an invalid time is kept as a word that decodes to an invalid time.
    void setTime(const QTime& time);
    // Local time as it is, UTC with the UTC flag, a time with an offset or zone converted to UTC.
    void setDateTime(const QDateTime& dateTime);
    void setTimeSlot(quint16 first, quint16 second);
    void setTimeSlot(const TimeSlot& slot) { setTimeSlot(slot.first, slot.second); }
    // The structural types 34 to 43 of framed streams (fixed, none or var32 payload), for stream writers.
    void setStructural(DataType type, quint32 value = 0);
    // A frame or slot text name (TypeFrameText, TypeSlotText).
    void setStructural(DataType type, const QByteArray& text);

    // Getters return the value for the getter's own type(s) and a neutral value otherwise.
    bool getBool() const { return d_type == TypeTrue; }
    quint32 getAtom() const { return d_type == TypeAtom ? d_fix.lo : 0; }
    quint64 getOid() const { return d_type == TypeOid ? word64() : 0; }
    quint64 getRid() const { return d_type == TypeRid ? word64() : 0; }
    quint32 getSid() const { return d_type == TypeSid ? d_fix.lo : 0; }
    quint32 getId32() const { return d_type == TypeId32 ? d_fix.lo : 0; }
    quint64 getId64() const { return d_type == TypeId64 ? word64() : 0; }
    quint8 getUInt8() const { return d_type == TypeUInt8 ? quint8(d_fix.lo) : 0; }
    quint16 getUInt16() const { return d_type == TypeUInt16 ? quint16(d_fix.lo) : 0; }
    qint32 getInt32() const { return d_type == TypeInt32 ? qint32(d_fix.lo) : 0; }
    quint32 getUInt32() const { return d_type == TypeUInt32 ? d_fix.lo : 0; }
    qint64 getInt64() const { return d_type == TypeInt64 ? qint64(word64()) : 0; }
    quint64 getUInt64() const { return d_type == TypeUInt64 ? word64() : 0; }
    double getDouble() const;
    float getFloat() const;
    // The bytes of every C-string and binary type (Latin1, Ascii, URL, BLOB, BML, Image, Picture, UUID).
    QByteArray getArr() const;
    // The string of Utf8, HTML and XML cells, else the null string.
    QString getStr() const;
    QByteArray getBml() const { return d_type == TypeBml ? d_arr : QByteArray(); }
    QDate getDate() const;
    QTime getTime() const;
    QDateTime getDateTime() const;
    TimeSlot getTimeSlot() const;
    NameTag getTag() const { return d_type == TypeTag ? NameTag::fromRaw(d_fix.lo) : NameTag(); }
    QUuid getUuid() const;
    // Decodes the stored bytes (format detected from the data); a null image for other types.
    QImage getImage() const;
    QPicture getPicture() const;

    // Encodes the cell onto the device (see appendCell()).
    void writeCell(QIODevice& out, bool noHeader = false, bool compress = false) const;
    // Encodes the cell into a new byte array.
    QByteArray writeCell(bool noHeader = false, bool compress = false) const;
    // Appends the encoding of the cell to `out`. noHeader gives the header-less key form, which
    // readCell() cannot read back. compress lets string and binary payloads of 128 bytes or more
    // be compressed. Throws StreamException 0 for types that cannot be written; `out` is then unchanged.
    void appendCell(QByteArray& out, bool noHeader = false, bool compress = false) const;

    // The most bytes a compressed payload may expand to when read (default DefaultDecompressLimit).
    // A compressed payload whose four-byte size claim is above the limit, or does not match what
    // its data expands to, reads as a damaged cell: readCell() throws StreamException 5 and leaves
    // the cell Invalid. No buffer larger than the limit is ever allocated for it. Process-wide;
    // may be changed from any thread, and applies to reads that start afterwards.
    static constexpr quint32 DefaultDecompressLimit = 256u * 1024 * 1024;
    static void setDecompressLimit(quint32 bytes);
    static quint32 decompressLimit();

    // Reads one cell from the device: the number of bytes it took, or -1 (nothing consumed, cell
    // unchanged) when the device does not yet hold a whole cell. A cell that cannot be read
    // (unknown symbol, frame marker, damaged compressed payload) throws and leaves the cell Invalid.
    int readCell(QIODevice& in);
    // Reads the first cell of `bytes`; true when a whole cell was read.
    bool readCell(const QByteArray& bytes);
    // Reads the cell at the start of `data`: the bytes it took, or -1 when incomplete (cell unchanged).
    int readCell(const char* data, qint64 len);
    // The header of the next cell without consuming anything; throws StreamException 2 for an unknown symbol.
    static PeekResult peekCell(QIODevice& in);
    static PeekResult peekCell(const char* data, qint64 len);

    // Text of the cell; HTML and XML lose their markup when stripMarkup is true.
    // Types without a text form give the null string and a debug message.
    QString toString(bool stripMarkup = false) const;
    // A readable one-line description of any cell, type name included ("OID:300", "Null").
    QString toPrettyString() const;

    // Same type and same value (fixed values compared bit by bit).
    friend bool operator==(const DataCell& a, const DataCell& b);
    friend bool operator!=(const DataCell& a, const DataCell& b) { return !(a == b); }

private:
    struct Words
    {
        quint32 lo;
        quint32 hi;
    };
    quint64 word64() const { return (quint64(d_fix.hi) << 32) | d_fix.lo; }
    void setWord64(quint64 v)
    {
        d_fix.lo = quint32(v);
        d_fix.hi = quint32(v >> 32);
    }
    void releasePayload();
    void copyPayload(const DataCell& o);
    void movePayload(DataCell& o);
    void setFixed(DataType t, quint32 lo, quint32 hi = 0);
    void setBytes(DataType t, const QByteArray& bytes);
    void setText(DataType t, const QString& str);
    bool holdsArray() const;
    bool holdsString() const;
    void appendArray(QByteArray& out, const char* data, int size, bool noHeader, bool compress, bool zero) const;

    static int decode(const char* data, qint64 len, DataCell& out);

    quint8 d_type;
    union {
        Words d_fix;
        QByteArray d_arr;
        QString d_str;
    };
};

// Variable-length unsigned integers: big-endian groups of seven bits, bit 7 set on every byte
// but the last; the byte in the last possible position (5th, 9th) carries eight bits.
void writeVarUInt32(QIODevice& out, quint32 v);
void writeVarUInt64(QIODevice& out, quint64 v);
QByteArray encodeVarUInt32(quint32 v);
QByteArray encodeVarUInt64(quint64 v);
// Append forms of the encoders; they return the number of bytes appended.
int appendVarUInt32(QByteArray& out, quint32 v);
int appendVarUInt64(QByteArray& out, quint64 v);
// Decode a number at the start of data: the bytes used, or 0 when the number is incomplete.
int decodeVarUInt32(const char* data, int len, quint32& out);
int decodeVarUInt64(const char* data, int len, quint64& out);

// Removes tags and entities from HTML text. With translate, line-break tags ("<br>", "</p>",
// "</tr>") become newlines and character references become their characters.
QString stripMarkup(const QString& html, bool translate);

// One named character reference of the markup stripper (names in lower case).
struct MarkupEntity
{
    const char* name;
    quint16 code;
};
// The entity table used by stripMarkup(); `count` receives its length.
const MarkupEntity* markupEntities(int& count);

bool operator==(const DataCell& a, const DataCell& b);
QDebug operator<<(QDebug dbg, const DataCell& cell);

} // namespace Stream

#endif // STREAM_DATACELL_H
