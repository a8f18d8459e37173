#ifndef OLN_OUTLINEFILES_H
#define OLN_OUTLINEFILES_H

// OutlineFiles holds the import and export commands of the outline layer as functions on a
// repository, so that the main window and the command-line tool run the same code: outline
// streams (".kwdx", current and older format), HTML documents, OPML documents, tab-indented text
// and the Ecco text export come in as new outlines entered into the root object's outline queue;
// outlines go out as outline streams, HTML and OPML documents.
//
// Each import is one unit: it holds the database's write lock for the whole import, commits the
// repository's transaction on success, and on failure rolls it back, so that a failed import
// leaves the repository as it was. The transaction must not hold other pending changes. Errors
// are returned as the texts the window shows; exceptions of the database layer are caught and
// returned the same way. Statics only; GUI thread only.

#include <QList>
#include <QString>
#include <Udb/Obj.h>

class QIODevice;

namespace Oln {

class OutlineFiles
{
public:
    // DateTime on an outline: the date the outline is valid for (set when it is created or
    // imported, shown in the outline list). The application shell's atom.
    static quint32 AttrValid;

    enum Format { Guess, Stream, Html, Text, Ecco, Opml };

    struct Result
    {
        QList<Udb::Obj> outlines; // the new outlines, in the order they were made
        QString error;            // empty on success
        bool ok() const { return error.isEmpty(); }
    };

    // The format named "kwdx", "html", "text", "ecco" or "opml" (any case); Guess for anything else.
    static Format formatFromName(const QString& name);
    // The format of a file from its name and first bytes: an outline stream when the bytes start
    // like one, HTML for ".html" and ".htm" or markup at the start, OPML for ".opml" or an XML
    // document whose root element is "opml", else tab-indented text. The
    // Ecco export looks like text and is only chosen by name (".ecco") or explicitly.
    static Format guessFormat(const QString& fileName, const QByteArray& head);

    // Opens and imports the file in the given format (Guess: guessFormat()). The repository root
    // object's transaction is used.
    static Result importFile(const QString& path, const Udb::Obj& root, Format format = Guess);
    // An outline stream of either format. The current format names the outline from its header;
    // the older one after `fileName` without its last extension.
    static Result importStream(QIODevice* in, const Udb::Obj& root, const QString& fileName);
    // An HTML document (decoded in the character set it declares, UTF-8 when none; ISO-8859-1
    // and character sets the toolkit cannot decode are read as Windows-1252, the latter with a
    // warning in the log), images relative to `baseDir`. An outline without a title is named
    // after `fileName`.
    static Result importHtml(const QByteArray& bytes, const Udb::Obj& root, const QString& fileName,
                             const QString& baseDir);
    // Tab-indented text as one new outline named `name`.
    static Result importText(const QString& text, const Udb::Obj& root, const QString& name);
    // The Ecco text export: one locked outline per unindented line.
    static Result importEcco(QIODevice* in, const Udb::Obj& root);
    // An OPML document (OpmlToOutline) as one new outline, named by its head's title or else after
    // `fileName` without its last extension. A document that is not well-formed or not OPML
    // changes nothing.
    static Result importOpml(QIODevice* in, const Udb::Obj& root, const QString& fileName);

    // Writes the outline as an outline stream with its header. Returns the error text.
    static QString exportStream(const Udb::Obj& outline, QIODevice* out);
    // Writes the outline as an HTML document (idents shown, file links by name) with the title
    // (the outline's name when empty). Returns the error text.
    static QString exportHtml(const Udb::Obj& outline, QIODevice* out, const QString& title = QString());
    // Writes the outline as an OPML document (OutlineToOpml). Returns the error text.
    static QString exportOpml(const Udb::Obj& outline, QIODevice* out);
    // Writes the outline as a Markdown document (OutlineToMarkdown), its images as PNG files in
    // `imageDir` named `imageBase`-N.png. Returns the error text.
    static QString exportMarkdown(const Udb::Obj& outline, QIODevice* out, const QString& imageDir,
                                  const QString& imageBase);
    // Writes the outline to the file, as HTML for ".html" and ".htm", OPML for ".opml", Markdown for
    // ".md" (images beside it), else as an outline stream.
    // The file is replaced only once it is written completely. Returns the error text.
    static QString exportFile(const Udb::Obj& outline, const QString& path);

    OutlineFiles() = delete;
};

} // namespace Oln

#endif // OLN_OUTLINEFILES_H
