// The bml-to-HTML translation of the rich-text stream.

#include <Txt/TextHtmlExporter.h>

#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/TextFormats.h>

#include <QTextStream>

namespace Txt {

namespace {

using Stream::DataCell;
using Stream::DataReader;

bool isName(const DataCell& name, const char* tag)
{
    return name.getType() == DataCell::TypeTag && name.getTag() == tag;
}

QString quoteSafe(QString href)
{
    return href.replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

class Translator
{
public:
    Translator(DataReader& in, QTextStream& out) : d_in(in), d_out(out) {}

    // Returns the error message, empty on success.
    QString run()
    {
        try {
            return translate();
        } catch (const Stream::StreamException& e) {
            return e.getMsg().isEmpty() ? QStringLiteral("stream error %1").arg(e.getCode()) : e.getMsg();
        }
    }

    // Closes what is still open, so that the output stays well formed after an error or a stream
    // that ends inside a paragraph.
    void closeOpen()
    {
        if (d_paragraphOpen) d_out << "</p>";
        if (d_itemOpen) d_out << "</li>";
        closeList();
        d_paragraphOpen = d_itemOpen = false;
    }

private:
    enum State { Top, Paragraph, List, Fragment, Image, Anchor };

    void closeList()
    {
        if (d_listOpen) d_out << "</ul>";
        d_listOpen = false;
    }

    void writeText(const QString& text, quint8 format)
    {
        static const struct
        {
            quint8 flag;
            const char* open;
            const char* close;
        } tags[] = {{Italic, "<em>", "</em>"},   {Bold, "<strong>", "</strong>"},  {Underline, "<ins>", "</ins>"},
                    {Strike, "<del>", "</del>"}, {Superscript, "<sup>", "</sup>"}, {Subscript, "<sub>", "</sub>"},
                    {Fixed, "<code>", "</code>"}};
        const int count = int(sizeof(tags) / sizeof(tags[0]));
        for (int i = 0; i < count; i++)
            if (format & tags[i].flag) d_out << tags[i].open;
        d_out << TextHtmlExporter::escape(text);
        for (int i = count - 1; i >= 0; i--)
            if (format & tags[i].flag) d_out << tags[i].close;
    }

    void writeImage(const QByteArray& png)
    {
        d_out << "<img ";
        if (d_width >= 0 && d_height >= 0) d_out << "width=" << d_width << " height=" << d_height << ' ';
        d_out << "alt=\"<embedded image>\" src=\"data:image/png;base64," << png.toBase64() << "\">";
    }

    void writeAnchor()
    {
        const QString target = d_link.isEmpty() ? QString::fromLatin1(d_url)
                                                : QLatin1String("binlink:") + QString::fromLatin1(d_link.toBase64());
        d_out << "<a href=\"" << quoteSafe(target) << "\">";
        // An anchor is always closed: a start tag alone would turn all that follows into the link.
        d_out << TextHtmlExporter::escape(d_text) << "</a>";
    }

    QString translate()
    {
        DataReader::Token t = d_in.nextToken();
        if (t == DataReader::None) return QString();
        if (t != DataReader::BeginFrame) return QStringLiteral("expecting frame 'rtxt'");
        if (!isName(d_in.getName(), "rtxt")) return QStringLiteral("invalid frame type");
        t = d_in.nextToken();
        if (t != DataReader::Slot) return QStringLiteral("expecting slot 'ver'");
        if (!isName(d_in.getName(), "ver")) return QStringLiteral("invalid slot");
        if (d_in.getValue().getType() != DataCell::TypeAscii || d_in.getValue().getArr() != "0.1")
            return QStringLiteral("invalid stream version");

        State state = Top;
        State back = Top;
        quint8 format = 0;
        for (t = d_in.nextToken(); t != DataReader::None; t = d_in.nextToken()) {
            const DataCell& name = d_in.getName();
            const DataCell& value = d_in.getValue();
            switch (state) {
            case Top:
                if (t == DataReader::BeginFrame) {
                    if (isName(name, "par")) {
                        closeList();
                        d_out << "<p>";
                        d_paragraphOpen = true;
                        state = back = Paragraph;
                    } else if (isName(name, "lst")) {
                        if (!d_listOpen) d_out << "<ul>";
                        d_listOpen = true;
                        d_out << "<li>";
                        d_itemOpen = true;
                        state = back = List;
                    } else
                        return QStringLiteral("expecting frame 'par' or 'lst'");
                } else if (t == DataReader::Slot)
                    return QStringLiteral("expecting frame");
                break;
            case Paragraph:
            case List:
                if (t == DataReader::BeginFrame) {
                    if (isName(name, "frag")) {
                        format = 0;
                        state = Fragment;
                    } else if (isName(name, "img")) {
                        d_width = d_height = -1;
                        state = Image;
                    } else if (isName(name, "anch")) {
                        d_url.clear();
                        d_link.clear();
                        d_text.clear();
                        state = Anchor;
                    } else
                        return QStringLiteral("expecting frame 'frag', 'img' or 'anch'");
                } else if (t == DataReader::EndFrame) {
                    if (state == Paragraph) {
                        d_out << "</p>";
                        d_paragraphOpen = false;
                    } else {
                        d_out << "</li>";
                        d_itemOpen = false;
                    }
                    state = Top;
                } else if (state == Paragraph) {
                    return QStringLiteral("invalid token");
                } else if (isName(name, "ls")) {
                    if (value.getUInt8() > 6) return QStringLiteral("unknown list style");
                } else if (!isName(name, "il")) {
                    return QStringLiteral("expecting slot 'il' or 'ls'");
                }
                break;
            case Fragment:
                if (t == DataReader::Slot) {
                    if (!name.isNull()) return QStringLiteral("expecting 'frag' slots or end");
                    if (value.getType() == DataCell::TypeUInt8)
                        format = value.getUInt8();
                    else if (value.getType() == DataCell::TypeString)
                        writeText(value.getStr(), format);
                    else
                        return QStringLiteral("expecting format or text slot");
                } else if (t == DataReader::EndFrame)
                    state = back;
                else
                    return QStringLiteral("expecting 'frag' slots or end");
                break;
            case Image:
                if (t == DataReader::Slot) {
                    if (name.isNull() && value.getType() == DataCell::TypeImg)
                        writeImage(value.getArr());
                    else if (isName(name, "w"))
                        d_width = value.getUInt16();
                    else if (isName(name, "h"))
                        d_height = value.getUInt16();
                    else
                        return QStringLiteral("invalid slot");
                } else if (t == DataReader::EndFrame)
                    state = back;
                else
                    return QStringLiteral("invalid token");
                break;
            case Anchor:
                if (t == DataReader::Slot) {
                    if (isName(name, "url"))
                        d_url = value.getArr();
                    else if (isName(name, "link"))
                        d_link = value.getArr();
                    else if (isName(name, "text"))
                        d_text = value.toString();
                    else
                        return QStringLiteral("invalid slot");
                } else if (t == DataReader::EndFrame) {
                    writeAnchor();
                    state = back;
                } else
                    return QStringLiteral("invalid token");
                break;
            }
        }
        return QString();
    }

    DataReader& d_in;
    QTextStream& d_out;
    bool d_listOpen = false;
    bool d_itemOpen = false;
    bool d_paragraphOpen = false;
    int d_width = -1;
    int d_height = -1;
    QByteArray d_url;
    QByteArray d_link;
    QString d_text;
};

} // namespace

bool bmlToHtml(Stream::DataReader& in, QTextStream& out, bool fragmentOnly)
{
    if (!fragmentOnly) out << "<html><body>";
    Translator translator(in, out);
    const QString error = translator.run();
    if (!error.isEmpty()) out << "ERROR: " << error;
    translator.closeOpen();
    if (!fragmentOnly) out << "</body></html>";
    return error.isEmpty();
}

} // namespace Txt
