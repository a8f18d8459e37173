// Fuzz harness: one data cell. The input is read as a cell from memory and from a device, and its
// header is peeked. Properties:
// - both readers agree (same bytes taken, same cell, or both refuse);
// - peekCell() gives the header of what readCell() took, and every strict prefix of a whole cell
//   reads as incomplete;
// - a cell that reads writes back (plain and compressed) and reads again as the same cell;
// - the header-less key form is the same through the byte-array and the device writer.
// The text accessors and getters run on every cell that reads.
#include "FuzzSupport.h"
#include <QBuffer>
#include <Stream/DataCell.h>
#include <Stream/StreamException.h>

using Stream::DataCell;
using Stream::StreamException;

namespace {

const char* const s_name = "cell";

struct ReadResult
{
    int taken = -1; // bytes taken, -1 when incomplete
    int error = -1; // StreamException code, -1 when none
    DataCell cell;
};

ReadResult readFromMemory(const char* data, qint64 len)
{
    ReadResult r;
    try {
        r.taken = r.cell.readCell(data, len);
    } catch (const StreamException& e) {
        r.error = e.getCode();
    }
    return r;
}

ReadResult readFromDevice(const QByteArray& bytes)
{
    ReadResult r;
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    try {
        r.taken = r.cell.readCell(buf);
        if (r.taken > 0) Fuzz::check(buf.pos() == r.taken, s_name, "device reader consumed what it reports");
    } catch (const StreamException& e) {
        r.error = e.getCode();
    }
    return r;
}

// Writes the cell (compressed or not), reads it back and checks it is the same cell.
void checkWriteBack(const DataCell& cell, bool compress)
{
    QByteArray bytes;
    try {
        cell.appendCell(bytes, false, compress);
    } catch (const StreamException&) {
        return; // a type without a wire form (none reads from a cell)
    }
    DataCell again;
    int n = -1;
    try {
        n = again.readCell(bytes.constData(), bytes.size());
    } catch (const StreamException& e) {
        Fuzz::fail(s_name, QStringLiteral("written cell %1 does not read back: exception %2 (compress %3)")
                               .arg(cell.getTypeName(cell.getType()))
                               .arg(e.getCode())
                               .arg(compress));
    }
    if (n != bytes.size())
        Fuzz::fail(s_name, QStringLiteral("written cell of type %1 reads back %2 of %3 bytes (compress %4)")
                               .arg(cell.getType())
                               .arg(n)
                               .arg(bytes.size())
                               .arg(compress));
    if (again != cell)
        Fuzz::fail(s_name, QStringLiteral("cell of type %1 reads back as a different cell of type %2 (compress %3)")
                               .arg(cell.getType())
                               .arg(again.getType())
                               .arg(compress));
}

void exerciseAccessors(const DataCell& cell)
{
    // Every getter answers for every type; none may fault.
    (void)cell.getBool();
    (void)cell.getOid();
    (void)cell.getDouble();
    (void)cell.getFloat();
    (void)cell.getArr();
    (void)cell.getStr();
    (void)cell.getDate();
    (void)cell.getTime();
    (void)cell.getDateTime();
    (void)cell.getTimeSlot();
    (void)cell.getTag();
    (void)cell.getUuid();
    try {
        (void)cell.toString(false);
        (void)cell.toString(true);
        (void)cell.toPrettyString();
    } catch (const StreamException&) {
        // The text of a damaged BML value may be refused with the stream error.
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* p = reinterpret_cast<const char*>(data);
    const QByteArray bytes = Fuzz::bytesOf(data, size);

    DataCell::PeekResult peek;
    int peekError = -1;
    try {
        peek = DataCell::peekCell(p, qint64(size));
    } catch (const StreamException& e) {
        peekError = e.getCode();
    }

    const ReadResult mem = readFromMemory(p, qint64(size));
    const ReadResult dev = readFromDevice(bytes);
    Fuzz::check((mem.error >= 0) == (dev.error >= 0), s_name, "memory and device readers agree on refusing");
    if (mem.error >= 0) return 0;
    Fuzz::check(peekError < 0, s_name, "a cell that reads has a header that peeks");
    Fuzz::check(mem.taken == dev.taken, s_name, "memory and device readers take the same bytes");
    if (mem.taken < 0) {
        Fuzz::check(!peek.isValid() || peek.totalLength() > qint64(size), s_name,
                    "an incomplete cell has no complete header");
        return 0;
    }
    Fuzz::check(mem.cell == dev.cell, s_name, "memory and device readers give the same cell");
    Fuzz::check(peek.isValid() && peek.totalLength() == mem.taken, s_name, "peekCell gives the length readCell took");
    Fuzz::check(mem.cell.isValid(), s_name, "a cell that reads is valid");

    // A reader fed piece by piece: every strict prefix of the cell is incomplete.
    const int n = mem.taken;
    for (int k : {0, 1, n / 2, n - 1}) {
        if (k < 0 || k >= n) continue;
        const ReadResult part = readFromMemory(p, k);
        Fuzz::check(part.error < 0 && part.taken == -1, s_name, "a strict prefix of a cell reads as incomplete");
    }

    const DataCell& cell = mem.cell;
    // Frame and slot names decode to ordinary cells; everything else must write back.
    if (cell.getType() < DataCell::TypeFrameBegin) {
        checkWriteBack(cell, false);
        checkWriteBack(cell, true);
        QByteArray key;
        bool keyOk = true;
        try {
            cell.appendCell(key, true, false);
        } catch (const StreamException&) {
            keyOk = false;
        }
        if (keyOk) {
            QBuffer buf;
            buf.open(QIODevice::WriteOnly);
            cell.writeCell(buf, true, false);
            Fuzz::check(buf.data() == key, s_name, "both writers give the same header-less form");
            Fuzz::check(cell.writeCell(true, false) == key, s_name, "writeCell gives the appended header-less form");
        }
    }
    exerciseAccessors(cell);
    return 0;
}
