#ifndef OLN_LINKRENDERER_H
#define OLN_LINKRENDERER_H

// LinkRenderer turns the binary links of item texts into what the reader sees, for one
// repository: a link object (icon, bold ident prefix, composed text) whose text is made from the
// target's paragraph number, context outline, ident, title or text as the link's attributes ask,
// "<null reference>" for a target that no longer exists, and the "xoid" URL of the target wherever
// a link must become a plain href. Links of other repositories are left to the caller (false),
// which shows them as plain hyperlinks.
//
// The outline editor's controller uses it as its renderer; the HTML export loads item texts
// through it. It refers to the transaction (not owned), which must outlive it. GUI thread only.

#include <QString>
#include <Txt/LinkRendererInterface.h>
#include <Udb/Obj.h>

namespace Udb {
class Transaction;
}

namespace Oln {

class Link;

class LinkRenderer : public Txt::LinkRendererInterface
{
public:
    // The three parts a link object is inserted with.
    struct Parts
    {
        QString text; // the composed (and elided) text
        QString icon; // the icon resource of the described object's type, when asked for
        QString id;   // the described object's ident, when asked for
    };

    explicit LinkRenderer(Udb::Transaction* txn) : d_txn(txn) {}

    // Composes the parts of a link of this repository; false when the link names another one.
    // A target that does not exist gives the text "<null reference>" and no icon or ident.
    static bool compose(Udb::Transaction* txn, const Link& link, Parts& out);
    // The composed text of a payload as it would be shown; empty for an invalid payload or one
    // of another repository.
    static QString renderText(Udb::Transaction* txn, const QByteArray& payload);

    // The object a link follows to: the existing object a valid payload of this repository names;
    // a null handle for every other payload (invalid, another repository, an OID above 32 bits,
    // a missing object).
    static Udb::Obj getTarget(Udb::Transaction* txn, const QByteArray& payload);

    // Inserts the link object for a valid payload of this repository and returns true.
    bool renderLink(Txt::TextCursor& cursor, const QByteArray& payload) override;
    // The "xoid" URL of a valid payload's target; the "binlink:" form otherwise.
    QString linkToUrl(const QByteArray& payload) override;

    Udb::Transaction* getTxn() const { return d_txn; }

private:
    Udb::Transaction* d_txn; // not owned
};

} // namespace Oln

#endif // OLN_LINKRENDERER_H
