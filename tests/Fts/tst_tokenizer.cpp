// Tests of Fts::LetterOrNumberTok: which runs of a text become index words.

#include <Fts/LetterOrNumberTok.h>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Drains the tokenizer; a token that is null or empty ends the list.
QStringList allTokens(Fts::Tokenizer& tok)
{
    QStringList out;
    // The bound turns a tokenizer that never ends into a failed comparison after 1000 tokens
    // instead of a hang.
    for (int guard = 0; guard < 1000; ++guard) {
        const QString t = tok.nextToken();
        // isEmpty() is true for null and for "", so this helper cannot tell them apart; the tests
        // that care about null call nextToken() themselves.
        if (t.isEmpty()) break;
        out << t;
    }
    return out;
}

} // namespace

// The table compares whole token lists. The other tests step through nextToken() by hand, because
// they are about the reading position and the end signal rather than about where words split.
class TestTokenizer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void tokens_data();
    void tokens();
    void exhaustedGivesNullRepeatedly();
    void setTextRestarts();
    void noTextGivesNull();
};

void TestTokenizer::tokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("words and mixed") << QStringLiteral("Hello, World! 42x") << QStringList{"hello", "world", "42x"};
    QTest::newRow("letters then digits") << QStringLiteral("abc123") << QStringList{"abc123"};
    QTest::newRow("digits then letters") << QStringLiteral("2024er") << QStringList{"2024er"};
    QTest::newRow("apostrophe splits") << QStringLiteral("it's") << QStringList{"it", "s"};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("punctuation only") << QStringLiteral("...,;!? - \t\n") << QStringList{};
    // A period separates even between digits, so "3.14" gives "3" and "14".
    QTest::newRow("hyphen underscore period")
        << QStringLiteral("e-mail foo_bar 3.14") << QStringList{"e", "mail", "foo", "bar", "3", "14"};
    // One character is enough for a token, and the double space gives no empty token between "b"
    // and "7".
    QTest::newRow("single letters and digits") << QStringLiteral("a b  7") << QStringList{"a", "b", "7"};
    QTest::newRow("separators around") << QStringLiteral("  (x)  ") << QStringList{"x"};
    QTest::newRow("line breaks") << QStringLiteral("\t1\n2\r\n") << QStringList{"1", "2"};
    QTest::newRow("sharp s kept") << QStringLiteral("Straße") << QStringList{QStringLiteral("straße")};
    QTest::newRow("umlauts lowered") << QStringLiteral("ÄRGER über ÖL")
                                     << QStringList{QStringLiteral("ärger"), QStringLiteral("über"),
                                                    QStringLiteral("öl")};
    QTest::newRow("capital sharp s") << QStringLiteral("GROẞ") << QStringList{QStringLiteral("groß")};
    // Lower-casing "İ" gives two characters, "i" and the combining dot U+0307. The word has to be
    // cut out before it is lower-cased: done the other way round, the dot would split it, as a
    // combining mark does in the last row.
    QTest::newRow("full lower-case mapping")
        << QStringLiteral("İstanbul") << QStringList{QStringLiteral("i\u0307stanbul")};
    QTest::newRow("cyrillic") << QStringLiteral("МОСКВА, Москва")
                              << QStringList{QStringLiteral("москва"), QStringLiteral("москва")};
    // No word division is tried inside a run of letters; only the space separates here.
    QTest::newRow("cjk run is one token")
        << QStringLiteral("中文 字") << QStringList{QStringLiteral("中文"), QStringLiteral("字")};
    // The superscript two is a number to Unicode but not a decimal digit, so a test for digits
    // alone would cut it off.
    QTest::newRow("superscript digit is a number") << QStringLiteral("x² y") << QStringList{QStringLiteral("x²"), "y"};
    // Supplementary-plane characters arrive as surrogate pairs, whose halves are not letters.
    QTest::newRow("supplementary letter splits") << QStringLiteral("x\U0001D400y") << QStringList{"x", "y"};
    QTest::newRow("emoji splits") << QStringLiteral("a\U0001F600b") << QStringList{"a", "b"};
    // A combining mark is not a letter: decomposed umlauts split the word.
    QTest::newRow("combining mark splits") << QStringLiteral("Mu\u0308ller") << QStringList{"mu", "ller"};
}

void TestTokenizer::tokens()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    Fts::LetterOrNumberTok tok;
    tok.setText(text);
    QCOMPARE(allTokens(tok), expected);
}

// The end has to be a lasting state: asking again after the last word must neither start over nor
// return an old token.
void TestTokenizer::exhaustedGivesNullRepeatedly()
{
    Fts::LetterOrNumberTok tok;
    tok.setText(QStringLiteral("eins, zwei."));
    QCOMPARE(tok.nextToken(), QStringLiteral("eins"));
    QCOMPARE(tok.nextToken(), QStringLiteral("zwei"));
    for (int i = 0; i < 3; ++i) {
        const QString t = tok.nextToken();
        // Stricter than the check in allTokens(): an empty string that is not null fails here.
        QVERIFY(t.isNull());
    }
}

void TestTokenizer::setTextRestarts()
{
    Fts::LetterOrNumberTok tok;
    tok.setText(QStringLiteral("alpha beta gamma"));
    QCOMPARE(tok.nextToken(), QStringLiteral("alpha"));
    tok.setText(QStringLiteral("ab"));
    // The old position (past "alpha ") lies beyond the new text; it must not be kept.
    QCOMPARE(tok.nextToken(), QStringLiteral("ab"));
    QVERIFY(tok.nextToken().isNull());
    // The tokenizer has just run out; a new text must also clear that state and start from its
    // beginning.
    tok.setText(QStringLiteral("alpha beta"));
    QCOMPARE(allTokens(tok), (QStringList{"alpha", "beta"}));
}

void TestTokenizer::noTextGivesNull()
{
    Fts::LetterOrNumberTok tok;
    // A fresh tokenizer must be usable without setText() and act as if at the end of a text.
    QVERIFY(tok.nextToken().isNull());
}

QTEST_GUILESS_MAIN(TestTokenizer)
#include "tst_tokenizer.moc"
