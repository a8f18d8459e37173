// Fuzz harness: outline streams of the older format, imported into a fresh copy of the sample
// repository as the program imports such a file. An input that does not begin with the format's
// header ("KnotweaveStream", "0.1", a DateTime) gets one put in front, so that the fuzzer spends
// its mutations on the root frame and the item frames nested in it.
//
// Properties, beyond the sanitizers:
// - reading returns its failures as error texts and never throws;
// - a failed import leaves the repository as it was (the same objects);
// - after a successful one the repository check finds nothing, and the new outline exported as
//   a current outline stream, imported and exported again gives the same stream.
#include "FuzzOutline.h"
#include "FuzzSupport.h"
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineStream.h>
#include <QBuffer>
#include <QDateTime>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Udb/DatabaseException.h>

namespace {

const char* const s_name = "oldstream";

QByteArray header()
{
    Stream::DataWriter w;
    Stream::DataCell c;
    c.setAscii("KnotweaveStream");
    w.writeSlot(c);
    c.setAscii("0.1");
    w.writeSlot(c);
    c.setDateTime(QDateTime(QDate(2004, 5, 6), QTime(7, 8, 9)));
    w.writeSlot(c);
    return w.getStream();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Scratch s;
    QByteArray bytes = Fuzz::standIn(Fuzz::bytesOf(data, size), s.uuid());
    {
        Stream::DataReader in(bytes);
        if (!Oln::OutlineStream::isNext(in)) bytes.prepend(header());
    }
    try {
        const int before = s.objectCount();
        QBuffer buf;
        buf.setData(bytes);
        buf.open(QIODevice::ReadOnly);
        const Oln::OutlineFiles::Result r = Oln::OutlineFiles::importStream(&buf, s.root(), QStringLiteral("old.kwdx"));
        if (!r.ok()) {
            Fuzz::check(s.objectCount() == before, s_name, "a failed import leaves the objects as they were");
            return 0;
        }
        Fuzz::check(r.outlines.size() == 1, s_name, "an import makes one outline");
        Fuzz::checkImported(s_name, s, r.outlines);
    } catch (const Udb::DatabaseException& e) {
        Fuzz::fail(s_name,
                   QStringLiteral("DatabaseException %1 leaves the reader: %2").arg(e.getCode()).arg(e.getMsg()));
    } catch (const Stream::StreamException& e) {
        Fuzz::fail(s_name, QStringLiteral("StreamException %1 leaves the reader: %2").arg(e.getCode()).arg(e.getMsg()));
    }
    return 0;
}
