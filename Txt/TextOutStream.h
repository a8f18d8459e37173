#ifndef TXT_TEXTOUTSTREAM_H
#define TXT_TEXTOUTSTREAM_H

// TextOutStream writes a rich-text document as a "bml" stream: the frame "rtxt" with the version
// slot "ver" = "0.1", then one frame per paragraph of the root frame ("par", or "h1" .. "h6" for
// headings), per list paragraph ("lst") and per code block ("code"), each holding its content
// frames "frag" (a text run with its character flags), "img" (an embedded image) and "anch" (a
// URL or binary link). Tables and frames of other kinds are not written.
//
// The functions are stateless; the document is only read. GUI thread only (documents are).

#include <QByteArray>

class QTextDocument;
class QTextStream;

namespace Stream {
class DataReader;
class DataWriter;
} // namespace Stream

namespace Txt {

class TextOutStream
{
public:
    // Writes the whole document as one "rtxt" frame; a null document writes nothing. Throws
    // Stream::StreamException when a URL anchor's href is not ASCII.
    static void writeTo(Stream::DataWriter& out, const QTextDocument* doc);
    // The stream bytes of writeTo() for `doc`.
    static QByteArray toBml(const QTextDocument* doc);

    // Translates a bml stream into HTML token by token, without building a document (see
    // bmlToHtml() in TextHtmlExporter.h). False, with "ERROR: " and the message in the output, on a
    // malformed stream.
    static bool toHtml(Stream::DataReader& in, QTextStream& out, bool fragmentOnly = false);

    // True when the document needs the stream to keep its looks: a paragraph style or frame kind,
    // an anchor, an object or image property, or any of the seven character attributes.
    static bool hasRichContent(const QTextDocument* doc);

    TextOutStream() = delete;
};

} // namespace Txt

#endif // TXT_TEXTOUTSTREAM_H
