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

// The application window icon, from the five pictures of the program (16 to 128 pixels).
QIcon appIcon();

// Runs the program; returns its exit code. argc must outlive the call (the application object
// keeps a reference to it).
int appMain(int& argc, char** argv, const AppContext::WindowFactory& createWindow);

} // namespace Oln

#endif // OLN_APPMAIN_H
