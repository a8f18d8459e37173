/*
 * Keeps two function-local hash tables, one from type number to icon and name, one from name to
 * type number. Registration writes both, the getters only read them, and a lookup that misses
 * yields an empty string or 0.
 */
#include "TypeRegistry.h"
#include <QHash>

namespace Oln {

namespace {

struct Entry
{
    QString icon;
    QString name;
};

QHash<quint32, Entry>& types()
{
    static QHash<quint32, Entry> s_types;
    return s_types;
}

QHash<QString, quint32>& names()
{
    static QHash<QString, quint32> s_names;
    return s_names;
}

} // namespace

void TypeRegistry::registerType(quint32 type, const QString& iconPath, const QString& name)
{
    types().insert(type, Entry{iconPath, name});
    if (!name.isEmpty()) names().insert(name, type);
}

QString TypeRegistry::getIcon(quint32 type)
{
    return types().value(type).icon;
}

QString TypeRegistry::getName(quint32 type)
{
    return types().value(type).name;
}

quint32 TypeRegistry::getType(const QString& name)
{
    return names().value(name, 0);
}

} // namespace Oln
