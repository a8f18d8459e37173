// kwtool: the outline engine on the command line. Every subcommand runs the functions the
// program's window commands run (imports, exports, search, back references, checks); nothing here
// is a second implementation of them.
//
// Exit codes: 0 success, 1 a failed check or a refused file, 2 a usage error.
#include <Fts/SearchLanguage.h>
#include <Oln2/LinkRenderer.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineIndex.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/RefByItemMdl.h>
#include <Oln2/RepositoryCheck.h>
#include <QApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QTextDocument>
#include <QTextStream>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/TextCursor.h>
#include <Txt/TextInStream.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>
#include <memory>

using namespace Oln;
using Udb::Obj;

namespace {

// Command handlers return these as plain int, which an unscoped enum converts to without a cast,
// and main() passes the number on as the process status.
enum Exit { Ok = 0, Refused = 1, Usage = 2 };

// The stream is a local static, built at the first call and shared by later ones. It buffers, so
// text appears at a flush; main() flushes it before returning.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

// Has its own buffer, separate from out(), so the order of writes across the two is not kept
// unless one is flushed in between. progressBar() and cmdSearch() flush it themselves where the
// text must show at once.
QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

// One row of the command table. The strings are literals, so a row owns nothing and pointers to it
// stay valid for the whole run.
struct Command
{
    const char* name;
    // Printed in usage lines and also counted: for a command without options, run() splits this at
    // spaces and demands that many arguments. "REPO OID FILE" means exactly three, so the wording
    // must keep one word per argument.
    const char* args;
    const char* summary;
    const char* details;
};

// Drives both the help texts and the lookup in run(). A new row also needs its own dispatch line
// there, because run() hands the last remaining name to cmdCheck().
const Command s_commands[] = {
    {"new", "REPO", "create a repository",
     "Creates REPO with the outline schema and the root object. An existing file is refused."},
    {"list", "REPO", "list the outlines: OID, title, item count",
     "Lists the outlines in the order of the outline list, oldest first."},
    {"show", "REPO OID", "print an outline as a tree",
     "Prints the outline (or the item) OID with paragraph numbers. \"=\" marks titles, \"->\" aliases "
     "(followed by their target's text); links show as the program renders them."},
    {"import", "REPO FILE [--format kwdx|html|opml|text|ecco]", "import a file as new outlines",
     "Imports an outline stream (.kwdx, either format), an HTML document, an OPML document, tab-indented "
     "text or an Ecco export and prints the OID of each new outline. The format is guessed from the file's name and "
     "contents unless --format is given; an Ecco export must be named with --format ecco."},
    {"export", "REPO OID FILE", "export an outline as .kwdx, .html, .opml or .md",
     "Writes the outline OID as an HTML document when FILE ends with .html or .htm, as an OPML "
     "document when it ends with .opml, as Markdown (images as PNG files beside it) when it ends "
     "with .md, else as an outline stream. FILE is replaced only once it is complete."},
    {"refs", "REPO OID", "list what refers to an item",
     "Lists the aliases of OID and the items whose texts link to it, grouped by outline as the "
     "\"Referenced by\" list groups them."},
    {"search", "REPO QUERY [--and] [--full-match]", "search the full-text index",
     "Searches the index beside the repository (REPO.index); an empty or missing index is built "
     "first (in German). The query is stemmed in the language the index was built in, which is "
     "printed on stderr. --and: every term in the same outline and item; --full-match: terms match "
     "whole words (a trailing \"*\" matches a prefix); without it every term matches as a prefix "
     "(a trailing \"!\" asks for a prefix explicitly)."},
    {"reindex", "REPO [--language NAME]", "rebuild the full-text index",
     "Rebuilds REPO.index from all texts, with a progress bar on stderr. --language: the language "
     "of the index's stemmer, as libstemmer names it (arabic, danish, dutch, english, french, german, "
     "...; kwtool reindex --help lists all); without it the index keeps the language it was built "
     "in, German for a new index. Only German drops stop words. The program searches in the "
     "language of its setting \"Search/Language\" and offers a rebuild when the index's differs."},
    {"check", "REPO", "check the repository without changing it",
     "Checks that every item's home is its outline, that owners and sub-object lists agree, that the "
     "alias index matches the aliases and that the back references equal a fresh count. Prints each "
     "difference and exits with 1 when there is any."},
};

// Matches the name exactly, including case. The result points into the static table and is null
// for an unknown name, which callers must test.
const Command* findCommand(const QString& name)
{
    for (const Command& c : s_commands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

void printHelp()
{
    out() << "Usage: kwtool COMMAND ARGS...   (kwtool COMMAND --help for one command)\n\nCommands:\n";
    for (const Command& c : s_commands)
        out() << QString("  %1 %2\n      %3\n")
                     .arg(QLatin1String(c.name), QLatin1String(c.args), QLatin1String(c.summary));
    out() << "\nExit codes: 0 success, 1 a failed check or a refused file, 2 a usage error.\n";
}

// Takes everything from the table row except the language list of reindex, which is asked from the
// search library so that it matches what cmdReindex() accepts.
void printCommandHelp(const Command& c)
{
    out() << "Usage: kwtool " << c.name << ' ' << c.args << "\n\n" << c.details << '\n';
    if (QLatin1String(c.name) == QLatin1String("reindex"))
        out() << "\nLanguages: " << Fts::SearchLanguage::available().join(QStringLiteral(", ")) << '\n';
}

// Returns the exit code so that a caller can report and leave in one statement. c is null when no
// command has been recognized yet; the hint then points to the general help.
int usage(const QString& msg, const Command* c = nullptr)
{
    err() << "kwtool: " << msg << '\n';
    if (c)
        err() << "Usage: kwtool " << c->name << ' ' << c->args << '\n';
    else
        err() << "Try kwtool --help\n";
    return Usage;
}

// Counterpart of usage() for a well-formed command that cannot be carried out: it gives exit code
// 1 and prints no usage line.
int refuse(const QString& msg)
{
    err() << "kwtool: " << msg << '\n';
    return Refused;
}

// One open repository. Writers hold the repository's lock file, as the program does.
class Repository
{
public:
    ~Repository()
    {
        // Taken down in the reverse order of building: the index was given the transaction, and
        // the transaction the database. The lock is not reset here; it goes with the members after
        // this body, so the file stays locked until the database is closed.
        d_index.reset();
        d_txn.reset();
        d_db.reset();
    }

    // Opens an existing repository; false with the message in error. Nothing is written to a
    // file that is refused.
    bool open(const QString& path, bool write, QString& error)
    {
        const QFileInfo info(path);
        if (!info.exists()) {
            error = QString("no such file: '%1'").arg(path);
            return false;
        }
        // Directories and zero-length files are turned away before the database layer or the lock
        // file comes into play.
        if (!info.isFile() || info.size() == 0) {
            error = QString("'%1' is not a Knotweave repository").arg(path);
            return false;
        }
        // The lock comes before the probe, so a writer holds it from the first look at the file
        // onwards. If a later step fails, it is kept until this object is destroyed.
        if (write && !lock(path, error)) return false;
        try {
            // First read-only: a file that is no repository is never opened for writing.
            {
                // The inner block limits the life of the probe: transaction and database are
                // destroyed at its end, or at the early return, before the file is opened again
                // below.
                Udb::Database probe;
                probe.open(path, true);
                Udb::Transaction t(&probe);
                OutlineSchema::setAtoms();
                // A readable database without an outline root belongs to something else. It has to
                // be refused here, because the write path below calls setUpRepository(), which
                // create() also uses to fill a new file.
                if (OutlineSchema::getRoot(&t, false).isNull()) {
                    error = QString("'%1' is not a Knotweave repository (it has no outline root)").arg(path);
                    return false;
                }
            }
            d_db.reset(new Udb::Database());
            // The second argument means read-only, hence the negation; the probe above passes true
            // for the same reason.
            d_db->open(path, !write);
            d_db->setCacheSize(10000);
            d_txn.reset(new Udb::Transaction(d_db.get()));
            if (write) {
                d_root = OutlineSchema::setUpRepository(d_txn.get());
            } else {
                // A reader does not go through setUpRepository(), so the steps it needs are done
                // singly here: initialize the schema, fetch the root, enable back references.
                OutlineSchema::init(d_db.get());
                d_root = OutlineSchema::getRoot(d_txn.get(), false);
                OutlineItem::setBackRefsEnabled(true); // reading them; nothing is written
            }
        } catch (const Udb::DatabaseException& e) {
            // The transaction goes first because it was built on the database. After a failed open
            // that ends here, db() and txn() return null.
            d_txn.reset();
            d_db.reset();
            // These three codes concern the file's format or contents, so the message says it is
            // not a repository. Any other code is reported as a failure to open, with the code's
            // name to tell the cases apart.
            if (e.getCode() == Udb::DatabaseException::OpenDbFile ||
                e.getCode() == Udb::DatabaseException::DatabaseFormat ||
                e.getCode() == Udb::DatabaseException::DatabaseMeta)
                error = QString("'%1' is not a Knotweave repository (%2)").arg(path, e.getMsg());
            else
                error = QString("cannot open '%1': [%2] %3").arg(path, e.getCodeString(), e.getMsg());
            return false;
        }
        return true;
    }

    // Creates a new repository file.
    bool create(const QString& path, QString& error)
    {
        // Tested before lock(), so refusing an existing file does not leave a lock file attempt
        // beside it.
        if (QFileInfo::exists(path)) {
            error = QString("'%1' exists already").arg(path);
            return false;
        }
        if (!lock(path, error)) return false;
        try {
            d_db.reset(new Udb::Database());
            d_db->open(path, false);
            d_txn.reset(new Udb::Transaction(d_db.get()));
            // The same call as in the write path of open(), so a new repository and one opened for
            // writing end up with d_root set the same way.
            d_root = OutlineSchema::setUpRepository(d_txn.get());
        } catch (const Udb::DatabaseException& e) {
            error = QString("cannot create '%1': %2").arg(path, e.getMsg());
            return false;
        }
        return true;
    }

    // Attaches the full-text index so that changes reach it; with create it is made when missing.
    // The index is kept in language (empty: the language it records).
    bool attachIndex(bool create, bool readOnly, QString& error, const QString& language = QString())
    {
        const QString path = Fts::IndexEngine::indexPath(d_db->getFilePath());
        // A missing index is no error when create is false: the result is true and index() stays
        // as it was, null on a fresh object. Callers that go on to use index() must know that the
        // file exists or pass create.
        if (!create && !QFileInfo::exists(path)) return true;
        try {
            // May be called again on the same object: the new index replaces the previous one.
            // cmdSearch() relies on this after a rebuild.
            d_index.reset(new OutlineIndex(d_txn.get(), readOnly, nullptr, language));
        } catch (const Udb::DatabaseException& e) {
            error = QString("cannot open the index '%1': %2").arg(path, e.getMsg());
            return false;
        }
        return true;
    }

    // The Repository keeps ownership of what these accessors return; the pointers are valid only
    // while it lives. index() is null until attachIndex() has opened one.
    Udb::Database* db() const { return d_db.get(); }
    Udb::Transaction* txn() const { return d_txn.get(); }
    const Obj& root() const { return d_root; }
    OutlineIndex* index() const { return d_index.get(); }

private:
    // Guards the repository through a file beside it, such as notes.db.lock for notes.db. Only
    // write access calls this; readers go ahead without it.
    bool lock(const QString& path, QString& error)
    {
        d_lock.reset(new QLockFile(path + QStringLiteral(".lock")));
        // Zero means that age alone does not make a lock stale. With Qt's default of 30 seconds, a
        // second writer could take over the lock of an import or reindex that simply runs longer.
        d_lock->setStaleLockTime(0);
        // A timeout of zero makes one attempt and returns at once, so a command reports a busy
        // repository instead of waiting for it.
        if (d_lock->tryLock(0)) return true;
        // Stays 0 in the message when the lock file's details cannot be read.
        qint64 pid = 0;
        QString host, app;
        d_lock->getLockInfo(&pid, &host, &app);
        error = QString("'%1' is locked by another writer (process %2)").arg(path).arg(pid);
        return false;
    }

    // Declared first so that it is destroyed last, after the database members. Null for a
    // repository opened read-only.
    std::unique_ptr<QLockFile> d_lock;
    std::unique_ptr<Udb::Database> d_db;
    std::unique_ptr<Udb::Transaction> d_txn;
    std::unique_ptr<OutlineIndex> d_index;
    Obj d_root;
};

// Accepts 1 to 4294967295. "0", "12x" and "4294967296" give false and leave oid untouched.
bool parseOid(const QString& text, quint32& oid)
{
    bool ok = false;
    // Parsed as 64 bits so that a number too large for quint32 can be recognized and refused
    // instead of being cut down to some other object's OID.
    const qulonglong v = text.toULongLong(&ok);
    if (!ok || v == 0 || v > 0xFFFFFFFFull) return false;
    oid = quint32(v);
    return true;
}

// Drops the placeholders of embedded objects and folds each run of white space, line breaks and
// tabs included, into one space: "a", a line feed and two spaces, "b" becomes "a b". The line and
// tab layout of the output depends on this.
QString oneLine(QString s)
{
    s.remove(QChar(QChar::ObjectReplacementCharacter));
    return s.simplified();
}

// The text of an item as the program shows it: links rendered against the repository.
QString renderedText(Udb::Transaction* txn, const Obj& item)
{
    const Stream::DataCell text = item.getValue(Udb::ContentObject::AttrText);
    // Only bml can hold links to render. Other cell types, a text the reader refuses and a text
    // that makes it throw all fall back to the plain text, so one bad item does not stop a
    // listing.
    if (text.getType() != Stream::DataCell::TypeBml) return oneLine(OutlineItem::plainTextOf(text));
    QTextDocument doc;
    LinkRenderer renderer(txn);
    Txt::TextInStream reader(nullptr, &renderer);
    Txt::TextCursor cur(&doc);
    Stream::DataReader in(text);
    try {
        if (!reader.readFrom(in, cur, false)) return oneLine(OutlineItem::plainTextOf(text));
    } catch (const Stream::StreamException&) {
        return oneLine(OutlineItem::plainTextOf(text));
    }
    return oneLine(doc.toPlainText());
}

// Passing through oneLine() means a title cannot contain a tab, which keeps the tab-separated
// columns of list and import intact.
QString titleOf(const Obj& o)
{
    return oneLine(OutlineItem::objectTitle(o));
}

int cmdNew(const QStringList& args)
{
    Repository r;
    QString error;
    if (!r.create(args[0], error)) return refuse(error);
    out() << "created " << args[0] << '\n';
    return Ok;
}

int cmdList(const QStringList& args)
{
    Repository r;
    QString error;
    if (!r.open(args[0], false, error)) return refuse(error);
    for (const Obj& o : OutlineSchema::getOutlines(r.root()))
        out() << o.getOid() << '\t' << titleOf(o) << '\t' << Outline::countItems(o) << '\n';
    return Ok;
}

int cmdShow(const QStringList& args, const Command* c)
{
    quint32 oid = 0;
    // Checked before the repository is opened, so a mistyped number is a usage error (2), while a
    // valid number that names the wrong kind of object is refused (1).
    if (!parseOid(args[1], oid)) return usage(QString("not an OID: '%1'").arg(args[1]), c);
    Repository r;
    QString error;
    if (!r.open(args[0], false, error)) return refuse(error);
    const Obj top = r.txn()->getObject(oid);
    if (!Outline::isOutline(top) && !OutlineItem::isItem(top))
        return refuse(QString("%1 is neither an outline nor an item").arg(oid));
    out() << titleOf(top) << "  (" << (Outline::isOutline(top) ? "outline " : "item ") << oid << ")\n";
    // Depth first with an explicit stack: (item, depth).
    QList<QPair<Obj, int>> todo;
    const QList<Obj> first = OutlineItem::getSubItems(top);
    // Pushed last to first because takeLast() pops from the end. With children A and B, the stack
    // holds B, A; A and its whole subtree are printed before B comes up.
    for (int i = first.size() - 1; i >= 0; i--)
        todo.append({first[i], 1});
    while (!todo.isEmpty()) {
        const auto [item, depth] = todo.takeLast();
        // Top-level items have depth 1 and no indent; depth 3 gives 2 * (3 - 1) = 4 spaces.
        QString line =
            QString(2 * (depth - 1), QLatin1Char(' ')) + OutlineItem::getParagraphNumber(item) + QLatin1Char(' ');
        if (OutlineItem::isTitle(item)) line += QLatin1String("= ");
        const QString ident = OutlineItem::getIdentOrAlias(item);
        if (!ident.isEmpty()) line += QLatin1Char('[') + ident + QLatin1String("] ");
        // For an alias only the text comes from the target. The paragraph number, the OID in
        // braces and the sub-items below are those of the alias itself.
        const Obj target = OutlineItem::getAlias(item);
        if (!target.isNull())
            line +=
                QLatin1String("-> ") + renderedText(r.txn(), target) + QString("  (alias of %1)").arg(target.getOid());
        else
            line += renderedText(r.txn(), item);
        out() << line << "  {" << item.getOid() << "}\n";
        const QList<Obj> sub = OutlineItem::getSubItems(item);
        for (int i = sub.size() - 1; i >= 0; i--)
            todo.append({sub[i], depth + 1});
    }
    return Ok;
}

// Takes args by value because the option and its value are cut out of the list before the
// remaining arguments are counted.
int cmdImport(QStringList args, const Command* c)
{
    OutlineFiles::Format format = OutlineFiles::Guess;
    const int f = args.indexOf(QStringLiteral("--format"));
    if (f >= 0) {
        if (f + 1 >= args.size()) return usage("--format needs a value", c);
        format = OutlineFiles::formatFromName(args[f + 1]);
        // formatFromName() answers Guess for a name it does not know, so here that value means an
        // error and not automatic detection.
        if (format == OutlineFiles::Guess) return usage(QString("unknown format '%1'").arg(args[f + 1]), c);
        // Removes option and value together, so --format may stand anywhere: "REPO --format html
        // FILE" leaves REPO and FILE at positions 0 and 1.
        args.remove(f, 2);
    }
    if (args.size() != 2) return usage("import takes REPO and FILE", c);
    const QFileInfo file(args[1]);
    // The input file is examined before the repository is opened, so a wrong file name costs
    // neither a lock nor a database open.
    if (!file.exists()) return refuse(QString("no such file: '%1'").arg(args[1]));
    if (!file.isFile() || !file.isReadable()) return refuse(QString("cannot open '%1' for reading").arg(args[1]));
    Repository r;
    QString error;
    if (!r.open(args[0], true, error)) return refuse(error);
    // An existing index is attached so that the imported items reach it. A missing one is not
    // created; search builds it when first needed.
    if (!r.attachIndex(false, false, error)) return refuse(error);
    const OutlineFiles::Result res = OutlineFiles::importFile(args[1], r.root(), format);
    if (!res.ok()) return refuse(QString("%1: %2").arg(args[1], res.error));
    for (const Obj& o : res.outlines)
        out() << o.getOid() << '\t' << titleOf(o) << '\n';
    return Ok;
}

int cmdExport(const QStringList& args, const Command* c)
{
    quint32 oid = 0;
    if (!parseOid(args[1], oid)) return usage(QString("not an OID: '%1'").arg(args[1]), c);
    // The ending is compared in lower case, so "Notes.HTML" counts as html. A name without one of
    // the known endings is a usage error and does not fall back to a default format.
    const QString suffix = QFileInfo(args[2]).suffix().toLower();
    if (suffix != QLatin1String("kwdx") && suffix != QLatin1String("html") && suffix != QLatin1String("htm") &&
        suffix != QLatin1String("opml") && suffix != QLatin1String("md"))
        return usage(QString("FILE must end with .kwdx, .html, .htm, .opml or .md: '%1'").arg(args[2]), c);
    // Both paths are made absolute so that a relative FILE can be compared with a REPO given in
    // full. The index path is derived from the absolute repository path for the same reason.
    const QString target = QFileInfo(args[2]).absoluteFilePath();
    const QString repo = QFileInfo(args[0]).absoluteFilePath();
    if (target == repo || target == Fts::IndexEngine::indexPath(repo))
        return refuse(QString("will not overwrite the repository with an export: '%1'").arg(args[2]));
    Repository r;
    QString error;
    if (!r.open(args[0], false, error)) return refuse(error);
    const Obj outline = r.txn()->getObject(oid);
    // Narrower than show: a single item is refused, since exportFile() is given a whole outline.
    if (!Outline::isOutline(outline)) return refuse(QString("%1 is not an outline").arg(oid));
    // The result is the error text; an empty string means success.
    error = OutlineFiles::exportFile(outline, args[2]);
    if (!error.isEmpty()) return refuse(error);
    out() << "exported " << oid << " to " << args[2] << '\n';
    return Ok;
}

int cmdRefs(const QStringList& args, const Command* c)
{
    quint32 oid = 0;
    if (!parseOid(args[1], oid)) return usage(QString("not an OID: '%1'").arg(args[1]), c);
    Repository r;
    QString error;
    if (!r.open(args[0], false, error)) return refuse(error);
    const Obj target = r.txn()->getObject(oid);
    if (!OutlineItem::exists(target)) return refuse(QString("no object %1").arg(oid));
    for (const RefByItemMdl::Group& g : RefByItemMdl::collect(target)) {
        out() << (g.outline.isNull() ? QStringLiteral("(no outline)") : titleOf(g.outline)) << "  {"
              << g.outline.getOid() << "}\n";
        for (const RefByItemMdl::Entry& e : g.entries) {
            // Both kinds of reference arrive in one list. An entry whose alias target is the
            // object asked for is marked as an alias; the others refer to it by a link in their
            // text.
            const bool alias = OutlineItem::getAlias(e.item) == target;
            out() << "  " << oneLine(RefByItemMdl::entryText(e.item, e.number)) << (alias ? "  (alias)" : "") << "  {"
                  << e.item.getOid() << "}\n";
        }
    }
    return Ok;
}

// A progress bar on stderr, redrawn when the percentage changes.
bool progressBar(quint64 reached, quint64 end)
{
    // Kept between calls so that the bar is redrawn at most once per percent. The start value -1
    // differs from every percentage, so the first call draws even at 0.
    static int last = -1;
    // An empty job counts as done, which also avoids dividing by zero, and the result is capped at
    // 100. For 30 of 80 this gives 37, and below 37 * 40 / 100 = 14 marks and 26 blanks.
    const int pct = end == 0 ? 100 : int(qMin<quint64>(100, reached * 100 / end));
    if (pct != last) {
        last = pct;
        const int filled = pct * 40 / 100;
        // The carriage return moves back to the start of the line, so each bar overwrites the one
        // before. The line feed follows only at 100, which is why an explicit flush is needed.
        err() << '\r' << "indexing [" << QString(filled, QLatin1Char('#')) << QString(40 - filled, QLatin1Char(' '))
              << "] " << pct << '%';
        if (pct == 100) err() << '\n';
        err().flush();
    }
    return true;
}

int cmdReindex(QStringList args, const Command* c)
{
    // Stays empty without --language, which attachIndex() takes as a request to keep the language
    // the index records.
    QString language;
    const int l = args.indexOf(QStringLiteral("--language"));
    if (l >= 0) {
        if (l + 1 >= args.size()) return usage("--language needs a value", c);
        // Normalized before the check, so "German" is accepted as german; the error message quotes
        // the word as typed.
        language = args[l + 1].trimmed().toLower();
        if (!Fts::SearchLanguage::isKnown(language))
            return usage(QString("unknown language '%1'; one of: %2")
                             .arg(args[l + 1], Fts::SearchLanguage::available().join(QStringLiteral(", "))),
                         c);
        args.remove(l, 2);
    }
    // Runs after --language and its value are gone, so whatever still begins with two dashes is
    // unknown. Without this, a mistyped option would be reported as a wrong argument count.
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--"))) return usage(QString("unknown option '%1'").arg(a), c);
    if (args.size() != 1) return usage("reindex takes REPO", c);
    Repository r;
    QString error;
    if (!r.open(args[0], true, error)) return refuse(error);
    if (!r.attachIndex(true, false, error, language)) return refuse(error);
    r.index()->rebuild(&progressBar);
    // Prints the language stored in the index, not the option, so the line is also right when no
    // language was given.
    out() << "index rebuilt: " << r.index()->getPath() << " (" << r.index()->getEngine()->getStoredLanguage() << ")\n";
    return Ok;
}

int cmdSearch(QStringList args, const Command* c)
{
    // removeAll() returns how many it removed, so the flags may stand anywhere and may be
    // repeated.
    const bool all = args.removeAll(QStringLiteral("--and")) > 0;
    const bool fullMatch = args.removeAll(QStringLiteral("--full-match")) > 0;
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--"))) return usage(QString("unknown option '%1'").arg(a), c);
    if (args.size() != 2) return usage("search takes REPO and QUERY", c);
    // The query is split and checked before anything is opened, so a bad term is reported without
    // a lock being taken or an index being built.
    QStringList terms = OutlineIndex::splitQuery(args[1]);
    const QString bad = OutlineIndex::checkTerms(terms, fullMatch);
    if (!bad.isEmpty()) return usage(bad, c);
    Repository r;
    QString error;
    const QString indexPath = Fts::IndexEngine::indexPath(QFileInfo(args[0]).absoluteFilePath());
    // Reading an index that exists needs no lock; building one does.
    bool build = !QFileInfo::exists(indexPath);
    // build doubles as the write flag: with no index file the repository is opened for writing and
    // locked; otherwise it is opened read-only.
    if (!r.open(args[0], build, error)) return refuse(error);
    if (!r.attachIndex(build, !build, error)) return refuse(error);
    // index() cannot be null here, since the file was found above. r is read-only and cannot fill
    // an empty index, so a second Repository opens the same file for writing, with its lock, and
    // rebuilds it.
    if (!build && r.index()->isEmpty()) {
        Repository w;
        if (!w.open(args[0], true, error) || !w.attachIndex(true, false, error)) return refuse(error);
        w.index()->rebuild(&progressBar);
        // Opens the index anew for r after w has filled it. w lives until the end of this block,
        // so the lock is still held meanwhile.
        if (!r.attachIndex(false, true, error)) return refuse(error);
    } else if (build) {
        r.index()->rebuild(&progressBar);
    }
    // Goes to stderr so that stdout carries only the hits, and is flushed so that it appears ahead
    // of them.
    err() << "index language: " << r.index()->getEngine()->getLanguage() << '\n';
    err().flush();
    // --and sets both flags at once: the terms must meet in the same outline and in the same item.
    for (const Fts::IndexEngine::Hit& h : r.index()->search(terms, all, all, fullMatch)) {
        const Obj doc = r.txn()->getObject(quint32(h.d_doc));
        out() << titleOf(doc) << "  {" << h.d_doc << "}  hits " << h.d_total << '\n';
        for (const Fts::IndexEngine::ItemHit& i : h.d_items) {
            const Obj item = OutlineItem::objectOf(r.txn(), i.d_item);
            out() << "  " << OutlineItem::getParagraphNumber(item) << ' ' << titleOf(item) << "  {" << i.d_item
                  << "}  hits " << i.d_count << '\n';
        }
    }
    return Ok;
}

// Differences are the command's result and go to stdout, unlike the messages of refuse(). They
// still give exit code 1, so a script can rely on the status alone.
int cmdCheck(const QStringList& args)
{
    Repository r;
    QString error;
    if (!r.open(args[0], false, error)) return refuse(error);
    const QStringList problems = RepositoryCheck::check(r.txn());
    for (const QString& p : problems)
        out() << p << '\n';
    if (!problems.isEmpty()) {
        out() << problems.size() << " differences found\n";
        return Refused;
    }
    out() << "ok\n";
    return Ok;
}

// The order matters: general help, command lookup, the command's own help, then the three commands
// that parse options, and last the shared checks for the rest.
int run(const QStringList& argv)
{
    if (argv.isEmpty()) return usage("no command given");
    if (argv[0] == QLatin1String("--help") || argv[0] == QLatin1String("-h") || argv[0] == QLatin1String("help")) {
        // "help show" prints the help of show. An unknown name after help falls through to the
        // general help and still exits with 0.
        if (argv.size() > 1 && findCommand(argv[1])) {
            printCommandHelp(*findCommand(argv[1]));
            return Ok;
        }
        printHelp();
        return Ok;
    }
    const Command* c = findCommand(argv[0]);
    if (!c) return usage(QString("unknown command '%1'").arg(argv[0]));
    QStringList args = argv.mid(1);
    // Help wins wherever it stands and before any argument is checked, so "show --help" works
    // without REPO and OID. A search query of just "-h" is therefore taken as a request for help
    // too.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        printCommandHelp(*c);
        return Ok;
    }
    const QString name = QLatin1String(c->name);
    // These three must branch off before the shared checks: their args text contains optional
    // parts, so counting its words would give a wrong number, four for import instead of two.
    if (name == QLatin1String("import")) return cmdImport(args, c);
    if (name == QLatin1String("search")) return cmdSearch(args, c);
    if (name == QLatin1String("reindex")) return cmdReindex(args, c);
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--"))) return usage(QString("unknown option '%1'").arg(a), c);
    // The handlers below index args without testing its size, so this count is what makes args[0]
    // to args[2] valid for them.
    const int wanted = QString::fromLatin1(c->args).split(QLatin1Char(' ')).size();
    if (args.size() != wanted) return usage(QString("%1 takes %2 arguments").arg(name).arg(wanted), c);
    if (name == QLatin1String("new")) return cmdNew(args);
    if (name == QLatin1String("list")) return cmdList(args);
    if (name == QLatin1String("show")) return cmdShow(args, c);
    if (name == QLatin1String("export")) return cmdExport(args, c);
    if (name == QLatin1String("refs")) return cmdRefs(args, c);
    // Only check is left at this point; any other table name has returned above.
    return cmdCheck(args);
}

} // namespace

int main(int argc, char** argv)
{
    // Rich texts are laid out in documents, which need a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is constructed, so the environment variable
    // has to be set before it. A value the user has set is kept.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Knotweave"));
    QApplication::setApplicationName(QStringLiteral("kwtool"));
    int rc = Usage;
    try {
        // Errors the handlers do not catch themselves, for instance while listing or searching,
        // end up in the handlers below. By then each Repository has been destroyed by unwinding,
        // which closes the database and releases its lock.
        rc = run(app.arguments().mid(1));
    } catch (const Udb::DatabaseException& e) {
        err() << "kwtool: Database Error: [" << e.getCodeString() << "] " << e.getMsg() << '\n';
        rc = Refused;
    } catch (const Stream::StreamException& e) {
        err() << "kwtool: Generic Error: " << e.getMsg() << '\n';
        rc = Refused;
    }
    // Reached on success and after a caught exception alike, so output written before a failure is
    // still shown.
    out().flush();
    err().flush();
    return rc;
}
