// Fuzz harness: the Ecco text export, imported into a fresh copy of the sample repository as the
// program imports such a file.
//
// Properties, beyond the sanitizers:
// - the import returns its failures as error texts and never throws;
// - a failed import leaves the repository as it was (the same objects);
// - a successful one makes one outline per unindented line with text before a "FINITO" line,
//   each locked; the repository check finds nothing, and the first outlines exported, imported
//   and exported again give the same stream.
#include "FuzzOutline.h"
#include "FuzzSupport.h"
#include <Oln2/EccoToOutline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <QBuffer>
#include <Stream/StreamException.h>
#include <Udb/DatabaseException.h>

namespace {

const char* const s_name = "ecco";

// The unindented lines that hold more than white space, before a "FINITO" line.
int outlineLines(const QByteArray& bytes)
{
    int n = 0;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        end = end < 0 ? bytes.size() : end + 1;
        const QByteArray line = bytes.mid(pos, end - pos).replace('\0', QByteArray()); // zero bytes are dropped
        pos = end;
        if (line.startsWith("FINITO")) break;
        if (Oln::EccoToOutline::levelOf(line) == 0 && !QString::fromLatin1(line).trimmed().isEmpty()) n++;
    }
    return n;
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
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    try {
        const int before = s.objectCount();
        QBuffer buf;
        buf.setData(bytes);
        buf.open(QIODevice::ReadOnly);
        const Oln::OutlineFiles::Result r = Oln::OutlineFiles::importEcco(&buf, s.root());
        if (!r.ok()) {
            Fuzz::check(s.objectCount() == before, s_name, "a failed import leaves the objects as they were");
            return 0;
        }
        Fuzz::check(r.outlines.size() == outlineLines(bytes), s_name, "one outline per unindented line");
        for (const Udb::Obj& o : r.outlines)
            Fuzz::check(Oln::OutlineItem::isReadOnly(o), s_name, "an outline of the Ecco export is locked");
        Fuzz::checkImported(s_name, s, r.outlines);
    } catch (const Udb::DatabaseException& e) {
        Fuzz::fail(s_name,
                   QStringLiteral("DatabaseException %1 leaves the import: %2").arg(e.getCode()).arg(e.getMsg()));
    } catch (const Stream::StreamException& e) {
        Fuzz::fail(s_name, QStringLiteral("StreamException %1 leaves the import: %2").arg(e.getCode()).arg(e.getMsg()));
    }
    return 0;
}
