#ifndef OLN_APPLOG_H
#define OLN_APPLOG_H

// AppLog writes every diagnostic message of the process to the log file "Knotweave.log": one line
// per message (the text and a line feed), appended, the file opened and closed for each message,
// and then passes the message on to the handler installed before (or to standard error).
//
// The file lies in the directory of the executable; where that cannot be written (an installed
// program), in the user's application data directory. A message that cannot be written to the
// file still reaches the previous handler. Thread-safe: messages from any thread are serialised.

#include <QString>

namespace Oln {

class AppLog
{
public:
    static const QLatin1String s_fileName; // "Knotweave.log"

    // Chooses the log file and installs the handler, keeping the previous one. Idempotent.
    static void install();
    // The file messages go to; empty before install().
    static QString path();

    // The log file in exeDir when a file there can be opened for appending, else in fallbackDir
    // (created when missing).
    static QString choosePath(const QString& exeDir, const QString& fallbackDir);
    // The user's application data directory of the program ("Orvandel/Knotweave" below the
    // generic data location), whatever the application's names are set to at the time.
    static QString fallbackDir();

    AppLog() = delete;
};

} // namespace Oln

#endif // OLN_APPLOG_H
