// Test helper: writes one large transaction into a store file and waits to be killed.
// Usage: udb_crash_writer FILE TABLE COUNT MODE
//   MODE "hold":   inserts COUNT entries, prints "ready" and waits without committing;
//   MODE "commit": inserts COUNT entries, prints "ready", commits, prints "done" and waits.
// A small page cache makes the transaction spill pages into the file before it commits.
#include <Udb/BtreeCursor.h>
#include <Udb/BtreeStore.h>
#include <Udb/DatabaseException.h>

#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: udb_crash_writer FILE TABLE COUNT hold|commit\n");
        return 2;
    }
    const bool commit = std::strcmp(argv[4], "commit") == 0;
    try {
        Udb::BtreeStore store;
        store.open(QString::fromLocal8Bit(argv[1]));
        store.setCacheSize(20);
        store.transBegin();
        Udb::BtreeCursor cur;
        cur.open(&store, QByteArray(argv[2]).toUInt(), true);
        const int count = QByteArray(argv[3]).toInt();
        for (int i = 0; i < count; i++)
            cur.insert("new" + QByteArray::number(i), QByteArray(2000, char('a' + i % 26)));
        cur.close();
        std::printf("ready\n");
        std::fflush(stdout);
        if (commit) {
            store.transCommit();
            std::printf("done\n");
            std::fflush(stdout);
        }
        for (;;)
            pause();
    } catch (const Udb::DatabaseException& e) {
        std::fprintf(stderr, "udb_crash_writer: %s\n", e.what());
        return 1;
    }
}
