/*
 * Moves outlines between files and the repository. importFile settles the format and hands the
 * open file or its bytes to one importer; each importer gives runImport a lambda, and runImport
 * alone does the locking, commit, rollback and turning of exceptions into text. Inside the lambda
 * the input is converted, the new outline gets its missing attributes, and it is entered under the
 * root only once it has been read. The export functions hold a store read lock while they walk the
 * outline, and exportFile picks one of them by extension and lets it write into a file that takes
 * effect on commit.
 */
#include "OutlineFiles.h"

#include <Oln2/EccoToOutline.h>
#include <Oln2/HtmlToOutline.h>
#include <Oln2/OpmlToOutline.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/OutlineStream.h>
#include <Oln2/OutlineToHtml.h>
#include <Oln2/OutlineToMarkdown.h>
#include <Oln2/OutlineToOpml.h>
#include <Oln2/OutlineUdbStream.h>
#include <Oln2/TextToOutline.h>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextStream>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Udb/BtreeStore.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>
#include <functional>

using Stream::DataCell;
using Stream::DataReader;

namespace Oln {

// Dates are stored in repositories under this number, so changing the offset would leave those
// already written out of reach.
quint32 OutlineFiles::AttrValid = OlnStart + 23;

namespace {

// The date is written through the outline's own transaction, so when this is called from an import
// body it disappears with the outline on rollback.
void setValidNow(Udb::Obj outline)
{
    DataCell now;
    now.setDateTime(QDateTime::currentDateTime());
    outline.setValue(OutlineFiles::AttrValid, now);
}

// Windows-1252, which files that declare ISO-8859-1 (or a character set the toolkit cannot
// decode) are written in: Latin-1, except that 0x80 to 0x9F are printable characters. The five
// positions it leaves undefined stay the C1 controls Latin-1 has there.
QString fromWindows1252(const QByteArray& bytes)
{
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Every byte gives exactly one UTF-16 unit, so the size is known beforehand and the loop fills
    // every position left uninitialized here.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (const char c : bytes) {
        // Plain char may be signed, in which case 0x85 would be negative and miss the range test.
        // As quint8 it is 133, which picks entry 5 of the table, 0x2026.
        const quint8 b = quint8(c);
        *d++ = QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b));
    }
    return out;
}

// The text of an HTML file in the character set it declares (UTF-8 when it declares none).
// ISO-8859-1 is read as Windows-1252, as browsers do; a character set the toolkit cannot decode
// is read as Windows-1252 too, with a warning in the log.
QString decodeHtml(const QByteArray& bytes)
{
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid()) {
        qWarning("HTML import: the document's character set is not supported; it is read as Windows-1252");
        return fromWindows1252(bytes);
    }
    // Qt's Latin-1 decoder would turn the bytes 0x80 to 0x9F into control characters, so curly
    // quotes and dashes in such pages would be lost.
    if (QByteArray(decoder.name()).compare("ISO-8859-1", Qt::CaseInsensitive) == 0) return fromWindows1252(bytes);
    return decoder.decode(bytes);
}

QString databaseError(const Udb::DatabaseException& e)
{
    // A single arg() call fills both places in one pass, so a percent sequence within the first
    // text is not taken for a placeholder.
    return QStringLiteral("Database Error: [%1] %2").arg(e.getCodeString(), e.getMsg());
}

// Runs one import as a unit under the database's write lock: `body` builds the outlines and returns
// the error text; on success the transaction is committed, otherwise rolled back.
OutlineFiles::Result runImport(const Udb::Obj& root, const std::function<QString(OutlineFiles::Result&)>& body)
{
    OutlineFiles::Result r;
    // The check comes before the first use of the root, and the body is not run, so import bodies
    // may rely on a root that is not null.
    if (root.isNull()) {
        r.error = QStringLiteral("no repository root object");
        return r;
    }
    Udb::Transaction* txn = root.getTxn();
    try {
        // The lock lives in the outer try block, so the commit and the rollbacks of the inner one
        // still run while it is held.
        Udb::Database::WriteLock lock(txn->getDb());
        try {
            // The returned text alone decides between commit and rollback: a body that fails
            // without throwing must return a text that is not empty.
            r.error = body(r);
            if (r.error.isEmpty())
                txn->commit();
            else
                txn->rollback();
        } catch (const Udb::DatabaseException& e) {
            // Reached when the body throws or when commit() does. In the second case the error
            // text is still empty from the successful body, so it has to be set here.
            txn->rollback();
            r.error = databaseError(e);
        } catch (const Stream::StreamException& e) {
            txn->rollback();
            r.error = QStringLiteral("Error parsing file: %1").arg(e.getMsg());
        }
    } catch (const Udb::DatabaseException& e) {
        // The lock itself could not be taken or its commit failed.
        txn->rollback();
        r.error = databaseError(e);
    }
    // The body may have listed its outlines before the commit failed. After the rollback those
    // objects no longer exist, so no handles to them are passed on.
    if (!r.ok()) r.outlines.clear();
    return r;
}

} // namespace

// Takes common extensions as well as format names: "HTM" gives Html and "txt" gives Text. An
// unknown name such as "md" gives Guess, which importFile accepts and resolves by looking at the
// file.
OutlineFiles::Format OutlineFiles::formatFromName(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("kwdx") || n == QLatin1String("stream")) return Stream;
    if (n == QLatin1String("html") || n == QLatin1String("htm")) return Html;
    if (n == QLatin1String("text") || n == QLatin1String("txt")) return Text;
    if (n == QLatin1String("ecco")) return Ecco;
    if (n == QLatin1String("opml")) return Opml;
    return Guess;
}

// For streams the content wins over the name, so a stream saved as "notes.txt" is still Stream.
// For the other formats a known extension wins, and the markup tests are reached only by names
// such as "notes.xml" or "notes.txt".
OutlineFiles::Format OutlineFiles::guessFormat(const QString& fileName, const QByteArray& head)
{
    // Arbitrary bytes, or a head cut off within a token, can make the reader throw. That only
    // means the head does not prove a stream, so the guess goes on with the name.
    try {
        DataReader in(head);
        // isNext() detects the older stream format, as in importStream; a first slot holding the
        // tag "olns" marks the current one.
        if (OutlineStream::isNext(in)) return Stream;
        if (in.nextToken() == DataReader::Slot && in.getValue().getType() == DataCell::TypeTag &&
            in.getValue().getTag() == "olns")
            return Stream;
    } catch (const Stream::StreamException&) {
    }
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("kwdx")) return Stream;
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) return Html;
    if (suffix == QLatin1String("ecco")) return Ecco;
    if (suffix == QLatin1String("opml")) return Opml;
    if (OpmlToOutline::looksLikeOpml(head)) return Opml;
    // The longest prefix tested has 14 characters, so 64 are ample. Trimming and lower case let a
    // head such as "  <!DOCTYPE HTML PUBLIC" match.
    const QByteArray start = head.trimmed().left(64).toLower();
    if (start.startsWith("<!doctype html") || start.startsWith("<html")) return Html;
    return Text;
}

OutlineFiles::Result OutlineFiles::importFile(const QString& path, const Udb::Obj& root, Format format)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Result r;
        r.error = QStringLiteral("cannot open '%1' for reading").arg(path);
        return r;
    }
    const QFileInfo info(path);
    // peek() leaves the read position at the start, so the importer chosen below still sees the
    // whole file.
    if (format == Guess) format = guessFormat(path, f.peek(256));
    switch (format) {
    case Stream:
        return importStream(&f, root, info.fileName());
    case Html:
        return importHtml(f.readAll(), root, info.fileName(), info.absolutePath());
    case Ecco:
        return importEcco(&f, root);
    case Opml:
        return importOpml(&f, root, info.fileName());
    case Text:
    case Guess:
        break;
    }
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // hasError() tells something only after decode() has run. A byte 0xE9 followed by a space, for
    // example, is not valid UTF-8, so the whole text is decoded again as Latin-1, where that byte
    // is "é".
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes); // not UTF-8: an older single-byte file
    // Only the last extension is dropped: "plan.v2.txt" names the outline "plan.v2".
    return importText(text, root, info.completeBaseName());
}

OutlineFiles::Result OutlineFiles::importStream(QIODevice* in, const Udb::Obj& root, const QString& fileName)
{
    return runImport(root, [&](Result& r) -> QString {
        Udb::Transaction* txn = root.getTxn();
        DataReader reader(in);
        if (OutlineStream::isNext(reader)) {
            if (!OutlineStream::readHeader(reader)) return QStringLiteral("Invalid file format");
            OutlineStream old;
            Udb::Obj outline = old.readFrom(reader, txn, 0, true);
            if (outline.isNull()) return QStringLiteral("Error parsing file: %1").arg(old.getError());
            // In this branch the type and name are set after reading, whereas the current format
            // is read into an outline that createOutline() has already made.
            outline.setType(Outline::Type);
            outline.setString(Udb::ContentObject::AttrText, QFileInfo(fileName).completeBaseName());
            OutlineSchema::appendToRoot(root, outline);
            r.outlines.append(outline);
            return QString();
        }
        Udb::Obj outline = Outline::createOutline(txn);
        setValidNow(outline);
        // The outline exists before its content is read. If reading fails, the returned text makes
        // runImport roll it back, and it has not yet been entered under the root.
        const QString err = OutlineUdbStream::readOutline(reader, outline, true);
        if (!err.isEmpty()) return QStringLiteral("Error parsing file: %1").arg(err);
        OutlineSchema::appendToRoot(root, outline);
        r.outlines.append(outline);
        return QString();
    });
}

OutlineFiles::Result OutlineFiles::importHtml(const QByteArray& bytes, const Udb::Obj& root, const QString& fileName,
                                              const QString& baseDir)
{
    return runImport(root, [&](Result& r) -> QString {
        const QString html = decodeHtml(bytes);
        HtmlToOutline conv;
        conv.setBaseDir(baseDir);
        Udb::Obj outline = conv.parse(html, root.getTxn(), 0);
        // An error text counts as failure even when an outline came back, so a partly converted
        // document is rolled back rather than kept.
        if (outline.isNull() || !conv.getError().isEmpty())
            return QStringLiteral("Error parsing HTML: %1").arg(conv.getError());
        setValidNow(outline);
        outline.setType(Outline::Type);
        // A title taken from the document is kept; the file name only fills the gap.
        if (outline.getValue(Udb::ContentObject::AttrText).isNull())
            outline.setString(Udb::ContentObject::AttrText, QFileInfo(fileName).completeBaseName());
        OutlineItem::updateHasItems(outline);
        OutlineSchema::appendToRoot(root, outline);
        r.outlines.append(outline);
        return QString();
    });
}

OutlineFiles::Result OutlineFiles::importText(const QString& text, const Udb::Obj& root, const QString& name)
{
    return runImport(root, [&](Result& r) -> QString {
        Udb::Transaction* txn = root.getTxn();
        Udb::Obj outline = Outline::createOutline(txn, name);
        setValidNow(outline);
        // The items are made with the outline's id but become its children only in the loop below.
        // With no items, the outline just created is rolled back too.
        const QList<Udb::Obj> items = TextToOutline::textToOutline(text, txn, outline.getOid());
        if (items.isEmpty()) return QStringLiteral("Error parsing file: the text holds no lines");
        for (Udb::Obj item : items)
            item.aggregateTo(outline);
        OutlineItem::updateHasItems(outline);
        OutlineSchema::appendToRoot(root, outline);
        r.outlines.append(outline);
        return QString();
    });
}

OutlineFiles::Result OutlineFiles::importEcco(QIODevice* in, const Udb::Obj& root)
{
    return runImport(root, [&](Result& r) -> QString {
        EccoToOutline ecco;
        // The converter gets the root itself and may make several outlines, so nothing is appended
        // to the root here and the list is taken over only after success.
        if (!ecco.parse(in, root)) return QStringLiteral("Error parsing file: %1").arg(ecco.getError());
        r.outlines = ecco.getOutlines();
        return QString();
    });
}

OutlineFiles::Result OutlineFiles::importOpml(QIODevice* in, const Udb::Obj& root, const QString& fileName)
{
    return runImport(root, [&](Result& r) -> QString {
        OpmlToOutline reader;
        // The base name is passed in as the fallback title, so no check for a missing name is
        // needed after reading, unlike in importHtml.
        Udb::Obj outline = reader.read(in, root.getTxn(), QFileInfo(fileName).completeBaseName());
        if (outline.isNull()) return QStringLiteral("Error parsing OPML: %1").arg(reader.getError());
        setValidNow(outline);
        OutlineSchema::appendToRoot(root, outline);
        r.outlines.append(outline);
        return QString();
    });
}

// The outline must not be null, here as in the other exports, because its transaction leads to the
// store that is locked.
QString OutlineFiles::exportStream(const Udb::Obj& outline, QIODevice* out)
{
    try {
        // One read transaction over the whole walk instead of one per read.
        const Udb::BtreeStore::ReadLock hold(outline.getTxn()->getDb()->getStore());
        Stream::DataWriter w(out);
        OutlineUdbStream::writeOutline(w, outline, true);
    } catch (const Stream::StreamException& e) {
        return e.getMsg();
    } catch (const Udb::DatabaseException& e) {
        return databaseError(e);
    }
    return QString();
}

QString OutlineFiles::exportHtml(const Udb::Obj& outline, QIODevice* out, const QString& title)
{
    try {
        const Udb::BtreeStore::ReadLock hold(outline.getTxn()->getDb()->getStore());
        QTextStream ts(out);
        OutlineToHtml html(true, true);
        html.writeHtml(ts, outline, title);
        // QTextStream buffers its output, so a failed write, such as on a full disk, may show in
        // the status only after the flush.
        ts.flush();
        if (ts.status() != QTextStream::Ok) return QStringLiteral("cannot write the HTML document");
    } catch (const Stream::StreamException& e) {
        return e.getMsg();
    } catch (const Udb::DatabaseException& e) {
        return databaseError(e);
    }
    return QString();
}

QString OutlineFiles::exportOpml(const Udb::Obj& outline, QIODevice* out)
{
    try {
        const Udb::BtreeStore::ReadLock hold(outline.getTxn()->getDb()->getStore());
        // The converter writes to the device directly and returns its own error text, so there is
        // no text stream to flush or check.
        return OutlineToOpml::writeOpml(out, outline);
    } catch (const Stream::StreamException& e) {
        return e.getMsg();
    } catch (const Udb::DatabaseException& e) {
        return databaseError(e);
    }
}

QString OutlineFiles::exportMarkdown(const Udb::Obj& outline, QIODevice* out, const QString& imageDir,
                                     const QString& imageBase)
{
    try {
        const Udb::BtreeStore::ReadLock hold(outline.getTxn()->getDb()->getStore());
        QTextStream ts(out);
        ts.setEncoding(QStringConverter::Utf8);
        OutlineToMarkdown md(imageDir, imageBase);
        const QString err = md.write(ts, outline);
        ts.flush();
        // The converter's own error is reported first, as it says more than the general stream
        // status.
        if (!err.isEmpty()) return err;
        if (ts.status() != QTextStream::Ok) return QStringLiteral("cannot write the Markdown document");
    } catch (const Stream::StreamException& e) {
        return e.getMsg();
    } catch (const Udb::DatabaseException& e) {
        return databaseError(e);
    }
    return QString();
}

QString OutlineFiles::exportFile(const Udb::Obj& outline, const QString& path)
{
    // QSaveFile writes to a temporary file and puts it in place of the target on commit().
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QStringLiteral("cannot open '%1' for writing").arg(path);
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString err;
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        err = exportHtml(outline, &f);
    else if (suffix == QLatin1String("opml"))
        err = exportOpml(outline, &f);
    else if (suffix == QLatin1String("md"))
        err = exportMarkdown(outline, &f, QFileInfo(path).absolutePath(), QFileInfo(path).completeBaseName());
    else
        err = exportStream(outline, &f);
    // Cancelling discards the temporary file, so a file that already exists at the path keeps its
    // old content.
    if (!err.isEmpty()) {
        f.cancelWriting();
        return err;
    }
    // commit() also fails when an earlier write to the file failed, so a device error that an
    // exporter did not report still surfaces here.
    if (!f.commit()) return QStringLiteral("cannot write '%1'").arg(path);
    return QString();
}

} // namespace Oln
