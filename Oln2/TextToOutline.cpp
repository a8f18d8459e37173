#include "TextToOutline.h"

#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineUdbStream.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

namespace Oln {

QList<TextToOutline::Line> TextToOutline::splitLines(const QString& input)
{
    // A stored text ends at its first zero character, so that one inside a line would cut the
    // line short: zero characters are dropped before the lines are read.
    QString text = input;
    if (text.contains(QChar(0))) text.remove(QChar(0));
    QList<Line> out;
    int open = 0; // the number of items open above the next line
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0) end = n;
        qsizetype stop = end;
        if (stop > pos && text.at(stop - 1) == QLatin1Char('\r')) stop--;
        const QStringView line = QStringView(text).mid(pos, stop - pos);
        if (line.startsWith(QLatin1String("FINITO"))) break;
        int tabs = 0;
        while (tabs < line.size() && line.at(tabs) == QLatin1Char('\t'))
            tabs++;
        Line l;
        l.depth = qMin(qMin(tabs, open), OutlineUdbStream::MaxDepth - 1);
        l.text = line.mid(tabs).toString();
        out.append(l);
        open = l.depth + 1;
        pos = end + 1;
    }
    return out;
}

QList<Udb::Obj> TextToOutline::textToOutline(const QString& text, Udb::Transaction* txn, quint32 homeOid)
{
    QList<Udb::Obj> result;
    QList<Udb::Obj> open; // the most recent item at each depth
    for (const Line& line : splitLines(text)) {
        Udb::Obj item = OutlineItem::createImportedItem(txn, homeOid);
        item.setString(Udb::ContentObject::AttrText, line.text);
        open.resize(line.depth);
        if (line.depth == 0)
            result.append(item);
        else
            item.aggregateTo(open.last());
        open.append(item);
    }
    return result;
}

} // namespace Oln
