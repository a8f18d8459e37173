// Fuzz harness: an HTML document imported as a new outline into a fresh copy of the sample
// repository, as the program imports an HTML file (the character set it declares, images relative
// to an empty directory).
//
// Properties, beyond the sanitizers:
// - the import returns its failures as error texts and never throws;
// - a failed import leaves the repository as it was (the same objects);
// - after a successful one the repository check finds nothing, and the outline exported,
//   imported and exported again gives the same stream.
#include "FuzzOutline.h"
#include "FuzzSupport.h"
#include <Oln2/OutlineFiles.h>
#include <Stream/StreamException.h>
#include <Udb/DatabaseException.h>

namespace {

const char* const s_name = "htmloutline";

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
        const int before = s.objectCount();
        const Oln::OutlineFiles::Result r =
            Oln::OutlineFiles::importHtml(bytes, s.root(), QStringLiteral("in.html"), Fuzz::Scratch::emptyDir());
        if (!r.ok()) {
            Fuzz::check(s.objectCount() == before, s_name, "a failed import leaves the objects as they were");
            return 0;
        }
        Fuzz::check(r.outlines.size() == 1, s_name, "an import makes one outline");
        Fuzz::checkImported(s_name, s, r.outlines);
    } catch (const Udb::DatabaseException& e) {
        Fuzz::fail(s_name,
                   QStringLiteral("DatabaseException %1 leaves the import: %2").arg(e.getCode()).arg(e.getMsg()));
    } catch (const Stream::StreamException& e) {
        Fuzz::fail(s_name, QStringLiteral("StreamException %1 leaves the import: %2").arg(e.getCode()).arg(e.getMsg()));
    }
    return 0;
}
