/*
 * Turns a link record into text, icon and ident by looking its target up in the repository.
 * renderText and renderLink decode the payload and hand it to compose; getTarget makes the same
 * repository test itself because it wants the object, not its text. linkToUrl needs no lookup,
 * since the OID and UUID are enough for the URL. No result is kept between calls, so a link is
 * composed from the target as it is at that moment.
 */
#include "LinkRenderer.h"
#include "Link.h"
#include "OutlineItem.h"
#include "TypeRegistry.h"
#include <Txt/TextCursor.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

using Udb::Obj;

namespace Oln {

bool LinkRenderer::compose(Udb::Transaction* txn, const Link& link, Parts& out)
{
    out = Parts();
    // The UUID is compared before the lookup because an OID has meaning only inside its own
    // repository; elsewhere the same number could name an unrelated object.
    if (txn == nullptr || link.d_db.isNull() || link.d_db != OutlineItem::getRepoUuid(txn->getDb())) return false;
    Obj target = OutlineItem::objectOf(txn, link.d_oid);
    if (!OutlineItem::exists(target)) {
        out.text = QStringLiteral("<null reference>");
        return true;
    }
    bool isItem = OutlineItem::isItem(target);
    // An alias is followed one step, and isItem is asked again because the aliased object decides
    // how number and context are found below.
    if (isItem) {
        const Obj aliased = OutlineItem::getAlias(target);
        if (!aliased.isNull()) {
            target = aliased;
            isItem = OutlineItem::isItem(target);
        }
    }
    QString number;
    if (link.d_panr && isItem) number = OutlineItem::getParagraphNumber(target);
    bool home = link.d_home;
    QString itemText;
    // The object that gives icon, ident and name: the target, or with home set its home item or
    // parent. If that context is missing, the link is composed as if home were off.
    Obj described = target;
    if (home) {
        const Obj context = isItem ? OutlineItem::getHome(target) : target.getParent();
        if (!OutlineItem::exists(context)) {
            home = false;
        } else {
            if (link.d_subn) itemText = OutlineItem::getPlainText(target);
            if (!isItem && link.d_panr) number = OutlineItem::getAltIdentOrIdent(target);
            described = context;
        }
    }
    if (link.d_icon) out.icon = TypeRegistry::getIcon(described.getType());
    if (link.d_id) out.id = OutlineItem::getAltIdentOrIdent(described);
    QString name;
    if (link.d_name) name = OutlineItem::getPlainText(described);

    QString text;
    // Name "Plan", number "2.1" and item text "Buy paper" give "Plan: 2.1 Buy paper"; without
    // home, the target's own name follows the number. Separators appear only between parts that
    // are not empty.
    if (home) {
        text = name;
        if ((!number.isEmpty() || !itemText.isEmpty()) && !name.isEmpty()) text += QStringLiteral(": ");
        text += number;
        if (!number.isEmpty() && !itemText.isEmpty()) text += QLatin1Char(' ');
        text += itemText;
    } else {
        text = number;
        if (!number.isEmpty() && !name.isEmpty()) text += QLatin1Char(' ');
        text += name;
    }
    // The dots come on top of the limit: with d_elid 50, a text of 60 characters shrinks to 53,
    // while one of exactly 50 stays whole.
    if (link.d_elid != 0 && text.size() > link.d_elid) text = text.left(link.d_elid) + QStringLiteral("...");
    out.text = text;
    return true;
}

QString LinkRenderer::renderText(Udb::Transaction* txn, const QByteArray& payload)
{
    Link link;
    Parts parts;
    if (!link.readFrom(payload) || !compose(txn, link, parts)) return QString();
    return parts.text;
}

Obj LinkRenderer::getTarget(Udb::Transaction* txn, const QByteArray& payload)
{
    Link link;
    if (txn == nullptr || !link.readFrom(payload) || link.d_db.isNull() ||
        link.d_db != OutlineItem::getRepoUuid(txn->getDb()))
        return Obj();
    const Obj target = OutlineItem::objectOf(txn, link.d_oid);
    return OutlineItem::exists(target) ? target : Obj();
}

bool LinkRenderer::renderLink(Txt::TextCursor& cursor, const QByteArray& payload)
{
    Link link;
    Parts parts;
    if (!link.readFrom(payload) || !compose(d_txn, link, parts)) return false;
    cursor.insertLink(payload, parts.text, parts.icon, parts.id);
    return true;
}

QString LinkRenderer::linkToUrl(const QByteArray& payload)
{
    Link link;
    if (!link.readFrom(payload)) return Txt::LinkRendererInterface::linkToUrl(payload);
    return Obj::objUrl(link.d_oid, link.d_db).toString();
}

} // namespace Oln
