#ifndef BENCH_OUTLINEGEN_H
#define BENCH_OUTLINEGEN_H

// Generated outlines of the editor and program benchmarks. An outline of `count` items has a
// tenth of them at the top level, each with nine sub-items; the first five top-level items are
// expanded; every text has 3 to 12 words made of one to three German-looking syllables, and every
// tenth one is a bml text ending in a bold word. The same seed gives the same outline.
//
// The caller holds the write lock and commits. Single-threaded.

#include <QRandomGenerator>
#include <QString>
#include <Udb/Obj.h>

namespace Bench {

// One generated word; several words separated by blanks.
QString generatedWord(QRandomGenerator& rand);
QString generatedWords(QRandomGenerator& rand);

// Creates the outline `name` of `count` items under the repository root `root`.
Udb::Obj generateOutline(const Udb::Obj& root, const QString& name, int count, QRandomGenerator& rand);

} // namespace Bench

#endif // BENCH_OUTLINEGEN_H
