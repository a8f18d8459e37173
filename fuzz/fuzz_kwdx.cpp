// Fuzz harness: outline streams of the current format, into a fresh copy of the sample repository.
// An input that starts like an outline stream file is imported as one (header, then item frames,
// as the program imports a ".kwdx" file); any other input is read as the items payload of the
// clipboard, dropped under the sample's title item before its second sub-item. The sample
// repository's UUID stands in for the seeds' one, so links and aliases to its objects resolve.
//
// Properties, beyond the sanitizers:
// - reading returns its failures as error texts and never throws;
// - a failed import leaves the repository as it was (the same objects);
// - after a successful one the repository check finds nothing, and every new outline exported,
//   imported and exported again gives the same stream.
#include "FuzzOutline.h"
#include "FuzzSupport.h"
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineUdbStream.h>
#include <QBuffer>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Udb/DatabaseException.h>

namespace {

const char* const s_name = "kwdx";

// True when the bytes begin with the first slot of a current-format header.
bool looksLikeFile(const QByteArray& bytes)
{
    try {
        Stream::DataReader in(bytes);
        return in.nextToken() == Stream::DataReader::Slot && in.getValue().getType() == Stream::DataCell::TypeTag &&
               in.getValue().getTag() == "olns";
    } catch (const Stream::StreamException&) {
        return false;
    }
}

void importFile(Fuzz::Scratch& s, const QByteArray& bytes)
{
    const int before = s.objectCount();
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    const Oln::OutlineFiles::Result r = Oln::OutlineFiles::importStream(&buf, s.root(), QStringLiteral("in.kwdx"));
    if (!r.ok()) {
        Fuzz::check(s.objectCount() == before, s_name, "a failed import leaves the objects as they were");
        return;
    }
    Fuzz::check(r.outlines.size() == 1, s_name, "an import makes one outline");
    Fuzz::checkImported(s_name, s, r.outlines);
}

void importItems(Fuzz::Scratch& s, const QByteArray& bytes)
{
    Udb::Transaction* txn = s.txn();
    const int before = s.objectCount();
    const Udb::Obj title = Oln::OutlineItem::objectOf(txn, s.sample().title);
    const Udb::Obj second = Oln::OutlineItem::objectOf(txn, s.sample().linked);
    QString err;
    {
        Udb::Database::WriteLock lock(txn->getDb());
        Stream::DataReader in(bytes);
        err = Oln::OutlineUdbStream::readItems(in, title, second);
        if (err.isEmpty())
            txn->commit();
        else
            txn->rollback();
    }
    if (!err.isEmpty()) {
        Fuzz::check(s.objectCount() == before, s_name, "a failed paste leaves the objects as they were");
        return;
    }
    Fuzz::checkImported(s_name, s, {Oln::OutlineItem::objectOf(txn, s.sample().sample)});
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
    const QByteArray bytes = Fuzz::standIn(Fuzz::bytesOf(data, size), s.uuid());
    try {
        if (looksLikeFile(bytes))
            importFile(s, bytes);
        else
            importItems(s, bytes);
    } catch (const Udb::DatabaseException& e) {
        Fuzz::fail(s_name,
                   QStringLiteral("DatabaseException %1 leaves the reader: %2").arg(e.getCode()).arg(e.getMsg()));
    } catch (const Stream::StreamException& e) {
        Fuzz::fail(s_name, QStringLiteral("StreamException %1 leaves the reader: %2").arg(e.getCode()).arg(e.getMsg()));
    }
    return 0;
}
