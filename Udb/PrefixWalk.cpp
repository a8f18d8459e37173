#include "PrefixWalk.h"
#include <Udb/BtreeCursor.h>
using namespace Udb;

bool PrefixWalk::move(BtreeStore* store, quint32 table, Move how, const QByteArray& key, const QByteArray& within)
{
    BtreeCursor cur;
    cur.open(store, table, false);
    switch (how) {
    case AtOrAfter:
        if (key.isEmpty())
            cur.moveFirst();
        else
            cur.moveTo(key, true);
        break;
    case After:
        // Without the key itself the cursor already stands on the first greater entry.
        if (cur.moveTo(key)) cur.moveNext();
        // On a file whose key order is damaged the entry reached may sort before key: stepping
        // over such entries keeps a walk strictly rising, so it meets every key at most once.
        while (cur.isValid() && cur.readKey() <= key)
            cur.moveNext();
        break;
    case Before:
        if (cur.moveTo(key) || cur.isValid())
            cur.movePrev();
        else
            cur.moveLast();                           // every entry is smaller
        while (cur.isValid() && cur.readKey() >= key) // as for After, on damaged order
            cur.movePrev();
        break;
    case AtOrBefore:
        if (!cur.moveTo(key)) {
            if (cur.isValid())
                cur.movePrev();
            else
                cur.moveLast();
        }
        break;
    }
    if (cur.isValid()) {
        d_key = cur.readKey();
        d_onEntry = d_key.startsWith(within);
    } else
        d_onEntry = false;
    if (d_onEntry)
        d_value = cur.readValue();
    else
        clear();
    return d_onEntry;
}

void PrefixWalk::clear()
{
    d_key.clear();
    d_value.clear();
    d_onEntry = false;
}
