/*
 * Finds the receiver of a command at run time by its slot signature and calls it through the
 * meta-object system. prepare() leaves its find in d_target for execute(), so both normally reach
 * the same object even when the focus moves in between.
 */
#include "NamedFunction.h"
#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <QtDebug>

namespace Gui2 {

NamedFunction::NamedFunction(const QString& text, const char* slot, QObject* owner)
    : UiFunction(text, owner), d_slot(normalizeSlot(slot))
{
}

QByteArray NamedFunction::normalizeSlot(const char* slot)
{
    QByteArray s(slot);
    // A C++ name cannot begin with a digit, so only the code of SLOT() is lost: "1onCopy()"
    // becomes "onCopy()".
    if (!s.isEmpty() && s.at(0) >= '0' && s.at(0) <= '9') s.remove(0, 1);
    if (!s.isEmpty() && !s.endsWith("()")) s += "()";
    return s;
}

bool NamedFunction::hasSlot(const QObject* object) const
{
    return object != nullptr && !d_slot.isEmpty() && object->metaObject()->indexOfSlot(d_slot.constData()) >= 0;
}

bool NamedFunction::callFunction(QObject* object)
{
    if (!hasSlot(object)) return false;
    Scope scope(this, isPreparing());
    // invokeMethod() takes the bare name, whereas indexOfSlot() needs the parentheses: "onCopy()"
    // is cut to "onCopy".
    const QByteArray name = d_slot.left(d_slot.indexOf('('));
    if (!QMetaObject::invokeMethod(object, name.constData(), Qt::DirectConnection))
        qWarning() << "NamedFunction::callFunction failed:" << d_slot;
    return true;
}

QObject* NamedFunction::findTarget() const
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) return nullptr;
    for (QObject* child : focus->children())
        if (hasSlot(child)) return child;
    return hasSlot(focus) ? focus : nullptr;
}

void NamedFunction::prepare()
{
    Scope scope(this, true);
    d_target = nullptr;
    // Disabled stays the answer when no target is found or the slot does not enable the command.
    setEnabled(false);
    QObject* target = findTarget();
    if (target == nullptr) return;
    d_target = target;
    callFunction(target);
}

void NamedFunction::execute()
{
    if (d_target.isNull()) d_target = findTarget();
    if (d_target.isNull()) {
        qWarning() << "NamedFunction::execute(): no target found for slot" << d_slot;
        return;
    }
    Scope scope(this, false);
    callFunction(d_target.data());
}

} // namespace Gui2
