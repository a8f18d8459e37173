// Fuzz harness: the payload of a link embedded in an item's text, decoded and rendered against
// the sample repository (opened once, never changed). The sample repository's UUID stands in for
// the seeds' one, so payloads name its objects.
//
// Properties, beyond the sanitizers:
// - a payload that decodes writes back as a payload that decodes to the same link, and that one
//   writes the very same bytes again;
// - the renderer inserts a link exactly for the decodable payloads of this repository, the text
//   it shows is the composed text (an existing target's never longer than the elision allows), and
//   the document keeps the payload: its bml stream holds it unchanged as the link slot;
// - a target is found only for a decodable payload of this repository, and it exists;
// - a payload that does not decode renders no text and has the "binlink:" URL.
#include "FuzzOutline.h"
#include "FuzzSupport.h"
#include <Oln2/Link.h>
#include <Oln2/LinkRenderer.h>
#include <Oln2/OutlineItem.h>
#include <QTextDocument>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/TextCursor.h>
#include <Txt/TextOutStream.h>
#include <Udb/DatabaseException.h>

namespace {

const char* const s_name = "link";

Fuzz::Scratch* s_repo = nullptr; // owned for the process

// The payloads of the link slots of a bml stream.
QList<QByteArray> linkSlots(const QByteArray& bml)
{
    QList<QByteArray> out;
    Stream::DataReader in(bml);
    for (Stream::DataReader::Token t = in.nextToken(); t != Stream::DataReader::None; t = in.nextToken())
        if (t == Stream::DataReader::Slot && in.getName().getType() == Stream::DataCell::TypeTag &&
            in.getName().getTag() == "link")
            out.append(in.getValue().getArr());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::initApplication();
    s_repo = new Fuzz::Scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Udb::Transaction* txn = s_repo->txn();
    const QUuid own = s_repo->uuid();
    const QByteArray payload = Fuzz::standIn(Fuzz::bytesOf(data, size), own);

    Oln::Link link;
    const bool valid = link.readFrom(payload);
    if (valid) {
        const QByteArray written = link.writeTo();
        Oln::Link again;
        Fuzz::check(again.readFrom(written) && again == link, s_name, "a link written back reads as the same link");
        Fuzz::check(again.writeTo() == written, s_name, "a link written twice gives the same bytes");
    }
    const bool here = valid && !link.d_db.isNull() && link.d_db == own;
    try {
        Oln::LinkRenderer::Parts parts;
        const bool composed = valid && Oln::LinkRenderer::compose(txn, link, parts);
        Fuzz::check(composed == here, s_name, "exactly the links of this repository are composed");
        // The text of a missing target is the fixed "<null reference>", never elided.
        if (composed && link.d_elid != 0 && parts.text != QLatin1String("<null reference>"))
            Fuzz::check(parts.text.size() <= link.d_elid + 3, s_name, "the composed text is elided");
        const QString text = Oln::LinkRenderer::renderText(txn, payload);
        Fuzz::check(text == (composed ? parts.text : QString()), s_name, "renderText gives the composed text");

        const Udb::Obj target = Oln::LinkRenderer::getTarget(txn, payload);
        if (!target.isNull()) {
            Fuzz::check(here, s_name, "a target is found only for a link of this repository");
            Fuzz::check(Oln::OutlineItem::exists(target), s_name, "a target found exists");
            Fuzz::check(target.getOid() == link.d_oid, s_name, "the target found is the one the link names");
        }
        Oln::LinkRenderer renderer(txn);
        const QString url = renderer.linkToUrl(payload);
        if (!valid)
            Fuzz::check(url == Txt::LinkRendererInterface().linkToUrl(payload), s_name,
                        "a payload that does not decode has the binlink URL");

        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        cur.insertText(QStringLiteral("see "));
        const bool rendered = renderer.renderLink(cur, payload);
        Fuzz::check(rendered == composed, s_name, "a link is inserted exactly when it is composed");
        if (rendered) {
            const QList<QByteArray> kept = linkSlots(Txt::TextOutStream::toBml(&doc));
            Fuzz::check(kept.size() == 1 && kept.first() == payload, s_name,
                        "the document's bml holds the payload unchanged");
        }
    } catch (const Udb::DatabaseException& e) {
        Fuzz::fail(s_name,
                   QStringLiteral("DatabaseException %1 leaves the renderer: %2").arg(e.getCode()).arg(e.getMsg()));
    } catch (const Stream::StreamException& e) {
        Fuzz::fail(s_name,
                   QStringLiteral("StreamException %1 leaves the renderer: %2").arg(e.getCode()).arg(e.getMsg()));
    }
    return 0;
}
