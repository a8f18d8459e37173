#ifndef TXT_TEXTHTMLIMPORTER_H
#define TXT_TEXTHTMLIMPORTER_H

// TextHtmlImporter builds rich text from HTML: item texts stored as HTML, HTML pasted into an item,
// HTML re-read by the export. The document structure (paragraphs, margins, lists, tables,
// character formats, CSS, entities, white space) is the toolkit's own HTML import; on top of it the
// importer brings in the two things the program's HTML writer adds:
// - an img element whose src is a "data:" URL becomes an embedded image object (ImageObjectType
//   holding the decoded QImage in ImageProperty, ImageSizeProperty when the element has both a
//   width and a height attribute), drawn by ImageGlyph;
// - while a link renderer is set, an a element whose href starts with "binlink:" (any case) is
//   handed to the renderer with its payload instead of being imported: renderLink() inserts the
//   link, or, when it declines, a URL anchor with href linkToUrl(payload) and the element's own
//   text is inserted. The element's content is not imported.
// Text from the toolkit's code, tt, kbd, samp and pre elements uses the family "Courier New",
// "courier" with fixed pitch, so that it counts as fixed text for the rest of the program.
//
// When the HTML contains "<!--StartFragment-->", only the part from there up to
// "<!--EndFragment-->" (or to the end when that marker is missing or comes first) is imported, with
// a qrichtext meta tag of the HTML kept in front of it.
//
// An importer is used for one import. It owns nothing; the document, the resource provider and the
// renderer must outlive import(). GUI thread only.

#include <QString>
#include <QTextCursor>

class QTextDocument;

namespace Txt {

class LinkRendererInterface;

class TextHtmlImporter
{
public:
    enum ImportMode {
        ImportToDocument, // replaces the document's contents, with its body attributes; clears undo
        ImportToFragment  // inserts at the cursor as one undo step
    };

    // Imports into `doc`; in fragment mode at the document's start. `resourceProvider` resolves
    // resources referenced by the HTML in fragment mode (the document resolves its own otherwise).
    TextHtmlImporter(QTextDocument* doc, const QString& html, ImportMode mode = ImportToFragment,
                     const QTextDocument* resourceProvider = nullptr);
    // Fragment mode at `cursor`; a selection is replaced.
    TextHtmlImporter(const QTextCursor& cursor, const QString& html, const QTextDocument* resourceProvider = nullptr);
    TextHtmlImporter(const TextHtmlImporter&) = delete;
    TextHtmlImporter& operator=(const TextHtmlImporter&) = delete;

    // Not owned; null imports "binlink:" anchors as plain URL anchors.
    void setLinkRenderer(LinkRendererInterface* renderer) { d_renderer = renderer; }

    // Inserts the HTML. Afterwards cursor() stands at the end of what was inserted.
    void import();
    QTextCursor cursor() const { return d_cursor; }

    // The part of `html` that is imported (the fragment marker rule above).
    static QString extractFragment(const QString& html);

private:
    QString prepareBinaryLinks(const QString& html);
    // Converts data images, rendered-link stand-ins and monospace text in [from, to); true when it
    // made embedded images.
    bool convert(int from, int to);
    void installImageGlyph(int from, int to);

    QTextDocument* d_doc;                        // not owned
    const QTextDocument* d_resourceProvider;     // not owned
    LinkRendererInterface* d_renderer = nullptr; // not owned
    QString d_html;
    ImportMode d_mode;
    QTextCursor d_cursor;
    struct PendingLink
    {
        QByteArray payload;
        QString text;
    };
    QList<PendingLink> d_links;
};

} // namespace Txt

#endif // TXT_TEXTHTMLIMPORTER_H
