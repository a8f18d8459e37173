#ifndef OLN_OUTLINETOHTML_H
#define OLN_OUTLINETOHTML_H

// OutlineToHtml writes one outline as a single HTML 4.0 document, or as a bare fragment: every
// item becomes a heading (titles) or a block indented by its depth, labelled with its paragraph
// number and an anchor named by its OID, and carrying its rich text as compact HTML. Links to
// items of the same outline become in-page anchors ("#OID"), links elsewhere "xoid" URLs; an alias
// shows its target's text behind an arrow that points at the target.
//
// An exporter is a small value; writeHtml() may be called any number of times. The outline's
// transaction must outlive the call. GUI thread only (texts are laid out in rich-text documents).

#include <QByteArray>
#include <QSet>
#include <QString>
#include <Stream/DataCell.h>
#include <Udb/Obj.h>

class QTextStream;

namespace Oln {

class OutlineToHtml
{
public:
    // showIds: write each item's ident; fileLinks: write file URLs as the bare file name.
    explicit OutlineToHtml(bool showIds = true, bool fileLinks = true);

    // Writes the outline to out (whose encoding becomes UTF-8). An empty title is replaced by the
    // outline's name; the title is always escaped. With fragmentOnly only the items are written.
    // Does nothing for a null outline.
    void writeHtml(QTextStream& out, const Udb::Obj& outline, const QString& title = QString(),
                   bool fragmentOnly = false);
    // writeHtml() into a string.
    QString toHtml(const Udb::Obj& outline, const QString& title = QString(), bool fragmentOnly = false);

    // The style block of the document's head.
    static const char* const s_styleBlock;

    // The href of a link payload in an export of `outline`: "#OID" for an item of the outline,
    // else the target's "xoid" URL; empty for a payload that does not decode.
    static QString linkHref(const QByteArray& payload, const Udb::Obj& outline);

private:
    void writeItems(QTextStream& out, const Udb::Obj& item, const QString& number, int level);
    void writeItem(QTextStream& out, const Udb::Obj& item, const QString& number, int level);
    void writeFragment(QTextStream& out, const Stream::DataCell& text, const QString& ident, const QString& aliasHref);
    // The href of an object: "#OID" for an item of the exported outline, else its "xoid" URL.
    QString hrefOf(const Udb::Obj& target) const;

    Udb::Obj d_oln;
    bool d_showIds;
    bool d_fileLinks;
    QSet<quint32> d_written; // items written by the running writeHtml()
};

} // namespace Oln

#endif // OLN_OUTLINETOHTML_H
