// The Ecco text import: outline lines with their dates, item levels, "FINITO", skipped empty
// lines and the refusal of an indented first line.
#include "OlnTestRepo.h"
#include <Oln2/EccoToOutline.h>
#include <Oln2/OutlineFiles.h>
#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>
#include <Udb/Qit.h>

using namespace Oln;
using namespace OlnTest;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// The tests index this list by position and so rely on the outlines coming back in the order of
// their lines in the file.
QList<Obj> queueOutlines(const Obj& root)
{
    return OutlineSchema::getOutlines(root);
}

QString textOf(const Obj& o)
{
    return o.getValue(ContentObject::AttrText).toString();
}

} // namespace

// Goes from the parts to the whole: parseTitle and levelOf on single lines, then parse() on a
// complete file, and last importEcco(), which also has to commit or to leave the repository
// untouched.
class TestEccoImport : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    // Raised before each use, so the names run r1.kwdb, r2.kwdb and so on, and no test opens the
    // repository of another. The temporary directory removes them all at the end.
    int d_n = 0;
    QString freshPath() { return d_dir.filePath(QString("r%1.kwdb").arg(++d_n)); }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A date is written day.month.year and counts only with a time behind it. It is cut out of the
    // name: "Meeting 3.4.07 14:30" gives "Meeting" and 3 April 2007, 14:30.
    void dates_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("valid");
        QTest::addColumn<bool>("warns"); // a date-like text that cannot be read is logged
        // A default QDateTime is invalid; it stands for a title in which no date was recognised.
        const QDateTime none;
        QTest::newRow("colon") << "Meeting 3.4.07 14:30"
                               << "Meeting" << QDateTime(QDate(2007, 4, 3), QTime(14, 30)) << false;
        QTest::newRow("four digits") << "Meeting 3.4.07 1430"
                                     << "Meeting" << QDateTime(QDate(2007, 4, 3), QTime(14, 30)) << false;
        QTest::newRow("hour alone") << "Meeting 3.4.07 14"
                                    << "Meeting" << QDateTime(QDate(2007, 4, 3), QTime(14, 0)) << false;
        // This row and the next three fix where the century changes: 70 and 98 belong to the
        // 1900s, 00 and 69 to the 2000s.
        QTest::newRow("98 is 1998") << "Trip 3.4.98 10:00"
                                    << "Trip" << QDateTime(QDate(1998, 4, 3), QTime(10, 0)) << false;
        QTest::newRow("70 is 1970") << "x 1.1.70 10:00"
                                    << "x" << QDateTime(QDate(1970, 1, 1), QTime(10, 0)) << false;
        QTest::newRow("69 is 2069") << "x 1.1.69 10:00"
                                    << "x" << QDateTime(QDate(2069, 1, 1), QTime(10, 0)) << false;
        QTest::newRow("00 is 2000") << "x 1.1.00 0:05"
                                    << "x" << QDateTime(QDate(2000, 1, 1), QTime(0, 5)) << false;
        // 2000 is a leap year although it is divisible by 100, because it is also divisible by
        // 400.
        QTest::newRow("leap day 2000") << "Leap 29.2.00 12:00"
                                       << "Leap" << QDateTime(QDate(2000, 2, 29), QTime(12, 0)) << false;
        // The parts before and after the date are joined by a single blank, and the blank at the
        // end is dropped.
        QTest::newRow("text after the date") << "A 3.4.07 14:30  B "
                                             << "A B" << QDateTime(QDate(2007, 4, 3), QTime(14, 30)) << false;
        QTest::newRow("date first") << "3.4.07 14:30 Plan"
                                    << "Plan" << QDateTime(QDate(2007, 4, 3), QTime(14, 30)) << false;
        QTest::newRow("two-digit day and month") << "Z 24.12.06 18:00"
                                                 << "Z" << QDateTime(QDate(2006, 12, 24), QTime(18, 0)) << false;
        // Looks like a date but has the wrong separators, so the line stays whole as the name and
        // a warning is logged. The next row does the same for a day that February lacks.
        QTest::newRow("slashes stay") << "Slash 3/4/07 14:30"
                                      << "Slash 3/4/07 14:30" << none << true;
        QTest::newRow("no such day") << "Bad 31.2.07 10:00"
                                     << "Bad 31.2.07 10:00" << none << true;
        // Without a time the digits are ordinary text: they stay in the name, and no warning is
        // expected.
        QTest::newRow("no time") << "Only 3.4.07"
                                 << "Only 3.4.07" << none << false;
        QTest::newRow("no date") << "Plain title"
                                 << "Plain title" << none << false;
    }

    void dates()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(QDateTime, valid);
        QFETCH(bool, warns);
        // Has to be set up before the call that logs. It also makes the test fail if the announced
        // warning does not appear.
        if (warns) QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^invalid date ")));
        const EccoToOutline::Title t = EccoToOutline::parseTitle(line);
        QCOMPARE(t.text, name);
        QCOMPARE(t.valid, valid);
    }

    // The level is the number of tabs at the very start. A blank before the tab ends the count at
    // 0, and a line of nothing but tabs must stop at its end with 3.
    void levels_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("level");
        QTest::newRow("none") << QByteArray("a\n") << 0;
        QTest::newRow("two") << QByteArray("\t\ta\n") << 2;
        QTest::newRow("blank first") << QByteArray(" \ta\n") << 0;
        QTest::newRow("only tabs") << QByteArray("\t\t\t") << 3;
    }

    void levels()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, level);
        QCOMPARE(EccoToOutline::levelOf(line), level);
    }

    void parseFile()
    {
        Repo r(freshPath());
        r.txn->commit();
        // One file with all the special cases: CRLF line ends, a jump from two tabs to four, a
        // Latin-1 byte, blank lines, and two lines after "FINITO" that would make a third outline
        // if the import went on.
        const QByteArray file = "Work 3.4.07 14:30\r\n"
                                "\tPlan\r\n"
                                "\t\tStep one\r\n"
                                "\t\t\t\tskipped levels\r\n"
                                "\tM\xe4rz\r\n"
                                "   \r\n"
                                "\r\n"
                                "Home\r\n"
                                "\t\t\tdeep first item\r\n"
                                "FINITO the end\r\n"
                                "Not imported\r\n"
                                "\tnor this\r\n";
        // The buffer is handed over unopened, so opening it is left to the parser.
        QBuffer in;
        in.setData(file);
        EccoToOutline ecco;
        QVERIFY(ecco.parse(&in, r.root));
        QVERIFY(ecco.getError().isEmpty());
        // The test commits by itself after parse(), whereas importCommitsAll relies on
        // importEcco() to do so.
        r.txn->commit();

        const QList<Obj> outlines = queueOutlines(r.root);
        QCOMPARE(outlines.size(), 2); // the blank lines made no outline
        QCOMPARE(ecco.getOutlines(), outlines);
        const Obj work = outlines[0];
        const Obj home = outlines[1];
        QCOMPARE(work.getType(), Outline::Type);
        QCOMPARE(textOf(work), QString("Work"));
        // The date cut from the title is kept as a value of the outline. "Home" has no date, and
        // its value must be null.
        QCOMPARE(work.getValue(OutlineFiles::AttrValid).getDateTime(), QDateTime(QDate(2007, 4, 3), QTime(14, 30)));
        QVERIFY(OutlineItem::isReadOnly(work));
        QVERIFY(OutlineItem::isReadOnly(home));
        QVERIFY(home.getValue(OutlineFiles::AttrValid).isNull());
        QCOMPARE(textOf(home), QString("Home"));

        // The second entry has one tab again after deeper lines, so it must return to the top
        // level beside "Plan".
        const QList<Obj> top = OutlineItem::getSubItems(work);
        QCOMPARE(top.size(), 2);
        QCOMPARE(textOf(top[0]), QString("Plan"));
        QCOMPARE(textOf(top[1]), QString::fromUtf8("M\xc3\xa4rz")); // decoded as Latin-1
        const QList<Obj> plan = OutlineItem::getSubItems(top[0]);
        QCOMPARE(plan.size(), 1);
        QCOMPARE(textOf(plan[0]), QString("Step one"));
        // Four tabs under an item of level 2: a sub-item of the deepest entry.
        const QList<Obj> step = OutlineItem::getSubItems(plan[0]);
        QCOMPARE(step.size(), 1);
        QCOMPARE(textOf(step[0]), QString("skipped levels"));
        // At any depth getHome() must give the outline and not the direct parent: "skipped levels"
        // lies three levels down, and its home is still "Work".
        for (const Obj& item : {top[0], top[1], plan[0], step[0]}) {
            QCOMPARE(OutlineItem::getHome(item), work);
            QVERIFY(OutlineItem::isExpanded(item));
            QVERIFY(ContentObject(item).getCreatedOn().isValid());
        }
        // Three tabs under an outline without items: a direct sub-item.
        const QList<Obj> homeItems = OutlineItem::getSubItems(home);
        QCOMPARE(homeItems.size(), 1);
        QCOMPARE(textOf(homeItems[0]), QString("deep first item"));
        QCOMPARE(OutlineItem::getHome(homeItems[0]), home);
        QVERIFY(work.getValue(OutlineItem::AttrHasItems).getBool());
    }

    void indentedFirstLineStops()
    {
        Repo r(freshPath());
        r.txn->commit();
        QBuffer in;
        in.setData("\tan item before any outline\nOutline\n");
        Oln::OutlineFiles::Result res = OutlineFiles::importEcco(&in, r.root);
        QVERIFY(!res.ok());
        QVERIFY2(res.error.startsWith(QLatin1String("Error parsing file: line 1 ")), qPrintable(res.error));
        QVERIFY(queueOutlines(r.root).isEmpty());
        QVERIFY(!r.txn->isDirty());
    }

    void importCommitsAll()
    {
        const QString path = freshPath();
        {
            Repo r(path);
            r.txn->commit();
            QBuffer in;
            // Line ends without a carriage return this time, and a time with a one-digit hour:
            // 1.2.03 4:05 is 1 February 2003, 04:05.
            in.setData("First\n\ta\nSecond 1.2.03 4:05\n");
            const OutlineFiles::Result res = OutlineFiles::importEcco(&in, r.root);
            QVERIFY2(res.ok(), qPrintable(res.error));
            QCOMPARE(res.outlines.size(), 2);
        }
        // Opened after the block has closed the first Repo. The test made no commit after the
        // import, so the outlines are found here only if importEcco() committed them.
        Repo r(path);
        const QList<Obj> outlines = queueOutlines(r.root);
        QCOMPARE(outlines.size(), 2);
        QCOMPARE(textOf(outlines[1]), QString("Second"));
        QCOMPARE(outlines[1].getValue(OutlineFiles::AttrValid).getDateTime(),
                 QDateTime(QDate(2003, 2, 1), QTime(4, 5)));
    }
};

QTEST_MAIN(TestEccoImport)
#include "tst_eccoimport.moc"
