// udbdump: prints what a Udb repository file holds, for developers and curious users.
//
//   udbdump FILE            header fields, meta record, database UUID, then every entry of every
//                           system table and index, keys and values decoded as cells
//   udbdump --sample FILE   writes a small sample repository through the database layer, then dumps it
//
// Dumping never writes: the file is opened read-only, and a file in write-ahead-log mode is read without
// creating anything beside it. Only when its log holds changes not yet in the file does SQLite need the
// log's index (FILE-shm) to read them; udbdump then says that it was left. Exit code 1 when FILE is not
// a Udb store.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Obj.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>
#include <cstdio>

using namespace Udb;
using namespace Stream;

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// A framed stream as its tokens: name=value, frames as name={ ... }. Empty when the bytes are not one.
QString streamText(const QByteArray& bytes)
{
    QStringList parts;
    try {
        DataReader in(bytes);
        for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken()) {
            const DataCell& name = in.getName();
            const QString n = name.isValid() && !name.isNull() ? name.toPrettyString() + QLatin1Char('=') : QString();
            if (t == DataReader::BeginFrame)
                parts << n + QLatin1Char('{');
            else if (t == DataReader::EndFrame)
                parts << QStringLiteral("}");
            else
                parts << n + in.getValue().toPrettyString();
        }
    } catch (const StreamException&) {
        return QString();
    }
    return parts.join(QLatin1Char(' '));
}

// The cells of a key or value one after the other; a framed stream as its tokens; else hex.
QString cellsText(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return QStringLiteral("(empty)");
    QStringList parts;
    qint64 pos = 0;
    try {
        while (pos < bytes.size()) {
            DataCell c;
            const int n = c.readCell(bytes.constData() + pos, bytes.size() - pos);
            if (n <= 0 || c.getType() >= DataCell::TypeFrameBegin) break;
            parts << c.toPrettyString();
            pos += n;
        }
    } catch (const StreamException&) {
    }
    if (pos == bytes.size()) return parts.join(QLatin1String(" | "));
    const QString stream = streamText(bytes);
    if (!stream.isEmpty()) return QStringLiteral("stream: ") + stream;
    return QStringLiteral("hex:") + QString::fromLatin1(bytes.toHex());
}

// Index keys are built from header-less elements that are not cells: shown as bytes, printable
// ASCII as it is and everything else escaped.
QString escapedBytes(const QByteArray& bytes)
{
    QString s = QStringLiteral("bytes:\"");
    for (char ch : bytes) {
        const uchar c = uchar(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"')
            s += QLatin1Char(char(c));
        else
            s += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return s + QLatin1Char('"');
}

void dumpTable(BtreeStore* store, quint32 table, const QString& title, bool indexKeys = false)
{
    out() << "\n== " << title << " (table " << table << ")\n";
    BtreeCursor cur;
    cur.open(store, table, false);
    int n = 0;
    if (cur.moveFirst()) {
        do {
            const QByteArray key = cur.readKey();
            const QByteArray value = cur.readValue();
            // The database's meta record is a framed stream with text slot names.
            const bool metaRecord = table == store->getMetaTable() && key == QByteArray(1, '\0');
            out() << "  " << (indexKeys ? escapedBytes(key) : cellsText(key)) << "  =>  "
                  << (metaRecord ? QStringLiteral("stream: ") + streamText(value) : cellsText(value)) << "\n";
            n++;
        } while (cur.moveNext());
    }
    out() << "  (" << n << (n == 1 ? " entry)\n" : " entries)\n");
}

int dump(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        fprintf(stderr, "udbdump: %s: no such file\n", qPrintable(path));
        return 1;
    }
    Database db;
    try {
        db.open(path, true);
    } catch (const DatabaseException& e) {
        fprintf(stderr, "udbdump: %s is not a readable Udb repository: [%s] %s\n", qPrintable(path),
                qPrintable(e.getCodeString()), qPrintable(e.getMsg()));
        return 1;
    }
    try {
        BtreeStore* store = db.getStore();
        const BtreeStore::Header h = store->getHeader();
        out() << "file: " << QFileInfo(path).absoluteFilePath() << "\n";
        out() << "page size: " << h.pageSize << ", pages: " << h.pageCount << "\n";
        out() << "application id: 0x" << QString::number(h.applicationId, 16) << ", meta table: " << h.userVersion
              << ", schema cookie: " << h.schemaVersion << "\n";
        out() << "meta record: " << streamText(store->getMeta(QByteArray(1, '\0'))) << "\n";
        out() << "database uuid: " << db.getDbUuid(false).toString(QUuid::WithBraces) << "\n";

        dumpTable(store, store->getMetaTable(), QStringLiteral("meta table"));
        struct Sys
        {
            const char* name;
            quint32 (Database::*get)();
        };
        QList<quint32> shown;
        shown << store->getMetaTable();
        const Sys sys[] = {{"objTable", &Database::getObjTable}, {"dirTable", &Database::getDirTable},
                           {"idxTable", &Database::getIdxTable}, {"queTable", &Database::getQueTable},
                           {"mapTable", &Database::getMapTable}, {"oixTable", &Database::getOixTable}};
        quint32 idxTable = 0;
        for (const Sys& s : sys) {
            bool exists = false;
            quint32 t = 0;
            // A read-only database cannot create a missing table: the getter then throws.
            try {
                t = (db.*s.get)();
                exists = true;
            } catch (const DatabaseException&) {
            }
            if (!exists) {
                out() << "\n== " << s.name << " (not created)\n";
                continue;
            }
            dumpTable(store, t, QString::fromLatin1(s.name));
            shown << t;
            if (qstrcmp(s.name, "idxTable") == 0) idxTable = t;
        }
        // Every index: its name and definition come from idxTable.
        if (idxTable != 0) {
            BtreeCursor cur;
            cur.open(store, idxTable, false);
            if (cur.moveFirst()) {
                do {
                    DataCell k;
                    k.readCell(cur.readKey());
                    DataCell v;
                    v.readCell(cur.readValue());
                    if (k.getType() == DataCell::TypeLatin1 && v.getType() == DataCell::TypeId32 &&
                        !shown.contains(v.getId32())) {
                        dumpTable(store, v.getId32(),
                                  QStringLiteral("index \"%1\"").arg(QString::fromLatin1(k.getArr())), true);
                        shown << v.getId32();
                    }
                } while (cur.moveNext());
            }
        }
        // Tables of other users of the store (for example the full-text index's maps).
        for (const BtreeStore::Table& t : store->getTables())
            if (!shown.contains(t.root)) dumpTable(store, t.root, QStringLiteral("table"));
    } catch (const DatabaseException& e) {
        fprintf(stderr, "udbdump: cannot read %s: [%s] %s\n", qPrintable(path), qPrintable(e.getCodeString()),
                qPrintable(e.getMsg()));
        return 1;
    }
    out().flush();
    return 0;
}

// A tiny outline: a root with two items, one with a sub-item, text attributes, a time stamp, a
// value index over the item titles, a queue of visited items and a map entry.
int makeSample(const QString& path)
{
    enum : quint32 {
        TypeOutline = 131073,
        TypeItem = 131074,
        AttrText = 131075,
        AttrTitle = 131076,
        AttrModified = 131077
    };
    try {
        Database db;
        db.open(path);
        db.presetAtom("Outline", TypeOutline);
        db.presetAtom("OutlineItem", TypeItem);
        db.presetAtom("AttrText", AttrText);
        db.presetAtom("AttrTitle", AttrTitle);
        db.presetAtom("AttrModified", AttrModified);
        if (db.findIndex("IdxItemTitle") == 0) {
            IndexMeta titles(IndexMeta::Value);
            titles.d_items << IndexMeta::Item(AttrTitle);
            db.createIndex("IdxItemTitle", titles);
        }
        db.getDbUuid(true);
        Transaction txn(&db);
        Obj root = txn.createObject(TypeOutline, true);
        root.setString(AttrTitle, QStringLiteral("Sample outline"));
        const char* const titles[] = {"Groceries", "Reading list"};
        QList<Obj> items;
        for (const char* t : titles) {
            Obj item = root.createAggregate(TypeItem);
            item.setString(AttrTitle, QString::fromLatin1(t));
            item.setTimeStamp(AttrModified);
            items << item;
        }
        Obj sub = items.last().createAggregate(TypeItem);
        sub.setString(AttrText, QStringLiteral("A field guide to garden birds"));
        Stream::DataCell visited;
        visited.setOid(sub.getOid());
        root.appendSlot(visited);
        Stream::DataCell key;
        key.setString(QStringLiteral("last opened"));
        root.setCell(QList<Stream::DataCell>() << key, visited);
        txn.commit();
    } catch (const DatabaseException& e) {
        fprintf(stderr, "udbdump: cannot write the sample %s: [%s] %s\n", qPrintable(path),
                qPrintable(e.getCodeString()), qPrintable(e.getMsg()));
        return 1;
    }
    return 0;
}

// The files SQLite may keep beside a database file.
QStringList besideFiles(const QString& path)
{
    QStringList found;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (QFileInfo::exists(path + QLatin1String(suffix))) found << path + QLatin1String(suffix);
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool sample = false;
    if (!args.isEmpty() && args.first() == QLatin1String("--sample")) {
        sample = true;
        args.removeFirst();
    }
    if (args.size() != 1) {
        fprintf(stderr, "usage: udbdump [--sample] FILE\n");
        return 2;
    }
    if (sample && makeSample(args.first()) != 0) return 1;
    const QString path = args.first();
    const QStringList beside = besideFiles(path);
    const int rc = dump(path);
    // Reading a file whose write-ahead log holds changes makes SQLite create the log's index
    // beside it; say so rather than leave it unexplained.
    for (const QString& f : besideFiles(path))
        if (!beside.contains(f))
            fprintf(stderr,
                    "udbdump: note: %s was created by SQLite to read the changes in %s-wal that are not yet "
                    "in the file itself; it is left for the program that writes the file\n",
                    qPrintable(f), qPrintable(path));
    return rc;
}
