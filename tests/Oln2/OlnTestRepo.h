#ifndef OLN_TESTS_OLNTESTREPO_H
#define OLN_TESTS_OLNTESTREPO_H

// Test fixture of the outline tests: one repository file set up the way the program opens it, and
// helpers that build item texts holding links in the program's own formats.

#include <Oln2/Link.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUuid>
#include <Stream/DataCell.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/TextCursor.h>
#include <Txt/TextOutStream.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>
#include <memory>

namespace OlnTest {

// Fresh repository paths in one temporary directory per test.
class Paths
{
public:
    QString fresh() { return d_dir.filePath(QString("r%1.kwdb").arg(++d_n)); }

private:
    QTemporaryDir d_dir;
    int d_n = 0;
};

struct Repo
{
    Udb::Database db;
    std::unique_ptr<Udb::Transaction> txn;
    Udb::Obj root;
    explicit Repo(const QString& path)
    {
        db.open(path);
        txn.reset(new Udb::Transaction(&db));
        root = Oln::OutlineSchema::setUpRepository(txn.get());
    }
    ~Repo() { txn.reset(); }
    QUuid uuid() { return db.getDbUuid(true); }
    Udb::Obj outline(const QString& name)
    {
        Udb::Obj o = Oln::Outline::createOutline(txn.get(), name);
        Oln::OutlineSchema::appendToRoot(root, o);
        return o;
    }
};

inline QByteArray payload(quint64 oid, const QUuid& db)
{
    return Oln::Link(oid, db).writeTo();
}

inline QByteArray payload(const Udb::Obj& target)
{
    return payload(target.getOid(), target.getDb()->getDbUuid(true));
}

// A bml text: `prefix`, then one binary link per payload, each followed by a blank.
inline Stream::DataCell bmlText(const QList<QByteArray>& links, const QString& prefix = QStringLiteral("see "))
{
    QTextDocument doc;
    Txt::TextCursor cur(&doc);
    cur.insertText(prefix);
    for (const QByteArray& p : links) {
        cur.insertLink(p, QStringLiteral("link"));
        cur.insertText(QStringLiteral(" "));
    }
    Stream::DataCell c;
    c.setBml(Txt::TextOutStream::toBml(&doc));
    return c;
}

// An HTML text with one "binlink:" anchor per payload.
inline Stream::DataCell htmlText(const QList<QByteArray>& links)
{
    QString html = QStringLiteral("<html><body><p>see ");
    for (const QByteArray& p : links)
        html += QString("<a href=\"%1\">link</a> ").arg(Txt::binLinkToUrl(p));
    html += QStringLiteral("</p></body></html>");
    Stream::DataCell c;
    c.setHtml(html);
    return c;
}

inline Stream::DataCell plainText(const QString& s)
{
    Stream::DataCell c;
    c.setString(s);
    return c;
}

// Stores text as the item's text the way the editor does: counts first, then the text.
inline void setText(const Udb::Obj& item, const Stream::DataCell& text)
{
    Oln::OutlineItem::updateBackRefs(item, text);
    Udb::Obj(item).setValue(Udb::ContentObject::AttrText, text);
}

} // namespace OlnTest

#endif // OLN_TESTS_OLNTESTREPO_H
