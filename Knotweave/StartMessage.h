#ifndef OLN_STARTMESSAGE_H
#define OLN_STARTMESSAGE_H

// StartMessage is the request to open a repository, and optionally to show one object in it, as
// the command line gives it and as one process hands it to the running instance: the repository
// path (between double quotes when it holds a blank and does not begin with one), then, when an
// object is asked for, one blank and the "-oid:" argument.
//
// parsePath() and parseOid() read any text leniently; isWellFormed() is the strict check for text
// that arrives from another process, which is acted upon only when it is exactly a message this
// program builds. Statics only; any thread.

#include <QString>
#include <QStringList>
#include <QUuid>

namespace Oln {

class StartMessage
{
public:
    // The object option, "-oid:".
    static const QLatin1String s_oidOption;

    // The scheme of object URLs, "xoid".
    static const QLatin1String s_urlScheme;

    // What the command line asks for: the last argument that is no option as the path, the last
    // "-oid:" argument as the object request; other options are ignored. A "file:" URL stands for
    // its local path. An "xoid:" URL (as a desktop hands over a clicked link) is kept apart: it
    // names the repository and the object at once, see objectUrl(). Arguments are read from the
    // second on (the first is the program).
    struct Request
    {
        QString path;
        QString object; // the "-oid:" argument as given, or empty
        QString url;    // the last "xoid:" argument, or empty
    };
    static Request parseArguments(const QStringList& arguments);

    // The database UUID and the object request ("-oid:" and the OID in decimal) of an "xoid" URL
    // (the OID as the user name, the database UUID as the host). False when the text is no such
    // URL.
    static bool objectUrl(const QString& url, QUuid* db, QString* object);

    // The object request as this program sends it: "-oid:" and the OID in decimal, 0 when the
    // text is no number or the number does not fit 32 bits. Empty for an empty request.
    static QString normalizeObject(const QString& object);

    // The message for a path and an object request.
    static QString build(const QString& path, const QString& object = QString());

    // The path of a message: the text between the leading double quote and the next one (the
    // whole message when there is no closing quote), else the text up to the first blank.
    static QString parsePath(const QString& message);
    // The number behind "-oid:" after the path, read as an unsigned 64-bit decimal number; 0 when
    // absent or not a number.
    static quint64 parseOid(const QString& message);
    // parseOid() as the OID of an object handle: 0 when it does not fit 32 bits.
    static quint32 oidOf(const QString& message);
    // True when the message carries an object request (whatever its number).
    static bool hasObjectRequest(const QString& message);
    // An OID written in decimal, as an object handle's OID: 0 for anything but 1 to 20 digits and
    // for a number that does not fit 32 bits.
    static quint32 oidFromText(const QString& text);

    // True when the message is exactly build(path, object) for an absolute path without control
    // characters and an object request that is empty or "-oid:" followed by decimal digits.
    // Otherwise false, with the reason in why (when given).
    static bool isWellFormed(const QString& message, QString* why = nullptr);

    StartMessage() = delete;
};

} // namespace Oln

#endif // OLN_STARTMESSAGE_H
