#ifndef TXT_BMLPARSER_H
#define TXT_BMLPARSER_H

// BmlParser walks the tokens of one "bml" rich-text stream and checks them against the stream's
// grammar: the frame "rtxt" with the version slot "ver" = Ascii "0.1", then paragraph frames
// ("par", "h1" .. "h6"), list paragraphs ("lst" with the slots "ls" and "il") and code blocks
// ("code"), each paragraph holding "frag" (a format byte and text cells), "img" (the size slots
// "w", "h" and an Image or Picture cell) and "anch" ("url" or "link", and "text") frames. What the
// stream says is handed to a Sink as it is read; building a document (TextInStream) and writing
// HTML (bmlToHtml) are the two sinks, so both accept exactly the same streams and fail with the
// same messages.
//
// A stream that breaks the grammar ends the parse with one of these messages: "expecting frame
// 'rtxt'", "invalid frame type", "expecting slot 'ver'", "invalid slot", "invalid stream version",
// "expecting frame 'par' or 'lst'", "expecting frame", "expecting frame 'frag', 'img' or 'anch'",
// "invalid token", "invalid indentation level", "expecting slot 'il' or 'ls'", "unknown list
// style", "expecting 'frag' slots or end", "expecting format or text slot", "document too large";
// or with the message of a Stream::StreamException raised while reading. What the sink received
// before the fault stays with the sink.
//
// A parser is used for one stream. The sink is not owned and must outlive parse(). Not
// thread-safe.

#include <QByteArray>
#include <QString>

namespace Stream {
class DataCell;
class DataReader;
} // namespace Stream

namespace Txt {

class BmlParser
{
public:
    // Receives the content of a valid stream in stream order. Calls come only between start()
    // and the end of the parse; finish() only after a stream read to its end without fault.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // The header was valid; content follows.
        virtual void start() {}
        // A paragraph frame: 0 for "par", 1..6 for "h1" .. "h6".
        virtual void beginParagraph(int heading) = 0;
        // A list paragraph ("lst"); its "ls" and "il" slots follow as calls below.
        virtual void beginListItem() = 0;
        // "il"; false refuses the level ("invalid indentation level").
        virtual bool setIndentLevel(int level) = 0;
        // "ls" with a style 1..6 (disc, circle, square, decimal, lower and upper letters).
        virtual void setListStyle(int style) = 0;
        // The end of a "par", "h1" .. "h6" or "lst" frame.
        virtual void endParagraph() = 0;
        // A "code" frame begins; code() follows at its end with the frame's text.
        virtual void beginCode() = 0;
        virtual void code(const QString& text) = 0;
        // A text cell of a "frag" frame with the format byte that applies to it.
        virtual void text(const QString& text, quint8 flags) = 0;
        // The Image or Picture cell of an "img" frame; width and height are -1 unless both size
        // slots came before the cell.
        virtual void image(const Stream::DataCell& cell, int width, int height) = 0;
        // An "anch" frame at its end: the "url" bytes, the "link" payload and the "text".
        virtual void anchor(const QByteArray& url, const QByteArray& link, const QString& text) = 0;
        // The stream was read to its end.
        virtual void finish() {}
    };

    // The default of setMaxChars().
    static constexpr qint64 DefaultMaxChars = 16 * 1024 * 1024;

    explicit BmlParser(Sink& sink) : d_sink(sink) {}
    BmlParser(const BmlParser&) = delete;
    BmlParser& operator=(const BmlParser&) = delete;

    // The most characters (text, paragraph breaks, objects, link texts and addresses) the stream
    // may hand to the sink; a stream with more fails with "document too large" before the text
    // that crosses the limit reaches the sink.
    void setMaxChars(qint64 maxChars) { d_maxChars = maxChars; }

    // Reads the stream from `in` to its end. Returns the message of the fault, or an empty string
    // when the stream was valid (an empty stream included: nothing reaches the sink then).
    QString parse(Stream::DataReader& in);

private:
    QString run(Stream::DataReader& in);

    Sink& d_sink; // not owned
    qint64 d_maxChars = DefaultMaxChars;
};

} // namespace Txt

#endif // TXT_BMLPARSER_H
