// Tests of Fts::GermanStopper: exactly the German stop-word list, compared exactly.

#include <Fts/GermanStopper.h>
#include <QStandardPaths>
#include <QtTest>

namespace {

// The expected list, kept independently of the implementation's copy.
const char* const s_expected[] = {
    "aber",    "alle",     "allem",     "allen",     "aller",     "alles",     "als",      "also",      "am",
    "an",      "ander",    "andere",    "anderem",   "anderen",   "anderer",   "anderes",  "anderm",    "andern",
    "anderr",  "anders",   "auch",      "auf",       "aus",       "bei",       "bin",      "bis",       "bist",
    "da",      "damit",    "dann",      "der",       "den",       "des",       "dem",      "die",       "das",
    "daß",     "derselbe", "derselben", "denselben", "desselben", "demselben", "dieselbe", "dieselben", "dasselbe",
    "dazu",    "dein",     "deine",     "deinem",    "deinen",    "deiner",    "deines",   "denn",      "derer",
    "dessen",  "dich",     "dir",       "du",        "dies",      "diese",     "diesem",   "diesen",    "dieser",
    "dieses",  "doch",     "dort",      "durch",     "ein",       "eine",      "einem",    "einen",     "einer",
    "eines",   "einig",    "einige",    "einigem",   "einigen",   "einiger",   "einiges",  "einmal",    "er",
    "ihn",     "ihm",      "es",        "etwas",     "euer",      "eure",      "eurem",    "euren",     "eurer",
    "eures",   "für",      "gegen",     "gewesen",   "hab",       "habe",      "haben",    "hat",       "hatte",
    "hatten",  "hier",     "hin",       "hinter",    "ich",       "mich",      "mir",      "ihr",       "ihre",
    "ihrem",   "ihren",    "ihrer",     "ihres",     "euch",      "im",        "in",       "indem",     "ins",
    "ist",     "jede",     "jedem",     "jeden",     "jeder",     "jedes",     "jene",     "jenem",     "jenen",
    "jener",   "jenes",    "jetzt",     "kann",      "kein",      "keine",     "keinem",   "keinen",    "keiner",
    "keines",  "können",   "könnte",    "machen",    "man",       "manche",    "manchem",  "manchen",   "mancher",
    "manches", "mein",     "meine",     "meinem",    "meinen",    "meiner",    "meines",   "mit",       "muss",
    "musste",  "nach",     "nicht",     "nichts",    "noch",      "nun",       "nur",      "ob",        "oder",
    "ohne",    "sehr",     "sein",      "seine",     "seinem",    "seinen",    "seiner",   "seines",    "selbst",
    "sich",    "sie",      "ihnen",     "sind",      "so",        "solche",    "solchem",  "solchen",   "solcher",
    "solches", "soll",     "sollte",    "sondern",   "sonst",     "über",      "um",       "und",       "uns",
    "unse",    "unsem",    "unsen",     "unser",     "unses",     "unter",     "viel",     "vom",       "von",
    "vor",     "während",  "war",       "waren",     "warst",     "was",       "weg",      "weil",      "weiter",
    "welche",  "welchem",  "welchen",   "welcher",   "welches",   "wenn",      "werde",    "werden",    "wie",
    "wieder",  "will",     "wir",       "wird",      "wirst",     "wo",        "wollen",   "wollte",    "würde",
    "würden",  "zu",       "zum",       "zur",       "zwar",      "zwischen",
};

} // namespace

class TstStopper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void wholeList();
    void isStopWord_data();
    void isStopWord();
};

void TstStopper::wholeList()
{
    QSet<QString> expected;
    for (const char* w : s_expected) {
        QVERIFY2(!expected.contains(QString::fromUtf8(w)), w);
        expected.insert(QString::fromUtf8(w));
    }
    QCOMPARE(expected.size(), 231);

    Fts::GermanStopper stopper;
    QCOMPARE(stopper.words().size(), 231);
    QCOMPARE(stopper.words(), expected);
    for (const QString& w : expected)
        QVERIFY2(stopper.isStopWord(w), qPrintable(w));
}

void TstStopper::isStopWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("stop");

    QTest::newRow("daß") << QStringLiteral("daß") << true;
    QTest::newRow("für") << QStringLiteral("für") << true;
    QTest::newRow("über") << QStringLiteral("über") << true;
    QTest::newRow("können") << QStringLiteral("können") << true;
    QTest::newRow("während") << QStringLiteral("während") << true;
    QTest::newRow("würden") << QStringLiteral("würden") << true;
    QTest::newRow("anderr") << QStringLiteral("anderr") << true;
    QTest::newRow("first") << QStringLiteral("aber") << true;
    QTest::newRow("last") << QStringLiteral("zwischen") << true;
    QTest::newRow("new spelling dass") << QStringLiteral("dass") << false;
    QTest::newRow("english the") << QStringLiteral("the") << false;
    QTest::newRow("english and") << QStringLiteral("and") << false;
    QTest::newRow("case-sensitive") << QStringLiteral("Die") << false;
    QTest::newRow("umlaut folded is another word") << QStringLiteral("fur") << false;
    QTest::newRow("prefix of a stop word") << QStringLiteral("zwisch") << false;
    QTest::newRow("content word") << QStringLiteral("straße") << false;
    QTest::newRow("empty") << QString() << false;
}

void TstStopper::isStopWord()
{
    QFETCH(QString, word);
    QFETCH(bool, stop);
    Fts::GermanStopper stopper;
    const Fts::Stopper& asBase = stopper;
    QCOMPARE(asBase.isStopWord(word), stop);
}

QTEST_GUILESS_MAIN(TstStopper)
#include "tst_stopper.moc"
