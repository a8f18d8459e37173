/*
 * Turns command-line arguments into a request, a request into a one-line message, and a message
 * back into a path and an object number. objectUrl() and normalizeObject() bring an object request
 * into one decimal form, which build() can append to the path. For reading, parsePath() and
 * parseOid() each look for the end of the path, at the closing quote or the first blank.
 * isWellFormed() rebuilds the path part with build() and compares it with the text. No state is
 * kept between calls.
 */
#include "StartMessage.h"
#include <QDir>
#include <QUrl>

namespace Oln {

const QLatin1String StartMessage::s_oidOption("-oid:");
const QLatin1String StartMessage::s_urlScheme("xoid");

namespace {

const int s_maxMessage = 32 * 1024;

// Accepts ASCII digits only; QChar::isDigit() would also take digits of other scripts. The callers
// pass 20, the length of the largest unsigned 64-bit number.
bool isDigits(const QString& s, int max)
{
    if (s.isEmpty() || s.size() > max) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Characters that would let a message break lines or reorder the text a log or a dialog shows.
bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
           (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029;
}

// Lets a check record its reason and return false in one statement; why may be null.
bool fail(QString* why, const char* reason)
{
    if (why) *why = QString::fromLatin1(reason);
    return false;
}

} // namespace

StartMessage::Request StartMessage::parseArguments(const QStringList& arguments)
{
    Request r;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.startsWith(QLatin1Char('-'))) {
            // Kept as given, number unchecked; normalizeObject() brings it into decimal form.
            if (a.startsWith(s_oidOption)) r.object = a;
        } else if (a.startsWith(s_urlScheme + QLatin1Char(':'), Qt::CaseInsensitive)) {
            r.url = a;
        } else if (a.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            // Only a file of this machine; a file URL that names another host is ignored.
            const QUrl url(a);
            const bool here = url.host().isEmpty() || url.host() == QLatin1String("localhost");
            if (url.isLocalFile() && here && !url.toLocalFile().isEmpty()) r.path = url.toLocalFile();
        } else {
            r.path = a;
        }
    }
    return r;
}

// The outputs are written after all checks, so a false result leaves them untouched; either may be
// null. An OID of up to 20 digits that exceeds 32 bits still gives true, with "-oid:0" as the
// object.
bool StartMessage::objectUrl(const QString& text, QUuid* db, QString* object)
{
    const QUrl url(text);
    if (!url.isValid() || url.scheme().compare(s_urlScheme, Qt::CaseInsensitive) != 0) return false;
    const QUuid uuid = QUuid::fromString(url.host());
    if (uuid.isNull() || !isDigits(url.userName(), 20)) return false;
    if (db) *db = uuid;
    if (object) *object = s_oidOption + QString::number(oidFromText(url.userName()));
    return true;
}

// "-oid:007" becomes "-oid:7"; "-oid:abc" and a text without the option both become "-oid:0".
QString StartMessage::normalizeObject(const QString& object)
{
    if (object.isEmpty()) return QString();
    const QString text = object.startsWith(s_oidOption) ? object.mid(s_oidOption.size()) : QString();
    return s_oidOption + QString::number(oidFromText(text));
}

// The path /a b/x with "-oid:7" gives "/a b/x" -oid:7, quotes included. Without the quotes
// parsePath() would stop at the blank and return /a.
QString StartMessage::build(const QString& path, const QString& object)
{
    QString msg = path;
    if (path.contains(QLatin1Char(' ')) && !path.startsWith(QLatin1Char('"')))
        msg = QLatin1Char('"') + path + QLatin1Char('"');
    if (!object.isEmpty()) msg += QLatin1Char(' ') + object;
    return msg;
}

QString StartMessage::parsePath(const QString& message)
{
    if (message.isEmpty()) return QString();
    if (message.startsWith(QLatin1Char('"'))) {
        const int end = message.indexOf(QLatin1Char('"'), 1);
        return end < 0 ? message : message.mid(1, end - 1);
    }
    // The search starts at 1, so a leading blank belongs to the path and the result is not empty.
    const int blank = message.indexOf(QLatin1Char(' '), 1);
    return blank < 0 ? message : message.left(blank);
}

quint64 StartMessage::parseOid(const QString& message)
{
    if (message.isEmpty()) return 0;
    const QChar sep = message.startsWith(QLatin1Char('"')) ? QLatin1Char('"') : QLatin1Char(' ');
    const int pos = message.indexOf(sep, 1);
    if (pos < 0) return 0;
    // Searching from the end of the path keeps an "-oid:" inside a quoted path from being taken:
    // "/a -oid:3/x" -oid:7 gives 7.
    const int opt = message.indexOf(s_oidOption, pos);
    if (opt < 0) return 0;
    const int start = opt + s_oidOption.size();
    int end = message.indexOf(QLatin1Char(' '), start);
    if (end < 0) end = message.size();
    bool ok = false;
    const quint64 oid = message.mid(start, end - start).toULongLong(&ok, 10);
    return ok ? oid : 0;
}

quint32 StartMessage::oidOf(const QString& message)
{
    const quint64 oid = parseOid(message);
    // Tested before narrowing: 4294967297 gives 0, where the cast alone would give 1, the OID of
    // another object.
    return oid > 0xFFFFFFFFull ? 0 : quint32(oid);
}

bool StartMessage::hasObjectRequest(const QString& message)
{
    if (message.isEmpty()) return false;
    const QChar sep = message.startsWith(QLatin1Char('"')) ? QLatin1Char('"') : QLatin1Char(' ');
    const int pos = message.indexOf(sep, 1);
    return pos >= 0 && message.indexOf(s_oidOption, pos) >= 0;
}

quint32 StartMessage::oidFromText(const QString& text)
{
    if (!isDigits(text, 20)) return 0;
    bool ok = false;
    const quint64 oid = text.toULongLong(&ok, 10);
    // Twenty digits can exceed even 64 bits; ok is then false and the result 0.
    return ok && oid <= 0xFFFFFFFFull ? quint32(oid) : 0;
}

bool StartMessage::isWellFormed(const QString& message, QString* why)
{
    if (message.isEmpty()) return fail(why, "empty");
    if (message.size() > s_maxMessage) return fail(why, "too long");
    for (const QChar c : message)
        if (isControl(c)) return fail(why, "control character");
    const QString path = parsePath(message);
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return fail(why, "the path is not absolute");
    // Rebuilding the path refuses other spellings of the same request. A quoted "/a" without a
    // blank parses to /a, but build() gives it no quotes, so the message does not match.
    const QString bare = build(path);
    if (message == bare) return true;
    if (!message.startsWith(bare + QLatin1Char(' '))) return fail(why, "not a start message");
    const QString object = message.mid(bare.size() + 1);
    // Checks the digits but not the range; oidOf() gives 0 for a number beyond 32 bits.
    if (!object.startsWith(s_oidOption) || !isDigits(object.mid(s_oidOption.size()), 20))
        return fail(why, "not an object request");
    return true;
}

} // namespace Oln
