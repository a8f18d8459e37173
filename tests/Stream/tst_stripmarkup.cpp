// Tests of the markup stripper and its entity table.

#include <QSet>
#include <QtTest>
#include <Stream/DataCell.h>

using namespace Stream;

// Checks stripMarkup and the table behind it, markupEntities, from both ends. One test walks the
// table for its size and the form of its names. Two more look up chosen names in it and then run
// the same names through stripMarkup as entities, so that table and lookup have to agree. The last
// one feeds whole snippets of markup with entity translation on or off. The tests share no state,
// so their order doesn't matter.
class TestStripMarkup : public QObject
{
    Q_OBJECT
private slots:
    // The two numbers belong together: 258 entries with 190 distinct names means that 68 entries
    // repeat a name already seen. A new entry raises the first number, and the second as well only
    // if its lower-case name is new.
    void entityTableSize()
    {
        int count = 0;
        const MarkupEntity* table = markupEntities(count);
        QCOMPARE(count, 258);
        QSet<QByteArray> names;
        for (int i = 0; i < count; i++) {
            const QByteArray name(table[i].name);
            QVERIFY2(!name.isEmpty(), qPrintable(QString::number(i)));
            // Names are looked up in lower case, so an entry holding a capital could not be
            // matched.
            QCOMPARE(name.toLower(), name);
            names.insert(name);
        }
        // Pairs that HTML names by case only share one lower-case name.
        QCOMPARE(names.size(), 190);
    }

    // Each name here must stand for one code in the table, because entityEntries compares all
    // entries of that name with it. A name with two codes, such as prime, goes into
    // caseSharedNamesHoldBothCharacters_data.
    void entityEntries_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<uint>("code");
        QTest::newRow("nbsp") << QByteArray("nbsp") << 0x00a0u;
        QTest::newRow("copy") << QByteArray("copy") << 0x00a9u;
        QTest::newRow("szlig") << QByteArray("szlig") << 0x00dfu;
        QTest::newRow("fnof") << QByteArray("fnof") << 0x0192u;
        QTest::newRow("thetasym") << QByteArray("thetasym") << 0x03d1u;
        QTest::newRow("alefsym") << QByteArray("alefsym") << 0x2135u;
        QTest::newRow("crarr") << QByteArray("crarr") << 0x21b5u;
        QTest::newRow("nabla") << QByteArray("nabla") << 0x2207u;
        QTest::newRow("and") << QByteArray("and") << 0x22a5u;
        QTest::newRow("or") << QByteArray("or") << 0x22a6u;
        QTest::newRow("perp") << QByteArray("perp") << 0x22a5u;
        QTest::newRow("sdot") << QByteArray("sdot") << 0x22c5u;
        QTest::newRow("lang") << QByteArray("lang") << 0x2329u;
        QTest::newRow("rang") << QByteArray("rang") << 0x232au;
        QTest::newRow("loz") << QByteArray("loz") << 0x25cau;
        QTest::newRow("diams") << QByteArray("diams") << 0x2666u;
        QTest::newRow("quot") << QByteArray("quot") << 0x0022u;
        QTest::newRow("amp") << QByteArray("amp") << 0x0026u;
        QTest::newRow("lt") << QByteArray("lt") << 0x003cu;
        QTest::newRow("gt") << QByteArray("gt") << 0x003eu;
        QTest::newRow("circ") << QByteArray("circ") << 0x02c6u;
        QTest::newRow("tilde") << QByteArray("tilde") << 0x02dcu;
        QTest::newRow("zwj") << QByteArray("zwj") << 0x200du;
        QTest::newRow("rlm") << QByteArray("rlm") << 0x200fu;
        QTest::newRow("permil") << QByteArray("permil") << 0x2030u;
        QTest::newRow("euro") << QByteArray("euro") << 0x20acu;
        QTest::newRow("bdquo") << QByteArray("bdquo") << 0x201eu;
        QTest::newRow("apos") << QByteArray("apos") << 0x0027u;
        QTest::newRow("percnt") << QByteArray("percnt") << 0x0025u;
        QTest::newRow("hellip") << QByteArray("hellip") << 0x2026u;
        QTest::newRow("infin") << QByteArray("infin") << 0x221eu;
        QTest::newRow("there4") << QByteArray("there4") << 0x2234u;
        QTest::newRow("upsih") << QByteArray("upsih") << 0x03d2u;
        QTest::newRow("piv") << QByteArray("piv") << 0x03d6u;
        QTest::newRow("sigmaf") << QByteArray("sigmaf") << 0x03c2u;
        QTest::newRow("oline") << QByteArray("oline") << 0x203eu;
        QTest::newRow("weierp") << QByteArray("weierp") << 0x2118u;
        QTest::newRow("trade") << QByteArray("trade") << 0x2122u;
        QTest::newRow("frac34") << QByteArray("frac34") << 0x00beu;
        QTest::newRow("iquest") << QByteArray("iquest") << 0x00bfu;
        QTest::newRow("shy") << QByteArray("shy") << 0x00adu;
    }
    void entityEntries()
    {
        QFETCH(QByteArray, name);
        QFETCH(uint, code);
        int count = 0;
        const MarkupEntity* table = markupEntities(count);
        bool found = false;
        // The loop doesn't stop at the first match, so a second entry of the same name with
        // another code fails too.
        for (int i = 0; i < count; i++)
            if (name == table[i].name) {
                QCOMPARE(uint(table[i].code), code);
                found = true;
            }
        // Without this a name absent from the table would pass the loop with nothing compared.
        QVERIFY(found);
        const QString text = QLatin1Char('&') + QString::fromLatin1(name) + QLatin1Char(';');
        QCOMPARE(stripMarkup(text, true), QString(QChar(char16_t(code))));
        QCOMPARE(stripMarkup(text.toUpper(), true), QString(QChar(char16_t(code)))); // looked up in lower case
    }

    void caseSharedNamesHoldBothCharacters_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<uint>("capital");
        QTest::addColumn<uint>("small");
        QTest::newRow("aacute") << QByteArray("aacute") << 0xc1u << 0xe1u;
        QTest::newRow("aelig") << QByteArray("aelig") << 0xc6u << 0xe6u;
        QTest::newRow("eth") << QByteArray("eth") << 0xd0u << 0xf0u;
        QTest::newRow("thorn") << QByteArray("thorn") << 0xdeu << 0xfeu;
        QTest::newRow("alpha") << QByteArray("alpha") << 0x391u << 0x3b1u;
        QTest::newRow("omega") << QByteArray("omega") << 0x3a9u << 0x3c9u;
        QTest::newRow("scaron") << QByteArray("scaron") << 0x160u << 0x161u;
        QTest::newRow("oelig") << QByteArray("oelig") << 0x152u << 0x153u;
        // From here on the capital column has the higher code, in the rows above the small one.
        // For yuml 0x178 is above 0xff, so the stripper gives the capital; for aacute it gives the
        // small 0xe1.
        QTest::newRow("yuml") << QByteArray("yuml") << 0x178u << 0xffu;
        QTest::newRow("larr") << QByteArray("larr") << 0x21d0u << 0x2190u;
        QTest::newRow("prime") << QByteArray("prime") << 0x2033u << 0x2032u;
        QTest::newRow("dagger") << QByteArray("dagger") << 0x2021u << 0x2020u;
    }
    // Collects the codes of all entries with the name in a set, so the order of the two in the
    // table doesn't matter, while a missing code or a third one breaks the comparison.
    void caseSharedNamesHoldBothCharacters()
    {
        QFETCH(QByteArray, name);
        QFETCH(uint, capital);
        QFETCH(uint, small);
        int count = 0;
        const MarkupEntity* table = markupEntities(count);
        QSet<uint> codes;
        for (int i = 0; i < count; i++)
            if (name == table[i].name) codes.insert(table[i].code);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(codes, (QSet<uint>{capital, small}));
        // The stripper yields the higher code point of the two.
        const QString text = QLatin1Char('&') + QString::fromLatin1(name) + QLatin1Char(';');
        QCOMPARE(stripMarkup(text, true), QString(QChar(char16_t(qMax(capital, small)))));
    }

    void strip_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("translate");
        QTest::addColumn<QString>("text");
        QTest::newRow("example translated") << "a<b>x</b>&amp;<br>c" << true << "ax&\nc";
        QTest::newRow("example dropped") << "a<b>x</b>&amp;<br>c" << false << "axc";
        QTest::newRow("plain") << "just text" << true << "just text";
        QTest::newRow("empty") << "" << true << "";
        // The newline comes from the closing tag, in upper or lower case; the opening p adds
        // nothing.
        QTest::newRow("paragraph end") << "<p>one</p><p>two</P>" << true << "one\ntwo\n";
        QTest::newRow("table row end") << "<tr><td>x</td></TR>" << true << "x\n";
        QTest::newRow("upper br") << "a<BR>b" << true << "a\nb";
        // The br tag is matched as a whole, so a slash, a space or an attribute after the name
        // makes it an ordinary tag.
        QTest::newRow("self-closing br gives nothing") << "a<br/>b<br />c" << true << "abc";
        QTest::newRow("br with attribute gives nothing") << "a<br class=x>b" << true << "ab";
        QTest::newRow("decimal reference") << "&#65;&#228;" << true << QStringLiteral("A\u00e4");
        QTest::newRow("hex reference") << "&#x41;&#X20AC;" << true << QStringLiteral("A\u20ac");
        // 128512 is 0x1f600, which takes a surrogate pair, so the result has two QChars.
        QTest::newRow("reference beyond 16 bits") << "&#128512;" << true << QStringLiteral("\U0001F600");
        // The expected text is put together from parts because it has a null character in the
        // middle, at which a plain literal would end.
        QTest::newRow("bad number counts as 0") << "a&#zz;b" << true << QString(QLatin1String("a")) + QChar(0) + "b";
        QTest::newRow("unknown entity gives nothing") << "a&bogus;b" << true << "ab";
        QTest::newRow("entity dropped") << "a&lt;b" << false << "ab";
        QTest::newRow("named upper case") << "&LT;&Gt;" << true << "<>";
        QTest::newRow("and, or") << "&and;&or;" << true << QStringLiteral("\u22a5\u22a6");
        QTest::newRow("apos percnt") << "&apos;&percnt;" << true << "'%";
        // A tag or entity still open when the text ends is dropped with all it has gathered.
        QTest::newRow("open tag at end dropped") << "a<b" << true << "a";
        QTest::newRow("open entity at end dropped") << "a&amp" << true << "a";
        // The space doesn't end the entity, so its name is "b c", which is unknown and gives
        // nothing.
        QTest::newRow("entity ends only at semicolon") << "a&b c;d" << true << "ad";
        QTest::newRow("gt in text kept") << "a>b" << true << "a>b";
        // Inside a tag a second less-than sign is just more tag content, and the first
        // greater-than sign closes it.
        QTest::newRow("lt inside tag") << "<a<b>c" << true << "c";
        QTest::newRow("comment") << "x<!-- y -->z" << true << "xz";
    }
    void strip()
    {
        QFETCH(QString, html);
        QFETCH(bool, translate);
        QFETCH(QString, text);
        QCOMPARE(stripMarkup(html, translate), text);
    }
};

QTEST_MAIN(TestStripMarkup)
#include "tst_stripmarkup.moc"
