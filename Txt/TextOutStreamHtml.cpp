// The bml-to-HTML translation of the rich-text stream.

#include <Txt/TextHtmlExporter.h>

#include <Txt/BmlParser.h>

#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/TextFormats.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QTextStream>

namespace Txt {

namespace {

using Stream::DataCell;

// A double quote would end the href attribute early, so each one goes out as its character entity.
QString quoteSafe(QString href)
{
    return href.replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

// Writes HTML for the parsed stream as it goes.
class HtmlSink : public BmlParser::Sink
{
public:
    explicit HtmlSink(QTextStream& out) : d_out(out) {}

    // Closes what is still open, so that the output stays well formed after an error or a stream
    // that ends inside a paragraph.
    void closeOpen()
    {
        // The item must close before the list that holds it. Both calls write nothing when their
        // element is not open.
        closeBlock();
        closeList();
    }

    void beginParagraph(int heading) override
    {
        // No event here ends a list. The next paragraph or code block closes it, or closeOpen() at
        // the end of the stream.
        closeList();
        d_block = heading > 0 ? QStringLiteral("h%1").arg(heading) : QStringLiteral("p");
        d_out << '<' << d_block << '>';
    }

    void beginListItem() override
    {
        // Only the first item of a run opens the list, so three items in a row share one ul
        // element.
        if (!d_listOpen) d_out << "<ul>";
        d_listOpen = true;
        d_block = QStringLiteral("li");
        d_out << "<li>";
    }

    // Level and style leave no trace in the output: items of every depth land in one flat,
    // bulleted list.
    bool setIndentLevel(int) override { return true; }
    void setListStyle(int) override {}
    void endParagraph() override { closeBlock(); }

    void beginCode() override
    {
        closeList();
        d_block = QStringLiteral("pre");
        d_out << "<pre>";
    }

    void code(const QString& text) override
    {
        QString lines = text;
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // The writer ends every code line with CR LF, the last one too. "a\r\nb\r\n" becomes
        // "a\nb\n" above and "a\nb" here, so no blank line trails the block.
        if (lines.endsWith(QLatin1Char('\n'))) lines.chop(1);
        d_out << TextHtmlExporter::escape(lines);
        // Closing empties d_block, so a later endParagraph() for the same block writes nothing.
        closeBlock();
    }

    void text(const QString& text, quint8 format) override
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
        // Tags open in table order and close in reverse, so they nest: italic and bold text opens
        // em, then strong, and closes strong, then em.
        for (int i = 0; i < count; i++)
            if (format & tags[i].flag) d_out << tags[i].open;
        d_out << TextHtmlExporter::escape(text);
        for (int i = count - 1; i >= 0; i--)
            if (format & tags[i].flag) d_out << tags[i].close;
    }

    void image(const DataCell& cell, int width, int height) override
    {
        // Cells of other types go out with their bytes unchanged, labelled as PNG.
        QByteArray png = cell.getArr();
        if (cell.getType() == DataCell::TypePic) {
            // A browser cannot show a recorded picture: it goes out drawn into a PNG.
            const QPicture picture = cell.getPicture();
            const QRect bounds = picture.boundingRect();
            // An empty picture still gets one pixel, because an image of zero size can be neither
            // painted on nor saved.
            QImage image(bounds.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            {
                // The inner scope ends the painter before the image is saved.
                QPainter painter(&image);
                // Shifts the picture to the image's origin: bounds that start at (10, 20) are
                // drawn at (-10, -20).
                painter.drawPicture(-bounds.topLeft(), picture);
            }
            png.clear();
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        d_out << "<img ";
        // One negative value is enough to leave both attributes out.
        if (width >= 0 && height >= 0) d_out << "width=" << width << " height=" << height << ' ';
        d_out << "alt=\"<embedded image>\" src=\"data:image/png;base64," << png.toBase64() << "\">";
    }

    void anchor(const QByteArray& url, const QByteArray& link, const QString& text) override
    {
        // A non-empty binary link wins over the URL. Its bytes travel as Base64, which keeps them
        // plain ASCII.
        const QString target = link.isEmpty() ? QString::fromLatin1(url)
                                              : QLatin1String("binlink:") + QString::fromLatin1(link.toBase64());
        d_out << "<a href=\"" << quoteSafe(target) << "\">";
        // An anchor is always closed: a start tag alone would turn all that follows into the link.
        d_out << TextHtmlExporter::escape(text) << "</a>";
    }

private:
    void closeBlock()
    {
        if (!d_block.isEmpty()) d_out << "</" << d_block << '>';
        d_block.clear();
    }
    void closeList()
    {
        if (d_listOpen) d_out << "</ul>";
        d_listOpen = false;
    }

    QTextStream& d_out;
    QString d_block; // the element of the open paragraph, list item or code block
    bool d_listOpen = false;
};

} // namespace

bool bmlToHtml(Stream::DataReader& in, QTextStream& out, bool fragmentOnly)
{
    if (!fragmentOnly) out << "<html><body>";
    HtmlSink sink(out);
    BmlParser parser(sink);
    const QString error = parser.parse(in);
    // Written before closeOpen(), so the message stands inside the element that was open at the
    // fault, behind what was already translated.
    if (!error.isEmpty()) out << "ERROR: " << error;
    sink.closeOpen();
    if (!fragmentOnly) out << "</body></html>";
    return error.isEmpty();
}

} // namespace Txt
