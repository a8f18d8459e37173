// What reading damaged or hostile cells may cost: a compressed cell never makes the reader
// allocate more than its decompression limit, nor more than its data can really expand to.
//
// The test watches every allocation of the process by interposing malloc, realloc and calloc
// (glibc), and checks the largest single request made while a cell is read.

#include <QtTest>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>

#include <atomic>
#include <cstddef>

using namespace Stream;

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define KW_WATCH_ALLOCATIONS 1

namespace {
std::atomic<bool> s_watching{false};
std::atomic<size_t> s_largest{0};

void note(size_t n)
{
    if (!s_watching.load(std::memory_order_relaxed)) return;
    size_t cur = s_largest.load(std::memory_order_relaxed);
    while (n > cur && !s_largest.compare_exchange_weak(cur, n, std::memory_order_relaxed)) {}
}
} // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_realloc(void*, size_t);
void* __libc_calloc(size_t, size_t);

void* malloc(size_t n)
{
    note(n);
    return __libc_malloc(n);
}
void* realloc(void* p, size_t n)
{
    note(n);
    return __libc_realloc(p, n);
}
void* calloc(size_t count, size_t size)
{
    note(count * size);
    return __libc_calloc(count, size);
}
}
#endif

namespace {

// Runs `read` and returns the largest single allocation it made (0 where allocations cannot be
// watched).
template <typename F>
size_t largestAllocation(F read)
{
#ifdef KW_WATCH_ALLOCATIONS
    s_largest = 0;
    s_watching = true;
    read();
    s_watching = false;
    return s_largest;
#else
    read();
    return 0;
#endif
}

// Eight bytes of "application/udb/object-refs" clipboard data: a compressed URL cell whose size
// claim is 2,583,560,024 bytes.
const unsigned char s_objectRefsHugeClaim[] = {0x96, 0x05, 0x99, 0xfd, 0xff, 0x58, 0x89, 0x86};

QByteArray compressedBlob(const QByteArray& packed)
{
    QByteArray cell(1, char(0xbc));
    cell += encodeVarUInt32(quint32(packed.size()));
    return cell + packed;
}

} // namespace

class TestCellBounds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
#ifndef KW_WATCH_ALLOCATIONS
        QSKIP("allocations can only be watched with glibc and without AddressSanitizer");
#endif
    }

    void objectRefsHugeClaim()
    {
        const QByteArray bytes(reinterpret_cast<const char*>(s_objectRefsHugeClaim), sizeof(s_objectRefsHugeClaim));
        int code = -1;
        const size_t largest = largestAllocation([&] {
            DataReader in(bytes);
            try {
                in.nextToken();
            } catch (const StreamException& e) {
                code = e.getCode();
            }
        });
        QCOMPARE(code, int(StreamException::InvalidCell));
        QVERIFY2(largest < 64 * 1024, qPrintable(QString::number(largest)));
    }

    void claims_data()
    {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<quint32>("limit");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("maxAlloc");

        const QByteArray zeros(8 << 20, '\0');
        const QByteArray bomb = qCompress(zeros, 9); // 8 MiB of zeros in a few KiB
        QByteArray lyingBomb = bomb;
        qToBigEndian(quint32(512 << 10), lyingBomb.data()); // claims 512 KiB, expands to 8 MiB

        QTest::newRow("10 bytes claim 4 GiB") << QByteArray::fromHex("bc08ffffffff00010203")
                                              << DataCell::DefaultDecompressLimit << false << qint64(64 << 10);
        QTest::newRow("10 bytes claim the limit") << QByteArray::fromHex("bc0810000000789c0300")
                                                  << DataCell::DefaultDecompressLimit << false << qint64(64 << 10);
        QTest::newRow("bomb within the limit")
            << compressedBlob(bomb) << quint32(8 << 20) << true << qint64((8 << 20) + (64 << 10));
        QTest::newRow("bomb above the limit") << compressedBlob(bomb) << quint32(1 << 20) << false << qint64(64 << 10);
        QTest::newRow("bomb claiming less") << compressedBlob(lyingBomb) << DataCell::DefaultDecompressLimit << false
                                            << qint64((512 << 10) + (64 << 10));
    }
    void claims()
    {
        QFETCH(QByteArray, cell);
        QFETCH(quint32, limit);
        QFETCH(bool, readable);
        QFETCH(qint64, maxAlloc);
        DataCell::setDecompressLimit(limit);
        auto restore = qScopeGuard([] { DataCell::setDecompressLimit(DataCell::DefaultDecompressLimit); });
        bool ok = false;
        int code = -1;
        DataCell c;
        const size_t largest = largestAllocation([&] {
            try {
                ok = c.readCell(cell);
            } catch (const StreamException& e) {
                code = e.getCode();
            }
        });
        QCOMPARE(ok, readable);
        if (!readable) {
            QCOMPARE(code, int(StreamException::InvalidCell));
            QVERIFY(!c.isValid());
        } else {
            QCOMPARE(c.getArr().size(), qsizetype(8 << 20));
        }
        QVERIFY2(qint64(largest) <= maxAlloc, qPrintable(QString::number(largest)));
    }
};

QTEST_MAIN(TestCellBounds)
#include "tst_cellbounds.moc"
