/*
 * Builds a two-level outline of pseudo-random text. A single generator is passed down from the
 * outline through the texts to the words and syllables, so the order of the draws decides the
 * content: adding, dropping or moving one changes everything generated after it, including later
 * outlines that share the generator.
 */
#include "OutlineGen.h"
#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <QStringList>
#include <QTextDocument>
#include <Stream/DataCell.h>
#include <Txt/TextCursor.h>
#include <Txt/TextOutStream.h>
#include <Udb/ContentObject.h>

namespace Bench {

QString generatedWord(QRandomGenerator& rand)
{
    static const char* const syl[] = {"ver", "ge",  "schaft", "ung", "keit", "ein", "stra", "ber",  "lich",
                                      "zen", "hoh", "wald",   "rat", "berg", "kun", "de",   "frei", "hof"};
    const int n = sizeof(syl) / sizeof(syl[0]);
    QString w;
    const int parts = 1 + rand.bounded(3);
    for (int k = 0; k < parts; k++)
        w += QString::fromLatin1(syl[rand.bounded(n)]);
    return w;
}

QString generatedWords(QRandomGenerator& rand)
{
    QStringList ws;
    const int count = 3 + rand.bounded(10);
    for (int i = 0; i < count; i++)
        ws.append(generatedWord(rand));
    return ws.join(QLatin1Char(' '));
}

namespace {

void setText(const Udb::Obj& item, QRandomGenerator& rand, int n)
{
    Stream::DataCell c;
    const QString text = generatedWords(rand);
    // The running number n counts top-level items and sub-items together. Each full group takes
    // ten numbers, so the multiples of ten fall exactly on the top-level items, and these get the
    // formatted text.
    if (n % 10 == 0) {
        QTextDocument doc;
        Txt::TextCursor cur(&doc);
        cur.insertText(text + QLatin1Char(' '));
        cur.setBold(true);
        cur.insertText(QStringLiteral("wichtig"));
        c.setBml(Txt::TextOutStream::toBml(&doc));
    } else {
        c.setString(text);
    }
    Udb::Obj(item).setValue(Udb::ContentObject::AttrText, c);
}

} // namespace

Udb::Obj generateOutline(const Udb::Obj& root, const QString& name, int count, QRandomGenerator& rand)
{
    Udb::Obj oln = Oln::Outline::createOutline(root.getTxn(), name);
    Oln::OutlineSchema::appendToRoot(root, oln);
    int n = 0;
    Stream::DataCell on;
    on.setBool(true);
    // Both loops stop at count, so the last group may be short: 25 items give top-level items at n
    // = 0, 10 and 20, the last with four sub-items. A count of zero leaves the outline empty.
    for (int top = 0; n < count; top++) {
        Udb::Obj t = Oln::OutlineItem::createItem(oln);
        setText(t, rand, n++);
        if (top < 5) t.setValue(Oln::OutlineItem::AttrIsExpanded, on);
        for (int k = 0; k < 9 && n < count; k++)
            setText(Oln::OutlineItem::createItem(t), rand, n++);
    }
    Oln::OutlineItem::updateHasItems(oln);
    return oln;
}

} // namespace Bench
