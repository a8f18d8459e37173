#include "Git.h"
#include <Udb/BtreeCursor.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Global.h>
using namespace Udb;

void Git::checkNull() const
{
    if (d_global == nullptr) throw DatabaseException(DatabaseException::AccessRecord, "Git::checkNull");
}

bool Git::take(BtreeCursor& cur)
{
    d_onEntry = cur.isValid() && cur.readKey().startsWith(d_prefix);
    if (d_onEntry) {
        d_curKey = cur.readKey();
        d_curValue = cur.readValue();
    } else {
        d_curKey.clear();
        d_curValue.clear();
    }
    return d_onEntry;
}

bool Git::seek(const QByteArray& prefix)
{
    checkNull();
    d_global->checkTable();
    d_prefix = prefix;
    BtreeCursor cur;
    cur.open(d_global->d_db->getStore(), d_global->d_table, false);
    if (prefix.isEmpty())
        cur.moveFirst();
    else
        cur.moveTo(prefix, true);
    return take(cur);
}

bool Git::first()
{
    return seek(d_prefix);
}

bool Git::next()
{
    checkNull();
    d_global->checkTable();
    if (!d_onEntry) return false;
    BtreeCursor cur;
    cur.open(d_global->d_db->getStore(), d_global->d_table, false);
    if (cur.moveTo(d_curKey)) cur.moveNext();
    return take(cur);
}

QByteArray Git::getKey() const
{
    checkNull();
    return d_onEntry ? d_curKey : QByteArray();
}

QByteArray Git::getValue() const
{
    checkNull();
    return d_onEntry ? d_curValue : QByteArray();
}
