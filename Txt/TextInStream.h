#ifndef TXT_TEXTINSTREAM_H
#define TXT_TEXTINSTREAM_H

// TextInStream reads a "bml" stream (as written by TextOutStream) into a rich-text document at a
// text cursor: paragraphs ("par", "h1" .. "h6"), list paragraphs ("lst"), code blocks ("code")
// and their text runs, images and links. Binary links are handed to the link renderer when one is
// given; without one they are inserted as URL anchors in their "binlink:" form.
//
// A reader is reusable; it keeps only the message of the last failure. The style table and the
// renderer are not owned and must outlive the reader. GUI thread only.

#include <QString>
#include <Txt/BmlParser.h>

namespace Stream {
class DataReader;
}

namespace Txt {

class Styles;
class TextCursor;
class LinkRendererInterface;

class TextInStream
{
public:
    // `styles` null means the shared instance.
    explicit TextInStream(Styles* styles = nullptr, LinkRendererInterface* renderer = nullptr);

    // Reads one stream into the document at `cursor`, which ends behind the inserted text. With
    // `insert` false the document is being filled from scratch and loses the empty paragraph it
    // started with; with `insert` true the first paragraph continues the one at the cursor.
    // False on a malformed stream (getError() tells why); text read before the fault stays.
    // An empty stream succeeds and changes nothing.
    bool readFrom(Stream::DataReader& in, TextCursor& cursor, bool insert = false);

    // The message of the last failure; empty after a success.
    QString getError() const { return d_error; }

    // The most characters (text, line ends and embedded objects) one read may insert. A stream
    // that would insert more fails with "document too large" before the text that crosses the
    // limit is inserted, so a small but highly compressed stream never builds a huge document.
    static constexpr qint64 DefaultMaxChars = BmlParser::DefaultMaxChars;
    void setMaxChars(qint64 maxChars) { d_maxChars = maxChars; }
    qint64 maxChars() const { return d_maxChars; }

private:
    Styles* d_styles;                  // not owned
    LinkRendererInterface* d_renderer; // not owned, may be null
    QString d_error;
    qint64 d_maxChars = DefaultMaxChars;
};

} // namespace Txt

#endif // TXT_TEXTINSTREAM_H
