// Tests of Fts::GermanStemmer: the Snowball German stemmer fed with UTF-8 bytes.
//
// Expected stems follow from the German algorithm run over bytes: R1 starts after the first
// non-vowel that follows a vowel (at least three bytes in), R2 likewise after R1. The two bytes
// of ä, ö, ü and ß in UTF-8 are non-vowels to it, so these letters are never folded or rewritten
// and shift the regions to the right.

#include <Fts/GermanStemmer.h>
#include <Fts/GermanStopper.h>
#include <Fts/LetterOrNumberTok.h>
#include <QStandardPaths>
#include <QtTest>

class TstStemmer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void stem_data();
    void stem();
    void sameStem_data();
    void sameStem();
    void umlautsNotFolded();
    void foreignLeadBytes_data();
    void foreignLeadBytes();
    void reusedInstance();
    void textToTerms();
};

void TstStemmer::stem_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("expected");

    // Plain suffixes in R1.
    QTest::newRow("katzen: en") << QStringLiteral("katzen") << QStringLiteral("katz");
    QTest::newRow("laufen: en") << QStringLiteral("laufen") << QStringLiteral("lauf");
    QTest::newRow("lichter: er") << QStringLiteral("lichter") << QStringLiteral("licht");
    QTest::newRow("kindern: ern") << QStringLiteral("kindern") << QStringLiteral("kind");
    QTest::newRow("hauses: es") << QStringLiteral("hauses") << QStringLiteral("haus");
    QTest::newRow("tags: s after s-ending") << QStringLiteral("tags") << QStringLiteral("tag");
    QTest::newRow("kommst: st") << QStringLiteral("kommst") << QStringLiteral("komm");
    // "s" before R1 stays.
    QTest::newRow("haus: s outside R1") << QStringLiteral("haus") << QStringLiteral("haus");
    // u between vowels is protected as U during stemming and restored afterwards.
    QTest::newRow("bauer: protected u") << QStringLiteral("bauer") << QStringLiteral("bau");
    // Derivational suffixes in R2.
    QTest::newRow("gesundheit: heit") << QStringLiteral("gesundheit") << QStringLiteral("gesund");
    QTest::newRow("freundlichkeit: keit") << QStringLiteral("freundlichkeit") << QStringLiteral("freundlich");
    QTest::newRow("zeitungen: ung outside R2") << QStringLiteral("zeitungen") << QStringLiteral("zeitung");
    // ß is two non-vowel bytes: kept, never rewritten to "ss".
    QTest::newRow("straße") << QStringLiteral("straße") << QStringLiteral("straß");
    QTest::newRow("straßen") << QStringLiteral("straßen") << QStringLiteral("straß");
    QTest::newRow("fuß") << QStringLiteral("fuß") << QStringLiteral("fuß");
    // Umlauts are kept and count as consonants, so R1 may start late or be empty.
    QTest::newRow("häuser") << QStringLiteral("häuser") << QStringLiteral("häus");
    QTest::newRow("bücher: R1 empty") << QStringLiteral("bücher") << QStringLiteral("bücher");
    QTest::newRow("füße: R1 empty") << QStringLiteral("füße") << QStringLiteral("füße");
    // No vowel byte at all: nothing to remove.
    QTest::newRow("cyrillic") << QStringLiteral("москва") << QStringLiteral("москва");
    QTest::newRow("cyrillic inflected") << QStringLiteral("словами") << QStringLiteral("словами");
    QTest::newRow("digits and letters") << QStringLiteral("42x") << QStringLiteral("42x");
    QTest::newRow("english") << QStringLiteral("the") << QStringLiteral("the");
    QTest::newRow("empty") << QString() << QString();
}

void TstStemmer::stem()
{
    QFETCH(QString, word);
    QFETCH(QString, expected);
    Fts::GermanStemmer stemmer;
    QCOMPARE(stemmer.stem(word), expected);
}

void TstStemmer::sameStem_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");

    QTest::newRow("katze katzen") << QStringLiteral("katze") << QStringLiteral("katzen");
    QTest::newRow("licht lichter") << QStringLiteral("licht") << QStringLiteral("lichter");
    QTest::newRow("kind kinder") << QStringLiteral("kind") << QStringLiteral("kinder");
    QTest::newRow("wort worte") << QStringLiteral("wort") << QStringLiteral("worte");
    QTest::newRow("bau bauen") << QStringLiteral("bau") << QStringLiteral("bauen");
    QTest::newRow("zeitung zeitungen") << QStringLiteral("zeitung") << QStringLiteral("zeitungen");
    QTest::newRow("gesund gesundheit") << QStringLiteral("gesund") << QStringLiteral("gesundheit");
    QTest::newRow("freundlich freundlichkeit") << QStringLiteral("freundlich") << QStringLiteral("freundlichkeit");
    QTest::newRow("straße straßen") << QStringLiteral("straße") << QStringLiteral("straßen");
}

void TstStemmer::sameStem()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    Fts::GermanStemmer stemmer;
    const QString sa = stemmer.stem(a);
    QVERIFY(!sa.isEmpty());
    QCOMPARE(stemmer.stem(b), sa);
}

void TstStemmer::umlautsNotFolded()
{
    // A Latin-1 run would fold häuser to haus and rewrite straße to strass; over UTF-8 bytes
    // neither happens, so these words keep terms of their own.
    Fts::GermanStemmer stemmer;
    QVERIFY(stemmer.stem(QStringLiteral("häuser")) != stemmer.stem(QStringLiteral("haus")));
    QVERIFY(stemmer.stem(QStringLiteral("bücher")) != stemmer.stem(QStringLiteral("buch")));
    QVERIFY(stemmer.stem(QStringLiteral("straße")) != stemmer.stem(QStringLiteral("strasse")));
    QVERIFY(!stemmer.stem(QStringLiteral("straße")).contains(QLatin1String("ss")));
}

void TstStemmer::foreignLeadBytes_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QByteArray>("stemBytes");

    // UTF-8 lead bytes that are German letters in Latin-1 get the letter's rules: 0xE4 (ä)
    // is folded to "a", 0xDF (ß) rewritten to "ss". The stray continuation bytes left behind
    // decode as U+FFFD. Index and query run the same code, so terms still agree.
    QTest::newRow("U+4E2D lead E4") << QStringLiteral("中") << QByteArray("a\xB8\xAD");
    QTest::newRow("U+4E2D U+6587") << QStringLiteral("中文") << QByteArray("a\xB8\xAD\xE6\x96\x87");
    QTest::newRow("U+07CA lead DF") << QStringLiteral("\u07CA") << QByteArray("ss\x8A");
}

void TstStemmer::foreignLeadBytes()
{
    QFETCH(QString, word);
    QFETCH(QByteArray, stemBytes);
    Fts::GermanStemmer stemmer;
    const QString stem = stemmer.stem(word);
    QCOMPARE(stem, QString::fromUtf8(stemBytes));
    QVERIFY(stem.contains(QChar(QChar::ReplacementCharacter)));
}

void TstStemmer::reusedInstance()
{
    // One library instance serves many words; earlier words must not leak into later stems.
    Fts::GermanStemmer stemmer;
    QCOMPARE(stemmer.stem(QStringLiteral("freundlichkeit")), QStringLiteral("freundlich"));
    QCOMPARE(stemmer.stem(QStringLiteral("tags")), QStringLiteral("tag"));
    QCOMPARE(stemmer.stem(QString()), QString());
    QCOMPARE(stemmer.stem(QStringLiteral("katzen")), QStringLiteral("katz"));
}

void TstStemmer::textToTerms()
{
    // The three steps as the index applies them: cut, drop stop words, stem.
    QObject owner;
    auto* tok = new Fts::LetterOrNumberTok(&owner);
    auto* stopper = new Fts::GermanStopper(&owner);
    auto* stemmer = new Fts::GermanStemmer(&owner);
    tok->setText(QStringLiteral("Die Katzen laufen über die Straße, dass es kracht!"));
    QStringList terms;
    for (QString t = tok->nextToken(); !t.isEmpty(); t = tok->nextToken()) {
        if (!stopper->isStopWord(t)) terms << stemmer->stem(t);
    }
    QCOMPARE(terms, (QStringList{"katz", "lauf", QStringLiteral("straß"), "dass", "kracht"}));
}

QTEST_GUILESS_MAIN(TstStemmer)
#include "tst_stemmer.moc"
