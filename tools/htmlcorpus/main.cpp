// htmlcorpus: runs HTML documents through the rich-text layer's round trip and counts what goes
// wrong. Each file is imported as HTML, written as bml, read back, and written again:
// - write failure: the first bml write throws;
// - read failure: the bml reader refuses what the writer wrote;
// - text lost: the plain text read back differs from the text the writer was given (text in
//   tables excepted, since bml does not keep tables; embedded objects ignored);
// - unstable: the second write differs from the first.
//
// Usage: htmlcorpus [-v] FILE...   (run with QT_QPA_PLATFORM=offscreen). Prints one table; with -v
// also one line per fault naming the file. Exit status 0 when every count is 0, 1 otherwise.

#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextHtmlImporter.h>
#include <Txt/TextInStream.h>
#include <Txt/TextOutStream.h>

#include <QFile>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <cstdio>

namespace {

// The text of the blocks the bml stream keeps: those outside tables. Blocks are joined by line
// feeds; object replacement characters are left out.
void collectText(const QTextFrame* frame, QStringList& out)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame* child = it.currentFrame()) {
            if (child->frameFormat().intProperty(Txt::FrameKindProperty) != Txt::TableFrame &&
                !child->frameFormat().isTableFormat())
                collectText(child, out);
        } else {
            QString text = it.currentBlock().text();
            text.remove(QChar::ObjectReplacementCharacter);
            out << text;
        }
    }
}

// Compared without empty paragraphs and with line separators as line feeds: the stream keeps
// paragraphs, not the blank ones between lists and blocks, which the import arranges freely.
QString keptText(const QTextDocument& doc)
{
    QStringList parts;
    collectText(doc.rootFrame(), parts);
    QStringList lines;
    for (QString p : qAsConst(parts)) {
        p.replace(QChar::LineSeparator, QLatin1Char('\n'));
        p.replace(QChar::Nbsp, QLatin1Char(' '));
        if (!p.trimmed().isEmpty()) lines << p;
    }
    return lines.join(QLatin1Char('\n'));
}

QString decodeHtml(const QByteArray& bytes)
{
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid()) return QString::fromUtf8(bytes);
    return decoder.decode(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    const bool verbose = !files.isEmpty() && files.first() == QLatin1String("-v");
    if (verbose) files.removeFirst();

    int count = 0, writeFailures = 0, readFailures = 0, textLost = 0, unstable = 0;
    for (const QString& path : qAsConst(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            continue;
        }
        count++;
        const QString html = decodeHtml(file.readAll());
        QTextDocument doc;
        Txt::TextHtmlImporter importer(&doc, html, Txt::TextHtmlImporter::ImportToDocument);
        importer.import();

        QByteArray first;
        try {
            first = Txt::TextOutStream::toBml(&doc);
        } catch (const Stream::StreamException& e) {
            writeFailures++;
            if (verbose) std::printf("write failure: %s: %s\n", qPrintable(path), qPrintable(e.getMsg()));
            continue;
        }
        QTextDocument back;
        Stream::DataReader in(first);
        Txt::TextInStream reader;
        Txt::TextCursor cursor(&back);
        if (!reader.readFrom(in, cursor)) {
            readFailures++;
            if (verbose) std::printf("read failure: %s: %s\n", qPrintable(path), qPrintable(reader.getError()));
            continue;
        }
        const QString given = keptText(doc);
        const QString got = keptText(back);
        if (given != got) {
            textLost++;
            if (verbose) {
                int at = 0;
                while (at < given.size() && at < got.size() && given.at(at) == got.at(at))
                    at++;
                std::printf("text lost: %s at %d: given \"%s\" got \"%s\"\n", qPrintable(path), at,
                            qPrintable(given.mid(qMax(0, at - 20), 60).replace('\n', "\\n")),
                            qPrintable(got.mid(qMax(0, at - 20), 60).replace('\n', "\\n")));
            }
        }
        QByteArray second;
        try {
            second = Txt::TextOutStream::toBml(&back);
        } catch (const Stream::StreamException& e) {
            second = "! " + e.getMsg().toUtf8();
        }
        if (second != first) {
            unstable++;
            if (verbose) {
                int at = 0;
                while (at < first.size() && at < second.size() && first.at(at) == second.at(at))
                    at++;
                std::printf("unstable: %s at byte %d of %d/%d\n", qPrintable(path), at, int(first.size()),
                            int(second.size()));
            }
        }
    }
    std::printf("%-14s %6s\n", "files", qPrintable(QString::number(count)));
    std::printf("%-14s %6d\n", "write failures", writeFailures);
    std::printf("%-14s %6d\n", "read failures", readFailures);
    std::printf("%-14s %6d\n", "text lost", textLost);
    std::printf("%-14s %6d\n", "not stable", unstable);
    return writeFailures + readFailures + textLost + unstable == 0 ? 0 : 1;
}
