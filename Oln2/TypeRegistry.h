#ifndef OLN_TYPEREGISTRY_H
#define OLN_TYPEREGISTRY_H

// TypeRegistry is the process-wide table of object types known to the outline views: for a type
// number its icon resource path and its type name, and for a non-empty name the type number. Item
// models take their decoration from it, link renderers the icon they draw in front of a link, and
// dragged URLs their "ty" query item.
//
// Statics only; the main window fills it once at start-up. GUI thread only.

#include <QString>

namespace Oln {

class TypeRegistry
{
public:
    // Registers (or replaces) the icon and the name of a type. A name enters the reverse table
    // only when it is not empty.
    static void registerType(quint32 type, const QString& iconPath, const QString& name = QString());
    // The icon resource path of the type; empty when none is registered.
    static QString getIcon(quint32 type);
    // The name of the type; empty when none is registered.
    static QString getName(quint32 type);
    // The type registered under the name; 0 when none.
    static quint32 getType(const QString& name);

    TypeRegistry() = delete;
};

} // namespace Oln

#endif // OLN_TYPEREGISTRY_H
