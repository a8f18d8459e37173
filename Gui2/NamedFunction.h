#ifndef GUI2_NAMEDFUNCTION_H
#define GUI2_NAMEDFUNCTION_H

// NamedFunction is a command bound by slot name instead of by object: it belongs to whatever
// widget has the keyboard focus. prepare() looks for the slot on the focus widget's direct
// children (in child order), then on the focus widget itself; the first object that has it is
// the target and is asked for its state. execute() calls the slot on that target; when the
// target has been destroyed since prepare() (or none was found), it looks the target up again.
//
// GUI thread only. The target is not owned; it is tracked so that a destroyed target is never
// called.

#include <Gui2/UiFunction.h>
#include <QByteArray>
#include <QPointer>

namespace Gui2 {

class NamedFunction : public UiFunction
{
    Q_OBJECT
public:
    // `slot` is a slot signature with or without the code digit of SLOT() and with or without
    // "()": "onCopy", "onCopy()" and SLOT(onCopy()) name the same slot.
    NamedFunction(const QString& text, const char* slot, QObject* owner);

    // The normalised signature, e.g. "onCopy()".
    const QByteArray& slotSignature() const { return d_slot; }
    // The object found by the last prepare() (or execute()), null when none or destroyed.
    QObject* target() const { return d_target.data(); }

    // False when the object has no slot with the signature. Otherwise calls it directly, without
    // arguments, as the current function (warning "NamedFunction::callFunction failed:" when the
    // call fails) and returns true.
    bool callFunction(QObject* object);

    // Normalises a signature as the constructor does.
    static QByteArray normalizeSlot(const char* slot);

public slots:
    void prepare() override;
    void execute() override;

private:
    // The first direct child of the focus widget, else the focus widget, that has the slot.
    QObject* findTarget() const;
    bool hasSlot(const QObject* object) const;

    QByteArray d_slot;
    QPointer<QObject> d_target; // not owned
};

} // namespace Gui2

#endif // GUI2_NAMEDFUNCTION_H
