#ifndef GUI2_UIFUNCTION_H
#define GUI2_UIFUNCTION_H

// UiFunction is one command as offered by a menu entry or a shortcut. Its handler is a slot
// connected to handle(); the same slot serves two purposes:
//
//   asked to prepare (UiFunction::me() != nullptr && UiFunction::isPreparing()), it only sets
//   the state of me() (enabled; for toggles also checkable and checked) and returns;
//   otherwise it performs the command, checking its condition again (a command that cannot run
//   now simply returns).
//
// prepare() disables the function and lets the handler enable it; execute() runs the handler.
// The current function and the prepare flag are process-wide and are set only for the duration
// of one prepare() or execute(); a scope guard restores them even when a handler throws.
// Handlers must not keep me(), nor run another command's prepare() or execute().
//
// GUI thread only. The function is owned by its QObject parent.

#include <QAction>

namespace Gui2 {

class UiFunction : public QAction
{
    Q_OBJECT
public:
    // Enabled, without platform menu role; triggered(bool) runs execute().
    UiFunction(const QString& text, QObject* owner);
    // As above, and handle() is connected to receiver's slot (a SLOT() signature).
    UiFunction(const QString& text, QObject* owner, const QObject* receiver, const char* slot);

    // The function being prepared or executed; null outside prepare() and execute().
    static UiFunction* me();
    // True while me() is being prepared.
    static bool isPreparing();

public slots:
    // Disables the function, then asks the handler for its state.
    virtual void prepare();
    // Runs the handler.
    virtual void execute();

signals:
    void handle();

protected:
    // Makes `current` the current function with the given prepare flag for its lifetime, and
    // restores the values it found when it ends, also by an exception.
    class Scope
    {
    public:
        Scope(UiFunction* current, bool preparing);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        UiFunction* d_oldCurrent; // not owned
        bool d_oldPreparing;
    };
};

} // namespace Gui2

#endif // GUI2_UIFUNCTION_H
