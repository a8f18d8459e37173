/*
 * Compares facts the repository stores twice and returns one line of text per disagreement, so an
 * empty list means that none was found. The passes cover the home of items against the tree,
 * sub-object lists against owner and sibling links, the alias index against the aliases, and
 * counted back references against the links in texts. Each pass gathers its own data and depends
 * on no other; check() runs them all under one read lock. As the data may be damaged, walks along
 * sub-object lists are bounded by the number of objects. Nothing is repaired here.
 */
#include "RepositoryCheck.h"

#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <QHash>
#include <QSet>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/Extent.h>
#include <Udb/Idx.h>
#include <Udb/Transaction.h>

namespace Oln {

namespace {

// Goes through the extent rather than the tree, so objects that no owner lists are found as well.
// The size of the result also serves as the bound for list walks.
QList<Udb::Obj> allObjects(Udb::Transaction* txn)
{
    QList<Udb::Obj> out;
    Udb::Extent e(txn);
    for (bool ok = e.first(); ok; ok = e.next())
        out.append(e.getObj());
    return out;
}

} // namespace

QStringList RepositoryCheck::check(Udb::Transaction* txn)
{
    // Held until the joined result is built; the passes take no lock of their own.
    Udb::BtreeStore::ReadLock lock(txn->getDb()->getStore());
    return checkHomes(txn) + checkAggregates(txn) + checkAliasIndex(txn) + checkBackRefs(txn);
}

QStringList RepositoryCheck::checkHomes(Udb::Transaction* txn)
{
    QStringList out;
    const QList<Udb::Obj> all = allObjects(txn);
    // An intact list or tree cannot hold more entries than there are objects, so a walk that gets
    // this far is going round in a loop.
    const int limit = all.size() + 1;
    QSet<quint32> reached;
    for (const Udb::Obj& outline : all) {
        if (outline.getType() != Outline::Type) continue;
        // Depth first over everything below the outline; items must name it as their home.
        QList<Udb::Obj> todo{outline};
        int steps = 0;
        // Bounds the whole walk below one outline, while n below bounds a single sibling list;
        // ownership that leads back to an ancestor would otherwise never run out of work.
        while (!todo.isEmpty() && steps++ < limit) {
            const Udb::Obj o = todo.takeLast();
            // Objects of other types are not checked themselves, but their sub-objects are still
            // visited.
            if (o.getOid() != outline.getOid() && o.getType() == OutlineItem::Type) {
                reached.insert(o.getOid());
                const quint64 home = o.getValue(OutlineItem::AttrHome).getOid();
                if (home != outline.getOid())
                    out << QStringLiteral("item %1 lies in outline %2 but has home %3")
                               .arg(o.getOid())
                               .arg(outline.getOid())
                               .arg(home);
            }
            int n = 0;
            for (Udb::Obj sub = o.getFirstObj(); !sub.isNull() && n < limit; n++) {
                todo.append(sub);
                // next() moves sub on to its following sibling and gives false at the end of the
                // list.
                if (!sub.next()) break;
            }
        }
    }
    // Reached means found through the lists, starting at an outline. An item that merely names an
    // owner, without being in that owner's list, is therefore reported here too.
    for (const Udb::Obj& o : all)
        if (o.getType() == OutlineItem::Type && !reached.contains(o.getOid()))
            out << QStringLiteral("item %1 lies in no outline (home %2)")
                       .arg(o.getOid())
                       .arg(o.getValue(OutlineItem::AttrHome).getOid());
    return out;
}

QStringList RepositoryCheck::checkAggregates(Udb::Transaction* txn)
{
    QStringList out;
    const QList<Udb::Obj> all = allObjects(txn);
    const int limit = all.size() + 1;
    QHash<quint32, quint32> listedUnder; // object -> the owner whose list holds it
    for (const Udb::Obj& owner : all) {
        Udb::Obj prev;
        int n = 0;
        Udb::Obj sub = owner.getFirstObj();
        for (; !sub.isNull() && n < limit; n++) {
            // A list that loops is noticed here as well: on the second round its members are
            // reported with the same owner twice.
            if (listedUnder.contains(sub.getOid()))
                out << QStringLiteral("object %1 is listed under %2 and under %3")
                           .arg(sub.getOid())
                           .arg(listedUnder.value(sub.getOid()))
                           .arg(owner.getOid());
            listedUnder.insert(sub.getOid(), owner.getOid());
            if (sub.getParent().getOid() != owner.getOid())
                out << QStringLiteral("object %1 is listed under %2 but names owner %3")
                           .arg(sub.getOid())
                           .arg(owner.getOid())
                           .arg(sub.getParent().getOid());
            // For the first entry prev is still null, so a first sub-object has to name no
            // previous sibling.
            if (sub.getPrev().getOid() != prev.getOid())
                out << QStringLiteral("object %1 under %2 names %3 as previous sibling instead of %4")
                           .arg(sub.getOid())
                           .arg(owner.getOid())
                           .arg(sub.getPrev().getOid())
                           .arg(prev.getOid());
            prev = sub;
            if (!sub.next()) break;
        }
        // An intact list leaves by the break before n is raised: with 3 objects limit is 4 and n
        // ends at 2 at most, whereas a loop drives n up to 4.
        if (n >= limit) out << QStringLiteral("the sub-object list of %1 does not end").arg(owner.getOid());
        // An owner without sub-objects leaves prev null and must then name no last one either.
        if (owner.getLastObj().getOid() != prev.getOid())
            out << QStringLiteral("object %1 names %2 as last sub-object, its list ends with %3")
                       .arg(owner.getOid())
                       .arg(owner.getLastObj().getOid())
                       .arg(prev.getOid());
    }
    // The opposite direction: from the owner an object names to that owner's list. value() gives 0
    // for an object found in no list, which differs from the owner's OID.
    for (const Udb::Obj& o : all) {
        const Udb::Obj owner = o.getParent();
        if (!owner.isNull() && listedUnder.value(o.getOid()) != owner.getOid())
            out << QStringLiteral("object %1 names owner %2 but is not in its list")
                       .arg(o.getOid())
                       .arg(owner.getOid());
    }
    return out;
}

QStringList RepositoryCheck::checkAliasIndex(Udb::Transaction* txn)
{
    QStringList out;
    Udb::Idx idx(txn, OutlineItem::AliasIndex);
    // Without the index there is nothing to compare, so this single line is the whole result of
    // the pass.
    if (idx.isNull())
        return {QStringLiteral("the alias index \"%1\" is missing").arg(QString::fromLatin1(OutlineItem::AliasIndex))};
    const QList<Udb::Obj> all = allObjects(txn);
    // What the aliases say: target -> aliases.
    QHash<quint64, QSet<quint32>> expected;
    for (const Udb::Obj& o : all) {
        const Stream::DataCell a = o.getValue(OutlineItem::AttrAlias);
        // Objects whose alias value is not an OID are no aliases and are not expected in the
        // index.
        if (a.getType() == Stream::DataCell::TypeOid) expected[a.getOid()].insert(o.getOid());
    }
    // What the index says, for every object that could be a target.
    int found = 0;
    for (const Udb::Obj& target : all) {
        QSet<quint32> indexed;
        Stream::DataCell key;
        key.setOid(target.getOid());
        // seek() goes to the first entry for the target and nextKey() through the others with the
        // same key; getOid() is the alias an entry stands for.
        for (bool ok = idx.seek(key); ok; ok = idx.nextKey())
            indexed.insert(idx.getOid());
        found += indexed.size();
        // take() also removes the target, so that after this loop expected holds just the targets
        // that do not exist.
        const QSet<quint32> want = expected.take(target.getOid());
        for (quint32 a : want)
            if (!indexed.contains(a))
                out << QStringLiteral("alias %1 of %2 is missing from the alias index").arg(a).arg(target.getOid());
        for (quint32 a : indexed)
            if (!want.contains(a))
                out << QStringLiteral("the alias index lists %1 as alias of %2, which it is not")
                           .arg(a)
                           .arg(target.getOid());
    }
    // Aliases of objects that do not exist are indexed too; count them in.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (it.key() > 0xFFFFFFFFu) continue;
        QSet<quint32> indexed;
        Stream::DataCell key;
        key.setOid(it.key());
        for (bool ok = idx.seek(key); ok; ok = idx.nextKey())
            indexed.insert(idx.getOid());
        // Counts what the index holds, not what was expected, because the sum is compared with the
        // total number of entries below.
        found += indexed.size();
        for (quint32 a : it.value())
            if (!indexed.contains(a))
                out << QStringLiteral("alias %1 of %2 is missing from the alias index").arg(a).arg(it.key());
    }
    // Entries for targets that neither exist nor are named by any alias.
    Udb::BtreeCursor cur;
    cur.open(txn->getDb()->getStore(), idx.getIndex(), false);
    int entries = 0;
    for (bool ok = cur.moveFirst(); ok; ok = cur.moveNext())
        entries++;
    // With 12 entries, 9 found under existing targets and 2 under missing ones, found is 11 and
    // the entry left over is reported. Wrong entries under an existing target were listed above
    // and are part of found, so they cause no second message here.
    if (entries != found)
        out << QStringLiteral("the alias index holds %1 entries, %2 of them for aliases found").arg(entries).arg(found);
    return out;
}

QStringList RepositoryCheck::checkBackRefs(Udb::Transaction* txn)
{
    QStringList out;
    // OutlineItem does the counting and comparing; each difference it returns becomes one line,
    // with the target before the source.
    for (const OutlineItem::BackRefDiff& d : OutlineItem::checkBackRefs(txn))
        out << QStringLiteral("back reference %1 <- %2: %3 counted, %4 links in the text")
                   .arg(d.target)
                   .arg(d.source)
                   .arg(d.stored)
                   .arg(d.expected);
    return out;
}

} // namespace Oln
