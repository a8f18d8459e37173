// Fuzz harness: a bml rich-text stream, read into a document and translated to HTML. Properties:
// - what TextInStream reads, TextOutStream writes back, and that stream reads again into a document
//   that writes the very same stream (the write-read cycle is stable after one round);
// - a stream that bmlToHtml translates without error also reads into a document without error
//   (the translator checks the reader's rules);
// - reading a stream into a document at the end of existing text (insert mode) never faults.
#include "FuzzSupport.h"
#include <QString>
#include <QTextDocument>
#include <QTextStream>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/TextCursor.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextInStream.h>
#include <Txt/TextOutStream.h>

using Stream::DataReader;
using Stream::StreamException;

namespace {

const char* const s_name = "bml";

// Reads `bytes` into `doc`; the reader's message, or an empty string on success.
QString readInto(const QByteArray& bytes, QTextDocument& doc, bool insert = false)
{
    DataReader in(bytes);
    Txt::TextCursor cur(&doc);
    if (insert) cur.movePosition(QTextCursor::End);
    Txt::TextInStream reader;
    if (reader.readFrom(in, cur, insert)) return QString();
    const QString err = reader.getError();
    return err.isEmpty() ? QStringLiteral("(failure without message)") : err;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);

    QString html;
    bool translated = false;
    {
        DataReader in(bytes);
        QTextStream out(&html);
        translated = Txt::bmlToHtml(in, out, (size & 1) != 0);
    }

    QTextDocument doc;
    const QString error = readInto(bytes, doc);
    if (translated && !error.isEmpty())
        Fuzz::fail(s_name, QStringLiteral("bmlToHtml accepts a stream that TextInStream refuses: ") + error);

    {
        QTextDocument other;
        Txt::TextCursor(&other).insertText(QStringLiteral("before "));
        (void)readInto(bytes, other, true);
    }
    if (!error.isEmpty()) return 0;

    QByteArray first;
    try {
        first = Txt::TextOutStream::toBml(&doc);
    } catch (const StreamException&) {
        return 0; // an anchor whose href is not ASCII cannot be written; the writer says so
    }
    QTextDocument again;
    const QString againError = readInto(first, again);
    if (!againError.isEmpty())
        Fuzz::fail(s_name, QStringLiteral("the writer's own stream does not read: ") + againError);
    QByteArray second;
    try {
        second = Txt::TextOutStream::toBml(&again);
    } catch (const StreamException& e) {
        Fuzz::fail(s_name,
                   QStringLiteral("a document read from the writer's stream cannot be written: %1").arg(e.getCode()));
    }
    if (first != second)
        Fuzz::fail(s_name, QStringLiteral("write-read-write is not stable:\n  first:  %1\n  second: %2")
                               .arg(QString::fromLatin1(first.toHex().left(3000)),
                                    QString::fromLatin1(second.toHex().left(3000))));
    return 0;
}
