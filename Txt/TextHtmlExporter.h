#ifndef TXT_TEXTHTMLEXPORTER_H
#define TXT_TEXTHTMLEXPORTER_H

// TextHtmlExporter writes a rich-text document as compact, hand-written HTML: no style sheets,
// no CSS, only the tags for paragraphs, line breaks, lists, tables, the seven character
// attributes, links and images. It knows the program's conventions: binary links (their hrefs come
// from a LinkRendererInterface or are written in the "binlink:" form) and embedded images (written
// as PNG data URLs).
//
// An exporter is used for one export: construct it, set the options, call toHtml(). It does not own
// the document nor the renderer; both must outlive the call. GUI thread only (images may be
// pixmaps).

#include <QHash>
#include <QString>
#include <QTextFrame>

class QTextDocument;
class QTextStream;
class QTextBlock;
class QTextCharFormat;
class QTextFragment;
class QTextList;
class QTextTable;

namespace Stream {
class DataReader;
}

namespace Txt {

class LinkRendererInterface;

class TextHtmlExporter
{
public:
    // With `paragraphMode` every paragraph is enclosed in <p> and </p>; without it paragraphs are
    // separated by <br>.
    TextHtmlExporter(const QTextDocument* doc, bool paragraphMode);
    TextHtmlExporter(const TextHtmlExporter&) = delete;
    TextHtmlExporter& operator=(const TextHtmlExporter&) = delete;

    // Gives binary links the hrefs of `renderer` (not owned; null: the "binlink:" form).
    void setLinkRenderer(LinkRendererInterface* renderer) { d_renderer = renderer; }
    // With file links, a URL whose scheme starts with "file" is written as the file URL of its bare
    // file name (the directory dropped).
    void setFileLinks(bool on) { d_fileLinks = on; }

    // The HTML of the whole document. Unless `fragmentOnly` it is a complete page: "<html>", a
    // META element naming `encoding` when that is not empty, "<body>" ... "</body></html>".
    QString toHtml(const QString& encoding = QString(), bool fragmentOnly = false);

    // `text` with "&", "<" and ">" escaped.
    static QString escape(const QString& text);

private:
    void emitFrameChildren(QTextFrame::iterator it, const QTextFrame::iterator& end);
    void emitFrame(const QTextFrame* frame);
    void emitTable(const QTextTable* table);
    void emitBlock(const QTextBlock& block);
    void emitFragment(const QTextFragment& fragment);
    void emitFragmentText(const QString& text, const QTextCharFormat& format);
    void emitImage(const QTextCharFormat& format);
    void openList(const QTextList* list);
    void closeList(const QTextList* list);
    QString anchorHref(const QTextCharFormat& format) const;

    QString d_html;
    const QTextDocument* d_doc;                  // not owned
    LinkRendererInterface* d_renderer = nullptr; // not owned
    bool d_paragraphMode;
    bool d_firstBlock = true;
    bool d_fileLinks = false;
    // Lists whose opening tag has been written, each with the position of its last item that has
    // text (the item after which the list is closed).
    QHash<const QTextList*, int> d_openLists;
};

// Translates one bml stream (as written by TextOutStream) into HTML token by token, without
// building a document: "par" becomes <p>, "h1" .. "h6" <h1> .. <h6>, "code" <pre>, "lst" list
// items of one <ul> per run of items, "frag" text with <em>, <strong>, <ins>, <del>, <sup>, <sub>,
// <code>, "img" a PNG data URL image (a recorded picture drawn into one) and "anch" a link (binary
// links in the "binlink:" form). Unless `fragmentOnly` the output is a complete page. The stream is
// checked by the same parser as TextInStream's (BmlParser), so it accepts the same streams and
// fails with the same messages. On an error "ERROR: " and the message are written, the elements
// still open are closed, and the result is false.
bool bmlToHtml(Stream::DataReader& in, QTextStream& out, bool fragmentOnly = false);

} // namespace Txt

#endif // TXT_TEXTHTMLEXPORTER_H
