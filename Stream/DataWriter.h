#ifndef STREAM_DATAWRITER_H
#define STREAM_DATAWRITER_H

// DataWriter produces a framed data stream: a sequence of encoded cells in which
// begin-frame and end-frame markers nest and slot names (tags, atoms or text
// names) give the next value its name. Text slot names are written in full on
// first use and as their number afterwards.
//
// The writer writes either into its own memory buffer (see getStream()) or onto
// a device that it owns or not. Not thread-safe; not copyable.

#include <QByteArray>
#include <QHash>
#include <Stream/DataCell.h>
#include <Stream/NameTag.h>

class QIODevice;

namespace Stream {

class DataWriter
{
public:
    // Writes into its own memory buffer.
    DataWriter();
    // Writes onto `device` (opened write-only when not open); with `owns` the writer deletes it.
    // A null device means the writer's own memory buffer.
    explicit DataWriter(QIODevice* device, bool owns = false);
    ~DataWriter();

    DataWriter(const DataWriter&) = delete;
    DataWriter& operator=(const DataWriter&) = delete;

    // Deletes an owned device and takes `device` (null: a new own memory buffer). The level goes
    // back to 0; the table of text names stays.
    void setDevice(QIODevice* device = nullptr, bool owns = false);
    // The device written to; null while writing into the own memory buffer.
    QIODevice* getDevice() const { return d_device; }

    // Opens a frame, named by `name` unless the tag is empty.
    void startFrame(const NameTag& name = NameTag());
    // Closes the innermost frame; at level 0 nothing is written.
    void endFrame();
    // Writes one slot: the optional name, then the cell (compress: payloads of 128 bytes or more may
    // be compressed). An Invalid cell writes nothing, not even the name.
    void writeSlot(const DataCell& cell, const NameTag& name = NameTag(), bool compress = false);
    // As above, named by an atom unless it is 0.
    void writeSlot(const DataCell& cell, quint32 atom, bool compress = false);
    // As above, named by a text name unless it is null; the first use of a name writes it in full,
    // later uses write its number.
    void writeSlot(const DataCell& cell, const char* textName, bool compress = false);

    // The bytes written when the device is a memory buffer (own buffer or a QBuffer), which is
    // closed; otherwise the empty array. Writing after this starts a new stream in the buffer.
    QByteArray getStream();

    quint16 getLevel() const { return d_level; }

private:
    QByteArray& begin();
    void commit();
    void writeCell(QByteArray& out, const DataCell& cell, bool compress);

    QIODevice* d_device; // owned when d_owns; null means d_buffer
    bool d_owns;
    bool d_bufferClosed;
    quint16 d_level;
    QByteArray d_buffer;  // own memory buffer
    QByteArray d_scratch; // one element before it goes to d_device
    QHash<QByteArray, quint32> d_names;
};

} // namespace Stream

#endif // STREAM_DATAWRITER_H
