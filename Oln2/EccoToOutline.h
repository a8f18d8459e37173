#ifndef OLN_ECCOTOOUTLINE_H
#define OLN_ECCOTOOUTLINE_H

// EccoToOutline reads the indented plain-text export of the Ecco outliner into the repository:
// every line without leading tabs starts a new outline (created locked and entered into the
// root object's outline queue), every indented line becomes an item at the depth given by its
// tabs (items nest at most OutlineUdbStream::MaxDepth deep). A date written in an outline line ("3.4.07 14:30") becomes
// the outline's valid date.
//
// The input is read line by line as bytes and decoded as Latin-1; zero bytes, which a stored text
// cannot hold, are dropped. A line that begins with
// "FINITO" ends the import; lines that are empty after trimming are skipped.
//
// The importer only creates objects in the root object's transaction; the caller holds the write
// lock and commits, or rolls back when parse() fails or throws. Keeps only the last error text.
// Single-threaded.

#include <QDateTime>
#include <QList>
#include <QString>
#include <Udb/Obj.h>

class QIODevice;

namespace Oln {

class EccoToOutline
{
public:
    // What an outline line says: the title without its date and the date, when one was found
    // and could be read.
    struct Title
    {
        QString text;     // the outline's name
        QDateTime valid;  // invalid when the line carries no readable date
        QString dateText; // the text matched as a date, also when it could not be read
    };

    // Reads the whole device into the transaction of `root` (the repository root object). False
    // when the input cannot go on (an indented line before any outline line, or a device that
    // cannot be read), with getError() saying why; objects created up to then stay in the
    // transaction for the caller to roll back. Database errors propagate as exceptions.
    bool parse(QIODevice* in, Udb::Obj root);
    QString getError() const { return d_error; }
    // The outlines made by the last run, in the order of the input.
    QList<Udb::Obj> getOutlines() const { return d_outlines; }

    // The number of tab characters at the start of the line.
    static int levelOf(const QByteArray& line);
    // Splits an outline line (already trimmed) into its name and its date. Two-digit years are
    // read as 19yy from 70 on and as 20yy below 70. A date-like text that cannot be read stays
    // in the name and is reported on the debug log as "invalid date".
    static Title parseTitle(const QString& line);
    // Reads the date-time of a matched date text ("d.M.yy" and a time "h:m", "hhmm" or "hh");
    // an invalid date-time when none of the three forms fits.
    static QDateTime readDate(const QString& dateText);

private:
    QString d_error;
    QList<Udb::Obj> d_outlines;
};

} // namespace Oln

#endif // OLN_ECCOTOOUTLINE_H
