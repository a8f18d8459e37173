/*
 * Hands each move to a PrefixWalk, which keeps the entry found, after checking that the global
 * still has an open database and a table.
 */
#include "Git.h"
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Global.h>
using namespace Udb;

void Git::checkNull() const
{
    if (d_global == nullptr) throw DatabaseException(DatabaseException::AccessRecord, "Git::checkNull");
}

bool Git::seek(const QByteArray& prefix)
{
    checkNull();
    d_global->checkTable();
    d_prefix = prefix;
    return d_walk.move(d_global->d_db->getStore(), d_global->d_table, PrefixWalk::AtOrAfter, prefix, prefix);
}

bool Git::first()
{
    return seek(d_prefix);
}

bool Git::next()
{
    checkNull();
    d_global->checkTable();
    if (!d_walk.isOnEntry()) return false;
    // No cursor survives between moves, so the next one starts from a copy of this key.
    const QByteArray from = d_walk.getKey();
    return d_walk.move(d_global->d_db->getStore(), d_global->d_table, PrefixWalk::After, from, d_prefix);
}

QByteArray Git::getKey() const
{
    checkNull();
    return d_walk.getKey();
}

QByteArray Git::getValue() const
{
    checkNull();
    return d_walk.getValue();
}
