// Inputs found by fuzzing the cell reader, each with the bytes that showed the fault: a cell read
// from a device whose length claim is far beyond the device's data allocates nothing of that size.
#include <QBuffer>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <new>
#include <sys/resource.h>

using Stream::DataCell;

namespace {

// Lowers the address-space limit of the process for its lifetime, so that an allocation of the
// claimed size fails instead of being granted lazily.
class AddressLimit
{
public:
    explicit AddressLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_AS, &d_old);
        rlimit lower = d_old;
        lower.rlim_cur = bytes;
        d_set = setrlimit(RLIMIT_AS, &lower) == 0;
    }
    ~AddressLimit()
    {
        if (d_set) setrlimit(RLIMIT_AS, &d_old);
    }
    bool isSet() const { return d_set; }

private:
    rlimit d_old{};
    bool d_set = false;
};

} // namespace

class TestCellFindings : public QObject
{
    Q_OBJECT

private slots:
    void hugeClaimOnDevice_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Reproducers of six to twelve bytes, each claiming more than 256 MiB.
        QTest::newRow("string") << QByteArray::fromHex("28ffe1c2fbf5");
        QTest::newRow("compressed 1") << QByteArray::fromHex("42f8ffffffffff2cffff");
        QTest::newRow("compressed 2") << QByteArray::fromHex("42f6ffffffffffff00c2cb");
        QTest::newRow("compressed 3") << QByteArray::fromHex("42ffffd18b7466726167c2");
    }

    void hugeClaimOnDevice()
    {
        QFETCH(QByteArray, bytes);
        const DataCell::PeekResult pr = DataCell::peekCell(bytes.constData(), bytes.size());
        QVERIFY(pr.isValid());
        QVERIFY(pr.totalLength() > Q_INT64_C(1) << 28); // the claim is above 256 MiB
        QBuffer buf;
        buf.setData(bytes);
        QVERIFY(buf.open(QIODevice::ReadOnly));
        DataCell cell;
        cell.setUInt8(7);
        int n = 0;
        {
            const AddressLimit limit(rlim_t(512) << 20);
            QVERIFY(limit.isSet());
            try {
                n = cell.readCell(buf);
            } catch (const std::bad_alloc&) {
                n = -2;
            }
        }
        QCOMPARE(n, -1); // incomplete, as the device holds far less than the claim
        QCOMPARE(buf.pos(), qint64(0));
        QCOMPARE(cell.getUInt8(), quint8(7)); // unchanged
    }
};

QTEST_GUILESS_MAIN(TestCellFindings)
#include "tst_cellfindings.moc"
