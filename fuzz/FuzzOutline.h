#ifndef FUZZ_FUZZOUTLINE_H
#define FUZZ_FUZZOUTLINE_H
// What the fuzz harnesses of the outline layer share: the small sample repository that every
// input is imported into (built once per process by the project's own code, then copied into a
// fresh file for each input), the stand-in of the seeds' repository UUID, and the checks every
// import must pass:
// - the repository check finds nothing (homes, owners, alias index, back-reference counts);
// - an imported outline, exported as an outline stream and imported again, exports the same way
//   (OIDs compared by their place in the stream, the export time left out).
//
// GUI thread only, one input at a time. A Scratch owns its open database and removes its file
// when it ends.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <Udb/Database.h>
#include <Udb/Obj.h>
#include <Udb/Transaction.h>
#include <memory>

namespace Fuzz {

// The sample repository: an outline "Sample" (a title item with ident and alternative ident, a
// plain text item, an item with a bml text linking inside and outside the outline, aliases, an
// item with an HTML text holding a "binlink:" anchor) and an outline "Other" with one item. The
// OIDs are the same in every process.
struct Sample
{
    quint64 sample = 0, title = 0, plain = 0, linked = 0, alias = 0, html = 0; // in "Sample"
    quint64 other = 0, otherItem = 0;                                          // in "Other"
};

// Builds the sample into the new repository file at `path`, committed and closed. Throws
// Udb::DatabaseException.
Sample buildSample(const QString& path);

// A fresh copy of the sample repository in a private directory, opened as the program opens a
// repository.
class Scratch
{
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    Udb::Transaction* txn() const { return d_txn.get(); }
    const Udb::Obj& root() const { return d_root; }
    const Sample& sample() const;
    QUuid uuid() { return d_db.getDbUuid(true); }
    // The number of objects in the repository.
    int objectCount() const;
    // The directory inputs may name files in; empty.
    static QString emptyDir();

private:
    Udb::Database d_db;
    std::unique_ptr<Udb::Transaction> d_txn; // owned
    Udb::Obj d_root;
    QString d_path;
};

// The input with every occurrence of Fuzz::seedDbUuidBytes() replaced by the bytes of `own`, so
// that seeds written in another repository name this one.
QByteArray standIn(const QByteArray& input, const QUuid& own);
// The reverse, for the seed generator.
QByteArray standOut(const QByteArray& bytes, const QUuid& own);

// The outline stream of an outline, by the program's export.
QByteArray exportOutline(const char* harness, const Udb::Obj& outline);

// One line per token of an outline stream, with the OIDs of its items (in "oid", "ali" and in
// the links of bml and HTML texts of this repository) written as their place in the stream and
// the export time left out.
QString normalized(const QByteArray& stream, const QUuid& own);

// The checks above, for the outlines just imported and committed in `scratch`. Fails the harness
// when one does not hold. At most `maxOutlines` outlines go through the round trip.
void checkImported(const char* harness, Scratch& scratch, const QList<Udb::Obj>& outlines, int maxOutlines = 4);

// Fails unless the repository check of the committed state finds nothing.
void checkRepository(const char* harness, Scratch& scratch, const char* when);

} // namespace Fuzz

#endif // FUZZ_FUZZOUTLINE_H
