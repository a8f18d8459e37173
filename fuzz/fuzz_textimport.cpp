// Fuzz harness: tab-indented text, imported as a new outline into a fresh copy of the sample
// repository, decoded as the program decodes a text file (UTF-8, Latin-1 when that fails).
//
// Properties, beyond the sanitizers:
// - the lines are placed as promised: no leading tab where a deeper level was possible, the first at the top, none more
// than one level below the line before, none at
//   MaxDepth or deeper, and as many as the text has lines before a "FINITO" line;
// - the outline holds exactly those lines, in order, at their depths;
// - a text without lines fails and leaves the repository as it was;
// - the repository check finds nothing, and the outline exported, imported and exported again
//   gives the same stream.
#include "FuzzOutline.h"
#include "FuzzSupport.h"
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineUdbStream.h>
#include <Oln2/TextToOutline.h>
#include <QStringDecoder>
#include <Stream/StreamException.h>
#include <Udb/ContentObject.h>
#include <Udb/DatabaseException.h>

namespace {

const char* const s_name = "textimport";

// The lines of the text before a "FINITO" line, as split at "\n" (a last line end makes none).
int lineCount(const QString& input)
{
    QString text = input;
    text.remove(QChar(0)); // dropped by the import: a stored text cannot hold them
    if (text.isEmpty()) return 0;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    int n = 0;
    for (const QString& l : lines) {
        if (l.startsWith(QLatin1String("FINITO"))) break;
        n++;
    }
    return n;
}

void checkLines(const QString& text, const QList<Oln::TextToOutline::Line>& lines)
{
    Fuzz::check(lines.size() == lineCount(text), s_name, "every line before FINITO is one item");
    int prev = -1;
    for (const auto& l : lines) {
        Fuzz::check(l.depth >= 0 && l.depth <= prev + 1, s_name, "a line is at most one level below the one before");
        Fuzz::check(l.depth < Oln::OutlineUdbStream::MaxDepth, s_name, "no line is MaxDepth deep");
        Fuzz::check(!l.text.contains(QLatin1Char('\n')), s_name, "a line holds no line end");
        Fuzz::check(!l.text.startsWith(QLatin1Char('\t')) || l.depth == prev + 1 ||
                        l.depth == Oln::OutlineUdbStream::MaxDepth - 1,
                    s_name, "leading tabs are taken as levels as far as they may go");
        prev = l.depth;
    }
}

// The items below `obj` in pre-order with their depths.
void collect(const Udb::Obj& obj, int depth, QList<Oln::TextToOutline::Line>& out)
{
    QList<QPair<Udb::Obj, int>> todo;
    const QList<Udb::Obj> top = Oln::OutlineItem::getSubItems(obj);
    for (auto it = top.crbegin(); it != top.crend(); ++it)
        todo.append({*it, depth});
    while (!todo.isEmpty()) {
        const auto [item, d] = todo.takeLast();
        Oln::TextToOutline::Line l;
        l.depth = d;
        l.text = item.getValue(Udb::ContentObject::AttrText).toString();
        out.append(l);
        const QList<Udb::Obj> subs = Oln::OutlineItem::getSubItems(item);
        for (auto it = subs.crbegin(); it != subs.crend(); ++it)
            todo.append({*it, d + 1});
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    const QList<Oln::TextToOutline::Line> lines = Oln::TextToOutline::splitLines(text);
    checkLines(text, lines);

    Fuzz::Scratch s;
    try {
        const int before = s.objectCount();
        const Oln::OutlineFiles::Result r = Oln::OutlineFiles::importText(text, s.root(), QStringLiteral("text"));
        if (!r.ok()) {
            Fuzz::check(lines.isEmpty(), s_name, "a text with lines imports");
            Fuzz::check(s.objectCount() == before, s_name, "a failed import leaves the objects as they were");
            return 0;
        }
        Fuzz::check(r.outlines.size() == 1, s_name, "an import makes one outline");
        QList<Oln::TextToOutline::Line> got;
        collect(r.outlines.first(), 0, got);
        Fuzz::check(got.size() == lines.size(), s_name, "the outline holds one item per line");
        for (int i = 0; i < got.size(); i++)
            if (got[i].depth != lines[i].depth || got[i].text != lines[i].text)
                Fuzz::fail(s_name, QStringLiteral("line %1 is item '%2' at depth %3, not '%4' at depth %5")
                                       .arg(i)
                                       .arg(Fuzz::printable(got[i].text))
                                       .arg(got[i].depth)
                                       .arg(Fuzz::printable(lines[i].text))
                                       .arg(lines[i].depth));
        Fuzz::checkImported(s_name, s, r.outlines);
    } catch (const Udb::DatabaseException& e) {
        Fuzz::fail(s_name,
                   QStringLiteral("DatabaseException %1 leaves the import: %2").arg(e.getCode()).arg(e.getMsg()));
    } catch (const Stream::StreamException& e) {
        Fuzz::fail(s_name, QStringLiteral("StreamException %1 leaves the import: %2").arg(e.getCode()).arg(e.getMsg()));
    }
    return 0;
}
