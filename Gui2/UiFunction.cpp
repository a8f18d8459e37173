/*
 * Keeps the process-wide pair of current command and phase by which one handler slot can tell a
 * state query from a real run. Both phases emit the same signal; only the pair set by the scope
 * guard differs.
 */
#include "UiFunction.h"

namespace Gui2 {

namespace {
UiFunction* s_current = nullptr; // not owned
bool s_preparing = false;
} // namespace

// The old values are saved before the body overwrites them, so nested scopes unwind in reverse
// order.
UiFunction::Scope::Scope(UiFunction* current, bool preparing) : d_oldCurrent(s_current), d_oldPreparing(s_preparing)
{
    s_current = current;
    s_preparing = preparing;
}

UiFunction::Scope::~Scope()
{
    s_current = d_oldCurrent;
    s_preparing = d_oldPreparing;
}

UiFunction::UiFunction(const QString& text, QObject* owner) : QAction(text, owner)
{
    setEnabled(true);
    setMenuRole(QAction::NoRole);
    connect(this, &QAction::triggered, this, &UiFunction::execute);
}

UiFunction::UiFunction(const QString& text, QObject* owner, const QObject* receiver, const char* slot)
    : UiFunction(text, owner)
{
    if (receiver && slot) connect(this, SIGNAL(handle()), receiver, slot);
}

UiFunction* UiFunction::me()
{
    return s_current;
}

bool UiFunction::isPreparing()
{
    return s_preparing;
}

void UiFunction::prepare()
{
    Scope scope(this, true);
    // A command with no connected handler therefore stays disabled after prepare().
    setEnabled(false);
    emit handle();
}

void UiFunction::execute()
{
    Scope scope(this, false);
    emit handle();
}

} // namespace Gui2
