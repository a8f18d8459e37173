// Tests of Fts::GermanStemmer: the Snowball German stemmer over the word's characters.
//
// The expected stems are those of the German algorithm as Snowball publishes it with its German
// vocabulary: ä, ö and ü are vowels that fold to a, o and u at the end, ß becomes "ss", and the
// suffix regions R1 and R2 are measured over letters, so umlauts move them no more than plain
// vowels do.

#include <Fts/GermanStemmer.h>
#include <Fts/GermanStopper.h>
#include <Fts/LetterOrNumberTok.h>
#include <QStandardPaths>
#include <QtTest>

class TestStemmer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void stem_data();
    void stem();
    void sameStem_data();
    void sameStem();
    void otherScriptsStayApart_data();
    void otherScriptsStayApart();
    void stemsAreValidUtf8();
    void reusedInstance();
    void textToTerms();
};

void TestStemmer::stem_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("expected");

    // Words of Snowball's German vocabulary with the stems of its published output.
    const char* const table[][2] = {
        // plain suffixes in R1
        {"katzen", "katz"},
        {"laufen", "lauf"},
        {"lichter", "licht"},
        {"kindern", "kind"},
        {"hauses", "haus"},
        {"tags", "tag"},
        {"kommst", "komm"},
        {"aufeinander", "aufeinand"},
        {"aufeinanderfolgenden", "aufeinanderfolg"},
        {"hausen", "haus"},
        {"hausaufgabe", "hausaufgab"},
        // "s" before R1 stays; a u between vowels counts as a consonant
        {"haus", "haus"},
        {"bauer", "bau"},
        // derivational suffixes in R2
        {"gesundheit", "gesund"},
        {"freundlichkeit", "freundlich"},
        {"zeitungen", "zeitung"},
        {"möglichkeiten", "moglich"},
        {"öffentlichkeit", "offent"},
        {"häufigkeit", "haufig"},
        {"abenteuerlich", "abenteu"},
        // umlauts are vowels and fold to plain vowels
        {"häuser", "haus"},
        {"häusern", "haus"},
        {"müssen", "muss"},
        {"hölle", "holl"},
        {"höllen", "holl"},
        {"mädchen", "madch"},
        {"schön", "schon"},
        {"bücher", "buch"},
        {"äpfel", "apfel"},
        {"bäume", "baum"},
        {"gärten", "gart"},
        {"ärzte", "arzt"},
        {"übungen", "ubung"},
        {"zusammenhänge", "zusammenhang"},
        {"glücklich", "glucklich"},
        {"schlüssel", "schlussel"},
        {"fröhlich", "frohlich"},
        {"würde", "wurd"},
        {"aufhören", "aufhor"},
        // ß is rewritten to "ss"
        {"größer", "gross"},
        {"größte", "grosst"},
        {"größe", "gross"},
        {"straße", "strass"},
        {"straßen", "strass"},
        {"fuß", "fuss"},
        {"füße", "fuss"},
        {"grüße", "gruss"},
        // -nis keeps its s before -se
        {"ergebnisse", "ergebnis"},
        {"kenntnisse", "kenntnis"},
        // no German letters to act on
        {"москва", "москва"},
        {"словами", "словами"},
        {"42x", "42x"},
        {"the", "the"},
    };
    for (const auto& r : table)
        QTest::newRow(r[0]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]);
    QTest::newRow("empty") << QString() << QString();
}

void TestStemmer::stem()
{
    QFETCH(QString, word);
    QFETCH(QString, expected);
    Fts::GermanStemmer stemmer;
    QCOMPARE(stemmer.stem(word), expected);
}

void TestStemmer::sameStem_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");

    // Word families that must meet in one term.
    const char* const pairs[][2] = {
        {"katze", "katzen"},      {"licht", "lichter"},         {"kind", "kinder"},
        {"zeitung", "zeitungen"}, {"gesund", "gesundheit"},     {"haus", "häuser"},
        {"hölle", "höllen"},      {"buch", "bücher"},           {"straße", "strasse"},
        {"fuß", "füße"},          {"muss", "müssen"},           {"groß", "größe"},
        {"baum", "bäume"},        {"möglich", "möglichkeiten"},
    };
    for (const auto& p : pairs)
        QTest::newRow(qPrintable(QString::fromUtf8(p[0]) + QLatin1Char(' ') + QString::fromUtf8(p[1])))
            << QString::fromUtf8(p[0]) << QString::fromUtf8(p[1]);
}

void TestStemmer::sameStem()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    Fts::GermanStemmer stemmer;
    const QString sa = stemmer.stem(a);
    QVERIFY(!sa.isEmpty());
    QCOMPARE(stemmer.stem(b), sa);
}

void TestStemmer::otherScriptsStayApart_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");

    // Characters whose UTF-8 lead bytes are German letters in Latin-1 (0xE4 ä, 0xDF ß, 0xFC ü)
    // must not be treated as those letters.
    QTest::newRow("U+4E2D U+6587 / U+4E4D U+6587") << QStringLiteral("中文") << QStringLiteral("乍文");
    QTest::newRow("U+4E2D / U+4E0D") << QStringLiteral("中") << QStringLiteral("不");
    QTest::newRow("U+07CA / U+07CB") << QStringLiteral("\u07CA") << QStringLiteral("\u07CB");
    QTest::newRow("cyrillic") << QStringLiteral("словами") << QStringLiteral("словам");
}

void TestStemmer::otherScriptsStayApart()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    Fts::GermanStemmer stemmer;
    const QString sa = stemmer.stem(a);
    const QString sb = stemmer.stem(b);
    QCOMPARE(sa, a);
    QCOMPARE(sb, b);
    QVERIFY(sa != sb);
}

void TestStemmer::stemsAreValidUtf8()
{
    // Every letter of the scripts near the German ones, alone and inside a German suffix.
    Fts::GermanStemmer stemmer;
    int checked = 0;
    for (char32_t c = 0xA0; c < 0x3000; ++c) {
        if (!QChar::isLetter(c)) continue;
        const QString letter = QString::fromUcs4(&c, 1).toLower();
        for (const QString& word : {letter, QStringLiteral("hauß") + letter + QStringLiteral("en")}) {
            const QString s = stemmer.stem(word);
            QVERIFY2(!s.isEmpty(), qPrintable(word));
            QVERIFY2(!s.contains(QChar(QChar::ReplacementCharacter)), qPrintable(word));
            QVERIFY2(QString::fromUtf8(s.toUtf8()) == s, qPrintable(word));
        }
        ++checked;
    }
    QVERIFY(checked > 5000);
}

void TestStemmer::reusedInstance()
{
    // One library instance serves many words; earlier words must not leak into later stems.
    Fts::GermanStemmer stemmer;
    QCOMPARE(stemmer.stem(QStringLiteral("freundlichkeit")), QStringLiteral("freundlich"));
    QCOMPARE(stemmer.stem(QStringLiteral("tags")), QStringLiteral("tag"));
    QCOMPARE(stemmer.stem(QString()), QString());
    QCOMPARE(stemmer.stem(QStringLiteral("größer")), QStringLiteral("gross"));
    QCOMPARE(stemmer.stem(QStringLiteral("katzen")), QStringLiteral("katz"));
}

void TestStemmer::textToTerms()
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
    QCOMPARE(terms, (QStringList{"katz", "lauf", "strass", "dass", "kracht"}));
}

QTEST_GUILESS_MAIN(TestStemmer)
#include "tst_stemmer.moc"
