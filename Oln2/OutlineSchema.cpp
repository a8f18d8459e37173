/*
 * Prepares a repository for outlines: it fixes the atom numbers, makes sure that the preset and
 * the alias index exist, and fetches the root object whose slots list the outlines. The atoms are
 * static members shared by the whole process, and the other steps build on them, so setAtoms() has
 * to come first. setUpRepository() strings the steps together for one transaction.
 */
#include "OutlineSchema.h"
#include "Outline.h"
#include "OutlineItem.h"
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/IndexMeta.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>

using Udb::ContentObject;
using Udb::Obj;

namespace Oln {

const QUuid OutlineSchema::s_rootUuid("{4A21E972-C254-4282-BD9F-714F8E0C7865}");
const char* const OutlineSchema::s_presetName = "OlnStart + 1000";

void OutlineSchema::setAtoms()
{
    // Stored objects are keyed by these numbers; with a changed value, fields already written
    // would no longer be found.
    ContentObject::AttrCreatedOn = OlnStart + 1;
    ContentObject::AttrModifiedOn = OlnStart + 2;
    ContentObject::AttrText = OlnStart + 4;
    ContentObject::AttrIdent = OlnStart + 22;
    ContentObject::AttrAltIdent = 4; // a plain small number in every repository
    OutlineItem::Type = OlnStart + 10;
    OutlineItem::AttrIsExpanded = OlnStart + 11;
    OutlineItem::AttrIsTitle = OlnStart + 12;
    OutlineItem::AttrIsReadOnly = OlnStart + 13;
    OutlineItem::AttrHome = OlnStart + 16;
    OutlineItem::AttrAlias = OlnStart + 18;
    OutlineItem::AttrHasItems = 16; // a plain small number in every repository
    Outline::Type = OlnStart + 17;
}

void OutlineSchema::init(Udb::Database* db)
{
    setAtoms();
    OutlineItem::AliasIndex = "IdxItemAlias";
    db->presetAtom(s_presetName, OlnStart + 1000);
    // The index definition uses AttrAlias, so the atoms must be set by now. The lookup keeps a
    // second opening from creating the index again.
    if (db->findIndex(OutlineItem::AliasIndex) == 0) {
        Udb::IndexMeta meta(Udb::IndexMeta::Value);
        meta.d_items.append(Udb::IndexMeta::Item(OutlineItem::AttrAlias));
        db->createIndex(OutlineItem::AliasIndex, meta);
    }
}

Obj OutlineSchema::getRoot(Udb::Transaction* txn, bool create)
{
    if (txn == nullptr) return Obj();
    return create ? txn->getOrCreateObject(s_rootUuid) : txn->getObject(s_rootUuid);
}

void OutlineSchema::installBackRefHook(Udb::Transaction* txn)
{
    OutlineItem::setBackRefsEnabled(true);
    txn->addCallback(OutlineItem::onPreCommit);
}

Obj OutlineSchema::setUpRepository(Udb::Transaction* txn)
{
    Udb::Database* db = txn->getDb();
    init(db);
    Obj root = getRoot(txn, !db->isReadOnly());
    // Committing before the hook is installed lets the new root object go in without the
    // pre-commit callback running.
    txn->commit();
    txn->setIndividualNotify(false);
    installBackRefHook(txn);
    return root;
}

void OutlineSchema::appendToRoot(const Obj& root, const Obj& outline)
{
    if (root.isNull() || outline.isNull()) return;
    Stream::DataCell c;
    c.setOid(outline.getOid());
    Obj(root).appendSlot(c);
}

QList<Obj> OutlineSchema::getOutlines(const Obj& root)
{
    QList<Obj> res;
    if (root.isNull()) return res;
    Udb::Qit q = root.getFirstSlot();
    if (q.isNull()) return res;
    do {
        const Stream::DataCell v = q.getValue();
        // In a do-while loop, continue jumps to the condition, so q.next() still moves past the
        // skipped entry.
        if (v.getType() != Stream::DataCell::TypeOid) continue;
        const Obj o = OutlineItem::objectOf(root.getTxn(), v.getOid());
        if (OutlineItem::exists(o)) res.append(o);
    } while (q.next());
    return res;
}

} // namespace Oln
