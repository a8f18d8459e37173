#ifndef STREAM_DATAREADER_H
#define STREAM_DATAREADER_H

// DataReader reads a framed data stream token by token: begin frame (with its
// optional name), end frame, and slots (an optional name and one value cell).
// Name numbers are resolved against the text names met earlier in the stream.
//
// A token whose bytes have not all arrived yields None and is resumed by a later
// nextToken() once more data is on the device, so a reader can follow a device
// that receives its data piece by piece. The reader reads its own copy of a byte
// array, or a device that it owns or not. Not thread-safe; not copyable.

#include <QByteArray>
#include <QList>
#include <Stream/DataCell.h>

class QIODevice;

namespace Stream {

class DataReader
{
public:
    enum Token {
        None = 0,       // no token: end of data, or not enough data yet
        BeginFrame = 1, // getName(): the frame's name, or Null
        EndFrame = 2,
        Slot = 3 // getName(): the slot's name, or Null; getValue(): the value
    };

    // Reads `device` (opened read-only when not open); with `owns` the reader deletes it.
    explicit DataReader(QIODevice* device, bool owns = false);
    // Reads a copy of `bytes`.
    explicit DataReader(const QByteArray& bytes);
    // Reads the bytes of a BML cell; any other cell gives an empty stream.
    explicit DataReader(const DataCell& bml);
    ~DataReader();

    DataReader(const DataReader&) = delete;
    DataReader& operator=(const DataReader&) = delete;

    // The next token. With `peek` the token is not consumed: the next call returns it again.
    // Throws StreamException 3 without device, 4 when the device cannot be opened or read, and
    // the errors of DataCell::readCell (2 for an unknown symbol).
    Token nextToken(bool peek = false);

    // The name of the current frame or slot: a Tag, Atom, Ascii or Latin1 cell, an ID32 cell
    // for an unresolved name number, or Null.
    const DataCell& getName() const { return d_name; }
    const DataCell& getValue() const { return d_value; }
    void readValue(DataCell& cell) const { cell = d_value; }
    // The frame nesting level after the current token.
    quint16 getLevel() const { return d_level; }
    // True when all data has been read and no token is half read. A None token with atEnd()
    // false means the data ends inside a token (or more is still to arrive on the device).
    bool atEnd() const;

    // Reads all remaining tokens and joins the texts of the Utf8 slots (and, unless utf8Only,
    // of the Latin1 and Ascii slots); with `separate`, pieces are divided by one blank.
    QString extractString(bool utf8Only = false, bool separate = false);

private:
    enum Pending { NoPending, PendingFrameName, PendingValueHeader, PendingValue };

    Token readNext();
    Token readFrameName();
    Token readSlotValue();
    void resolveName(DataCell& name);
    void ensureOpen();
    qint64 peekBytes(char* buf, qint64 max);
    void skip(qint64 n);
    int readCellInto(DataCell& cell);

    QIODevice* d_device; // owned when d_owns
    bool d_owns;
    bool d_inMemory;   // reads d_data instead of a device
    QByteArray d_data; // own memory buffer, read from d_pos
    qint64 d_pos;
    DataCell d_name;
    DataCell d_value;
    quint16 d_level;
    Token d_token;
    bool d_peeked;
    Pending d_pending;
    DataCell::PeekResult d_header;
    QList<QByteArray> d_names;
};

} // namespace Stream

#endif // STREAM_DATAREADER_H
