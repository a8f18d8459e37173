/*
 * Turns framed bytes from memory or a QIODevice into tokens. nextToken() hands out the token kept
 * by a peek, or has readNext() choose by the next symbol between readFrameName() and
 * readSlotValue(), which leave their results in d_name, d_value and d_level. When the bytes run
 * short after part of a token is consumed, d_pending records where to resume, and a later call
 * goes back there. Text names collect in d_names in reading order, so name numbers resolve only if
 * the stream is read from its start.
 */
#include "DataReader.h"
#include "StreamException.h"
#include <QIODevice>
#include <cstring>

using namespace Stream;

namespace {
enum Symbol : quint8 {
    SymFrameBegin = 110,
    SymFrameAtom = 111,
    SymFrameEnd = 112,
    SymSlotAtom = 113,
    SymFrameText = 114,
    SymSlotText = 115,
    SymFrameTag = 116,
    SymSlotTag = 117,
    SymFrameNumber = 118,
    SymSlotNumber = 119
};
} // namespace

DataReader::DataReader(QIODevice* device, bool owns)
    : d_device(device)
    , d_owns(device != nullptr && owns)
    , d_inMemory(false)
    , d_pos(0)
    , d_level(0)
    , d_token(None)
    , d_peeked(false)
    , d_pending(NoPending)
{
}

// d_inMemory, not a null d_device, selects the memory path, so ensureOpen() raises no NoDevice
// error here.
DataReader::DataReader(const QByteArray& bytes)
    : d_device(nullptr)
    , d_owns(false)
    , d_inMemory(true)
    , d_data(bytes)
    , d_pos(0)
    , d_level(0)
    , d_token(None)
    , d_peeked(false)
    , d_pending(NoPending)
{
}

DataReader::DataReader(const DataCell& bml)
    : d_device(nullptr)
    , d_owns(false)
    , d_inMemory(true)
    , d_data(bml.getBml())
    , d_pos(0)
    , d_level(0)
    , d_token(None)
    , d_peeked(false)
    , d_pending(NoPending)
{
}

DataReader::~DataReader()
{
    if (d_owns) delete d_device;
}

void DataReader::ensureOpen()
{
    if (d_inMemory) return;
    if (d_device == nullptr) throw StreamException(StreamException::NoDevice);
    if (!d_device->isOpen() && !d_device->open(QIODevice::ReadOnly))
        throw StreamException(StreamException::DeviceAccess, QStringLiteral("cannot open device for reading"));
}

qint64 DataReader::peekBytes(char* buf, qint64 max)
{
    if (d_inMemory) {
        // Clips to what is left: with 12 bytes of data and position 10, a request for 5 copies 2.
        // At the end the count is 0, which callers take as no data yet.
        const qint64 n = qMin(max, qint64(d_data.size()) - d_pos);
        if (n > 0) std::memcpy(buf, d_data.constData() + d_pos, size_t(n));
        return qMax<qint64>(n, 0);
    }
    const qint64 n = d_device->peek(buf, max);
    if (n < 0) throw StreamException(StreamException::DeviceAccess);
    return n;
}

// Callers skip only bytes they have just peeked, which keeps d_pos within d_data.
void DataReader::skip(qint64 n)
{
    if (d_inMemory) {
        d_pos += n;
    } else {
        d_device->skip(n);
    }
}

int DataReader::readCellInto(DataCell& cell)
{
    if (d_inMemory) {
        const int n = cell.readCell(d_data.constData() + d_pos, qint64(d_data.size()) - d_pos);
        if (n > 0) d_pos += n;
        return n;
    }
    return cell.readCell(*d_device);
}

bool DataReader::atEnd() const
{
    // A peeked token is still to be delivered, and a pending one may already have consumed its
    // marker or name, so neither counts as the end even with no bytes left.
    if (d_pending != NoPending || d_peeked) return false;
    if (d_inMemory) return d_pos >= qint64(d_data.size());
    return d_device == nullptr || !d_device->isOpen() || d_device->atEnd();
}

DataReader::Token DataReader::nextToken(bool peek)
{
    if (d_peeked) {
        // d_name, d_value and d_level already belong to the peeked token, so consuming it only
        // clears the flag.
        if (!peek) d_peeked = false;
        return d_token;
    }
    d_token = readNext();
    // A None token is never kept as peeked: the data it waited for may arrive before the next call.
    d_peeked = peek && d_token != None;
    return d_token;
}

DataReader::Token DataReader::readNext()
{
    ensureOpen();
    char first;
    // With no byte at hand d_pending stays as it is, so a half-read token survives repeated calls.
    if (peekBytes(&first, 1) == 0) return None;
    switch (d_pending) {
    case PendingFrameName:
        return readFrameName();
    case PendingValueHeader:
    case PendingValue:
        return readSlotValue();
    case NoPending:
        break;
    }
    // The top bit is masked off, so 110 and 238 both begin a frame.
    switch (quint8(first) & 0x7F) {
    case SymFrameBegin:
        skip(1);
        return readFrameName();
    case SymFrameEnd:
        skip(1);
        // A surplus end marker is still reported as EndFrame but cannot wrap the unsigned level
        // below 0.
        if (d_level > 0) d_level--;
        d_name.setNull();
        return EndFrame;
    case SymSlotTag:
        if (!d_inMemory) {
            // The common name of a device's stream: the marker and four tag bytes, taken in one step.
            char tag[5];
            // With fewer than five bytes nothing is skipped, and the general path below tries the
            // same name as a cell.
            if (d_device->peek(tag, 5) == 5) {
                skip(5);
                d_name.setTag(NameTag::fromBytes(tag + 1, 4));
                return readSlotValue();
            }
        }
        Q_FALLTHROUGH();
    case SymSlotAtom:
    case SymSlotText:
    case SymSlotNumber: {
        DataCell name;
        if (readCellInto(name) < 0) return None; // nothing consumed; read again once the name is complete
        resolveName(name);
        // The name's bytes are consumed by now, so d_name alone holds it while the value is
        // awaited.
        d_name = name;
        return readSlotValue();
    }
    default:
        d_name.setNull();
        return readSlotValue();
    }
}

// Reads the optional name after a consumed begin-frame marker.
DataReader::Token DataReader::readFrameName()
{
    char next;
    if (peekBytes(&next, 1) == 0) {
        // The marker is consumed: remember it, or the frame would be lost when more data arrives.
        d_pending = PendingFrameName;
        return None;
    }
    switch (quint8(next) & 0x7F) {
    case SymFrameAtom:
    case SymFrameText:
    case SymFrameNumber:
    case SymFrameTag: {
        DataCell name;
        if (readCellInto(name) < 0) {
            d_pending = PendingFrameName;
            return None;
        }
        resolveName(name);
        d_name = name;
        break;
    }
    default:
        // Any other symbol belongs to the next token, so it stays unread and the frame has no
        // name.
        d_name.setNull();
        break;
    }
    d_pending = NoPending;
    // Counted only once the name is settled, so a frame resumed after None counts once. The cap
    // keeps the 16-bit level from wrapping to 0.
    if (d_level < 0xFFFF) d_level++;
    return BeginFrame;
}

// Reads the value of a slot whose name (if any) is already in d_name.
DataReader::Token DataReader::readSlotValue()
{
    // A device is peeked once for a value that fits this buffer; memory needs only the header.
    char buf[128];
    const qint64 n = peekBytes(buf, d_inMemory ? 10 : qint64(sizeof(buf)));
    d_header = DataCell::peekCell(buf, n);
    if (!d_header.isValid()) {
        // The next call must come back here: the symbol switch in readNext() would take the value
        // for an unnamed slot and clear d_name.
        d_pending = PendingValueHeader;
        return None;
    }
    const qint64 total = d_header.totalLength();
    // With 50 bytes peeked, a 20-byte cell is decoded from buf, while a 300-byte cell goes to
    // readCellInto().
    if (!d_inMemory && total <= n && d_header.type != DataCell::TypeFrameBegin &&
        d_header.type != DataCell::TypeFrameEnd) {
        // Consumed before it is decoded, as a cell read from the device is.
        skip(total);
        d_value.readCell(buf, total);
        d_pending = NoPending;
        return Slot;
    }
    if (readCellInto(d_value) < 0) {
        d_pending = PendingValue;
        return None;
    }
    d_pending = NoPending;
    return Slot;
}

// Text names get the numbers 0, 1, 2 in order of arrival, in one list for frames and slots: after
// "a" and "b", number 1 becomes "b". A number beyond the list leaves the cell an ID32. Call it
// once for each completely read name, as a second call would add a duplicate and shift all later
// numbers.
void DataReader::resolveName(DataCell& name)
{
    if (name.getType() == DataCell::TypeAscii) {
        d_names.append(name.getArr());
    } else if (name.getType() == DataCell::TypeId32) {
        const quint32 nr = name.getId32();
        if (nr < quint32(d_names.size())) name.setLatin1(d_names.at(int(nr)), true);
    }
}

QString DataReader::extractString(bool utf8Only, bool separate)
{
    QString res;
    Token t;
    // A token kept by an earlier peek comes first. The loop also ends when a device is merely
    // waiting for more data.
    while ((t = nextToken()) != None) {
        if (t != Slot) continue;
        QString text;
        switch (d_value.getType()) {
        case DataCell::TypeString:
            text = d_value.getStr();
            break;
        case DataCell::TypeLatin1:
        case DataCell::TypeAscii:
            if (utf8Only) continue;
            text = QString::fromLatin1(d_value.getArr());
            break;
        default:
            continue;
        }
        // No blank follows existing white space: "a" and "b" give "a b", and so do "a " and "b".
        if (separate && !res.isEmpty() && !res.back().isSpace()) res += QLatin1Char(' ');
        res += text;
    }
    return res;
}
