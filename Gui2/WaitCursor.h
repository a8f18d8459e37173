#ifndef GUI2_WAITCURSOR_H
#define GUI2_WAITCURSOR_H

// WaitCursor shows the application's wait cursor for its lifetime: constructed at the start of
// a long command, it restores the cursor on every way out of it, an exception included.
// GUI thread only; instances nest.

#include <QApplication>

namespace Gui2 {

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace Gui2

#endif // GUI2_WAITCURSOR_H
