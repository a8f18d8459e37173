// Tests of Fts::GermanStopper: which words are stop words, how case is handled, and the size of
// the list.

#include <Fts/GermanStopper.h>
#include <QStandardPaths>
#include <QtTest>

// Checks a fixed German stop-word list from two sides. A table of words, each paired with its
// expected answer, goes through the lookup one row at a time, and the list itself is then walked
// to show that the same lookup finds each of its entries. Both tests build their own stopper, so
// no state passes between them.
class TestStopper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void isStopWord_data();
    void isStopWord();
    void count();
};

void TestStopper::isStopWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("stop");

    // in the list
    QTest::newRow("first") << QStringLiteral("aber") << true;
    QTest::newRow("last") << QStringLiteral("zwischen") << true;
    QTest::newRow("daß") << QStringLiteral("daß") << true;
    QTest::newRow("für") << QStringLiteral("für") << true;
    QTest::newRow("über") << QStringLiteral("über") << true;
    QTest::newRow("während") << QStringLiteral("während") << true;
    QTest::newRow("anderr") << QStringLiteral("anderr") << true;
    // not in the list
    QTest::newRow("new spelling dass") << QStringLiteral("dass") << false;
    QTest::newRow("english the") << QStringLiteral("the") << false;
    // Umlauts are not folded: "für" is in the list, but "fur" must miss.
    QTest::newRow("umlaut folded is another word") << QStringLiteral("fur") << false;
    // The whole word has to match: "zwisch" is only the start of "zwischen".
    QTest::newRow("prefix of a stop word") << QStringLiteral("zwisch") << false;
    QTest::newRow("stop word with a suffix") << QStringLiteral("abers") << false;
    QTest::newRow("content word") << QStringLiteral("straße") << false;
    QTest::newRow("empty") << QString() << false;
    // compared after lower-casing, as the tokenizer gives its tokens
    QTest::newRow("capitalised") << QStringLiteral("Die") << true;
    QTest::newRow("upper case") << QStringLiteral("UND") << true;
    QTest::newRow("capital umlaut") << QStringLiteral("Über") << true;
    QTest::newRow("upper case umlaut") << QStringLiteral("WÜRDEN") << true;
    QTest::newRow("upper case content word") << QStringLiteral("HAUS") << false;
}

void TestStopper::isStopWord()
{
    QFETCH(QString, word);
    QFETCH(bool, stop);
    Fts::GermanStopper stopper;
    // Calling through the base reference checks the virtual override, not just a method of the
    // same name.
    const Fts::Stopper& asBase = stopper;
    QCOMPARE(asBase.isStopWord(word), stop);
}

void TestStopper::count()
{
    Fts::GermanStopper stopper;
    // The exact size is part of the test, so adding or dropping a word means changing this number.
    QCOMPARE(stopper.words().size(), 231);
    for (const QString& w : stopper.words()) {
        // Words are lower-cased before the comparison, so an entry with a capital could never
        // match.
        QVERIFY2(!w.isEmpty() && w == w.toLower(), qPrintable(w));
        QVERIFY2(stopper.isStopWord(w), qPrintable(w));
    }
}

QTEST_GUILESS_MAIN(TestStopper)
#include "tst_stopper.moc"
