/*
 * Turns one typed value into a self-describing byte sequence and back: a symbol byte, for array
 * types a length, then the payload. The payload class of the type code steers both the storage and
 * the wire form, so type and payload must change together. Writing runs from appendCell into
 * appendArray for text and binary data. Reading first measures the cell with peekCell and then
 * calls decode, which relies on the measured bytes being present. The variable-length integer
 * helpers serve lengths and identifiers, and a markup stripper serves the plain-text conversion.
 */
#include "DataCell.h"
#include "DataReader.h"
#include "StreamException.h"
#include <QBuffer>
#include <QDebug>
#include <QHash>
#include <QIODevice>
#include <QImage>
#include <QPicture>
#include <QtEndian>
#include <atomic>
#include <cstring>
#include <zlib.h>

using namespace Stream;

namespace {

// Cannot collide with a wire symbol: symbols use seven bits, because the top bit of the first byte
// marks a compressed payload.
const quint8 NoSymbol = 0xFF;

// Wire symbol of each type code; NoSymbol for 33 and 44.
const quint8 s_symbols[DataCell::MaxType + 1] = {
    0,  1,  2,  20, 24, 28, 27, 25, 26, 14, 18,       3,   30,  15,  29,  4,   5,   40,  44,  41,  60,  66,      10,
    11, 17, 16, 22, 64, 65, 23, 42, 43, 13, NoSymbol, 110, 111, 114, 118, 116, 112, 113, 115, 119, 117, NoSymbol};

// Indexed by type code, so the order must follow the type codes. Both boolean codes share one
// name, and the frame and slot codes beyond TypeTag have no entry.
const char* const s_typeNames[DataCell::TypeTag + 1] = {
    "Null",  "Boolean", "Boolean",  "Atom",     "OID",    "RID",   "SID",     "ID32",  "ID64", "quint8", "UInt16",
    "Int32", "UInt32",  "Int64",    "UInt64",   "Double", "Float", "Latin1",  "Ascii", "Utf8", "BLOB",   "BML",
    "Date",  "Time",    "DateTime", "TimeSlot", "URL",    "Image", "Picture", "UUID",  "HTML", "XML",    "Tag"};

// The inverse of s_symbols, filled once during static initialization. 128 entries are enough
// because the compression bit is masked off before the lookup.
struct SymbolTable
{
    quint8 types[128];
    SymbolTable()
    {
        // Every symbol starts as unknown, so a byte that no type claims is read as TypeInvalid and
        // peekCell refuses it.
        std::memset(types, DataCell::TypeInvalid, sizeof(types));
        for (int t = 0; t <= DataCell::MaxType; t++)
            if (s_symbols[t] != NoSymbol) types[s_symbols[t]] = quint8(t);
        // No type writes symbol 12, so this entry replaces none set by the loop. Both symbols give
        // the same type, and decode tells the word orders apart by looking at the symbol again.
        types[12] = DataCell::TypeDateTime; // the older word order, read only
    }
};
const SymbolTable s_symbolTable;

const quint8 OldDateTimeSymbol = 12;
// Compared with the length including the terminating zero: a text of 127 bytes counts as 128 and
// is compressed, one of 126 bytes is not.
const int CompressThreshold = 128;
const int CompressLevel = 7;
// Time word of an invalid time: its low 28 bits decode to 74 hours, which no valid time has.
const quint32 InvalidTimeWord = 0x0FFFFFFF;
// The last millisecond of a day is 86399999, which fits in 27 bits, so the upper four bits carry
// no time. UtcFlag must lie up there to survive beside a time.
const quint32 TimeMask = 0x0FFFFFFF;

inline void putBE32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

// Splits milliseconds since midnight: 3723004 gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3
// seconds and 4 milliseconds. A word of 24 hours or more yields an invalid QTime.
QTime decodeTime(quint32 word)
{
    if (word == InvalidTimeWord) return QTime();
    const quint32 ms = word & TimeMask;
    return QTime(int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000));
}

// 0 stands for "no date", the counterpart of encodeDate, so an invalid date survives writing and
// reading.
QDate decodeDate(quint32 jd)
{
    return jd == 0 ? QDate() : QDate::fromJulianDay(qint64(jd));
}

quint32 encodeDate(const QDate& d)
{
    return d.isValid() ? quint32(d.toJulianDay()) : 0;
}

// An invalid time cannot become 0, because 0 is midnight; it gets a word of its own that
// decodeTime recognizes.
quint32 encodeTime(const QTime& t)
{
    return t.isValid() ? quint32(t.msecsSinceStartOfDay()) : InvalidTimeWord;
}

// Shared by all cells of the process. Relaxed atomic access is enough because the number guards no
// other data.
std::atomic<quint32> s_decompressLimit{DataCell::DefaultDecompressLimit};

// deflate cannot shrink data by more than 1032:1; a size claim beyond that cannot be true.
const quint64 MaxDeflateRatio = 1032;
// Keeps the ratio test from being too tight on tiny streams: ten bytes of zlib data may claim up
// to 10 * 1032 + 1024 = 11344 bytes.
const quint64 DeflateSlack = 1024;

// Declared noreturn so that the checks below can be plain one-line conditions with no value to
// return after them.
[[noreturn]] void damagedCell(const char* msg)
{
    throw StreamException(StreamException::InvalidCell, QString::fromLatin1(msg));
}

// Expands a compressed payload: a four-byte big-endian size claim, then a zlib stream that must
// expand to exactly the claimed size. Allocates at most the claim, and only a claim that is
// within the limit and possible for the amount of data.
QByteArray expandPayload(const char* data, quint32 len)
{
    if (len < 4) damagedCell("readCell: compressed payload without size");
    const quint32 claim = qFromBigEndian<quint32>(data);
    // Checked before any allocation. A claim equal to the limit still passes.
    if (claim > s_decompressLimit.load(std::memory_order_relaxed))
        damagedCell("readCell: compressed size above the limit");
    if (claim == 0 && len == 4) return QByteArray(); // the compressed form of nothing
    // The product is formed in 64 bits because in 32 bits it would overflow from about 4.2 million
    // payload bytes on and let a wrong claim through or refuse a good one.
    if (quint64(claim) > quint64(len - 4) * MaxDeflateRatio + DeflateSlack)
        damagedCell("readCell: compressed size does not match the data");
    // Left uninitialized because a successful expansion writes every byte, and on failure the
    // buffer is dropped with the exception.
    QByteArray out(qsizetype(claim), Qt::Uninitialized);
    z_stream zs;
    // Null allocator fields make zlib use its own allocation functions; inflateInit reads them, so
    // the structure must be zeroed before that call.
    std::memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) damagedCell("readCell: cannot expand compressed data");
    // The input pointer of zlib may be declared non-const, hence the cast; inflate does not write
    // to its input.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + 4));
    zs.avail_in = uInt(len - 4);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(claim);
    // All input and the full output space are supplied at once, so a single call has to reach the
    // end of the stream. If the data want to expand beyond the claim, the output space runs out
    // and the result is not Z_STREAM_END.
    const int rc = inflate(&zs, Z_FINISH);
    // Taken before the stream is closed, and the stream is closed before the check below can
    // throw, so that the zlib state is not leaked.
    const uLong produced = zs.total_out;
    inflateEnd(&zs);
    // Expanding to less or more than the claim, or damaged zlib data, is a damaged cell alike.
    if (rc != Z_STREAM_END || produced != claim) damagedCell("readCell: compressed size does not match the data");
    return out;
}

} // namespace

// Takes effect for compressed cells read from now on, in the whole process. It bounds the expanded
// size, not the size of the packed data, and cells stored uncompressed are not subject to it.
void DataCell::setDecompressLimit(quint32 bytes)
{
    s_decompressLimit.store(bytes, std::memory_order_relaxed);
}

quint32 DataCell::decompressLimit()
{
    return s_decompressLimit.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Variable-length integers

int Stream::appendVarUInt32(QByteArray& out, quint32 v)
{
    // Groups of seven bits, most significant first; a set high bit means that another byte
    // follows. 300 becomes 0x82 0x2C: 300 >> 7 is 2, plus the flag, then the low seven bits, 44.
    char b[5];
    int n;
    if (v < 0x80) {
        b[0] = char(v);
        n = 1;
    } else if (v <= 0x3FFF) {
        b[0] = char(0x80 | (v >> 7));
        b[1] = char(v & 0x7F);
        n = 2;
    } else if (v <= 0x1FFFFF) {
        b[0] = char(0x80 | (v >> 14));
        b[1] = char(0x80 | ((v >> 7) & 0x7F));
        b[2] = char(v & 0x7F);
        n = 3;
    } else if (v <= 0xFFFFFFF) {
        b[0] = char(0x80 | (v >> 21));
        b[1] = char(0x80 | ((v >> 14) & 0x7F));
        b[2] = char(0x80 | ((v >> 7) & 0x7F));
        b[3] = char(v & 0x7F);
        n = 4;
    } else {
        // Four groups of seven bits hold just 28, so the fifth byte carries eight bits without a
        // flag. The first byte keeps the top three bits, and the other shifts are one larger than
        // multiples of seven to leave room for the last byte.
        b[0] = char(0x80 | (v >> 29));
        b[1] = char(0x80 | ((v >> 22) & 0x7F));
        b[2] = char(0x80 | ((v >> 15) & 0x7F));
        b[3] = char(0x80 | ((v >> 8) & 0x7F));
        b[4] = char(v & 0xFF);
        n = 5;
    }
    out.append(b, n);
    return n;
}

int Stream::appendVarUInt64(QByteArray& out, quint64 v)
{
    char b[9];
    int n = 1;
    // Finds the smallest number of groups that holds the value: for 300 it stops at 2, because 300
    // is below 2^14. Values from 2^56 on leave the loop with 9, and the shift stays below 64
    // because n < 9 is tested first.
    while (n < 9 && v >= (quint64(1) << (7 * n)))
        n++;
    if (n == 9) {
        // Eight groups of seven bits (bits 63 to 8), then the low eight bits as they are.
        for (int i = 0; i < 8; i++)
            b[i] = char(0x80 | ((v >> (57 - 7 * i)) & 0x7F));
        b[8] = char(v & 0xFF);
    } else {
        // Group 0 is the most significant one. All bytes but the last carry the flag, which makes
        // the short forms identical to those of the 32-bit encoder.
        for (int i = 0; i < n; i++) {
            const quint8 group = quint8((v >> (7 * (n - 1 - i))) & 0x7F);
            b[i] = char(i < n - 1 ? (0x80 | group) : group);
        }
    }
    out.append(b, n);
    return n;
}

QByteArray Stream::encodeVarUInt32(quint32 v)
{
    QByteArray out;
    appendVarUInt32(out, v);
    return out;
}

QByteArray Stream::encodeVarUInt64(quint64 v)
{
    QByteArray out;
    appendVarUInt64(out, v);
    return out;
}

void Stream::writeVarUInt32(QIODevice& out, quint32 v)
{
    const QByteArray b = encodeVarUInt32(v);
    out.write(b);
}

void Stream::writeVarUInt64(QIODevice& out, quint64 v)
{
    const QByteArray b = encodeVarUInt64(v);
    out.write(b);
}

// Returns the number of bytes used, or 0 when the data end before the number does; out is
// untouched in that case. 0x82 0x2C gives (2 << 7) | 44 = 300.
int Stream::decodeVarUInt32(const char* data, int len, quint32& out)
{
    quint32 v = 0;
    for (int i = 0; i < len && i < 5; i++) {
        const quint8 b = quint8(data[i]);
        // The fifth byte contributes all eight bits, so its high bit is data and the number ends
        // here whatever that bit says.
        if (i == 4) {
            out = (v << 8) | b;
            return 5;
        }
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            out = v;
            return i + 1;
        }
    }
    return 0;
}

// The same scheme with up to nine bytes: eight groups of seven bits and a last full byte make
// exactly 64 bits.
int Stream::decodeVarUInt64(const char* data, int len, quint64& out)
{
    quint64 v = 0;
    for (int i = 0; i < len && i < 9; i++) {
        const quint8 b = quint8(data[i]);
        if (i == 8) {
            out = (v << 8) | b;
            return 9;
        }
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            out = v;
            return i + 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Value semantics

bool DataCell::holdsArray() const
{
    // The type code is the only record of which storage member is alive. Changing d_type without
    // changing the storage would make releasePayload destroy an object that was not constructed,
    // or leak one that was.
    const int c = getPayloadClass(d_type);
    return c == CString || c == Binary;
}

bool DataCell::holdsString() const
{
    return getPayloadClass(d_type) == String;
}

// Ends the life of the held array or string and leaves the number pair as the active member.
// Calling it again is harmless, because TypeInvalid holds neither. Callers go on to construct the
// new payload in the freed storage.
void DataCell::releasePayload()
{
    if (holdsArray())
        d_arr.~QByteArray();
    else if (holdsString())
        d_str.~QString();
    d_type = TypeInvalid;
    // Zeroed because the equality operator compares these words: two cleared cells must be equal
    // whatever they held before.
    d_fix.lo = d_fix.hi = 0;
}

// Expects a cell without a live array or string, since placement new would overwrite one without
// destroying it. The constructors ensure this by starting as TypeInvalid, the assignment by
// calling releasePayload first.
void DataCell::copyPayload(const DataCell& o)
{
    if (o.holdsArray())
        new (&d_arr) QByteArray(o.d_arr);
    else if (o.holdsString())
        new (&d_str) QString(o.d_str);
    else
        d_fix = o.d_fix;
    // Set last: if copying the payload throws, the cell still says TypeInvalid and its destruction
    // touches no half-made object.
    d_type = o.d_type;
}

// Same precondition as copyPayload. The source ends as TypeInvalid, not as an empty value of its
// old type.
void DataCell::movePayload(DataCell& o)
{
    if (o.holdsArray())
        new (&d_arr) QByteArray(std::move(o.d_arr));
    else if (o.holdsString())
        new (&d_str) QString(std::move(o.d_str));
    else
        d_fix = o.d_fix;
    d_type = o.d_type;
    // A moved-from array or string is still a live object and has to be destroyed before the
    // source storage can count as numbers.
    o.releasePayload();
}

DataCell::DataCell(const DataCell& o) : d_type(TypeInvalid)
{
    copyPayload(o);
}

DataCell::DataCell(DataCell&& o) noexcept : d_type(TypeInvalid)
{
    movePayload(o);
}

DataCell& DataCell::operator=(const DataCell& o)
{
    // Releasing the payload first would destroy the source when a cell is assigned to itself.
    if (this != &o) {
        // Both sides hold the same kind of object, so plain assignment works even between
        // different types, such as Latin-1 text and a binary block, and no object is destroyed and
        // rebuilt.
        if (holdsArray() && o.holdsArray()) {
            d_arr = o.d_arr;
            d_type = o.d_type;
        } else if (holdsString() && o.holdsString()) {
            d_str = o.d_str;
            d_type = o.d_type;
        } else {
            releasePayload();
            copyPayload(o);
        }
    }
    return *this;
}

DataCell& DataCell::operator=(DataCell&& o) noexcept
{
    if (this != &o) {
        releasePayload();
        movePayload(o);
    }
    return *this;
}

// The type counts as part of the value: an Int32 of 5 differs from a UInt32 of 5. Numbers are
// compared as bit patterns, so a floating-point 0.0 differs from -0.0, while two NaNs with the
// same bits are equal.
bool Stream::operator==(const DataCell& a, const DataCell& b)
{
    if (a.d_type != b.d_type) return false;
    if (a.holdsArray()) return a.d_arr == b.d_arr;
    if (a.holdsString()) return a.d_str == b.d_str;
    return a.d_fix.lo == b.d_fix.lo && a.d_fix.hi == b.d_fix.hi;
}

// Null is a value of its own that can be written and read back; clear() instead leaves a cell that
// holds no value.
void DataCell::setNull()
{
    releasePayload();
    d_type = TypeNull;
}

void DataCell::clear()
{
    releasePayload();
}

// The type passed must have a numeric or empty payload class. With an array or string type, a
// later release would run a destructor on these two words.
void DataCell::setFixed(DataType t, quint32 lo, quint32 hi)
{
    releasePayload();
    d_fix.lo = lo;
    d_fix.hi = hi;
    d_type = t;
}

// The type passed must belong to one of the two byte-array classes. An existing array is assigned
// to; otherwise the storage is freed first and a new array is constructed in it.
void DataCell::setBytes(DataType t, const QByteArray& bytes)
{
    if (holdsArray()) {
        d_arr = bytes;
    } else {
        releasePayload();
        new (&d_arr) QByteArray(bytes);
    }
    d_type = t;
}

// The counterpart of setBytes for types held as QString. The type is stored after the payload
// because holdsString() above still has to judge the old one.
void DataCell::setText(DataType t, const QString& str)
{
    if (holdsString()) {
        d_str = str;
    } else {
        releasePayload();
        new (&d_str) QString(str);
    }
    d_type = t;
}

// ---------------------------------------------------------------------------------------------
// Type table

QString DataCell::getTypeName(int type)
{
    // The frame and slot types fall in this range, so they get an empty name and toPrettyString
    // has to spell theirs out.
    if (type < 0 || type > TypeTag) return QString();
    return QString::fromLatin1(s_typeNames[type]);
}

// Throws instead of returning NoSymbol, so that no writer can put 0xFF on the wire. appendCell
// relies on this for types that cannot be stored.
quint8 DataCell::getSymbol(int type)
{
    if (type < 0 || type > MaxType || s_symbols[type] == NoSymbol)
        throw StreamException(StreamException::NoSymbol, QStringLiteral("Not symbol defined for given value type"));
    return s_symbols[type];
}

DataCell::DataType DataCell::getTypeFromSymbol(quint8 symbol)
{
    // Masking removes the compression flag and keeps the index within the table for every possible
    // byte.
    return DataType(s_symbolTable.types[symbol & 0x7F]);
}

// Gives the payload size in bytes for fixed-size types, or a named class for the rest. The named
// classes must be negative, because peekCell takes every result from 0 upwards as a size. A new
// type needs an entry here as well as in the symbol and name tables.
int DataCell::getPayloadClass(int type)
{
    switch (type) {
    case TypeAtom:
    case TypeInt32:
    case TypeUInt32:
    case TypeFloat:
    case TypeDate:
    case TypeTime:
    case TypeTimeSlot:
    case TypeTag:
    case TypeFrameAtom:
    case TypeFrameTag:
    case TypeSlotAtom:
    case TypeSlotTag:
        return 4;
    case TypeOid:
    case TypeRid:
    case TypeId64:
        return Var64;
    case TypeSid:
    case TypeId32:
    case TypeFrameNumber:
    case TypeSlotNumber:
        return Var32;
    case TypeUInt8:
        return 1;
    case TypeUInt16:
        return 2;
    case TypeInt64:
    case TypeUInt64:
    case TypeDouble:
    case TypeDateTime:
        return 8;
    // Held as bytes but ended by a zero on the wire like the string types below. The purely binary
    // types have no terminator, so zero bytes inside them are kept.
    case TypeLatin1:
    case TypeAscii:
    case TypeUrl:
    case TypeFrameText:
    case TypeSlotText:
        return CString;
    case TypeString:
    case TypeHtml:
    case TypeXml:
        return String;
    case TypeLob:
    case TypeBml:
    case TypeImg:
    case TypePic:
    case TypeUuid:
        return Binary;
    default:
        // Covers null, both booleans and the begin and end markers, whose symbol says everything,
        // and also TypeInvalid.
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Setters

void DataCell::setBool(bool on)
{
    setFixed(on ? TypeTrue : TypeFalse, 0);
}

void DataCell::setAtom(quint32 v)
{
    setFixed(TypeAtom, v);
}

void DataCell::setOid(quint64 v)
{
    // The low half goes into the first word and the high half into the second; 0x100000002 is
    // stored as 2 and 1. The other 64-bit setters split in the same way.
    setFixed(TypeOid, quint32(v), quint32(v >> 32));
}

void DataCell::setRid(quint64 v)
{
    setFixed(TypeRid, quint32(v), quint32(v >> 32));
}

void DataCell::setSid(quint32 v)
{
    setFixed(TypeSid, v);
}

void DataCell::setId32(quint32 v)
{
    setFixed(TypeId32, v);
}

void DataCell::setId64(quint64 v)
{
    setFixed(TypeId64, quint32(v), quint32(v >> 32));
}

void DataCell::setUInt8(quint8 v)
{
    setFixed(TypeUInt8, v);
}

void DataCell::setUInt16(quint16 v)
{
    setFixed(TypeUInt16, v);
}

void DataCell::setInt32(qint32 v)
{
    // The conversion to unsigned keeps the two's complement bits: -1 is stored as 0xFFFFFFFF.
    setFixed(TypeInt32, quint32(v));
}

void DataCell::setUInt32(quint32 v)
{
    setFixed(TypeUInt32, v);
}

void DataCell::setInt64(qint64 v)
{
    setFixed(TypeInt64, quint32(quint64(v)), quint32(quint64(v) >> 32));
}

void DataCell::setUInt64(quint64 v)
{
    setFixed(TypeUInt64, quint32(v), quint32(v >> 32));
}

void DataCell::setDouble(double v)
{
    quint64 bits;
    // The bits are copied, not converted, so that signed zeros and NaNs come back unchanged and
    // the value can travel as a plain 64-bit number.
    std::memcpy(&bits, &v, 8);
    setFixed(TypeDouble, quint32(bits), quint32(bits >> 32));
}

void DataCell::setFloat(float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    setFixed(TypeFloat, bits);
}

double DataCell::getDouble() const
{
    // The getters do not convert: a cell of type Float gives 0.0 here, which cannot be told from a
    // stored zero without looking at the type.
    if (d_type != TypeDouble) return 0.0;
    const quint64 bits = word64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

float DataCell::getFloat() const
{
    if (d_type != TypeFloat) return 0.0f;
    float v;
    std::memcpy(&v, &d_fix.lo, 4);
    return v;
}

// With omitEmpty an empty text becomes Null; without it the cell keeps its text type with no
// bytes. The other text setters and setLob follow the same rule. The bytes are not checked here.
void DataCell::setLatin1(const QByteArray& bytes, bool omitEmpty)
{
    if (omitEmpty && bytes.isEmpty())
        setNull();
    else
        setBytes(TypeLatin1, bytes);
}

static bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        // Zero ends the text, so bytes after it are not examined.
        if (c == 0) break;
        if (quint8(c) >= 128) return false;
    }
    return true;
}

void DataCell::setAscii(const QByteArray& bytes, bool omitEmpty)
{
    if (!isAscii(bytes)) {
        // The old value is dropped before the exception, so a caller that catches it does not find
        // the former content and take it for the new one.
        clear();
        throw StreamException(StreamException::NotAscii, QStringLiteral("expecting ascii"));
    }
    if (omitEmpty && bytes.isEmpty())
        setNull();
    else
        setBytes(TypeAscii, bytes);
}

void DataCell::setString(const QString& str, bool omitEmpty)
{
    if (omitEmpty && str.isEmpty())
        setNull();
    else
        setText(TypeString, str);
}

void DataCell::setHtml(const QString& str, bool omitEmpty)
{
    if (omitEmpty && str.isEmpty())
        setNull();
    else
        setText(TypeHtml, str);
}

void DataCell::setXml(const QString& str, bool omitEmpty)
{
    if (omitEmpty && str.isEmpty())
        setNull();
    else
        setText(TypeXml, str);
}

void DataCell::setLob(const QByteArray& bytes, bool omitEmpty)
{
    if (omitEmpty && bytes.isEmpty())
        setNull();
    else
        setBytes(TypeLob, bytes);
}

void DataCell::setBml(const QByteArray& bytes)
{
    setBytes(TypeBml, bytes);
}

// Unlike the other text setters it has no omitEmpty switch: an address that is empty or consists
// of blanks becomes Null in every case.
void DataCell::setUrl(const QByteArray& encoded)
{
    if (!isAscii(encoded)) {
        clear();
        throw StreamException(StreamException::NotAscii, QStringLiteral("DataCell::setUrl: only accepting ascii"));
    }
    const QByteArray trimmed = encoded.trimmed();
    if (trimmed.isEmpty())
        setNull();
    else
        setBytes(TypeUrl, trimmed);
}

// Stored as a complete PNG file. A null image writes no bytes, and getImage turns an empty payload
// back into a null image.
void DataCell::setImage(const QImage& image)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    buf.close();
    setBytes(TypeImg, bytes);
}

void DataCell::setPicture(const QPicture& picture)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QPicture copy = picture; // QPicture::save is not const
    copy.save(&buf);
    buf.close();
    setBytes(TypePic, bytes);
}

void DataCell::setUuid(const QUuid& uuid)
{
    // The 16 bytes in network order, the only length that getUuid accepts.
    setBytes(TypeUuid, uuid.toRfc4122());
}

void DataCell::setTag(const NameTag& tag)
{
    setFixed(TypeTag, tag.toRaw());
}

void DataCell::setDate(const QDate& date)
{
    setFixed(TypeDate, encodeDate(date));
}

void DataCell::setTime(const QTime& time)
{
    setFixed(TypeTime, encodeTime(time));
}

// Keeps the two words of a date and time in one cell, time low and date high. Local times are
// stored as clock readings without a zone, so they are read as local time wherever they are
// opened.
void DataCell::setDateTime(const QDateTime& dt)
{
    QDateTime v = dt;
    quint32 utc = 0;
    switch (dt.timeSpec()) {
    case Qt::LocalTime:
        break;
    case Qt::UTC:
        utc = UtcFlag;
        break;
    case Qt::OffsetFromUTC:
    case Qt::TimeZone:
        // The instant is kept but the offset is lost: 12:00 at +02:00 is stored as 10:00 with the
        // UTC flag. The date is taken after this conversion, since it may shift to another day.
        v = dt.toUTC();
        utc = UtcFlag;
        break;
    default:
        qDebug("DataCell::setDateTime: unknown timeSpec");
        break;
    }
    // The date word is the high word so that the 64-bit value is written date first.
    setFixed(TypeDateTime, encodeTime(v.time()) | utc, encodeDate(v.date()));
}

void DataCell::setTimeSlot(quint16 first, quint16 second)
{
    setFixed(TypeTimeSlot, first, second);
}

// For the begin and end markers the value is ignored, because they carry no payload.
void DataCell::setStructural(DataType type, quint32 value)
{
    switch (type) {
    case TypeFrameBegin:
    case TypeFrameEnd:
        setFixed(type, 0);
        break;
    case TypeFrameAtom:
    case TypeFrameNumber:
    case TypeFrameTag:
    case TypeSlotAtom:
    case TypeSlotNumber:
    case TypeSlotTag:
        setFixed(type, value);
        break;
    case TypeFrameText:
    case TypeSlotText:
        // These two types hold an array, so they may not go through setFixed. Their text comes
        // from the overload below; here it is empty.
        setBytes(type, QByteArray());
        break;
    default:
        Q_ASSERT_X(false, "DataCell::setStructural", "type >= TypeFrameBegin && type <= TypeSlotTag");
        // Where assertions are compiled out, a type that is not structural leaves the cell
        // cleared.
        clear();
        break;
    }
}

// The text is used for the two text types; other structural types get the value 0, and a
// non-structural type meets the same assertion as in the overload above.
void DataCell::setStructural(DataType type, const QByteArray& text)
{
    if (type == TypeFrameText || type == TypeSlotText)
        setBytes(type, text);
    else
        setStructural(type, quint32(0));
}

// ---------------------------------------------------------------------------------------------
// Getters

QByteArray DataCell::getArr() const
{
    // Text held as QString is not encoded here: such a cell gives an empty array, just as getStr
    // gives an empty string for byte-array types.
    return holdsArray() ? d_arr : QByteArray();
}

QString DataCell::getStr() const
{
    return holdsString() ? d_str : QString();
}

// The date sits in the low word of a pure date but in the high word of a date with time.
QDate DataCell::getDate() const
{
    if (d_type == TypeDate) return decodeDate(d_fix.lo);
    if (d_type == TypeDateTime) return decodeDate(d_fix.hi);
    return QDate();
}

QTime DataCell::getTime() const
{
    // The UTC flag has to go first: decodeTime compares the whole word with InvalidTimeWord, so an
    // invalid time with the flag set would otherwise not be recognized.
    if (d_type == TypeTime || d_type == TypeDateTime)
        return decodeTime(d_type == TypeTime ? d_fix.lo : (d_fix.lo & ~UtcFlag));
    return QTime();
}

QDateTime DataCell::getDateTime() const
{
    switch (d_type) {
    case TypeDateTime:
        return QDateTime(getDate(), getTime(), (d_fix.lo & UtcFlag) ? Qt::UTC : Qt::LocalTime);
    case TypeDate:
        // QDateTime puts midnight beside a valid date when the time is invalid, so a pure date
        // becomes local midnight. The time-only case below has no valid date, so its result is not
        // a valid QDateTime.
        return QDateTime(getDate(), QTime());
    case TypeTime:
        return QDateTime(QDate(), getTime());
    default:
        return QDateTime();
    }
}

DataCell::TimeSlot DataCell::getTimeSlot() const
{
    // A stored pair of zeros gives the same result as a cell of another type.
    if (d_type != TypeTimeSlot) return TimeSlot(0, 0);
    return TimeSlot(quint16(d_fix.lo), quint16(d_fix.hi));
}

QUuid DataCell::getUuid() const
{
    // The length is tested because decode accepts a UUID cell of any length.
    if (d_type != TypeUuid || d_arr.size() != 16) return QUuid();
    return QUuid::fromRfc4122(d_arr);
}

QImage DataCell::getImage() const
{
    QImage img;
    // The image format is detected from the data. Data that cannot be read leave the image null.
    if (d_type == TypeImg && !d_arr.isEmpty()) img.loadFromData(d_arr);
    return img;
}

QPicture DataCell::getPicture() const
{
    QPicture pic;
    if (d_type == TypePic && !d_arr.isEmpty()) {
        // QBuffer takes a pointer to a non-const array, which a const method cannot give for its
        // own member.
        QByteArray bytes = d_arr;
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        pic.load(&buf);
    }
    return pic;
}

// ---------------------------------------------------------------------------------------------
// Encoding

void DataCell::appendArray(QByteArray& out, const char* data, int size, bool noHeader, bool compress, bool zero) const
{
    // Writes symbol, length and data. With zero set, the length includes exactly one terminating
    // zero: "abc" is written with length 4 and the bytes 61 62 63 00.
    int len = size;
    bool addZero = false;
    if (zero) {
        if (size > 0 && data[size - 1] == 0) {
            // Data that already end in zero are cut after the first one: five bytes "ab", zero,
            // "c", zero give a length of 3.
            len = int(qstrnlen(data, size_t(size)));
            if (data[len] != 0) qDebug("DataCell:_writeArray: string without terminating null");
            len += 1; // exactly one zero byte ends the text
        } else {
            addZero = true;
            len = size + 1;
        }
    }
    if (compress && len >= CompressThreshold) {
        QByteArray plain;
        // The terminator has to be part of what is compressed, so the data are copied to append
        // it.
        if (addZero) {
            plain.reserve(len);
            plain.append(data, size);
            plain.append('\0');
        } else {
            // Wraps the bytes without copying. This is allowed because the array is used just for
            // the qCompress call, during which the data stay alive.
            plain = QByteArray::fromRawData(data, len);
        }
        // qCompress puts the plain size as four big-endian bytes in front of the zlib stream; that
        // is the claim expandPayload checks.
        const QByteArray packed = qCompress(plain, CompressLevel);
        // The length in the header is that of the packed bytes, including those four. Without a
        // header no compression flag is written either, so a reader must know by other means that
        // the data are packed.
        if (!noHeader) {
            out.append(char(getSymbol(d_type) | 0x80));
            appendVarUInt32(out, quint32(packed.size()));
        }
        out.append(packed);
        return;
    }
    if (!noHeader) {
        out.append(char(getSymbol(d_type)));
        appendVarUInt32(out, quint32(len));
    } else if (len == 0) {
        // Empty data without a header still yield one byte, so the output is not empty.
        out.append('\0');
        return;
    }
    if (addZero) {
        out.append(data, size);
        out.append('\0');
    } else {
        out.append(data, len);
    }
}

void DataCell::appendCell(QByteArray& out, bool noHeader, bool compress) const
{
    const int cls = getPayloadClass(d_type);
    if (cls == String) {
        // The conversion comes before measuring because the length on the wire counts UTF-8 bytes,
        // not characters.
        const QByteArray utf8 = d_str.toUtf8();
        appendArray(out, utf8.constData(), int(utf8.size()), noHeader, compress, true);
        return;
    }
    if (cls == CString || cls == Binary) {
        appendArray(out, d_arr.constData(), int(d_arr.size()), noHeader, compress, cls == CString);
        return;
    }
    // Both refusals come before the first byte is appended, so an exception from here leaves the
    // output as it was.
    const quint8 sym = noHeader ? 0 : getSymbol(d_type);
    if (d_type > TypeTag)
        throw StreamException(StreamException::NoSymbol, QStringLiteral("writeCell: type not supported"));
    if (!noHeader) out.append(char(sym));
    switch (d_type) {
    case TypeNull:
    case TypeFalse:
        // With a header the symbol is the whole cell. Without one, Null and false both become a
        // single zero byte and can no longer be told apart.
        if (noHeader) out.append('\0');
        break;
    case TypeTrue:
        if (noHeader) out.append('\1');
        break;
    case TypeSid:
    case TypeId32:
        appendVarUInt32(out, d_fix.lo);
        break;
    case TypeOid:
    case TypeRid:
    case TypeId64:
        // Identifiers are written in variable length, so small ones take few bytes: 300 takes two
        // after the symbol.
        appendVarUInt64(out, word64());
        break;
    case TypeUInt8:
        out.append(char(d_fix.lo));
        break;
    case TypeUInt16: {
        char b[2];
        qToBigEndian(quint16(d_fix.lo), b);
        out.append(b, 2);
        break;
    }
    // Needs its own case although its class is 4: the halves lie in two words, and the default
    // branch would write just the first. 0x0102 and 0x0304 become 01 02 03 04.
    case TypeTimeSlot: {
        char b[4];
        qToBigEndian(quint16(d_fix.lo), b);
        qToBigEndian(quint16(d_fix.hi), b + 2);
        out.append(b, 4);
        break;
    }
    case TypeTag: {
        const NameTag tag = NameTag::fromRaw(d_fix.lo);
        out.append(tag.data(), 4);
        break;
    }
    default:
        if (cls == 4) {
            putBE32(out, d_fix.lo);
        } else {
            Q_ASSERT(cls == 8);
            // High word first makes the eight bytes one big-endian number, and for a date with
            // time it puts the date before the time.
            putBE32(out, d_fix.hi);
            putBE32(out, d_fix.lo);
        }
        break;
    }
}

QByteArray DataCell::writeCell(bool noHeader, bool compress) const
{
    QByteArray out;
    appendCell(out, noHeader, compress);
    return out;
}

void DataCell::writeCell(QIODevice& out, bool noHeader, bool compress) const
{
    // The cell is built in memory first, so a type that cannot be written throws before the device
    // has received anything.
    QByteArray bytes;
    appendCell(bytes, noHeader, compress);
    out.write(bytes);
}

// ---------------------------------------------------------------------------------------------
// Decoding

DataCell::PeekResult DataCell::peekCell(const char* data, qint64 len)
{
    // Returned unchanged when the data are too short to tell the size; callers test isValid() and
    // can try again with more bytes. An unknown symbol throws at once, because more data would not
    // help.
    PeekResult res;
    if (len < 1) return res;
    const DataType type = getTypeFromSymbol(quint8(data[0]));
    if (type == TypeInvalid) throw StreamException(StreamException::InvalidType, QStringLiteral("invalid type"));
    const int cls = getPayloadClass(type);
    // A fixed-size type is known from its symbol alone. The payload itself need not be there yet,
    // so a caller must still compare the total length with what it has.
    if (cls >= 0) {
        res.type = type;
        res.payloadLen = quint32(cls);
        return res;
    }
    if (len < 2) return res;
    // The longest encodings are nine and five bytes. Limiting to them also keeps the count within
    // an int for very large buffers.
    const int avail = int(qMin<qint64>(len - 1, cls == Var64 ? 9 : 5));
    if (cls == Var32) {
        quint32 v;
        const int n = decodeVarUInt32(data + 1, avail, v);
        // For a number the payload is the encoding itself, so there is no separate length and
        // lenOfLen keeps its default.
        if (n > 0) {
            res.type = type;
            res.payloadLen = quint32(n);
        }
    } else if (cls == Var64) {
        quint64 v;
        const int n = decodeVarUInt64(data + 1, avail, v);
        if (n > 0) {
            res.type = type;
            res.payloadLen = quint32(n);
        }
    } else {
        quint32 v;
        const int n = decodeVarUInt32(data + 1, avail, v);
        if (n > 0) {
            res.type = type;
            // Here the number is the length of what follows and is not compared with the data:
            // after the symbol, 0x82 0x2C means two length bytes and 300 payload bytes, 303 bytes
            // in total.
            res.lenOfLen = n;
            res.payloadLen = v;
        }
    }
    return res;
}

DataCell::PeekResult DataCell::peekCell(QIODevice& in)
{
    // One symbol byte plus the longest number, nine bytes, is enough to measure any cell. Peeking
    // leaves the device position alone.
    char buf[10];
    const qint64 n = in.peek(buf, sizeof(buf));
    if (n <= 0) return PeekResult();
    return peekCell(buf, n);
}

// Decodes a whole cell that is known to be present in data[0 .. len); returns the bytes used.
// Throws for the frame markers and for unknown symbols.
int DataCell::decode(const char* data, qint64 len, DataCell& out)
{
    const PeekResult pr = peekCell(data, len);
    const quint8 first = quint8(data[0]);
    // The type lookup ignores this bit, so it has to be kept from the first byte.
    const bool compressed = (first & 0x80) != 0;
    DataType type = pr.type;
    // Names of frames and slots become plain values with the same wire layout, so the cell read no
    // longer shows that it was a name. A reader that needs to know must call peekCell first.
    switch (type) {
    case TypeFrameAtom:
    case TypeSlotAtom:
        type = TypeAtom;
        break;
    case TypeFrameText:
    case TypeSlotText:
        type = TypeAscii;
        break;
    case TypeFrameNumber:
    case TypeSlotNumber:
        type = TypeId32;
        break;
    case TypeFrameTag:
    case TypeSlotTag:
        type = TypeTag;
        break;
    case TypeFrameBegin:
    case TypeFrameEnd:
        throw StreamException(StreamException::NoSymbol, QStringLiteral("readCell: type not supported"));
    case TypeInvalid:
        throw StreamException(StreamException::InvalidType, QStringLiteral("readCell: invalid type"));
    default:
        break;
    }
    const char* body = data + 1 + pr.lenOfLen;
    const int cls = getPayloadClass(type);
    switch (cls) {
    case Var32: {
        quint32 v = 0;
        decodeVarUInt32(body, int(pr.payloadLen), v);
        out.setFixed(type, v);
        break;
    }
    case Var64: {
        quint64 v = 0;
        decodeVarUInt64(body, int(pr.payloadLen), v);
        out.setFixed(type, quint32(v), quint32(v >> 32));
        break;
    }
    case String:
    case CString:
    case Binary: {
        // Avoids an intermediate byte array for the plain case. The search for the zero is bounded
        // by the payload length, so a missing terminator cannot lead past the cell.
        if (cls == String && !compressed) {
            // Straight from the encoded bytes: the text ends at its first zero byte.
            out.setText(type, QString::fromUtf8(body, qsizetype(qstrnlen(body, size_t(pr.payloadLen)))));
            break;
        }
        QByteArray bytes;
        if (compressed) {
            bytes = expandPayload(body, pr.payloadLen);
        } else {
            bytes = QByteArray(body, qsizetype(pr.payloadLen));
        }
        if (cls == String) {
            out.setText(type, QString::fromUtf8(bytes.constData(),
                                                qsizetype(qstrnlen(bytes.constData(), size_t(bytes.size())))));
        } else {
            // Removes the terminator that appendArray added. If more than one zero ends the data,
            // they are first cut behind the first zero: "ab" with two zeros is truncated to three
            // bytes and then chopped to "ab". Text without a terminator is kept whole.
            if (cls == CString && !bytes.isEmpty() && bytes.endsWith('\0')) {
                if (bytes.size() >= 2 && bytes.at(bytes.size() - 2) == 0)
                    bytes.truncate(qsizetype(qstrnlen(bytes.constData(), size_t(bytes.size()))) + 1);
                bytes.chop(1);
            }
            out.setBytes(type, bytes);
        }
        break;
    }
    default: {
        const uchar* p = reinterpret_cast<const uchar*>(body);
        switch (type) {
        case TypeNull:
        case TypeTrue:
        case TypeFalse:
            out.setFixed(type, 0);
            break;
        case TypeUInt8:
            out.setFixed(type, p[0]);
            break;
        case TypeUInt16:
            out.setFixed(type, qFromBigEndian<quint16>(p));
            break;
        case TypeTimeSlot:
            out.setFixed(type, qFromBigEndian<quint16>(p), qFromBigEndian<quint16>(p + 2));
            break;
        case TypeTag:
            // Tags are read as four bytes in their own order, matching the way appendCell writes
            // them.
            out.setFixed(type, NameTag::fromBytes(body, 4).toRaw());
            break;
        // Both symbols end in the same layout, time in the low word and date in the high word, so
        // the getters need not know which one was read.
        case TypeDateTime: {
            const quint32 w1 = qFromBigEndian<quint32>(p);
            const quint32 w2 = qFromBigEndian<quint32>(p + 4);
            if ((first & 0x7F) == OldDateTimeSymbol)
                out.setFixed(type, w1, w2); // time word first
            else
                out.setFixed(type, w2, w1); // date word first
            break;
        }
        default:
            // The first four bytes of an eight-byte value are the high word, the reverse of how
            // appendCell wrote them. Signed and floating-point types need no case of their own, as
            // their bits are kept unchanged.
            if (cls == 4)
                out.setFixed(type, qFromBigEndian<quint32>(p));
            else if (cls == 8)
                out.setFixed(type, qFromBigEndian<quint32>(p + 4), qFromBigEndian<quint32>(p));
            else
                throw StreamException(StreamException::NoSymbol, QStringLiteral("readCell: type not supported"));
            break;
        }
        break;
    }
    }
    return int(pr.totalLength());
}

int DataCell::readCell(const char* data, qint64 len)
{
    try {
        const PeekResult pr = peekCell(data, len);
        // Incomplete data give -1 and leave the cell as it was, so the caller can repeat the call
        // with more bytes. This test also establishes what decode requires: the whole cell is
        // present.
        if (!pr.isValid() || len < pr.totalLength()) return -1;
        DataCell cell;
        const int n = decode(data, len, cell);
        *this = std::move(cell);
        return n;
    } catch (...) {
        // After an exception the cell is empty and does not still show the value from before the
        // call.
        clear();
        throw;
    }
}

// Reads the first cell and ignores bytes behind it. False means incomplete data; damaged data
// throw.
bool DataCell::readCell(const QByteArray& bytes)
{
    return readCell(bytes.constData(), bytes.size()) > 0;
}

int DataCell::readCell(QIODevice& in)
{
    try {
        const PeekResult pr = peekCell(in);
        if (!pr.isValid()) return -1;
        // A marker is a single byte without payload. It is consumed before the exception, so that
        // the device stands behind it and reading can go on with the next cell.
        if (pr.type == TypeFrameBegin || pr.type == TypeFrameEnd) {
            char c;
            in.getChar(&c);
            throw StreamException(StreamException::NoSymbol, QStringLiteral("readCell: type not supported"));
        }
        // The whole cell is peeked first (a small one into a local buffer), so that nothing is
        // consumed while it is incomplete; asking the device for its size would cost a system call
        // per cell on a file.
        const qint64 total = pr.totalLength();
        char local[256];
        QByteArray big;
        char* buf = local;
        if (total > qint64(sizeof(local))) {
            // The length claim of a damaged cell may be far beyond the data: believe it only as
            // far as the device holds the bytes, so that nothing larger than the data is allocated.
            if (in.bytesAvailable() < total) return -1;
            big.resize(qsizetype(total));
            buf = big.data();
        }
        // A short peek means that the cell has not arrived completely; the device position is
        // unchanged and a later call starts at the same symbol.
        if (in.peek(buf, total) < total) return -1;
        // The cell is skipped before it is decoded: if decode throws on a damaged payload, the
        // device already stands at the next cell.
        if (in.skip(total) != total)
            throw StreamException(StreamException::DeviceAccess, QStringLiteral("cannot read device"));
        DataCell cell;
        const int n = decode(buf, total, cell);
        *this = std::move(cell);
        return n;
    } catch (...) {
        clear();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Text

QString DataCell::toString(bool strip) const
{
    switch (d_type) {
    case TypeNull:
        return QString();
    case TypeTrue:
        return QStringLiteral("true");
    case TypeFalse:
        return QStringLiteral("false");
    case TypeUInt8:
        return QString::number(getUInt8());
    case TypeUInt16:
        return QString::number(getUInt16());
    case TypeInt32:
        return QString::number(getInt32());
    case TypeInt64:
        return QString::number(getInt64());
    case TypeId32:
    case TypeUInt32:
        return QString::number(d_fix.lo);
    case TypeId64:
    case TypeUInt64:
        return QString::number(word64());
    case TypeDouble:
        // Six significant digits are meant for display: 1234567.0 gives "1.23457e+06".
        // toPrettyString uses the shortest exact form instead.
        return QString::number(getDouble(), 'g', 6);
    case TypeFloat:
        return QString::number(double(getFloat()), 'g', 6);
    case TypeLatin1:
    case TypeAscii:
    case TypeUrl:
        return QString::fromLatin1(d_arr.constData(), qsizetype(qstrnlen(d_arr.constData(), size_t(d_arr.size()))));
    case TypeString:
        return d_str;
    case TypeHtml:
    case TypeXml:
        // Stripping without translation removes character references as well as tags: "a&amp;b"
        // gives "ab".
        return strip ? stripMarkup(d_str, false) : d_str;
    case TypeBml: {
        DataReader r(*this);
        return r.extractString(true, true);
    }
    case TypeDate:
        return getDate().toString(Qt::ISODate);
    case TypeTime:
        return getTime().toString(Qt::ISODate);
    case TypeDateTime:
        return getDateTime().toString(Qt::ISODate);
    case TypeUuid:
        return getUuid().toString(QUuid::WithBraces);
    case TypeTag:
        return getTag().toString();
    // Atoms, object, record and similar identifiers, binary blocks, pictures and structural types
    // have no plain text; they give an empty string and a debug message.
    default:
        qDebug("DataCell::toString cannot convert type '%s' to QString", getTypeName(d_type).toLatin1().constData());
        return QString();
    }
}

static QString quoted(const QString& text)
{
    const int MaxChars = 80;
    // Cut before escaping, so the limit counts original characters and no escape sequence is
    // split. The result can be longer than 80.
    QString s = text.left(MaxChars);
    // Backslashes must come first; otherwise those added by the replacements below would be
    // doubled.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    s.replace(QChar(0), QLatin1String("\\0"));
    // The dots stand outside the closing quote, so a shortened text cannot be mistaken for one
    // that ends in dots.
    return QLatin1Char('"') + s + QLatin1Char('"') +
           (text.size() > MaxChars ? QLatin1String("...") : QLatin1String(""));
}

// Shows the full size and at most 16 bytes: 20 bytes give "20 bytes", a space, 32 hexadecimal
// digits and dots.
static QString bytesPreview(const QByteArray& bytes)
{
    const int MaxBytes = 16;
    QString s = QString::number(bytes.size()) + QLatin1String(" bytes");
    if (!bytes.isEmpty()) {
        s += QLatin1Char(' ') + QString::fromLatin1(bytes.left(MaxBytes).toHex());
        if (bytes.size() > MaxBytes) s += QLatin1String("...");
    }
    return s;
}

// Meant for diagnostics, so every type code gives some text, also the invalid and structural ones
// that toString leaves empty. Long content is shortened, so the result cannot be parsed back.
QString DataCell::toPrettyString() const
{
    const QString name = getTypeName(d_type);
    const QString prefix = name + QLatin1Char(':');
    switch (d_type) {
    case TypeNull:
        return QStringLiteral("Null");
    case TypeTrue:
        return QStringLiteral("Boolean:true");
    case TypeFalse:
        return QStringLiteral("Boolean:false");
    case TypeAtom:
        return prefix + QLatin1String("0x") + QString::number(d_fix.lo, 16);
    case TypeOid:
    case TypeRid:
    case TypeId64:
    case TypeUInt64:
        return prefix + QString::number(word64());
    case TypeSid:
    case TypeId32:
    case TypeUInt32:
        return prefix + QString::number(d_fix.lo);
    case TypeUInt8:
    case TypeUInt16:
    case TypeInt32:
    case TypeInt64:
        return prefix + toString();
    case TypeDouble:
        return prefix + QString::number(getDouble(), 'g', QLocale::FloatingPointShortest);
    case TypeFloat:
        // The shortest form is that of the widened double: a float set from 0.1 appears as
        // 0.10000000149011612.
        return prefix + QString::number(double(getFloat()), 'g', QLocale::FloatingPointShortest);
    case TypeLatin1:
    case TypeAscii:
    case TypeUrl:
        return prefix + quoted(QString::fromLatin1(d_arr));
    case TypeString:
    case TypeHtml:
    case TypeXml:
        return prefix + quoted(d_str);
    case TypeLob:
        return prefix + bytesPreview(d_arr);
    case TypeBml:
    case TypeImg:
    case TypePic:
        return prefix + QString::number(d_arr.size()) + QLatin1String(" bytes");
    case TypeUuid:
        // A UUID cell of another length shows its raw bytes, where getUuid would just give a null
        // UUID.
        return prefix + (d_arr.size() == 16 ? getUuid().toString(QUuid::WithBraces) : bytesPreview(d_arr));
    case TypeDate:
    case TypeTime:
    case TypeDateTime:
        return prefix + toString();
    case TypeTimeSlot:
        return prefix + QString::number(quint16(d_fix.lo)) + QLatin1Char('/') + QString::number(quint16(d_fix.hi));
    case TypeTag:
        return prefix + QLatin1Char('\'') + getTag().toString() + QLatin1Char('\'');
    case TypeFrameBegin:
        return QStringLiteral("FrameBegin");
    case TypeFrameEnd:
        return QStringLiteral("FrameEnd");
    case TypeFrameAtom:
    case TypeSlotAtom:
        return QLatin1String(d_type == TypeFrameAtom ? "FrameAtom:0x" : "SlotAtom:0x") + QString::number(d_fix.lo, 16);
    case TypeFrameNumber:
    case TypeSlotNumber:
        return QLatin1String(d_type == TypeFrameNumber ? "FrameNumber:" : "SlotNumber:") + QString::number(d_fix.lo);
    case TypeFrameTag:
    case TypeSlotTag:
        return QLatin1String(d_type == TypeFrameTag ? "FrameTag:'" : "SlotTag:'") +
               NameTag::fromRaw(d_fix.lo).toString() + QLatin1Char('\'');
    case TypeFrameText:
    case TypeSlotText:
        return QLatin1String(d_type == TypeFrameText ? "FrameText:" : "SlotText:") + quoted(QString::fromLatin1(d_arr));
    case TypeInvalid:
        return QStringLiteral("Invalid");
    default:
        return QStringLiteral("Type%1").arg(int(d_type));
    }
}

QDebug Stream::operator<<(QDebug dbg, const DataCell& cell)
{
    // Restores the caller's spacing and quoting settings when the function returns.
    QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << "DataCell(" << cell.toPrettyString() << ")";
    return dbg;
}

// ---------------------------------------------------------------------------------------------
// Markup stripper

namespace {

// The named character references of HTML 4.01, names in lower case; "amp", "lt", "gt" and "quot"
// appear twice (from their upper-case spellings), and "apos" and "percnt" are added.
const MarkupEntity s_entities[] = {
    {"nbsp", 0x00a0},    {"iexcl", 0x00a1},    {"cent", 0x00a2},   {"pound", 0x00a3},  {"curren", 0x00a4},
    {"yen", 0x00a5},     {"brvbar", 0x00a6},   {"sect", 0x00a7},   {"uml", 0x00a8},    {"copy", 0x00a9},
    {"ordf", 0x00aa},    {"laquo", 0x00ab},    {"not", 0x00ac},    {"shy", 0x00ad},    {"reg", 0x00ae},
    {"macr", 0x00af},    {"deg", 0x00b0},      {"plusmn", 0x00b1}, {"sup2", 0x00b2},   {"sup3", 0x00b3},
    {"acute", 0x00b4},   {"micro", 0x00b5},    {"para", 0x00b6},   {"middot", 0x00b7}, {"cedil", 0x00b8},
    {"sup1", 0x00b9},    {"ordm", 0x00ba},     {"raquo", 0x00bb},  {"frac14", 0x00bc}, {"frac12", 0x00bd},
    {"frac34", 0x00be},  {"iquest", 0x00bf},   {"agrave", 0x00c0}, {"aacute", 0x00c1}, {"acirc", 0x00c2},
    {"atilde", 0x00c3},  {"auml", 0x00c4},     {"aring", 0x00c5},  {"aelig", 0x00c6},  {"ccedil", 0x00c7},
    {"egrave", 0x00c8},  {"eacute", 0x00c9},   {"ecirc", 0x00ca},  {"euml", 0x00cb},   {"igrave", 0x00cc},
    {"iacute", 0x00cd},  {"icirc", 0x00ce},    {"iuml", 0x00cf},   {"eth", 0x00d0},    {"ntilde", 0x00d1},
    {"ograve", 0x00d2},  {"oacute", 0x00d3},   {"ocirc", 0x00d4},  {"otilde", 0x00d5}, {"ouml", 0x00d6},
    {"times", 0x00d7},   {"oslash", 0x00d8},   {"ugrave", 0x00d9}, {"uacute", 0x00da}, {"ucirc", 0x00db},
    {"uuml", 0x00dc},    {"yacute", 0x00dd},   {"thorn", 0x00de},  {"szlig", 0x00df},  {"agrave", 0x00e0},
    {"aacute", 0x00e1},  {"acirc", 0x00e2},    {"atilde", 0x00e3}, {"auml", 0x00e4},   {"aring", 0x00e5},
    {"aelig", 0x00e6},   {"ccedil", 0x00e7},   {"egrave", 0x00e8}, {"eacute", 0x00e9}, {"ecirc", 0x00ea},
    {"euml", 0x00eb},    {"igrave", 0x00ec},   {"iacute", 0x00ed}, {"icirc", 0x00ee},  {"iuml", 0x00ef},
    {"eth", 0x00f0},     {"ntilde", 0x00f1},   {"ograve", 0x00f2}, {"oacute", 0x00f3}, {"ocirc", 0x00f4},
    {"otilde", 0x00f5},  {"ouml", 0x00f6},     {"divide", 0x00f7}, {"oslash", 0x00f8}, {"ugrave", 0x00f9},
    {"uacute", 0x00fa},  {"ucirc", 0x00fb},    {"uuml", 0x00fc},   {"yacute", 0x00fd}, {"thorn", 0x00fe},
    {"yuml", 0x00ff},    {"fnof", 0x0192},     {"alpha", 0x0391},  {"beta", 0x0392},   {"gamma", 0x0393},
    {"delta", 0x0394},   {"epsilon", 0x0395},  {"zeta", 0x0396},   {"eta", 0x0397},    {"theta", 0x0398},
    {"iota", 0x0399},    {"kappa", 0x039a},    {"lambda", 0x039b}, {"mu", 0x039c},     {"nu", 0x039d},
    {"xi", 0x039e},      {"omicron", 0x039f},  {"pi", 0x03a0},     {"rho", 0x03a1},    {"sigma", 0x03a3},
    {"tau", 0x03a4},     {"upsilon", 0x03a5},  {"phi", 0x03a6},    {"chi", 0x03a7},    {"psi", 0x03a8},
    {"omega", 0x03a9},   {"alpha", 0x03b1},    {"beta", 0x03b2},   {"gamma", 0x03b3},  {"delta", 0x03b4},
    {"epsilon", 0x03b5}, {"zeta", 0x03b6},     {"eta", 0x03b7},    {"theta", 0x03b8},  {"iota", 0x03b9},
    {"kappa", 0x03ba},   {"lambda", 0x03bb},   {"mu", 0x03bc},     {"nu", 0x03bd},     {"xi", 0x03be},
    {"omicron", 0x03bf}, {"pi", 0x03c0},       {"rho", 0x03c1},    {"sigmaf", 0x03c2}, {"sigma", 0x03c3},
    {"tau", 0x03c4},     {"upsilon", 0x03c5},  {"phi", 0x03c6},    {"chi", 0x03c7},    {"psi", 0x03c8},
    {"omega", 0x03c9},   {"thetasym", 0x03d1}, {"upsih", 0x03d2},  {"piv", 0x03d6},    {"bull", 0x2022},
    {"hellip", 0x2026},  {"prime", 0x2032},    {"prime", 0x2033},  {"oline", 0x203e},  {"frasl", 0x2044},
    {"weierp", 0x2118},  {"image", 0x2111},    {"real", 0x211c},   {"trade", 0x2122},  {"alefsym", 0x2135},
    {"larr", 0x2190},    {"uarr", 0x2191},     {"rarr", 0x2192},   {"darr", 0x2193},   {"harr", 0x2194},
    {"crarr", 0x21b5},   {"larr", 0x21d0},     {"uarr", 0x21d1},   {"rarr", 0x21d2},   {"darr", 0x21d3},
    {"harr", 0x21d4},    {"forall", 0x2200},   {"part", 0x2202},   {"exist", 0x2203},  {"empty", 0x2205},
    {"nabla", 0x2207},   {"isin", 0x2208},     {"notin", 0x2209},  {"ni", 0x220b},     {"prod", 0x220f},
    {"sum", 0x2211},     {"minus", 0x2212},    {"lowast", 0x2217}, {"radic", 0x221a},  {"prop", 0x221d},
    {"infin", 0x221e},   {"ang", 0x2220},      {"and", 0x22a5},    {"or", 0x22a6},     {"cap", 0x2229},
    {"cup", 0x222a},     {"int", 0x222b},      {"there4", 0x2234}, {"sim", 0x223c},    {"cong", 0x2245},
    {"asymp", 0x2248},   {"ne", 0x2260},       {"equiv", 0x2261},  {"le", 0x2264},     {"ge", 0x2265},
    {"sub", 0x2282},     {"sup", 0x2283},      {"nsub", 0x2284},   {"sube", 0x2286},   {"supe", 0x2287},
    {"oplus", 0x2295},   {"otimes", 0x2297},   {"perp", 0x22a5},   {"sdot", 0x22c5},   {"lceil", 0x2308},
    {"rceil", 0x2309},   {"lfloor", 0x230a},   {"rfloor", 0x230b}, {"lang", 0x2329},   {"rang", 0x232a},
    {"loz", 0x25ca},     {"spades", 0x2660},   {"clubs", 0x2663},  {"hearts", 0x2665}, {"diams", 0x2666},
    {"quot", 0x0022},    {"amp", 0x0026},      {"lt", 0x003c},     {"gt", 0x003e},     {"oelig", 0x0152},
    {"oelig", 0x0153},   {"scaron", 0x0160},   {"scaron", 0x0161}, {"yuml", 0x0178},   {"circ", 0x02c6},
    {"tilde", 0x02dc},   {"ensp", 0x2002},     {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200c},
    {"zwj", 0x200d},     {"lrm", 0x200e},      {"rlm", 0x200f},    {"ndash", 0x2013},  {"mdash", 0x2014},
    {"lsquo", 0x2018},   {"rsquo", 0x2019},    {"sbquo", 0x201a},  {"ldquo", 0x201c},  {"rdquo", 0x201d},
    {"bdquo", 0x201e},   {"dagger", 0x2020},   {"dagger", 0x2021}, {"permil", 0x2030}, {"lsaquo", 0x2039},
    {"rsaquo", 0x203a},  {"euro", 0x20ac},     {"amp", 0x0026},    {"lt", 0x003c},     {"gt", 0x003e},
    {"quot", 0x0022},    {"apos", 0x0027},     {"percnt", 0x0025}};

const int s_entityCount = int(sizeof(s_entities) / sizeof(s_entities[0]));

// Turns the table into a lookup by lower-case name. Built once, on the first translated token.
struct EntityMap
{
    QHash<QString, QChar> map;
    EntityMap()
    {
        map.reserve(s_entityCount);
        for (int i = 0; i < s_entityCount; i++) {
            // A name shared by two characters yields the higher code point: the small letter
            // of the accented Latin and the Greek pairs.
            const QString name = QString::fromLatin1(s_entities[i].name);
            // For "agrave", 0x00c0 is inserted first and later replaced by 0x00e0. A name repeated
            // with the same code, such as "amp", changes nothing. The result does not depend on
            // the order of the table.
            auto it = map.find(name);
            if (it == map.end())
                map.insert(name, QChar(s_entities[i].code));
            else if (it.value().unicode() < s_entities[i].code)
                it.value() = QChar(s_entities[i].code);
        }
    }
};

void appendCode(QString& out, uint code)
{
    // Values beyond the Unicode range become U+FFFD, because no surrogate pair can express them.
    if (code > 0x10FFFF) code = QChar::ReplacementCharacter;
    // Characters beyond 16 bits need two QChars: 0x1F600 is appended as D83D DE00.
    if (QChar::requiresSurrogates(code)) {
        out += QChar(QChar::highSurrogate(code));
        out += QChar(QChar::lowSurrogate(code));
    } else {
        out += QChar(char16_t(code));
    }
}

// Takes a whole token with its delimiters, such as "<br>" or "&lt;", and appends what it stands
// for.
void translateToken(QString& out, const QString& token)
{
    static const EntityMap s_map;
    // Lower-casing makes tags and the "x" of hexadecimal references independent of case. It also
    // merges names that differ in case alone, which is why the table needs a rule for duplicates.
    const QString t = token.toLower();
    // Just these exact forms give a line break; other tags match no branch and add nothing.
    if (t == QLatin1String("<br>") || t == QLatin1String("</p>") || t == QLatin1String("</tr>")) {
        out += QLatin1Char('\n');
    } else if (t.startsWith(QLatin1String("&#"))) {
        // What remains is the number: "&#x41;" is reduced to "x41" and read in base 16, "&#65;" to
        // "65" in base 10; both give "A".
        QStringView num = QStringView(t).mid(2);
        if (num.endsWith(QLatin1Char(';'))) num.chop(1);
        bool ok = false;
        uint code;
        if (num.startsWith(QLatin1Char('x')))
            code = num.mid(1).toUInt(&ok, 16);
        else
            code = num.toUInt(&ok, 10);
        if (!ok) code = 0;
        appendCode(out, code);
    } else if (t.startsWith(QLatin1Char('&'))) {
        QString name = t.mid(1);
        if (name.endsWith(QLatin1Char(';'))) name.chop(1);
        const auto it = s_map.map.constFind(name);
        // An unknown name adds nothing, so the reference disappears from the text.
        if (it != s_map.map.constEnd()) out += it.value();
    }
}

} // namespace

// Hands out the static table itself, so the caller must not free it. It still contains the
// duplicate names that EntityMap resolves.
const MarkupEntity* Stream::markupEntities(int& count)
{
    count = s_entityCount;
    return s_entities;
}

QString Stream::stripMarkup(const QString& html, bool translate)
{
    // Characters outside tokens are copied, tokens are collected until their closing character.
    // "a<br>b&lt;c" gives "abc" without translation, and with it "a", a line break and "b<c".
    enum State { Text, Tag, Entity };
    QString out;
    out.reserve(html.size() / 2);
    QString token;
    State state = Text;
    for (const QChar ch : html) {
        switch (state) {
        case Text:
            if (ch == QLatin1Char('<') || ch == QLatin1Char('&')) {
                // The opening character is kept in the token, because translateToken tells tags
                // from references by it.
                token.clear();
                token += ch;
                state = ch == QLatin1Char('<') ? Tag : Entity;
            } else {
                out += ch;
            }
            break;
        case Tag:
        case Entity:
            token += ch;
            // Each kind of token ends at its own character, so a semicolon within a tag does not
            // close it. A token still open at the end of the text is dropped.
            if ((state == Tag && ch == QLatin1Char('>')) || (state == Entity && ch == QLatin1Char(';'))) {
                state = Text;
                if (translate) translateToken(out, token);
            }
            break;
        }
    }
    return out;
}
