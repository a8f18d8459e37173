#ifndef OLN_OUTLINEUDBSTREAM_H
#define OLN_OUTLINEUDBSTREAM_H

// OutlineUdbStream writes and reads outlines and groups of items as framed data streams: the
// outline stream file (".kwdx": a header of nine slots, then one frame per top-level item) and the
// items payload of the clipboard (item frames only). An item frame "oln" holds the item's OID, its
// flags, identifiers, alias target and text, then one nested frame per sub-item; the first frame
// of a stream carries the writing repository's UUID.
//
// Reading creates new objects with new OIDs under a given parent, remembers which old OID became
// which new object, and afterwards points aliases and links that named objects inside the stream
// at the copies. Links and aliases to objects outside the stream keep their targets when the
// stream comes from the same repository; in another repository such aliases are dropped and such
// links stay unresolved. Back-reference counts follow every text and alias the reader stores.
//
// Reading reports failures as the returned error text (empty on success) and never throws: the
// errors of the stream and of the database are caught and returned as well. Objects made before a
// failure remain in the transaction; the caller rolls it back on a non-empty result, and commits
// otherwise. Frames nest at most MaxDepth deep. Writing and reading keep their own stacks, so deep
// outlines never recurse deeply.
//
// Statics only; single-threaded (GUI thread: texts are read through the rich-text layer).

#include <QString>
#include <Udb/Obj.h>
#include <exception>
#include <functional>

namespace Stream {
class DataCell;
class DataReader;
class DataWriter;
} // namespace Stream

namespace Oln {

class OutlineUdbStream
{
public:
    // The header's magic number and format version.
    static constexpr quint32 Magic = 1489782925; // 0x58CC488D
    static constexpr quint16 Version = 2;
    // The deepest nesting of item frames a reader accepts (the top-level frame is level 1).
    static constexpr int MaxDepth = 1000;

    // A failure while reading one item; its message becomes the result of readItems().
    class Exception : public std::exception
    {
    public:
        explicit Exception(const QString& msg) : d_msg(msg), d_utf8(msg.toUtf8()) {}
        QString getMsg() const { return d_msg; }
        const char* what() const noexcept override { return d_utf8.constData(); }

    private:
        QString d_msg;
        QByteArray d_utf8;
    };

    // One item frame; with recursive, followed inside it by the frames of its sub-items (objects of
    // other types are skipped). withDbId writes the repository's UUID into this frame only. A null
    // item writes nothing.
    static void writeItem(Stream::DataWriter& out, const Udb::Obj& item, bool withDbId, bool recursive = true);
    // With withHeader the nine header slots, then the frames of the outline's top-level items,
    // each with its sub-items; only the first carries the repository's UUID.
    static void writeOutline(Stream::DataWriter& out, const Udb::Obj& outline, bool withHeader = true);

    // Reads the header (when asked) into `outline`, a new outline object: its name, identifiers and
    // modification time; then readItems() with the outline as parent. Returns the error text.
    static QString readOutline(Stream::DataReader& in, const Udb::Obj& outline, bool withHeader = true);
    // Reads item frames until the stream ends, creating the items under `parent` before `before`
    // (null: at the end), then resolves aliases and links. Data that ends inside a token is an
    // error. Returns the error text, empty on success.
    static QString readItems(Stream::DataReader& in, const Udb::Obj& parent, const Udb::Obj& before = Udb::Obj());

    // Copies the bml stream of a rich text cell token by token to `out`, as the reader stores texts;
    // every "link" slot's value goes through `onLink` (when set), which may change it. False when
    // the stream is not one the reader accepts (an unnamed frame, a slot named otherwise than by a
    // tag, a frame left open); throws the StreamException of a damaged token. The older stream
    // format's reader checks its texts with it, so both readers accept the same texts.
    static bool copyBml(const Stream::DataCell& text, const std::function<void(Stream::DataCell&)>& onLink,
                        Stream::DataWriter& out);

    OutlineUdbStream() = delete;
};

} // namespace Oln

#endif // OLN_OUTLINEUDBSTREAM_H
