#ifndef OLN_OUTLINESTREAM_H
#define OLN_OUTLINESTREAM_H

// OutlineStream reads the older outline stream format, which the program still imports: after
// the header slots ("KnotweaveStream", "0.1" and a DateTime, checked by the caller) one frame
// "oln" for the outline's root with nested "oln" frames for its items. Aliases name their target
// by its object UUID.
//
// Reading only creates objects in the given transaction; the caller commits, or rolls back when
// readFrom() yields a null handle. Frames nest at most MaxDepth deep; the reader keeps its own
// stack. A reader keeps the last error text. Single-threaded.

#include <QString>
#include <Udb/Obj.h>

namespace Stream {
class DataReader;
}
namespace Udb {
class Transaction;
}

namespace Oln {

class OutlineStream
{
public:
    // The deepest nesting of frames accepted (the root frame is level 1).
    static constexpr int MaxDepth = 1000;

    // Reads one root frame with everything nested in it. With readNext the reader first moves to
    // the next token, which must open the frame; otherwise the caller has just read the frame's
    // start and its name is examined. With a home (homeOid not 0) the
    // root is an item of that outline; without one the root has no type (the caller makes it an
    // outline) and is the home of every object below it. Returns the root, or a null handle with
    // getError() set. `txn` is required.
    Udb::Obj readFrom(Stream::DataReader& in, Udb::Transaction* txn, quint64 homeOid = 0, bool readNext = true);
    QString getError() const { return d_error; }

    // True when the next three slots are the header of this format ("KnotweaveStream", "0.1" and
    // a DateTime); the reader is then past them. Never throws.
    static bool readHeader(Stream::DataReader& in);
    // True when the next token is the first slot of this format's header; consumes nothing.
    static bool isNext(Stream::DataReader& in);

private:
    QString d_error;
};

} // namespace Oln

#endif // OLN_OUTLINESTREAM_H
