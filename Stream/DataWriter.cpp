/*
 * Encodes frames and named cells into a byte stream. Each element is appended to the array that
 * begin() returns and finished by commit(): for the own memory buffer that array is d_buffer
 * itself and commit() has nothing to do, for a device it is d_scratch, which commit() passes on in
 * a single write. A cell that fails to encode throws before commit(), after its slot has been cut
 * away again. d_names numbers the text names as they first appear, and d_level counts the open
 * frames.
 */
#include "DataWriter.h"
#include "StreamException.h"
#include <QBuffer>
#include <QtEndian>

using namespace Stream;

namespace {
const char SymFrameBegin = char(110);
const char SymFrameTag = char(116);
const char SymFrameEnd = char(112);
const char SymSlotAtom = char(113);
const char SymSlotText = char(115);
const char SymSlotNumber = char(119);
const char SymSlotTag = char(117);
} // namespace

DataWriter::DataWriter() : d_device(nullptr), d_owns(false), d_bufferClosed(false), d_level(0) {}

DataWriter::DataWriter(QIODevice* device, bool owns)
    : d_device(device), d_owns(device != nullptr && owns), d_bufferClosed(false), d_level(0)
{
}

DataWriter::~DataWriter()
{
    if (d_owns) delete d_device;
}

void DataWriter::setDevice(QIODevice* device, bool owns)
{
    // Passing the current device again must not delete it, or d_device would point to a dead
    // object.
    if (d_owns && d_device != device) delete d_device;
    d_device = device;
    d_owns = device != nullptr && owns;
    d_buffer.clear();
    d_bufferClosed = false;
    d_level = 0;
}

// Makes sure the target is open for writing and returns the array that takes the next element.
QByteArray& DataWriter::begin()
{
    if (d_device == nullptr) {
        if (d_bufferClosed) {
            // getStream() has handed out the earlier bytes, so this element starts the buffer
            // afresh.
            d_buffer.clear();
            d_bufferClosed = false;
        }
        return d_buffer;
    }
    if (!d_device->isOpen() && !d_device->open(QIODevice::WriteOnly))
        throw StreamException(StreamException::DeviceAccess, QStringLiteral("cannot open device for writing"));
    d_scratch.clear();
    return d_scratch;
}

void DataWriter::commit()
{
    if (d_device != nullptr && !d_scratch.isEmpty()) {
        d_device->write(d_scratch);
        d_scratch.clear();
    }
}

// A frame tagged "par" becomes 110, 116, 'p', 'a', 'r', 0; without a tag it is the single byte
// 110.
void DataWriter::startFrame(const NameTag& name)
{
    QByteArray& out = begin();
    out.append(SymFrameBegin);
    d_level++;
    if (!name.isNull()) {
        out.append(SymFrameTag);
        out.append(name.data(), 4);
    }
    commit();
}

void DataWriter::endFrame()
{
    QByteArray& out = begin();
    if (d_level > 0) {
        d_level--;
        out.append(SymFrameEnd);
    }
    commit();
}

void DataWriter::writeCell(QByteArray& out, const DataCell& cell, bool compress)
{
    cell.appendCell(out, false, compress); // leaves `out` unchanged when it throws
}

void DataWriter::writeSlot(const DataCell& cell, const NameTag& name, bool compress)
{
    // Checked before begin(), so an Invalid cell neither opens the device nor clears a buffer
    // already handed out.
    if (!cell.isValid()) return;
    QByteArray& out = begin();
    // The own buffer may hold earlier elements, so a rollback cuts back to this mark; in d_scratch
    // the mark is 0.
    const qsizetype mark = out.size();
    if (!name.isNull()) {
        out.append(SymSlotTag);
        out.append(name.data(), 4);
    }
    try {
        writeCell(out, cell, compress);
    } catch (...) {
        out.truncate(mark); // the slot name must not stay behind without its value
        throw;
    }
    commit();
}

void DataWriter::writeSlot(const DataCell& cell, quint32 atom, bool compress)
{
    if (!cell.isValid()) return;
    QByteArray& out = begin();
    const qsizetype mark = out.size();
    if (atom != 0) {
        char b[4];
        // High byte first on every platform: atom 258 is stored as 0, 0, 1, 2.
        qToBigEndian(atom, b);
        out.append(SymSlotAtom);
        out.append(b, 4);
    }
    try {
        writeCell(out, cell, compress);
    } catch (...) {
        out.truncate(mark);
        throw;
    }
    commit();
}

void DataWriter::writeSlot(const DataCell& cell, const char* textName, bool compress)
{
    if (!cell.isValid()) return;
    QByteArray& out = begin();
    const qsizetype mark = out.size();
    bool entered = false;
    QByteArray name;
    if (textName != nullptr) {
        name = QByteArray(textName);
        const auto it = d_names.constFind(name);
        if (it != d_names.constEnd()) {
            out.append(SymSlotNumber);
            appendVarUInt32(out, it.value());
        } else {
            // The size before the insert is the number: 0 for the first name, 1 for the second,
            // matching the order in which DataReader lists them.
            d_names.insert(name, quint32(d_names.size()));
            entered = true;
            out.append(SymSlotText);
            // The length counts the closing zero: "ab" is written as length 3, then 'a', 'b', 0.
            appendVarUInt32(out, quint32(name.size() + 1));
            out.append(name.constData(), name.size());
            out.append('\0');
        }
    }
    try {
        writeCell(out, cell, compress);
    } catch (...) {
        out.truncate(mark);
        // The full name was cut away with its slot, so a kept entry would make the next use write
        // a number the stream never defined. A name entered by an earlier call stays.
        if (entered) d_names.remove(name);
        throw;
    }
    commit();
}

QByteArray DataWriter::getStream()
{
    if (d_device == nullptr) {
        d_bufferClosed = true;
        return d_buffer;
    }
    if (QBuffer* buf = qobject_cast<QBuffer*>(d_device)) {
        buf->close();
        return buf->data();
    }
    return QByteArray();
}
