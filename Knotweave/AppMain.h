#ifndef OLN_APPMAIN_H
#define OLN_APPMAIN_H

// appMain() is the program's start-up sequence, shared by the program's main() and the tests
// that start it as a process: the single-instance application object, the log file, the window
// icon, the context, the application font, the command line (or the repository dialog), the
// hand-over to a running instance, and the event loop. Only the main window comes from outside,
// through the window factory.

#include <Knotweave/AppContext.h>
#include <QIcon>

namespace Oln {

// The process's exit codes besides the event loop's own.
enum ExitCode {
    ExitHandedOver = 0,   // a running instance took the request
    ExitNoRepository = 0, // the repository dialog was cancelled
    ExitBusy = 1,         // the repository is open in another process that did not take the request
    ExitFailed = -1,      // the repository could not be opened, or an exception reached the start
};

// The environment variable that makes the program's file dialogs the toolkit's own (for tests).
extern const char* const s_nonNativeDialogsVar; // "KW_NON_NATIVE_DIALOGS"
// The environment variable that makes the program close its windows and end as soon as its event
// loop runs, after logging "Knotweave: started on PATH" for each open repository (for tests of an
// installed program).
extern const char* const s_exitAfterStartVar; // "KW_EXIT_AFTER_START"

// The application window icon, from the five pictures of the program (16 to 128 pixels).
QIcon appIcon();

// Runs the program; returns its exit code. An "xoid" URL on the command line stands for the
// repository registered for its database and the "-oid:" request of its object; when no
// repository is registered for it, a message box says so and the exit code is ExitFailed. argc must outlive the call
// (the application object keeps a reference to it).
int appMain(int& argc, char** argv, const AppContext::WindowFactory& createWindow);

} // namespace Oln

#endif // OLN_APPMAIN_H
