/*
 * Drives a Sink from the tokens of a rich-text stream. parse() wraps run() and turns a
 * StreamException into a message; run() checks the header, then loops over nextToken() in a state
 * machine whose state is the kind of frame it is in. Paragraph and list frames hold fragment,
 * image and anchor frames, and ret remembers which of the two to go back to. A character budget is
 * charged before content is passed on, and the first fault ends the run at once.
 */
#include "BmlParser.h"

#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>

using Stream::DataCell;
using Stream::DataReader;
using Stream::NameTag;

namespace Txt {

namespace {

// Accepts only Tag cells, so the same name sent as text does not match. NameTag keeps four
// characters, so a longer literal here would be compared by its first four alone.
bool isTag(const DataCell& name, const char* tag)
{
    return name.getType() == DataCell::TypeTag && name.getTag() == NameTag(tag);
}

// 1..6 for the frames "h1" .. "h6", 0 otherwise.
int headingLevel(const DataCell& name)
{
    static const char* const names[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
    // The index is one below the level: "h3" is found at 2 and gives 3.
    for (int i = 0; i < 6; i++)
        if (isTag(name, names[i])) return i + 1;
    return 0;
}

} // namespace

QString BmlParser::parse(DataReader& in)
{
    try {
        return run(in);
    } catch (const Stream::StreamException& e) {
        // An empty result means success, so an exception without text needs a message of its own:
        // code 4 gives "stream error 4".
        return e.getMsg().isEmpty() ? QStringLiteral("stream error %1").arg(e.getCode()) : e.getMsg();
    }
}

QString BmlParser::run(DataReader& in)
{
    auto fail = [](const char* msg) { return QString::fromLatin1(msg); };

    DataReader::Token t = in.nextToken();
    if (t == DataReader::None) return QString();
    if (t != DataReader::BeginFrame) return fail("expecting frame 'rtxt'");
    if (!isTag(in.getName(), "rtxt")) return fail("invalid frame type");
    t = in.nextToken();
    if (t != DataReader::Slot) return fail("expecting slot 'ver'");
    if (!isTag(in.getName(), "ver")) return fail("invalid slot");
    if (in.getValue().getType() != DataCell::TypeAscii || in.getValue().getArr() != "0.1")
        return fail("invalid stream version");
    // Called only after the header has passed, so a header fault leaves the sink untouched.
    d_sink.start();

    enum State { Top, Paragraph, List, Fragment, Image, Anchor, Code };
    State state = Top;
    State ret = Top;
    quint8 flags = 0;
    int width = -1, height = -1;
    QByteArray url, link;
    QString text;
    qint64 budget = d_maxChars; // characters the sink may still receive
    // The budget may reach 0 but not go below it: with a limit of 10 the paragraph break leaves 9,
    // then a text of 9 passes and one of 10 is refused.
    auto spend = [&budget](qint64 n) { return (budget -= n) >= 0; };

    while ((t = in.nextToken()) != DataReader::None) {
        // Both refer to the reader's own cells, which the next nextToken() overwrites, so values
        // needed at the end of a frame are copied to url, link or text.
        const DataCell& name = in.getName();
        const DataCell& value = in.getValue();
        switch (state) {
        case Top:
            if (t == DataReader::BeginFrame) {
                if (!spend(1)) return fail("document too large"); // the paragraph break
                const int level = headingLevel(name);
                if (isTag(name, "par") || level > 0) {
                    d_sink.beginParagraph(level);
                    state = ret = Paragraph;
                } else if (isTag(name, "code")) {
                    d_sink.beginCode();
                    text.clear();
                    // ret is left alone, because a code block holds no inner frames and its end
                    // leads straight to Top.
                    state = Code;
                } else if (isTag(name, "lst")) {
                    d_sink.beginListItem();
                    state = ret = List;
                } else
                    return fail("expecting frame 'par' or 'lst'");
            } else if (t == DataReader::Slot)
                return fail("expecting frame");
            // an end frame closes "rtxt": stay
            break;
        // Both kinds take the same inner frames and end alike; slots are allowed in List alone.
        case Paragraph:
        case List:
            if (t == DataReader::BeginFrame) {
                if (isTag(name, "frag")) {
                    // A format byte applies to the text cells after it in the same frame, so each
                    // new fragment starts again from 0.
                    flags = 0;
                    state = Fragment;
                } else if (isTag(name, "img")) {
                    width = height = -1;
                    state = Image;
                } else if (isTag(name, "anch")) {
                    url.clear();
                    link.clear();
                    text.clear();
                    state = Anchor;
                } else
                    return fail("expecting frame 'frag', 'img' or 'anch'");
            } else if (t == DataReader::EndFrame) {
                d_sink.endParagraph();
                state = Top;
            } else if (state == Paragraph)
                return fail("invalid token");
            else if (isTag(name, "il")) {
                // The parser sets no range of its own here; the sink decides which levels it
                // takes.
                if (!d_sink.setIndentLevel(value.getUInt8())) return fail("invalid indentation level");
            } else if (isTag(name, "ls")) {
                const int style = value.getUInt8();
                if (style > 6) return fail("unknown list style");
                // Style 0 is accepted without a call, so the sink sees only 1 to 6.
                if (style > 0) d_sink.setListStyle(style);
            } else
                return fail("expecting slot 'il' or 'ls'");
            break;
        case Fragment:
            if (t == DataReader::Slot) {
                if (!name.isNull()) return fail("expecting 'frag' slots or end");
                if (value.getType() == DataCell::TypeUInt8)
                    flags = value.getUInt8();
                else if (value.getType() == DataCell::TypeString) {
                    if (!spend(value.getStr().size())) return fail("document too large");
                    d_sink.text(value.getStr(), flags);
                } else
                    return fail("expecting format or text slot");
            } else if (t == DataReader::EndFrame)
                state = ret;
            else
                return fail("expecting 'frag' slots or end");
            break;
        case Image:
            if (t == DataReader::Slot) {
                if (name.isNull() && (value.getType() == DataCell::TypeImg || value.getType() == DataCell::TypePic)) {
                    if (!spend(1)) return fail("document too large");
                    // Sizes count only as a pair read before the cell: a "w" of 40 without an "h"
                    // passes -1 for both.
                    const bool sized = width >= 0 && height >= 0;
                    d_sink.image(value, sized ? width : -1, sized ? height : -1);
                } else if (isTag(name, "w"))
                    width = value.getUInt16();
                else if (isTag(name, "h"))
                    height = value.getUInt16();
                else
                    return fail("invalid slot");
            } else if (t == DataReader::EndFrame)
                state = ret;
            else
                return fail("invalid token");
            break;
        case Anchor:
            if (t == DataReader::Slot) {
                if (isTag(name, "url"))
                    url = value.getArr();
                else if (isTag(name, "link"))
                    link = value.getArr();
                else if (isTag(name, "text"))
                    text = value.toString();
                else
                    return fail("invalid slot");
            } else if (t == DataReader::EndFrame) {
                // An anchor without text still costs 1: with a 20-byte url, the text "abc" costs
                // 23 and an empty text 21.
                if (!spend(qMax<qint64>(text.size(), 1) + url.size())) return fail("document too large");
                // Waiting for the end of the frame lets the slots come in any order; a repeated
                // slot replaces the earlier one.
                d_sink.anchor(url, link, text);
                state = ret;
            } else
                return fail("invalid token");
            break;
        case Code:
            if (t == DataReader::Slot) {
                if (!name.isNull()) return fail("invalid slot");
                // Charged slot by slot before appending, so the collected text cannot outgrow the
                // budget.
                if (!spend(value.getStr().size())) return fail("document too large");
                text += value.getStr();
            } else if (t == DataReader::EndFrame) {
                d_sink.code(text);
                state = Top;
            } else
                return fail("invalid token");
            break;
        }
    }
    // Every grammar fault returns from inside the loop, so this point is reached only when
    // nextToken() gives None.
    d_sink.finish();
    return QString();
}

} // namespace Txt
