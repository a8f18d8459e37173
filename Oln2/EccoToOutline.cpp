#include "EccoToOutline.h"

#include <Oln2/Outline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/OutlineUdbStream.h>
#include <QDebug>
#include <QIODevice>
#include <QRegularExpression>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>

namespace Oln {

namespace {

// Day, month and two-digit year, a blank, and a time as "h:m", as four digits or as an hour alone.
// Each "." matches any character, so "3/4/07 14:30" is found too (and then cannot be read).
const QRegularExpression& datePattern()
{
    static const QRegularExpression re(
        QStringLiteral("([0-9]{1,2}).([0-9]{1,2}).([0-9]{1,2}) (([0-9]{1,2}:[0-9]{1,2})|([0-9]{4,4})|([0-9]{2,2}))"));
    return re;
}

} // namespace

int EccoToOutline::levelOf(const QByteArray& line)
{
    int n = 0;
    while (n < line.size() && line.at(n) == '\t')
        n++;
    return n;
}

QDateTime EccoToOutline::readDate(const QString& dateText)
{
    static const QRegularExpression whole(QStringLiteral("^([0-9]{1,2})(.)([0-9]{1,2})(.)([0-9]{1,2}) (.*)$"));
    const QRegularExpressionMatch m = whole.match(dateText);
    if (!m.hasMatch()) return QDateTime();
    // The year is written with four digits before reading, so that the century is chosen here and
    // a 29th of February of a leap year such as 2000 is read in the right century.
    bool ok = false;
    const int yy = m.captured(5).toInt(&ok);
    if (!ok || m.captured(5).size() != 2) return QDateTime();
    const int year = yy >= 70 ? 1900 + yy : 2000 + yy;
    const QString text = m.captured(1) + m.captured(2) + m.captured(3) + m.captured(4) + QString::number(year) +
                         QLatin1Char(' ') + m.captured(6);
    static const char* const formats[] = {"d.M.yyyy h:m", "d.M.yyyy hhmm", "d.M.yyyy hh"};
    for (const char* f : formats) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(f));
        if (dt.isValid()) return dt;
    }
    return QDateTime();
}

EccoToOutline::Title EccoToOutline::parseTitle(const QString& line)
{
    Title t;
    const QRegularExpressionMatch m = datePattern().match(line);
    if (!m.hasMatch()) {
        t.text = line;
        return t;
    }
    t.dateText = m.captured(0);
    t.valid = readDate(t.dateText);
    if (t.valid.isValid()) {
        t.text = (line.left(m.capturedStart(0)) + line.mid(m.capturedEnd(0)).trimmed()).trimmed();
    } else {
        qWarning() << "invalid date" << t.dateText << "in" << line;
        t.text = line;
    }
    return t;
}

bool EccoToOutline::parse(QIODevice* in, Udb::Obj root)
{
    d_error.clear();
    d_outlines.clear();
    root.checkNull();
    if (in == nullptr || (!in->isOpen() && !in->open(QIODevice::ReadOnly))) {
        d_error = QStringLiteral("cannot read the input");
        return false;
    }
    Udb::Transaction* txn = root.getTxn();
    QList<Udb::Obj> stack;
    int lineNr = 0;
    while (!in->atEnd()) {
        // A stored text ends at its first zero character, so zero bytes are dropped.
        const QByteArray line = in->readLine().replace('\0', QByteArray());
        lineNr++;
        if (line.startsWith("FINITO")) break;
        const int level = levelOf(line);
        const QString text = QString::fromLatin1(line.constData() + level, line.size() - level).trimmed();
        if (text.isEmpty()) continue;
        if (level < stack.size()) stack.erase(stack.begin() + level, stack.end());
        if (level > 0) {
            if (stack.isEmpty()) {
                d_error = QStringLiteral("line %1 is indented, but no outline line comes before it").arg(lineNr);
                return false;
            }
            // Items nest no deeper than an outline stream can carry them.
            if (stack.size() > OutlineUdbStream::MaxDepth) stack.resize(OutlineUdbStream::MaxDepth);
            Udb::Obj item = txn->createObject(OutlineItem::Type);
            Udb::ContentObject(item).setCreatedOn();
            Stream::DataCell home;
            home.setOid(stack.first().getOid());
            item.setValue(OutlineItem::AttrHome, home);
            Stream::DataCell yes;
            yes.setBool(true);
            item.setValue(OutlineItem::AttrIsExpanded, yes);
            item.aggregateTo(stack.last());
            if (stack.size() == 1) stack.first().setValue(OutlineItem::AttrHasItems, yes);
            item.setString(Udb::ContentObject::AttrText, text);
            stack.append(item);
        } else {
            Udb::Obj outline = txn->createObject(Outline::Type);
            Udb::ContentObject(outline).setCreatedOn();
            Stream::DataCell yes;
            yes.setBool(true);
            outline.setValue(OutlineItem::AttrIsReadOnly, yes);
            stack.append(outline);
            d_outlines.append(outline);
            const Title t = parseTitle(text);
            if (t.valid.isValid()) {
                Stream::DataCell valid;
                valid.setDateTime(t.valid);
                outline.setValue(OutlineFiles::AttrValid, valid);
            }
            outline.setString(Udb::ContentObject::AttrText, t.text);
            OutlineSchema::appendToRoot(root, outline);
        }
    }
    return true;
}

} // namespace Oln
