#ifndef MYAPP_H
#define MYAPP_H

// MyApp is the program's application object: the single-instance application with the id
// "Knotweave", whose event delivery turns an exception that escapes an event handler into a
// message box instead of ending the program.
//
// After a caught exception every open repository's transaction is rolled back first, so that
// nothing a failed command left half done is written by a later commit; then the error is
// logged and shown, notify() returns false and the event loop goes on. GUI thread only.

#include <Knotweave/SingleApplication.h>

class MyApp : public Oln::SingleApplication
{
    Q_OBJECT
public:
    static const QLatin1String s_appId; // "Knotweave"

    MyApp(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

#endif // MYAPP_H
