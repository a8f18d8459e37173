// Rich-text storage benchmark: a document of 10,000 paragraphs with mixed character formats, URL and
// binary links and a few images, written and read back as a bml stream and as Qt's own HTML, in
// one run. Also times the program's HTML writer, the bml-to-HTML translation and the HTML import.
//
// Reading is timed twice: into a fresh document, as the HTML export and the clipboard do, and into
// a document that already has its layout, as an editor's has (every insertion is then laid out).
//
// Usage: bench_richtext [paragraphs] [repetitions]; run with QT_QPA_PLATFORM=offscreen.
// KW_NO_IMAGES=1 builds the document without images.

#include <Stream/DataReader.h>
#include <Txt/ImageGlyph.h>
#include <Txt/Styles.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextHtmlImporter.h>
#include <Txt/TextInStream.h>
#include <Txt/TextOutStream.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Builds one synthetic document in memory and times competing ways to serialise it and read it
// back. The untimed build comes first, then each writer fills a variable in main that the later
// readers take as input, so bml and both HTML strings must be produced before the steps that parse
// them. All timings go through measure(), which runs a callable repeatedly and condenses the run
// times into a Timing for row() to print. The closing ratios use the best times.
const char* const s_words[] = {"outline",    "item",  "repository", "link",  "text",   "paragraph", "Knoten",
                               "Gliederung", "alias", "search",     "index", "stream", "format",    "image"};
const int s_wordCount = int(sizeof(s_words) / sizeof(s_words[0]));

// The callers pass 0 to 9, which keeps the colour channels in range: red runs from 40 to 220, blue
// from 200 down to 110. The ellipse is at most 23 wide from x = 4, so it stays inside the 32
// pixels.
QImage makeImage(int i)
{
    QImage image(32, 24, QImage::Format_ARGB32);
    image.fill(QColor(40 + i * 20, 120, 200 - i * 10));
    QPainter p(&image);
    p.drawEllipse(4, 4, 16 + i % 8, 12);
    return image;
}

void buildDocument(QTextDocument& doc, int paragraphs)
{
    Txt::Styles* styles = Txt::Styles::inst();
    Txt::TextCursor c(&doc);
    const QTextCharFormat base = styles->getCharFormat(7);
    // A fixed seed and a private generator give the same document on each run, so sizes and times
    // of separate runs can be compared.
    quint32 seed = 12345;
    // Linear congruential step: the unsigned multiplication wraps modulo 2^32, and the result is
    // taken from bits 16 to 30 because the low bits of such a generator repeat quickly. Values lie
    // between 0 and 32767.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) & 0x7fff);
    };
    for (int p = 0; p < paragraphs; p++) {
        // A new QTextDocument already holds one empty block, so the first paragraph uses it and
        // the block count equals the number of paragraphs.
        if (p > 0) c.insertBlock(styles->getBlockFormat(7), base);
        // Yields 8 to 15 words, so index 7, the highest one formatted below, exists in each
        // paragraph.
        const int words = 8 + next() % 8;
        for (int w = 0; w < words; w++) {
            QTextCharFormat f = base;
            const QString word = QString::fromLatin1(s_words[next() % s_wordCount]);
            // Each format has its own word position and its own paragraph period, so formats mix
            // within a paragraph but not on one word. Paragraph 15, for example, gets bold, italic
            // and underlined words, but no fixed or superscript one.
            if (w == 2) f.merge(styles->getBold());
            if (w == 4 && p % 3 == 0) f.merge(styles->getItalic());
            if (w == 5 && p % 5 == 0) f.merge(styles->getUnderline());
            if (w == 6 && p % 7 == 0) f.merge(styles->getFixed());
            if (w == 7 && p % 11 == 0) f.merge(styles->getSuper());
            // The qualified call picks the plain Qt insertion, whatever Txt::TextCursor declares
            // under that name.
            c.QTextCursor::insertText(word, f);
            c.QTextCursor::insertText(QStringLiteral(" "), base);
        }
        if (p % 10 == 3) {
            c.insertUrl(QStringLiteral("https://example.org/docs/page%1.html").arg(p),
                        QStringLiteral("page %1").arg(p));
            c.QTextCursor::insertText(QStringLiteral(" "), base);
        }
        if (p % 25 == 7) {
            QByteArray payload("\x6e\x74link\x75oid\0\x18\x82\x2c\x70", 17);
            payload.append(QByteArray::number(p));
            c.insertLink(payload, QStringLiteral("item %1").arg(p), QString(), QStringLiteral("1.%1").arg(p % 9));
            c.QTextCursor::insertText(QStringLiteral(" "), base);
        }
        // Spreads about ten images over the document. With 10,000 paragraphs the divisor is 1001,
        // so they land in paragraphs 5, 1006, 2007 up to 9014, and p % 10 differs for all ten.
        // Below 50 paragraphs the divisor is at most 5, the remainder 5 cannot occur and there are
        // no images.
        if (qEnvironmentVariableIsEmpty("KW_NO_IMAGES") && p % (paragraphs / 10 + 1) == 5) {
            // As TextCursor::insertImage does, but the glyph is registered only at the end: a
            // registered glyph creates the document's layout, which would lay out every insertion.
            QTextCharFormat f = base;
            f.setObjectType(Txt::ImageObjectType);
            f.setProperty(Txt::ImageProperty, makeImage(p % 10));
            f.setProperty(Txt::ImageSizeProperty, QSize(32, 24));
            c.QTextCursor::insertText(QString(QChar::ObjectReplacementCharacter), f);
        }
        c.QTextCursor::insertText(QStringLiteral("end."), base);
    }
    Txt::ImageGlyph::install(&doc);
}

struct Timing
{
    // Both values are milliseconds; the large start value is replaced by the first sorted time.
    double best = 1e30;
    double median = 0;
};

// Whatever op constructs and destroys is inside the measured span, including the teardown of its
// local documents.
Timing measure(int repetitions, const std::function<void()>& op)
{
    QList<double> times;
    for (int i = 0; i < repetitions; i++) {
        QElapsedTimer t;
        t.start();
        op();
        times.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    Timing r;
    r.best = times.first();
    // For an even number of runs this is the upper of the two middle values: with 4 runs, the
    // third smallest.
    r.median = times.at(times.size() / 2);
    return r;
}

// A negative byte count means the step has no size to show, and the column is left out.
void row(const char* what, const Timing& t, qint64 bytes = -1)
{
    if (bytes >= 0)
        std::printf("  %-34s %9.1f ms (median %9.1f)  %10lld bytes\n", what, t.best, t.median, (long long)bytes);
    else
        std::printf("  %-34s %9.1f ms (median %9.1f)\n", what, t.best, t.median);
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the first document, since fonts and text layout depend on the application
    // object.
    QGuiApplication app(argc, argv);
    const int paragraphs = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int repetitions = argc > 2 ? QByteArray(argv[2]).toInt() : 5;

    QTextDocument doc;
    QElapsedTimer build;
    build.start();
    buildDocument(doc, paragraphs);
    std::printf("richtext: %d paragraphs, %d characters, built in %.0f ms; best of %d runs\n", doc.blockCount(),
                doc.characterCount(), build.nsecsElapsed() / 1e6, repetitions);

    QByteArray bml;
    const Timing bmlWrite = measure(repetitions, [&] { bml = Txt::TextOutStream::toBml(&doc); });
    QString bmlPlain;
    // Each run needs a new document and a new reader over the same bytes. The timed span also
    // covers toPlainText(), as in htmlRead, so the two sides carry the same extra cost.
    auto bmlRead = [&](bool withLayout) {
        return measure(repetitions, [&] {
            QTextDocument d;
            // Called for its side effect: the first call creates the layout, which then follows
            // each insertion.
            if (withLayout) d.documentLayout();
            Txt::TextCursor c(&d);
            Stream::DataReader in(bml);
            Txt::TextInStream reader;
            if (!reader.readFrom(in, c, false)) std::printf("bml read failed: %s\n", qPrintable(reader.getError()));
            bmlPlain = d.toPlainText();
        });
    };
    const Timing bmlReadFresh = bmlRead(false);
    const Timing bmlReadLayout = bmlRead(true);

    QString qtHtml;
    const Timing htmlWrite = measure(repetitions, [&] { qtHtml = doc.toHtml(); });
    // Counted in UTF-8 so that the figure is in bytes like the bml size; QString's own size counts
    // UTF-16 units.
    const qint64 htmlBytes = qtHtml.toUtf8().size();
    QString htmlPlain;
    auto htmlRead = [&](bool withLayout) {
        return measure(repetitions, [&] {
            QTextDocument d;
            if (withLayout) d.documentLayout();
            d.setHtml(qtHtml);
            htmlPlain = d.toPlainText();
        });
    };
    const Timing htmlReadFresh = htmlRead(false);
    const Timing htmlReadLayout = htmlRead(true);

    QString ownHtml;
    const Timing exporterWrite =
        measure(repetitions, [&] { ownHtml = Txt::TextHtmlExporter(&doc, true).toHtml(QString(), true); });
    QString translated;
    const Timing translation = measure(repetitions, [&] {
        // The text stream appends to its string, so without this the output would grow with each
        // repetition.
        translated.clear();
        Stream::DataReader in(bml);
        QTextStream out(&translated);
        Txt::bmlToHtml(in, out, true);
    });
    // Parses the result of the exporter step above, so its time depends on that HTML and not on
    // Qt's.
    const Timing importRead = measure(repetitions, [&] {
        QTextDocument d;
        Txt::TextHtmlImporter(&d, ownHtml, Txt::TextHtmlImporter::ImportToDocument).import();
    });

    std::printf("\nbml stream (TextOutStream / TextInStream)\n");
    row("write", bmlWrite, bml.size());
    row("read, fresh document", bmlReadFresh);
    row("read, document with layout", bmlReadLayout);
    std::printf("Qt HTML (QTextDocument::toHtml / setHtml)\n");
    row("write", htmlWrite, htmlBytes);
    row("read, fresh document", htmlReadFresh);
    row("read, document with layout", htmlReadLayout);
    std::printf("program HTML\n");
    row("TextHtmlExporter (paragraph mode)", exporterWrite, ownHtml.toUtf8().size());
    row("bmlToHtml translation", translation, translated.toUtf8().size());
    row("TextHtmlImporter (of exporter HTML)", importRead);

    // Qt's figure is divided by that of bml, so values above 1 favour bml. A round trip adds the
    // best write and best read: 30 + 90 ms against 10 + 20 ms would print 4.0x.
    std::printf("\nratios (Qt HTML / bml): size %.1fx, write %.1fx\n", double(htmlBytes) / double(bml.size()),
                htmlWrite.best / bmlWrite.best);
    std::printf("  fresh document:       read %.1fx, round trip %.1fx\n", htmlReadFresh.best / bmlReadFresh.best,
                (htmlWrite.best + htmlReadFresh.best) / (bmlWrite.best + bmlReadFresh.best));
    std::printf("  document with layout: read %.1fx, round trip %.1fx\n", htmlReadLayout.best / bmlReadLayout.best,
                (htmlWrite.best + htmlReadLayout.best) / (bmlWrite.best + bmlReadLayout.best));
    // Both plain texts come from the last run with a layout, which overwrote those of the fresh
    // runs. The outcome is only printed and does not affect the exit code.
    const bool htmlSame = htmlPlain == doc.toPlainText();
    std::printf("same plain text after reading back: bml %s, Qt HTML %s\n",
                bmlPlain == doc.toPlainText() ? "yes" : "NO",
                htmlSame ? "yes" : "no (Qt's HTML drops the program's image objects)");
    return 0;
}
